/*
 * Drives the settings dialog with simulated clicks and keystrokes and checks what arrives in the
 * configuration database, in a caller's record or in the recording services. The fixture puts
 * those recorders into the service slots before a test and empties the slots and singletons after
 * it. Tests seed a configuration, create a controller, open it, act on its widgets, close the
 * window and flush events before they look at the stored result. Only one dialog can be open at a
 * time, so each test has to close its own.
 */
#include "gui/settings/settingcontroller.h"
#include "gui/settings/settingservices.h"
#include "platform/autostart.h"
#include "platform/services.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/taskfolderservices.h"
#include "tests/support/sqlite_helpers.h"
#include "tests/support/temp_env.h"

#include "MiscClasses/appfilesystem.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QTest>
#include <QThreadPool>
#include <QToolButton>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <mutex>

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// Counts helper loads and unloads and reports success for both, so a test can prove that a save
// left the helper alone.
class RecordingHelper : public taskfolderservices
{
public:
    void clean_folders_rights(std::string const&) override {}
    bool load_helper() override
    {
        ++loads;
        return true;
    }
    bool unload_helper() override
    {
        ++unloads;
        return true;
    }
    std::atomic<int> loads{0};
    std::atomic<int> unloads{0};
};

// A report that waits for the test to let it finish.
class RecordingReporter : public settingservices::support_reporter
{
public:
    bool is_sending() override { return running; }
    // Blocks the calling thread until finish() has been called, so it has to run on another thread
    // than the test, which is the one that calls finish(). Since release is never cleared, later
    // calls return at once with the last outcome.
    bool send() override
    {
        ++calls;
        running = true;
        std::unique_lock<std::mutex> lock(mutex);
        // The predicate handles spurious wake-ups and also a finish() that came before send():
        // release is then already true and there is no wait.
        released.wait(lock, [this] { return release; });
        running = false;
        return outcome;
    }
    // May be called before, during or after send(). TearDown() calls it again, which only replaces
    // the outcome.
    void finish(bool result)
    {
        std::lock_guard<std::mutex> lock(mutex);
        outcome = result;
        release = true;
        released.notify_all();
    }
    // Atomic because the sending thread writes them while the test polls them without taking the
    // mutex.
    std::atomic<int> calls{0};
    std::atomic<bool> running{false};

private:
    std::mutex mutex;
    std::condition_variable released;
    bool release = false;
    bool outcome = false;
};

// Answers and records instead of showing boxes, so no modal loop can stall a test. Warnings and
// notifications are guarded by the mutex and read through the count methods; confirmations and
// answer are not, so they belong to the test's own thread.
class RecordingMessages : public settingservices::message_presenter
{
public:
    bool confirm(const QString& text) override
    {
        confirmations.push_back(text);
        return answer;
    }
    void warn(const QString& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        warnings.push_back(text);
    }
    void notify(const QString& title, const QString& text) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        notifications.push_back(title + "|" + text);
    }
    size_t warning_count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return warnings.size();
    }
    size_t notification_count()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return notifications.size();
    }
    // Refuses by default: a test that wants a confirmed action must set this first.
    bool answer = false;
    std::vector<QString> confirmations;

private:
    std::mutex mutex;
    std::vector<QString> warnings;
    std::vector<QString> notifications;
};

class RecordingFolders : public settingservices::folder_selection
{
public:
    void open(int taskId, QObject*) override { opened.push_back(taskId); }
    std::vector<int> opened;
};

// Plain counters without locking, so calls must come on the test's thread. restart() and quit() do
// nothing, which keeps the test process running.
class RecordingUpkeep : public settingservices::maintenance
{
public:
    void reset() override { ++resets; }
    void repair() override { ++repairs; }
    void restart() override {}
    void quit() override {}
    int resets = 0;
    int repairs = 0;
};

class SettingDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The fixture keeps its own shared pointer to every recorder, so tests can read the counts
        // while the slots hold the same objects.
        helper = std::make_shared<RecordingHelper>();
        taskfolderservices_slot().install(helper);
        settingservices::support_reporter_slot().install(reporter);
        settingservices::message_presenter_slot().install(messages);
        settingservices::folder_selection_slot().install(folders);
        settingservices::maintenance_slot().install(upkeep);
    }
    void TearDown() override
    {
        // A dialog a failed test left open must not refuse the next one.
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        // Closed dialogs are destroyed here, while the services they may still use are installed.
        flush();
        // Frees a send() that is still blocked. Without this a waiting pool thread would use up
        // the whole 5000 ms below and could outlive the fixture.
        reporter->finish(false);
        QThreadPool::globalInstance()->waitForDone(5000);
        // Only after the workers are done: the singletons go first, then the slots, so the next
        // test starts with fresh instances.
        configurationmanager::dispose();
        databasesynchronisation::dispose();
        taskfolderservices_slot().install(nullptr);
        settingservices::reset();
        platform::services().reset();
    }

    // A stored configuration as a signed-in client has it.
    void seed(bool locked = false, int tasks = 1)
    {
        // Writes through the database facade and not through the dialog. With tasks = 2 it adds
        // folders Sync0 and Sync1 with remote ids 100 and 101, and taskIds keeps the returned ids
        // in that order. A failed ASSERT in here leaves only this helper, not the calling test.
        auto* facade = databasesynchronisation::get_instance();
        userconfig cfg;
        cfg.apiHost = "drive.example.test";
        cfg.username = "alice";
        cfg.access_token = "token-a";
        cfg.startupLaunch = true;
        cfg.isConfigLocked = locked;
        ASSERT_TRUE(facade->set_config(&cfg));
        for (int i = 0; i < tasks; ++i) {
            syncjob job;
            job.local_folder = home.home() + "/Sync" + std::to_string(i);
            job.remote_folder_id = 100 + i;
            taskIds.push_back(facade->addTask(job));
        }
        // Drops any manager built earlier, so the next get_instance() has to load what was just
        // stored; the assertion proves the round trip.
        configurationmanager::dispose();
        ASSERT_EQ(configurationmanager::get_instance()->get_config().apiHost, "drive.example.test");
    }

    // processEvents() alone does not run deleteLater() requests made outside an event loop, so
    // they are sent explicitly. The second round catches objects whose deletion was requested
    // while the other events were handled.
    static void flush()
    {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    std::string config_db() const { return filesystem::get_config_file_location(); }

    std::string setting(const std::string& column) const
    {
        ruvedtest::SqliteFile db(config_db());
        const auto values = db.column("SELECT " + column + " FROM settings");
        return values.empty() ? "<none>" : values.front();
    }

    // Uses EXPECT because ASSERT cannot be used in a function that returns a value. A wrong object
    // name or widget type is recorded as a failure and gives null.
    template <typename T> static T* child(QWidget* shell, const char* name)
    {
        T* found = shell->findChild<T*>(QLatin1String(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    // Insists on a visible target, so a test has to switch to the right tab first, as a user
    // would.
    static void click(QWidget* shell, const char* name)
    {
        QWidget* target = child<QWidget>(shell, name);
        ASSERT_TRUE(target->isVisible()) << name;
        // Check boxes and radios react on their indicator and text only.
        const bool indicator = qobject_cast<QCheckBox*>(target) || qobject_cast<QRadioButton*>(target);
        // A null QPoint makes QTest click the centre. For a check box 20 pixels high the point is
        // (8, 10), on the indicator, because the centre of a wide box can lie beyond its text.
        QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier,
                          indicator ? QPoint(8, target->height() / 2) : QPoint());
    }

    // Declared first, so it is built before the other members and destroyed after them.
    ruvedtest::FakeHome home;
    std::vector<int> taskIds;
    std::shared_ptr<RecordingHelper> helper;
    std::shared_ptr<RecordingReporter> reporter = std::make_shared<RecordingReporter>();
    std::shared_ptr<RecordingMessages> messages = std::make_shared<RecordingMessages>();
    std::shared_ptr<RecordingFolders> folders = std::make_shared<RecordingFolders>();
    std::shared_ptr<RecordingUpkeep> upkeep = std::make_shared<RecordingUpkeep>();
};

TEST_F(SettingDialog, DrivenOnEveryPageStoresTheEditsAndRemovesTheAutostartEntry)
{
    seed();
    platform::xdg_autostart autostart;
    // The entry must exist beforehand, or its absence after the save would prove nothing. seed()
    // stores startupLaunch as true, so the later click really switches it off.
    ASSERT_TRUE(autostart.enable("/opt/ruved/ruved"));
    ASSERT_TRUE(std::filesystem::exists(platform::xdg_autostart::desktop_file()));

    SettingController* controller = SettingController::create(nullptr, SettingController::All, nullptr);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    auto* stack = child<QStackedWidget>(shell, "stackedWidget");
    for (const char* tab : {"generalTab", "userTab", "folderTab", "bandwidthTab", "proxyTab"})
        EXPECT_TRUE(child<QToolButton>(shell, tab)->isEnabled()) << tab;
    EXPECT_EQ(stack->currentWidget()->objectName(), "GeneralSettingWidget");

    // A second request while the dialog shows gets nothing.
    EXPECT_EQ(SettingController::create(nullptr, SettingController::All, nullptr), nullptr);

    // Ends on the general tab because startupCheck has to be visible for the click below. The
    // address can be read from a page that is not showing.
    for (const char* tab : {"userTab", "folderTab", "generalTab"})
        click(shell, tab);
    EXPECT_EQ(child<QLineEdit>(shell, "addrInput")->text(), "drive.example.test");
    click(shell, "startupCheck");
    EXPECT_FALSE(child<QCheckBox>(shell, "startupCheck")->isChecked());

    click(shell, "bandwidthTab");
    EXPECT_EQ(stack->currentWidget()->objectName(), "BandwidthSettingWidget");
    click(shell, "uploadCheck");
    QTest::keyClicks(child<QLineEdit>(shell, "uploadInput"), "250");

    click(shell, "proxyTab");
    click(shell, "manualRadio");
    child<QComboBox>(shell, "protocolCombo")->setCurrentText("SOCKS5");
    QTest::keyClicks(child<QLineEdit>(shell, "serverInput"), "127.0.0.1:1080");
    auto* save = child<QPushButton>(shell, "validateBtn");
    ASSERT_TRUE(save->isEnabled());
    QTest::mouseClick(save, Qt::LeftButton);
    // The controller is gone only after the deferred deletions have run, so isOpen() is checked
    // after this.
    flush();

    EXPECT_FALSE(SettingController::isOpen());
    EXPECT_EQ(setting("startupLaunch"), "false");
    // The page takes units of 1024 bytes: 250 * 1024 = 256000. The download box was never ticked,
    // so its column stays empty.
    EXPECT_EQ(setting("maxUpload"), "256000");
    EXPECT_EQ(setting("maxDownload"), "");
    EXPECT_EQ(setting("useproxy"), "true");
    EXPECT_EQ(setting("proxyauto"), "false");
    EXPECT_EQ(setting("proxytype"), "4");
    EXPECT_EQ(setting("proxyhost"), "127.0.0.1");
    EXPECT_EQ(setting("proxyport"), "1080");
    // Not on the pages: kept as the manager holds them.
    configurationmanager::dispose();
    EXPECT_EQ(configurationmanager::get_instance()->get_config().access_token, "token-a");
    EXPECT_FALSE(std::filesystem::exists(platform::xdg_autostart::desktop_file()));
    // The helper flag did not change: nothing loaded or unloaded.
    EXPECT_EQ(helper->loads + helper->unloads, 0);
    // The dialog can be opened again.
    SettingController* again = SettingController::create(nullptr, SettingController::General, nullptr);
    // create() gives null while a dialog is open, so a non-null result shows that the first one
    // was fully released.
    ASSERT_NE(again, nullptr);
    again->openInDialog();
    again->getDialog()->close();
    flush();
}

// Closing the window is a save as well, without a press on validateBtn. The one click on
// notifCheck turns the setting off, 100 * 1024 gives 102400, and the proxy page, which was not
// touched, stays off.
TEST_F(SettingDialog, WindowCloseButtonSavesTheGeneralAndBandwidthEdits)
{
    seed();
    SettingController* controller = SettingController::create(nullptr, SettingController::All, nullptr);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    click(shell, "notifCheck");
    click(shell, "bandwidthTab");
    click(shell, "downloadCheck");
    QTest::keyClicks(child<QLineEdit>(shell, "downloadInput"), "100");
    shell->window()->close();
    flush();

    EXPECT_FALSE(SettingController::isOpen());
    EXPECT_EQ(setting("transfersNotifications"), "false");
    EXPECT_EQ(setting("maxDownload"), "102400");
    EXPECT_EQ(setting("useproxy"), "false");
}

TEST_F(SettingDialog, OpenedOnASetupRecordReturnsItAndLeavesConfigDbAlone)
{
    seed();
    // Comparing the whole file catches a write to any table or column, not just the proxy ones.
    const std::string before = ruvedtest::read_file(config_db());
    userconfig setupRecord;
    setupRecord.apiHost = "setup.example.test";

    // With a record passed in, the edits go to that record when the dialog is saved, so it must
    // outlive the dialog. Asking for Proxy alone leaves the other four tabs disabled.
    SettingController* controller =
        SettingController::create(nullptr, SettingController::Proxy, &setupRecord);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    for (const char* tab : {"generalTab", "userTab", "folderTab", "bandwidthTab"})
        EXPECT_FALSE(child<QToolButton>(shell, tab)->isEnabled()) << tab;
    EXPECT_TRUE(child<QToolButton>(shell, "proxyTab")->isEnabled());
    EXPECT_EQ(child<QStackedWidget>(shell, "stackedWidget")->currentWidget()->objectName(),
              "ProxySettingWidget");
    EXPECT_EQ(SettingController::create(nullptr, SettingController::All, nullptr), nullptr);

    click(shell, "manualRadio");
    // The brackets separate the colons of an IPv6 address from the one before the port:
    // "[::1]:3128" is stored as host "::1" and port 3128.
    QTest::keyClicks(child<QLineEdit>(shell, "serverInput"), "[::1]:3128");
    click(shell, "authCheck");
    QTest::keyClicks(child<QLineEdit>(shell, "userInput"), "bob");
    auto* password = child<QLineEdit>(shell, "passInput");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);
    // With authentication ticked, a user name without a password is not enough to save; typing the
    // password enables the button for the click that follows.
    EXPECT_FALSE(child<QPushButton>(shell, "validateBtn")->isEnabled());
    QTest::keyClicks(password, "s3cret");
    click(shell, "validateBtn");
    flush();

    EXPECT_EQ(ruvedtest::read_file(config_db()), before);
    EXPECT_EQ(setupRecord.apiHost, "setup.example.test");
    EXPECT_TRUE(setupRecord.proxy.useproxy);
    EXPECT_EQ(setupRecord.proxy.proxyhost, "::1");
    EXPECT_EQ(setupRecord.proxy.proxyport, 3128u);
    EXPECT_EQ(setupRecord.proxy.proxyuser, "bob");
    EXPECT_EQ(setupRecord.proxy.proxypass, "s3cret");
    EXPECT_FALSE(SettingController::isOpen());
}

TEST_F(SettingDialog, TwoClicksOnTheReportButtonStartOneReport)
{
    seed();
    SettingController* controller = SettingController::create(nullptr, SettingController::General, nullptr);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    auto* report = child<QPushButton>(shell, "reportBtn");
    ASSERT_TRUE(report->isEnabled());
    // finish() has not been called yet, so this report stays blocked in send() and the button has
    // to stay disabled through the clicks below.
    QTest::mouseClick(report, Qt::LeftButton);
    EXPECT_FALSE(report->isEnabled());
    // The button is grey: a click (or a queued one) starts nothing more.
    QMetaObject::invokeMethod(report, "click");
    QTest::mouseClick(report, Qt::LeftButton);
    // Waiting this way keeps the event loop turning until the worker has entered send().
    ASSERT_TRUE(QTest::qWaitFor([&] { return reporter->running.load(); }, 5000));

    reporter->finish(false);
    // The button comes back only after the result has been handled on the GUI side, so the counts
    // are read after this wait. One call and one warning show that the extra clicks had no effect.
    ASSERT_TRUE(QTest::qWaitFor([&] { return report->isEnabled(); }, 5000));
    EXPECT_EQ(reporter->calls, 1);
    EXPECT_EQ(messages->warning_count(), 1u);
    EXPECT_EQ(messages->notification_count(), 0u);
    shell->window()->close();
    flush();
}

TEST_F(SettingDialog, ASuccessfulReportNotifiesWithoutABox)
{
    seed();
    // Released in advance, so send() returns true without blocking and the test needs no second
    // step.
    reporter->finish(true);
    SettingController* controller = SettingController::create(nullptr, SettingController::General, nullptr);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    auto* report = child<QPushButton>(shell, "reportBtn");
    QTest::mouseClick(report, Qt::LeftButton);
    // The notification and the button are waited for separately, so the test does not depend on
    // which of them comes first.
    ASSERT_TRUE(QTest::qWaitFor([&] { return messages->notification_count() == 1u; }, 5000));
    EXPECT_TRUE(QTest::qWaitFor([&] { return report->isEnabled(); }, 5000));
    EXPECT_EQ(messages->warning_count(), 0u);
    shell->window()->close();
    flush();
}

TEST_F(SettingDialog, ALockedConfigurationDisablesThePagesControls)
{
    seed(true);
    SettingController* controller = SettingController::create(nullptr, SettingController::All, nullptr);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    // The enabled state can be read from pages that are not showing, so no tab needs to be clicked
    // for this check.
    for (const char* name :
         {"startupCheck", "notifCheck", "fileLockCheck", "errorCheck", "configLockCheck", "resetBtn",
          "repairBtn", "configBtn", "uploadCheck", "downloadCheck", "manualRadio", "validateBtn"})
        EXPECT_FALSE(child<QWidget>(shell, name)->isEnabled()) << name;
    EXPECT_TRUE(child<QCheckBox>(shell, "configLockCheck")->isChecked());
    EXPECT_TRUE(child<QWidget>(shell, "cancelBtn")->isEnabled());
    // Tabs still work when the configuration is locked. The page is brought up so that the next
    // click lands on a visible, disabled button; the empty confirmation list shows that its
    // handler never ran.
    click(shell, "userTab");
    QTest::mouseClick(child<QWidget>(shell, "resetBtn"), Qt::LeftButton);
    EXPECT_TRUE(messages->confirmations.empty());
    EXPECT_EQ(upkeep->resets, 0);
    shell->window()->close();
    flush();
    // Closing the window of a locked dialog must not lift the stored lock.
    EXPECT_EQ(setting("isConfigLocked"), "true");
}

TEST_F(SettingDialog, ResetAndRepairAskFirstAndRunOnlyOnOk)
{
    seed();
    SettingController* controller = SettingController::create(nullptr, SettingController::User, nullptr);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    // The refused round asks twice and runs nothing, the accepted round asks twice and runs each
    // action once. That makes four confirmations in all.
    messages->answer = false;
    click(shell, "resetBtn");
    click(shell, "repairBtn");
    EXPECT_EQ(upkeep->resets + upkeep->repairs, 0);
    messages->answer = true;
    click(shell, "resetBtn");
    click(shell, "repairBtn");
    EXPECT_EQ(upkeep->resets, 1);
    EXPECT_EQ(upkeep->repairs, 1);
    EXPECT_EQ(messages->confirmations.size(), 4u);
    auto* user = child<QLineEdit>(shell, "idInput");
    EXPECT_TRUE(user->isReadOnly());
    EXPECT_EQ(user->text(), "alice");
    shell->window()->close();
    flush();
}

TEST_F(SettingDialog, FolderPageOpensTheFirstTaskAndNeedsOne)
{
    // Two tasks are needed to tell "the first task" from "the only task".
    seed(false, 2);
    ASSERT_EQ(taskIds.size(), 2u);
    SettingController* controller = SettingController::create(nullptr, SettingController::Folders, nullptr);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    click(shell, "configBtn");
    ASSERT_EQ(folders->opened.size(), 1u);
    EXPECT_EQ(folders->opened.front(), taskIds.front());
    shell->window()->close();
    flush();

    // The page follows the record it is given: the two seeded tasks are still in the database, yet
    // the button is disabled because this record has none.
    userconfig noTask;
    SettingController* empty = SettingController::create(nullptr, SettingController::Folders, &noTask);
    ASSERT_NE(empty, nullptr);
    empty->openInDialog();
    EXPECT_FALSE(child<QWidget>(empty->widget(), "configBtn")->isEnabled());
    empty->widget()->window()->close();
    flush();
}

TEST_F(SettingDialog, AFailedSaveIsReported)
{
    seed();
    SettingController* controller = SettingController::create(nullptr, SettingController::All, nullptr);
    ASSERT_NE(controller, nullptr);
    // Opened while the database is still readable, so that only the save meets the damaged file.
    controller->openInDialog();
    // The file is no database any more: the write fails.
    ruvedtest::write_file(config_db(), std::string(4096, 'x'));
    // Closing starts the save. Its failure gives exactly one warning and does not keep the dialog
    // open.
    controller->widget()->window()->close();
    flush();
    EXPECT_EQ(messages->warning_count(), 1u);
    EXPECT_FALSE(SettingController::isOpen());
}

TEST_F(SettingDialog, OpenedFromAWidgetOfAnotherDialogGetsItsOwnWindow)
{
    seed();
    QDialog setup;
    // A child of the setup dialog, so a settings shell that merely took it as parent would report
    // the setup dialog as its window.
    auto* page = new QWidget(&setup);
    setup.show();
    userconfig setupRecord;
    SettingController* controller = SettingController::create(page, SettingController::Proxy, &setupRecord);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* window = controller->widget()->window();
    EXPECT_NE(window, &setup);
    EXPECT_TRUE(window->isVisible());
    // The settings window must be closed and flushed before setup leaves scope, because setup
    // destroys page, the parent that was passed in.
    window->close();
    flush();
    EXPECT_FALSE(SettingController::isOpen());
}

// One request for create(): pages is a set of bits, shown the object name of the page expected in
// front, and enabledTabs how many of the five tabs may be used. The name becomes part of the test
// name, so it is limited to letters, digits and underscores.
struct FirstPageCase
{
    std::string name;
    int pages;
    const char* shown;
    int enabledTabs;
};

std::ostream& operator<<(std::ostream& out, const FirstPageCase& c)
{
    return out << c.name;
}

// Adds only the parameter interface, because SettingDialog already derives from ::testing::Test
// and TestWithParam would bring in a second copy of that base.
class FirstPage : public SettingDialog, public ::testing::WithParamInterface<FirstPageCase>
{
};

TEST_P(FirstPage, TheFirstRequestedPageIsShown)
{
    const FirstPageCase& c = GetParam();
    seed();
    SettingController* controller = SettingController::create(nullptr, c.pages, nullptr);
    ASSERT_NE(controller, nullptr);
    controller->openInDialog();
    QWidget* shell = controller->widget();
    EXPECT_EQ(child<QStackedWidget>(shell, "stackedWidget")->currentWidget()->objectName(), c.shown);
    // Counts the tabs instead of naming them; together with the page in front this tells the cases
    // apart.
    int enabled = 0;
    for (const char* tab : {"generalTab", "userTab", "folderTab", "bandwidthTab", "proxyTab"})
        enabled += child<QToolButton>(shell, tab)->isEnabled() ? 1 : 0;
    EXPECT_EQ(enabled, c.enabledTabs);
    shell->window()->close();
    flush();
}

// When several bits are set, the lowest one that has a page decides what is shown: 20 is 4 + 16,
// so folders come before proxy and two tabs are enabled. 255 also sets three bits without a page
// and still gives five tabs, and in 48 the bit 32 is ignored, which leaves proxy alone. With 0 the
// general page is shown, but no tab is enabled.
INSTANTIATE_TEST_SUITE_P(Requests, FirstPage,
                         ::testing::Values(FirstPageCase{"TrayMenu255", 255, "GeneralSettingWidget", 5},
                                           FirstPageCase{"NoFlag", 0, "GeneralSettingWidget", 0},
                                           FirstPageCase{"BandwidthOnly", 8, "BandwidthSettingWidget", 1},
                                           FirstPageCase{"FoldersAndProxy", 20, "FolderSettingWidget", 2},
                                           FirstPageCase{"BitsAbove16Ignored", 32 + 16, "ProxySettingWidget",
                                                         1}),
                         [](const ::testing::TestParamInfo<FirstPageCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
