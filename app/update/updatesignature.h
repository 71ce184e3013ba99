#pragma once

#include <string>

// The Ed25519 check of an update package (OpenSSL).
namespace updatesignature {

// True only when `signature` (base64) is the signature of `content` by the
// holder of `public_key` (raw 32-byte key, base64). Any malformed input is
// a failed check.
bool verify(const std::string& content, const std::string& signature, const std::string& public_key);

} // namespace updatesignature
