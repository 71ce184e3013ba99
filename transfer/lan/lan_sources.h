#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

namespace lan {

// Only neighbours may talk to us: a private, link-local or loopback IPv4
// source that lies in the subnet of one of our own interfaces (loopback is
// always on-link).
bool is_private_ipv4(std::uint32_t host_order);
bool is_on_link_private_source(const std::string& address);

// One token bucket for everyone: a sender's address is only claimed, so a
// budget per address would grow with every forged sender. The clock is the caller's.
class shared_bucket
{
public:
    using time_point = std::chrono::steady_clock::time_point;

    shared_bucket(double capacity, double per_second);

    // Takes one token; false when the bucket is empty.
    bool take(time_point now);

private:
    double capacity_;
    double per_second_;
    double tokens_;
    time_point last_{};
    bool started_ = false;
};

// Per-sender token buckets, so a flood from one sender cannot make this
// member send or process without limit. The clock is the caller's.
class sender_buckets
{
public:
    using time_point = std::chrono::steady_clock::time_point;

    sender_buckets(double capacity, double per_second, std::size_t max_senders);

    // Takes one token of the sender's bucket; false when it is empty.
    bool take(const std::string& sender, time_point now);

private:
    struct bucket
    {
        double tokens = 0;
        time_point last;
    };

    double capacity_;
    double per_second_;
    std::size_t max_senders_;
    std::map<std::string, bucket> buckets_;
};

} // namespace lan
