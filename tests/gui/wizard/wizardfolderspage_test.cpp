/*
 * Drives the wizard's folders page and checks when it lets the user go on, when it asks for a sync
 * direction, and which job it leaves in the `wizardconfig`. A scripted chooser supplies the local
 * folder and `choose_remote` the platform one; spies then show what the page asked of the wizard.
 * Going on is asynchronous: `next_step_clicked` returns false and `goToNextStep` follows later, so
 * the tests run the event loop until it arrives. The parameterised test at the end uses a page
 * without the scripted question and clicks through the real dialog.
 */
#include "app/maintenance/startoptions.h"
#include "gui/activity/syncdirectiondialog.h"
#include "gui/wizard/wizardconfig.h"
#include "gui/wizard/wizardfolderspage.h"
#include "tests/gui/setup/folderselection_fixture.h"
#include "tests/gui/wizard/remote_choice.h"

#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <functional>

namespace RUVED_UNITY_ID {

namespace {

using wizardtest::choose_local;
using wizardtest::choose_remote;

class FoldersPage : public setuptest::FolderSelectionTest
{
protected:
    FoldersPage()
    {
        fontmanager::get_instance();
        set_folder_chooser(chooser);
        empty_remote = add("Empty", root);
        page = std::make_unique<WizardFoldersPage>(config, nullptr);
        // Stands in for the dialog, so no modal window opens. It reads `answer` at each call, so a
        // test can change the answer between two tries.
        page->set_direction_question([this](QWidget*, const QString& path) {
            asked.push_back(path);
            return answer;
        });
        next = std::make_unique<QSignalSpy>(page.get(), &TolvaneWizardPage::setNextStepState);
        onward = std::make_unique<QSignalSpy>(page.get(), &TolvaneWizardPage::goToNextStep);
    }
    ~FoldersPage() override
    {
        // The spies go before the page whose signals they watch, and the chooser is cleared last,
        // once this page can no longer use it.
        onward.reset();
        next.reset();
        page.reset();
        set_folder_chooser(nullptr);
    }
    // Tells what the page last asked for, not what a button shows: it reads the first argument of
    // the newest `setNextStepState`. No signal yet counts as disabled.
    bool next_enabled() const { return !next->isEmpty() && next->last().first().toBool(); }
    std::string folder(const std::string& name, bool with_file)
    {
        const std::string path = home.home() + "/" + name;
        std::filesystem::create_directories(path);
        if (with_file)
            ruvedtest::write_file(path + "/notes.txt", "local data");
        return path;
    }
    // Next pressed; true once the page asked to go on.
    bool generate()
    {
        EXPECT_FALSE(page->next_step_clicked());
        // The task row is expected to be disabled while the page works, so a row enabled again
        // with no signal means the page gave up. `onward` must be empty beforehand, or an older
        // signal would pass for success.
        return wait_for([&] { return !onward->isEmpty() || page->task_row()->isEnabled(); }, 30000) &&
               !onward->isEmpty();
    }
    static bool wait_for(const std::function<bool()>& condition, int limit_ms)
    {
        QElapsedTimer timer;
        timer.start();
        // Events must run here, or signals and timers that go through this thread's loop would not
        // arrive. The condition is tested once more after the limit, so a success in the last
        // round still counts.
        while (!condition() && timer.elapsed() < limit_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    wizardconfig config;
    std::shared_ptr<wizardtest::AnsweringChooser> chooser = std::make_shared<wizardtest::AnsweringChooser>();
    std::uint64_t empty_remote = 0;
    std::unique_ptr<WizardFoldersPage> page;
    std::unique_ptr<QSignalSpy> next, onward;
    std::vector<QString> asked;
    std::optional<SyncDirection> answer;
};

TEST_F(FoldersPage, NextWaitsForBothFoldersInAnyOrderAndPreviousClearsThem)
{
    page->init();
    EXPECT_FALSE(next_enabled());
    ASSERT_TRUE(choose_remote(*page->task_row(), id(projects)));
    EXPECT_FALSE(next_enabled());
    choose_local(*page->task_row(), *chooser, folder("Local", false));
    EXPECT_TRUE(next_enabled());
    EXPECT_TRUE(page->previous_step_clicked());
    EXPECT_TRUE(page->task_row()->task().localPath.empty());
    EXPECT_EQ(page->task_row()->task().remoteId, 0);
    page->init();
    EXPECT_FALSE(next_enabled());
    // After Previous a local folder alone must not enable Next; it would if the old remote choice
    // had survived.
    choose_local(*page->task_row(), *chooser, folder("Local", false));
    EXPECT_FALSE(next_enabled());
    // The hidden options never show.
    EXPECT_FALSE(page->findChild<QRadioButton*>(QStringLiteral("rbDefaultSyncDir"))->isVisibleTo(page.get()));
    EXPECT_TRUE(page->findChild<QRadioButton*>(QStringLiteral("rbCustomSyncDir"))->isChecked());
}

TEST_F(FoldersPage, AnEmptySideNeedsNoQuestion)
{
    struct Case
    {
        const char* name;
        bool local_data;
        bool remote_empty;
    };
    for (const Case& c :
         {Case{"empty platform folder", true, true}, Case{"empty local folder", false, false}}) {
        SCOPED_TRACE(c.name);
        // The page and the config are shared by both rounds: Previous drops the folders of the
        // first, and the spy is emptied because `generate` takes a recorded signal as success.
        page->previous_step_clicked();
        onward->clear();
        const std::string local = folder(std::string("Local ") + c.name, c.local_data);
        choose_local(*page->task_row(), *chooser, local);
        const long long remote = c.remote_empty ? id(empty_remote) : id(projects);
        ASSERT_TRUE(choose_remote(*page->task_row(), remote));
        ASSERT_TRUE(generate());
        const std::vector<wizardconfig::job> jobs = config.get_sync_jobs();
        ASSERT_EQ(jobs.size(), 1u);
        EXPECT_EQ(jobs.front().task.local_folder, local);
        EXPECT_EQ(jobs.front().task.remote_folder_id, remote);
        EXPECT_EQ(jobs.front().task.sync_mode, syncmode::TwoWays);
        EXPECT_EQ(jobs.front().task.override_mode, brinx::override_mode::OverrideAuto);
        EXPECT_EQ(jobs.front().direction, SyncDirectionNone);
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(FoldersPage, BothSidesWithDataAskAndTheAnswerIsKeptWithTheJob)
{
    const std::string local = folder("Full", true);
    choose_local(*page->task_row(), *chooser, local);
    ASSERT_TRUE(choose_remote(*page->task_row(), id(projects)));
    // Closed without a choice: back to choosing, nothing kept.
    answer.reset();
    EXPECT_FALSE(generate());
    EXPECT_EQ(asked.size(), 1u);
    EXPECT_TRUE(config.get_sync_jobs().empty());
    EXPECT_TRUE(page->task_row()->isEnabled());
    // Both folders are still chosen, so the second try below needs only a new answer.
    EXPECT_TRUE(next_enabled());
    answer = SyncDirectionRemote;
    ASSERT_TRUE(generate());
    EXPECT_EQ(asked.back(), QString::fromStdString(local));
    ASSERT_EQ(config.get_sync_jobs().size(), 1u);
    EXPECT_EQ(config.get_sync_jobs().front().direction, SyncDirectionRemote);
}

struct AskedCase
{
    std::string name;
    bool super_user;
    std::function<QRadioButton*(SyncDirectionDialog&)> option;
    SyncDirection direction;
};

std::ostream& operator<<(std::ostream& out, const AskedCase& c)
{
    return out << c.name;
}

class AskedDirection : public FoldersPage, public ::testing::WithParamInterface<AskedCase>
{
protected:
    void TearDown() override
    {
        // Superuser mode is global and would otherwise reach later tests.
        startoptions::reset();
        FoldersPage::TearDown();
    }
};

TEST_P(AskedDirection, TheSyncDirectionDialogIsAskedWhenBothSidesHoldData)
{
    const AskedCase& c = GetParam();
    startoptions::set_superuser_mode(c.super_user);
    // No direction question is set on this page, so it opens its own dialog.
    WizardFoldersPage asking(config, nullptr);
    QSignalSpy done(&asking, &TolvaneWizardPage::goToNextStep);
    choose_local(*asking.task_row(), *chooser, folder("Asked", true));
    ASSERT_TRUE(choose_remote(*asking.task_row(), id(projects)));
    bool answered = false;
    bool import_offered = false;
    QTimer poll;
    poll.setInterval(20);
    // The clicks come from a timer because the modal dialog may hold the test's own code in its
    // event loop. `answered` keeps later ticks from clicking again while the dialog closes.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<SyncDirectionDialog*>(QApplication::activeModalWidget());
        if (dialog == nullptr || answered)
            return;
        answered = true;
        import_offered = dialog->import_option() != nullptr && dialog->export_option() != nullptr;
        QTest::mouseClick(c.option(*dialog), Qt::LeftButton);
        QTest::mouseClick(dialog->accept_button(), Qt::LeftButton);
    });
    poll.start();
    EXPECT_FALSE(asking.next_step_clicked());
    ASSERT_TRUE(wait_for([&] { return !done.isEmpty(); }, 30000));
    EXPECT_TRUE(answered);
    EXPECT_EQ(import_offered, c.super_user);
    ASSERT_EQ(config.get_sync_jobs().size(), 1u);
    EXPECT_EQ(config.get_sync_jobs().front().direction, c.direction);
}

// The last argument names each instance after its case, such as `computer`. GoogleTest wants these
// names unique and made of letters, digits and underscores, so a new case has to keep to that.
INSTANTIATE_TEST_SUITE_P(
    Wizard, AskedDirection,
    ::testing::Values(AskedCase{"computer", false, [](SyncDirectionDialog& d) { return d.computer_option(); },
                                SyncDirectionLocal},
                      AskedCase{"import_in_super_user_mode", true,
                                [](SyncDirectionDialog& d) { return d.import_option(); },
                                SyncDirectionImport},
                      AskedCase{"export_in_super_user_mode", true,
                                [](SyncDirectionDialog& d) { return d.export_option(); },
                                SyncDirectionExport}),
    [](const ::testing::TestParamInfo<AskedCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
