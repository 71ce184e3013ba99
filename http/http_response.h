#pragma once

#include <list>
#include <string>

// Outcome of one HTTP request, handed to (and deleted by) the caller.
// result: 0 an HTTP answer was received (any status), 1 timed out, 2 aborted
// by a callback, 3 never sent, 4 any other failure.
struct http_response
{
    unsigned int result = 3;
    unsigned int http_code = 0;
    std::list<std::string> headers;
    std::string body;
    std::string error;   // the platform's JSON "error" text, filled by the request layer
    std::string failure; // without an answer: why the exchange failed (libcurl's words)
};
