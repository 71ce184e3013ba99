/*
 * Sets up and copies the pair of HTTP clients that the class sends its calls through, and builds
 * the base address, user agent and language header. A fresh object is configured by init_members,
 * while a copy takes over clients that are already configured. Token, proxy and extra headers go
 * to both clients together, so ordinary calls and block transfers keep the same identity and
 * route. Time-outs come from calltimeouts and can be installed again on a live object.
 */
#include "api/apifunctions.h"

#include "api/calltimeouts.h"
#include "api/runtimecontext.h"
#include "http/header_text.h"

#include <QRegularExpression>
#include <QSysInfo>

apifunctions::apifunctions()
{
    init_members(true, "", 443);
}

apifunctions::apifunctions(bool https, const std::string& host, unsigned int port)
{
    init_members(https, host, port);
}

// Takes the listing time-out as it is, unlike assignment, because a new object has no learnt value
// of its own to keep.
apifunctions::apifunctions(const apifunctions& other)
    : api_client(other.api_client), transfer_client(other.transfer_client),
      listing_timeout(other.listing_timeout), language(other.language), trash(other.trash)
{
}

apifunctions& apifunctions::operator=(const apifunctions& other)
{
    if (this == &other)
        return *this;
    api_client = other.api_client;
    transfer_client = other.transfer_client;
    // With 300 here, an incoming 600 is taken and an incoming 200 is ignored, so assignment never
    // shortens the wait.
    if (other.listing_timeout > listing_timeout)
        listing_timeout = other.listing_timeout;
    language = other.language;
    trash = other.trash;
    return *this;
}

std::string apifunctions::base_url_for(bool https, const std::string& host, unsigned int port)
{
    std::string url = (https ? "https://" : "http://") + host;
    // Each scheme is compared with its own default: https with 443 adds nothing, while https with
    // 80 still gets ":80".
    if (port != (https ? 443u : 80u))
        url += ":" + std::to_string(port);
    return url;
}

std::string apifunctions::user_agent_for(bool service, const std::string& os_name)
{
    QString name = QString::fromStdString(os_name);
    // A name already holding "macOS" must not be rewritten: "macOS X" contains "OS X" and would
    // turn into "macmacOS".
    if (!name.contains(QLatin1String("macos"), Qt::CaseInsensitive))
        name.replace(QRegularExpression(QStringLiteral("OS X"), QRegularExpression::CaseInsensitiveOption),
                     QStringLiteral("macOS"));
    // The name is placed between parentheses below, so its own are dropped: "OS X El Capitan
    // (10.11)" ends up as "(macOS El Capitan 10.11)".
    name.remove(QLatin1Char('('));
    name.remove(QLatin1Char(')'));
    const std::string prefix = service ? "Tolvane Serveur/" : "Tolvane/";
    return header_text::without_controls(prefix + "2.1.25.0 (" + name.toStdString() + ")");
}

std::string apifunctions::language_header(const std::string& language)
{
    // The comparison is exact, so "FR" and "fr-FR" are sent as "en", and text outside this list
    // never reaches the header line.
    static const char* const known[] = {"en", "fr", "es", "cn", "pt"};
    for (const char* code : known)
        if (language == code)
            return "Accept-Language: " + language;
    return "Accept-Language: en";
}

void apifunctions::init_members(bool https, const std::string& host, unsigned int port)
{
    language = "en";
    trash = true;
    const bool service = runtimecontext::is_launched_as_service();
    api_client.get_client().set_tcp_keep_alive(15, 1);
    transfer_client.get_client().set_tcp_keep_alive(15, 1);
    const std::string agent = user_agent_for(service, QSysInfo::prettyProductName().toStdString());
    api_client.get_client().set_user_agent(agent);
    transfer_client.get_client().set_user_agent(agent);
    apply_call_timeouts();
    api_client.get_client().set_compression(true);
    transfer_client.get_client().set_compression(false);
    api_client.add_header_check("X-Brindlecove-Version", "");
    transfer_client.add_header_check("X-Brindlecove-Version", "");
    transfer_client.set_interruptions(true);
    // With an empty host no base address is set here, and https and port have no effect.
    if (!host.empty()) {
        const std::string url = base_url_for(https, host, port);
        api_client.set_base_url(url);
        transfer_client.set_base_url(url);
    }
}

void apifunctions::apply_call_timeouts()
{
    // The values are read at the time of the call, so an object built earlier follows new ones
    // only when this runs again.
    const calltimeouts::values waits = calltimeouts::current();
    api_client.get_client().set_adaptative_timeout(waits.request_first, waits.request_step,
                                                   waits.request_most);
    listing_timeout = waits.listing_first;
    transfer_client.get_client().set_timeout(waits.transfer);
    api_client.get_client().set_call_deadline(waits.idle_deadline);
    transfer_client.get_client().set_call_deadline(waits.idle_deadline);
}

void apifunctions::set_token(const std::string& token)
{
    api_client.set_token(token);
    transfer_client.set_token(token);
}

std::string apifunctions::get_token() const
{
    // The API client answers for both, which holds as long as tokens are set through set_token and
    // not on one client alone.
    return api_client.token();
}

void apifunctions::set_proxy(const std::string& host, unsigned int port,
                             userconfig::ProxyConfig::ProxyType type, const std::string& user,
                             const std::string& password)
{
    api_client.get_client().set_proxy(host, port, static_cast<int>(type), user, password);
    transfer_client.get_client().set_proxy(host, port, static_cast<int>(type), user, password);
}

void apifunctions::no_proxy()
{
    api_client.get_client().no_proxy();
    transfer_client.get_client().no_proxy();
}

void apifunctions::set_additional_headers(const std::list<std::string>& headers)
{
    api_client.set_additional_headers(headers);
    transfer_client.set_additional_headers(headers);
}
