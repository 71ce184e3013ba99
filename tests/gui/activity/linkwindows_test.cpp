// The first-generation link windows with their platform work given by the
// test: creation, copy, mail, password, cancel, and a window closed while
// its worker still runs.
#include "gui/activity/linkwindows.h"
#include "gui/shell/tolvanemessagebox.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/activity/activity_fixture.h"

#include <QClipboard>
#include <QDateEdit>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QUrlQuery>
#include <atomic>
#include <future>

namespace RUVED_UNITY_ID {

namespace {

using activitytest::ActivityTest;

// The windows build a link as this address, then /dl/ for a download or /ul/ for a deposit, then
// the record's key.
constexpr const char* platform = "https://drive.example.com";

// The id and key are fixed, so tests can look for 41 in a deletion and for TV-abc in an address;
// the file is what varies.
legacy_link_record record(const std::string& file)
{
    legacy_link_record r;
    r.id = 41;
    r.key = "TV-abc";
    r.file = file;
    return r;
}

// The records are captured by value because create runs later, on the window's worker, when the
// caller's temporary list is gone.
legacy_link_operations made(std::list<legacy_link_record> records)
{
    legacy_link_operations operations;
    operations.create = [records](std::list<legacy_link_record>& out) {
        out = records;
        return true;
    };
    return operations;
}

void click(TolvaneButton* button)
{
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
}

// Each window gets its platform work as a legacy_link_operations. start() hands create to a
// worker, busy() stays true until the answer is handled, and the tests let the event loop run
// through settle() before they read the window. Mails are caught in mails instead of reaching a
// mail program.
class LinkWindows : public ActivityTest
{
protected:
    LinkWindows()
    {
        // The opener is static and captures this fixture, so the destructor has to clear it or a
        // later window would call into a destroyed test.
        LegacyLinkWindow::set_mail_opener([this](const QUrl& url) { mails.push_back(url); });
    }
    ~LinkWindows() override { LegacyLinkWindow::set_mail_opener({}); }

    static bool settle(LegacyLinkWindow& window)
    {
        // Waiting runs the event loop, which the worker's answer needs to reach the window. A
        // settled window may still be about to show its error box, so tests wait for the box
        // separately.
        return QTest::qWaitFor([&window] { return !window.busy(); }, 10000);
    }
    // The error box open now, null when none.
    static TolvaneMessageBox* error_box()
    {
        // The box is searched among the top-level widgets because the window gives no access to
        // it. Invisible boxes are skipped, so one that was already answered is not taken for a new
        // one.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (auto* box = qobject_cast<TolvaneMessageBox*>(top))
                if (box->isVisible())
                    return box;
        return nullptr;
    }

    std::vector<QUrl> mails;
};

TEST_F(LinkWindows, AFailedCreationShowsTheErrorAndRejects)
{
    legacy_link_operations operations;
    operations.create = [](std::list<legacy_link_record>&) { return false; };
    DlinkWindow window(nullptr, platform, operations);
    QSignalSpy rejected(&window, &QDialog::rejected);
    window.start();
    ASSERT_TRUE(settle(window));
    ASSERT_TRUE(QTest::qWaitFor([] { return error_box() != nullptr; }, 5000));
    EXPECT_EQ(QStringLiteral("The creation of the share link has failed."), error_box()->textLabel()->text());
    // The window stays open behind its error box; the rejection follows once the box is accepted.
    EXPECT_EQ(0, rejected.count());
    error_box()->accept();
    EXPECT_TRUE(QTest::qWaitFor([&rejected] { return rejected.count() == 1; }, 5000));
}

TEST_F(LinkWindows, AFolderWithoutTheWriteRightSaysSoInsteadOfTheCreationError)
{
    legacy_link_operations operations;
    operations.create = [](std::list<legacy_link_record>&) { return false; };
    // Atomic because the worker writes it while the GUI thread reads it.
    std::atomic<bool> asked_on_gui{false};
    QThread* gui = QThread::currentThread();
    operations.folder_writable = [&asked_on_gui, gui] {
        asked_on_gui = QThread::currentThread() == gui;
        // An answer of 0 means not writable and turns the failed creation into the message about
        // rights.
        return 0;
    };
    ulink_window window(nullptr, "/home/jane/Brindlecove/Drop", platform, operations);
    window.start();
    ASSERT_TRUE(settle(window));
    ASSERT_TRUE(QTest::qWaitFor([] { return error_box() != nullptr; }, 5000));
    EXPECT_EQ(QStringLiteral("Insufficient rights."), error_box()->textLabel()->text());
    EXPECT_FALSE(asked_on_gui) << "the platform is asked off the GUI thread";
    error_box()->accept();
}

TEST_F(LinkWindows, CopyPutsTheAddressOnTheClipboardAndCloses)
{
    DlinkWindow window(nullptr, platform, made({record("/home/jane/Report.pdf")}));
    QSignalSpy accepted(&window, &QDialog::accepted);
    window.start();
    ASSERT_TRUE(settle(window));
    EXPECT_EQ("https://drive.example.com/dl/TV-abc", window.link_url());
    EXPECT_EQ(QStringLiteral("1 attachment:"), window.title_label()->text());
    click(window.copy_button());
    EXPECT_EQ(QStringLiteral("https://drive.example.com/dl/TV-abc"), QGuiApplication::clipboard()->text());
    // No wait is needed: the click copies and closes before it returns.
    EXPECT_EQ(1, accepted.count());
}

TEST_F(LinkWindows, TheMailIsBuiltAsQueryItems)
{
    // Two records but one shared key: the title counts the records, while the body holds a single
    // address.
    DlinkWindow window(nullptr, platform,
                       made({record("/home/jane/a&b=c?.pdf"), record("/home/jane/two.pdf")}));
    window.start();
    ASSERT_TRUE(settle(window));
    EXPECT_EQ(QStringLiteral("2 attachments:"), window.title_label()->text());
    click(window.mail_button());
    ASSERT_EQ(1u, mails.size());
    EXPECT_EQ(QStringLiteral("mailto"), mails[0].scheme());
    // The items are read back decoded, so line breaks, brackets and the address must have survived
    // the encoding as parts of one item.
    const QUrlQuery query(mails[0]);
    EXPECT_EQ(QStringLiteral("[https://drive.example.com] Items to download"),
              query.queryItemValue(QStringLiteral("subject"), QUrl::FullyDecoded));
    EXPECT_EQ(
        QStringLiteral("Hello,\n\nHere are the items to download :\n\nhttps://drive.example.com/dl/TV-abc"),
        query.queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded));

    // A deposit link has another body: three line breaks, no greeting, and a /ul/ address.
    ulink_window deposit(nullptr, "/home/jane/Drop", platform, made({record("/home/jane/Drop")}));
    deposit.start();
    ASSERT_TRUE(settle(deposit));
    click(deposit.mail_button());
    ASSERT_EQ(2u, mails.size());
    EXPECT_EQ(QStringLiteral("\n\n\nhttps://drive.example.com/ul/TV-abc"),
              QUrlQuery(mails[1]).queryItemValue(QStringLiteral("body"), QUrl::FullyDecoded));
}

TEST_F(LinkWindows, PasswordsAreHiddenUntilShownAndComeFromTheSecureSource)
{
    DlinkWindow window(nullptr, platform, made({record("/a")}));
    // The window is not started here; the password field and its buttons work without a link.
    EXPECT_EQ(QLineEdit::Password, window.password_field()->echoMode());
    window.password_button_clicked();
    const QString first = window.password_field()->text();
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[A-Za-z0-9]{16}$")).match(first).hasMatch())
        << first.toStdString();
    window.password_button_clicked();
    // With 62 possible characters in 16 places, two equal passwords by chance can be ruled out.
    EXPECT_NE(first, window.password_field()->text());
    window.password_show_button()->click();
    EXPECT_EQ(QLineEdit::Normal, window.password_field()->echoMode());
    window.password_show_button()->click();
    EXPECT_EQ(QLineEdit::Password, window.password_field()->echoMode());
}

TEST_F(LinkWindows, CancelClosesOnlyOnceThePlatformDeletedTheLink)
{
    legacy_link_operations operations = made({record("/a")});
    bool answer = false;
    std::vector<unsigned long long> asked;
    // answer and asked are shared with the worker by reference, without a lock. The test touches
    // them again only after the removal has finished.
    operations.remove = [&answer, &asked](const std::list<legacy_link_record>& records) {
        asked.push_back(records.front().id);
        return answer;
    };
    DlinkWindow window(nullptr, platform, operations);
    QSignalSpy rejected(&window, &QDialog::rejected);
    window.start();
    ASSERT_TRUE(settle(window));
    click(window.cancel_button());
    ASSERT_TRUE(settle(window));
    ASSERT_TRUE(QTest::qWaitFor([] { return error_box() != nullptr; }, 5000));
    error_box()->accept();
    EXPECT_EQ(0, rejected.count()) << "the link is still there: the window stays";
    // The refused deletion must leave the link in the window, so that a second cancel can ask
    // again.
    EXPECT_EQ("https://drive.example.com/dl/TV-abc", window.link_url());
    answer = true;
    click(window.cancel_button());
    EXPECT_TRUE(QTest::qWaitFor([&rejected] { return rejected.count() == 1; }, 5000));
    // One request per click, each with the id of the created record.
    EXPECT_EQ((std::vector<unsigned long long>{41, 41}), asked);
    EXPECT_TRUE(window.link_url().empty());
}

TEST_F(LinkWindows, AWindowClosedWhileItsWorkerRunsIsNeverTouchedByIt)
{
    std::promise<void> release;
    // The shared future is a gate: create blocks on it until the test has destroyed the window,
    // which makes the order of events certain.
    std::shared_future<void> released = release.get_future().share();
    std::atomic<bool> finished{false};
    legacy_link_operations operations;
    operations.create = [released, &finished](std::list<legacy_link_record>& out) {
        released.wait();
        out.push_back(record("/late"));
        finished = true;
        return true;
    };
    QPointer<DlinkWindow> window = new DlinkWindow(nullptr, platform, operations);
    window->start();
    EXPECT_TRUE(window->busy());
    // The worker is still blocked at this point and is released on the next line. A destructor
    // that waited for its worker would hang here.
    delete window.data();
    release.set_value();
    ASSERT_TRUE(QTest::qWaitFor([&finished] { return finished.load(); }, 5000));
    // Gives an answer queued by the worker time to be delivered; handling it must not reach the
    // deleted window.
    QTest::qWait(50);
    EXPECT_TRUE(window.isNull());
}

TEST_F(LinkWindows, GoToOpensOnlyThePlatformsAddress)
{
    DlinkWindow ours(nullptr, platform, made({record("/a")}));
    ours.start();
    ASSERT_TRUE(settle(ours));
    ours.goto_button_clicked();
    DlinkWindow other(nullptr, "https://evil.example.org", made({record("/a")}));
    other.start();
    ASSERT_TRUE(settle(other));
    other.goto_button_clicked();
    // The second window builds its link on another host, and the single entry shows that this one
    // was not opened.
    EXPECT_EQ((std::vector<std::string>{"https://drive.example.com/dl/TV-abc"}), desktop->opened());
}

TEST_F(LinkWindows, SaveSendsTheOptionsAndAnUnchangeableLinkSaysSo)
{
    legacy_link_operations operations = made({record("/a")});
    legacy_link_options seen;
    operations.update = [&seen](const legacy_link_options& options, std::list<legacy_link_record>&,
                                int& status) {
        // The options are copied out by the worker and read by the test once the window has
        // settled.
        seen = options;
        // A status of 500 with a false result is what selects the message about the expiration
        // date.
        status = 500;
        return false;
    };
    ulink_window window(nullptr, "/Drop", platform, operations);
    window.start();
    ASSERT_TRUE(settle(window));
    window.toggle_options_button();
    EXPECT_TRUE(window.options_visible());
    window.key_field()->setText(QStringLiteral("TV-new"));
    window.date_field()->setDate(QDate(2030, 5, 1));
    window.save_button_clicked();
    ASSERT_TRUE(settle(window));
    EXPECT_EQ("TV-new", seen.key);
    // The chosen day is sent as local midnight in UTC: at two hours ahead of UTC, 1 May 2030
    // becomes 2030-04-30T22:00:00Z. Computing the expected text the same way keeps the test valid
    // in other time zones.
    EXPECT_EQ(
        QDateTime(QDate(2030, 5, 1), QTime(0, 0), Qt::LocalTime).toUTC().toString(Qt::ISODate).toStdString(),
        seen.expiration_date);
    ASSERT_TRUE(QTest::qWaitFor([] { return error_box() != nullptr; }, 5000));
    EXPECT_TRUE(error_box()->textLabel()->text().startsWith(
        QStringLiteral("The expiration date is probably invalid")));
    error_box()->accept();
    // The refused TV-new is dropped and the field returns to the key from the creation.
    EXPECT_EQ(QStringLiteral("TV-abc"), window.key_field()->text()) << "the held link comes back";
}

} // namespace

} // namespace RUVED_UNITY_ID

namespace RUVED_UNITY_ID {

namespace {

// Pictures of the windows for the documentation, when asked for.
void keep_picture(QWidget* window, const char* name)
{
    // Lets pending layout and paint events run before the picture is taken.
    QTest::qWait(50);
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    // Without the variable the picture is still taken and checked, but not written. The folder
    // must already exist, since saving does not create it.
    if (const char* folder = getenv("RUVED_ACTIVITY_PICTURES")) {
        EXPECT_TRUE(picture.save(QString(folder) + "/" + name, "PNG"));
    }
}

class Pictures : public LinkWindows
{
};

TEST_F(Pictures, TheWindowsAsTheUserSeesThem)
{
    DlinkWindow share(nullptr, platform,
                      made({record("/home/jane/Report.pdf"), record("/home/jane/Plan.pdf")}));
    share.start();
    ASSERT_TRUE(settle(share));
    // The options are opened so that the picture shows them too.
    share.toggle_options_button();
    keep_picture(&share, "activity_share_link.png");
    ulink_window deposit(nullptr, "/home/jane/Brindlecove/Drop", platform, made({record("/home/jane/Drop")}));
    deposit.start();
    ASSERT_TRUE(settle(deposit));
    deposit.toggle_options_button();
    keep_picture(&deposit, "activity_upload_link.png");
}

} // namespace

} // namespace RUVED_UNITY_ID
