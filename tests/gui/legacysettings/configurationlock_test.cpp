#include "gui/legacysettings/configurationlock.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/servicetabsettings.h"
#include "platform/groupmembership.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <grp.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

namespace {

using legacytest::FixedAdminCheck;

class ConfigurationLock : public legacytest::LegacyFixture
{
protected:
    static void name_admin_group(const std::string& name)
    {
        ASSERT_TRUE(
            databasesynchronisation::get_instance()->set_property(brinx::config::admin_group_property, name));
    }
    static std::string own_group()
    {
        const group* entry = getgrgid(getegid());
        return entry ? entry->gr_name : std::string();
    }
};

TEST_F(ConfigurationLock, AnUnlockedSaveAsksNobody)
{
    auto check = std::make_shared<FixedAdminCheck>(false);
    brinx::config::admin_check_slot().install(check);
    userconfig config;
    EXPECT_TRUE(brinx::config::handle_configuration_lock(config, generalsettings(config)));
    EXPECT_EQ(check->asked, 0);
}

TEST_F(ConfigurationLock, TheAdministratorsGroupIsSudoUnlessTheConfigurationNamesAnother)
{
    seed();
    EXPECT_EQ(brinx::config::group_admin_check::admin_group(), "sudo");
    name_admin_group("  wheel ");
    EXPECT_EQ(brinx::config::group_admin_check::admin_group(), "wheel");
}

TEST_F(ConfigurationLock, AMemberOfTheNamedGroupIsAnAdministrator)
{
    seed();
    ASSERT_FALSE(own_group().empty());
    name_admin_group(own_group());
    brinx::config::group_admin_check check;
    userconfig locked;
    locked.isConfigLocked = true;
    EXPECT_TRUE(check.has_admin_rights(locked));
    EXPECT_TRUE(messages->all().empty());
}

TEST_F(ConfigurationLock, SomeoneOutsideTheGroupIsRefusedAndToldWhy)
{
    seed();
    name_admin_group("ruved-no-such-group");
    brinx::config::admin_check_slot().install(std::make_shared<brinx::config::group_admin_check>());
    userconfig locked;
    locked.isConfigLocked = true;
    EXPECT_FALSE(brinx::config::handle_configuration_lock(locked, generalsettings(locked)));
    const auto warnings = messages->all();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.front(), QStringLiteral("The user %1 is not a platform administrator")
                                    .arg(QString::fromStdString(platform::current_user_name())));
}

TEST_F(ConfigurationLock, ServiceSwitchIsRefusedOnALockedConfiguration)
{
    seed([](userconfig& c) { c.isConfigLocked = true; });
    auto refusing = std::make_shared<FixedAdminCheck>(false);
    brinx::config::admin_check_slot().install(refusing);
    ServiceTabSettings page(nullptr);
    EXPECT_FALSE(page.uninstall_button_clicked());
    EXPECT_EQ(refusing->asked, 1);
}

struct SubstituteCase
{
    std::string name;
    QString pattern;
    QStringList arguments;
    QString expected;
};

std::ostream& operator<<(std::ostream& out, const SubstituteCase& c)
{
    return out << c.name;
}

class Substitution : public ::testing::TestWithParam<SubstituteCase>
{
};

TEST_P(Substitution, ReplacesEachMarkerOnceInOrder)
{
    const SubstituteCase& c = GetParam();
    EXPECT_EQ(legacytext::substitute(c.pattern, c.arguments), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Text, Substitution,
    ::testing::Values(
        SubstituteCase{"two_in_order", "a %s b %s", {"x", "y"}, "a x b y"},
        SubstituteCase{"argument_holding_a_marker", "\"%s\" vs \"%s\"", {"%s", "two"}, "\"%s\" vs \"two\""},
        SubstituteCase{"fewer_arguments", "%s and %s", {"one"}, "one and %s"},
        SubstituteCase{"markup_kept_as_is", "<%s>", {"<b>x</b>"}, "<<b>x</b>>"}),
    [](const ::testing::TestParamInfo<SubstituteCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
