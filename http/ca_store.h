#pragma once

#include <openssl/ossl_typ.h>

// The certificate authorities every TLS connection trusts, gathered once per
// process instead of once per connection: libcurl's default bundle file and
// folder, then the trust store's texts. Gathered again when those texts
// change (a test adding an authority).
namespace ca_store {

// The store to put in a new TLS context: one reference, handed to the caller.
// Null when nothing could be gathered.
X509_STORE* acquire();

// How many times the store was gathered in this process.
unsigned int gatherings();

} // namespace ca_store
