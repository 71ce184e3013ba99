#pragma once

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

#include <QHash>
#include <QString>
#include <memory>
#include <unordered_map>

// The files of one platform folder as a single listing gave them: the
// records of many created files of the folder out of one request.
class folder_snapshot
{
public:
    explicit folder_snapshot(std::unique_ptr<FolderInfoCustom> listing);

    // A copy of the file's entry, found by its guid when the cache knows one
    // (as the record read asks for it), else by its id. Null when the listing
    // has no such file or the entry does not let the file be downloaded: the
    // file's own read tells those cases apart.
    std::unique_ptr<FileInfoCustom> record_of(long long target, const QString& guid) const;

private:
    std::unique_ptr<FolderInfoCustom> listing_;
    std::unordered_map<long long, const FileInfoCustom*> by_id_;
    QHash<QString, const FileInfoCustom*> by_guid_;
};
