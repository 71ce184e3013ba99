/*
 * Opens the modal sync-direction dialog through syncdirectionchoice::ask and checks which
 * direction comes back for a given click. A case names the option to click and the direction
 * expected. A timer callback, queued before ask blocks, does the clicking from inside the dialog's
 * own event loop and copies what it saw into locals of the test. Super user mode is set per case,
 * because the import option may be visible only there.
 */
#include "app/maintenance/startoptions.h"
#include "gui/activity/syncdirectionchoice.h"
#include "gui/activity/syncdirectiondialog.h"
#include "tests/gui/activity/activity_fixture.h"

#include <QApplication>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <functional>

namespace RUVED_UNITY_ID {

namespace {

using activitytest::ActivityTest;

struct ChoiceCase
{
    std::string name;
    bool super_user;
    // The option the user clicks; null: the dialog's cancel button.
    std::function<QRadioButton*(SyncDirectionDialog&)> option;
    std::optional<SyncDirection> direction;
};

std::ostream& operator<<(std::ostream& out, const ChoiceCase& c)
{
    return out << c.name;
}

class DirectionChoice : public ActivityTest, public ::testing::WithParamInterface<ChoiceCase>
{
protected:
    void TearDown() override
    {
        // Super user mode is global state: without the reset, a case that turns it on would change
        // the dialog for later tests.
        startoptions::reset();
        ActivityTest::TearDown();
    }
};

TEST_P(DirectionChoice, TheClickedOptionIsTheTasksDirection)
{
    const ChoiceCase& c = GetParam();
    startoptions::set_superuser_mode(c.super_user);
    bool seen = false;
    bool import_shown = false;
    QString left_button;
    // The timer has to be armed before ask, which returns only once the dialog is closed. A
    // failing ASSERT leaves just this lambda, so seen tells the test body whether the dialog was
    // really found.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<SyncDirectionDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        seen = true;
        import_shown = dialog->import_option() != nullptr && dialog->import_option()->isVisible();
        left_button = dialog->cancel_button()->text();
        // An empty std::function tests as false; calling it would throw std::bad_function_call, so
        // the cancel path returns before the call below.
        if (!c.option) {
            QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
            return;
        }
        QTest::mouseClick(c.option(*dialog), Qt::LeftButton);
        QTest::mouseClick(dialog->accept_button(), Qt::LeftButton);
    });
    const std::optional<SyncDirection> chosen = syncdirectionchoice::ask("/home/jane/Work", nullptr, true);
    EXPECT_TRUE(seen);
    EXPECT_EQ(import_shown, c.super_user);
    EXPECT_EQ(left_button, QStringLiteral("DO NOT REPAIR THIS TASK"));
    EXPECT_EQ(chosen, c.direction);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, DirectionChoice,
    ::testing::Values(
        ChoiceCase{"merge", false, [](SyncDirectionDialog& d) { return d.merge_option(); },
                   SyncDirectionNone},
        ChoiceCase{"platform", false, [](SyncDirectionDialog& d) { return d.platform_option(); },
                   SyncDirectionRemote},
        ChoiceCase{"computer", false, [](SyncDirectionDialog& d) { return d.computer_option(); },
                   SyncDirectionLocal},
        ChoiceCase{"import_in_super_user_mode", true,
                   [](SyncDirectionDialog& d) { return d.import_option(); }, SyncDirectionImport},
        ChoiceCase{"export_in_super_user_mode", true,
                   [](SyncDirectionDialog& d) { return d.export_option(); }, SyncDirectionExport},
        ChoiceCase{"not_repaired", false, nullptr, std::nullopt}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
