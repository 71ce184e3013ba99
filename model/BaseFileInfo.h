#pragma once

#include "MiscClasses/dualdate.h"
#include "model/node_name.h"

#include <QDateTime>
#include <QString>
#include <string>

class FolderInfoCustom;

// Common base of the tree nodes. Nodes live on the heap and are deleted
// through a base or derived pointer; a folder owns its children.
class BaseFileInfo
{
public:
    enum Permission
    {
        None = 0,
        Read = 1,
        Write = 2,
        Download = 4,
        Edit = 8,
        Delete = 16,
        Share = 32
    };

    BaseFileInfo() = default;
    BaseFileInfo(const BaseFileInfo&) = default;
    BaseFileInfo& operator=(const BaseFileInfo&) = default;

    virtual bool create() const = 0;
    virtual ~BaseFileInfo() = default;

    node_name name;
    long long id = 0;
    long long parent_id = 0;
    FolderInfoCustom* parent = nullptr; // not owned
    QString path;
    dualdate modification;
    QDateTime creation;
    // Last: a file lays its hash in the padding after them.
    bool can_download = false;
    bool can_read = false;
    bool can_write = false;
    bool can_edit = false;
    bool can_delete = false;
    bool can_share = false;
};
