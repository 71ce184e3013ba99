/*
 * Sets up libcurl process-wide and frees an ending thread's OpenSSL state.
 */
#include "http/curl_global.h"

#include <curl/curl.h>
#include <openssl/crypto.h>

namespace http {

void global_init()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

void release_thread_state()
{
    OPENSSL_thread_stop();
}

} // namespace http
