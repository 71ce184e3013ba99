#include "MiscClasses/stoprequest.h"

stoprequest& stoprequest::instance()
{
    static stoprequest request;
    return request;
}

void stoprequest::request()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requested_ = true;
    }
    changed_.notify_all();
}

bool stoprequest::requested() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return requested_;
}

bool stoprequest::wait_for(std::chrono::milliseconds limit)
{
    std::unique_lock<std::mutex> lock(mutex_);
    return !changed_.wait_for(lock, limit, [this] { return requested_; });
}

void stoprequest::reset()
{
    std::lock_guard<std::mutex> lock(mutex_);
    requested_ = false;
}
