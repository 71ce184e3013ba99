#pragma once

#include "MiscClasses/serviceslot.h"
#include "model/BaseFileInfo.h"
#include "model/FileInfoCustom.h"
#include "model/FileStatus.h"
#include "model/SyncType.h"
#include "model/node_list.h"
#include "model/node_pool.h"

#include <QFlags>
#include <QString>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

// Special folder ids.
const long long ROOT = -1;
const long long SHARED = -2;
const long long COMPANY = -3;
const long long ERROR = 0;

// A folder node. It owns every folder and file in its two lists; deleting
// it deletes the whole subtree.
class FolderInfoCustom : public BaseFileInfo, public pooled_node<FolderInfoCustom>
{
public:
    enum SyncType : unsigned char
    {
        NoSync = 0,
        Self = 1,
        Folders = 2,
        Files = 4,
        Virtual = 16,
        PlaceHolder = Self,
        Partial = Self | Folders,
        Full = Self | Folders | Files
    };
    Q_DECLARE_FLAGS(SyncTypes, SyncType)

    enum CreateOption
    {
        CreateFolders = 1,
        CreateFiles = 2
    };
    Q_DECLARE_FLAGS(CreateOptions, CreateOption)

    enum Field
    {
        Id = 0x1,
        Name = 0x2,
        ParentId = 0x4,
        CanRead = 0x8,
        CanDownload = 0x10,
        CanWrite = 0x20,
        CanEdit = 0x40,
        CanDelete = 0x80,
        CanShare = 0x100,
        SubFolders = 0x200,
        FileList = 0x400,
        Creation = 0x800,
        Modification = 0x1000,
        OwnerId = 0x2000,
        Flags = 0x4000,
        Path = 0x8000,
        Size = 0x10000,
        NbDFolders = 0x20000
    };
    Q_DECLARE_FLAGS(Fields, Field)

    FolderInfoCustom();
    // Copies the node's own fields; the copy starts with no children.
    FolderInfoCustom(const FolderInfoCustom& other);
    FolderInfoCustom& operator=(const FolderInfoCustom& other);

    bool create() const override;
    ~FolderInfoCustom() override;

    bool create(const QFlags<CreateOption>& options) const;
    void setPath(const QString& new_path, bool recursive);
    void setParentPath(const QString& parent_path, bool recursive);
    void computeFolderSize();

    static QString idToString(long long id);
    static QString syncTypeToString(QFlags<SyncType> type);
    static bool isVirtualRoot(long long id);
    static bool isVirtualFolder(long long id);
    static bool shouldBeSaved(long long id);

    static FileStatus::FileStatus getFileStatus(int task, const QString& path);
    static FileStatus::FileStatus getFileStatus(int task, const std::string& path);
    static FileStatus::FileStatus getFileStatus(int task, long long id);
    static FileStatus::FileStatus fileStatusFromSyncType(QFlags<SyncType> type);

    // The folder's badge from its sync type: Ok for Partial (and Full),
    // Online for a placeholder, Error otherwise. An empty path is read from
    // the folder caches, a type 0 from the database.
    static void updateIcon(int task, long long id, QString path, QFlags<SyncType> type);
    static void updateIcon(int task, long long id, QFlags<SyncType> type);
    // The bits in the database first, then in the task's folder caches.
    static void enableFolderSyncType(int task, long long id, const QFlags<SyncType>& bits);
    static void disableFolderSyncType(int task, long long id, const QFlags<SyncType>& bits);
    // Gates the custom-icon hook, which does nothing.
    // Kept for the custom-icon switch; nothing switches it today.
    static bool enableCustomIcon(bool enable);
    static void defineIcon(const QString& path, QFlags<SyncType> type);
    static std::atomic<bool> _customIconEnabled;

    int flags = 0;
    unsigned int nb_d_folders = 0;
    unsigned long long size = 0;
    node_list<FolderInfoCustom> folders; // owned
    node_list<FileInfoCustom> files;     // owned
    QFlags<SyncType> sync_type;
    QString remote_path;
    QString owner_id;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(FolderInfoCustom::SyncTypes)
Q_DECLARE_OPERATORS_FOR_FLAGS(FolderInfoCustom::CreateOptions)
Q_DECLARE_OPERATORS_FOR_FLAGS(FolderInfoCustom::Fields)

// The path as this system's calls take it. On Linux "\" is an ordinary name
// character, so the path is returned as it is: a name such as "..\..\x"
// must never gain separators.
QString normalizePathForOS(const QString& path);

// The absolute path of the entry `name` inside `parent`: the name is appended
// as it is, never interpreted (":x" is not a Qt resource, "\" no separator).
QString childPath(const QString& parent, const std::string& name);

// The stored sync type of folders lives in the folder-cache database, a layer
// above this one: it registers its reader here at start-up.
class folder_sync_type_reader
{
public:
    virtual ~folder_sync_type_reader() = default;
    // The stored 8-bit sync type; 0 when none.
    virtual int getFolderSyncType(int task, long long folder_id) = 0;
    virtual int getFolderSyncType(int task, const QString& path) = 0;
};

serviceslot<folder_sync_type_reader>& folder_sync_type_reader_slot();
