#pragma once

#include "api/updateconfig.h"

#include <string>

class http_client;
class userconfig;

// The package of an update: downloaded into the updates folder (https only,
// under the server's name when it is a plain one), its MD5 compared with the
// server's, its Ed25519 signature (over the offered version, the name and
// the package's digest) checked against the key of the settings,
// then unpacked inside the updates folder. A package that fails a check is
// deleted and the refusal logged.
namespace updatepackage {

// The folder of the updates folder the package is unpacked into.
extern const char* const UNPACKED_FOLDER;

// The unpacked folder of a package that passed every check, or "".
std::string fetch_verified(updateconfig& update, http_client& client, unsigned& request_id,
                           std::string& proxy_test_url);

// The updates folder (created), without a trailing "/".
std::string updates_folder();
// "base/piece" with exactly one "/" between them.
std::string joined(const std::string& base, const std::string& piece);
void apply_proxy(http_client& client, const userconfig& config, const std::string& proxy_test_url);

} // namespace updatepackage
