#pragma once

#include <QString>
#include <optional>
#include <string>

// The URL a request is really sent to, built from the client's base URL and a
// request path; the checks that depend on where the request goes read it.
namespace request_url {

// True when a URL text carries a byte libcurl or a server would cut or read
// as a line end (CR, LF, NUL).
bool has_forbidden_byte(const std::string& text);

// The base URL with `path_and_query` as its path (after the base's own path)
// and query. Only the path and query come from the request: a path that does
// not begin with "/", or that carries a fragment or a forbidden byte, gives
// nothing, and so does a base without an http(s) scheme and a host.
std::optional<std::string> build(const std::string& base, const std::string& path_and_query);

// True when `url` names this machine (localhost or a loopback address).
bool is_loopback(const std::string& url);
// True when `url` is https.
bool is_https(const std::string& url);
// is_https(url) || is_loopback(url), the URL read once.
bool is_https_or_loopback(const std::string& url);

// A base URL read once, for the many requests built on it: build() gives
// what request_url::build(base, path) gives.
class base
{
public:
    explicit base(const std::string& text = std::string());
    std::optional<std::string> build(const std::string& path_and_query) const;
    // The same, with is_https_or_loopback() of the URL built.
    std::optional<std::string> build(const std::string& path_and_query, bool& https_or_loopback) const;

private:
    bool usable = false;
    std::string prefix; // scheme, host, port and path without its trailing "/"
    QString scheme;
    QString host;
    int port = -1;
    bool plain_paths_pass = false; // a plain path needs no reading of the URL built
    bool secure_or_local = false;  // is_https_or_loopback() of a URL built with a plain path
};

} // namespace request_url
