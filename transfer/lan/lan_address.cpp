#include "transfer/lan/lan_address.h"

#include <arpa/inet.h>

namespace lan {

bool is_ipv4_multicast(const std::string& address)
{
    in_addr parsed{};
    // inet_pton takes only four decimal parts (no octal, hex or short forms).
    if (address.empty() || ::inet_pton(AF_INET, address.c_str(), &parsed) != 1)
        return false;
    return (ntohl(parsed.s_addr) >> 28) == 0xE;
}

} // namespace lan
