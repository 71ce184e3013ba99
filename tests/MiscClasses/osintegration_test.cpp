/*
 * Checks the helpers that talk to the operating system: text coding for stored secrets, the locale
 * name, the taskbar position and the version text. Most tests walk a table of inputs and expected
 * answers. Surroundings are replaced where the answer depends on them: environment variables for
 * the locale, and a fixed system info service for the version, which has to be reset afterwards
 * because the services are shared by the whole program.
 */
#include "MiscClasses/osintegration.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/support/temp_env.h"

#include <QWidget>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

TEST(OsIntegration, SecretsRoundTripThroughBase64)
{
    // The last row needs its explicit length of 5, since its first byte is zero and would end a C
    // string at once.
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},        {"f", "Zg=="},          {"fo", "Zm8="},
        {"foo", "Zm9v"}, {"foobar", "Zm9vYmFy"}, {std::string("\x00\xff\xfe?>", 5), "AP/+Pz4="}};
    for (const auto& c : cases) {
        // A filled output shows that the call replaces the old text, even when the result is
        // empty.
        std::string encoded = "stale";
        EXPECT_TRUE(osintegration::crypt_for_user(c.first, encoded));
        EXPECT_EQ(c.second, encoded);
        std::string decoded = "stale";
        EXPECT_TRUE(osintegration::decrypt_for_user(encoded, decoded));
        EXPECT_EQ(c.first, decoded);
    }
}

TEST(OsIntegration, DecodingStopsAtTheFirstInvalidCharacter)
{
    // Six bits come from each character and only whole bytes are kept: "Yg" holds 12 bits and
    // gives "b", while the lone "Y" in "Zm9vY" holds 6 and gives nothing. Stopping early still
    // counts as success.
    const std::pair<std::string, std::string> cases[] = {{"Zm9v\nYmFy", "foo"}, {"Zm9vYg", "foob"},
                                                         {"Zm9vYmE", "fooba"},  {"Zm=9v", "f"},
                                                         {"!!!!", ""},          {"Zm9vY", "foo"}};
    for (const auto& c : cases) {
        std::string decoded;
        EXPECT_TRUE(osintegration::decrypt_for_user(c.first, decoded));
        EXPECT_EQ(c.second, decoded) << c.first;
    }
}

TEST(OsIntegration, LocaleNameFromTheEnvironment)
{
    struct Case
    {
        std::optional<std::string> all, messages, lang;
        const char* expected;
    };
    // LC_ALL goes before LC_MESSAGES, which goes before LANG. An empty LC_ALL is passed over like
    // a missing one, and the part from "." or "@" on is cut off.
    const Case cases[] = {{std::string("fr_FR.UTF-8"), std::nullopt, std::string("de_DE"), "fr_FR"},
                          {std::nullopt, std::string("pt_BR.UTF-8"), std::string("de_DE"), "pt_BR"},
                          {std::nullopt, std::nullopt, std::string("de_DE@euro"), "de_DE"},
                          {std::string(""), std::nullopt, std::string("zh_CN.GB2312"), "zh_CN"}};
    for (const Case& c : cases) {
        ruvedtest::ScopedEnv all("LC_ALL", c.all);
        ruvedtest::ScopedEnv messages("LC_MESSAGES", c.messages);
        ruvedtest::ScopedEnv lang("LANG", c.lang);
        EXPECT_EQ(c.expected, osintegration::get_os_locale_name());
    }
}

TEST(OsIntegration, TaskbarPositionRules)
{
    struct Case
    {
        QRect screen, available;
        TaskbarPosition expected;
    };
    const QRect s(QPoint(0, 0), QPoint(1919, 1079));
    // QRect corners are inclusive, so a 1920 pixel wide screen ends at 1919. The bar fills the gap
    // between screen and available area: available top 25 gives edge 1 from 0 to 25. With gaps at
    // both left and top, the left one wins. A screen one pixel wide or high gives all zeros,
    // whatever its available area.
    const Case cases[] = {
        {s, QRect(QPoint(0, 25), QPoint(1919, 1079)), {1, 0, 0, 1919, 25}},
        {s, s, {0, 0, 0, 0, 0}},
        {s, QRect(QPoint(0, 0), QPoint(1919, 1039)), {4, 0, 1039, 1919, 1079}},
        {s, QRect(QPoint(0, 0), QPoint(1859, 1079)), {3, 1859, 0, 1919, 1079}},
        {s, QRect(QPoint(60, 25), QPoint(1919, 1079)), {2, 0, 0, 60, 1079}},
        {QRect(QPoint(0, 0), QPoint(0, 1079)), QRect(QPoint(0, 25), QPoint(0, 1079)), {0, 0, 0, 0, 0}},
        {QRect(QPoint(0, 0), QPoint(1919, 0)), s, {0, 0, 0, 0, 0}}};
    for (const Case& c : cases) {
        const TaskbarPosition p = osintegration::taskbar_position_from(c.screen, c.available);
        EXPECT_EQ(c.expected.edge, p.edge);
        EXPECT_EQ(c.expected.left, p.left);
        EXPECT_EQ(c.expected.top, p.top);
        EXPECT_EQ(c.expected.right, p.right);
        EXPECT_EQ(c.expected.bottom, p.bottom);
    }
}

TEST(OsIntegration, TaskbarPositionOfAWidgetUsesItsScreen)
{
    QWidget widget;
    const TaskbarPosition p = osintegration::get_taskbar_position(&widget);
    // The offscreen screen's available area is the whole screen: no bar.
    EXPECT_EQ(0, p.edge);
    EXPECT_EQ(0, osintegration::get_taskbar_position(nullptr).edge);
}

TEST(OsIntegration, VersionText)
{
    auto info = std::make_shared<platform::fixed_system_info>();
    // A patch number of 0 is left out of the text, but a minor number of 0 stays.
    const std::pair<platform::os_version, const char*> cases[] = {
        {{10, 13, 0}, "macOS 10.13"}, {{10, 15, 7}, "macOS 10.15.7"}, {{0, 0, 0}, "macOS 0.0"}};
    for (const auto& c : cases) {
        info->os = c.first;
        platform::services().set_system_info(info);
        EXPECT_EQ(c.second, osintegration::get_os_version());
    }
    platform::services().reset();
}

} // namespace RUVED_UNITY_ID
