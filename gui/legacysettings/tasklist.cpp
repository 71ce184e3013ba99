/*
 * Keeps the task rows, each a TaskItem paired with a TaskWidget. Both add_task() forms go through
 * append_row(), which numbers the row and wires its delete signal to deleteTask(). Deleting a
 * saved task also notes it in the tab's removed_tasks, while wheel and key events are passed on to
 * the tab.
 */
#include "gui/legacysettings/tasklist.h"

#include "gui/legacysettings/folderstabsettings.h"
#include "gui/legacysettings/taskwidget.h"

TaskList::TaskList(FoldersTabSettings* tab) : QListWidget(tab), tab(tab)
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("TaskList"));
    resize(400, 300);
    setWindowTitle(QStringLiteral("TaskList"));
    setMouseTracking(true);
}

template <typename Make> void TaskList::append_row(Make make)
{
    const unsigned int id = next_id++;
    auto* item = new TaskItem(id, nullptr);
    TaskWidget* row = make(item);
    // Queued: the row goes only once its click handler has returned.
    connect(row, &TaskWidget::sendDeleteRequest, this, &TaskList::deleteTask, Qt::QueuedConnection);
    // The item was made without a list, and setItemWidget() works on items already in one, so
    // addItem() has to come first. From setItemWidget() on, the list owns the row widget.
    addItem(item);
    item->setSizeHint(row->size());
    setItemWidget(item, row);
    scrollToItem(item);
    setCurrentItem(item);
}

void TaskList::add_task()
{
    append_row([](TaskItem* item) { return new TaskWidget(item, false, nullptr); });
}

void TaskList::add_task(const taskguiinfos& task)
{
    append_row([&task](TaskItem* item) { return new TaskWidget(task, item, nullptr); });
}

void TaskList::deleteTask(unsigned int id)
{
    for (int row = 0; row < count(); ++row) {
        auto* item = dynamic_cast<TaskItem*>(this->item(row));
        if (item == nullptr || item->row_id() != id)
            continue;
        const auto* widget = qobject_cast<TaskWidget*>(itemWidget(item));
        // A new row was never stored, so it leaves no trace; a saved one must be recorded before
        // the item, and the row with it, goes.
        if (widget != nullptr && widget->kind() == TaskWidget::saved_task)
            tab->removed_tasks.push_back(widget->task());
        // Deleting the item takes it out of the list and shifts the later rows, so the loop must
        // not go on.
        delete item;
        return;
    }
}

void TaskList::wheelEvent(QWheelEvent* event)
{
    tab->propagate_wheel_event(event);
}

void TaskList::keyPressEvent(QKeyEvent* event)
{
    tab->propagate_key_press_event(event);
}

void TaskList::keyReleaseEvent(QKeyEvent* event)
{
    tab->propagate_key_release_event(event);
}
