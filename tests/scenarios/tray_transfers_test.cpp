// The tray popup while the client runs against the local platform: the
// files the platform sends appear as rows of the main menu, their progress
// moves and the finished rows go.
#include "gui/tray/mainmenucontroller.h"
#include "gui/tray/mainmenustatus.h"
#include "gui/tray/mainmenuwidget.h"
#include "gui/tray/mainwindowcontroller.h"
#include "gui/tray/transferdelegate.h"
#include "gui/tray/trayicon.h"
#include "resources/resources_init.h"
#include "tests/scenarios/scenario_fixture.h"

#include <QFileInfo>
#include <QStandardItemModel>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <map>
#include <set>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// What the list showed of one file.
struct row_seen
{
    bool appeared = false;
    bool moved = false; // a value strictly between 0 and the size
    bool finished = false;
    bool removed = false;
    unsigned long long size = 0;
};

class TrayTransfers : public ScenarioTest
{
protected:
    ~TrayTransfers() override { TrayIcon::destroy(); }

    // Follows every row of the menu's model by file name.
    void watch(MainMenuWidget* menu)
    {
        QStandardItemModel* model = menu->model();
        const auto note = [this, model](int row) {
            const TransferItem* item = dynamic_cast<TransferItem*>(model->item(row));
            if (item == nullptr || item->getPath().isEmpty())
                return;
            row_seen& seen = rows[QFileInfo(item->getPath()).fileName().toStdString()];
            seen.appeared = true;
            seen.size = std::max(seen.size, item->getMaxValue());
            if (item->getValue() > 0 && item->getValue() < item->getMaxValue())
                seen.moved = true;
            if (item->getState() == TransferItem::Finished)
                seen.finished = true;
        };
        QObject::connect(model, &QStandardItemModel::rowsInserted, menu,
                         [this, model, note](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 note(row);
                                 // A transfer tried again comes back in a new row: that one counts.
                                 if (const auto* item = dynamic_cast<TransferItem*>(model->item(row)))
                                     unexplained.erase(QFileInfo(item->getPath()).fileName().toStdString());
                             }
                         });
        QObject::connect(model, &QStandardItemModel::dataChanged, menu,
                         [note](const QModelIndex& from, const QModelIndex& to) {
                             for (int row = from.row(); row <= to.row(); ++row)
                                 note(row);
                         });
        QObject::connect(model, &QStandardItemModel::rowsAboutToBeRemoved, menu,
                         [this, menu, model, note](const QModelIndex&, int first, int last) {
                             for (int row = first; row <= last; ++row) {
                                 note(row);
                                 if (const auto* item = dynamic_cast<TransferItem*>(model->item(row))) {
                                     const std::string name =
                                         QFileInfo(item->getPath()).fileName().toStdString();
                                     rows[name].removed = true;
                                     if (item->getState() != TransferItem::Finished) {
                                         unexplained.insert(name);
                                         just_removed.insert(name);
                                         // Past this turn of the event loop no purge took it.
                                         QTimer::singleShot(0, menu, [this] { just_removed.clear(); });
                                     }
                                 }
                             }
                         });
    }

    // A row taken before its end is shown must have gone with the list's
    // purge when the status turns "up to date": the controller sends that
    // status in the same call as the purge, so only the rows removed in
    // this turn of the event loop are explained by it (a later refresh
    // explains nothing).
    void watch(MainMenuController* controller)
    {
        QObject::connect(controller, &MainMenuController::stateChanged, controller,
                         [this](const QString& icon, const QString&) {
                             if (icon != STATE_UPTODATE_ICON)
                                 return;
                             for (const std::string& name : just_removed)
                                 unexplained.erase(name);
                             just_removed.clear();
                         });
    }

    std::map<std::string, row_seen> rows;
    std::set<std::string> unexplained;
    std::set<std::string> just_removed;
};

TEST_F(TrayTransfers, TheFilesOfThePlatformAppearMoveAndGo)
{
    init_ruved_resources();
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    // The user opens the popup, as a click on the icon does.
    TrayIcon::getInstance()->onClicked(QSystemTrayIcon::Trigger);
    MainWindowController* window = TrayIcon::getInstance()->currentController();
    ASSERT_NE(window, nullptr);
    MainMenuWidget* menu = window->mainMenu();
    ASSERT_NE(menu, nullptr);
    watch(menu);
    ASSERT_NE(window->mainMenuController(), nullptr);
    watch(window->mainMenuController());

    const std::string big(48 * 1024 * 1024, 'b');
    const std::string other(32 * 1024 * 1024, 'o');
    remote_file("video.mp4", big);
    remote_file("archive.zip", other);
    remote_file("empty.txt", "");

    // Each row goes once its file is whole on disk. A transfer tried again
    // leaves its row and comes back in a new one, so the first removal alone
    // does not end the wait.
    const auto whole = [&](const char* name, std::size_t size) {
        std::error_code error;
        return std::filesystem::file_size(local(name), error) == size && !error;
    };
    const bool done = QTest::qWaitFor(
        [&] {
            return rows["video.mp4"].removed && rows["archive.zip"].removed &&
                   menu->model()->rowCount() == 0 &&
                   ((rows["video.mp4"].finished && rows["archive.zip"].finished) ||
                    (whole("video.mp4", big.size()) && whole("archive.zip", other.size())));
        },
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                             ruvedtest::scaled(std::chrono::seconds(120)))
                             .count()));
    ASSERT_TRUE(done) << log_tail();
    for (const char* name : {"video.mp4", "archive.zip"}) {
        const row_seen& seen = rows[name];
        EXPECT_TRUE(seen.appeared) << name;
        EXPECT_TRUE(seen.moved) << name << ": the bar moved between 0 and the size";
        EXPECT_TRUE(seen.removed) << name;
    }
    // Each row showed its end, or went with an "up to date" purge (which
    // may come while the last downloads still run).
    EXPECT_TRUE(unexplained.empty()) << "a row went without its end and without a purge: "
                                     << (unexplained.empty() ? std::string() : *unexplained.begin());
    EXPECT_EQ(rows["video.mp4"].size, big.size());
    EXPECT_EQ(rows["archive.zip"].size, other.size());
    ASSERT_TRUE(wait_idle());
    expect_both_sides(
        {{"video.mp4", md5_hex(big)}, {"archive.zip", md5_hex(other)}, {"empty.txt", md5_hex("")}});
}

} // namespace

} // namespace RUVED_UNITY_ID
