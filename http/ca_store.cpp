/*
 * Builds one OpenSSL store of certificate authorities and lends it to callers, one reference at a
 * time. A call to acquire compares the trust store's generation with the cached one and gathers
 * the store again only when they differ or no store is held. One mutex covers the cache, so
 * concurrent callers wait for a gathering instead of repeating it.
 */
#include "http/ca_store.h"

#include "http/trust_store.h"

#include <cstdlib>
#include <curl/curl.h>
#include <memory>
#include <mutex>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>
#include <string>

namespace ca_store {

namespace {

struct store_free
{
    void operator()(X509_STORE* store) const { X509_STORE_free(store); }
};
using store_ptr = std::unique_ptr<X509_STORE, store_free>;

struct cache
{
    std::mutex mutex;
    store_ptr store;
    unsigned int generation = 0;
    unsigned int gatherings = 0;
};

cache& shared()
{
    static cache instance;
    return instance;
}

// libcurl's built-in defaults: what it would load into each context itself.
void add_curl_defaults(X509_STORE* store)
{
    CURL* probe = curl_easy_init();
    if (!probe)
        return;
    char* file = nullptr;
    char* folder = nullptr;
    if (curl_easy_getinfo(probe, CURLINFO_CAINFO, &file) == CURLE_OK && file && *file)
        X509_STORE_load_file(store, file);
    if (curl_easy_getinfo(probe, CURLINFO_CAPATH, &folder) == CURLE_OK && folder && *folder)
        X509_STORE_load_path(store, folder);
    curl_easy_cleanup(probe);
    // The file that OpenSSL's own tools are pointed at by the user.
    if (const char* user_file = std::getenv("SSL_CERT_FILE"); user_file && *user_file)
        X509_STORE_load_file(store, user_file);
}

// Adds both certificates and revocation lists; text that cannot be parsed adds nothing. The BIO
// reads the string in place, so the text must outlive it. The store takes its own references,
// which is why the parsed entries are freed at the end.
void add_pem_text(X509_STORE* store, const std::string& text)
{
    if (text.empty())
        return;
    BIO* bio = BIO_new_mem_buf(text.data(), static_cast<int>(text.size()));
    if (!bio)
        return;
    STACK_OF(X509_INFO)* entries = PEM_X509_INFO_read_bio(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!entries)
        return;
    for (int i = 0; i < sk_X509_INFO_num(entries); ++i) {
        X509_INFO* entry = sk_X509_INFO_value(entries, i);
        if (entry->x509)
            X509_STORE_add_cert(store, entry->x509);
        if (entry->crl)
            X509_STORE_add_crl(store, entry->crl);
    }
    sk_X509_INFO_pop_free(entries, X509_INFO_free);
}

store_ptr gather()
{
    store_ptr store(X509_STORE_new());
    if (!store)
        return store;
    // The checks libcurl sets on the store it makes for a verifying context.
    X509_STORE_set_flags(store.get(), X509_V_FLAG_TRUSTED_FIRST | X509_V_FLAG_PARTIAL_CHAIN);
    add_curl_defaults(store.get());
    add_pem_text(store.get(), trust_store::bundle_text());
    return store;
}

} // namespace

X509_STORE* acquire()
{
    cache& c = shared();
    std::lock_guard<std::mutex> lock(c.mutex);
    // Read before gathering: if the texts change meanwhile, the older number is kept and the next
    // call gathers again.
    const unsigned int generation = trust_store::generation();
    if (!c.store || c.generation != generation) {
        c.store = gather();
        c.generation = generation;
        ++c.gatherings;
    }
    // The cache keeps its own reference, so replacing the store later leaves contexts that use the
    // old one unharmed.
    if (!c.store || X509_STORE_up_ref(c.store.get()) != 1)
        return nullptr;
    return c.store.get();
}

unsigned int gatherings()
{
    cache& c = shared();
    std::lock_guard<std::mutex> lock(c.mutex);
    return c.gatherings;
}

} // namespace ca_store
