#pragma once

#include "http/http_client.h"

// Installs a callback record on a client for the queuing of one request and
// puts the previous record back when it goes out of scope (libcurl keeps the
// functions it was given at queuing).
class callbacks_swap
{
public:
    callbacks_swap(http_client& client, const http_client::http_callback& replacement)
        : client_(client), saved_(client.get_callbacks())
    {
        client_.set_callbacks(replacement);
    }
    ~callbacks_swap() { client_.set_callbacks(saved_); }
    callbacks_swap(const callbacks_swap&) = delete;
    callbacks_swap& operator=(const callbacks_swap&) = delete;

private:
    http_client& client_;
    const http_client::http_callback saved_;
};
