#pragma once

#include "gui/setup/syncdirectiontype.h"
#include "gui/widgetcontroller.h"
#include "model/FolderInfoCustom.h"
#include "model/SyncChange.h"

#include <QHash>
#include <QList>
#include <QString>

class TreeSelectionWidget;

QString normalize(const std::string& name);
bool sortFolder(const FolderInfoCustom* a, const FolderInfoCustom* b);

// Drives the folder tree page: sends the account's folders row by row,
// lists missing sub-folders when a row opens, turns check marks into sync
// types and, on validation, creates the first task (task id 0) or stores the
// selective-sync changes of an existing task.
class FolderSelectionController : public WidgetController
{
    Q_OBJECT
public:
    struct Folder
    {
        bool contentComplete = false;
        FolderInfoCustom* folder = nullptr;
        QFlags<FolderInfoCustom::SyncType> initialSyncType;
        // Its sub-folders were listed by this controller.
        bool listed = false;
    };

    FolderSelectionController(QWidget* parent, int taskId);
    explicit FolderSelectionController(int taskId);
    ~FolderSelectionController() override;

    const FolderInfoCustom* tree() const { return root; }
    unsigned long long getItemId(const FolderInfoCustom* folder) const;
    // The platform ids of the folders that save() stores, in a stable order.
    QList<long long> selectedFolderIds() const;

signals:
    void rootLoaded(unsigned long long id, const QString& text, bool hideHeader = false) const;
    void itemLoaded(unsigned long long parentId, unsigned long long id, const QString& name) const;
    void expandItem(unsigned long long id) const;
    void hideItemHeader(unsigned long long id) const;
    void itemExpandable(unsigned long long id, bool expandable) const;
    void itemCheckable(unsigned long long id, bool checkable) const;
    void itemChecked(unsigned long long id) const;
    void itemLoadFailed(unsigned long long id) const;
    void enableValidationButton(bool enable) const;
    void foldersSelected(unsigned long long count, unsigned long long size) const;
    void saveFailed(const QString& message) const;
    void saved() const;
    void canceled() const;
    void finished() const;

public slots:
    void save(const QString& localPath, SyncDirection direction);
    void updateSyncFolders();
    void closeDialog() const;
    void loadRoot();
    void loadItem(unsigned long long id);
    void onItemStateChanged(unsigned long long id, int state);
    void validate();

private:
    void init(int taskId);
    void mapFolders(FolderInfoCustom* folder);
    void sendFolderInfo(unsigned long long parentId, FolderInfoCustom* folder, int depth);
    void runLoad(unsigned long long id);
    void validateFolder(FolderInfoCustom* folder, unsigned long long& count, unsigned long long& size) const;
    void listSyncChanges(const FolderInfoCustom* folder, QList<SyncChange>& list) const;
    void fail(const char* key, const std::string& line);

    unsigned long long nextItemId = 1;
    QHash<unsigned long long, Folder> folders;
    QHash<long long, unsigned long long> itemIds;
    FolderInfoCustom* root = nullptr;
    int taskId = 0;
};
