// The sync-direction and move-denied dialogs, driven through their widgets.
#include "gui/activity/rmovewindow.h"
#include "gui/activity/syncdirectiondialog.h"
#include "tests/gui/activity/activity_fixture.h"
#include "tests/gui/layout_faults.h"

#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextDocument>
#include <QTimer>

namespace RUVED_UNITY_ID {

namespace {

using activitytest::ActivityTest;

struct direction_case
{
    std::string name;
    bool super_user;
    std::function<QRadioButton*(SyncDirectionDialog&)> option; // null: accept as it opens
    int choice;
};

// Without this, a failing case would be printed as raw bytes, since the struct has no stream
// operator.
void PrintTo(const direction_case& c, std::ostream* out)
{
    *out << c.name;
}

class SyncDirection : public ActivityTest, public ::testing::WithParamInterface<direction_case>
{
};

TEST_P(SyncDirection, TheCheckedOptionGivesTheChoice)
{
    SyncDirectionDialog dialog("/home/jane/Brindlecove", nullptr, false, GetParam().super_user);
    // exec() blocks in its own event loop, so the clicks are queued beforehand and run once that
    // loop starts. Giving the dialog as context drops the call if the dialog is destroyed first.
    QTimer::singleShot(0, &dialog, [&dialog] {
        if (GetParam().option)
            QTest::mouseClick(GetParam().option(dialog), Qt::LeftButton);
        QTest::mouseClick(dialog.accept_button(), Qt::LeftButton);
    });
    dialog.exec();
    EXPECT_EQ(GetParam().choice, dialog.getChoice());
}

// The first case clicks nothing but the accept button, so its 1 shows that merging is preselected.
// Import and export need super-user mode, because their buttons do not exist without it.
INSTANTIATE_TEST_SUITE_P(
    Options, SyncDirection,
    ::testing::Values(
        direction_case{"MergeAsItOpens", false, nullptr, 1},
        direction_case{"Platform", false, [](SyncDirectionDialog& d) { return d.platform_option(); }, 2},
        direction_case{"Computer", false, [](SyncDirectionDialog& d) { return d.computer_option(); }, 3},
        direction_case{"Import", true, [](SyncDirectionDialog& d) { return d.import_option(); }, 4},
        direction_case{"Export", true, [](SyncDirectionDialog& d) { return d.export_option(); }, 5}),
    [](const ::testing::TestParamInfo<direction_case>& info) { return info.param.name; });

TEST_F(ActivityTest, CancelOrEscapeGiveNoChoice)
{
    SyncDirectionDialog cancelled("/a", nullptr, true, false);
    EXPECT_EQ(240, cancelled.cancel_button()->width()) << "the repair button is the long one";
    QTimer::singleShot(0, &cancelled, [&cancelled] {
        // An option is checked before cancelling, so the 0 below shows that cancelling discards
        // the selection; accepting would have given 3.
        QTest::mouseClick(cancelled.computer_option(), Qt::LeftButton);
        QTest::mouseClick(cancelled.cancel_button(), Qt::LeftButton);
    });
    cancelled.exec();
    EXPECT_EQ(0, cancelled.getChoice());
    SyncDirectionDialog escaped("/a", nullptr, false, false);
    QTimer::singleShot(0, &escaped, [&escaped] { QTest::keyClick(&escaped, Qt::Key_Escape); });
    escaped.exec();
    EXPECT_EQ(0, escaped.getChoice());
}

TEST_F(ActivityTest, OutsideSuperUserModeOnlyThreeOptionsShow)
{
    SyncDirectionDialog dialog("/a", nullptr, false, false);
    EXPECT_EQ(430, dialog.width());
    EXPECT_GE(dialog.height(), 240) << "at least the design's height, more for its texts";
    EXPECT_EQ(nullptr, dialog.import_option());
    EXPECT_EQ(nullptr, dialog.export_option());
    EXPECT_EQ(3, dialog.findChildren<QRadioButton*>().size());
    // The second click must not uncheck the option, or the dialog could be accepted with nothing
    // selected.
    QTest::mouseClick(dialog.platform_option(), Qt::LeftButton);
    QTest::mouseClick(dialog.platform_option(), Qt::LeftButton);
    EXPECT_TRUE(dialog.platform_option()->isChecked()) << "clicking the checked option keeps it";
    EXPECT_FALSE(dialog.merge_option()->isChecked());
}

TEST_F(ActivityTest, TheFolderInTheTitleIsShownAsTextNotMarkup)
{
    SyncDirectionDialog dialog("/home/jane/<b>x</b> & <img src=a>", nullptr, false, false);
    // Rendering the label's markup gives the text a reader would see. If the folder were not
    // escaped, the bold tags would vanish and the image tag would turn into an object.
    QTextDocument shown;
    shown.setHtml(dialog.title()->text());
    EXPECT_EQ(
        QStringLiteral("Your synchronization folder is not empty.\n\n/home/jane/<b>x</b> & <img src=a>"),
        shown.toPlainText().replace(QChar::LineSeparator, QLatin1Char('\n')));
}

TEST_F(ActivityTest, TheMoveDeniedDialogShowsTheSameTextAndClosesOnOk)
{
    RMoveWindow dialog(3, {"/a", "/b"}, nullptr);
    EXPECT_EQ(QStringLiteral("You don't have sufficient rights to move this folder."),
              dialog.message()->text());
    EXPECT_EQ(QPoint(270, 60), dialog.ok_button()->pos());
    QTimer::singleShot(0, &dialog, [&dialog] { QTest::mouseClick(dialog.ok_button(), Qt::LeftButton); });
    // The OK button must end the dialog as accepted and Escape as rejected; the second dialog also
    // covers a count of 0 with no paths.
    EXPECT_EQ(QDialog::Accepted, dialog.exec());
    RMoveWindow escaped(0, {}, nullptr);
    QTimer::singleShot(0, &escaped, [&escaped] { QTest::keyClick(&escaped, Qt::Key_Escape); });
    EXPECT_EQ(QDialog::Rejected, escaped.exec());
}

TEST_F(ActivityTest, RefusalsWhileTheDialogIsOpenShowNoSecondOne)
{
    move_denied::warn("/home/jane/A");
    // Both refusals are reported before the event loop gets a turn, so the second arrives while
    // the first dialog may still be pending.
    move_denied::warn("/home/jane/B");
    ASSERT_TRUE(QTest::qWaitFor([] { return move_denied::shown() != nullptr; }, 5000));
    // One more turn of the loop gives a wrongly queued second dialog the chance to appear before
    // the windows are counted.
    QCoreApplication::processEvents();
    int open = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        open += qobject_cast<RMoveWindow*>(top) != nullptr && top->isVisible() ? 1 : 0;
    EXPECT_EQ(1, open);
    QTest::mouseClick(move_denied::shown()->ok_button(), Qt::LeftButton);
    // The dialog may go away only on a later turn of the loop, so its disappearance is awaited
    // too.
    EXPECT_TRUE(QTest::qWaitFor([] { return move_denied::shown() == nullptr; }, 5000));
}

} // namespace

} // namespace RUVED_UNITY_ID

namespace RUVED_UNITY_ID {

namespace {

// Grabbing the window is checked on every run, but a file is written only when the environment
// variable names a folder. That folder must already exist, because saving does not create it.
void keep_picture(QWidget* window, const char* name)
{
    const QPixmap picture = window->grab();
    EXPECT_FALSE(picture.isNull());
    if (const char* folder = getenv("RUVED_ACTIVITY_PICTURES")) {
        EXPECT_TRUE(picture.save(QString(folder) + "/" + name, "PNG"));
    }
}

// The two flags choose which variant of the dialog is built; the name labels the case and plays no
// part in the checks.
struct whole_case
{
    std::string name;
    bool super_user;
    bool repair;
};

void PrintTo(const whole_case& c, std::ostream* out)
{
    *out << c.name;
}

class SyncDirectionTexts : public ActivityTest, public ::testing::WithParamInterface<whole_case>
{
};

// Each option's name stands above its description, and every text is whole.
TEST_P(SyncDirectionTexts, EveryOptionIsReadWhole)
{
    // The long folder path forces the title to wrap or grow, which is where texts are most easily
    // cut off.
    SyncDirectionDialog dialog("/home/jane.martin-delacroix/Documents/Brindlecove Ruved/Projets clients 2026",
                               nullptr, GetParam().repair, GetParam().super_user);
    dialog.show();
    QTest::qWait(20);
    // An empty report means no layout fault; comparing it as text makes a failure print the faults
    // themselves.
    EXPECT_EQ(guitest::layout_report(&dialog), "");
    int options = 0;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
        // Option labels are recognised by their bold opening, which skips the title and any other
        // label.
        if (!label->text().startsWith(QStringLiteral("<b>")))
            continue;
        ++options;
        EXPECT_TRUE(label->text().contains(QStringLiteral("</b><br>"))) << label->text().toStdString();
    }
    // The count guards the loop above: if no label began in bold, its check would never run.
    // Import and export bring the three options to five.
    EXPECT_EQ(options, GetParam().super_user ? 5 : 3);
    // Only the plain variant is kept, since all the cases would write to the same file name.
    if (!GetParam().super_user && !GetParam().repair)
        keep_picture(&dialog, "activity_sync_direction.png");
}

INSTANTIATE_TEST_SUITE_P(Kinds, SyncDirectionTexts,
                         ::testing::Values(whole_case{"ForANewTask", false, false},
                                           whole_case{"ForARepair", false, true},
                                           whole_case{"ForASuperUser", true, false}),
                         [](const ::testing::TestParamInfo<whole_case>& info) { return info.param.name; });

TEST_F(ActivityTest, TheMoveDeniedDialogShowsItsMessageWhole)
{
    RMoveWindow dialog(0, {}, nullptr);
    dialog.show();
    QTest::qWait(20);
    EXPECT_EQ(guitest::layout_report(&dialog), "");
    keep_picture(&dialog, "activity_move_denied.png");
}

} // namespace

} // namespace RUVED_UNITY_ID
