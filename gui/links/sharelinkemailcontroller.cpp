/*
 * Carries one share request from local paths to a link on the platform. The constructor resolves
 * the paths into owned file and folder nodes, then start() queues the opening of the window, which
 * in turn queues the filling of its rows. The window's signals come back here to add or remove
 * items, search recipients, save settings and create or delete the link. Searches go to a worker
 * on its own thread and their results return queued to this object's thread. The shared record
 * keeps the id of the link once one is created, since deletion works from that record.
 */
#include "gui/links/sharelinkemailcontroller.h"

#include "MiscClasses/internationalizationmanager.h"
#include "api/accountinfos.h"
#include "api/apimanager.h"
#include "api/serverconfig.h"
#include "gui/links/linkrecords.h"
#include "gui/links/sharelinkemailwidget.h"
#include "gui/links/usersinfoworker.h"
#include "gui/macnotification.h"
#include "gui/stylesheetdialog.h"
#include "http/curl_global.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"
#include "model/sync_filter.h"

#include <QApplication>
#include <QClipboard>
#include <QFileInfo>
#include <QThread>

#include <atomic>
#include <exception>
#include <iostream>

namespace {

constexpr int share_task = 1;
// Atomic because it is raised where a controller is built and lowered on the ending search thread.
std::atomic<int> running_search_threads{0};

// Keeps a path given twice, or added again from the window, from producing a second node with the
// same id.
template <typename Node> bool holds(const std::vector<std::unique_ptr<Node>>& nodes, long long id)
{
    for (const auto& node : nodes)
        if (node->id == id)
            return true;
    return false;
}

// Erasing the pointer also frees the node. The loop must stop there, as the erase makes its
// iterator invalid; an unknown id changes nothing.
template <typename Node> void erase_first(std::vector<std::unique_ptr<Node>>& nodes, long long id)
{
    for (auto it = nodes.begin(); it != nodes.end(); ++it)
        if ((*it)->id == id) {
            nodes.erase(it);
            return;
        }
}

// The link of the key the platform answered with, which may differ from the one asked for.
QString platform_link(const QString& shown, const QString& key)
{
    // The window builds its link text with this same marker, so the two must change together.
    const QString marker = "#share/";
    const int at = shown.lastIndexOf(marker);
    if (key.isEmpty() || at < 0)
        return shown;
    // Everything up to and including the marker is kept: "base/#share/abc" with the key "xyz"
    // becomes "base/#share/xyz".
    return shown.left(at + marker.size()) + key;
}

} // namespace

ShareLinkEmailController::ShareLinkEmailController(const QStringList& paths)
{
    // The search result crosses threads through queued signals, which need its type registered
    // before the first one is sent.
    linkrecords::register_metatypes();
    shareLink.expiration_date = linkrecords::shown_expiry(QDateTime::currentDateTime().addDays(30));
    shareLink.flags = ShareLinkEmail::PreviewAndDownload;
    // The search thread is not the controller's child: closing the window
    // never waits for a search; the thread ends and frees itself afterwards.
    workerThread = new QThread();
    worker = new UsersInfoWorker();
    // Counted before the thread starts, so a thread that ends at once cannot lower the count
    // first.
    ++running_search_threads;
    connect(workerThread, &QThread::finished, worker, &QObject::deleteLater);
    connect(workerThread, &QThread::finished, workerThread, &QObject::deleteLater);
    // Run on the ending thread itself: its TLS state goes before it is
    // counted out, whenever the process then ends.
    connect(workerThread, &QThread::finished, [] {
        http::release_thread_state();
        --running_search_threads;
    });
    // The caller may be on any thread. The paths below are still resolved on that thread, and no
    // slot can touch the nodes meanwhile because start() has not yet emitted anything.
    moveToThread(QCoreApplication::instance()->thread());
    workerThread->moveToThread(QCoreApplication::instance()->thread());
    // Queued, so start() returns at once and the window is built by the event loop of the thread
    // this object was moved to.
    connect(this, &ShareLinkEmailController::starting, this, &ShareLinkEmailController::openDialog,
            Qt::QueuedConnection);
    connect(this, &ShareLinkEmailController::loading, this, &ShareLinkEmailController::generateLink,
            Qt::QueuedConnection);
    worker->moveToThread(workerThread);
    workerThread->start();
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.isFile())
            addFile(path);
        else if (info.isDir())
            addFolder(path);
    }
}

ShareLinkEmailController::~ShareLinkEmailController()
{
    if (widget)
        widget->deleteLater();
    // The worker is deleted on its thread once that ends: the connections
    // with it are cut before the thread is asked to end, not by this
    // object's own end while the worker goes.
    disconnect(worker);
    worker->disconnect(this);
    // Asks the event loop to end without waiting; a search in progress finishes first.
    workerThread->quit();
}

// The caller does not own the result: the controller deletes itself after its dialog finishes, so
// the pointer is good only until then.
ShareLinkEmailController* ShareLinkEmailController::createLink(const QStringList& paths)
{
    auto* controller = new ShareLinkEmailController(paths);
    controller->start();
    return controller;
}

int ShareLinkEmailController::runningSearchThreads()
{
    return running_search_threads.load();
}

void ShareLinkEmailController::start()
{
    emit starting();
}

// Adds nothing when the sync filter ignores the path, the tree does not know it, its id is already
// held or a call throws. The caller gets no report of a skipped path.
void ShareLinkEmailController::addFile(const QString& path)
{
    const std::string utf8 = path.toStdString();
    if (sync_filter::is_ignored_file_for_upload(utf8, std::string(), true))
        return;
    try {
        std::unique_ptr<FileInfoCustom> node =
            folders_manager::get_instance()->get_file_info(share_task, utf8, false);
        if (!node || holds(fileNodes, node->id))
            return;
        // A file's edit right is that of the folder it lies in, whereas addFolder asks for the
        // folder's own right.
        node->can_edit =
            apimanager::get_instance()->get_api().getFolderRightById(node->parent_id, BaseFileInfo::Edit);
        // The id is read here because the next line moves the node away.
        filePaths[node->id] = path;
        fileNodes.push_back(std::move(node));
    } catch (const std::exception&) {
        // The path is skipped, as an unknown one is.
    }
}

// Fills three containers that must stay in step: the ids sent to the platform, the paths and the
// nodes. An id of 0 or a missing node means the folder is unknown, and nothing is stored.
void ShareLinkEmailController::addFolder(const QString& path)
{
    const std::string utf8 = path.toStdString();
    try {
        folders_manager* folders = folders_manager::get_instance();
        const long long id = folders->get_path_id(share_task, utf8, false, true, false);
        std::unique_ptr<FolderInfoCustom> node = folders->get_folder_info(share_task, utf8, false);
        if (id == 0 || !node || holds(folderNodes, node->id))
            return;
        node->can_edit = apimanager::get_instance()->get_api().getFolderRightById(id, BaseFileInfo::Edit);
        // The window's row shows the folder's size, so it is worked out before the node is stored.
        node->computeFolderSize();
        folderIds.append(id);
        folderPaths[node->id] = path;
        folderNodes.push_back(std::move(node));
    } catch (const std::exception&) {
    }
}

// Builds the window the first time and afterwards just brings it to the front. The pointer to it
// turns null by itself when the window is destroyed.
void ShareLinkEmailController::openDialog()
{
    if (!widget) {
        try {
            auto* dialog = new StyleSheetDialog(nullptr, {Qt::WA_DeleteOnClose}, Qt::WindowFlags());
            const apifunctions api = apimanager::get_instance()->get_api();
            // Both objects are freed at the end of this block. That works because the window reads
            // them during its constructor and setAccountInfos and keeps no pointer to either.
            std::unique_ptr<accountinfos> account(api.get_account_infos().first);
            std::unique_ptr<serverconfig> config(api.get_server_config());
            widget = new ShareLinkEmailWidget(dialog, config.get());
            dialog->setWindowTitle(linkrecords::text("TV_GUI_SHARE"));
            dialog->setWindowIcon(QIcon(":/icons/logo"));
            dialog->setModal(true);
            dialog->setWindowFlags(dialog->windowFlags() | Qt::Window | Qt::WindowTitleHint |
                                   Qt::CustomizeWindowHint | Qt::WindowStaysOnTopHint);
            dialog->resize(widget->size());
            widget->setExpiryDate(shareLink.expiration_date);
            widget->setAccountInfos(account.get());
            ShareLinkEmailWidget* window = widget;
            connect(dialog, &QDialog::finished, this, &QObject::deleteLater);
            connect(window, &ShareLinkEmailWidget::linkCopyRequested, this,
                    &ShareLinkEmailController::copyLinkToclipboard);
            connect(window, &ShareLinkEmailWidget::emailSendRequested, this,
                    &ShareLinkEmailController::sendLinkByEmail);
            connect(window, &ShareLinkEmailWidget::saveRequested, this, &ShareLinkEmailController::save);
            connect(window, &ShareLinkEmailWidget::randomPasswordRequested, this,
                    &ShareLinkEmailController::generatePassword);
            connect(window, &ShareLinkEmailWidget::cancel, this, &ShareLinkEmailController::deleteLink);
            // Removal signals reach the controller first and the window second, in the order of
            // connection. The node is therefore gone before the row is, and the displayInfo call
            // in between cannot show it again.
            connect(window, &ShareLinkEmailWidget::fileRemoved, this, &ShareLinkEmailController::removeFile);
            connect(window, &ShareLinkEmailWidget::folderRemoved, this,
                    &ShareLinkEmailController::removeFolder);
            connect(window, &ShareLinkEmailWidget::fileRemoved, window,
                    &ShareLinkEmailWidget::handleFileRemoved);
            connect(window, &ShareLinkEmailWidget::folderRemoved, window,
                    &ShareLinkEmailWidget::handleFolderRemoved);
            connect(window, &ShareLinkEmailWidget::newFileAdded, this, &ShareLinkEmailController::addNewFile);
            connect(window, &ShareLinkEmailWidget::newFolderAdded, this,
                    &ShareLinkEmailController::addNewFolder);
            // The worker lives on another thread, so this call is queued and the search does not
            // block the window.
            connect(this, &ShareLinkEmailController::usersInfosRequested, worker,
                    &UsersInfoWorker::fetchUsersInfo);
            connect(worker, &UsersInfoWorker::usersInfoFetched, this,
                    &ShareLinkEmailController::handleUsersInfoFetched, Qt::QueuedConnection);
            connect(window, &ShareLinkEmailWidget::userSearchRequested, this,
                    &ShareLinkEmailController::requestUsersInfos);
            connect(this, &ShareLinkEmailController::usersDataFetched, window,
                    &ShareLinkEmailWidget::updateCompleter);
        } catch (const std::exception& error) {
            std::cerr << "error : share window: " << error.what() << std::endl;
        }
    }
    if (widget) {
        if (auto* dialog = qobject_cast<StyleSheetDialog*>(widget->window())) {
            // Clears just the minimized bit, so a maximized window stays maximized.
            dialog->setWindowState((dialog->windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
            dialog->show();
            dialog->raise();
            dialog->activateWindow();
            dialog->setFocus();
        }
    }
    // Sent even if no window could be built; displayInfo then returns without doing anything.
    emit loading();
}

void ShareLinkEmailController::generateLink()
{
    displayInfo();
}

// Can be called after any change, since ids already displayed are skipped. With files 5 and 8
// shown and 9 just added, only 9 gets a new row.
void ShareLinkEmailController::displayInfo()
{
    if (!widget)
        return;
    for (const auto& node : fileNodes)
        if (!displayedFiles.contains(node->id)) {
            widget->setShareFile(*node, filePaths.value(node->id));
            displayedFiles.insert(node->id);
        }
    for (const auto& node : folderNodes)
        if (!displayedFolders.contains(node->id)) {
            widget->setShareFolder(*node, folderPaths.value(node->id));
            displayedFolders.insert(node->id);
        }
}

void ShareLinkEmailController::addNewFile(const QString& path)
{
    addFile(path);
    displayInfo();
}

void ShareLinkEmailController::addNewFolder(const QString& path)
{
    addFolder(path);
    displayInfo();
}

// The window hands ids over unsigned; the cast restores the signed value used as key here.
// Clearing the id from the displayed set lets the same file be added again later.
void ShareLinkEmailController::removeFile(unsigned long long id)
{
    const auto key = static_cast<qint64>(id);
    erase_first(fileNodes, key);
    filePaths.remove(key);
    displayedFiles.remove(key);
    displayInfo();
}

void ShareLinkEmailController::removeFolder(unsigned long long id)
{
    const auto key = static_cast<qint64>(id);
    folderIds.removeOne(key);
    folderPaths.remove(key);
    displayedFolders.remove(key);
    erase_first(folderNodes, key);
    displayInfo();
}

QList<FileInfoCustom*> ShareLinkEmailController::fileRoots() const
{
    QList<FileInfoCustom*> roots;
    for (const auto& node : fileNodes)
        roots.append(node.get());
    return roots;
}

// Closing the parent dialog finishes it, which schedules this controller's deletion. The deletion
// is deferred, so the callers can still return normally.
void ShareLinkEmailController::closeWindow()
{
    if (!widget)
        return;
    QWidget* parent = widget->parentWidget();
    widget->close();
    if (parent != nullptr)
        parent->close();
}

// The record is a private copy that the platform call fills with the new link's id and key. If the
// call returns false or throws, the window stays open and the user can try again.
void ShareLinkEmailController::copyLinkToclipboard(ShareLinkEmail record, const QString& shown)
{
    try {
        if (!apimanager::get_instance()->get_api().createShareLink(record, nullptr, fileRoots(), folderIds)) {
            MacNotification::showNotification(linkrecords::text("TV_GUI_NOTIFICATION_LINK_NOT_COPIED"),
                                              shown);
            return;
        }
        const QString link = platform_link(shown, record.key);
        // Kept so that the link this window made can be deleted.
        shareLink.id = record.id;
        QClipboard* clipboard = QApplication::clipboard();
        if (clipboard == nullptr)
            return;
        clipboard->setText(link, QClipboard::Clipboard);
        MacNotification::showNotification(linkrecords::text("TV_GUI_NOTIFICATION_LINK_COPIED"), link);
        closeWindow();
    } catch (const std::exception& error) {
        MacNotification::showNotification(linkrecords::text("TV_GUI_NOTIFICATION_LINK_NOT_COPIED"),
                                          error.what());
    }
}

void ShareLinkEmailController::sendLinkByEmail(ShareLinkEmail record, const QString& shown,
                                               std::vector<ShareLinkEmail::Recipient> recipients)
{
    try {
        if (!apimanager::get_instance()->get_api().createShareLinkByEmail(record, nullptr, fileRoots(),
                                                                          folderIds, std::move(recipients))) {
            MacNotification::showNotification(linkrecords::text("TV_GUI_NOTIFICATION_EMAIL_NOT_SENT"), shown);
            return;
        }
        const QString link = platform_link(shown, record.key);
        shareLink.id = record.id;
        MacNotification::showNotification(linkrecords::text("TV_GUI_NOTIFICATION_EMAIL_SENT"), link);
        closeWindow();
    } catch (const std::exception& error) {
        MacNotification::showNotification(linkrecords::text("TV_GUI_NOTIFICATION_EMAIL_NOT_SENT"),
                                          error.what());
    }
}

// The window's record does not carry the id of a link created here, so the id is put back after
// the copy: with 42 stored, it is still 42 after any save.
void ShareLinkEmailController::save(ShareLinkEmail& record)
{
    const qint64 created = shareLink.id;
    shareLink = record;
    shareLink.id = created;
}

void ShareLinkEmailController::generatePassword()
{
    if (widget)
        widget->setPassword(QString::fromStdString(linkkeys::generate_password()));
}

// On success the id is reset and the window closes. On a refusal or an exception the id is kept
// and the window stays open, so deletion can be tried again.
void ShareLinkEmailController::deleteLink()
{
    try {
        if (apimanager::get_instance()->get_api().deleteShareLink(shareLink)) {
            shareLink.id = 0;
            if (widget)
                widget->window()->close();
            return;
        }
    } catch (const std::exception& error) {
        std::cout << "error : delete sharelink: " << error.what() << std::endl;
        return;
    }
    std::cout << "error : delete sharelink" << std::endl;
}

// Shorter texts are dropped without a signal: "an" asks for nothing, "ann" starts a search.
void ShareLinkEmailController::requestUsersInfos(const QString& typed)
{
    if (typed.length() >= 3)
        emit usersInfosRequested(typed);
}

// Runs on this object's thread through a queued connection, so the window's completer is not
// touched from the search thread.
void ShareLinkEmailController::handleUsersInfoFetched(const UsersSearchResult& users)
{
    emit usersDataFetched(users);
}

ShareLinkEmailWidget* ShareLinkEmailController::window() const
{
    return widget;
}
