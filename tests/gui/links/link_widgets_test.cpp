// The small widgets of the link windows and the helpers they share.
#include "MiscClasses/internationalizationmanager.h"
#include "gui/links/customdatetimedialog.h"
#include "gui/links/linkitemwidget.h"
#include "gui/links/sharelinkemailwidget.h"
#include "gui/links/togglebutton.h"
#include "gui/links/uploadlinkcontroller.h"
#include "gui/links/uploadlinkwidget.h"
#include "gui/links/useritemdelegate.h"
#include "tests/gui/layout_faults.h"
#include "tools/localplatform/temp_dir.h"

#include <QCalendarWidget>
#include <QDir>
#include <QLabel>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>
#include <QToolButton>
#include <QUrlQuery>

#include <fstream>
#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

// Exercises the small widgets and static helpers of the link windows one at a time, with neither
// client nor platform running. Widgets are resized, clicked or filled in directly, and where a
// position or a shortened name settles later the event loop runs for a few milliseconds before the
// check. The helpers for initials, addresses, folder names and mail links are called with plain
// values and their results compared. Cases that need translated texts load the static language
// tables first.
TEST(ToggleButton, TheKnobRestsLeftWhenOffAndRightWhenOn)
{
    ToggleButton toggle(nullptr);
    toggle.show();
    // The position is read after a pause, not right after the change, so that a moving knob has
    // time to arrive: x goes from 4 to 22 in a button 40 wide.
    QTest::qWait(260);
    EXPECT_FALSE(toggle.isChecked());
    EXPECT_EQ(toggle.width(), 40);
    EXPECT_EQ(toggle.knobWidget()->pos(), QPoint(4, 4));
    toggle.setChecked(true);
    QTest::qWait(260);
    EXPECT_EQ(toggle.knobWidget()->pos(), QPoint(22, 4));
    toggle.setChecked(false);
    QTest::qWait(260);
    EXPECT_EQ(toggle.knobWidget()->pos(), QPoint(4, 4));
}

TEST(CustomDateTimeDialog, OpensOnTodayAtMidnightWithinTheClock)
{
    internationalizationmanager::get_instance()->load_static_langs();
    CustomDateTimeDialog dialog(nullptr);
    EXPECT_EQ(dialog.selectedDateTime(), QDateTime(QDate::currentDate(), QTime(0, 0), Qt::LocalTime));
    // The longest month's name, as the dialog opens in that month.
    dialog.calendarWidget()->setCurrentPage(2026, 9);
    dialog.show();
    QCoreApplication::processEvents();
    EXPECT_EQ(guitest::layout_report(&dialog), "") << "every text of the calendar whole";
    if (const char* folder = getenv("RUVED_LINKS_PICTURES")) {
        EXPECT_TRUE(dialog.grab().save(QString(folder) + "/calendar-dialog.png", "PNG"));
    }
    // The spin boxes clamp what is out of range: 30 hours become 23 and 75 minutes become 59.
    // Picking a date afterwards must leave that time alone.
    dialog.hours()->setValue(30);
    dialog.minutes()->setValue(75);
    EXPECT_EQ(dialog.hours()->value(), 23);
    EXPECT_EQ(dialog.minutes()->value(), 59);
    dialog.calendarWidget()->setSelectedDate(QDate(2020, 2, 29));
    EXPECT_EQ(dialog.selectedDateTime(), QDateTime(QDate(2020, 2, 29), QTime(23, 59), Qt::LocalTime))
        << "a past date is accepted";
}

struct ElisionCase
{
    const char* name;
    QString item;
    bool file;
    // What the shortened name must still end with: the last suffix for a file, the ellipsis itself
    // for a folder.
    QString kept_end;
};

class LinkItemElision : public ::testing::TestWithParam<ElisionCase>
{
};

TEST_P(LinkItemElision, ANarrowRowShortensTheNameOnly)
{
    const ElisionCase& c = GetParam();
    LinkItemWidget row(nullptr);
    row.resize(140, 60);
    row.show();
    row.setInfo(c.item, c.file, "12 Ko", false);
    QTest::qWait(10);
    const QString shown = row.nameLabel()->text();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(c.kept_end)) << shown.toStdString();
    // The row can only restore the name if it keeps the whole text apart from the shortened one in
    // the label.
    row.resize(2000, 60);
    QTest::qWait(10);
    EXPECT_EQ(row.nameLabel()->text(), c.item) << "widening shows the whole name again";
}

// The folder's name also ends in ".pdf", which proves that the file flag, not the text, decides
// whether a suffix is kept.
INSTANTIATE_TEST_SUITE_P(
    Names, LinkItemElision,
    ::testing::Values(ElisionCase{"FileKeepsItsExtension",
                                  "a very long report name that cannot fit in the row.pdf", true, ".pdf"},
                      ElisionCase{"TwoDotsKeepOnlyTheLast",
                                  "archive of the whole year with many words.tar.gz", true, ".gz"},
                      ElisionCase{"FolderIsElidedAtItsEnd", "a very long folder name that cannot fit.pdf",
                                  false, QString(QChar(0x2026))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(LinkItemWidget, TheRemoveButtonReportsTheIdUnlessHidden)
{
    LinkItemWidget row(nullptr);
    // The id does not fit in 32 bits: cut to that size, 9000000001 would come back as 410065409.
    row.setId(9000000001ULL);
    QSignalSpy removed(&row, &LinkItemWidget::deletionRequested);
    row.removeButton()->click();
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toULongLong(), 9000000001ULL);
    // A child of a hidden row is never visible, so without this show the two visibility checks
    // would pass for nothing.
    row.show();
    row.setRemovable(false);
    EXPECT_FALSE(row.removeButton()->isVisible());
    row.setInfo("Photos", false, QString(), true);
    EXPECT_FALSE(row.infoLabel()->isVisible());
}

TEST(UserItemDelegate, InitialsAreTheFirstLettersOfTwoWords)
{
    EXPECT_EQ(UserItemDelegate::initials("bob durand"), "BD");
    EXPECT_EQ(UserItemDelegate::initials("Alice"), "A");
    // Words after the second are ignored, and lower-case letters come out as capitals, as "bob
    // durand" shows.
    EXPECT_EQ(UserItemDelegate::initials("Jean Paul Martin"), "JP");
    EXPECT_EQ(UserItemDelegate::initials(""), "");
    EXPECT_EQ(UserItemDelegate::avatar(QByteArray(), "Bob Durand", QFont()).size(), QSize(32, 32));
}

TEST(ShareLinkEmailWidget, TheEmailIsReadBetweenTheParentheses)
{
    EXPECT_EQ(ShareLinkEmailWidget::extractEmailFromTooltip("Bob Durand(bob@example.invalid)"),
              "bob@example.invalid");
    EXPECT_EQ(ShareLinkEmailWidget::extractEmailFromTooltip("no parentheses"), "");
    // Both parentheses are present but in the wrong order, which must give an empty address and
    // not a bad range.
    EXPECT_EQ(ShareLinkEmailWidget::extractEmailFromTooltip("closed) before (open"), "");
}

TEST(UploadLinkWidget, TheFolderNameComesFromTheDisk)
{
    const ruvedtest::TempDir dir;
    const QString folder = QString::fromStdString(dir.path()) + "/Photos";
    ASSERT_TRUE(QDir().mkpath(folder));
    // The temporary stream closes at the end of the statement, so a.jpg is on the disk when the
    // helper has to tell a file from a folder.
    std::ofstream(folder.toStdString() + "/a.jpg") << "x";
    EXPECT_EQ(UploadLinkWidget::extractFolderName(folder), "Photos");
    EXPECT_EQ(UploadLinkWidget::extractFolderName(folder + "/a.jpg"), "Photos") << "a file gives its folder";
    EXPECT_EQ(UploadLinkWidget::extractFolderName(folder + "/"), "");
}

TEST(UploadLinkController, TheMailSubjectAndBodyAreQueryItems)
{
    internationalizationmanager::get_instance()->load_static_langs();
    const QString link = "https://127.0.0.1:8443/ul/Ab&c=d#e";
    const QUrl url = UploadLinkController::mailUrl("https://127.0.0.1:8443", "R&D #1", link);
    EXPECT_EQ(url.scheme(), "mailto");
    EXPECT_TRUE(url.path().isEmpty()) << "no recipient";
    const QUrlQuery query(url);
    // Left unencoded, the & of "R&D #1" would start another item and its # would cut the query
    // short; the link brings the same characters into the body.
    ASSERT_EQ(query.queryItems().size(), 2) << "the & and # of the texts stay inside their items";
    EXPECT_EQ(query.queryItems().at(0).first, "subject");
    EXPECT_EQ(query.queryItemValue("subject", QUrl::FullyDecoded),
              "[https://127.0.0.1:8443] " + internationalizationmanager::get("TVV2_EMAIL_SUBJECT") +
                  "R&D #1");
    EXPECT_EQ(query.queryItemValue("body", QUrl::FullyDecoded),
              internationalizationmanager::get("TVV2_EMAIL_BODY") + "R&D #1\n\n" + link);
}

} // namespace RUVED_UNITY_ID
