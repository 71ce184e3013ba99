/*
 * Drives the client's account read, ping, version check, public configuration and language calls
 * against the fake platform, and the update description reader on plain JSON text. Most platform
 * tests follow one path: script an answer or change the platform's state, make the call, then
 * compare the result and sometimes the log or the version kept in runtimecontext. Scripted answers
 * are used up by the calls that receive them, so their order and number must match the calls.
 * Results that come back as raw pointers are owned by the caller and go straight into a
 * unique_ptr.
 */
#include "api/jsonparsing.h"
#include "tests/api/api_fixture.h"

#include <boost/tuple/tuple_comparison.hpp>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

// One status and body feed two calls whose results may differ: the account read looks at the body,
// while the ping is a HEAD request and can go by the status and headers alone.
struct AccountStatusCase
{
    std::string name;
    int status;
    std::string body;
    accountreturntype::accountreturntype account_result;
    accountreturntype::accountreturntype ping_result;
    std::string log_line; // "" : none expected
};
API_CASE_PRINTER(AccountStatusCase)

class AccountStatusTest : public PlatformTest, public ::testing::WithParamInterface<AccountStatusCase>
{
};

// The account read recognises this error text whatever the status: it gives ClientForbidden with
// 403 and also with 200. The ping has no body to look at, so it reports InvalidToken and Ok for
// the same two cases.
const char* const forbidden_body = "{\"error\":\"C_CONNECT_TOLVANE_FORBIDDEN\"}";

} // namespace

TEST_P(AccountStatusTest, AccountRead)
{
    const AccountStatusCase& c = GetParam();
    // Must exist before the call, since it points the logger at a file; text() below stops the
    // writer, so the log is read only after the call has finished.
    LogFile log;
    platform.script("GET", "/api/account", {FaultStep::answer(c.status, c.body)});
    const auto result = api->get_account_infos();
    std::unique_ptr<accountinfos> account(result.first);
    EXPECT_EQ(result.second, c.account_result);
    // An account comes back exactly when the result is Ok, so callers may use either one to
    // decide.
    EXPECT_EQ(account != nullptr, c.account_result == accountreturntype::Ok);
    if (!c.log_line.empty()) {
        EXPECT_NE(log.text().find(c.log_line), std::string::npos) << c.log_line;
    }
}

TEST_P(AccountStatusTest, Ping)
{
    const AccountStatusCase& c = GetParam();
    // The script is keyed by the bare path, although the ping's real target also carries a _query
    // part.
    platform.script("HEAD", "/api/account", {FaultStep::answer(c.status, c.body)});
    EXPECT_EQ(api->ping(), c.ping_result);
    EXPECT_EQ(last_request().method, "HEAD");
}

// The expected log text is a substring, and it does not always show the status received: a 400 is
// treated by the account read as a refused token and logged as 401, while the ping calls the same
// 400 OtherError. UnreadableAccount200 shows the reverse split: the JSON lacks what the account
// reader needs, so the read fails with OtherError, but the ping sees only the 200 and answers Ok.
INSTANTIATE_TEST_SUITE_P(
    Statuses, AccountStatusTest,
    ::testing::Values(
        AccountStatusCase{"BadRequest400", 400, "", accountreturntype::InvalidToken,
                          accountreturntype::OtherError, "[API] (401) get_account_infos token invalide"},
        AccountStatusCase{"Unauthorized401", 401, "", accountreturntype::InvalidToken,
                          accountreturntype::InvalidToken, "[API] (401) get_account_infos token invalide"},
        AccountStatusCase{"PaymentRequired402", 402, "", accountreturntype::PaymentRequired,
                          accountreturntype::PaymentRequired, "[API] Erreur 402 reçue : paiement requis"},
        AccountStatusCase{"Forbidden403", 403, "", accountreturntype::InvalidToken,
                          accountreturntype::InvalidToken,
                          "[API] (403) get_account_infos acces non autorise"},
        AccountStatusCase{"ForbiddenClientText403", 403, forbidden_body, accountreturntype::ClientForbidden,
                          accountreturntype::InvalidToken,
                          "[ERROR] La plateforme n'autorise pas l'utilisation de Brindlecove Ruved"},
        AccountStatusCase{"ForbiddenClientTextOn200", 200, forbidden_body, accountreturntype::ClientForbidden,
                          accountreturntype::Ok, "La plateforme n'autorise pas"},
        AccountStatusCase{"Unavailable503", 503, "", accountreturntype::Unavailable,
                          accountreturntype::Unavailable, "[ERROR] La plateforme est indisponible. Code 503"},
        AccountStatusCase{"PlatformDeleted302", 302, "", accountreturntype::PlatformDeleted,
                          accountreturntype::OtherError, "[ERROR] La plateforme a ete supprimee. Code 302"},
        AccountStatusCase{"ServerError500", 500, "", accountreturntype::OtherError,
                          accountreturntype::OtherError, ""},
        AccountStatusCase{"UnreadableAccount200", 200, "{\"id\":\"1\"}", accountreturntype::OtherError,
                          accountreturntype::Ok, "[API] jsonparsing::get_account_infos"}),
    API_CASE_NAMES);

TEST_F(PlatformTest, NoAnswerGivesNoAnswer)
{
    platform.script("GET", "/api/account", {FaultStep::cut(5)});
    platform.script("HEAD", "/api/account", {FaultStep::cut(5)});
    std::unique_ptr<accountinfos> account(api->get_account_infos().first);
    EXPECT_FALSE(account);
    // Scripted again because the read above has used up the first cut answer; without this the
    // second read would get a normal reply.
    platform.script("GET", "/api/account", {FaultStep::cut(5)});
    EXPECT_EQ(api->get_account_infos().second, accountreturntype::NoAnswer);
    EXPECT_EQ(api->ping(), accountreturntype::NoAnswer);
}

TEST_F(PlatformTest, AccountFieldsAndPlatformVersion)
{
    // Starts from the stored account so that the id, login, email and last name keep the fixture's
    // values and can be checked along with the changed fields.
    FakeAccount changed = *platform.accounts().find(account.id);
    // 2147483648 is one more than a signed 32-bit integer holds. 9007199254740993 is 2^53 + 1,
    // which a double would round to 9007199254740992, so the ids must be read as 64-bit integers
    // throughout.
    changed.roots = {2147483648ull, 9007199254740993ull, 0};
    // A quota of 0 is a real value: the pointer must be set and point to 0, unlike the null
    // pointer that stands for no quota.
    changed.quota = 0;
    changed.expire = "2027-01-31";
    changed.organization = "Brindlecove";
    changed.phone = "+33 1 23";
    changed.language = "fr";
    changed.can_admin = true;
    // A first letter outside ASCII shows whether the name is decoded as UTF-8 on its way into the
    // QString.
    changed.firstname = "Élodie";
    platform.accounts().update(changed);
    platform.set_version("7.1.42");

    const auto result = api->get_account_infos();
    std::unique_ptr<accountinfos> read(result.first);
    ASSERT_EQ(result.second, accountreturntype::Ok);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->id, account.id);
    EXPECT_EQ(read->login, "alice");
    EXPECT_EQ(read->email, "alice@example.invalid");
    EXPECT_EQ(read->firstname, QString::fromUtf8("Élodie"));
    EXPECT_EQ(read->lastname, QStringLiteral("Martin"));
    EXPECT_EQ(read->roots, (std::vector<long long>{2147483648ll, 9007199254740993ll, 0}));
    ASSERT_TRUE(read->quota);
    EXPECT_EQ(*read->quota, 0u);
    ASSERT_TRUE(read->expire);
    EXPECT_EQ(*read->expire, "2027-01-31");
    EXPECT_EQ(read->organization, "Brindlecove");
    EXPECT_TRUE(read->active);
    EXPECT_TRUE(read->can_admin);
    // The account read records the platform version as a side effect, just as the ping does.
    EXPECT_EQ(runtimecontext::platform_version(), "7.1.42");

    const accountinfos copy(*read);
    EXPECT_EQ(copy.roots, read->roots);
    ASSERT_TRUE(copy.quota);
    EXPECT_NE(copy.quota.get(), read->quota.get()) << "the copy owns its own quota";
    // Assignment onto a default-constructed object has to allocate the optional values itself, a
    // separate path from the copy constructor above.
    accountinfos assigned;
    assigned = copy;
    EXPECT_EQ(*assigned.expire, "2027-01-31");
}

// The fixture sets neither quota nor expiry, and both come back as null pointers rather than as 0
// or an empty text. Callers must test them before reading.
TEST_F(PlatformTest, NullQuotaAndExpire)
{
    const auto result = api->get_account_infos();
    std::unique_ptr<accountinfos> read(result.first);
    ASSERT_TRUE(read);
    EXPECT_FALSE(read->quota);
    EXPECT_FALSE(read->expire);
}

// A HEAD answer has no body, so the version recorded here can only come from the response headers.
TEST_F(PlatformTest, PingRecordsTheVersion)
{
    platform.set_version("6.1.1080");
    EXPECT_EQ(api->ping(), accountreturntype::Ok);
    EXPECT_EQ(runtimecontext::platform_version(), "6.1.1080");
}

// An empty token and one the platform does not know lead to the same InvalidToken, seen once
// through the account read and once through the ping.
TEST_F(PlatformTest, WithoutTokenTheAccountIsRefused)
{
    api->set_token("");
    EXPECT_EQ(api->get_account_infos().second, accountreturntype::InvalidToken);
    api->set_token("at-unknown");
    EXPECT_EQ(api->ping(), accountreturntype::InvalidToken);
}

namespace {

struct VersionCase
{
    std::string name;
    std::optional<std::string> header;
    ApiResponse expected;
    unsigned int major, minor, patch; // read numbers when the header was readable
};
API_CASE_PRINTER(VersionCase)

class VersionCheckTest : public PlatformTest, public ::testing::WithParamInterface<VersionCase>
{
};

} // namespace

TEST_P(VersionCheckTest, AgainstTheMinimum)
{
    const VersionCase& c = GetParam();
    platform.set_version(c.header);
    // The 99s cannot be mistaken for numbers read from the header, so a tuple that was never
    // written fails the comparison below.
    boost::tuples::tuple<unsigned int, unsigned int, unsigned int> read(99, 99, 99);
    EXPECT_EQ(api->check_platform_version(&read), c.expected);
    // With OtherError the tuple's content is not specified here, and the zeros in those rows are
    // placeholders that are never compared.
    if (c.expected != OtherError) {
        EXPECT_EQ(read, boost::tuples::make_tuple(c.major, c.minor, c.patch));
    }
    // The header is recorded as received, even when it cannot be split into numbers: "6..1080" is
    // kept in full, and a missing header leaves an empty text.
    EXPECT_EQ(runtimecontext::platform_version(), c.header.value_or(""));
    // The tuple is optional: a null pointer gives the same verdict without the numbers.
    EXPECT_EQ(api->check_platform_version(nullptr), c.expected);
}

// The minimum is 6.1.1080 and the parts are compared from the left, so 5.9.9999 is too old despite
// its larger minor and patch. Text after the dash does not count: 7.2.1-beta.3 reads as 7, 2, 1,
// and 6.1.1079-Beta.2 is too old because 1079 is below 1080. Anything other than three numeric
// parts gives OtherError, not VersionTooOld.
INSTANTIATE_TEST_SUITE_P(
    Headers, VersionCheckTest,
    ::testing::Values(VersionCase{"EqualToMinimum", std::string("6.1.1080"), Ok, 6, 1, 1080},
                      VersionCase{"BelowMinimum", std::string("6.1.1079"), VersionTooOld, 6, 1, 1079},
                      VersionCase{"OlderMajor", std::string("5.9.9999"), VersionTooOld, 5, 9, 9999},
                      VersionCase{"AboveMinimum", std::string("7.0.0"), Ok, 7, 0, 0},
                      VersionCase{"BetaSuffix", std::string("7.2.1-beta.3"), Ok, 7, 2, 1},
                      VersionCase{"BetaBelowMinimum", std::string("6.1.1079-Beta.2"), VersionTooOld, 6, 1,
                                  1079},
                      VersionCase{"TwoParts", std::string("6.1"), OtherError, 0, 0, 0},
                      VersionCase{"EmptyPart", std::string("6..1080"), OtherError, 0, 0, 0},
                      VersionCase{"NotANumber", std::string("six.1.1080"), OtherError, 0, 0, 0},
                      VersionCase{"NoHeader", std::nullopt, OtherError, 0, 0, 0}),
    API_CASE_NAMES);

// A cut connection ends in the same OtherError as an unreadable header, so callers of the version
// check cannot tell the two apart, unlike the account read, which reports NoAnswer.
TEST_F(PlatformTest, VersionCheckWithoutAnswerIsOtherError)
{
    platform.script("GET", "/api/account", {FaultStep::cut(5)});
    EXPECT_EQ(api->check_platform_version(nullptr), OtherError);
}

namespace {

struct ConfigCase
{
    std::string name;
    std::string json;
    bool read; // a configuration comes back
    // The thread counts expected after defaults and the floor have been applied, not the numbers
    // in the JSON.
    unsigned int init_thread, presync_thread, sync_thread;
    bool rights, watermark, server;
    int dlink_min_length, forced_depth;
    std::string log_line; // "" : none expected
};
API_CASE_PRINTER(ConfigCase)

class PublicConfigTest : public PlatformTest, public ::testing::WithParamInterface<ConfigCase>
{
};

// Builds a configuration around the given members. A caller that passes its own features replaces
// the default ones and must then include a boolean lock_read, or the whole configuration is
// refused. dlink_min_length is set to 40 so that a value read from the JSON differs from the 32
// used when the config object is absent.
std::string config_with(const std::string& tolvane, const std::string& features = "\"lock_read\":false")
{
    return "{\"features\":{" + features + "},\"tolvane\":{" + tolvane +
           "},\"config\":{\"dlink_min_length\":40}}";
}

} // namespace

TEST_P(PublicConfigTest, MembersAndDefaults)
{
    const ConfigCase& c = GetParam();
    LogFile log;
    platform.set_public_config(c.json);
    std::unique_ptr<serverconfig> config(api->get_server_config());
    // Stops the test when presence is wrong. For refused configurations the remaining expected
    // values are just fillers and the block below is skipped.
    ASSERT_EQ(config != nullptr, c.read);
    if (config) {
        EXPECT_EQ(config->init_thread, c.init_thread);
        EXPECT_EQ(config->presync_thread, c.presync_thread);
        EXPECT_EQ(config->sync_thread, c.sync_thread);
        EXPECT_EQ(config->rights, c.rights);
        EXPECT_EQ(config->watermark, c.watermark);
        EXPECT_EQ(config->server, c.server);
        EXPECT_EQ(config->dlink_min_length, c.dlink_min_length);
        EXPECT_EQ(config->forced_depth, c.forced_depth);
        // Expected to be true for each configuration that comes back, whatever members the JSON
        // holds.
        EXPECT_TRUE(config->second_flag);
    }
    if (!c.log_line.empty()) {
        EXPECT_NE(log.text().find(c.log_line), std::string::npos) << c.log_line;
    }
}

// Thread counts have a floor of 2, so 1 and -5 both become 2 while 3 and 8 stay. Members that are
// absent or of the wrong type fall back to their defaults: rights and server true, watermark
// false, forced_depth -1. SixtyFourBitThreadCount relies on its log line: 4294967298 is 2^32 + 2,
// so cutting it to 32 bits would also give 2, the default, and only the logged member name shows
// that it was refused. lock_read is the one member here whose absence or wrong type refuses
// everything.
INSTANTIATE_TEST_SUITE_P(
    Configs, PublicConfigTest,
    ::testing::Values(
        ConfigCase{"ThreadsBelowAtAndAboveTheFloor",
                   config_with("\"init_thread\":1,\"presync_thread\":2,\"sync_thread\":8"), true, 2, 2, 8,
                   true, false, true, 40, -1, "[API] Thread configuration : IT=2 PT=2 ST=8"},
        ConfigCase{"NegativeThreadCount", config_with("\"init_thread\":-5,\"sync_thread\":3"), true, 2, 2, 3,
                   true, false, true, 40, -1, "IT=2 PT=2 ST=3"},
        ConfigCase{"StringWhereABoolBelongs", config_with("\"rights\":\"false\",\"server\":\"no\""), true, 2,
                   2, 2, true, false, true, 40, -1, "membre \"tolvane.rights\" absent ou de type invalide"},
        ConfigCase{"WatermarkAsString", config_with("", "\"lock_read\":true,\"watermark\":\"true\""), true, 2,
                   2, 2, true, false, true, 40, -1, "features.watermark"},
        ConfigCase{"WatermarkOn", config_with("", "\"lock_read\":true,\"watermark\":true"), true, 2, 2, 2,
                   true, true, true, 40, -1, ""},
        ConfigCase{"AllMembers",
                   config_with("\"rights\":false,\"server\":false,\"forced_depth\":3,\"init_thread\":4"),
                   true, 4, 2, 2, false, false, false, 40, 3, ""},
        ConfigCase{"ThreadCountAsString", config_with("\"sync_thread\":\"8\""), true, 2, 2, 2, true, false,
                   true, 40, -1, "tolvane.sync_thread"},
        ConfigCase{"SixtyFourBitThreadCount", config_with("\"sync_thread\":4294967298"), true, 2, 2, 2, true,
                   false, true, 40, -1, "tolvane.sync_thread"},
        ConfigCase{"TolvaneNotAnObject", "{\"features\":{\"lock_read\":true},\"tolvane\":[1]}", true, 2, 2, 2,
                   true, false, true, 32, -1, "membre \"tolvane\""},
        ConfigCase{"OnlyLockRead", "{\"features\":{\"lock_read\":true}}", true, 2, 2, 2, true, false, true,
                   32, -1, ""},
        ConfigCase{"NoLockRead", "{\"features\":{},\"tolvane\":{}}", false, 0, 0, 0, false, false, false, 0,
                   0, "features.lock_read"},
        ConfigCase{"LockReadAsString", "{\"features\":{\"lock_read\":\"true\"}}", false, 0, 0, 0, false,
                   false, false, 0, 0, "features.lock_read"},
        ConfigCase{"FeaturesAsArray", "{\"features\":[true]}", false, 0, 0, 0, false, false, false, 0, 0,
                   "features.lock_read"}),
    API_CASE_NAMES);

TEST_F(PlatformTest, PublicConfigVersionAndLockRead)
{
    platform.set_version("7.1.3");
    // A lock_read of false is a valid value and must not be confused with a missing member, which
    // would give no configuration at all.
    platform.set_public_config(config_with("", "\"lock_read\":false"));
    api->set_token("");
    std::unique_ptr<serverconfig> config(api->get_server_config());
    ASSERT_TRUE(config) << "readable before any sign-in";
    EXPECT_FALSE(config->lock_read);
    // The text after the header's last colon, with the blank that follows it.
    EXPECT_EQ(config->version, QStringLiteral(" 7.1.3"));
}

TEST_F(PlatformTest, PublicConfigOfAServiceHasNoRights)
{
    // Must be set before the read, because it overrides the rights member even when the JSON says
    // true. The flag is global to the process; the fixture's destructor resets it for the tests
    // that follow.
    runtimecontext::set_launched_as_service(true);
    platform.set_public_config(config_with("\"rights\":true"));
    std::unique_ptr<serverconfig> config(api->get_server_config());
    ASSERT_TRUE(config);
    EXPECT_FALSE(config->rights);
}

TEST_F(PlatformTest, PublicConfigOtherStatusGivesNone)
{
    // Two statuses for two calls: each of them takes one and returns null, and the third call gets
    // the platform's normal answer.
    platform.script_statuses("GET", "/api/publicconfig", {404, 500});
    EXPECT_EQ(api->get_server_config(), nullptr);
    EXPECT_EQ(api->get_server_config(), nullptr);
    std::unique_ptr<serverconfig> config(api->get_server_config());
    EXPECT_TRUE(config) << "the status sequence ran out";
}

TEST_F(PlatformTest, LanguagesOfThePlatform)
{
    platform.set_langs("fr", "{\"A\":\"un\",\"B\":\"deux\",\"C\":3}");
    const auto texts = api->get_langs("fr");
    // A member that is not a string still keeps its key: C holds the number 3 and is returned with
    // an empty text, so the map has three entries.
    EXPECT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts.at("A"), "un");
    EXPECT_EQ(texts.at("C"), "");
    // A failed request gives an empty map, so callers cannot tell it from a platform that has no
    // texts. This one status is used up here, which lets the raw read below succeed.
    platform.script_statuses("GET", "/api/lang", {500});
    EXPECT_TRUE(api->get_langs("fr").empty());
    api->set_language("fr");
    // The raw form is the platform's text unchanged, with the number 3 still in place. It takes no
    // language argument and uses the one set on the client.
    EXPECT_EQ(api->get_langs_json(), "{\"A\":\"un\",\"B\":\"deux\",\"C\":3}");
}

namespace {

struct UpdateCase
{
    std::string name;
    std::string json;
    bool read;
};
API_CASE_PRINTER(UpdateCase)

class UpdateConfigTest : public ::testing::TestWithParam<UpdateCase>
{
};

// Pastes its arguments into the JSON without escaping, so they must not contain quotes or
// backslashes.
std::string update_json(const std::string& version, const std::string& md5, const std::string& comment)
{
    return "{\"version\":\"" + version + "\",\"name\":\"Ruved\",\"md5\":\"" + md5 +
           "\",\"url\":\"https://u.example.invalid/r\",\"comment\":\"" + comment + "\"}";
}

} // namespace

TEST_P(UpdateConfigTest, Reader)
{
    std::unique_ptr<updateconfig> update(jsonparsing::get_update_config(GetParam().json));
    // A refused description comes back as a null pointer; the reader reports no reason.
    EXPECT_EQ(update != nullptr, GetParam().read);
}

// A description needs a version of exactly three numeric parts and an md5 that is not empty, while
// an empty comment is accepted. Truncated JSON or a member of the wrong type, such as a number for
// name, refuses the whole description instead of leaving a gap in it.
INSTANTIATE_TEST_SUITE_P(
    Descriptions, UpdateConfigTest,
    ::testing::Values(UpdateCase{"EmptyCommentAccepted", update_json("2.1.26", "ABCDEF", ""), true},
                      UpdateCase{"TwoPartVersion", update_json("2.1", "ab", "c"), false},
                      UpdateCase{"AdjacentDots", update_json("2..26", "ab", "c"), false},
                      UpdateCase{"EmptyMd5", update_json("2.1.26", "", "c"), false},
                      UpdateCase{"VersionNotANumber", update_json("2.x.26", "ab", "c"), false},
                      UpdateCase{"Truncated", "{\"version\":\"2.1.26\",\"na", false},
                      UpdateCase{
                          "NameAsNumber",
                          "{\"version\":\"2.1.26\",\"name\":1,\"md5\":\"a\",\"url\":\"u\",\"comment\":\"\"}",
                          false}),
    API_CASE_NAMES);

TEST(UpdateConfig, FieldsAndLowerCaseMd5)
{
    std::unique_ptr<updateconfig> update(
        jsonparsing::get_update_config(update_json("2.1.26", "ABCDEF", "note")));
    ASSERT_TRUE(update);
    EXPECT_EQ(update->major, 2u);
    EXPECT_EQ(update->minor, 1u);
    EXPECT_EQ(update->patch, 26u);
    // The digest is returned in lower case whatever the description used, so it has to be compared
    // with a lower-case one.
    EXPECT_EQ(update->md5, "abcdef");
    EXPECT_EQ(update->comment, "note");
}

} // namespace RUVED_UNITY_ID
