// The share window on its own: the key, the link, the access and protection
// flags, the expiry, the "Modify" entries, the debounced users search and the
// send rule.
#include "MiscClasses/internationalizationmanager.h"
#include "api/serverconfig.h"
#include "gui/links/configurationsharewidget.h"
#include "gui/links/linkitemwidget.h"
#include "gui/links/togglebutton.h"
#include "model/FileInfoCustom.h"
#include "tests/gui/links/links_fixture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyle>
#include <QTimer>
#include <QToolButton>

#include <fstream>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

using namespace linkstest;

// Expected texts are looked up by key rather than spelled out, so the cases hold whatever language
// the session loads.
QString tr(const char* key)
{
    return internationalizationmanager::get(key);
}

// Each case gets its own window, built without a configuration and already shown. The cases drive
// it through its accessors and then read record(), so what they check is the share that results
// and not only the look of the controls.
class ShareWindowTest : public LinksTest
{
protected:
    ShareWindowTest() : window(nullptr, nullptr) { window.show(); }

    // The settings page opened from the link tab and left again through its back button.
    template <typename Change> void through_settings(Change change)
    {
        // A failed ASSERT returns from this helper alone: the change is then skipped, but the
        // calling case goes on with its own checks. The macro also needs the helper to return
        // void.
        window.linkConfigureButton()->click();
        ASSERT_EQ(window.pages()->currentWidget(), window.settingsPage());
        // The change runs while the settings page is the current one. Callers read the record
        // after the back button was clicked, so a value counts once the page has been left.
        change(*window.settingsPage());
        window.settingsPage()->moveBackButton()->click();
        ASSERT_EQ(window.pages()->currentWidget(), window.sharePage());
    }

    // On a list that is not editable, setCurrentText selects the entry with this very text and
    // leaves the selection alone when none matches, so the key must be one the list was filled
    // from.
    void choose_access(const char* key) { window.linkAccess()->setCurrentText(tr(key)); }

    // A combo box keeps no enabled state for single entries, so it is read from the item in the
    // model behind the list. The entry is found by its data, the Modify flag as an int, and not by
    // its text. The list must have a standard item model and hold that entry.
    bool modify_enabled(QComboBox* list) const
    {
        const auto* model = qobject_cast<QStandardItemModel*>(list->model());
        return model->item(list->findData(static_cast<int>(ShareLinkEmail::Modify)))->isEnabled();
    }

    ShareLinkEmailWidget window;
};

TEST_F(ShareWindowTest, TheKeyIsOfThePlatformsLengthFromTheSecureAlphabet)
{
    EXPECT_EQ(window.keyLength(), 32) << "without a configuration";
    serverconfig config;
    // 41 differs from the 32 used without a configuration, so a window that ignored this field
    // would be caught by the size check.
    config.dlink_min_length = 41;
    const ShareLinkEmailWidget other(nullptr, &config);
    const QString key = other.record().key;
    EXPECT_EQ(key.size(), 41);
    EXPECT_TRUE(QRegularExpression("^[a-zA-Z0-9]+$").match(key).hasMatch()) << key.toStdString();
    // The keys are 41 and 32 characters long and would differ by length alone, so only the first
    // 32 characters of the longer one are compared.
    EXPECT_NE(key.left(32), window.record().key) << "two windows, two keys";
}

TEST_F(ShareWindowTest, TheLinkIsThePlatformAddressAndTheKey)
{
    FileInfoCustom file;
    // The id is above 4294967295, the largest 32-bit value. Cut to 32 bits it would become
    // 410065531 (9000000123 - 2 * 4294967296), and the row key checked at the end would not match.
    file.id = 9000000123LL;
    file.name = "Report.pdf";
    file.can_edit = true;
    window.setShareFile(file, "/tmp/Report.pdf");
    EXPECT_EQ(window.linkText()->text().toStdString(),
              address() + "/#share/" + window.record().key.toStdString());
    EXPECT_EQ(window.rows().keys(), QList<quint64>{9000000123ULL}) << "64-bit ids";
}

TEST_F(ShareWindowTest, AnAccessChangeKeepsTheProtectionChosen)
{
    through_settings([](ConfigurationShareWidget& page) {
        page.protectionSwitch()->setChecked(true);
        EXPECT_TRUE(page.passwordRadio()->isChecked()) << "the link tab offers the password alone";
        page.passwordEdit()->setText("kept secret");
        page.downloadNotificationSwitch()->setChecked(true);
    });
    // No access was chosen yet, so PreviewAndDownload is the level the window starts with. The two
    // options made on the page add their flags to it.
    EXPECT_EQ(window.record().flags,
              ShareLinkEmail::Flags(ShareLinkEmail::PreviewAndDownload | ShareLinkEmail::PasswordProtected |
                                    ShareLinkEmail::DownloadReceipt));
    EXPECT_EQ(window.record().password, "kept secret");
    choose_access("TV_GUI_COMBOBOX_RIGHT_DOWNLOAD_ONLY");
    // The whole set is compared, which catches an access flag left over from the earlier level as
    // well as an option lost in the change.
    EXPECT_EQ(window.record().flags,
              ShareLinkEmail::Flags(ShareLinkEmail::DownloadOnly | ShareLinkEmail::PasswordProtected |
                                    ShareLinkEmail::DownloadReceipt));
    EXPECT_EQ(window.record().password, "kept secret");
}

TEST_F(ShareWindowTest, TurningTheProtectionOffTakesThePasswordOut)
{
    through_settings([](ConfigurationShareWidget& page) {
        page.protectionSwitch()->setChecked(true);
        page.passwordEdit()->setText("first secret");
    });
    // Without the flag set at this point, the checks after the second visit would pass with
    // nothing having been turned off.
    ASSERT_TRUE(window.record().flags.testFlag(ShareLinkEmail::PasswordProtected));
    through_settings([](ConfigurationShareWidget& page) {
        page.protectionSwitch()->setChecked(false);
        // Read before the back button is clicked: the switch itself empties the field, so leaving
        // the page has no old password to take over.
        EXPECT_TRUE(page.passwordEdit()->text().isEmpty());
    });
    EXPECT_FALSE(window.record().flags.testFlag(ShareLinkEmail::PasswordProtected));
    EXPECT_TRUE(window.record().password.isEmpty());
}

TEST_F(ShareWindowTest, TheExpiryShownIsTheExpiryOfTheRecord)
{
    const QDateTime asked = QDateTime::currentDateTime().addDays(30);
    window.setExpiryDate(asked);
    const QDateTime shown = window.settingsPage()->expiryEdit()->dateTime();
    EXPECT_EQ(window.record().expiration_date, shown) << "before any visit of the settings";
    // The field shows minutes at the finest, and the seconds are dropped from its value too: a
    // date asked for 14:05:37 is held as 14:05:00. The record must equal this cut value and not
    // the one passed in.
    EXPECT_EQ(shown.time().second(), 0);
    EXPECT_EQ(window.settingsPage()->expiryEdit()->text(), asked.toString("dd/MM/yyyy HH:mm"));

    // A past date chosen on the page comes back as the latest one allowed.
    through_settings([](ConfigurationShareWidget& page) {
        page.expiryEdit()->setDateTime(QDateTime::currentDateTime().addDays(-3));
    });
    EXPECT_EQ(window.record().expiration_date, window.settingsPage()->expiryEdit()->dateTime());
    // The latest date allowed moves with the clock, so no exact value is expected. A bound of 29
    // days is enough to tell it from the date three days back that was entered.
    EXPECT_GT(window.record().expiration_date, QDateTime::currentDateTime().addDays(29));
}

TEST_F(ShareWindowTest, AnItemThatCannotBeEditedTakesModifyAway)
{
    FileInfoCustom editable;
    editable.id = 11;
    editable.name = "a.txt";
    editable.can_edit = true;
    // A copy with another id and no right to edit, so that the right is what makes the difference
    // to the access lists.
    FileInfoCustom locked = editable;
    locked.id = 12;
    locked.can_edit = false;
    window.setShareFile(editable, "/tmp/a.txt");
    choose_access("TV_GUI_COMBOBOX_RIGHT_MODIFY");
    // Modify has to be selected in earnest first, otherwise the lower access found after the
    // second item would show no fall at all.
    ASSERT_EQ(window.getEnumFlagFromComboBox(), ShareLinkEmail::Flags(ShareLinkEmail::Modify));
    window.setShareFile(locked, "/tmp/b.txt");
    EXPECT_FALSE(modify_enabled(window.linkAccess()));
    EXPECT_FALSE(modify_enabled(window.emailAccess()));
    // The mask 15 keeps the four lowest bits (1 + 2 + 4 + 8), so flags above them play no part.
    // Adding the locked item must both disable the Modify entry and move the selection already
    // made down to PreviewAndDownload.
    EXPECT_EQ(window.record().flags & 15, ShareLinkEmail::Flags(ShareLinkEmail::PreviewAndDownload))
        << "the link never gives more access than every item allows";
    // The case raises the signal and then calls the handler itself, both with the id of the locked
    // item. Once that item is gone nothing forbids editing, and both lists offer Modify again.
    emit window.fileRemoved(12);
    window.handleFileRemoved(12);
    EXPECT_TRUE(modify_enabled(window.linkAccess()));
    EXPECT_TRUE(modify_enabled(window.emailAccess()));
}

TEST_F(ShareWindowTest, TheSearchWaitsForThreeCharactersAndAPauseInTyping)
{
    QSignalSpy searches(&window, &ShareLinkEmailWidget::userSearchRequested);
    QLineEdit* field = window.receiversEdit();
    field->setText("bo");
    EXPECT_EQ(window.searchResultLabel()->text(), tr("TVV2_COMPLETER_INSUFFICIENT_CHARACTERS"));
    // The wait must outlast the search delay. Were it shorter, a count of zero might only mean
    // that a search was still to come.
    QTest::qWait(400);
    EXPECT_EQ(searches.count(), 0) << "two characters start no search";
    // Each new text has to restart the delay: the four changes take about 240 ms in all, yet none
    // of the pauses of 60 ms lets a search out. A delay of 60 ms or less would break this step.
    for (const char* typed : {"bob", "bob@", "bob@e", "bob@ex"}) {
        field->setText(typed);
        QTest::qWait(60);
    }
    EXPECT_EQ(searches.count(), 0) << "nothing while the user types";
    EXPECT_TRUE(pump_until([&] { return searches.count() > 0; }, 2000));
    // Having seen one search, the case waits again so that a late second one would be counted.
    // Four texts must end in a single request, carrying the last of them.
    QTest::qWait(400);
    ASSERT_EQ(searches.count(), 1);
    EXPECT_EQ(searches.at(0).at(0).toString(), "bob@ex");
}

TEST_F(ShareWindowTest, SendingNeedsASubjectARecipientAndEveryPhoneForSms)
{
    EXPECT_FALSE(window.sendButton()->isEnabled());
    window.subjectEdit()->setText("Quarterly figures");
    EXPECT_FALSE(window.sendButton()->isEnabled()) << "no recipient yet";
    UsersSearchResult found;
    found.insert(7, {{"email", "bob@example.invalid"}, {"firstname", "Bob"}, {"lastname", "Durand"}});
    window.updateCompleter(found);
    ASSERT_EQ(window.completions()->stringList(), QStringList{"bob@example.invalid;;Bob Durand"});
    // The activation hands over the completion text alone, and the window has to get from it back
    // to the user found, whose email is then the recipient's.
    window.onCompleterActivated("bob@example.invalid;;Bob Durand");
    EXPECT_TRUE(window.sendButton()->isEnabled());
    ASSERT_EQ(window.currentRecipients().size(), 1u);
    EXPECT_EQ(window.currentRecipients()[0].email, "bob@example.invalid");

    // through_settings() opens the page from the link tab. The settings of the email tab are
    // needed here, so the same steps are made by hand from its own button.
    window.emailConfigureButton()->click();
    window.settingsPage()->protectionSwitch()->setChecked(true);
    window.settingsPage()->smsRadio()->setChecked(true);
    window.settingsPage()->moveBackButton()->click();
    // Subject and recipient are unchanged since the button was enabled; the SMS choice alone
    // disables it again, as Bob came without a phone number.
    EXPECT_FALSE(window.sendButton()->isEnabled()) << "the SMS code needs the phone";
    EXPECT_FALSE(window.smsNotice()->isHidden());
    // findChild returns the first line edit found in the row. With one user selected, that is the
    // phone field of this user.
    auto* phone = window.selectedUsersRow()->findChild<QLineEdit*>();
    ASSERT_NE(phone, nullptr);
    // Key events act as a user's typing does and raise textEdited, which setText does not.
    QTest::keyClicks(phone, "+33 6 12");
    EXPECT_TRUE(window.sendButton()->isEnabled());
    EXPECT_TRUE(window.smsNotice()->isHidden());
    EXPECT_EQ(window.currentRecipients()[0].phone, "+33 6 12");

    window.updateCompleter(found);
    EXPECT_TRUE(window.completions()->stringList().isEmpty()) << "a selected user is not offered again";
}

// The window's drop handling, reached as the drag-and-drop system reaches it.
struct DropTarget : ShareLinkEmailWidget
{
    // The struct's members are public, so the using-declaration below makes the protected handler
    // callable from the case.
    DropTarget() : ShareLinkEmailWidget(nullptr, nullptr) {}
    using ShareLinkEmailWidget::dropEvent;
};

TEST_F(ShareWindowTest, DroppedFilesAndFoldersAreAskedForAndWebAddressesAreNot)
{
    DropTarget target;
    const QString folder = QString::fromStdString(home.root());
    const QString file = folder + "/dropped.txt";
    // The file has to exist on disk to be told from a folder. The temporary stream closes at the
    // end of this statement, so the file is complete before the drop.
    std::ofstream(file.toStdString()) << "x";
    QSignalSpy files(&target, &ShareLinkEmailWidget::newFileAdded);
    QSignalSpy folders(&target, &ShareLinkEmailWidget::newFolderAdded);
    QMimeData data;
    // One address of each sort. With exactly one signal for the file and one for the folder, the
    // web address has ended up in neither.
    data.setUrls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(folder), QUrl("https://example.invalid/x")});
    QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    target.dropEvent(&drop);
    ASSERT_EQ(files.count(), 1);
    EXPECT_EQ(files.at(0).at(0).toString(), file);
    ASSERT_EQ(folders.count(), 1);
    EXPECT_EQ(folders.at(0).at(0).toString(), folder);
}

TEST_F(ShareWindowTest, AConfigureButtonIsAsWideAsItsIconAndText)
{
    QToolButton* button = window.linkConfigureButton();
    const QFontMetrics metrics(button->font());
    // The width is the style's spacing, the icon, the text and 10 more pixels: a spacing of 4, an
    // icon of 16 and a text of 50 give 80. The text is measured in the button's own font, so a
    // width worked out before the font turned bold would usually be too small.
    EXPECT_EQ(button->width(), button->style()->pixelMetric(QStyle::PM_ToolBarItemSpacing) +
                                   button->iconSize().width() + metrics.boundingRect(button->text()).width() +
                                   10);
    EXPECT_TRUE(button->font().bold());
}

} // namespace RUVED_UNITY_ID
