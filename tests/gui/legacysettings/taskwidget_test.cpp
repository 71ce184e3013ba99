/*
 * Exercises the rows of the folder list, alone and inside FoldersTabSettings: their ids, deletion,
 * folder choice, reset and look. The list owns rows made from a task or from nothing, and deleting
 * a saved one hands its task to the tab's removed_tasks. Deletion is finished by the event loop,
 * so tests call processEvents() before they count rows. Folder dialogs are replaced by a chooser
 * that returns a prepared answer, installed for the length of each test.
 */
#include "gui/folderchooser.h"
#include "gui/legacysettings/folderstabsettings.h"
#include "gui/legacysettings/legacystyle.h"
#include "gui/legacysettings/tasklist.h"
#include "gui/legacysettings/taskwidget.h"
#include "gui/tolvanebutton.h"
#include "tests/gui/legacysettings/legacy_fixture.h"

#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>

namespace RUVED_UNITY_ID {

namespace {

// Returns the prepared answer at once, so no dialog blocks the test, and keeps each title for
// checking. An empty answer stands for a cancelled dialog.
class AnsweringChooser : public folder_chooser
{
public:
    QString choose(QWidget*, const QString& title, const QString&) override
    {
        titles.push_back(title);
        return answer;
    }
    QString answer;
    std::vector<QString> titles;
};

class TaskRows : public legacytest::LegacyFixture
{
protected:
    void SetUp() override
    {
        LegacyFixture::SetUp();
        set_folder_chooser(chooser);
    }
    void TearDown() override
    {
        // The chooser is set for the whole program, so it is taken out before the next fixture
        // installs its own.
        set_folder_chooser(nullptr);
        LegacyFixture::TearDown();
    }
    static TaskWidget* row(TaskList* list, int index)
    {
        return qobject_cast<TaskWidget*>(list->itemWidget(list->item(index)));
    }
    static QLineEdit* field(QWidget* row, const char* name)
    {
        return row->findChild<QLineEdit*>(QString::fromLatin1(name));
    }
    // A task with a fixed id of 7 and remote name, so tests can tell a saved row from a new one
    // and recognise its task later.
    static taskguiinfos saved(const std::string& local, long long remote)
    {
        taskguiinfos task;
        task.localPath = local;
        task.taskId = 7;
        task.remoteName = "Projects";
        task.remoteId = remote;
        return task;
    }
    std::shared_ptr<AnsweringChooser> chooser = std::make_shared<AnsweringChooser>();
};

// The id is not the position: two rows get 0 and 1, and after clear() the next row is at position
// 0 with id 2. An id that was handed out is therefore not used again by this list.
TEST_F(TaskRows, RowIdsKeepGrowingAcrossClears)
{
    FoldersTabSettings tab(nullptr);
    TaskList* list = tab.task_list();
    list->add_task();
    list->add_task();
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(dynamic_cast<TaskItem*>(list->item(0))->row_id(), 0u);
    EXPECT_EQ(dynamic_cast<TaskItem*>(list->item(1))->row_id(), 1u);
    // Adding a row also selects it.
    EXPECT_EQ(list->currentRow(), 1);
    list->clear();
    list->add_task();
    EXPECT_EQ(dynamic_cast<TaskItem*>(list->item(0))->row_id(), 2u);
    EXPECT_EQ(list->item(0)->sizeHint(), QSize(280, 122));
}

TEST_F(TaskRows, DeletingASavedRowRecordsItOnceANewRowLeavesNoTrace)
{
    FoldersTabSettings tab(nullptr);
    TaskList* list = tab.task_list();
    // 4294967301 is 2^32 + 5, so a remote id cut to 32 bits would come back as 5.
    list->add_task(saved("/home/a/Sync", 4294967301LL));
    list->add_task();
    TaskWidget* saved_row = row(list, 0);
    TaskWidget* new_row = row(list, 1);
    EXPECT_EQ(field(saved_row, "leLocalFolder")->text(), QStringLiteral("/home/a/Sync"));
    EXPECT_EQ(field(saved_row, "leRemoteFolder")->text(), QStringLiteral("Projects"));
    // The folder of a saved row cannot be chosen again, so its button is hidden.
    EXPECT_TRUE(saved_row->findChild<TolvaneButton*>(QStringLiteral("bLocalFolder"))->isHidden());

    // The release alone is enough to trigger the deletion; no press comes before it.
    QTest::mouseRelease(new_row->findChild<TolvaneButton*>(QStringLiteral("bDelete")), Qt::LeftButton,
                        Qt::NoModifier, QPoint(3, 3));
    EXPECT_EQ(list->count(), 2) << "removed only once the click has returned";
    // Runs the removal the click left pending. From here new_row must not be used.
    QCoreApplication::processEvents();
    ASSERT_EQ(list->count(), 1);
    EXPECT_TRUE(tab.removed_tasks.empty());

    saved_row->bDeleteTask();
    // The row is still alive until events are processed, so a second request can reach it. It must
    // not record the task twice.
    saved_row->bDeleteTask();
    QCoreApplication::processEvents();
    EXPECT_EQ(list->count(), 0);
    ASSERT_EQ(tab.removed_tasks.size(), 1u);
    EXPECT_EQ(tab.removed_tasks.front().remoteId, 4294967301LL);
    EXPECT_EQ(tab.removed_tasks.front().taskId, 7);

    // No row has the id 99, so the call must change nothing.
    list->deleteTask(99);
    EXPECT_EQ(tab.removed_tasks.size(), 1u);
}

// Three requests in a row: an accepted folder, a refused one and a cancelled one. Only the first
// may change the task, and only the refusal shows a message.
TEST_F(TaskRows, LocalFolderChoiceKeepsTheEarlierOneWhenRefusedOrCancelled)
{
    // With true as second argument the row has no visible delete button; the last test of the
    // suite passes false and finds it shown.
    TaskWidget widget(nullptr, true, nullptr);
    EXPECT_TRUE(widget.findChild<TolvaneButton*>(QStringLiteral("bDelete"))->isHidden());
    QSignalSpy clicked(&widget, &TaskWidget::localDirectoryClicked);
    QSignalSpy chosen(&widget, &TaskWidget::localDirectoryChosen);
    const std::string good = home.home() + "/Documents";
    chooser->answer = QString::fromStdString(good);
    widget.bChooseLocalDir();
    EXPECT_EQ(widget.task().localPath, good);
    EXPECT_EQ(field(&widget, "leLocalFolder")->toolTip(), QString::fromStdString(good));
    EXPECT_EQ(chooser->titles.back(), QStringLiteral("Select a local folder to synchronize"));

    struct Case
    {
        const char* name;
        QString answer;
        bool warned;
    };
    const Case cases[] = {{"ignored name", QString::fromStdString(home.home() + "/Thumbs.db"), true},
                          {"cancelled", QString(), false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counted anew for each case, since messages from earlier cases remain in the list.
        const std::size_t before = messages->all().size();
        chooser->answer = c.answer;
        widget.bChooseLocalDir();
        EXPECT_EQ(widget.task().localPath, good);
        EXPECT_EQ(field(&widget, "leLocalFolder")->text(), QString::fromStdString(good));
        EXPECT_EQ(messages->all().size(), before + (c.warned ? 1 : 0));
    }
    EXPECT_EQ(messages->all().back(),
              QStringLiteral("The specified folder id invalid. Please choose another one."));
    // Each of the three calls emits the click signal, but only the accepted folder emits the
    // choice.
    EXPECT_EQ(clicked.count(), 3);
    EXPECT_EQ(chosen.count(), 1);
}

TEST_F(TaskRows, ResetEmptiesTheFoldersButKeepsTheTaskIdAndLabelPropertiesReachOnlyTheLabels)
{
    TaskWidget widget(saved("/home/a/Sync", 12), nullptr, nullptr);
    widget.reset_fields();
    EXPECT_TRUE(widget.task().localPath.empty());
    EXPECT_TRUE(widget.task().remoteName.empty());
    EXPECT_EQ(widget.task().remoteId, 0);
    // The id survives the reset, unlike the remote id, which goes back to 0.
    EXPECT_EQ(widget.task().taskId, 7);
    for (const char* name : {"leLocalFolder", "leRemoteFolder"}) {
        EXPECT_TRUE(field(&widget, name)->text().isEmpty());
        EXPECT_TRUE(field(&widget, name)->toolTip().isEmpty());
    }
    // Reaches the two folder captions and nothing else: the row itself, the lSync label and the
    // line edits must stay without the property.
    widget.set_label_properties("TextColor", "grey");
    for (const char* name : {"lLocalFolder", "lRemoteFolder"})
        EXPECT_EQ(widget.findChild<QLabel*>(QString::fromLatin1(name))->property("TextColor").toString(),
                  QStringLiteral("grey"));
    EXPECT_FALSE(widget.property("TextColor").isValid());
    EXPECT_FALSE(widget.findChild<QLabel*>(QStringLiteral("lSync"))->property("TextColor").isValid());
    EXPECT_FALSE(field(&widget, "leLocalFolder")->property("TextColor").isValid());
    // Qt disables children along with their parent, so the field follows the row.
    widget.setEnabled(false);
    EXPECT_FALSE(field(&widget, "leRemoteFolder")->isEnabled());
}

TEST_F(TaskRows, ANewRowShowsItsThreeButtonsAndASavedRowOnlyItsDelete)
{
    QWidget window;
    // The rows have a plain window as parent here, so the sheet must be set by hand to reach them.
    window.setStyleSheet(legacystyle::window_sheet());
    window.resize(300, 260);
    auto* fresh = new TaskWidget(nullptr, false, &window);
    taskguiinfos saved;
    saved.localPath = "/home/alice/Documents";
    saved.remoteName = "Documents";
    saved.remoteId = 7;
    auto* kept = new TaskWidget(saved, nullptr, &window);
    // Moved below the first row, since without a layout both would lie at the top left corner and
    // one would cover the other.
    kept->move(0, 130);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Share of the button's pixels with a grey value under 200, from 0 to 1. A blank, light button
    // gives nearly 0, so asking for more than 0.4 catches an image or style that failed to load.
    const auto coloured = [](QWidget* button) {
        const QImage image = button->grab().toImage();
        int count = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                count += qGray(image.pixel(x, y)) < 200 ? 1 : 0;
        return double(count) / (image.width() * image.height());
    };
    for (const char* name : {"bLocalFolder", "bRemoteFolder", "bDelete"}) {
        auto* button = fresh->findChild<TolvaneButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        EXPECT_TRUE(button->isVisible()) << name;
        EXPECT_GT(coloured(button), 0.4) << name << " is drawn";
    }
    EXPECT_FALSE(kept->findChild<TolvaneButton*>(QStringLiteral("bLocalFolder"))->isVisible());
    EXPECT_TRUE(kept->findChild<TolvaneButton*>(QStringLiteral("bDelete"))->isVisible());
    auto* sync = fresh->findChild<QLabel*>(QStringLiteral("lSync"));
    ASSERT_NE(sync, nullptr);
    EXPECT_FALSE(sync->pixmap(Qt::ReturnByValue).isNull());
    // A long path is read from its start.
    EXPECT_EQ(kept->findChild<QLineEdit*>(QStringLiteral("leLocalFolder"))->cursorPosition(), 0);
}

} // namespace

} // namespace RUVED_UNITY_ID
