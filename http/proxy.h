#pragma once

#include "http/http_client.h"
#include "storage/userconfig.h"

#include <QString>
#include <string>

// Resolves the user's proxy settings (the system's or the saved ones), tries
// them with a real request, and sets a proxy on HTTP clients only when the
// expected server answers through it; otherwise their proxy is cleared.
class Proxy
{
public:
    // The address to GET and the text an answer header line must begin with.
    struct Test
    {
        std::string url;
        QString header;
    };

    Proxy() = delete;

    // Any target with set_proxy(host, port, type, user, password) and no_proxy():
    // an http_client, or the platform client's pair of clients.
    template <class Target>
    static void applyConfig(const userconfig::ProxyConfig& settings, Target& target, const std::string& url,
                            const std::string& header)
    {
        userconfig::ProxyConfig copy = settings;
        const Test test{url, QString::fromStdString(header)};
        // A tested "no proxy" answer (empty host) clears a proxy set earlier.
        if (applyConfig(copy, test) && !copy.proxyhost.empty() && copy.proxyport != 0)
            target.set_proxy(copy.proxyhost, copy.proxyport, static_cast<int>(copy.proxytype), copy.proxyuser,
                             copy.proxypass);
        else
            target.no_proxy();
    }

    static bool applyConfig(userconfig::ProxyConfig& settings, const Test& test);
    static bool detectSystemConfig(userconfig::ProxyConfig& settings, const Test& test);
    static bool QtDetect(userconfig::ProxyConfig& settings, const Test& test);
    static bool applySavedConfig(userconfig::ProxyConfig& settings, const Test& test);
    static bool testConfig(userconfig::ProxyConfig& settings, const Test& test, bool try_socks_variants);
    static bool parse(userconfig::ProxyConfig& settings, const QString& text);
};
