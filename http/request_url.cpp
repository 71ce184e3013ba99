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
    // What libcurl will read must still name the same server.
    const QUrl result(QString::fromStdString(text), QUrl::TolerantMode);
    if (!result.isValid() || result.scheme() != scheme || result.host() != host || result.port() != port ||
        !result.userInfo().isEmpty())
        return std::nullopt;
    return text;
}

namespace {

bool names_this_machine(const QString& host)
{
    // Only an address of this machine: a name such as "127.example.org" is not one.
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

} // namespace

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
