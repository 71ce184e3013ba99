#include "http/request_url.h"

#include <QHostAddress>
#include <QUrl>
#include <cstring>

namespace request_url {

namespace {

QUrl parsed(const std::string& text)
{
    return QUrl(QString::fromStdString(text), QUrl::StrictMode);
}

bool usable_base(const QUrl& url)
{
    const QString scheme = url.scheme();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty() && !url.hasQuery() && !url.hasFragment() && url.userInfo().isEmpty();
}

bool names_this_machine(const QString& host)
{
    // Only an address of this machine: a name such as "127.example.org" is not one.
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

// A path and query of characters a URL may carry as they are (and "%" with
// two hexadecimal digits), beginning with "/". Appended to the base's prefix
// it leaves the scheme, the authority and the validity of the base as they
// were, so neither needs reading again.
bool plain_path(const std::string& path_and_query)
{
    static constexpr char allowed[] = "-._~!$&'()*+,;=:@/?";
    const auto hex = [](char c) {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    };
    if (path_and_query.empty() || path_and_query.front() != '/')
        return false;
    for (std::size_t i = 0; i < path_and_query.size(); ++i) {
        const char c = path_and_query[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            continue;
        if (c == '%') {
            if (i + 2 >= path_and_query.size() || !hex(path_and_query[i + 1]) || !hex(path_and_query[i + 2]))
                return false;
            i += 2;
            continue;
        }
        if (c == '\0' || std::strchr(allowed, c) == nullptr)
            return false;
    }
    return true;
}

} // namespace

bool has_forbidden_byte(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::optional<std::string> build(const std::string& base_text, const std::string& path_and_query)
{
    return base(base_text).build(path_and_query);
}

base::base(const std::string& text)
{
    if (has_forbidden_byte(text))
        return;
    const QUrl base_url = parsed(text);
    if (!usable_base(base_url))
        return;
    // Scheme, host and port come from the parsed base alone.
    prefix =
        base_url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded)
            .toStdString();
    std::string base_path = base_url.path(QUrl::FullyEncoded).toStdString();
    while (!base_path.empty() && base_path.back() == '/')
        base_path.pop_back();
    prefix += base_path;
    scheme = base_url.scheme();
    host = base_url.host();
    port = base_url.port();
    // A plain path leaves the scheme and the authority as the prefix has them:
    // the checks of a URL built with one are made here once.
    const std::string probe = prefix + "/";
    const QUrl reread(QString::fromStdString(probe), QUrl::TolerantMode);
    plain_paths_pass = reread.isValid() && reread.scheme() == scheme && reread.host() == host &&
                       reread.port() == port && reread.userInfo().isEmpty();
    secure_or_local = is_https_or_loopback(probe);
    usable = true;
}

std::optional<std::string> base::build(const std::string& path_and_query) const
{
    if (!usable || has_forbidden_byte(path_and_query))
        return std::nullopt;
    if (path_and_query.empty() || path_and_query.front() != '/' ||
        path_and_query.find('#') != std::string::npos)
        return std::nullopt;
    std::string text = prefix + path_and_query;
    if (plain_paths_pass && plain_path(path_and_query))
        return text;
    // What libcurl will read must still name the same server.
    const QUrl result(QString::fromStdString(text), QUrl::TolerantMode);
    if (!result.isValid() || result.scheme() != scheme || result.host() != host || result.port() != port ||
        !result.userInfo().isEmpty())
        return std::nullopt;
    return text;
}

std::optional<std::string> base::build(const std::string& path_and_query, bool& https_or_loopback) const
{
    std::optional<std::string> url = build(path_and_query);
    if (url)
        https_or_loopback =
            plain_paths_pass && plain_path(path_and_query) ? secure_or_local : is_https_or_loopback(*url);
    return url;
}

bool is_loopback(const std::string& url)
{
    return names_this_machine(parsed(url).host());
}

bool is_https(const std::string& url)
{
    return parsed(url).scheme() == QLatin1String("https");
}

bool is_https_or_loopback(const std::string& url)
{
    const QUrl read = parsed(url);
    return read.scheme() == QLatin1String("https") || names_this_machine(read.host());
}

} // namespace request_url
