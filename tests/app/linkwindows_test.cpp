// The command server's windows where no window can be seen: a question is
// answered Cancel at once and no box is made.
#include "app/startup/linkwindows.h"
#include "gui/shell/messagedialog.h"

#include <QApplication>
#include <QCoreApplication>
#include <gtest/gtest.h>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

int visible_boxes()
{
    int count = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        if (qobject_cast<MessageDialog*>(top) != nullptr && top->isVisible())
            ++count;
    return count;
}

TEST(LinkCommandWindows, WithoutADisplayAQuestionIsAnsweredCancelAtOnce)
{
    link_command_windows windows([] { return false; });
    std::vector<int> answers;
    windows.show_notice(QStringLiteral("Move out?"), QStringLiteral("/Sync/A"), true,
                        [&answers](int result) { answers.push_back(result); });
    EXPECT_EQ(answers, std::vector<int>{0});
    windows.show_notice(QStringLiteral("Refused"), QStringLiteral("/Sync/B"), false, {});
    QCoreApplication::processEvents();
    EXPECT_EQ(visible_boxes(), 0);
}

} // namespace

} // namespace RUVED_UNITY_ID
