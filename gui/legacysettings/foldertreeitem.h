#pragma once

#include <QTreeWidgetItem>
#include <string>

// One entry of the remote folder tree: a platform folder, or a text entry
// (loading or error) shown as a folder's only child.
class FolderTreeItem : public QTreeWidgetItem
{
public:
    FolderTreeItem(const std::string& name, long long id, bool loaded, QTreeWidget* view);
    FolderTreeItem(const std::string& text, QTreeWidget* view);

    // The tree sorts descending: folders by ascending name (case-insensitive),
    // named top-level entries before unnamed ones, text entries last.
    bool operator<(const QTreeWidgetItem& other) const override;

    bool loaded;
    bool is_folder;
    long long id;
    std::string name;
    bool can_write = false;
    bool editable = false;
};
