// The whole road of a first start: a fresh home, the client's start-up, the
// setup driven through its widgets against the fake platform (the browser
// sign-in by the OAuth code flow, a root folder chosen, some folders left
// out), then the first sync holds exactly the selected folders.
#include "api/oauth.h"
#include "app/startup/startupruntime.h"
#include "app/startup/startupseams.h"
#include "engine/EventManager.h"
#include "gui/setup/platformstep.h"
#include "gui/setup/rootfolderstep.h"
#include "gui/setup/setupcontroller.h"
#include "gui/setup/setupproducts.h"
#include "gui/setup/setupwidget.h"
#include "gui/shell/initwindows.h"
#include "platform/services.h"
#include "tests/api/oauth_signin_support.h"
#include "tests/gui/layout_faults.h"
#include "tests/gui/setup/folderselection_fixture.h"
#include "tests/gui/setup/setup_pictures.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <filesystem>
#include <set>
#include <sqlite3.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace setuptest;

// The folders and files below a local folder, relative to it.
std::set<std::string> on_disk(const std::string& folder)
{
    // A folder that does not exist yet gives an empty set; the directory iterator would throw on
    // it. Folders count as entries too, so one file can give "Projects", "Projects/Alpha" and
    // "Projects/Alpha/plan.txt".
    std::set<std::string> found;
    if (!std::filesystem::exists(folder))
        return found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        found.insert(std::filesystem::relative(entry.path(), folder).string());
    return found;
}

// The login, account id and access token of the stored settings row.
std::vector<std::string> settings_row(const std::string& path)
{
    // Holds three values in the order of the query, or none if the database cannot be opened, the
    // query fails or the table has no row.
    std::vector<std::string> values;
    sqlite3* db = nullptr;
    if (sqlite3_open(path.c_str(), &db) == SQLITE_OK)
        sqlite3_exec(
            db, "SELECT username, accountid, access_token FROM settings LIMIT 1",
            [](void* out, int count, char** row, char**) {
                // SQLite passes a null pointer for a NULL column. Storing "" instead keeps the
                // count at three and each value at its index. The vector comes in through the void
                // pointer because a C callback cannot capture.
                for (int i = 0; i < count; ++i)
                    static_cast<std::vector<std::string>*>(out)->push_back(row[i] != nullptr ? row[i] : "");
                return 0;
            },
            &values, nullptr);
    // Needed after a failed open as well, since SQLite may still hand out a handle then; closing a
    // null one does nothing.
    sqlite3_close(db);
    return values;
}

// Fills the fake platform with Projects/Alpha/plan.txt, Projects/Beta/left-out.txt,
// Photos/summer.jpg and Archive/old.txt below the account's first root, and keeps the folder ids
// so that the test can find their rows later. A fake browser takes the desktop's place for the
// sign-in.
class SetupRoadTest : public apitest::PlatformTest
{
protected:
    SetupRoadTest()
    {
        init_ruved_resources();
        // These instances outlive a single test, so they are dropped before this one starts.
        apimanager::dispose();
        configurationmanager::dispose();
        // Set before the sign-in starts; a port found free at run time avoids one that another
        // process holds.
        qputenv("BRINDLECOVE_OAUTH_PORT", QByteArray::number(apitest::free_port()));
        browser = std::make_shared<apitest::FakeBrowser>(platform.tls(), platform.host(), platform.port(),
                                                         platform.authorization_password());
        // The fixture keeps its own share of the browser, to read the opened addresses and to join
        // it at the end.
        platform::services().set_desktop(browser);
        const std::uint64_t top = account.roots.front();
        projects = platform.tree().add_folder(top, "Projects", account.id);
        const std::uint64_t alpha = platform.tree().add_folder(projects, "Alpha", account.id);
        platform.tree().add_file(alpha, "plan.txt", "the plan", account.id);
        const std::uint64_t beta = platform.tree().add_folder(projects, "Beta", account.id);
        platform.tree().add_file(beta, "left-out.txt", "not wanted", account.id);
        const std::uint64_t photos = platform.tree().add_folder(top, "Photos", account.id);
        platform.tree().add_file(photos, "summer.jpg", "jpeg bytes", account.id);
        archive = platform.tree().add_folder(top, "Archive", account.id);
        platform.tree().add_file(archive, "old.txt", "old", account.id);
        alpha_id = alpha;
        beta_id = beta;
        photos_id = photos;
    }
    ~SetupRoadTest() override
    {
        // Joined first, so that the browser's work is over before the services it was installed in
        // are reset.
        browser->join();
        platform::services().reset();
    }

    static bool wait_for(const std::function<bool()>& condition, int limit_ms = 60000)
    {
        QElapsedTimer timer;
        timer.start();
        // The windows and their results depend on this thread's events, so waiting means handling
        // them in slices of up to 20 ms. The condition is evaluated many times and once more after
        // the loop, so it must be harmless to repeat.
        while (!condition() && timer.elapsed() < limit_ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return condition();
    }

    apitest::LogFile log;
    std::shared_ptr<apitest::FakeBrowser> browser;
    std::uint64_t projects = 0, archive = 0, alpha_id = 0, beta_id = 0, photos_id = 0;
};

TEST_F(SetupRoadTest, FromAFreshHomeToTheSelectedFoldersOnDisk)
{
    // The start-up's decision: a fresh home has the default configuration.
    ASSERT_TRUE(configurationmanager::get_instance()->is_default_configuration());
    apimanager::get_instance()->set_never_connected();

    // Declared before the hooks and the windows, because the start hook holds a reference to it
    // and locals are destroyed in reverse order.
    startupruntime runtime;
    TolvaneMainWindow::hooks hooks;
    hooks.start_initialisation = [&runtime] { runtime.start_main(); };
    hooks.windows_shown = true; // a display is present
    bool quit = false;
    InitWindows windows(hooks, [&quit] { quit = true; });
    windows.start_windows(true);
    auto* product = dynamic_cast<setup_window_product*>(setupwindow_slot().get().get());
    ASSERT_NE(product, nullptr) << "the start-up installs the setup window";
    SetupController* setup = product->controller();
    ASSERT_NE(setup, nullptr);
    auto* stack = qobject_cast<SetupWidget*>(setup->widget());
    QDialog* dialog = setup->getDialog();
    ASSERT_NE(dialog, nullptr);
    // The simulated keys and clicks below need a window that is really on screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));

    // Sign-in: the address as a user types it, then the browser.
    auto* signIn = qobject_cast<PlatformWidget*>(setup->platform()->widget());
    // The blanks around the address and the slash at its end are deliberate: for a port of 8443
    // the text ends in ":8443/ ", and the sign-in must still succeed.
    QTest::keyClicks(
        signIn->addressInput(),
        QStringLiteral(" https://%1:%2/ ").arg(QString::fromStdString(platform.host())).arg(platform.port()));
    EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Brindlecove Ruved"));
    EXPECT_EQ(guitest::layout_report(dialog), "");
    QTest::mouseClick(signIn->connectButton(), Qt::LeftButton);
    // Page 1 is the root folder step and page 2, further down, the folder selection. On a timeout
    // the error label tells why the sign-in stayed where it was.
    ASSERT_TRUE(wait_for([&] { return stack->getCurrentPage() == 1; }))
        << signIn->errorLabel()->text().toStdString();
    EXPECT_FALSE(browser->opened().empty());
    // The settings row is written, without a task yet.
    const std::vector<std::string> settings =
        settings_row(home.home() + "/.Brindlecove Ruved/Config/config.db");
    // Asserted before the values are read by index; an empty result would mean that no row could
    // be read.
    ASSERT_EQ(settings.size(), 3u);
    EXPECT_EQ(settings[0], account.login);
    EXPECT_EQ(settings[1], account.id);
    EXPECT_FALSE(settings[2].empty()) << "the access token";
    EXPECT_EQ(databasesynchronisation::get_instance()->get_config(), nullptr) << "no task yet";

    // Root folder: the user picks another place.
    const QString chosen = QString::fromStdString(home.home() + "/Documents/Brindlecove Files");
    // Replaces the folder dialog with a function that answers at once, and so has to be set before
    // the button is clicked.
    setup->rootFolder()->setFolderChooser([chosen](const QString&, const QString&) { return chosen; });
    auto* rootPage = qobject_cast<RootFolderWidget*>(setup->rootFolder()->widget());
    QTest::mouseClick(rootPage->rootFolderButton(), Qt::LeftButton);
    EXPECT_EQ(rootPage->rootPath(), chosen);
    EXPECT_EQ(guitest::layout_report(dialog), "");
    QTest::mouseClick(rootPage->folderSelectionButton(), Qt::LeftButton);
    ASSERT_EQ(stack->getCurrentPage(), 2);

    // Folder selection: all of Projects but Beta, and Photos; Archive left out.
    FolderSelectionController* selection = setup->folderSelection();
    auto* tree = qobject_cast<TreeSelectionWidget*>(selection->widget());
    // Goes from the remote id to the tree node, then to its item id and row. It returns null while
    // the node is not known, so it can be polled, and it is called anew each time instead of
    // keeping row pointers.
    const auto row = [&](std::uint64_t id) -> ItemSelectionWidget* {
        const FolderInfoCustom* node = apitest::find_folder(selection->tree(), static_cast<long long>(id));
        return node == nullptr ? nullptr : tree->item(selection->getItemId(node));
    };
    const std::uint64_t space = account.roots.front();
    ASSERT_TRUE(wait_for([&] { return row(space) != nullptr; }));
    // The tree is opened from the top down: the root's children are waited for after this click
    // and Beta after the one on Projects, since clicking a row that is not there yet would
    // dereference null.
    row(space)->expandButton()->click();
    ASSERT_TRUE(wait_for([&] { return row(projects) != nullptr && row(archive) != nullptr; }));
    row(projects)->expandButton()->click();
    ASSERT_TRUE(wait_for([&] { return row(beta_id) != nullptr; }));
    // The order matters. Checking Projects takes in Alpha and Beta, and the click on Beta then
    // takes it out again, which leaves Projects partially checked. With Beta clicked first,
    // checking Projects afterwards would not leave it out.
    row(projects)->checkBox()->click();
    row(beta_id)->checkBox()->click();
    row(photos_id)->checkBox()->click();
    QCoreApplication::processEvents();
    EXPECT_EQ(row(projects)->getCheckState(), Qt::PartiallyChecked);
    ASSERT_TRUE(wait_for([&] { return tree->selectButton()->isEnabled(); }));
    EXPECT_EQ(guitest::layout_report(dialog), "");
    EXPECT_TRUE(save_picture(dialog, QStringLiteral("setup-3-folder-selection")));
    QTest::mouseClick(tree->selectButton(), Qt::LeftButton);

    // The empty root needs no priority: the task is saved, the setup closes
    // and the client starts.
    ASSERT_TRUE(wait_for([&] { return windows.controller() != nullptr; }))
        << tree->errorLabel()->text().toStdString();
    EXPECT_FALSE(quit);
    EXPECT_EQ(setup->getRoot(), chosen);
    const std::vector<syncjob> tasks = configurationmanager::get_instance()->get_config().tasks;
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks.front().local_folder, chosen.toStdString());
    // The task is tied to the root as a whole; what was selected is kept apart, in the sync
    // folders checked next.
    EXPECT_EQ(tasks.front().remote_folder_id, ROOT);
    // Projects is only partly selected, so its chosen child Alpha stands in the list instead.
    // Photos is there in its own right, Beta and Archive are missing, and the comparison also
    // fixes the order.
    EXPECT_EQ(databasesynchronisation::get_instance()->getSyncFolders(tasks.front().id),
              (QList<long long>{static_cast<long long>(alpha_id), static_cast<long long>(photos_id)}));

    // The first sync brings exactly the selected folders.
    const std::string local = chosen.toStdString();
    // Compares the end of each path, so a folder above the name does not matter:
    // "Photos/summer.jpg" has 17 characters and matches "Space/Photos/summer.jpg" with 23 from
    // position 6 on. The size test comes first because the unsigned subtraction would wrap for
    // shorter paths.
    const auto holds = [&](const std::string& name) {
        for (const std::string& path : on_disk(local))
            if (path.size() >= name.size() && path.compare(path.size() - name.size(), name.size(), name) == 0)
                return true;
        return false;
    };
    ASSERT_TRUE(wait_for([&] { return holds("Alpha/plan.txt") && holds("Photos/summer.jpg"); }, 180000))
        << ::testing::PrintToString(on_disk(local));
    ASSERT_TRUE(wait_for([] { return EventManager::getInstance()->getEventManagerStatus() == 3; }, 60000));
    // Both wanted files can be present before the sync has ended. This extra wait, with events
    // still handled, gives an unwanted file time to turn up before the count.
    QTest::qWait(2000);
    // Folders left out may stand as empty placeholders: no file of theirs
    // comes (the hidden files are the client's own folder caches).
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(local))
        if (entry.is_regular_file() && entry.path().filename().string().front() != '.')
            files.push_back(std::filesystem::relative(entry.path(), local).string());
    // plan.txt and summer.jpg make two; left-out.txt or old.txt would raise the count.
    ASSERT_EQ(files.size(), 2u) << ::testing::PrintToString(on_disk(local));
    EXPECT_TRUE(holds("Projects/Alpha/plan.txt")) << ::testing::PrintToString(files);
    EXPECT_TRUE(holds("Photos/summer.jpg")) << ::testing::PrintToString(files);
    // Stops the client while the windows and the fake platform still exist, before the locals and
    // the fixture are torn down.
    runtime.stop();
}

} // namespace

} // namespace RUVED_UNITY_ID
