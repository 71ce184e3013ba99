#pragma once

#include "api/apifunctions.h"
#include "storage/userconfig.h"

#include <string>

// A platform client as the proxy set-up sees it: anything with
// set_proxy(..., int type, ...) and no_proxy().
struct proxy_target
{
    apifunctions& client;
    void set_proxy(const std::string& host, unsigned int port, int type, const std::string& user,
                   const std::string& password)
    {
        client.set_proxy(host, port, static_cast<userconfig::ProxyConfig::ProxyType>(type), user, password);
    }
    void no_proxy() { client.no_proxy(); }
};
