#pragma once

#include "gui/legacysettings/legacysettingsrecords.h"

#include <QListWidget>

class FoldersTabSettings;

// The task rows of the Folders tab. Row ids grow for the life of the list,
// so a delete request never reaches a later row.
class TaskList : public QListWidget
{
    Q_OBJECT
public:
    explicit TaskList(FoldersTabSettings* tab);

    void add_task();
    void add_task(const taskguiinfos& task);

public slots:
    void deleteTask(unsigned int id);

protected:
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    template <typename Make> void append_row(Make make);

    FoldersTabSettings* tab;
    unsigned int next_id = 0;
};
