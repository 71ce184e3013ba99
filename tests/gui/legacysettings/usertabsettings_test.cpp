/*
 * Tests the account side of the settings: the panel with reset and repair, the sign-in form, and
 * the path joining helper. Maintenance, message and task-control services are replaced through
 * their slots by objects that record calls and give prepared answers, so a button press can be
 * followed to the stored properties and task statuses without restarting or quitting the test
 * process. The sign-in tests cover refused input only, where the outcome arrives at once.
 */
#include "gui/legacysettings/connectionpanel.h"
#include "gui/legacysettings/legacytasks.h"
#include "gui/legacysettings/pathconstruct.h"
#include "gui/legacysettings/usertabsettings.h"
#include "gui/tolvanebutton.h"
#include "storage/TaskManager.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

using legacytest::FixedAdminCheck;

// Counts the calls and does nothing else, so a test can tell which kind of upkeep a button asked
// for.
class RecordingUpkeep : public settingservices::maintenance
{
public:
    void reset() override { ++resets; }
    void repair() override { ++repairs; }
    void restart() override { ++restarts; }
    void quit() override { ++quits; }
    int quits = 0;
    int resets = 0;
    int repairs = 0;
    int restarts = 0;
};

// The answers of the sync-direction dialog, one per task in order; none is
// "do not repair this task".
class ScriptedDirections : public legacytasks::task_control
{
public:
    // Starting reports success and stopping does nothing; the repair tests only need the direction
    // question.
    bool start(const syncjob&, const apifunctions&, const std::string&, bool) override { return true; }
    void stop(int, const std::string&, bool) override {}
    std::optional<SyncDirection> ask_direction(const std::string& path, QWidget*, bool repair) override
    {
        asked.emplace_back(path, repair);
        // A script that has run out answers like a user who leaves the task alone, so an empty one
        // stands for skipping every task.
        if (answers.empty())
            return std::nullopt;
        // The answer is copied before the erase, which would leave a reference to the front
        // element dangling.
        const auto answer = answers.front();
        answers.erase(answers.begin());
        return answer;
    }
    std::vector<std::optional<SyncDirection>> answers;
    std::vector<std::pair<std::string, bool>> asked;
};

// Keeps the yes-or-no questions in asked, apart from the messages the base class records, so a
// test can tell a question from a notice. By default the user agrees.
class ConfirmingMessages : public legacytest::RecordingMessages
{
public:
    bool confirm(const QString& text) override
    {
        asked.push_back(text);
        return answer;
    }
    bool answer = true;
    std::vector<QString> asked;
};

class UserTab : public legacytest::LegacyFixture
{
protected:
    void SetUp() override
    {
        LegacyFixture::SetUp();
        settingservices::maintenance_slot().install(upkeep);
        settingservices::message_presenter_slot().install(confirming);
        clear_registry();
    }
    void TearDown() override
    {
        clear_registry();
        LegacyFixture::TearDown();
    }
    // The task registry is the process's: each test starts and ends empty.
    static void clear_registry()
    {
        for (const auto& task : TaskManager::getInstance()->getTaskList())
            TaskManager::getInstance()->deleteTask(task.taskId);
    }
    // Sends only the release, without a press before it; the buttons pressed through this helper
    // act on that event.
    static void release(QWidget* button)
    {
        ASSERT_NE(button, nullptr);
        QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
    }
    static std::string property(const std::string& name)
    {
        std::string value;
        bool found = false;
        databasesynchronisation::get_instance()->get_property(name, value, found);
        // A missing property is returned as a visible marker, so it cannot be confused with one
        // stored as empty text.
        return found ? value : "<none>";
    }
    std::shared_ptr<RecordingUpkeep> upkeep = std::make_shared<RecordingUpkeep>();
    std::shared_ptr<ConfirmingMessages> confirming = std::make_shared<ConfirmingMessages>();
};

TEST_F(UserTab, AccountPanelShowsHostAndNameAsPlainText)
{
    UserInfosPanel panel(nullptr);
    auto* label = panel.findChild<QLabel*>(QStringLiteral("lUserInfosText"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Plateform:\t-\nUsername:\t-"));
    userconfig config;
    config.apiHost = "drive.example.test";
    // The name carries markup on purpose: it must appear as typed, which the plain text format of
    // the label guarantees.
    config.username = "<b>bob</b>";
    panel.init(config);
    EXPECT_EQ(label->text(), QStringLiteral("Plateform:\tdrive.example.test\nUsername:\t<b>bob</b>"));
    EXPECT_EQ(label->textFormat(), Qt::PlainText);
}

// The lock is looked at before the question is asked: no confirmation is recorded, one notice
// appears and the property that a reset writes is still missing.
TEST_F(UserTab, ALockedConfigurationIsNotResetAndTheUserIsTold)
{
    seed([](userconfig& c) { c.isConfigLocked = true; });
    UserInfosPanel panel(nullptr);
    panel.show();
    release(panel.findChild<TolvaneButton*>(QStringLiteral("bResetConfig")));
    EXPECT_TRUE(confirming->asked.empty());
    ASSERT_EQ(confirming->all().size(), 1u);
    EXPECT_EQ(confirming->all().front(), QStringLiteral("The configuration of the application is locked"));
    EXPECT_EQ(property("disconnectmode"), "<none>");
}

TEST_F(UserTab, ResetAsksForTheSetupAgainAndKeepsTasksAndSettings)
{
    seed([](userconfig& c) { c.transfersNotifications = false; });
    auto* db = databasesynchronisation::get_instance();
    const int task = configurationmanager::get_instance()->get_config().tasks.front().id;
    // Gives the task a status first, so that its removal by the reset can be seen below.
    ASSERT_TRUE(db->addTaskStatus(task, "none", true));
    UserInfosPanel panel(nullptr);
    panel.show();
    release(panel.findChild<TolvaneButton*>(QStringLiteral("bResetConfig")));
    ASSERT_EQ(confirming->asked.size(), 1u);
    EXPECT_TRUE(confirming->asked.front().startsWith("To reset the configuration"));
    std::string value;
    bool found = false;
    ASSERT_TRUE(db->get_property("disconnectmode", value, found));
    EXPECT_TRUE(found);
    EXPECT_EQ(value, "true");
    std::string priority;
    bool synced = false;
    EXPECT_EQ(db->getTaskStatus(task, priority, synced), -1) << "the task's status is gone";
    // The reset works through the stored property and a quit; the upkeep call that would reset
    // everything must not be made.
    EXPECT_EQ(upkeep->resets, 0) << "the configuration folder is not wiped";
    EXPECT_EQ(upkeep->quits, 1);
    // Drops the instance in memory, so the values checked next have to be loaded again.
    configurationmanager::dispose();
    const userconfig kept = configurationmanager::get_instance()->get_config();
    ASSERT_EQ(kept.tasks.size(), 1u);
    EXPECT_EQ(kept.tasks.front().local_folder, home.home() + "/Sync");
    EXPECT_FALSE(kept.transfersNotifications);
}

// Three registered tasks get three different answers, and each status is then read back by its id
// to show that an answer reaches the right task.
TEST_F(UserTab, RepairAsksEachTaskItsDirectionAndRestartsWhenOneWasRepaired)
{
    seed();
    auto* registry = TaskManager::getInstance();
    for (const auto& [id, folder] :
         std::vector<std::pair<int, std::string>>{{11, "/a"}, {12, "/b"}, {13, "/c"}}) {
        SyncTask task;
        task.taskId = id;
        task.localPath = home.home() + folder;
        task.remoteFolderId = 500 + id;
        registry->addTask(task);
        // Every task starts as "local" and synced, so both a changed direction and a cleared
        // synced flag are visible afterwards.
        databasesynchronisation::get_instance()->addTaskStatus(id, "local", true);
    }
    auto directions = std::make_shared<ScriptedDirections>();
    // SyncDirectionNone is a real answer and the empty optional is not: task 11 is repaired with
    // the direction "none", task 12 is left alone and task 13 is set to export.
    directions->answers = {SyncDirectionNone, std::nullopt, SyncDirectionExport};
    legacytasks::task_control_slot().install(directions);
    UserInfosPanel panel(nullptr);
    panel.show();
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("bRepairConfig")), Qt::LeftButton);
    // The slot outlives the test, so the script is removed at once and not left for the next test.
    legacytasks::task_control_slot().install(nullptr);
    ASSERT_EQ(directions->asked.size(), 3u);
    EXPECT_EQ(directions->asked[0], std::make_pair(home.home() + "/a", true));
    EXPECT_EQ(directions->asked[2].first, home.home() + "/c");
    const auto status = [](int id) {
        std::string priority;
        // Starts as true, so "to sync" can only appear when the lookup has really returned false.
        bool synced = true;
        databasesynchronisation::get_instance()->getTaskStatus(id, priority, synced);
        return priority + (synced ? " synced" : " to sync");
    };
    EXPECT_EQ(status(11), "none to sync");
    EXPECT_EQ(status(12), "local synced") << "a task not repaired keeps its status";
    EXPECT_EQ(status(13), "export to sync");
    // Two tasks were repaired but the restart is asked for once, after all the questions.
    EXPECT_EQ(upkeep->restarts, 1);
    EXPECT_EQ(upkeep->repairs, 0) << "no task is set to none behind the user's back";
}

// With no prepared answers the single task is skipped. The question is still asked once, but
// without a repaired task there must be no restart.
TEST_F(UserTab, ARepairWithEveryTaskLeftAloneWritesNothingAndKeepsRunning)
{
    seed();
    SyncTask task;
    task.taskId = 21;
    task.localPath = home.home() + "/x";
    task.remoteFolderId = 700;
    TaskManager::getInstance()->addTask(task);
    auto directions = std::make_shared<ScriptedDirections>();
    legacytasks::task_control_slot().install(directions);
    UserInfosPanel panel(nullptr);
    panel.show();
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("bRepairConfig")), Qt::LeftButton);
    legacytasks::task_control_slot().install(nullptr);
    EXPECT_EQ(directions->asked.size(), 1u);
    EXPECT_EQ(upkeep->restarts, 0);
}

// Both buttons ask for confirmation first, which makes two questions; after a no, neither the
// property nor any of the counted upkeep calls may change.
TEST_F(UserTab, CancellingTheQuestionChangesNothing)
{
    seed();
    confirming->answer = false;
    UserInfosPanel panel(nullptr);
    panel.show();
    release(panel.findChild<TolvaneButton*>(QStringLiteral("bResetConfig")));
    QTest::mouseClick(panel.findChild<QPushButton*>(QStringLiteral("bRepairConfig")), Qt::LeftButton);
    EXPECT_EQ(confirming->asked.size(), 2u);
    EXPECT_EQ(property("disconnectmode"), "<none>");
    EXPECT_EQ(upkeep->resets + upkeep->repairs + upkeep->restarts, 0);
}

class SignInForm : public UserTab
{
protected:
    QLineEdit* edit(const char* name) { return panel.findChild<QLineEdit*>(QLatin1String(name)); }
    QLabel* status() { return panel.findChild<QLabel*>(QStringLiteral("lLoadingText")); }
    // Types the three fields and presses the connect button; the outcome.
    QList<QVariant> attempt(const QString& url, const QString& login, const QString& password)
    {
        edit("lePlatformUrl")->setText(url);
        edit("leLogin")->setText(login);
        edit("lePassword")->setText(password);
        // Connected before the button is released, because a refused form reports its end during
        // that very event. The count is read without running the event loop.
        QSignalSpy done(&panel.controller(), &GuiConnection::finished);
        release(panel.findChild<TolvaneButton*>(QStringLiteral("bConnect")));
        EXPECT_EQ(done.count(), 1) << "a refused form answers at once";
        // Taking from an empty list is not allowed, so an empty result is returned instead;
        // callers test for it before they read the outcome.
        return done.isEmpty() ? QList<QVariant>() : done.takeFirst();
    }
    static bool marked(QWidget* w) { return w->property("InputError").toString() == QLatin1String("true"); }

    ConnectionPanel panel{nullptr};
};

// An address made of the scheme alone names no host and counts as empty. The password is empty too
// and the login is filled in, so exactly two of the three fields must be marked.
TEST_F(SignInForm, MissingAddressMarksTheEmptyFields)
{
    for (const QString& url : {QString(), QStringLiteral("http://"), QStringLiteral("https://")}) {
        const auto outcome = attempt(url, "alice", QString());
        ASSERT_FALSE(outcome.isEmpty());
        EXPECT_FALSE(outcome.first().toBool());
        EXPECT_EQ(status()->text(), QStringLiteral("All fields must be completed in order to connect."));
        EXPECT_EQ(status()->property("TextColor").toString(), QStringLiteral("red"));
        EXPECT_TRUE(marked(edit("lePlatformUrl")));
        EXPECT_TRUE(marked(edit("lePassword")));
        EXPECT_FALSE(marked(edit("leLogin")));
        EXPECT_FALSE(panel.controller().is_running());
    }
}

struct AddressCase
{
    std::string name;
    QString url;
};

std::ostream& operator<<(std::ostream& out, const AddressCase& c)
{
    return out << c.name;
}

class RefusedAddress : public SignInForm, public ::testing::WithParamInterface<AddressCase>
{
};

TEST_P(RefusedAddress, IsMarkedInvalidAndNothingIsSent)
{
    seed();
    // All three fields are filled in, so the refusal can only come from the address.
    const auto outcome = attempt(GetParam().url, "alice", "secret");
    ASSERT_FALSE(outcome.isEmpty());
    EXPECT_FALSE(outcome.first().toBool());
    EXPECT_EQ(status()->text(), QStringLiteral("The address provided appears to be invalid."));
    EXPECT_TRUE(marked(edit("lePlatformUrl")));
    EXPECT_TRUE(edit("lePlatformUrl")->isEnabled());
    EXPECT_FALSE(panel.controller().is_running());
    // The seeded token is still stored, so a refused attempt leaves the existing session alone.
    EXPECT_EQ(configurationmanager::get_instance()->get_config().access_token, "token-a");
}

INSTANTIATE_TEST_SUITE_P(
    Form, RefusedAddress,
    ::testing::Values(AddressCase{"plain_http_to_a_remote_host", "http://drive.example.test"},
                      AddressCase{"plain_http_to_a_remote_address", "http://192.0.2.10:8080/ruved"}),
    [](const ::testing::TestParamInfo<AddressCase>& info) { return info.param.name; });

// The whole 127 block is loopback, not just its first address, and IPv6 comes in brackets as in a
// URL. The name localhost must match in full: a longer name that begins with it is a remote host,
// and so is an address in a private network.
TEST(PlainHttp, OnlyLoopbackHostsMayGoWithoutTls)
{
    EXPECT_TRUE(GuiConnection::plain_http_allowed("127.0.0.1"));
    EXPECT_TRUE(GuiConnection::plain_http_allowed("127.8.9.1"));
    EXPECT_TRUE(GuiConnection::plain_http_allowed("localhost"));
    EXPECT_TRUE(GuiConnection::plain_http_allowed("[::1]"));
    EXPECT_FALSE(GuiConnection::plain_http_allowed("drive.example.test"));
    EXPECT_FALSE(GuiConnection::plain_http_allowed("localhost.example.test"));
    EXPECT_FALSE(GuiConnection::plain_http_allowed("10.0.0.1"));
}

// The segments are appended in order, and expected is the whole text after the last one.
struct JoinCase
{
    std::string name;
    std::vector<std::string> segments;
    std::string expected;
};

std::ostream& operator<<(std::ostream& out, const JoinCase& c)
{
    return out << c.name;
}

class PathConstruct : public ::testing::TestWithParam<JoinCase>
{
};

TEST_P(PathConstruct, JoinsWithOneSeparator)
{
    // The argument is the separator and not a first segment: the path starts empty, so a single
    // "/b" stays "/b".
    path_construct path("/");
    for (const auto& segment : GetParam().segments)
        path.append(segment);
    EXPECT_EQ(path.str(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Paths, PathConstruct,
                         ::testing::Values(JoinCase{"probe_url",
                                                    {"http://", "h", "/api", "proxy_detect"},
                                                    "http://h/api/proxy_detect"},
                                           JoinCase{"root_then_api", {"/", "/api"}, "/api"},
                                           JoinCase{"sub_path_then_api", {"/ruved", "/api"}, "/ruved/api"},
                                           JoinCase{"both_separators", {"a/", "/b"}, "a/b"},
                                           JoinCase{"neither_separator", {"a", "b"}, "a/b"},
                                           JoinCase{"empty_start", {"/b"}, "/b"},
                                           JoinCase{"only_one_separator_removed", {"a//", "/b"}, "a//b"}),
                         [](const ::testing::TestParamInfo<JoinCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
