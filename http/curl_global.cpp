#include "http/curl_global.h"

#include <curl/curl.h>

namespace http {

void global_init()
{
    curl_global_init(CURL_GLOBAL_DEFAULT);
}

} // namespace http
