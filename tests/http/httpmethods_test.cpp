#include "MiscClasses/containers.h"
#include "MiscClasses/conversions.h"
#include "http/http_client.h"
#include "http/httpmethods.h"
#include "http/trust_store.h"
#include "tools/localplatform/https_test_server.h"
#include "tools/localplatform/test_ca.h"

#include <boost/regex.hpp>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

namespace {

std::list<httpchunk*>* parts_of(const std::string& body, const std::string& boundary,
                                const std::vector<httpmethods::byte_range>* requested = nullptr)
{
    return httpmethods::get_parts(body.data(), body.size(), boundary, requested);
}

std::string part(const std::string& boundary, const std::string& range, const std::string& bytes)
{
    return "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Range: " + range +
           "\r\n\r\n" + bytes + "\r\n";
}

} // namespace

TEST(HttpMethods, GetHeader)
{
    const std::list<std::string> lines{
        "HTTP/1.1 200 OK", "content-length:   42", "X-Empty:", "X-Bare", "X-Twice: first", "X-Twice: second"};
    std::string value = "unchanged";
    EXPECT_TRUE(httpmethods::get_header(lines, "Content-Length", &value));
    EXPECT_EQ(value, "42");
    EXPECT_TRUE(httpmethods::get_header(lines, "X-Empty", &value));
    EXPECT_EQ(value, "");
    value = "x";
    EXPECT_TRUE(httpmethods::get_header(lines, "x-bare", &value));
    EXPECT_EQ(value, "");
    EXPECT_TRUE(httpmethods::get_header(lines, "X-Twice", &value));
    EXPECT_EQ(value, "first");
    EXPECT_FALSE(httpmethods::get_header(lines, "Location", &value));
    EXPECT_TRUE(httpmethods::get_header(lines, "X-Twice", nullptr));
    unsigned long length = 0;
    EXPECT_TRUE(httpmethods::get_content_length(lines, length));
    EXPECT_EQ(length, 42u);
    EXPECT_EQ(httpmethods::get_location({"Location: https://a/b"}), "https://a/b");
    EXPECT_EQ(httpmethods::get_content_md5({"Content-MD5: AAEC/w=="}), "000102ff");
    EXPECT_EQ(httpmethods::get_content_md5(lines), "");
}

TEST(HttpMethods, ChunkSeparatorAndContentRange)
{
    EXPECT_EQ(httpmethods::get_chunk_separator(
                  {"HTTP/1.1 206", "Content-Type: multipart/byteranges; boundary=abc123"}),
              "abc123");
    EXPECT_EQ(httpmethods::get_chunk_separator({"content-type: multipart/byteranges; boundary=abc123"}), "");
    struct Case
    {
        const char* line;
        bool ok;
        unsigned long first, last, total;
    } cases[] = {
        {"Content-Range: bytes 0-99/1000", true, 0, 99, 1000},
        {"CONTENT-RANGE: BYTES 5-5/6", true, 5, 5, 6},
        {"Content-Range: bytes=0-99/1000", false, 0, 0, 0},
        {"Content-Range: bytes 0-99/*", false, 0, 0, 0},
        {"Content-Range:  bytes 0-99/1000", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned long first = 0, last = 0, total = 0;
        EXPECT_EQ(httpmethods::get_content_range(c.line, first, last, total), c.ok) << c.line;
        if (c.ok) {
            EXPECT_EQ(first, c.first);
            EXPECT_EQ(last, c.last);
            EXPECT_EQ(total, c.total);
        }
    }
}

// The reading the parser replaced, kept here as the reference it must agree with.
bool content_range_by_expression(const std::string& line, unsigned long& first, unsigned long& last,
                                 unsigned long& total)
{
    static const boost::regex expression("^content-range: bytes (\\d+)-(\\d+)/(\\d+)$");
    const std::string text = conversions::to_lower(line);
    boost::smatch match;
    if (!boost::regex_match(text, match, expression))
        return false;
    try {
        first = conversions::string_to_uintmax(match[1].str());
        last = conversions::string_to_uintmax(match[2].str());
        total = conversions::string_to_uintmax(match[3].str());
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

TEST(HttpMethods, ContentRangeReadsAsTheExpressionDid)
{
    struct Case
    {
        const char* name;
        std::string line;
        bool ok;
        unsigned long first, last, total;
    } cases[] = {
        {"plain", "Content-Range: bytes 0-99/1000", true, 0, 99, 1000},
        {"upper case", "CONTENT-RANGE: BYTES 5-5/6", true, 5, 5, 6},
        {"mixed case", "content-RANGE: Bytes 7-8/9", true, 7, 8, 9},
        {"leading zeros", "Content-Range: bytes 007-0010/00020", true, 7, 10, 20},
        {"largest 64-bit values",
         "Content-Range: bytes 18446744073709551615-18446744073709551615/18446744073709551615", true,
         18446744073709551615ul, 18446744073709551615ul, 18446744073709551615ul},
        {"last before first still reads", "Content-Range: bytes 9-3/20", true, 9, 3, 20},
        {"first beyond 64 bits", "Content-Range: bytes 18446744073709551616-1/2", false, 0, 0, 0},
        {"total beyond 64 bits", "Content-Range: bytes 0-1/99999999999999999999", false, 0, 0, 0},
        {"equals sign", "Content-Range: bytes=0-99/1000", false, 0, 0, 0},
        {"unknown total", "Content-Range: bytes 0-99/*", false, 0, 0, 0},
        {"unsatisfied range", "Content-Range: bytes */1000", false, 0, 0, 0},
        {"two blanks after the colon", "Content-Range:  bytes 0-99/1000", false, 0, 0, 0},
        {"no blank after the colon", "Content-Range:bytes 0-99/1000", false, 0, 0, 0},
        {"blank before the colon", "Content-Range : bytes 0-99/1000", false, 0, 0, 0},
        {"leading blank", " Content-Range: bytes 0-99/1000", false, 0, 0, 0},
        {"trailing blank", "Content-Range: bytes 0-99/1000 ", false, 0, 0, 0},
        {"trailing CR", "Content-Range: bytes 0-99/1000\r", false, 0, 0, 0},
        {"trailing LF", "Content-Range: bytes 0-99/1000\n", false, 0, 0, 0},
        {"line after", "Content-Range: bytes 0-99/1000\nX: 1", false, 0, 0, 0},
        {"NUL after", std::string("Content-Range: bytes 0-99/1000\0", 32), false, 0, 0, 0},
        {"tab instead of blank", "Content-Range:\tbytes 0-99/1000", false, 0, 0, 0},
        {"other unit", "Content-Range: items 0-99/1000", false, 0, 0, 0},
        {"other header", "Content-Length: bytes 0-99/1000", false, 0, 0, 0},
        {"sign", "Content-Range: bytes +0-99/1000", false, 0, 0, 0},
        {"negative", "Content-Range: bytes -1-99/1000", false, 0, 0, 0},
        {"blank inside", "Content-Range: bytes 0 -99/1000", false, 0, 0, 0},
        {"no first", "Content-Range: bytes -99/1000", false, 0, 0, 0},
        {"no last", "Content-Range: bytes 0-/1000", false, 0, 0, 0},
        {"no total", "Content-Range: bytes 0-99/", false, 0, 0, 0},
        {"no slash", "Content-Range: bytes 0-99", false, 0, 0, 0},
        {"hexadecimal", "Content-Range: bytes 0x1-0x2/0x3", false, 0, 0, 0},
        {"non-ASCII digit", "Content-Range: bytes \xd9\xa1-2/3", false, 0, 0, 0},
        {"name only", "Content-Range:", false, 0, 0, 0},
        {"empty", "", false, 0, 0, 0},
    };
    for (const Case& c : cases) {
        unsigned long first = 0, last = 0, total = 0;
        EXPECT_EQ(httpmethods::get_content_range(c.line, first, last, total), c.ok) << c.name;
        if (c.ok) {
            EXPECT_EQ(first, c.first) << c.name;
            EXPECT_EQ(last, c.last) << c.name;
            EXPECT_EQ(total, c.total) << c.name;
        }
        unsigned long expected_first = 0, expected_last = 0, expected_total = 0;
        EXPECT_EQ(content_range_by_expression(c.line, expected_first, expected_last, expected_total), c.ok)
            << c.name;
        if (c.ok) {
            EXPECT_EQ(first, expected_first) << c.name;
            EXPECT_EQ(last, expected_last) << c.name;
            EXPECT_EQ(total, expected_total) << c.name;
        }
    }
}

TEST(HttpMethods, MultipartPartsAreSplitAndBoundsChecked)
{
    const std::string b = "SEP";
    const std::string good = "\r\n" + part(b, "bytes 0-3/20", "abcd") + part(b, "bytes 10-12/20", "x\ny") +
                             "--SEP--\r\ntrailing garbage";
    std::list<httpchunk*>* parts = parts_of(good, b);
    ASSERT_NE(parts, nullptr);
    ASSERT_EQ(parts->size(), 2u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(parts->front()->data), parts->front()->size), "abcd");
    EXPECT_EQ(parts->front()->offset, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(parts->back()->data), parts->back()->size), "x\ny");
    EXPECT_EQ(parts->back()->offset, 10u);
    containers::free_chunks_list(parts);

    const std::vector<httpmethods::byte_range> asked{{0, 3}, {10, 12}};
    parts = parts_of(good, b, &asked);
    ASSERT_NE(parts, nullptr);
    containers::free_chunks_list(parts);
    const std::vector<httpmethods::byte_range> other{{0, 3}};
    EXPECT_EQ(parts_of(good, b, &other), nullptr) << "a part outside the asked ranges";

    const std::string bad_cases[] = {
        part(b, "bytes 0-3/20", "abcd") + "--SEP--\r\n", // first line is already the delimiter
        "\r\n--SEP\r\nContent-Range: bytes 0-3/20\r\nContent-Type: x\r\n\r\nabcd\r\n--SEP--\r\n",
        "\r\n--SEP\r\nContent-Type: x\r\nContent-Range: bytes 0-9/20\r\n\r\nabcd",
        "\r\n" + part(b, "bytes 0-3/3", "abcd") + "--SEP--\r\n", // beyond the announced total
        "\r\n" + part(b, "bytes 5-3/20", "abcd") + "--SEP--\r\n",
        "\r\n" + part(b, "bytes 0-3/20", "abcd"), // no closing delimiter
    };
    for (const std::string& body : bad_cases)
        EXPECT_EQ(parts_of(body, b), nullptr) << body;
}

TEST(HttpMethods, ParseUrl)
{
    struct Case
    {
        const char* url;
        bool ok;
        const char* scheme;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        {"https://drive.example.com/api/x", true, "https", "drive.example.com", 443, "/api/x"},
        {"http://h.example:8080/a%20b", true, "http", "h.example", 8080, "/a b"},
        {"ftp://files.example/", true, "ftp", "files.example", 0, "/"},
        {"http://[::1", false, "", "", 0, ""},
    };
    for (const Case& c : cases) {
        std::string scheme = "s", host = "h", path = "p";
        int port = -1;
        EXPECT_EQ(httpmethods::parse_url(c.url, scheme, host, port, path), c.ok) << c.url;
        if (c.ok) {
            EXPECT_EQ(scheme, c.scheme);
            EXPECT_EQ(host, c.host);
            EXPECT_EQ(port, c.port);
            EXPECT_EQ(path, c.path);
        } else {
            EXPECT_EQ(scheme, "s");
            EXPECT_EQ(port, -1);
        }
    }
}

TEST(HttpMethods, RedirectionToHttps)
{
    TestCertificateAuthority ca;
    trust_store::add_test_authority(ca.ca_pem());
    LoopbackHttpsServer server(&ca);
    http_client client;
    bool redirects = false;
    server.push_reply(ScriptedReply::status_only(301).with_header("Location", "https://secure/"));
    EXPECT_TRUE(httpmethods::redirection_to_https_exists(client, server.base_url() + "/", redirects));
    EXPECT_TRUE(redirects);
    server.push_reply(ScriptedReply::status_only(302).with_header("Location", "https://secure/"));
    EXPECT_TRUE(httpmethods::redirection_to_https_exists(client, server.base_url() + "/", redirects));
    EXPECT_FALSE(redirects);
    server.push_reply(ScriptedReply::status_only(404));
    EXPECT_FALSE(httpmethods::redirection_to_https_exists(client, server.base_url() + "/", redirects));
    server.push_reply(ScriptedReply::status_only(301));
    EXPECT_FALSE(httpmethods::redirection_to_https_exists(client, server.base_url() + "/", redirects));
}

} // namespace RUVED_UNITY_ID
