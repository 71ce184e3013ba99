// The whole road of a refused password: the start-up against the fake
// platform finds the account's tokens refused, asks for a reset through the
// bus, the GUI updater and the controller show the password-expired dialog,
// the test answers it like a user, the browser sign-in stores new tokens and
// the start-up goes on.
#include "MiscClasses/stoprequest.h"
#include "api/apimanager.h"
#include "app/startup/signinpause.h"
#include "gui/shell/changepasswordmodal.h"
#include "gui/shell/tolvanemainwindow.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelineedit.h"
#include "platform/services.h"
#include "storage/configurationmanager.h"
#include "tests/api/oauth_signin_support.h"
#include "tests/app/startup_fixture.h"

#include <QApplication>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <future>
#include <mutex>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using namespace startuptest;

class PasswordRefusalTest : public StartupTest
{
protected:
    PasswordRefusalTest()
    {
        qputenv("BRINDLECOVE_OAUTH_PORT", QByteArray::number(apitest::free_port()));
        browser = std::make_shared<apitest::FakeBrowser>(platform.tls(), platform.host(), platform.port(),
                                                         platform.authorization_password());
        browser->follow = false; // the engine's own sign-in attempts find nobody at the browser
        platform::services().set_desktop(browser);
        apimanager::get_instance()->oauth_wait_ms = 300;
        // The pauses after each refused sign-in are recorded, not waited out.
        signin_pause() = [this](std::uint32_t ms) {
            std::lock_guard<std::mutex> lock(pauses_mutex);
            signin_pauses.push_back(ms);
            return !stoprequest::instance().requested();
        };
    }
    ~PasswordRefusalTest() override
    {
        browser->join();
        platform::services().reset();
        signin_pause() = saved_pause;
    }

    // Three refusals, each followed by its 20 s pause, come before the
    // question. An attempt that fails otherwise (on a loaded machine the
    // sign-in's local port can be taken meanwhile) is followed by the 3 s
    // error pause and is no refusal.
    void expect_pauses_before_the_question()
    {
        std::lock_guard<std::mutex> lock(pauses_mutex);
        std::vector<std::uint32_t> refusals;
        for (const std::uint32_t ms : signin_pauses)
            if (ms != 3000u)
                refusals.push_back(ms);
        EXPECT_EQ(refusals, std::vector<std::uint32_t>(3, 20000u)) << ::testing::PrintToString(signin_pauses);
    }

    // Runs the main thread's loop until the start-up has answered.
    bool run_start_up()
    {
        applicationinitialisation* init = applicationinitialisation::getInstance();
        init->init_singletons();
        install_startup_seams();
        bool show_error = true;
        std::future<bool> started =
            std::async(std::launch::async, [&] { return init->initialise(show_error); });
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (started.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
                loop.quit();
        });
        poll.start(50);
        QTimer::singleShot(240000, &loop, &QEventLoop::quit);
        loop.exec();
        if (started.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
            stoprequest::instance().request();
            started.wait();
            return false;
        }
        return started.get();
    }

    // The controller with the program's dialog and its updater running.
    TolvaneMainWindow& running_controller()
    {
        TolvaneMainWindow::hooks hooks;
        hooks.password_dialog = &TolvaneMainWindow::run_password_dialog;
        controller = std::make_unique<TolvaneMainWindow>(hooks);
        controller->start_gui_refresh();
        return *controller;
    }

    std::shared_ptr<apitest::FakeBrowser> browser;
    std::unique_ptr<TolvaneMainWindow> controller;
    const frepeat::pauser saved_pause = signin_pause();
    std::mutex pauses_mutex;
    std::vector<std::uint32_t> signin_pauses;
};

TEST_F(PasswordRefusalTest, TheDialogAnsweredByTheUserLetsTheStartUpGoOn)
{
    platform.accounts().revoke_all_tokens();
    TolvaneMainWindow& shell = running_controller();

    int dialogs = 0;
    std::function<void()> answer_when_asked;
    answer_when_asked = [&] {
        auto* dialog = dynamic_cast<ChangePasswordModal*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible()) {
            QTimer::singleShot(50, answer_when_asked);
            return;
        }
        ++dialogs;
        // The user is at the browser now.
        browser->follow = true;
        QTest::keyClicks(dialog->passwordField(), "new password");
        QTest::mouseClick(dialog->acceptButton(), Qt::LeftButton);
    };
    QTimer::singleShot(50, answer_when_asked);

    EXPECT_TRUE(run_start_up()) << log.text();
    EXPECT_EQ(dialogs, 1);
    expect_pauses_before_the_question();
    EXPECT_EQ(apimanager::get_instance()->get_connection_state(), brinx::connectionstate::connected);
    const userconfig stored = configurationmanager::get_instance()->get_config();
    EXPECT_FALSE(stored.access_token.empty());
    EXPECT_NE(stored.access_token, token) << "new tokens were stored";
    shell.stop();
    const std::string text = stopped_log();
    EXPECT_NE(text.find(tr("TV2_AUTHENTICATION_DONE")), std::string::npos) << text;
    EXPECT_EQ(text.find(tr("TV2_AUTHENTICATION_ERROR")), std::string::npos) << text;
}

// A suite of its own: each suite runs in a process of its own, with fresh
// process-wide services.
class PasswordEscapedTest : public PasswordRefusalTest
{
};

TEST_F(PasswordEscapedTest, TheDialogEscapedEndsTheStartUpWithTheAuthenticationError)
{
    platform.accounts().revoke_all_tokens();
    TolvaneMainWindow& shell = running_controller();
    std::function<void()> escape_when_asked;
    escape_when_asked = [&] {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dynamic_cast<ChangePasswordModal*>(dialog) == nullptr) {
            QTimer::singleShot(50, escape_when_asked);
            return;
        }
        QTest::keyClick(dialog, Qt::Key_Escape);
    };
    QTimer::singleShot(50, escape_when_asked);

    EXPECT_FALSE(run_start_up());
    expect_pauses_before_the_question();
    shell.stop();
    EXPECT_NE(stopped_log().find(tr("TV2_AUTHENTICATION_ERROR")), std::string::npos);
}

} // namespace

} // namespace RUVED_UNITY_ID
