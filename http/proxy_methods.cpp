/*
 * Turns stored proxy settings into separate connection values without testing them, and converts
 * proxy URLs to parts and back. The template apply_proxy_config calls generate_proxy_settings
 * first, then either sets the proxy on its target or clears it, depending on the use flag. Log
 * messages get their proxy text from proxy_to_url with the password masked. The methods share no
 * state of their own; results come back through reference parameters.
 */
#include "http/proxy_methods.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"

#include <boost/regex.hpp>
#include <memory>

void proxy_methods::generate_proxy_settings(const userconfig::ProxyConfig& settings, const std::string& url,
                                            const std::string& second, bool& use, std::string& host,
                                            unsigned int& port, unsigned int& type, std::string& user,
                                            std::string& password)
{
    // Defaults are written first, so the early returns below leave no stale values from the caller
    // in host, port or credentials.
    use = settings.useproxy;
    host.clear();
    port = 0;
    type = 1;
    user.clear();
    password.clear();
    internationalizationmanager* texts = internationalizationmanager::get_instance();
    if (!settings.useproxy) {
        logger::get_instance()->log(texts->get_translation_for("TV2_NO_PROXY"), LoggingLevel::DEBUG,
                                    guilogging::NO_GUI);
        return;
    }
    if (settings.proxyauto) {
        if (libproxy_detect(url, second, use, host, port, type, user, password)) {
            logger::get_instance()->log(
                texts->get_translation_for("TV2_AUTO_PROXY_LIBPROXY",
                                           proxy_to_url(host, port, type, user, password, true)),
                LoggingLevel::DEBUG, guilogging::NO_GUI);
            return;
        }
        // libproxy_detect returns false here, so the automatic setting ends without a proxy and
        // with a warning in the log.
        use = false;
        logger::get_instance()->log(texts->get_translation_for("TV2_AUTO_PROXY_FAILED"), LoggingLevel::WARN,
                                    guilogging::NO_GUI);
        return;
    }
    // Type 6 is the PAC choice (pac_type in proxy.cpp). It yields no proxy, and the outputs keep
    // their defaults.
    if (settings.proxytype == 6) {
        use = false;
        return;
    }
    host = settings.proxyhost;
    port = settings.proxyport;
    type = settings.proxytype;
    user = settings.proxyuser;
    password = settings.proxypass;
    logger::get_instance()->log(
        texts->get_translation_for("TV2_MANUAL_PROXY", proxy_to_url(host, port, type, user, password, true)),
        LoggingLevel::DEBUG, guilogging::NO_GUI);
}

std::string proxy_methods::proxy_to_url(const std::string& host, unsigned int port, unsigned int type,
                                        const std::string& user, const std::string& password,
                                        bool hide_password)
{
    static const char* const schemes[] = {"http", "socks4", "socks4a", "socks5", "socks5h"};
    std::string url;
    // Types count from 1 and the array from 0. The range check prevents a read outside the array;
    // a type such as 6 leaves the scheme empty.
    if (type >= 1 && type <= 5)
        url = schemes[type - 1];
    url += "://";
    if (!user.empty()) {
        url += user;
        if (!password.empty())
            url += hide_password ? ":xxxxx" : ":" + password;
        url += "@";
    }
    return url + host + ":" + std::to_string(port);
}

bool proxy_methods::libproxy_detect(const std::string&, const std::string&, bool&, std::string&,
                                    unsigned int&, unsigned int&, std::string&, std::string&)
{
    return false;
}

bool proxy_methods::parse_proxy_url(const std::string& url, std::string& scheme, std::string& user,
                                    std::string& password, std::string& host, unsigned int& port)
{
    scheme.clear();
    user.clear();
    password.clear();
    host.clear();
    port = 0;
    // The groups are scheme, user, password, host and port, and only the host is required:
    // "proxy:3128" gives an empty scheme, host proxy and port 3128.
    static const boost::regex expression(
        "^(?:(http|socks|socks5|socks4|socks4a)://)?(?:([[:alnum:]\\.]+)(?::([[:"
        "alnum:]\\.]+))?@)?([[:alnum:]\\.]+)(?::(\\d+))?$");
    boost::smatch match;
    const std::string text = conversions::to_lower(url);
    if (!boost::regex_match(text, match, expression))
        return false;
    scheme = match[1].str();
    user = match[2].str();
    password = match[3].str();
    host = match[4].str();
    // The expression accepts any number of digits, so the conversion can fail; that counts as no
    // port, like a URL without one.
    try {
        if (match[5].matched)
            port = conversions::string_to_uint(match[5].str());
    } catch (const std::exception&) {
        port = 0;
    }
    // A port is 16 bits: a larger number is no port at all.
    if (port > 65535) {
        // Scheme, user, password and host stay filled in here, so callers must check the result
        // before using them.
        port = 0;
        return false;
    }
    return true;
}
