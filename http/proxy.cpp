/*
 * Finds a working proxy by trying candidates with a real GET request, and reads proxy settings
 * from text. applyConfig picks the system or the saved settings, and both paths end in testConfig,
 * which accepts a candidate when an answer header line starts with the expected text. The settings
 * object is both input and result: candidates are written into it before they are tested, so after
 * a failure it may hold values that did not work. Callers must therefore go by the return value.
 * parse stands apart and sends no request.
 */
#include "http/proxy.h"

#include "http/header_text.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/miscmethods.h"

#include <QMap>
#include <QNetworkProxyFactory>
#include <QNetworkProxyQuery>
#include <QRegularExpression>
#include <QStringList>
#include <QUrl>
#include <memory>
#include <vector>

namespace {

// The saved "PAC" choice, which the transport does not support.
constexpr unsigned int pac_type = 6;

const std::vector<unsigned int>& socks_fallbacks()
{
    // Order of trial, in the numbers of scheme_table: socks5, socks5h, socks4a, socks4.
    static const std::vector<unsigned int> types{4, 5, 3, 2};
    return types;
}

const QMap<QString, unsigned int>& scheme_table()
{
    static const QMap<QString, unsigned int> table{{"http", 1},    {"https", 1},  {"socks4", 2},
                                                   {"socks4a", 3}, {"socks5", 4}, {"socks5h", 5},
                                                   {"socks", 4}};
    return table;
}

} // namespace

// False tells the caller to go without a proxy; the template overload then calls no_proxy() on its
// target.
bool Proxy::applyConfig(userconfig::ProxyConfig& settings, const Test& test)
{
    if (!settings.useproxy) {
        logger::get_instance()->log("[PROXY] Parametres de connexion : aucun proxy defini",
                                    LoggingLevel::INFO, guilogging::NO_GUI);
        return false;
    }
    if (settings.proxyauto)
        return detectSystemConfig(settings, test);
    return applySavedConfig(settings, test);
}

bool Proxy::detectSystemConfig(userconfig::ProxyConfig& settings, const Test& test)
{
    if (QtDetect(settings, test)) {
        logger::get_instance()->log(QString("[PROXY] Configuration systeme utilisee, proxy=%1:%2")
                                        .arg(QString::fromStdString(settings.proxyhost))
                                        .arg(settings.proxyport)
                                        .toStdString(),
                                    LoggingLevel::INFO, guilogging::NO_GUI);
        return true;
    }
    logger::get_instance()->log("[PROXY] Echec detection configuration systeme", LoggingLevel::WARN,
                                guilogging::NO_GUI);
    return false;
}

bool Proxy::QtDetect(userconfig::ProxyConfig& settings, const Test& test)
{
    // The query is made for the test address because system rules can choose a different proxy for
    // each URL.
    const QNetworkProxyQuery query(QUrl(QString::fromStdString(test.url), QUrl::TolerantMode),
                                   QNetworkProxyQuery::UrlRequest);
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::systemProxyForQuery(query);
    for (const QNetworkProxy& proxy : proxies) {
        switch (proxy.type()) {
        case QNetworkProxy::HttpProxy:
        case QNetworkProxy::HttpCachingProxy:
            // These numbers are the ones in scheme_table: 1 is http, 4 is socks5.
            settings.proxytype = 1;
            break;
        case QNetworkProxy::Socks5Proxy:
            settings.proxytype = 4;
            break;
        default:
            break;
        }
        // An entry for a direct connection has an empty host name. If it passes the test, the
        // template applyConfig takes the empty host to mean "no proxy".
        settings.proxyhost = proxy.hostName().toStdString();
        settings.proxyport = proxy.port();
        settings.proxyuser = proxy.user().toStdString();
        settings.proxypass = proxy.password().toStdString();
        // testConfig gives the proxy to its client only while this flag is set, so it has to come
        // before the call.
        settings.useproxy = true;
        if (testConfig(settings, test, true))
            return true;
    }
    // settings still holds the last candidate that failed, and clearing the flag marks it as not
    // to be used.
    settings.useproxy = false;
    return proxies.isEmpty();
}

bool Proxy::applySavedConfig(userconfig::ProxyConfig& settings, const Test& test)
{
    // PAC is turned down without a request, and the flag is cleared in the caller's settings.
    if (settings.proxytype == pac_type) {
        settings.useproxy = false;
        return false;
    }
    if (testConfig(settings, test, false)) {
        settings.useproxy = true;
        return true;
    }
    return false;
}

// On success settings.proxytype is the type that worked, which may differ from the one passed in.
// With try_socks_variants a type 4 is tried as 4, 5, 3 and 2, while type 1 is tried only as
// itself.
bool Proxy::testConfig(userconfig::ProxyConfig& settings, const Test& test, bool try_socks_variants)
{
    std::vector<unsigned int> types{settings.proxytype};
    const auto& fallbacks = socks_fallbacks();
    if (try_socks_variants &&
        std::find(fallbacks.begin(), fallbacks.end(), settings.proxytype) != fallbacks.end())
        types = fallbacks;
    const std::string header = test.header.toStdString();
    http_client client;
    for (unsigned int type : types) {
        settings.proxytype = type;
        if (settings.useproxy) {
            client.set_timeout(15);
            client.set_proxy(settings.proxyhost, settings.proxyport, static_cast<int>(type),
                             settings.proxyuser, settings.proxypass);
        }
        unsigned int id = 0;
        // A request that cannot be queued ends the whole test, whereas a missing response just
        // moves on to the next type.
        if (!client.async_request(id, test.url, http_client::GET, nullptr, std::string()))
            return false;
        client.process_requests();
        const std::unique_ptr<http_response> response(client.get_response(id));
        if (!response)
            continue;
        // The status code plays no part: the header line alone shows that the expected server
        // answered.
        for (const std::string& line : response->headers)
            if (miscmethods::starts_with(line, header))
                return true;
    }
    return false;
}

bool Proxy::parse(userconfig::ProxyConfig& settings, const QString& text)
{
    QString rest = text;
    QString type_name;
    QString scheme;
    QString host, user, password;
    // Used when the text has no colon after the host; a port that is not a number becomes 0
    // instead.
    int port = 1080;
    static const QRegularExpression type_re("^(?<type>\\w+)=(?<rest>.*)$");
    static const QRegularExpression scheme_re("^(?<scheme>\\w+)://(?<rest>.*)$");
    // The first group is greedy, so the split falls at the last "@" and earlier ones stay in the
    // user part.
    static const QRegularExpression user_re("^(?<userinfo>.*)@(?<rest>.*)$");
    QRegularExpressionMatch match = type_re.match(rest);
    if (match.hasMatch()) {
        type_name = match.captured("type");
        rest = match.captured("rest");
    }
    match = scheme_re.match(rest);
    if (match.hasMatch()) {
        scheme = match.captured("scheme");
        rest = match.captured("rest");
    }
    match = user_re.match(rest);
    if (match.hasMatch()) {
        const QStringList parts = match.captured("userinfo").split(':', Qt::KeepEmptyParts);
        user = parts.first();
        if (parts.size() >= 2)
            password = parts.last();
        rest = match.captured("rest");
    }
    if (rest.contains(':')) {
        const QStringList parts = rest.split(':', Qt::KeepEmptyParts);
        host = parts.first();
        bool ok = false;
        port = parts.last().toInt(&ok, 10);
        if (!ok)
            port = 0;
        else if (port < 0 || port > 65535)
            return false; // no such port

    } else {
        host = rest;
    }
    if (host.isEmpty())
        return false;
    settings.proxyhost = host.toStdString();
    settings.proxyport = static_cast<unsigned int>(port);
    // Both reach the proxy inside a header line.
    settings.proxyuser = header_text::without_line_breaks(user.toStdString());
    settings.proxypass = header_text::without_line_breaks(password.toStdString());
    // An explicit "type=" prefix wins over the scheme; a name not in the table, or none at all,
    // counts as 1 (http).
    if (type_name.isEmpty())
        type_name = scheme;
    settings.proxytype = scheme_table().value(type_name, 1);
    settings.useproxy = true;
    return true;
}
