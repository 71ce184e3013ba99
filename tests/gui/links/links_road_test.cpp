// The whole road through the link windows: the client started against the
// local platform, files synchronised into the task's folder, then share links
// and upload links made, changed and deleted from their windows, recipients
// found by the platform's search and the e-mail sent by the platform.
#include "api/sharelinks.h"
#include "app/startup/appgroupproduct.h"
#include "app/startup/linkwindows.h"
#include "gui/links/configurationsharewidget.h"
#include "gui/links/linkrecords.h"
#include "gui/shell/displaymode.h"
#include "model/folders_manager.h"
#include "tests/gui/layout_faults.h"
#include "tests/gui/links/links_fixture.h"

#include <QClipboard>
#include <QComboBox>
#include <QCompleter>
#include <QDateTimeEdit>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QUrlQuery>

#include <future>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace linkstest;
using namespace ruvedtest;

// Works the share and upload link windows of a started client and checks the results where they
// land: the local platform's records, the clipboard, the notices and the captured mail links. The
// fixture adds a second account and some remote files, waits for them to be synchronised and keeps
// their ids and local paths. A test opens a window, acts on its widgets or emits their signals,
// and runs the GUI thread when the next step depends on an event, such as a search answer or a
// deferred deletion. Scripted platform answers supply the refusal, the changed key and the held
// search.
QString tr(const char* key)
{
    return internationalizationmanager::get(key);
}

// Pictures of the windows for the documentation, when asked for.
void keep_picture(QWidget* window, const char* name)
{
    QTest::qWait(50); // widgets added to a shown window show on the next turn
    // The window is grabbed even when no folder is set, so a window that cannot be drawn fails in
    // ordinary runs too.
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    if (const char* folder = getenv("RUVED_LINKS_PICTURES")) {
        EXPECT_TRUE(picture.save(QString(folder) + "/" + name, "PNG"));
    }
}

class LinksRoadTest : public LinksTest
{
protected:
    void SetUp() override
    {
        // This account is what the recipient search finds; its e-mail address and full name come
        // back in the completion text.
        FakeAccount bob;
        bob.login = "bob";
        bob.password = "bob's own";
        bob.firstname = "Bob";
        bob.lastname = "Durand";
        bob.email = "bob.durand@example.invalid";
        platform.add_account(bob);
        file_id = remote_file("Report.pdf", "quarterly figures");
        folder_id = remote_folder("Photos");
        remote_file("Photos/beach.jpg", "not really a picture");
        ASSERT_TRUE(start_client());
        ASSERT_TRUE(wait_idle());
        ASSERT_EQ(task_id, 1) << "link requests are resolved in the first task";
        file = QString::fromStdString(local("Report.pdf"));
        folder = QString::fromStdString(local("Photos"));
        // An idle client is not enough: the tests hand over local paths, so the file must already
        // be found in the folder table by its path.
        ASSERT_TRUE(pump_until([this] {
            return folders_manager::get_instance()->get_file_info(1, file.toStdString(), false) != nullptr;
        }));
    }

    // Waits for an exact number of rows. A function that returns a value cannot use ASSERT, so a
    // timeout is recorded and the last window found, possibly null, is returned; callers check it
    // before use.
    ShareLinkEmailWidget* share_window(int rows)
    {
        ShareLinkEmailWidget* window = nullptr;
        EXPECT_TRUE(pump_until([&] {
            window = open_window<ShareLinkEmailWidget>();
            return window != nullptr && window->rows().size() == rows;
        })) << "the share window shows its items";
        return window;
    }

    std::string log_text()
    {
        // The log is searched for something that must be absent, and a file read too early would
        // pass that check for nothing.
        QTest::qWait(600); // the writer's next flush
        return ruvedtest::read_file(log.path());
    }

    std::uint64_t file_id = 0;
    std::uint64_t folder_id = 0;
    // Absolute local paths of the two items; the ids above are the platform's, and the windows use
    // them as the keys of their rows.
    QString file;
    QString folder;
};

TEST_F(LinksRoadTest, CopyingCreatesTheLinkWithTheAccessExpiryAndPasswordChosen)
{
    // The QPointer turns null when the controller is deleted, which is how the tests see that a
    // window has finished.
    QPointer<ShareLinkEmailController> controller = ShareLinkEmailController::createLink({file, folder});
    ShareLinkEmailWidget* window = share_window(2);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->rows().keys(), (QList<quint64>{file_id, folder_id}));
    EXPECT_EQ(controller->sharedFolderIds(), QList<qint64>{static_cast<qint64>(folder_id)});

    window->linkConfigureButton()->click();
    ConfigurationShareWidget* page = window->settingsPage();
    // Once it has slid in, the page fills the window's pages.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Both conditions count: with the animation gone but the page not yet at its full
            // rectangle, the picture and the layout report would describe a passing state.
            return page->findChildren<QPropertyAnimation*>().isEmpty() &&
                   page->geometry() == page->parentWidget()->rect();
        },
        5000))
        << page->geometry().x() << "," << page->geometry().y();
    keep_picture(window->window(), "share-window-configure.png");
    EXPECT_EQ(guitest::layout_report(window->window()), "") << "the Configure page";
    page->protectionSwitch()->setChecked(true);
    page->generatePasswordButton()->click();
    const QString password = page->passwordEdit()->text();
    EXPECT_TRUE(QRegularExpression("^[a-z0-9]{16}$").match(password).hasMatch()) << password.toStdString();
    page->moveBackButton()->click();
    window->linkAccess()->setCurrentText(tr("TV_GUI_COMBOBOX_RIGHT_DOWNLOAD_ONLY"));
    // Taken before the copy, because the window goes away after it. The key, the expiry and the
    // link text are compared later with what the platform stored and the clipboard holds.
    const ShareLinkEmail chosen = window->record();
    const QString link = window->linkText()->text();
    EXPECT_EQ(link.toStdString(), address() + "/#share/" + chosen.key.toStdString());
    keep_picture(window->window(), "share-window.png");
    // "Select File or Folder" reads as one line of one size.
    const auto size_of = [&](const QString& text) {
        for (const QLabel* label : window->findChildren<QLabel*>())
            if (label->text() == text)
                return QFontInfo(label->font()).pixelSize();
        // A missing label gives -1. The check that the first size is above 0 keeps two missing
        // labels from passing as equal.
        return -1;
    };
    EXPECT_GT(size_of(linkrecords::text("UI_SELECT")), 0);
    EXPECT_EQ(size_of(linkrecords::text("UI_CHOICE")), size_of(linkrecords::text("UI_SELECT")));
    EXPECT_EQ(guitest::layout_report(window->window()), "");
    EXPECT_EQ(window->window()->windowTitle(), linkrecords::text("TV_GUI_SHARE"));

    window->copyButton()->click();
    ASSERT_TRUE(pump_until([&] { return controller.isNull(); })) << "the window closes after the copy";

    const auto shares = platform.sharing().shares();
    ASSERT_EQ(shares.size(), 1u);
    const ShareRecord& made = shares.begin()->second;
    // An exact comparison, so a third flag set by mistake would fail as well as a missing one.
    EXPECT_EQ(made.answer.value("flags").toInt(),
              ShareLinkEmail::DownloadOnly | ShareLinkEmail::PasswordProtected);
    EXPECT_EQ(made.password, password);
    EXPECT_EQ(made.answer.value("key").toString(), chosen.key);
    EXPECT_EQ(made.answer.value("expiration_date").toString(), chosen.expiration_date.toString(Qt::ISODate))
        << "the expiry sent is the one the window showed";
    const QJsonArray roots = made.answer.value("roots").toArray();
    ASSERT_FALSE(roots.isEmpty());
    EXPECT_EQ(roots.first().toObject().value("entity_type").toInt(), 1) << "the file first";
    EXPECT_EQ(QApplication::clipboard()->text(), link);
    const auto shown = notices->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], std::make_pair(tr("TV_GUI_NOTIFICATION_LINK_COPIED"), link));
    EXPECT_EQ(log_text().find(password.toStdString()), std::string::npos) << "the password is never logged";
}

TEST_F(LinksRoadTest, TheCopiedLinkCarriesTheKeyThePlatformAnswered)
{
    // The scripted answer echoes the request's body with another key in place of the one the
    // window proposed. A client that copied its own proposal would then put a link on the
    // clipboard that does not match the answer.
    platform.script(
        "POST", "/api/share", {FaultStep::rewritten([](const std::string&, const std::string& body) {
            QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(body)).object();
            answer.insert("key", "PlatformsOwnKey42");
            return QJsonDocument(answer).toJson().toStdString();
        })});
    ShareLinkEmailController::createLink({file});
    ShareLinkEmailWidget* window = share_window(1);
    ASSERT_NE(window, nullptr);
    window->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), address() + "/#share/PlatformsOwnKey42");
}

TEST_F(LinksRoadTest, EachItemIsSharedOnceAndOnlyWhatTheTaskSynchronises)
{
    local_file(".DS_Store", "finder state");
    const QString outside = QString::fromStdString(home.root());
    const QString ignored = QString::fromStdString(local(".DS_Store"));
    // Six paths must give two rows: the file and the folder come twice, while the ignored file and
    // the home root, which lies outside the task, are dropped.
    ShareLinkEmailController::createLink({file, ignored, folder, file, outside, folder});
    ShareLinkEmailWidget* window = share_window(2);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->rows().keys(), (QList<quint64>{file_id, folder_id}));

    emit window->folderRemoved(folder_id);
    EXPECT_EQ(window->rows().keys(), QList<quint64>{file_id});
    // The removed id must also leave the controller's memory of what is already shared, or this
    // second addition would be dropped as a duplicate.
    emit window->newFolderAdded(folder);
    EXPECT_TRUE(pump_until([&] { return window->rows().size() == 2; })) << "a removed folder can come back";
}

TEST_F(LinksRoadTest, ARefusedCreationKeepsTheWindowOpen)
{
    // One status is scripted, so the first request is refused and the second press below gets the
    // platform's ordinary answer.
    platform.script_statuses("POST", "/api/share", {403});
    QPointer<ShareLinkEmailController> controller = ShareLinkEmailController::createLink({file});
    ShareLinkEmailWidget* window = share_window(1);
    ASSERT_NE(window, nullptr);
    window->copyButton()->click();
    // Gives a deferred close the time to happen; checked at once, the window would still be there
    // even if the refusal had closed it.
    QTest::qWait(100);
    EXPECT_FALSE(controller.isNull());
    EXPECT_TRUE(window->isVisible());
    ASSERT_EQ(notices->shown().size(), 1u);
    EXPECT_EQ(notices->shown()[0].first, tr("TV_GUI_NOTIFICATION_LINK_NOT_COPIED"));
    EXPECT_TRUE(platform.sharing().shares().empty());
    window->copyButton()->click();
    EXPECT_EQ(platform.sharing().shares().size(), 1u) << "a new press asks again";
}

TEST_F(LinksRoadTest, ALinkTheWindowMadeIsDeletedByItsCancel)
{
    QPointer<ShareLinkEmailController> controller = ShareLinkEmailController::createLink({file});
    ShareLinkEmailWidget* window = share_window(1);
    ASSERT_NE(window, nullptr);
    window->copyButton()->click();
    ASSERT_EQ(platform.sharing().shares().size(), 1u);
    const std::uint64_t id = platform.sharing().shares().begin()->first;
    // The id is above 4294967295, so one cut to 32 bits would put another number in the deletion's
    // path and the request count below would be 0.
    EXPECT_GT(id, 0xFFFFFFFFULL) << "a 64-bit id";
    ASSERT_FALSE(controller.isNull()) << "deleted once the GUI thread runs again";
    // No events have run since the copy, so the controller still exists and knows the link it
    // made. Running the event loop before this line would let it be deleted first.
    emit window->cancel();
    EXPECT_TRUE(platform.sharing().shares().empty());
    EXPECT_EQ(platform.requests_to("/api/share/" + std::to_string(id)).size(), 1u);
    EXPECT_TRUE(pump_until([&] { return controller.isNull(); }));
}

TEST_F(LinksRoadTest, RecipientsFoundByTheSearchGetThePlatformsEmail)
{
    // The file manager's action opens the window.
    engine_appgroup_actions().share_link({file});
    ShareLinkEmailWidget* window = share_window(1);
    ASSERT_NE(window, nullptr);
    // Encoding matters here: a bare & would end the search value after "r". It travels as %26, the
    // = as %3D, the space as %20 and the é as its two UTF-8 bytes, %C3%A9.
    window->receiversEdit()->setText("r&d=1 é");
    ASSERT_TRUE(pump_until([&] { return !platform.requests_to("/api/invite/workflow").empty(); }));
    EXPECT_EQ(platform.requests_to("/api/invite/workflow").back().target,
              "/api/invite/workflow?search=r%26d%3D1%20%C3%A9")
        << "the text reaches the URL encoded";

    // Cleared first, so that the next search is for the typed name alone.
    window->receiversEdit()->clear();
    QTest::keyClicks(window->receiversEdit(), "durand");
    ASSERT_TRUE(pump_until([&] { return !window->completions()->stringList().isEmpty(); }));
    EXPECT_EQ(window->completions()->stringList(), QStringList{"bob.durand@example.invalid;;Bob Durand"});
    // Emitted in place of a choice in the popup. The completion holds address and name around
    // ";;", and only the address may reach the recipients checked below.
    emit window->receiversCompleter()->activated(window->completions()->stringList().first());
    QTest::keyClicks(window->subjectEdit(), "Quarterly figures");
    // A click on a disabled button does nothing, so this tells a missing recipient or subject
    // apart from a failed sending.
    ASSERT_TRUE(window->sendButton()->isEnabled());
    window->tabs()->setCurrentIndex(0);
    keep_picture(window->window(), "share-window-email.png");
    EXPECT_EQ(guitest::layout_report(window->window()), "") << "the email tab";
    window->sendButton()->click();

    const auto emails = platform.sharing().emails();
    ASSERT_EQ(emails.size(), 1u);
    EXPECT_EQ(emails[0].object, "Quarterly figures");
    EXPECT_EQ(emails[0].content, tr("TV_GUI_EMAIL_DEFAULT_BODY") + "Alice Martin");
    ASSERT_EQ(emails[0].recipients.size(), 1);
    EXPECT_EQ(emails[0].recipients[0].toObject(), QJsonObject({{"email", "bob.durand@example.invalid"}}));
    // Sending also creates a share, and the e-mail must refer to one the platform really holds.
    EXPECT_EQ(platform.sharing().shares().count(emails[0].share_id), 1u);
    const auto shown = notices->shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].first, tr("TV_GUI_NOTIFICATION_EMAIL_SENT"));
}

TEST_F(LinksRoadTest, TheWindowRunsAndClosesWhileASearchIsHeld)
{
    std::promise<void> release;
    // A shared future can be copied into the lambda, which a plain future cannot. The platform's
    // side waits on it until the test sets release.
    std::shared_future<void> released = release.get_future().share();
    std::promise<void> arrived;
    platform.script("GET", "/api/invite/workflow", {FaultStep::held([&arrived, released] {
                        arrived.set_value();
                        released.wait();
                    })});
    QPointer<ShareLinkEmailController> controller = ShareLinkEmailController::createLink({file});
    ShareLinkEmailWidget* window = share_window(1);
    ASSERT_NE(window, nullptr);
    QTest::keyClicks(window->receiversEdit(), "durand");
    std::future<void> reached = arrived.get_future();
    ASSERT_TRUE(pump_until([&] {
        // Polls with no wait: blocking here would stop the GUI thread, which has to run for the
        // typed text to become a search.
        return reached.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    })) << "the search reached the platform";

    int ticks = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&ticks] { ++ticks; });
    ticker.start(10);
    QTest::qWait(500);
    // At one tick per 10 ms, 500 ms give about 50; asking for 20 leaves room for a slow machine,
    // while a blocked GUI thread would stay far below.
    EXPECT_GE(ticks, 20) << "the GUI thread runs while the search waits";

    QElapsedTimer closing;
    closing.start();
    window->window()->close();
    // The limit of 2 seconds is longer than the 1 second allowed below, so a close that is merely
    // slow is reported with its measured time.
    ASSERT_TRUE(pump_until([&] { return controller.isNull(); }, 2000));
    EXPECT_LT(closing.elapsed(), 1000) << "closing does not wait for the search";
    EXPECT_EQ(ShareLinkEmailController::runningSearchThreads(), 1) << "the search is still held";
    // Must come before the test ends: the held thread cannot finish without it, and the fixture's
    // destructor waits for the search threads to reach zero.
    release.set_value();
    EXPECT_TRUE(pump_until([] { return ShareLinkEmailController::runningSearchThreads() == 0; }));
}

TEST_F(LinksRoadTest, AnUploadLinkIsMadeWithItsExpiryChangedAndDeleted)
{
    // The command server's request opens the window.
    link_command_windows(&displaymode::windows_shown).open_upload_link(folder.toStdString());
    UploadLinkWidget* window = nullptr;
    // The link is made by opening the window, without a press of any button, so a filled link text
    // is the sign that the platform has answered.
    ASSERT_TRUE(pump_until([&] {
        window = open_window<UploadLinkWidget>();
        return window != nullptr && !window->linkText()->text().isEmpty();
    }));
    const auto links = platform.sharing().upload_links();
    ASSERT_EQ(links.size(), 1u);
    // A copy of the record as first made, to compare with the window before the expiry is changed.
    const UploadLinkRecord made = links.begin()->second;
    EXPECT_EQ(made.folder_id, folder_id);
    EXPECT_EQ(window->linkText()->text().toStdString(), address() + "/ul/" + made.key.toStdString());
    const QDateTime shown = window->expiryEdit()->dateTime();
    EXPECT_EQ(made.expiration_date, shown.toString(Qt::ISODate)) << "the expiry shown is the expiry sent";
    EXPECT_GT(shown, QDateTime::currentDateTime().addDays(29));
    EXPECT_FALSE(window->optionsFrame()->isVisible()) << "the options start collapsed";
    window->optionsButton()->setChecked(true);
    EXPECT_TRUE(window->optionsFrame()->isVisible());
    keep_picture(window->window(), "upload-link-window.png");
    EXPECT_EQ(guitest::layout_report(window->window()), "");
    const QDateTime later(QDate::currentDate().addDays(7), QTime(15, 30), Qt::LocalTime);
    window->expiryEdit()->setDateTime(later);
    window->saveButton()->click();
    EXPECT_FALSE(window->optionsFrame()->isVisible()) << "saving closes the options";
    // Read again from the platform by the same id, which shows that saving changed the existing
    // link.
    EXPECT_EQ(platform.sharing().upload_link(links.begin()->first)->expiration_date,
              later.toString(Qt::ISODate));

    window->copyButton()->click();
    EXPECT_EQ(QApplication::clipboard()->text(), window->linkText()->text());
    window->emailButton()->click();
    // The fixture's mail opener collects the address in mails, so no mail program is started.
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_TRUE(QUrlQuery(mails[0]).queryItemValue("subject", QUrl::FullyDecoded).endsWith("Photos"));

    emit window->cancel();
    EXPECT_TRUE(platform.sharing().upload_links().empty());
    EXPECT_TRUE(pump_until([] { return open_window<UploadLinkWidget>() == nullptr; }));
}

TEST_F(LinksRoadTest, AnUploadLinkOnAFileIsRefusedWithoutAsking)
{
    UploadLinkController::createLink(file);
    UploadLinkWidget* window = nullptr;
    ASSERT_TRUE(pump_until([&] {
        window = open_window<UploadLinkWidget>();
        // The window opens even for a file and shows the refusal among its items; waiting for that
        // notice makes sure the checks below see the final state.
        return window != nullptr && window->items()->findChild<QWidget*>("refusalNotice") != nullptr;
    }));
    EXPECT_FALSE(window->copyButton()->isEnabled());
    EXPECT_FALSE(window->emailButton()->isEnabled());
    EXPECT_TRUE(window->saveButton()->isEnabled());
    EXPECT_TRUE(window->linkText()->text().isEmpty());
    // No request may have gone out: the client decides by itself that a file cannot take an upload
    // link.
    EXPECT_TRUE(platform.requests_to("/api/ulink").empty());
}

} // namespace RUVED_UNITY_ID
