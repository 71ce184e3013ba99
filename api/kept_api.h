#pragma once

#include <memory>

class apifunctions;

// A long-lived worker's own copy of the platform client, taken again from the
// connection manager only when its version moved. Kept from one request to
// the next, its connections stay open instead of a new one per call. Used by
// one thread at a time.
class kept_api
{
public:
    kept_api();
    ~kept_api();
    kept_api(const kept_api&) = delete;
    kept_api& operator=(const kept_api&) = delete;

    // The copy, brought up to date first.
    const apifunctions& get();

private:
    unsigned int version_ = 0;
    std::unique_ptr<apifunctions> copy_;
};
