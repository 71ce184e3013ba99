// The folder selection: the tree listed lazily from the platform, check
// marks turned into sync types, and the records it saves.
#include "tests/gui/setup/folderselection_fixture.h"

#include "storage/selectivesyncstore.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <filesystem>
#include <memory>
#include <sqlite3.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace setuptest;

class SelectionOnPlatformTest : public FolderSelectionTest
{
protected:
    // Registers the enum with Qt's type system, so that it can travel in queued signals and be
    // held in a QVariant.
    SelectionOnPlatformTest() { qRegisterMetaType<SyncDirection>(); }

    // A setup-mode controller with its page shown and the first level listed.
    std::unique_ptr<FolderSelectionController> shown_selection()
    {
        auto controller = std::make_unique<FolderSelectionController>(0);
        // The rows arrive through the event loop after the page is shown, so the test waits for
        // the account's row before it uses the controller.
        controller->widget()->show();
        EXPECT_TRUE(wait_for([&] { return row(*controller, root) != nullptr; }));
        return controller;
    }

    // Keeps only the requests whose address starts with the folder prefix. The first level is
    // listed through another address and so does not count here, which lets a test expect an empty
    // list until a folder is opened.
    std::vector<std::string> folder_listings() const
    {
        std::vector<std::string> out;
        for (const std::string& target : listings())
            if (target.rfind("/api/folder/", 0) == 0)
                out.push_back(target);
        return out;
    }

    QString selection_row_text(const FolderSelectionController& controller, std::uint64_t id)
    {
        ItemSelectionWidget* shown = row(controller, id);
        return shown == nullptr ? QString() : shown->shownText();
    }
};

TEST_F(SelectionOnPlatformTest, TheFirstLevelIsShownAndAFolderIsListedWhenOpened)
{
    const auto controller = shown_selection();
    auto* page = qobject_cast<TreeSelectionWidget*>(controller->widget());
    EXPECT_EQ(page->rootRow()->shownText(), QStringLiteral("Select all"));
    // The virtual spaces carry no check box.
    const FolderInfoCustom* company = apitest::find_folder(controller->tree(), COMPANY);
    ASSERT_NE(company, nullptr);
    // Visibility is asked relative to the page, so the answer does not depend on whether the
    // window itself is on screen.
    EXPECT_FALSE(page->item(controller->getItemId(company))->checkBox()->isVisibleTo(page));
    EXPECT_EQ(row(*controller, projects), nullptr) << "not listed before its parent is opened";
    EXPECT_TRUE(folder_listings().empty());

    ASSERT_TRUE(open(*controller, root));
    EXPECT_EQ(folder_listings(), (std::vector<std::string>{folder(root, 1)}));
    ItemSelectionWidget* account_row = row(*controller, root);
    QStringList names;
    // The folders were added as Projects, archive and Photos. A comparison that respects case
    // would put archive last, so this order shows that case is ignored.
    for (const ItemSelectionWidget* child : account_row->childRows())
        names << child->shownText();
    EXPECT_EQ(names, (QStringList{"archive", "Photos", "Projects"})) << "sorted without regard to case";
    EXPECT_EQ(account_row->shownText(), QStringLiteral("alice"));
}

TEST_F(SelectionOnPlatformTest, ShowingThePageAgainSendsTheRowsAgainWithoutDuplicates)
{
    const auto controller = shown_selection();
    ASSERT_TRUE(open(*controller, root));
    auto* page = qobject_cast<TreeSelectionWidget*>(controller->widget());
    click(*controller, projects);
    ASSERT_EQ(row(*controller, projects)->getCheckState(), Qt::Checked);
    const FolderInfoCustom* node = apitest::find_folder(controller->tree(), static_cast<long long>(projects));
    ASSERT_EQ(int(node->sync_type), 7);
    const int rows = page->itemCount();
    page->hide();
    page->show();
    // Gives the rows sent by the second showing time to arrive. Without the wait the count would
    // be compared before a duplicate could turn up.
    QTest::qWait(50);
    EXPECT_EQ(page->itemCount(), rows);
    EXPECT_EQ(row(*controller, projects)->getCheckState(), Qt::Checked);
}

// A folder whose sub-folders came with an earlier listing keeps those
// nodes when it is listed itself: a check mark reaches the node in the tree.
TEST_F(SelectionOnPlatformTest, ListingAFolderAgainKeepsTheNodesItsRowsStandFor)
{
    const auto controller = shown_selection();
    ASSERT_TRUE(open(*controller, root));
    ASSERT_TRUE(open(*controller, projects));
    ASSERT_NE(row(*controller, beta), nullptr);
    // Beta already has a node from the listing of Projects. Listing Beta itself must fill that
    // node and not put a new one in its place, because the rows refer to the nodes by id.
    ASSERT_TRUE(open(*controller, beta));
    ASSERT_NE(row(*controller, deep), nullptr);
    click(*controller, alpha);
    click(*controller, deep);
    const FolderInfoCustom* alpha_node =
        apitest::find_folder(controller->tree(), static_cast<long long>(alpha));
    const FolderInfoCustom* deep_node =
        apitest::find_folder(controller->tree(), static_cast<long long>(deep));
    ASSERT_NE(alpha_node, nullptr);
    ASSERT_NE(deep_node, nullptr);
    // Read from the tree and not from the rows: a row could look checked while the mark went to a
    // node that is no longer part of the tree.
    EXPECT_EQ(alpha_node->sync_type, QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Full));
    EXPECT_EQ(deep_node->sync_type, QFlags<FolderInfoCustom::SyncType>(FolderInfoCustom::Full));
    // Deep is the only sub-folder of Beta, yet Beta is not returned in its place. Checking the
    // last child does not select the parent.
    EXPECT_EQ(controller->selectedFolderIds(),
              (QList<long long>{static_cast<long long>(alpha), static_cast<long long>(deep)}));
}

TEST_F(SelectionOnPlatformTest, ALoadStillWaitingWhenTheControllerGoesNeverRuns)
{
    auto controller = shown_selection();
    ItemSelectionWidget* account_row = row(*controller, root);
    QTest::mouseClick(account_row->expandButton(), Qt::LeftButton);
    // The queued request reaches the controller, whose load waits 10 ms.
    QCoreApplication::processEvents();
    // Becomes null if the page is deleted along with the controller. The delete below then does
    // nothing, so the test holds whichever of them owns the page.
    const QPointer<QWidget> page = controller->widget();
    controller.reset();
    delete page.data();
    // Much longer than the 10 ms delay, so a load that survived its controller would have sent its
    // request by now.
    QTest::qWait(100);
    EXPECT_TRUE(folder_listings().empty());
}

TEST_F(SelectionOnPlatformTest, AFailedListingCanBeTriedAgain)
{
    const auto controller = shown_selection();
    // Only the first folder request gets the status 500; the second one is answered as usual,
    // which the retry below depends on.
    platform.script_statuses("GET", "/api/folder/{id}", {500});
    ItemSelectionWidget* account_row = row(*controller, root);
    QTest::mouseClick(account_row->expandButton(), Qt::LeftButton);
    // Both conditions are needed. The row is also not loading before the request goes out, so the
    // count shows that the listing was really tried.
    ASSERT_TRUE(wait_for([&] { return folder_listings().size() == 1 && !account_row->isLoading(); }));
    // The row must fall back to closed, because the next attempt uses the same button and has to
    // count as opening it.
    EXPECT_FALSE(account_row->isExpanded());
    EXPECT_EQ(account_row->shownText(), QStringLiteral("alice"));
    EXPECT_EQ(row(*controller, projects), nullptr);
    ASSERT_TRUE(open(*controller, root));
    EXPECT_NE(row(*controller, projects), nullptr);
    // The failed request and the successful retry.
    EXPECT_EQ(folder_listings().size(), 2u);
}

TEST_F(SelectionOnPlatformTest, OnlyTheSelectAllRowEnablesTheValidation)
{
    const auto controller = shown_selection();
    auto* page = qobject_cast<TreeSelectionWidget*>(controller->widget());
    EXPECT_FALSE(page->selectButton()->isEnabled());
    ASSERT_TRUE(open(*controller, root));
    click(*controller, photos);
    // The button follows the check marks through the event loop, so its state is awaited and not
    // read at once.
    EXPECT_TRUE(wait_for([&] { return page->selectButton()->isEnabled(); }));
    click(*controller, photos);
    EXPECT_TRUE(wait_for([&] { return !page->selectButton()->isEnabled(); }));
}

// The status is the text stored with the task for the chosen direction, in the form getTaskStatus
// returns it.
struct SaveCase
{
    std::string name;
    SyncDirection direction;
    std::string status;
};

std::ostream& operator<<(std::ostream& out, const SaveCase& c)
{
    return out << c.name;
}

// Takes WithParamInterface because the fixture already derives from the GoogleTest Test class;
// TestWithParam would bring in that base a second time.
class SaveTest : public SelectionOnPlatformTest, public ::testing::WithParamInterface<SaveCase>
{
};

TEST_P(SaveTest, StoresTheTopMostFullFoldersAndThePriority)
{
    const SaveCase& c = GetParam();
    const auto controller = shown_selection();
    ASSERT_TRUE(open(*controller, root));
    // Opened so that Alpha and Beta have nodes of their own and are checked along with Projects.
    // The saved list must still leave them out.
    ASSERT_TRUE(open(*controller, projects));
    click(*controller, projects);
    click(*controller, photos);
    auto* page = qobject_cast<TreeSelectionWidget*>(controller->widget());
    ASSERT_TRUE(wait_for([&] { return page->selectButton()->isEnabled(); }));
    // Both spies have to exist before the click and the save, since a signal emitted earlier is
    // not recorded. The counts are read without waiting, so the signals must be emitted during the
    // calls.
    QSignalSpy selected(controller.get(), &FolderSelectionController::foldersSelected);
    QSignalSpy saved(controller.get(), &FolderSelectionController::saved);
    QTest::mouseClick(page->selectButton(), Qt::LeftButton);
    ASSERT_EQ(selected.count(), 1);
    EXPECT_EQ(selected.at(0).at(0).toULongLong(), 2u) << "Projects and Photos";

    const QString local = QString::fromStdString(home.home() + "/Brindlecove");
    // The validation only announces how many folders were chosen. Saving is a separate call, which
    // brings the local folder and the direction.
    controller->save(local, c.direction);
    ASSERT_EQ(saved.count(), 1) << page->errorLabel()->text().toStdString();
    EXPECT_TRUE(QDir(local).exists());
    const std::vector<syncjob> tasks = configurationmanager::get_instance()->get_config().tasks;
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.front().local_folder, local.toStdString());
    EXPECT_EQ(tasks.front().remote_folder_id, ROOT);
    // The mode stays the same for the three directions; the choice shows up only in the status
    // text read below.
    EXPECT_EQ(tasks.front().sync_mode, syncmode::TwoWays);
    EXPECT_EQ(tasks.front().override_mode, brinx::override_mode::NoOverride);
    auto* database = databasesynchronisation::get_instance();
    // Alpha and Beta are covered by Projects.
    EXPECT_EQ(database->getSyncFolders(tasks.front().id),
              (QList<long long>{static_cast<long long>(projects), static_cast<long long>(photos)}));
    std::string priority;
    // Starts as true, so that false can only come from the stored task, which has not been
    // synchronised yet.
    bool synchronised = true;
    database->getTaskStatus(tasks.front().id, priority, synchronised);
    EXPECT_EQ(priority, c.status);
    EXPECT_FALSE(synchronised);
}

INSTANTIATE_TEST_SUITE_P(Priorities, SaveTest,
                         ::testing::Values(SaveCase{"Remote", SyncDirectionRemote, "remote"},
                                           SaveCase{"Local", SyncDirectionLocal, "local"},
                                           SaveCase{"Merge", SyncDirectionNone, "none"}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SelectionOnPlatformTest, SelectAllStoresTheAccountsSpaceAndNoVirtualFolder)
{
    const auto controller = shown_selection();
    auto* page = qobject_cast<TreeSelectionWidget*>(controller->widget());
    page->rootRow()->checkBox()->click();
    ASSERT_TRUE(wait_for([&] { return page->selectButton()->isEnabled(); }));
    // The account was never opened, so its space can be selected as a whole without a listing. The
    // other spaces of the first level, such as the company's, are virtual and must not appear
    // among the ids.
    EXPECT_EQ(controller->selectedFolderIds(), (QList<long long>{static_cast<long long>(root)}));
}

// Each step of the saving is checked: a root folder that cannot be made
// shows the failure and saves nothing.
TEST_F(SelectionOnPlatformTest, AFolderThatCannotBeMadeIsShownAndNothingIsSaved)
{
    const auto controller = shown_selection();
    ASSERT_TRUE(open(*controller, root));
    click(*controller, photos);
    QSignalSpy saved(controller.get(), &FolderSelectionController::saved);
    const std::string file = home.home() + "/taken";
    // A regular file stands where a parent folder is needed, so creating the path below it fails
    // whatever rights the test runs with.
    ruvedtest::write_file(file, "a file where the folder should go");
    controller->save(QString::fromStdString(file + "/Brindlecove"), SyncDirectionNone);
    auto* page = qobject_cast<TreeSelectionWidget*>(controller->widget());
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(page->errorLabel()->text(), internationalizationmanager::get("WIZZARD_SAVE_FOLDER_ERROR"));
    EXPECT_TRUE(page->errorLabel()->isVisibleTo(page));
    // The folder is made before anything is stored, so a failure at that step leaves no task in
    // the configuration.
    EXPECT_TRUE(configurationmanager::get_instance()->get_config().tasks.empty());
}

TEST_F(SelectionOnPlatformTest, ATaskThatCannotBeStoredIsShownAndLeavesNoHalfTask)
{
    const auto controller = shown_selection();
    ASSERT_TRUE(open(*controller, root));
    click(*controller, photos);
    QSignalSpy saved(controller.get(), &FolderSelectionController::saved);
    // The task's row goes in, its sync folders cannot.
    const std::string config_db = home.home() + "/.Brindlecove Ruved/Config/config.db";
    // Removes the table through a connection of its own, behind the back of the application. It is
    // closed again before the save, so that it cannot hold a lock on the file meanwhile.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(config_db.c_str(), &db), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(db, "DROP TABLE SyncFolders", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    controller->save(QString::fromStdString(home.home() + "/Brindlecove"), SyncDirectionNone);
    auto* page = qobject_cast<TreeSelectionWidget*>(controller->widget());
    EXPECT_EQ(saved.count(), 0);
    EXPECT_EQ(page->errorLabel()->text(), internationalizationmanager::get("WIZZARD_SAVE_TASK_ERROR"));
    // Checked through the database class here and by a direct query below, so a row that the class
    // merely does not return would still be found.
    EXPECT_TRUE(databasesynchronisation::get_instance()->getTasksSync().isEmpty());
    ASSERT_EQ(sqlite3_open(config_db.c_str(), &db), SQLITE_OK);
    // Starts at -1, so that a query that fails and never calls back is not taken for an empty
    // table.
    int rows = -1;
    sqlite3_exec(
        db, "SELECT COUNT(*) FROM task",
        [](void* out, int, char** values, char**) {
            *static_cast<int*>(out) = std::atoi(values[0]);
            // Any other value would make sqlite3_exec stop and report an aborted query.
            return 0;
        },
        &rows, nullptr);
    sqlite3_close(db);
    EXPECT_EQ(rows, 0) << "the half-made task was taken back";
}

// Settings mode: the task's tree comes from its folder cache and the
// validation stores the selective-sync changes.
TEST_F(SelectionOnPlatformTest, TheSettingsTreeStoresTheChangesOfItsTask)
{
    // The cache has to be filled before the controller is built, since the tree is to come from it
    // and not from the platform. The task's id, which is above zero, selects the settings mode.
    const int task = task_with_cached_tree();
    auto* database = databasesynchronisation::get_instance();
    // As the start-up installs it: the changes and sync types go to the databases.
    selectivesyncstore::install();

    FolderSelectionController controller(task);
    auto* page = qobject_cast<TreeSelectionWidget*>(controller.widget());
    page->show();
    ASSERT_TRUE(wait_for([&] { return row(controller, photos) != nullptr; }));
    // Photos was cached as fully synchronised, and its row shows that before anything is clicked.
    EXPECT_EQ(row(controller, photos)->getCheckState(), Qt::Checked);
    EXPECT_TRUE(folder_listings().empty()) << "the tree is the task's folder cache";
    QSignalSpy finished(&controller, &FolderSelectionController::finished);
    // The two clicks go in opposite directions: Photos loses its mark and archive gains one. Both
    // must be stored as changes.
    click(controller, photos);
    click(controller, archive);
    QTest::mouseClick(page->selectButton(), Qt::LeftButton);
    // In this mode the validation saves by itself and emits finished during the click, so no
    // separate call to save is needed.
    ASSERT_EQ(finished.count(), 1) << page->errorLabel()->text().toStdString();
    QList<SyncChange> stored;
    EXPECT_TRUE(database->getSyncChanges(task, stored));
    QStringList changes;
    for (const SyncChange& change : stored)
        changes << QString::number(change.getTargetId());
    // Looks only for the target ids, so other changes may be stored beside them and their order
    // does not matter.
    EXPECT_TRUE(changes.contains(QString::number(photos))) << changes.join(',').toStdString();
    EXPECT_TRUE(changes.contains(QString::number(archive))) << changes.join(',').toStdString();
}

} // namespace

} // namespace RUVED_UNITY_ID
