// The activity view while the client runs against the local platform: a
// refused upload becomes an error card that goes once retried, each refused
// folder move is warned with its path, and the files the client downloaded
// are listed as recent transfers.
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "app/startup/legacylinkwindows.h"
#include "gui/activity/activitypages.h"
#include "gui/activity/activityview.h"
#include "gui/activity/errorcards.h"
#include "gui/activity/errorslist.h"
#include "gui/activity/linkwindows.h"
#include "gui/activity/recentslist.h"
#include "gui/activity/rmovewindow.h"
#include "gui/shell/messageaggregator.h"
#include "gui/shell/messagedialog.h"
#include "gui/shell/tolvanemainwindow.h"
#include "gui/shell/tolvanemessagebox.h"
#include "gui/tolvanebutton.h"
#include "gui/tolvanelabels.h"
#include "resources/resources_init.h"
#include "tests/scenarios/scenario_fixture.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <filesystem>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// Pictures of the view for the documentation, when asked for.
void keep_picture(QWidget* window, const char* name)
{
    QTest::qWait(50);
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    if (const char* folder = getenv("RUVED_ACTIVITY_PICTURES")) {
        EXPECT_TRUE(picture.save(QString(folder) + "/" + name, "PNG"));
    }
}

// Turns seconds into the int milliseconds that qWaitFor takes, after ruvedtest::scaled has
// adjusted them to the test run. With a factor of 1, 60 becomes 60000.
int limit_ms(int seconds)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                ruvedtest::scaled(std::chrono::seconds(seconds)))
                                .count());
}

// The scenario fixture supplies the client, the local folder and the platform; this class adds the
// main window controller with its updater and an ActivityView. Tests that show the view call
// start_view() once the client is idle, then change files or rights and wait for the view, a
// message or the platform to follow.
class ActivityRoad : public ScenarioTest
{
protected:
    ActivityRoad()
    {
        init_ruved_resources();
        TolvaneMainWindow::hooks hooks;
        hooks.updater_sources = [] {
            // Keeps the program's own sources and replaces just the connection state, so the
            // records and transfers shown are those of the running client.
            guiupdater_sources sources = guiupdater_sources::program();
            sources.connection_state = [] {
                return static_cast<unsigned int>(brinx::connectionstate::connected);
            };
            return sources;
        };
        // The link requests run their windows as the start-up has them run.
        legacylinkwindows::fill(hooks);
        controller = std::make_unique<TolvaneMainWindow>(hooks);
    }
    ~ActivityRoad() override
    {
        // Stopping comes first, so that the events flushed below are the last ones from the
        // updater.
        controller->stop();
        // Signals the updater queued run now, while this test's home exists.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        for (QWidget* top : QApplication::topLevelWidgets())
            top->close();
        // Deferred deletions are asked for by type because processEvents() does not run them here.
        // Windows that delete themselves on close would otherwise outlive the test.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    void start_view()
    {
        controller->start_gui_refresh();
        view.follow(controller->updater());
        view.show();
    }

    std::unique_ptr<TolvaneMainWindow> controller;
    ActivityView view;
};

TEST_F(ActivityRoad, ARefusedUploadIsACardThatGoesWhenRetriedSuccessfully)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    start_view();
    // The content below is 20 bytes long, well over this quota of 4, so the platform has to refuse
    // it.
    ASSERT_TRUE(platform.tree().set_quota(static_cast<std::uint64_t>(work), 4));
    const std::string content = "more than four bytes";
    local_file("report.txt", content);

    TolvaneErrorsList* errors = view.errors()->list();
    // The engine tries the upload again a few times, each refusal replacing
    // the record: the card to retry is the one left once they stop.
    const auto shown_ids = [errors] {
        std::vector<unsigned int> ids;
        for (int row = 0; row < errors->count(); ++row)
            ids.push_back(static_cast<TolvaneErrorsListItem*>(errors->item(row))->errorId());
        return ids;
    };
    std::vector<unsigned int> seen;
    QElapsedTimer steady;
    steady.start();
    // Ends once the list is not empty and its ids have been the same for more than 1500 ms. Each
    // change restarts the clock: if id 5 is replaced by id 6 after 900 ms, the wait starts again
    // from 0. Clicking earlier could hit a card that is about to be replaced.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const std::vector<unsigned int> now = shown_ids();
            if (now != seen) {
                seen = now;
                steady.restart();
            }
            return !seen.empty() && steady.elapsed() > 1500;
        },
        limit_ms(60)))
        << log_tail();
    ASSERT_EQ(1u, seen.size()) << "one record for the file";
    // Looked up by the id that stayed, not by its row.
    auto* card = dynamic_cast<InsufficientRemoteStorageErrorWidget*>(errors->card(seen.front()));
    ASSERT_NE(nullptr, card) << "the platform's refusal is a quota card";
    EXPECT_EQ(QStringLiteral("bRetry"), card->action_button()->objectName());
    EXPECT_TRUE(view.errors()->empty_label()->isHidden());
    EXPECT_FALSE(on_platform("report.txt", content));
    view.menu()->set_active_tab(2u);
    keep_picture(&view, "activity_errors.png");

    // The quota must be lifted before the click, or the retry would be refused like the attempts
    // before it.
    ASSERT_TRUE(platform.tree().set_quota(static_cast<std::uint64_t>(work), std::nullopt));
    QTest::mouseClick(card->action_button(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ASSERT_TRUE(QTest::qWaitFor([&] { return errors->count() == 0; }, limit_ms(60))) << log_tail();
    EXPECT_FALSE(view.errors()->empty_label()->isHidden());
    // A separate wait, because the card can go before the upload has arrived on the platform.
    ASSERT_TRUE(QTest::qWaitFor([&] { return on_platform("report.txt", content); }, limit_ms(60)))
        << log_tail();
}

TEST_F(ActivityRoad, EachRefusedFolderMoveIsWarnedWithItsPath)
{
    local_folder("A");
    local_folder("B");
    local_folder("C");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    start_view();
    std::vector<MessageDialog*> boxes;
    // The connection is kept so that it can be cut before the boxes are examined; the slot writes
    // to a local vector and must not outlive it.
    const QMetaObject::Connection seen =
        QObject::connect(MessageAggregator::getInstance(), &MessageAggregator::shown,
                         [&boxes](MessageDialog* box) { boxes.push_back(box); });
    ruvedtest::NodeRights rights;
    rights.write = false;
    // Set after the client is idle and before the first rename, so B is already on the platform
    // and both moves meet the missing write right.
    ASSERT_TRUE(platform.tree().set_rights(remote_id("B"), account.id, rights, account.id));

    // The second refusal comes while the first warning is still open.
    local_rename("A", "B/A");
    // Waiting for the first warning before the second rename fixes the order of boxes, which the
    // loop below relies on when it pairs boxes[0] with B/A and boxes[1] with B/C.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 1; }, limit_ms(60))) << log_tail();
    local_rename("C", "B/C");
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.size() == 2; }, limit_ms(60))) << log_tail();
    QObject::disconnect(seen);
    EXPECT_EQ(move_denied::shown(), nullptr) << "the move-denied dialog is not what tells it";
    const QString text = QStringLiteral("Folder move forbidden by the platform, you either don't have the "
                                        "permission or a folder with the same "
                                        "name already exists\n");
    int shown = 0;
    for (const char* moved : {"B/A", "B/C"}) {
        MessageDialog* box = boxes[static_cast<std::size_t>(shown++)];
        EXPECT_TRUE(box->isVisible());
        // The path told is the refused destination, B/A and not A.
        EXPECT_EQ(text + QString::fromStdString(local(moved)), box->textLabel()->text());
        EXPECT_EQ(QString::fromStdString(local(moved)), box->detailsText()->toPlainText());
    }
    keep_picture(boxes.front(), "activity_move_refused.png");
    for (MessageDialog* box : boxes) {
        // The box deletes itself once answered, so the raw pointer is dangling afterwards. The
        // guarded pointer turns null and makes the deletion visible.
        QPointer<MessageDialog> guarded(box);
        QTest::mouseClick(box->button(MessageDialog::Ok), Qt::LeftButton);
        EXPECT_TRUE(QTest::qWaitFor([&guarded] { return guarded.isNull(); }, 5000));
    }
    // The folders are put back where the platform has them.
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
            // Both folders were moved locally and refused remotely, so the client has to undo both
            // renames on disk.
            return std::filesystem::is_directory(local("A")) && std::filesystem::is_directory(local("C"));
        },
        limit_ms(30)));
}

TEST_F(ActivityRoad, RecentTransfersListWhatTheClientDownloaded)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    start_view();
    remote_file("minutes.txt", "minutes of the meeting");
    remote_file("plan.pdf", "the plan");

    TolvaneRecentsList* recents = view.recents()->list();
    // Searches by path because the order in which the two downloads finish is not fixed.
    const auto listed = [recents](const std::string& path) {
        for (int row = 0; row < recents->count(); ++row)
            if (recents->row(row)->path() == path)
                return true;
        return false;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return listed(local("minutes.txt")) && listed(local("plan.pdf")); },
                                limit_ms(60)))
        << log_tail();
    EXPECT_TRUE(view.recents()->empty_label()->isHidden());
    // Checked after both files are listed, so a third row would be a transfer that was not one of
    // these downloads.
    EXPECT_EQ(2, recents->count()) << "only what was downloaded";
    view.menu()->set_active_tab(1u);
    keep_picture(&view, "activity_recents.png");
}

// The error box open now, null when none.
TolvaneMessageBox* error_box()
{
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* box = qobject_cast<TolvaneMessageBox*>(top))
            if (box->isVisible())
                return box;
    return nullptr;
}

// What a link window that runs modally showed: its class, then the text of
// its error box, which is accepted.
struct modal_link_window
{
    QString window;
    QString error;
};

// Watches, from inside the window's own event loop, for the link window and
// its error box.
modal_link_window answer_link_window(const std::function<void()>& request, int limit)
{
    // The request may block in the modal window's event loop, so the answer cannot be given after
    // it returns. A timer started beforehand keeps firing inside that loop, notes the window's
    // class and accepts the error box.
    modal_link_window seen;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&seen] {
        // The window is noted before the box is accepted, since accepting it closes the window and
        // its class could no longer be read.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->isVisible() && qobject_cast<LegacyLinkWindow*>(top) != nullptr)
                seen.window = QString::fromLatin1(top->metaObject()->className());
        if (TolvaneMessageBox* box = error_box()) {
            seen.error = box->textLabel()->text();
            box->accept();
        }
    });
    // Must start before request(), which may not return until the box has been accepted.
    watch.start(20);
    request();
    // Covers both ways a request can run. If it blocked, the error is already noted and the window
    // gone; if it returned at once, this wait runs the event loop that lets the timer do its work.
    const bool ended = QTest::qWaitFor(
        [&seen] {
            if (seen.error.isEmpty())
                return false;
            for (QWidget* top : QApplication::topLevelWidgets())
                if (top->isVisible() && qobject_cast<LegacyLinkWindow*>(top) != nullptr)
                    return false;
            return true;
        },
        limit);
    EXPECT_TRUE(ended) << "the window closes once its error is read";
    return seen;
}

TEST_F(ActivityRoad, LinkRequestsOnTheBusOpenTheFirstGenerationLinkWindows)
{
    local_folder("Drop");
    local_file("report.txt", "quarterly figures");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    start_view();
    msgdispatch* bus = msgdispatch::get_instance();

    const modal_link_window download = answer_link_window(
        [&] {
            auto* request = new genericcontainer<std::string>();
            // Download paths travel as a list of strings, even for one file.
            request->set(containerkeys::DLINK_PATHS, std::list<std::string>{local("report.txt")});
            request->set(containerkeys::DLINK_TASKID, task_id);
            bus->add_to_group(request, containerkeys::DLINK_GROUP);
        },
        limit_ms(60));
    EXPECT_EQ(QStringLiteral("DlinkWindow"), download.window);
    // The client makes no first-generation link: the window says so.
    EXPECT_EQ(QStringLiteral("The creation of the share link has failed."), download.error);

    const modal_link_window upload = answer_link_window(
        [&] {
            auto* request = new genericcontainer<std::string>();
            // The deposit request carries its folder as a plain string, not as a list; the value
            // type has to match the key.
            request->set(containerkeys::ULINK_PATHS, local("Drop"));
            request->set(containerkeys::ULINK_TASKID, task_id);
            bus->add_to_group(request, containerkeys::ULINK_GROUP);
        },
        limit_ms(60));
    EXPECT_EQ(QStringLiteral("ulink_window"), upload.window);
    EXPECT_EQ(QStringLiteral("The creation of the deposit link has failed."), upload.error);
}

TEST_F(ActivityRoad, CancellingADownloadLinkDeletesNoShareLink)
{
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    // Starts from the program's own operations and replaces create alone, so the cancel below runs
    // the program's real removal.
    legacy_link_operations operations = DlinkWindow::program_operations(task_id, {local("report.txt")});
    // A link as a creation would give it: its id is a download link's.
    operations.create = [this](std::list<legacy_link_record>& records) {
        legacy_link_record record;
        record.id = 41;
        record.key = "TV-abc";
        record.file = local("report.txt");
        records.push_back(record);
        return true;
    };
    DlinkWindow window(nullptr, platform.base_url(), operations);
    QSignalSpy rejected(&window, &QDialog::rejected);
    window.start();
    // Both conditions are needed: a window that is idle but has no link would have nothing to
    // cancel.
    ASSERT_TRUE(QTest::qWaitFor([&window] { return !window.busy() && !window.link_url().empty(); }, 10000));
    QTest::mouseClick(window.cancel_button(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    EXPECT_TRUE(QTest::qWaitFor([&rejected] { return rejected.count() == 1; }, 10000)) << "the window closes";
    // Cancelling counts as a success: the window closes and forgets its link without an error.
    EXPECT_EQ(nullptr, error_box());
    EXPECT_TRUE(window.link_url().empty());
    // Goes through what the platform was asked. rfind with position 0 tests for a prefix: a DELETE
    // of /api/share/41 would fail the test, while a GET of the same target would not. The id 41
    // belongs to a download link, and a share link with the same number must stay untouched.
    for (const RecordedRequest& request : platform.requests())
        EXPECT_FALSE(request.method == "DELETE" && request.target.rfind("/api/share/", 0) == 0)
            << "a share link deleted by a download link's id: " << request.target;
}

} // namespace

} // namespace RUVED_UNITY_ID
