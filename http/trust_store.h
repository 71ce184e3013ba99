#pragma once

#include <string>

// Certificate authorities added to the trust store of every TLS connection:
// those of the resource ":/ca-bundle.crt", plus any the tests add.
namespace trust_store {

// The PEM text of the resource bundle; "" when it cannot be read.
std::string resource_bundle();

// Every PEM text to add to a new TLS context (resource bundle first).
std::string bundle_text();

// Test-only hook: trust one more authority (PEM) in this process.
void add_test_authority(const std::string& pem);
void clear_test_authorities();

// Moves each time the texts above change.
unsigned int generation();

} // namespace trust_store
