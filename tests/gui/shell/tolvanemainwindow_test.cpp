// The legacy controller: the start-up starts once, every password request
// gets its own answer, invalid-name notices are kept for the popups, a
// helper request runs the helper's installation.
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"
#include "gui/shell/invalidnamenotices.h"
#include "gui/shell/takenrecords.h"
#include "gui/shell/tolvanemainwindow.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <atomic>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

namespace keys = containerkeys;

// The answers on the bus, by request id (0: without one); taken off the bus.
std::map<unsigned long long, bool> take_answers()
{
    // Requests without an id share the entry 0, and a repeated id keeps the last answer read.
    // Because the answers leave the bus, each call returns just those posted since the previous
    // one.
    std::map<unsigned long long, bool> answers;
    taken_records taken(msgdispatch::get_instance()->get(keys::MSG_RESET_PASSWD_RESP, true));
    for (const auto* answer : taken.all())
        answers[answer->exists(businessmethods::reset_request_id_key)
                    ? answer->get<unsigned long long>(businessmethods::reset_request_id_key)
                    : 0] = answer->get<bool>(keys::MSG_RESET_PASSWD_RESP);
    return answers;
}

TEST(Controller, TheStartUpStartsOnTheFirstStateOtherThanNeverConnectedOnly)
{
    // The hook counts starts instead of running a real initialisation. The trace is 0 after
    // never_connected, 1 after disconnected, and still 1 after connected.
    int starts = 0;
    TolvaneMainWindow::hooks hooks;
    hooks.start_initialisation = [&starts] { ++starts; };
    TolvaneMainWindow controller(hooks);
    controller.getConnexionState(brinx::connectionstate::never_connected);
    EXPECT_EQ(starts, 0);
    controller.getConnexionState(brinx::connectionstate::disconnected);
    controller.getConnexionState(brinx::connectionstate::connected);
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(controller.initialisation_started());
}

TEST(Controller, EachPasswordRequestGetsTheDialogsAnswerUnderItsId)
{
    // Both dialog results are tried: 1 must give true for ids 11 and 12, and 0 must give false for
    // both.
    for (const int result : {1, 0}) {
        int dialogs = 0;
        TolvaneMainWindow::hooks hooks;
        // The comma operator counts the call and then returns the chosen result.
        hooks.password_dialog = [&dialogs, result] { return ++dialogs, result; };
        TolvaneMainWindow controller(hooks);
        controller.askUsrPasswordReset({11, 12});
        EXPECT_EQ(dialogs, 1) << "one dialog for the requests of one refresh";
        EXPECT_EQ(take_answers(), (std::map<unsigned long long, bool>{{11, result == 1}, {12, result == 1}}));
    }
}

TEST(Controller, RequestsArrivingWhileTheDialogIsOpenShareItsAnswer)
{
    int dialogs = 0;
    TolvaneMainWindow::hooks hooks;
    // The hook needs the controller, but the controller takes its hooks at construction. The
    // pointer breaks that circle: it is filled in right after construction, before the first
    // request can run the hook.
    TolvaneMainWindow* self = nullptr;
    hooks.password_dialog = [&] {
        ++dialogs;
        // Request 22 arrives while 21 is being answered. If it opened a dialog of its own, this
        // hook would be entered again without end; instead it waits for the outer result, and both
        // ids get true.
        self->askUsrPasswordReset({22}); // delivered inside the dialog's loop
        return 1;
    };
    TolvaneMainWindow controller(hooks);
    self = &controller;
    controller.askUsrPasswordReset({21});
    EXPECT_EQ(dialogs, 1);
    EXPECT_EQ(take_answers(), (std::map<unsigned long long, bool>{{21, true}, {22, true}}));
}

TEST(Controller, WithoutVisibleWindowsOrAtStopRequestsAreAnsweredNo)
{
    int dialogs = 0;
    TolvaneMainWindow::hooks hooks;
    // The hook would answer yes, so the false expected below can only come from a path that skips
    // the dialog.
    hooks.password_dialog = [&dialogs] { return ++dialogs, 1; };
    hooks.windows_shown = false;
    TolvaneMainWindow controller(hooks);
    controller.askUsrPasswordReset({31});
    EXPECT_EQ(dialogs, 0);
    EXPECT_EQ(take_answers(), (std::map<unsigned long long, bool>{{31, false}}));

    // A request still on the bus when the program stops.
    auto* request = new genericcontainer<std::string>();
    // Put on the bus by hand, under the same keys as a real request. The refresh has not been
    // started in this test, so the request is still there when stop runs.
    request->set(keys::MSG_RESET_PASSWD, 1);
    request->set(std::string(businessmethods::reset_request_id_key), 32ull);
    msgdispatch::get_instance()->add(request);
    controller.stop();
    // The answer for 31 was taken off earlier, so the map holds just the one that stop gave.
    EXPECT_EQ(take_answers(), (std::map<unsigned long long, bool>{{32, false}}));
    // Stop also removes the request itself, not only answers it.
    EXPECT_TRUE(msgdispatch::get_instance()->get(keys::MSG_RESET_PASSWD, false).empty());
}

TEST(Controller, TheEngineThreadWaitingForAResetGetsTheAnswerThroughTheRunningUpdater)
{
    TolvaneMainWindow::hooks hooks;
    hooks.password_dialog = [] { return 1; };
    // Supplies the updater with a fixed connection state, so the test needs no live connection.
    hooks.updater_sources = [] {
        guiupdater_sources sources;
        sources.connection_state = [] { return 1u; };
        return sources;
    };
    TolvaneMainWindow controller(hooks);
    // The refresh must be running before the engine asks: it is what carries the request from the
    // bus to the password hook.
    controller.start_gui_refresh();
    // Polled here while the engine's thread sets it.
    std::atomic<bool> answer{false};
    // ask_password_reset blocks its caller, so it needs a thread of its own; called on this one,
    // it would hold up the event loop that has to produce the answer.
    std::thread engine([&answer] { answer = businessmethods::ask_password_reset(std::chrono::seconds(30)); });
    QElapsedTimer waited;
    waited.start();
    // Ends on a yes or after 30 seconds, the same limit as the engine's wait. Each pass handles
    // events for at most 50 ms before the answer is read again.
    while (!answer && waited.elapsed() < 30000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    // Joined before the check, so the answer is final and the thread no longer uses the local it
    // captured by reference.
    engine.join();
    EXPECT_TRUE(answer);
    controller.stop();
}

TEST(Controller, InvalidNameNoticesAreKeptAndReplayedIntoEachNewPopup)
{
    // The notices live in a shared instance, so they are cleared here and again at the end to keep
    // tests apart.
    invalidnamenotices::instance()->clear();
    // The refused names are still on the disk: their notices stand.
    const ruvedtest::TempDir sync;
    ruvedtest::write_file(sync.child("bad:name.txt"), "kept");
    ruvedtest::write_file(sync.child("late?"), "kept");
    const QString bad = QString::fromStdString(sync.child("bad:name.txt"));
    const QString late = QString::fromStdString(sync.child("late?"));
    TolvaneMainWindow controller(TolvaneMainWindow::hooks{});
    controller.notifyInvalidFileNameSlot(1, bad.toStdString(), error_callback{});
    // Lets a notice that was queued to this thread arrive before the popups ask for a replay.
    QCoreApplication::processEvents();
    // The first popup gets the bad name by replay and the late one as it is added. By the second,
    // both are already kept, so only the first and last entries are compared, not their number.
    for (int popup = 0; popup < 2; ++popup) {
        QObject receiver;
        std::vector<QString> shown;
        invalidnamenotices::instance()->replay_into(
            &receiver,
            [&shown](const QString& name, const QString& path) { shown.push_back(name + "|" + path); });
        invalidnamenotices::instance()->add(QStringLiteral("late?"), late);
        // Stops the test here, since front and back on an empty vector are undefined.
        ASSERT_FALSE(shown.empty()) << popup;
        EXPECT_EQ(shown.front(), "bad:name.txt|" + bad) << popup;
        EXPECT_EQ(shown.back(), "late?|" + late);
    }
    invalidnamenotices::instance()->clear();
}

TEST(Controller, AHelperRequestRunsTheHelperInstallationAndLogsIt)
{
    const ruvedtest::FakeHome home;
    const std::string path = home.root() + "/log.txt";
    // The log goes to a file before the controller exists, so that its messages can be read back.
    ASSERT_TRUE(logger::get_instance()->set_logging_to_file(path));
    internationalizationmanager::get_instance()->load_static_langs();
    {
        // The inner scope destroys the controller before the log is closed, so whatever it writes
        // on the way out still has a log.
        TolvaneMainWindow controller(TolvaneMainWindow::hooks{});
        controller.helperInstallationNeeded(true);
    }
    // Writing is stopped before the file is opened for reading, so the text read is complete.
    logger::stop_writing();
    std::ifstream file(path);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string log((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    logger::dispose();
    const std::size_t asked = log.find("The Brindlecove Ruved helper tool must be installed.");
    const std::size_t ran = log.find("[APP] Assistant de pastilles : rien a installer sous Linux");
    const std::size_t told = log.find("[GUI] Installation de l'assistant : reussie");
    // All three lines must be found before their positions are compared: npos is the largest size
    // value, so a missing later line would pass the order checks.
    ASSERT_NE(asked, std::string::npos) << log;
    ASSERT_NE(ran, std::string::npos) << "the installation runs: " << log;
    ASSERT_NE(told, std::string::npos) << log;
    EXPECT_LT(asked, ran);
    EXPECT_LT(ran, told);
}

} // namespace

} // namespace RUVED_UNITY_ID
