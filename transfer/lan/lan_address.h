#pragma once

#include <string>

namespace lan {

// A dotted-quad IPv4 address in 224.0.0.0/4, written in its plain form: the
// only kind of group the exchange joins.
bool is_ipv4_multicast(const std::string& address);

} // namespace lan
