#include "engine/workers/download_sequence.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/tolvaneexception.h"
#include "api/apifunctions.h"
#include "api/cache_platform_client.h"
#include "api/downloadresult.h"
#include "api/transfer_turn.h"
#include "engine/workers/FileTransferThread.h"
#include "engine/workers/busy_path.h"
#include "http/connectionspeedmanager.h"
#include "model/RemoteEventEntity.h"
#include "model/brindlecovelocks.h"
#include "model/cache_services.h"
#include "model/folders_manager.h"
#include "model/placed_file.h"
#include "model/state_manager.h"
#include "model/sync_filter.h"

#include <QDateTime>
#include <QFileInfo>
#include <QThread>
#include <boost/filesystem/operations.hpp>
#include <memory>

namespace {

// Error kinds left in the event.
enum : int
{
    MissingPath = 2,
    NoRight = 3,
    PathTooLong = 4,
    TransferFailed = 13,
    LocalSpace = 16,
    RemoteLocked = 20,
    Normalisation = 27,
    RebuildFailed = 29,
    ProxyCacheBusy = 30,
    Busy = 31
};

void counter(int task, const std::string& path, bool add)
{
    if (const std::shared_ptr<cache_engine_service> engine = cache_engine_service_slot().get())
        add ? engine->add_counter_event(task, path, cache_engine_service::deletion)
            : engine->remove_counter_event(task, path, cache_engine_service::deletion);
}

// Nothing at the path, not even a link; false when it cannot be told.
bool absent(const std::string& path)
{
    boost::system::error_code ec;
    return boost::filesystem::symlink_status(conversions::utf8_to_path(path), ec).type() ==
           boost::filesystem::file_not_found;
}

bool regular_file(const std::string& path)
{
    return genericfilesystem::isFile(path);
}

// One run over one event.
class run
{
public:
    run(FileTransferThread& worker, const QSharedPointer<RemoteEventEntity>& event, free_space_memo& room)
        : worker_(worker), event_(event), room_(room), task_(event->getTaskId()), api_(worker.platformApi()),
          services_(worker_services::in_use())
    {
    }

    bool go();

private:
    void say(const std::string& message, const std::string& name, LoggingLevel level) const
    {
        worker_.log(event_, message, name, level, guilogging::NO_GUI);
    }
    void set_state(FileStatus::FileStatus state) const
    {
        state_manager::get_instance()->set_state(task_, destination_, state, true);
    }
    void remove_state() const { state_manager::get_instance()->remove_state(task_, destination_, true); }
    // Ok or Offline when a copy is at the destination, else no badge.
    void badge_or_none(FileStatus::FileStatus state) const
    {
        if (regular_file(destination_))
            set_state(state);
        else
            remove_state();
    }
    void hidden_finished() const
    {
        if (event_->ignoreConflict())
            services_->hidden_download_finished();
    }
    // The local file after an upload conflict.
    enum replacement
    {
        Retry,
        Finished,
        Continue
    };
    int replace_after_conflict();
    void normalisation();
    bool space_lacking() const;
    bool deleted_by_the_user() const;
    bool failure(const tolvaneexception& error);
    bool outcome(int result);

    FileTransferThread& worker_;
    QSharedPointer<RemoteEventEntity> event_;
    free_space_memo& room_;
    const int task_;
    const apifunctions& api_;
    const std::shared_ptr<worker_services> services_;
    std::unique_ptr<FileInfoCustom> node_;
    std::string destination_;
    // The downloads' temporary folder, resolved once for the run.
    std::string downloads_;
    // What the download's last step found while placing the file.
    placed_file placed_;
};

int run::replace_after_conflict()
{
    const std::string path = event_->getFullPath();
    fileaccess file;
    if (!file.open(path, fileopenmode::READ_WRITE, filesharemode::SHARE_ALL, filecreatemode::OPEN_ALWAYS,
                   fileaccess::new_file_mode())) {
        event_->resetEventAttempt();
        return Retry;
    }
    file.close();
    if (md5methods::hash(path) == node_->hash) {
        services_->hidden_download_finished();
        return Finished;
    }
    counter(task_, path, true);
    if (!genericfilesystem::delete_file_or_folder(path, true, false))
        counter(task_, path, false);
    return Continue;
}

void run::normalisation()
{
    const std::string stored = folders_manager::get_instance()->correct_file_name_normalization(
        task_, event_->getParentId(), node_->name);
    if (stored.empty() || !genericfilesystem::is_safe_name(stored))
        return;
    say("Difference de normalisation : Le fichier local va être mis à jour depuis le fichier distant", stored,
        LoggingLevel::INFO);
    event_->setErrorType(Normalisation);
    const std::string existing = event_->getParentFolderPath() + "/" + stored;
    const std::string stamp = QDateTime::currentDateTime().toString("dd.MM.yyyy hh.mm.ss").toStdString();
    const std::string aside =
        event_->getParentFolderPath() + "/" + download_sequence::conflict_name(node_->name, existing, stamp);
    counter(task_, existing, true);
    QThread::msleep(250);
    GenericFSError error = 0;
    if (md5methods::hash(existing) != node_->hash)
        genericfilesystem::move(existing, aside, error);
    else
        genericfilesystem::delete_file_or_folder(existing, false, false);
}

bool run::deleted_by_the_user() const
{
    // An edit event whose version is the one both trees already hold (the
    // echo of the client's own upload, a move without new content) brings
    // nothing new; the file missing on disk was deleted there, and that
    // deletion goes to the platform from the local side. Downloading would
    // bring back what the user deleted.
    if (event_->getEventType() != RemoteEventEntity::ModFile || node_->hash.empty() || !absent(destination_))
        return false;
    const std::unique_ptr<FileInfoCustom> known =
        folders_manager::get_instance()->get_file_info(task_, destination_, false);
    return known && known->id == node_->id && known->hash == node_->hash;
}

bool run::space_lacking() const
{
    return room_.lacks(event_->getParentFolderPath(), node_->size) || room_.lacks(downloads_, node_->size);
}

bool run::failure(const tolvaneexception& error)
{
    switch (error.get_type()) {
    case 8:
        event_->setErrorType(PathTooLong);
        say("Lors du téléchargement, le fichier n'a pu être renommé car son chemin dépassait alors la limite "
            "autorisée par Windows",
            node_->name, LoggingLevel::INFO);
        badge_or_none(FileStatus::Offline);
        return false;
    case 6:
        event_->setErrorType(NoRight);
        say("Téléchargement du fichier interrompu. Droits insuffisants (403)", node_->name,
            LoggingLevel::INFO);
        badge_or_none(FileStatus::Offline);
        event_->setDisplayNotification(false);
        hidden_finished();
        return true;
    case 19:
        event_->setErrorType(ProxyCacheBusy);
        say("Téléchargement du fichier interrompu. Le téléchargement du fichier est déjà en cours sur le "
            "serveur "
            "ProxyCache, l'événement va être delayé",
            node_->name, LoggingLevel::INFO);
        return false;
    default:
        event_->setErrorType(TransferFailed);
        say("Téléchargement du fichier interrompu.", node_->name, LoggingLevel::INFO);
        badge_or_none(FileStatus::Ok);
        return false;
    }
}

bool run::outcome(int result)
{
    if (result == downloadresult::Done || result == downloadresult::NotNeeded) {
        // The lists take a copy: the node stays the event's or this run's.
        // An event the client made itself (a first synchronisation's, a
        // start's comparison's) has no number stored as processed after it:
        // a crash before its rows are written leaves the rows that made it,
        // and the next start makes it again and finds the file in place. Its
        // rows may then go with another transfer's commit.
        const bool numbered = event_->getEventId() != 0;
        folders_manager::get_instance()->add_remote_file_to_lists(
            task_, destination_, std::make_unique<FileInfoCustom>(*node_), cache_platform_client(api_),
            numbered, &placed_);
        set_state(FileStatus::Ok);
        if (result == downloadresult::NotNeeded && event_->getEventType() != RemoteEventEntity::ModFile) {
            // Nothing came down: the transfer shown for it goes, rather
            // than waiting in the totals as a file still to come.
            if (event_->canDisplayNotification())
                ConnectionSpeedManager::get_instance()->delete_transfer(
                    static_cast<unsigned int>(event_->getTransferId()));
            event_->setDisplayNotification(false);
        }
        hidden_finished();
        return true;
    }
    if (genericfilesystem::is_directory(event_->getParentFolderPath())) {
        say("L'événement de téléchargement n'a pas pu être traité, il est replacé en file d'attente.",
            node_->name, LoggingLevel::INFO);
        const int lock = brindlecovelocks::get_instance()->get_lock_info(destination_);
        if (lock == LockType::NoLock || lock == LockType::LockedByMe)
            brindlecovelocks::get_instance()->clear_fs_lock(destination_);
        if (result == downloadresult::ChecksumMismatch) {
            event_->setErrorType(RebuildFailed);
            // The platform's content changed since its record was read: the
            // retry reads it again instead of rebuilding the older version.
            event_->setTarget(nullptr);
        } else if (result == downloadresult::Failed) {
            // The transfer failed (the platform failed or did not answer):
            // the next try waits.
            event_->setErrorType(TransferFailed);
        }
        return false;
    }
    remove_state();
    return false;
}

bool run::go()
{
    event_->setErrorType(Busy);
    if (const FileInfoCustom* target = event_->getFileTarget())
        node_ = std::make_unique<FileInfoCustom>(*target);
    else
        node_.reset(api_.get_file_infos(event_->getTargetId(), true).first);
    if (!node_) {
        say("Impossible de récupérer les informations du fichier distant", event_->getFileName(),
            LoggingLevel::ERROR);
        return false;
    }
    // Names from the platform become one plain path component.
    if (!genericfilesystem::is_safe_name(node_->name)) {
        say("Nom de fichier distant refuse.", node_->name, LoggingLevel::ERROR);
        event_->setErrorType(MissingPath);
        return false;
    }
    if (event_->ignoreConflict()) {
        const int replaced = replace_after_conflict();
        if (replaced != Continue)
            return replaced == Finished;
    }
    normalisation();
    if (event_->getParentFolderPath().empty() || event_->getFullPath().empty()) {
        event_->setErrorType(MissingPath);
        logger::get_instance()->log(
            "[FTT] Path vers le fichier introuvable. Impossible de telecharger le fichier.",
            LoggingLevel::ERROR, guilogging::NO_GUI);
        return false;
    }
    std::string folder = folders_manager::get_instance()->get_folder_absolute_path(task_, node_->parent_id);
    if (folder.empty())
        folder = event_->getParentFolderPath();
    destination_ = folder + "/" + node_->name;

    busy_path busy(destination_, internal_locks::download);
    if (!busy.held()) {
        event_->setErrorType(Busy);
        return false;
    }
    if (deleted_by_the_user()) {
        say("Fichier supprime sur le disque dans la version deja synchronisee, il n'est pas telecharge a "
            "nouveau.",
            node_->name, LoggingLevel::INFO);
        remove_state();
        event_->setDisplayNotification(false);
        hidden_finished();
        return true;
    }
    if (sync_filter::is_ignored_path_for_download(node_->name)) {
        say("sync_filter a ignorer le fichier.", node_->name, LoggingLevel::INFO);
        remove_state();
        event_->setDisplayNotification(false);
        hidden_finished();
        return true;
    }
    if (node_->lock && !node_->lock->readable) {
        event_->setErrorType(RemoteLocked);
        say("Le fichier distant est verrouillé, il sera télécharge lors de son déverrouillage.", node_->name,
            LoggingLevel::INFO);
        badge_or_none(FileStatus::Ok);
        hidden_finished();
        return true;
    }
    downloads_ = filesystem::get_downloads_tmp_folder();
    if (space_lacking()) {
        say("Espace disque local insuffisant pour télécharger le fichier.", node_->name, LoggingLevel::ERROR);
        event_->setErrorType(LocalSpace);
        services_->insufficient_local_storage();
        return false;
    }
    // The turn is taken just before the bytes travel; interrupted while
    // waiting for it, the download moves nothing and sets no badge.
    const transfer_turn::lent turn(
        [this] {
            if (!worker_.beginTurn())
                return false;
            set_state(FileStatus::Synchronizing);
            say("Téléchargement du fichier distant vers le fichier local", node_->name, LoggingLevel::INFO);
            return true;
        },
        [this] { worker_.endTurn(); });
    int result = downloadresult::Failed;
    try {
        result = api_.download_file_by_blocks(destination_, node_.get(), task_, event_->mustCheckVersion(),
                                              !event_->canDisplayNotification(), downloads_, &placed_);
    } catch (const tolvaneexception& error) {
        worker_.endTurn();
        return failure(error);
    }
    worker_.endTurn();
    if (result == downloadresult::Interrupted)
        return false;
    return outcome(result);
}

} // namespace

download_sequence::download_sequence() : room_(&genericfilesystem::get_free_space_for_path) {}

download_sequence::download_sequence(free_space_reader free_space) : room_(std::move(free_space)) {}

bool download_sequence::download(FileTransferThread& worker, const QSharedPointer<RemoteEventEntity>& event)
{
    if (!event)
        return false;
    run once(worker, event, room_);
    return once.go();
}

std::string download_sequence::conflict_name(const std::string& remote_name, const std::string& existing_path,
                                             const std::string& stamp)
{
    const std::size_t dot = remote_name.rfind('.');
    const std::string stem = dot == std::string::npos ? remote_name : remote_name.substr(0, dot);
    return stem + " " + internationalizationmanager::get_instance()->get_translation_for("TV_CONFLICT") +
           " " + stamp + genericfilesystem::get_file_extension(existing_path);
}
