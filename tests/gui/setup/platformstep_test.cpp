// The sign-in step: a failed sign-in shows one error line and writes
// nothing; the proxy button opens the settings dialog on the setup's record.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/settings/settingcontroller.h"
#include "gui/setup/platformstep.h"
#include "http/trust_store.h"
#include "resources/resources_init.h"
#include "storage/databasesynchronisation.h"
#include "tests/api/oauth_support.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/fake_platform.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Types an address into the sign-in page, presses Connect and handles events until the error label
// has text, then checks that text, the step's configuration and that no configuration was stored.
// The parameterised tests repeat this against a fake platform, and the last test uses the proxy
// button instead. The database instance is dropped before and after each test, and test
// authorities are cleared first, so that an earlier test cannot change the outcome.
class PlatformStepTest : public ::testing::Test
{
protected:
    PlatformStepTest()
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        databasesynchronisation::dispose();
        // A new user's machine trusts no test platform's authority.
        trust_store::clear_test_authorities();
    }
    ~PlatformStepTest() override
    {
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        // Delivers the pending deleteLater calls of the windows just closed, while the step and
        // the database instance still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        databasesynchronisation::dispose();
    }

    // Types the address, presses Connect and waits (bounded) for the error line.
    QString errorAfterConnecting(const QString& address)
    {
        // Typing clears an earlier error line, so text found by the loop below belongs to this
        // attempt.
        QTest::keyClicks(page->addressInput(), address);
        QTest::mouseClick(page->connectButton(), Qt::LeftButton);
        QElapsedTimer timer;
        timer.start();
        // The result arrives through this thread's events, so the loop must keep handling them.
        // After 60000 ms it gives up and returns an empty text, which makes the caller's checks
        // fail instead of hanging the run.
        while (page->errorLabel()->text().isEmpty() && timer.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return page->errorLabel()->text();
    }

    // Declared before the step, so the temporary home is there when the controller is built and is
    // removed only after it.
    ruvedtest::FakeHome home;
    // The cast settles the parent's type, as a bare nullptr would fit any pointer parameter.
    PlatformController step{static_cast<QWidget*>(nullptr)};
    // Initialised from step and so has to stay below it.
    PlatformWidget* page = qobject_cast<PlatformWidget*>(step.widget());
};

TEST_F(PlatformStepTest, AnAddressWithoutAPlatformShowsOneErrorLineAndWritesNothing)
{
    // Nothing listens on that port.
    const unsigned short port = apitest::free_port();
    const QString error = errorAfterConnecting(QStringLiteral("https://127.0.0.1:%1").arg(port));
    // Any of these three messages is accepted, as a refused connection need not be reported alike
    // everywhere.
    const QStringList expected{internationalizationmanager::get("TV_ERROR_HOST_NOT_FOUND"),
                               internationalizationmanager::get("TV_ERROR_INVALID_HOST"),
                               internationalizationmanager::get("TV_ERROR_TIME_OUT")};
    // Takes the text before the first line break: "A\nTried ..." gives "A".
    EXPECT_TRUE(expected.contains(error.section('\n', 0, 0))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("https://127.0.0.1:%1/api/publicconfig").arg(port)))
        << error.toStdString();
    EXPECT_EQ(page->connectButton()->text(), internationalizationmanager::get("WIZZARD_PLATFORM_CONNECT"));
    EXPECT_EQ(databasesynchronisation::get_instance()->get_config(), nullptr);
    // The typed address is split into host and port in memory even though the sign-in failed; only
    // storing it is left undone.
    EXPECT_EQ(step.configuration().apiHost, "127.0.0.1");
    EXPECT_EQ(step.configuration().port, port);
    // Typing clears the line.
    QTest::keyClicks(page->addressInput(), QStringLiteral("x"));
    EXPECT_TRUE(page->errorLabel()->text().isEmpty());
}

// What answered, as the error line tells it: the address with its scheme,
// then no answer (with libcurl's reason) or the answer's status.
struct AnswerCase
{
    // Becomes the end of the test's name, so it must be unique and made of characters that
    // GoogleTest allows there.
    std::string name;
    // Whether the fake platform itself speaks TLS, independent of the scheme typed.
    bool platform_tls;
    QString scheme;
    QString answered; // a piece of the tried line
};

class PlatformAnswerTest : public PlatformStepTest, public ::testing::WithParamInterface<AnswerCase>
{
};

TEST_P(PlatformAnswerTest, TheErrorLineTellsTheAddressTheSchemeAndWhatAnswered)
{
    const AnswerCase& c = GetParam();
    ruvedtest::FakePlatform::Options options;
    options.tls = c.platform_tls;
    ruvedtest::FakePlatform platform(options);
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(platform.port());
    const QString error =
        errorAfterConnecting(c.scheme + QStringLiteral("://127.0.0.1:%1").arg(platform.port()));
    // The first line is the message and the second what was tried. The size is asserted because
    // at(1) needs a second line.
    const QStringList lines = error.split('\n');
    ASSERT_EQ(lines.size(), 2) << error.toStdString();
    EXPECT_EQ(lines.at(0), internationalizationmanager::get("TV_ERROR_INVALID_HOST"));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Tried %1/api/publicconfig: ").arg(base)))
        << lines.at(1).toStdString();
    // Only the part up to the opening bracket is compared, since the reason inside it is libcurl's
    // own wording.
    EXPECT_TRUE(lines.at(1).contains(c.answered)) << lines.at(1).toStdString();
    EXPECT_TRUE(step.configuration().useSsl);
    EXPECT_EQ(databasesynchronisation::get_instance()->get_config(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Answers, PlatformAnswerTest,
                         ::testing::Values(
                             // The local platform without TLS: no TLS answer.
                             AnswerCase{"HttpsToAPlainHttpPlatform", false, QStringLiteral("https"),
                                        QStringLiteral("no answer (")},
                             // Its own authority is not trusted here.
                             AnswerCase{"HttpsWithAnUntrustedAuthority", true, QStringLiteral("https"),
                                        QStringLiteral("no answer (")}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PlatformStepTest, TheProxyButtonOpensOneSettingsDialogOnTheSetupsRecord)
{
    page->proxyButton()->click();
    ASSERT_TRUE(SettingController::isOpen());
    QDialog* first = nullptr;
    int dialogs = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog != nullptr && dialog->isVisible()) {
            first = dialog;
            ++dialogs;
        }
    // Guards the close() at the end and shows that the first click really opened a visible dialog.
    ASSERT_NE(first, nullptr);
    page->proxyButton()->click();
    int after = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog != nullptr && dialog->isVisible())
            ++after;
    // Compares two counts instead of expecting a fixed number: with 1 visible dialog after the
    // first click, 1 must remain after the second.
    EXPECT_EQ(after, dialogs) << "a second dialog is never opened";
    first->close();
}

} // namespace

} // namespace RUVED_UNITY_ID
