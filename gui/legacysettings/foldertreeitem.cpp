/*
 * Represents one row of the folder tree, either a folder with name and id or a plain text entry,
 * and defines an order meant for a descending sort.
 */
#include "gui/legacysettings/foldertreeitem.h"

#include <QBrush>
#include <QColor>
#include <QIcon>

FolderTreeItem::FolderTreeItem(const std::string& name, long long id, bool loaded, QTreeWidget* view)
    : QTreeWidgetItem(view, QTreeWidgetItem::Type), loaded(loaded), is_folder(true), id(id), name(name)
{
    setText(0, QString::fromStdString(name));
    setForeground(0, QBrush(QColor(QStringLiteral("white"))));
    setIcon(0, QIcon(QStringLiteral(":/folder.png")));
}

FolderTreeItem::FolderTreeItem(const std::string& text, QTreeWidget* view)
    : QTreeWidgetItem(view, QTreeWidgetItem::Type), loaded(false), is_folder(false), id(0)
{
    setText(0, QString::fromStdString(text));
    setForeground(0, QBrush(QColor(QStringLiteral("white"))));
    setIcon(0, QIcon(QStringLiteral(":/load.png")));
}

// Names compare in reverse: folder "b" is less than folder "a", so a descending sort lists a
// before b, with plain entries after the folders. At the top level an empty name counts as lowest
// and so comes after the named folders. Comparing with an item of another class throws
// std::bad_cast.
bool FolderTreeItem::operator<(const QTreeWidgetItem& other_item) const
{
    const auto& other = dynamic_cast<const FolderTreeItem&>(other_item);
    if (!is_folder)
        return other.is_folder;
    if (!other.is_folder)
        return false;
    if (parent() == nullptr) {
        if (!name.empty() && other.name.empty())
            return false;
        if (name.empty() && !other.name.empty())
            return true;
    }
    return QString::fromStdString(name).compare(QString::fromStdString(other.name), Qt::CaseInsensitive) > 0;
}
