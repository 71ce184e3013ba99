#include "http/request_url.h"

#include <QHostAddress>
#include <QUrl>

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

} // namespace

bool has_forbidden_byte(const std::string& text)
{
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

std::optional<std::string> build(const std::string& base, const std::string& path_and_query)
{
    if (has_forbidden_byte(base) || has_forbidden_byte(path_and_query))
        return std::nullopt;
    if (path_and_query.empty() || path_and_query.front() != '/' ||
        path_and_query.find('#') != std::string::npos)
        return std::nullopt;
    const QUrl base_url = parsed(base);
    if (!usable_base(base_url))
        return std::nullopt;
    // Scheme, host and port come from the parsed base alone.
    std::string text =
        base_url.toString(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment | QUrl::FullyEncoded)
            .toStdString();
    std::string base_path = base_url.path(QUrl::FullyEncoded).toStdString();
    while (!base_path.empty() && base_path.back() == '/')
        base_path.pop_back();
    text += base_path + path_and_query;
    // What libcurl will read must still name the same server.
    const QUrl result(QString::fromStdString(text), QUrl::TolerantMode);
    if (!result.isValid() || result.scheme() != base_url.scheme() || result.host() != base_url.host() ||
        result.port() != base_url.port() || !result.userInfo().isEmpty())
        return std::nullopt;
    return text;
}

bool is_loopback(const std::string& url)
{
    const QString host = parsed(url).host();
    // Only an address of this machine: a name such as "127.example.org" is not one.
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

bool is_https(const std::string& url)
{
    return parsed(url).scheme() == QLatin1String("https");
}

} // namespace request_url
