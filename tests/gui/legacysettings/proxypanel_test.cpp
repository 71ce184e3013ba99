/*
 * Tests how the legacy proxy form turns a stored proxy record into widget states and back into a
 * record. Most tests build a ProxyPanel from a record, operate its child widgets by object name
 * and compare what get_config returns; parameterised suites cover the text of the server field in
 * both directions and the unchanged round trip through ProxyTabSettings. The last test follows a
 * record through the modal dialog into the connection panel and on to its controller. The dialog
 * blocks its opener, so the steps to perform in it must be queued before the button is clicked.
 */
#include "gui/legacysettings/configureproxymodal.h"
#include "gui/legacysettings/connectionpanel.h"
#include "gui/legacysettings/proxypanel.h"
#include "gui/legacysettings/proxytabsettings.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

namespace RUVED_UNITY_ID {

namespace {

using Proxy = userconfig::ProxyConfig;

// Builds a record in manual mode; proxyauto keeps its default. The types are one above the index
// in the form's type box: Socks4 is type 2 at index 1, Socks5 is type 4 at index 3.
Proxy manual(unsigned type, const std::string& host, unsigned port, const std::string& user = {},
             const std::string& password = {})
{
    Proxy p;
    p.useproxy = true;
    p.proxytype = type;
    p.proxyhost = host;
    p.proxyport = port;
    p.proxyuser = user;
    p.proxypass = password;
    return p;
}

// Compares all seven fields, so a value left over in a field that the chosen mode ignores still
// counts as a difference.
bool same(const Proxy& a, const Proxy& b)
{
    return a.useproxy == b.useproxy && a.proxyauto == b.proxyauto && a.proxyhost == b.proxyhost &&
           a.proxyport == b.proxyport && a.proxytype == b.proxytype && a.proxyuser == b.proxyuser &&
           a.proxypass == b.proxypass;
}

// The password is left out, so two records that differ only there print alike. The first two
// digits are useproxy and proxyauto: manual(1, "proxy", 3128, "bob") gives "10 type 1 proxy port
// 3128 user 'bob'".
std::string describe(const Proxy& p)
{
    return std::to_string(p.useproxy) + std::to_string(p.proxyauto) + " type " + std::to_string(p.proxytype) +
           " " + p.proxyhost + " port " + std::to_string(p.proxyport) + " user '" + p.proxyuser + "'";
}

class ProxyForm : public legacytest::LegacyFixture
{
protected:
    // The lookup needs both the object name and the class to fit, and a base class fits too, so
    // child<QWidget> finds any kind of widget.
    template <typename T> T* child(QWidget& parent, const char* name)
    {
        T* found = parent.findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    // Goes through key events, as a user's typing does, instead of setText. Selecting all and
    // deleting first removes the loaded text, so an empty text leaves an empty field.
    void type_server(ProxyPanel& panel, const QString& text)
    {
        auto* field = child<QLineEdit>(panel, "leProxy");
        field->selectAll();
        QTest::keyClick(field, Qt::Key_Delete);
        QTest::keyClicks(field, text);
    }
};

TEST_F(ProxyForm, ADefaultRecordShowsNoneWithEverythingElseDisabledAndReadsBackTheSame)
{
    ProxyPanel panel(nullptr, Proxy());
    EXPECT_TRUE(child<QRadioButton>(panel, "rbNone")->isChecked());
    for (const char* name : {"lProxyType", "cbbProxyType", "lServerText", "leProxy", "cbAuthentication",
                             "lUserText", "leUser", "lPasswordText", "lePassword"})
        EXPECT_FALSE(child<QWidget>(panel, name)->isEnabled()) << name;
    EXPECT_TRUE(same(panel.get_config(), Proxy()));
    // The two positions pin the fixed layout, so moving these fields in the form breaks the test
    // on purpose.
    EXPECT_EQ(child<QWidget>(panel, "lePassword")->y(), 187);
    EXPECT_EQ(child<QWidget>(panel, "cbAuthentication")->y(), 137);
}

struct ShownCase
{
    std::string name;
    Proxy stored;
    QString shown;
};

// Lets gtest print the case by name in its messages; without it gtest would dump the bytes of the
// struct.
std::ostream& operator<<(std::ostream& out, const ShownCase& c)
{
    return out << c.name;
}

// The base fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class ServerShown : public ProxyForm, public ::testing::WithParamInterface<ShownCase>
{
};

TEST_P(ServerShown, InTheServerField)
{
    ProxyPanel panel(nullptr, GetParam().stored);
    EXPECT_TRUE(child<QRadioButton>(panel, "rbManual")->isChecked());
    EXPECT_EQ(child<QLineEdit>(panel, "leProxy")->text(), GetParam().shown);
}

// A port is shown only when it tells something: 1080 and 0 are left out, and so is port 80 of the
// type 6 script address. The IPv6 host needs its brackets, as its own colons would otherwise run
// into the one before the port. The names become parts of test names, so they hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Load, ServerShown,
    ::testing::Values(ShownCase{"default_port_hidden", manual(1, "proxy", 1080), "proxy"},
                      ShownCase{"other_port_shown", manual(1, "proxy", 3128), "proxy:3128"},
                      ShownCase{"no_port", manual(1, "proxy", 0), "proxy"},
                      ShownCase{"ipv6_in_brackets", manual(4, "fd00::5", 3128), "[fd00::5]:3128"},
                      ShownCase{"pac_script_without_port", manual(6, "http://wpad/proxy.pac", 80),
                                "http://wpad/proxy.pac"}),
    [](const ::testing::TestParamInfo<ShownCase>& info) { return info.param.name; });

struct ReadCase
{
    std::string name;
    QString typed;
    std::string host;
    unsigned port;
};

std::ostream& operator<<(std::ostream& out, const ReadCase& c)
{
    return out << c.name;
}

class ServerRead : public ProxyForm, public ::testing::WithParamInterface<ReadCase>
{
};

TEST_P(ServerRead, AsHostAndPort)
{
    // The panel starts with port 3128, so an expected 1080 proves that the default was applied and
    // not that the loaded port was kept.
    ProxyPanel panel(nullptr, manual(1, "old", 3128));
    type_server(panel, GetParam().typed);
    const Proxy read = panel.get_config();
    EXPECT_TRUE(read.useproxy);
    EXPECT_FALSE(read.proxyauto);
    EXPECT_EQ(read.proxyhost, GetParam().host);
    EXPECT_EQ(read.proxyport, GetParam().port);
}

// A port that is absent, not a number or above 65535 falls back to 1080 while the host is kept, so
// "proxy:70000" reads as proxy and 1080. A missing host does not affect the port: ":8080" gives an
// empty host with 8080. For "[fd00::5]:3128" the brackets are taken off and only the colon after
// them separates the port.
INSTANTIATE_TEST_SUITE_P(
    Read, ServerRead,
    ::testing::Values(ReadCase{"host_alone_gets_1080", "proxy", "proxy", 1080},
                      ReadCase{"host_and_port", "proxy:8080", "proxy", 8080},
                      ReadCase{"unreadable_port_gets_1080", "proxy:abc", "proxy", 1080},
                      ReadCase{"port_without_host", ":8080", "", 8080},
                      ReadCase{"lone_colon_gets_1080", "proxy:", "proxy", 1080},
                      ReadCase{"port_out_of_range_gets_1080", "proxy:70000", "proxy", 1080},
                      ReadCase{"ipv6_literal_with_port", "[fd00::5]:3128", "fd00::5", 3128},
                      ReadCase{"empty_field", "", "", 1080}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return info.param.name; });

// The stored record does carry bob and pw, so the empty strings at the end show that reading the
// form back drops credentials for this type.
TEST_F(ProxyForm, Socks4LoadsWithoutCredentialsAndReadsBackNone)
{
    ProxyPanel panel(nullptr, manual(2, "proxy", 1080, "bob", "pw"));
    auto* box = child<QCheckBox>(panel, "cbAuthentication");
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(box->isChecked());
    EXPECT_FALSE(child<QLineEdit>(panel, "leUser")->isEnabled());
    const Proxy read = panel.get_config();
    EXPECT_EQ(read.proxytype, 2u);
    EXPECT_EQ(read.proxyuser, "");
    EXPECT_EQ(read.proxypass, "");
}

// The credential fields need three things at once: manual mode, a type that supports
// authentication, and a ticked box. The box itself needs the first two.
TEST_F(ProxyForm, EnablingFollowsTheModeTheTypeAndTheAuthenticationBox)
{
    ProxyPanel panel(nullptr, Proxy());
    auto* box = child<QCheckBox>(panel, "cbAuthentication");
    auto* user = child<QLineEdit>(panel, "leUser");
    child<QRadioButton>(panel, "rbManual")->click();
    EXPECT_TRUE(child<QWidget>(panel, "leProxy")->isEnabled());
    EXPECT_TRUE(box->isEnabled());
    EXPECT_FALSE(user->isEnabled());
    box->click();
    EXPECT_TRUE(user->isEnabled());
    EXPECT_TRUE(child<QLineEdit>(panel, "lePassword")->isEnabled());
    child<QComboBox>(panel, "cbbProxyType")->setCurrentIndex(1); // Socks4
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(user->isEnabled());
    // No second click on the box is needed: its tick outlasts the stay on Socks4, so the user
    // field comes back at once.
    child<QComboBox>(panel, "cbbProxyType")->setCurrentIndex(3); // Socks5
    EXPECT_TRUE(user->isEnabled());
    child<QRadioButton>(panel, "rbAuto")->click();
    EXPECT_FALSE(box->isEnabled());
    EXPECT_FALSE(child<QWidget>(panel, "cbbProxyType")->isEnabled());
}

// The two clicks make the panel update which fields are enabled. The counter stands for any other
// receiver of the application's signal, which such an update must not disconnect.
TEST_F(ProxyForm, ARefreshLeavesTheApplicationsFocusSignalConnected)
{
    int focus_changes = 0;
    const auto counting =
        QObject::connect(qApp, &QApplication::focusChanged, [&focus_changes] { ++focus_changes; });
    ProxyPanel panel(nullptr, Proxy());
    panel.show();
    // Focus changes are only reported inside the active window, so the test waits for activation
    // before it counts.
    QApplication::setActiveWindow(&panel);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&panel));
    child<QRadioButton>(panel, "rbManual")->click();
    child<QCheckBox>(panel, "cbAuthentication")->click();
    // Set back to zero after the clicks, so that only the two moves below, to leUser and then to
    // lePassword, can reach the expected 2.
    focus_changes = 0;
    child<QLineEdit>(panel, "leUser")->setFocus();
    child<QLineEdit>(panel, "lePassword")->setFocus();
    EXPECT_GE(focus_changes, 2) << "no receiver of the focus signal was dropped";
    QObject::disconnect(counting);
}

TEST_F(ProxyForm, SwitchingToAutomaticDropsTheManualFields)
{
    ProxyPanel panel(nullptr, manual(4, "proxy", 3128, "bob", "pw"));
    child<QRadioButton>(panel, "rbAuto")->click();
    // Host, port, type and credentials stay at their defaults here, so the comparison fails if
    // anything of the manual record survives.
    Proxy expected;
    expected.useproxy = true;
    expected.proxyauto = true;
    EXPECT_TRUE(same(panel.get_config(), expected)) << describe(panel.get_config());
}

// proxyauto wins over a false useproxy when loading, so this record does not read back unchanged:
// useproxy comes back true.
TEST_F(ProxyForm, NotUsedButAutomaticLoadsAsAutomatic)
{
    Proxy stored;
    stored.proxyauto = true;
    ProxyPanel panel(nullptr, stored);
    EXPECT_TRUE(child<QRadioButton>(panel, "rbAuto")->isChecked());
    EXPECT_TRUE(panel.get_config().useproxy);
    EXPECT_TRUE(panel.get_config().proxyauto);
}

TEST_F(ProxyForm, ThePasswordIsNeverShownOrCopiedInClear)
{
    ProxyPanel panel(nullptr, manual(1, "proxy", 3128, "bob", "s3cret"));
    auto* password = child<QLineEdit>(panel, "lePassword");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // One mask character for each of the six characters of "s3cret". The character is asked from
    // the style because it differs between styles.
    EXPECT_EQ(password->displayText(),
              QString(6, password->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter)));
    EXPECT_FALSE(password->displayText().contains(QStringLiteral("s3cret")));
    // Masking affects the display alone; the record must still get the real password.
    EXPECT_EQ(panel.get_config().proxypass, "s3cret");
}

// Holds the expected record separately because some stored records are meant to come back changed.
struct RoundCase
{
    std::string name;
    Proxy stored;
    Proxy expected;
};

std::ostream& operator<<(std::ostream& out, const RoundCase& c)
{
    return out << c.name;
}

class UnchangedAccept : public ProxyForm, public ::testing::WithParamInterface<RoundCase>
{
};

TEST_P(UnchangedAccept, ReturnsTheStoredRecord)
{
    ProxyTabSettings tab(nullptr);
    tab.init_content(GetParam().stored);
    const Proxy read = tab.get_settings();
    EXPECT_TRUE(same(read, GetParam().expected)) << describe(read);
}

// The host and port 99 are filled in only so that the round trip has something to drop.
Proxy automatic()
{
    Proxy p;
    p.useproxy = true;
    p.proxyauto = true;
    p.proxyhost = "ignored";
    p.proxyport = 99;
    return p;
}

// Port 0 is shown as a bare host, which reads back as 1080. Type 9 has no entry in the form and
// falls back to type 1, and Socks4 loses bob and pw.
INSTANTIATE_TEST_SUITE_P(
    Round, UnchangedAccept,
    ::testing::Values(
        RoundCase{"http_with_credentials", manual(1, "proxy", 3128, "bob", "pw"),
                  manual(1, "proxy", 3128, "bob", "pw")},
        RoundCase{"socks5h", manual(5, "proxy", 1080), manual(5, "proxy", 1080)},
        RoundCase{"port_zero_comes_back_as_1080", manual(3, "proxy", 0), manual(3, "proxy", 1080)},
        RoundCase{"socks4_loses_credentials", manual(2, "proxy", 3128, "bob", "pw"),
                  manual(2, "proxy", 3128)},
        RoundCase{"unknown_type_becomes_http", manual(9, "proxy", 3128), manual(1, "proxy", 3128)},
        RoundCase{"automatic_keeps_only_flags", automatic(),
                  [] {
                      Proxy p;
                      p.useproxy = true;
                      p.proxyauto = true;
                      return p;
                  }()}),
    [](const ::testing::TestParamInfo<RoundCase>& info) { return info.param.name; });

// Runs fn on the dialog once it is shown modally.
void when_dialog_opens(const std::function<void(ConfigureProxyModal&)>& fn)
{
    // The opener blocks in the dialog's own event loop, so this timer fires inside it; call this
    // before the click that opens the dialog. The function is captured by copy because the
    // caller's temporary is gone by then.
    QTimer::singleShot(0, [fn] {
        QTRY_VERIFY(qobject_cast<ConfigureProxyModal*>(QApplication::activeModalWidget()) != nullptr);
        fn(*qobject_cast<ConfigureProxyModal*>(QApplication::activeModalWidget()));
    });
}

// Sends a press and a release inside the button, so its own mouse handling runs. A missing button
// fails the test but returns only from this function.
void press(ConfigureProxyModal& dialog, const char* name)
{
    auto* button = dialog.findChild<TolvaneButton*>(QLatin1String(name));
    ASSERT_NE(button, nullptr) << name;
    QTest::mousePress(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

TEST_F(ProxyForm, TheConnectionPanelTakesAnAcceptedDialogAndKeepsItsSettingsOnCancel)
{
    ConnectionPanel panel(nullptr);
    panel.show();
    auto* proxy_button = child<QPushButton>(panel, "bProxyText");
    ASSERT_TRUE(proxy_button->isEnabled());

    when_dialog_opens([](ConfigureProxyModal& dialog) {
        EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
        dialog.findChild<QRadioButton*>(QStringLiteral("rbManual"))->click();
        // Index 3 is Socks5, which the accepted record below holds as type 4.
        dialog.findChild<QComboBox*>(QStringLiteral("cbbProxyType"))->setCurrentIndex(3);
        dialog.findChild<QLineEdit*>(QStringLiteral("leProxy"))
            ->setText(QStringLiteral("proxy.example.test:3128"));
        dialog.findChild<QCheckBox*>(QStringLiteral("cbAuthentication"))->click();
        dialog.findChild<QLineEdit*>(QStringLiteral("leUser"))->setText(QStringLiteral("bob"));
        dialog.findChild<QLineEdit*>(QStringLiteral("lePassword"))->setText(QStringLiteral("s3cret"));
        press(dialog, "CpmAcceptButton");
    });
    // Returns only after the queued steps have closed the dialog, so the result can be checked
    // right away.
    proxy_button->click();
    EXPECT_TRUE(same(panel.proxy_settings(), manual(4, "proxy.example.test", 3128, "bob", "s3cret")))
        << describe(panel.proxy_settings());
    // The next attempt hands them to the controller (this one is refused at once: empty fields).
    EXPECT_FALSE(same(panel.controller().proxy_settings(), panel.proxy_settings()));
    QTest::mouseRelease(child<TolvaneButton>(panel, "bConnect"), Qt::LeftButton, Qt::NoModifier,
                        QPoint(3, 3));
    EXPECT_TRUE(same(panel.controller().proxy_settings(), panel.proxy_settings()));
    EXPECT_TRUE(proxy_button->isEnabled()) << "enabled again once the attempt ended";

    // The dialog opens again with the accepted server, which shows that it is filled from the
    // panel. Choosing None before the cancel gives it a change that must be thrown away.
    when_dialog_opens([](ConfigureProxyModal& dialog) {
        EXPECT_EQ(dialog.findChild<QLineEdit*>(QStringLiteral("leProxy"))->text(),
                  QStringLiteral("proxy.example.test:3128"));
        dialog.findChild<QRadioButton*>(QStringLiteral("rbNone"))->click();
        press(dialog, "CpmCancelButton");
    });
    proxy_button->click();
    EXPECT_EQ(panel.proxy_settings().proxyhost, "proxy.example.test");

    // Escape closes the dialog by another way than the cancel button, so it is checked separately,
    // again with None chosen first.
    when_dialog_opens([](ConfigureProxyModal& dialog) {
        dialog.findChild<QRadioButton*>(QStringLiteral("rbNone"))->click();
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    proxy_button->click();
    EXPECT_TRUE(panel.proxy_settings().useproxy) << "Escape cancels";
    // Three dialogs have been opened by now, and none of them may remain as a child of the panel.
    EXPECT_EQ(panel.findChildren<ConfigureProxyModal*>().size(), 0) << "the dialog is deleted after use";
}

} // namespace

} // namespace RUVED_UNITY_ID
