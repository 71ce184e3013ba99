/*
 * Checks that saving with a locked configuration, or locking one, needs the sign-in of a platform
 * administrator. handle_configuration_lock blocks in a credentials dialog, so a timer started
 * beforehand finds that dialog and answers it. Afterwards the tests compare the verdict with the
 * number of dialogs, the sign-in requests the fake platform received and the warnings shown. The
 * check sits in a shared slot, which has to be filled before the code under test asks it. Two
 * smaller suites cover the service page's refusal and the filling of text markers.
 */
#include "gui/legacysettings/configurationlock.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/legacysettings/servicetabsettings.h"
#include "tests/gui/legacysettings/legacy_platform_fixture.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

using legacytest::FixedAdminCheck;

// What the person at the keyboard types into the credentials dialog; a
// dialog that never opens leaves dialogs at 0.
struct Typed
{
    QString login;
    QString password;
    // False closes the dialog with reject and leaves login and password unused.
    bool confirm = true;
};

class ConfigurationLock : public legacytest::LegacyPlatformTest
{
protected:
    // Adds an administrator to the platform's accounts and installs the check that really asks the
    // platform, so that sign-ins appear among its requests.
    ConfigurationLock()
    {
        ruvedtest::FakeAccount admin;
        admin.login = "root-admin";
        admin.password = "adm1n pass";
        admin.can_admin = true;
        platform.add_account(admin);
        brinx::config::admin_check_slot().install(std::make_shared<brinx::config::platform_admin_check>());
    }
    // The slot outlives the test, so the check is taken out again and can't answer for a later
    // one.
    ~ConfigurationLock() override { brinx::config::admin_check_slot().install(nullptr); }

    // Answers every credentials dialog that opens with the typed values,
    // through its visible fields and its button.
    void answer_dialogs(const Typed& typed)
    {
        // Call this before save(), which doesn't return while the dialog is open; the timer then
        // fires inside the dialog's own event loop.
        poll = std::make_unique<QTimer>();
        poll->setInterval(20);
        QObject::connect(poll.get(), &QTimer::timeout, [this, typed] {
            QDialog* dialog = nullptr;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && top->objectName() == QStringLiteral("ConfigurationLockDialog"))
                    dialog = qobject_cast<QDialog*>(top);
            // A dialog can still be visible at the next tick, 20 ms later. Remembering it prevents
            // typing into it twice and counting it twice.
            if (dialog == nullptr || answered.contains(dialog))
                return;
            answered.insert(dialog);
            ++dialogs;
            if (!typed.confirm) {
                dialog->reject();
                return;
            }
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("leAdminLogin")), typed.login);
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("leAdminPassword")),
                             typed.password);
            auto* button = dialog->findChild<QPushButton*>(QStringLiteral("bAdminLogIn"));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        poll->start();
    }

    // The settings are made from the same configuration and differ at most in the lock flag, so
    // the verdict depends on the stored and the new lock.
    bool save(bool stored_lock, bool new_lock)
    {
        userconfig config = signed_in_config();
        config.isConfigLocked = stored_lock;
        generalsettings settings(config);
        settings.isConfigLocked = new_lock;
        return brinx::config::handle_configuration_lock(config, settings);
    }

    int sign_ins() const
    {
        int count = 0;
        // rfind with position 0 is a prefix test: a target such as /api/auth?x counts, while
        // /other/api/auth doesn't.
        for (const auto& request : platform.requests())
            count += request.method == "POST" && request.target.rfind("/api/auth", 0) == 0 ? 1 : 0;
        return count;
    }

    std::unique_ptr<QTimer> poll;
    QSet<QDialog*> answered;
    int dialogs = 0;
};

// One attempt to save: the lock before and after, what is typed, and what must follow. dialogs and
// sign_ins are separate because a dialog can end without a request to the platform.
struct LockCase
{
    std::string name;
    bool stored_lock;
    bool new_lock;
    Typed typed;
    bool allowed;
    int dialogs;
    int sign_ins;
    QString message; // empty: none
};

std::ostream& operator<<(std::ostream& out, const LockCase& c)
{
    return out << c.name;
}

class ConfigurationLockCases : public ConfigurationLock, public ::testing::WithParamInterface<LockCase>
{
};

TEST_P(ConfigurationLockCases, AsksThePlatformWhetherTheUserIsAnAdministrator)
{
    const LockCase& c = GetParam();
    answer_dialogs(c.typed);
    EXPECT_EQ(save(c.stored_lock, c.new_lock), c.allowed);
    EXPECT_EQ(dialogs, c.dialogs);
    EXPECT_EQ(sign_ins(), c.sign_ins);
    const auto warnings = messages->all();
    if (c.message.isEmpty()) {
        // The streamed text is evaluated when the expectation fails, so front() isn't called on an
        // empty list.
        EXPECT_TRUE(warnings.empty()) << warnings.front().toStdString();
    } else {
        ASSERT_EQ(warnings.size(), 1u);
        EXPECT_EQ(warnings.front(), c.message);
    }
}

const Typed admin{"root-admin", "adm1n pass"};
const Typed plain_user{"alice", "s3cret pass"};

// One set flag, stored or new, is enough to open a dialog, and with both set it is still a single
// one. An empty password or a closed dialog refuses the save without a request or a warning, so
// those rows expect 1 dialog and 0 sign-ins.
INSTANTIATE_TEST_SUITE_P(
    Lock, ConfigurationLockCases,
    ::testing::Values(LockCase{"unlocked_and_staying_so_asks_nothing", false, false, admin, true, 0, 0, {}},
                      LockCase{"locking_with_an_administrator", false, true, admin, true, 1, 1, {}},
                      LockCase{"locked_and_kept_locked_asks_once", true, true, admin, true, 1, 1, {}},
                      LockCase{"unlocking_as_a_plain_user_is_refused", true, false, plain_user, false, 1, 1,
                               QStringLiteral("The user alice is not a platform administrator")},
                      LockCase{"a_wrong_password", true, false, Typed{"root-admin", "guess"}, false, 1, 1,
                               QStringLiteral("The specified username or password is incorrect.")},
                      LockCase{"an_empty_password_asks_nothing_of_the_platform",
                               true,
                               false,
                               Typed{"root-admin", ""},
                               false,
                               1,
                               0,
                               {}},
                      LockCase{"a_closed_dialog", true, false, Typed{"", "", false}, false, 1, 0, {}}),
    [](const ::testing::TestParamInfo<LockCase>& info) { return info.param.name; });

// A 402 answer refuses the save like a wrong password does, but without a warning.
TEST_F(ConfigurationLock, APaymentRequiredAnswerRefusesSilently)
{
    platform.script_statuses("POST", "/api/auth", {402});
    answer_dialogs(admin);
    EXPECT_FALSE(save(true, true));
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(messages->all().empty());
}

TEST_F(ConfigurationLock, AnUnreachablePlatformIsAConnectionError)
{
    // The platform answers the sign-in with 500, which has to be reported as a connection error
    // and not as a wrong password.
    platform.script_statuses("POST", "/api/auth", {500});
    answer_dialogs(admin);
    EXPECT_FALSE(save(true, false));
    const auto warnings = messages->all();
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings.front(), QStringLiteral("An error occurred while trying to connect"));
}

// The administrator's sign-in must not replace the token of the shared client, or its later
// requests would run under the administrator's account.
TEST_F(ConfigurationLock, TheSignedInClientKeepsItsOwnToken)
{
    const std::string before = apimanager::get_instance()->get_api().get_token();
    answer_dialogs(admin);
    EXPECT_TRUE(save(true, true));
    EXPECT_EQ(apimanager::get_instance()->get_api().get_token(), before);
}

TEST_F(ConfigurationLock, TheCredentialsDialogIsPictured)
{
    bool pictured = false;
    // get_user_info blocks until the dialog ends, so the picture is queued first. The reject() at
    // the end is what lets the call return, with false.
    QTimer::singleShot(0, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QDialog*>(top);
            if (dialog == nullptr || dialog->objectName() != QStringLiteral("ConfigurationLockDialog"))
                continue;
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("leAdminLogin")), "root-admin");
            QTest::keyClicks(dialog->findChild<QLineEdit*>(QStringLiteral("leAdminPassword")), "secret");
            save_picture(*dialog, QStringLiteral("legacy-admin-sign-in"), QRect(QPoint(), dialog->size()));
            pictured = true;
            dialog->reject();
        }
    });
    std::string login;
    std::string password;
    EXPECT_FALSE(brinx::config::get_user_info(login, password));
    EXPECT_TRUE(pictured);
}

class ServiceTabLock : public legacytest::LegacyFixture
{
};

TEST_F(ServiceTabLock, ServiceSwitchIsRefusedOnALockedConfiguration)
{
    seed([](userconfig& c) { c.isConfigLocked = true; });
    // The test keeps its own pointer to the check so it can read afterwards how often it was
    // asked.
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

// Each argument fills the next marker, and the search goes on behind the inserted text. With the
// arguments %s and two, the first marker becomes a literal %s that must stay, and two goes into
// the second. Markers without an argument are left as they are.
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
