// The platform address of a configuration record: scheme by the TLS flag,
// the port only when it is not the scheme's own.
#include "storage/userconfig.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// One row of the table. PrintTo stays in this namespace so that googletest finds it by argument
// lookup and shows the row's name instead of a byte dump.
struct UrlCase
{
    std::string name;
    bool tls;
    unsigned int port;
    std::string expected;
};

void PrintTo(const UrlCase& c, std::ostream* os)
{
    *os << c.name;
}

class PlatformUrlTest : public ::testing::TestWithParam<UrlCase>
{
};

TEST_P(PlatformUrlTest, SchemeHostAndPortUnlessTheSchemesOwn)
{
    userconfig config;
    config.apiHost = "cloud.example.invalid";
    config.useSsl = GetParam().tls;
    config.port = GetParam().port;
    // Both argument values are checked against one expected text, so a result that depended on the
    // argument would fail one of the two lines.
    EXPECT_EQ(config.platform_url(true), GetParam().expected);
    EXPECT_EQ(config.platform_url(false), GetParam().expected) << "the argument changes nothing";
}

// Each scheme is paired with the other one's port: 443 vanishes under https but stays under http,
// and 80 the other way round.
INSTANTIATE_TEST_SUITE_P(
    UserConfig, PlatformUrlTest,
    ::testing::Values(UrlCase{"TlsOnItsOwnPort", true, 443, "https://cloud.example.invalid"},
                      UrlCase{"TlsOnAnotherPort", true, 8443, "https://cloud.example.invalid:8443"},
                      UrlCase{"TlsOnThePlainPort", true, 80, "https://cloud.example.invalid:80"},
                      UrlCase{"PlainOnItsOwnPort", false, 80, "http://cloud.example.invalid"},
                      UrlCase{"PlainOnTheTlsPort", false, 443, "http://cloud.example.invalid:443"}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
