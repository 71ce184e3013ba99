/*
 * Checks the LAN exchange page without a network: a LanConfig goes in through init_content, the
 * widgets are read or clicked, and get_settings gives the LanConfig a save would take. The tests
 * fix how the status number maps to the switch and the mode buttons, and which choices survive
 * switching off and on. Multicast addresses are run through both the address function and the
 * page, so the two cannot drift apart unnoticed.
 */
#include "gui/legacysettings/lansynctabsettings.h"
#include "tests/gui/legacysettings/legacy_fixture.h"
#include "transfer/lan/lan_address.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace RUVED_UNITY_ID {

namespace {

// Builds the stored settings for init_content. As the tests below show, status 1 is off, 2
// receives only, and 3 sends and receives.
userconfig::LanConfig lan_config(unsigned status, bool multicast, const std::string& address,
                                 unsigned port = 30001)
{
    userconfig::LanConfig c;
    c.lansyncstatus = status;
    c.usemulticast = multicast;
    c.multicastaddress = address;
    c.lansyncport = port;
    return c;
}

class LanTab : public legacytest::LegacyFixture
{
protected:
    // Finds a child by object name; the default type is enough for geometry and state. A missing
    // child is recorded with EXPECT_NE, since ASSERT_NE cannot be used in a function that returns
    // a value.
    template <typename T = QWidget> T* w(const char* name)
    {
        T* found = tab->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Built after the fixture has loaded the language resources.
    void SetUp() override
    {
        LegacyFixture::SetUp();
        built = std::make_unique<LanSyncTabSettings>(nullptr);
        tab = built.get();
    }
    // Owns the page; tab is only a plain pointer to the same object, set in SetUp and valid as
    // long as this member.
    std::unique_ptr<LanSyncTabSettings> built;
    LanSyncTabSettings* tab = nullptr;
};

TEST_F(LanTab, SaysWhatTurningTheExchangeOnExposesNextToTheSwitch)
{
    auto* notice = w<QLabel>("lLanSyncExposure");
    auto* box = w<QCheckBox>("cbActivateLanSync");
    EXPECT_TRUE(notice->text().contains(QStringLiteral("devices on the local network")));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("platform's address")));
    EXPECT_TRUE(notice->text().contains(QStringLiteral("without a restart")));
    // Compares positions, so a change to the notice's length or the switch's height that breaks
    // the layout fails here.
    EXPECT_EQ(notice->y(), box->y() + box->height() + 3) << "right below the switch";
    EXPECT_TRUE(notice->wordWrap());
    EXPECT_LE(w("gbMode")->y() + w("gbMode")->height(), 325) << "the page holds everything";
}

// The stored multicast choice and address are given on purpose: with status 1 the page must not
// show them.
TEST_F(LanTab, OffShowsNothingChosenAndDisablesTheOptions)
{
    tab->init_content(lan_config(1, true, "239.1.2.3"));
    EXPECT_FALSE(w<QCheckBox>("cbActivateLanSync")->isChecked());
    for (const char* name : {"bShowOptions", "gbType", "gbMode"})
        EXPECT_FALSE(w(name)->isEnabled()) << name;
    EXPECT_FALSE(w<QRadioButton>("rbMulticast")->isChecked());
    EXPECT_TRUE(w<QLineEdit>("teMulticast")->text().isEmpty());
}

struct StatusCase
{
    // Becomes part of the test's name, where GoogleTest takes only letters, digits and
    // underscores, and it must be unique in the suite.
    std::string name;
    unsigned status;
    bool receive_only;
};

// GoogleTest prints a parameter with this operator; without it a failure would show the raw bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const StatusCase& c)
{
    return out << c.name;
}

class ModeShown : public LanTab, public ::testing::WithParamInterface<StatusCase>
{
};

// Only 2 selects receiving alone. The values 0 and 4 are treated like 3, so a status outside 1 to
// 3 still gives a page with one mode chosen.
TEST_P(ModeShown, ForTheStoredStatus)
{
    tab->init_content(lan_config(GetParam().status, true, "239.1.2.3"));
    EXPECT_TRUE(w<QCheckBox>("cbActivateLanSync")->isChecked());
    EXPECT_EQ(w<QRadioButton>("rbReceive")->isChecked(), GetParam().receive_only);
    EXPECT_EQ(w<QRadioButton>("rbSendAndReceive")->isChecked(), !GetParam().receive_only);
}

INSTANTIATE_TEST_SUITE_P(Status, ModeShown,
                         ::testing::Values(StatusCase{"two_receives", 2, true},
                                           StatusCase{"three_sends", 3, false},
                                           StatusCase{"zero_sends", 0, false},
                                           StatusCase{"four_sends", 4, false}),
                         [](const ::testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// The page fills in the default group even while the field is disabled, so switching to multicast
// starts with a usable address.
TEST_F(LanTab, BroadcastWithoutAddressShowsTheDefaultGroupDisabled)
{
    tab->init_content(lan_config(3, false, ""));
    EXPECT_TRUE(w<QRadioButton>("rbBroadcast")->isChecked());
    EXPECT_EQ(w<QLineEdit>("teMulticast")->text(), QStringLiteral("239.255.0.1"));
    EXPECT_FALSE(w("teMulticast")->isEnabled());
    w<QRadioButton>("rbMulticast")->click();
    EXPECT_TRUE(w("teMulticast")->isEnabled());
}

TEST_F(LanTab, CheckingTheBoxAfterOffReadsReceiveOnlyOnTheStoredPort)
{
    tab->init_content(lan_config(1, true, "239.1.2.3", 30555));
    w<QCheckBox>("cbActivateLanSync")->click();
    const userconfig::LanConfig read = tab->get_settings();
    EXPECT_EQ(read.lansyncstatus, 2u);
    EXPECT_FALSE(read.usemulticast);
    EXPECT_EQ(read.multicastaddress, "239.255.0.1");
    EXPECT_EQ(read.lansyncport, 30555u) << "the page shows no port and keeps the stored one";
    // A second load replaces the remembered port: 30555 gives way to the helper's default of
    // 30001.
    tab->init_content(lan_config(3, true, "239.1.2.3"));
    EXPECT_EQ(tab->get_settings().lansyncport, 30001u);
}

// Unlike loading an off state, unchecking the box on a loaded page changes only the status, from 3
// to 1. The multicast choice and the address stay as they were.
TEST_F(LanTab, UncheckingKeepsTheChoices)
{
    tab->init_content(lan_config(3, true, "239.1.2.3"));
    w<QCheckBox>("cbActivateLanSync")->click();
    const userconfig::LanConfig read = tab->get_settings();
    EXPECT_EQ(read.lansyncstatus, 1u);
    EXPECT_TRUE(read.usemulticast);
    EXPECT_EQ(read.multicastaddress, "239.1.2.3");
}

TEST_F(LanTab, TheOptionsOpenOnlyThroughTheButtonAndCloseOnReload)
{
    // isVisible() is true only when the parents are shown too, so without this call the later
    // checks for visible groups would fail.
    tab->show();
    tab->init_content(lan_config(3, true, "239.1.2.3"));
    EXPECT_FALSE(w("gbType")->isVisible());
    w<QPushButton>("bShowOptions")->click();
    EXPECT_TRUE(w("gbType")->isVisible());
    EXPECT_TRUE(w("gbMode")->isVisible());
    EXPECT_FALSE(w("bShowOptions")->isVisible());
    tab->init_content(lan_config(3, true, "239.1.2.3"));
    EXPECT_FALSE(w("gbType")->isVisible());
}

struct AddressCase
{
    std::string name;
    std::string address;
    bool accepted;
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c)
{
    return out << c.name;
}

const AddressCase address_cases[] = {
    {"default_group", "239.255.0.1", true},          {"lowest_group", "224.0.0.0", true},
    {"highest_group", "239.255.255.255", true},      {"below_the_range", "223.255.255.255", false},
    {"above_the_range", "240.0.0.1", false},         {"unicast", "192.168.1.10", false},
    {"limited_broadcast", "255.255.255.255", false}, {"ipv6_multicast", "ff02::1", false},
    {"host_name", "lan.example.test", false},        {"three_parts", "239.255.1", false},
    {"leading_zero", "239.255.0.01", false},         {"part_above_255", "239.256.0.1", false},
    {"trailing_space", "239.255.0.1 ", false},       {"empty", "", false},
};

class MulticastAddress : public LanTab, public ::testing::WithParamInterface<AddressCase>
{
};

// The empty text is where function and page differ: is_ipv4_multicast refuses it, yet
// check_settings() passes and no InputError is set.
TEST_P(MulticastAddress, IsAcceptedOnlyAsAnIpv4Group)
{
    const AddressCase& c = GetParam();
    EXPECT_EQ(lan::is_ipv4_multicast(c.address), c.accepted);
    tab->init_content(lan_config(3, true, "239.255.0.1"));
    w<QLineEdit>("teMulticast")->setText(QString::fromStdString(c.address));
    // The tab takes an empty field for the default group.
    const bool taken = c.accepted || c.address.empty();
    EXPECT_EQ(tab->check_settings(), taken);
    EXPECT_EQ(w("teMulticast")->property("InputError").toString() == QLatin1String("true"), !taken);
    // Not in use (broadcast): never refused, and a faulty text is not stored.
    w<QRadioButton>("rbBroadcast")->click();
    EXPECT_TRUE(tab->check_settings());
    EXPECT_EQ(tab->get_settings().multicastaddress, c.accepted ? c.address : std::string("239.255.0.1"));
}

INSTANTIATE_TEST_SUITE_P(Lan, MulticastAddress, ::testing::ValuesIn(address_cases),
                         [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
