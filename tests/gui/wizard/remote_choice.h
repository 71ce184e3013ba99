#pragma once

// Drives the remote folder chooser of a task row as a user would: waits for
// the listing, selects the folder and accepts; gives up (cancels) after a
// minute so that a missing folder fails the test instead of hanging it.
#include "gui/folderchooser.h"
#include "gui/legacysettings/chooseremotefoldermodal.h"
#include "gui/legacysettings/foldertreeitem.h"
#include "gui/legacysettings/foldertreewidget.h"
#include "gui/legacysettings/taskwidget.h"
#include "gui/tolvanebutton.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QTreeWidgetItemIterator>

namespace wizardtest {

class AnsweringChooser : public folder_chooser
{
public:
    QString choose(QWidget*, const QString&, const QString&) override { return answer; }
    QString answer;
};

inline void press(QWidget* button)
{
    QTest::mouseRelease(button, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
}

inline void choose_local(TaskWidget& row, AnsweringChooser& chooser, const std::string& path)
{
    chooser.answer = QString::fromStdString(path);
    press(row.findChild<TolvaneButton*>(QStringLiteral("bLocalFolder")));
}

// True when the folder was chosen.
inline bool choose_remote(TaskWidget& row, long long id)
{
    QElapsedTimer waited;
    waited.start();
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        ChooseRemoteFolderModal* chooser = row.remote_chooser();
        if (chooser == nullptr)
            return;
        if (waited.elapsed() > 60000) {
            chooser->reject();
            return;
        }
        if (chooser->is_busy())
            return;
        FolderTreeWidget* tree = chooser->folder_tree();
        for (QTreeWidgetItemIterator it(tree); *it != nullptr; ++it) {
            auto* entry = dynamic_cast<FolderTreeItem*>(*it);
            if (entry == nullptr || !entry->is_folder)
                continue;
            if (entry->id == id) {
                tree->clearSelection();
                entry->setSelected(true);
                chooser->acceptButton();
                return;
            }
            if (!entry->isExpanded() && entry->id != 0) {
                entry->setExpanded(true);
                return;
            }
        }
    });
    poll.start();
    press(row.findChild<TolvaneButton*>(QStringLiteral("bRemoteFolder")));
    return row.task().remoteId == id;
}

} // namespace wizardtest
