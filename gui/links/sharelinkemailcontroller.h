#pragma once

#include "gui/links/linkrecords.h"

#include <QMap>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>

#include <memory>
#include <vector>

class FileInfoCustom;
class FolderInfoCustom;
class QThread;
class ShareLinkEmailWidget;
class UsersInfoWorker;

// One share request for local paths: resolves them in the tree of sync task
// 1, opens the share window, searches recipients on a worker thread and
// creates the link on the platform when the user copies it or sends it by
// e-mail. It deletes itself when its dialog finishes.
class ShareLinkEmailController : public QObject
{
    Q_OBJECT
public:
    explicit ShareLinkEmailController(const QStringList& paths);
    ~ShareLinkEmailController() override;

    // Callable from any thread; the window opens on the GUI thread.
    static ShareLinkEmailController* createLink(const QStringList& paths);
    // Search threads not yet finished, in the whole process.
    static int runningSearchThreads();

    void start();
    ShareLinkEmailWidget* window() const;
    const ShareLinkEmail& record() const { return shareLink; }
    const QList<qint64>& sharedFolderIds() const { return folderIds; }

signals:
    void starting();
    void loading();
    void usersInfosRequested(const QString& text);
    void usersDataFetched(const UsersSearchResult& users);

public slots:
    void openDialog();
    void copyLinkToclipboard(ShareLinkEmail record, const QString& link);
    void sendLinkByEmail(ShareLinkEmail record, const QString& link,
                         std::vector<ShareLinkEmail::Recipient> recipients);
    void save(ShareLinkEmail& record);
    void generatePassword();
    void deleteLink();
    void removeFile(unsigned long long id);
    void removeFolder(unsigned long long id);
    void addNewFile(const QString& path);
    void addNewFolder(const QString& path);
    void handleUsersInfoFetched(const UsersSearchResult& users);
    void requestUsersInfos(const QString& text);

private:
    void generateLink();
    void displayInfo();
    void addFile(const QString& path);
    void addFolder(const QString& path);
    QList<FileInfoCustom*> fileRoots() const;
    void closeWindow();

    QList<qint64> folderIds;
    // Copies of the tree's nodes, taken under its lock: the engine may change
    // the tree while the window is open.
    std::vector<std::unique_ptr<FolderInfoCustom>> folderNodes;
    std::vector<std::unique_ptr<FileInfoCustom>> fileNodes;
    QSet<qint64> displayedFiles;
    QSet<qint64> displayedFolders;
    QMap<qint64, QString> filePaths;
    QMap<qint64, QString> folderPaths;
    ShareLinkEmail shareLink;
    QPointer<ShareLinkEmailWidget> widget;
    QThread* workerThread = nullptr;
    UsersInfoWorker* worker = nullptr;
};
