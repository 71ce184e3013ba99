#pragma once

#include "http/http_client.h"
#include "storage/userconfig.h"

#include <string>

// The older proxy helpers: settings to client options, proxy URLs both ways,
// and a plain URL check.
class proxy_methods
{
public:
    proxy_methods() = default;
    ~proxy_methods() = default;

    static void generate_proxy_settings(const userconfig::ProxyConfig& settings, const std::string& url,
                                        const std::string& second, bool& use, std::string& host,
                                        unsigned int& port, unsigned int& type, std::string& user,
                                        std::string& password);
    static std::string proxy_to_url(const std::string& host, unsigned int port, unsigned int type,
                                    const std::string& user, const std::string& password, bool hide_password);
    // No automatic detection library on this platform: always false, nothing touched.
    static bool libproxy_detect(const std::string& url, const std::string& second, bool& use,
                                std::string& host, unsigned int& port, unsigned int& type, std::string& user,
                                std::string& password);
    // Any target with set_proxy(...) and no_proxy(); no test request is made.
    template <class Target>
    static void apply_proxy_config(const userconfig::ProxyConfig& settings, Target& target,
                                   const std::string& url, const std::string& second)
    {
        bool use = false;
        std::string host, user, password;
        unsigned int port = 0, type = 1;
        generate_proxy_settings(settings, url, second, use, host, port, type, user, password);
        if (use)
            target.set_proxy(host, port, static_cast<int>(type), user, password);
        else
            target.no_proxy();
    }
    static bool parse_proxy_url(const std::string& url, std::string& scheme, std::string& user,
                                std::string& password, std::string& host, unsigned int& port);
};
