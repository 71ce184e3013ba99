#pragma once

#include "model/BaseFileInfo.h"
#include "model/FileLockRecord.h"
#include "model/file_hash.h"
#include "model/node_pool.h"

#include <QFlags>
#include <QString>
#include <string>

// A file node. It owns its lock record.
class FileInfoCustom : public BaseFileInfo, public pooled_node<FileInfoCustom>
{
public:
    enum Field
    {
        Id = 0x1,
        Name = 0x2,
        ParentId = 0x4,
        Size = 0x8,
        Hash = 0x10,
        CanDownload = 0x20,
        CanWrite = 0x40,
        CanEdit = 0x80,
        CanDelete = 0x100,
        CanShare = 0x200,
        Modification = 0x400,
        Guid = 0x800,
        Creation = 0x1000
    };
    Q_DECLARE_FLAGS(Fields, Field)

    FileInfoCustom();
    FileInfoCustom(const FileInfoCustom& other);
    FileInfoCustom& operator=(const FileInfoCustom& other);

    // Makes the file's folder when missing and the file itself when missing.
    bool create() const override;
    ~FileInfoCustom() override;

    void setParentPath(const QString& parent_path);

    file_hash hash; // first: it fills the padding after the base's fields
    QString guid;
    unsigned long long size = 0;
    FileLockRecord* lock = nullptr; // owned
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FileInfoCustom::Fields)
