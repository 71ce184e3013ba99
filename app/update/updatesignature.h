#pragma once

#include <string>

// The Ed25519 check of an update package (OpenSSL).
namespace updatesignature {

// True only when `signature` (base64) is the signature of `content` by the
// holder of `public_key` (raw 32-byte key, base64). Any malformed input is
// a failed check.
bool verify(const std::string& content, const std::string& signature, const std::string& public_key);

// What a release's signature covers: its version, the package's name and the
// SHA-256 of its bytes, so an old package cannot be offered as a newer one.
std::string release_statement(const std::string& version, const std::string& name,
                              const std::string& content);

} // namespace updatesignature
