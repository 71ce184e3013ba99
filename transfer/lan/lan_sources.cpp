/*
 * Decides which senders are heard and how often. An address passes if it is private IPv4 and
 * shares a subnet with one of the machine's interfaces, with loopback passing directly. The two
 * bucket classes then limit the rate, one with a single budget for everyone and one with a budget
 * per sender, both refilling by elapsed time on each call.
 */
#include "transfer/lan/lan_sources.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <memory>

namespace lan {

bool is_private_ipv4(std::uint32_t a)
{
    return (a >> 24) == 10U || (a >> 20) == 0xac1U // 172.16/12
           || (a >> 16) == 0xc0a8U                 // 192.168/16
           || (a >> 16) == 0xa9feU                 // 169.254/16
           || (a >> 24) == 127U;
}

bool is_on_link_private_source(const std::string& address)
{
    in_addr parsed{};
    // Takes dotted IPv4 only; host names and IPv6 addresses end here.
    if (inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    const std::uint32_t source = ntohl(parsed.s_addr);
    if (!is_private_ipv4(source))
        return false;
    if ((source >> 24) == 127U)
        return true;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0)
        return false;
    // Frees the list on each way out, including the early return from the loop.
    const std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> owner(list, freeifaddrs);
    for (const ifaddrs* it = list; it != nullptr; it = it->ifa_next) {
        if (it->ifa_addr == nullptr || it->ifa_netmask == nullptr || it->ifa_addr->sa_family != AF_INET)
            continue;
        const std::uint32_t own = ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_addr)->sin_addr.s_addr);
        const std::uint32_t mask =
            ntohl(reinterpret_cast<const sockaddr_in*>(it->ifa_netmask)->sin_addr.s_addr);
        if ((own & mask) == (source & mask))
            return true;
    }
    return false;
}

shared_bucket::shared_bucket(double capacity, double per_second)
    : capacity_(capacity), per_second_(per_second), tokens_(capacity)
{
}

bool shared_bucket::take(time_point now)
{
    // The first call only sets the clock, as the bucket starts full. A time that is not later than
    // the last one adds nothing and leaves the clock alone.
    if (!started_) {
        started_ = true;
        last_ = now;
    } else if (now > last_) {
        const double elapsed = std::chrono::duration<double>(now - last_).count();
        tokens_ = std::min(capacity_, tokens_ + elapsed * per_second_);
        last_ = now;
    }
    if (tokens_ < 1.0)
        return false;
    tokens_ -= 1.0;
    return true;
}

sender_buckets::sender_buckets(double capacity, double per_second, std::size_t max_senders)
    : capacity_(capacity), per_second_(per_second), max_senders_(max_senders)
{
}

bool sender_buckets::take(const std::string& sender, time_point now)
{
    auto found = buckets_.find(sender);
    if (found == buckets_.end()) {
        // Only a new sender can be turned away for lack of room. With capacity 20 and 10 tokens a
        // second, a bucket left at 5 counts as full after 1.5 seconds and makes way.
        if (buckets_.size() >= max_senders_) {
            // Forget senders whose bucket has filled up again: they cost nothing to re-create.
            for (auto it = buckets_.begin(); it != buckets_.end();) {
                const double idle = std::chrono::duration<double>(now - it->second.last).count();
                if (it->second.tokens + idle * per_second_ >= capacity_)
                    it = buckets_.erase(it);
                else
                    ++it;
            }
            if (buckets_.size() >= max_senders_)
                return false;
        }
        found = buckets_.emplace(sender, bucket{capacity_, now}).first;
    }
    bucket& b = found->second;
    if (now > b.last) {
        const double elapsed = std::chrono::duration<double>(now - b.last).count();
        b.tokens = std::min(capacity_, b.tokens + elapsed * per_second_);
        b.last = now;
    }
    if (b.tokens < 1.0)
        return false;
    b.tokens -= 1.0;
    return true;
}

} // namespace lan
