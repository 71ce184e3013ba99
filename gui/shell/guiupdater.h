#pragma once

#include "MiscClasses/serviceslot.h"
#include "errors/error_callback.h"
#include "errors/error_types.h"
#include "gui/shell/transferupdates.h"
#include "http/connectionspeedmanager.h"
#include "storage/userconfig.h"

#include <QDateTime>
#include <QThread>
#include <boost/unordered_set.hpp>
#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

template <typename K> class genericcontainer;

// What a refresh reads; the program's sources by default, tests give their own.
struct guiupdater_sources
{
    std::function<unsigned int()> events_count;
    std::function<unsigned int()> connection_state;
    std::function<userconfig()> settings;
    // The program's: the engine coordinator, the account, the configuration.
    static guiupdater_sources program();
};

// Work that rides on every refresh of the running updater, on its thread,
// so that it needs no timer of its own (the start-up's status file).
using guiupdater_follower = const std::function<void()>;
serviceslot<guiupdater_follower>& guiupdater_follower_slot();

// The bridge from the engine to the windows: every refresh polls the engine's
// counters, the connection state, the transfer table and the message bus,
// turns what it finds into signals, frees every record it takes off the bus
// and purges finished and failed transfers from the table.
class GuiUpdater : public QThread
{
    Q_OBJECT
public:
    using record = genericcontainer<std::string>;
    static constexpr int REFRESH_MS = 500;

    explicit GuiUpdater(guiupdater_sources sources = guiupdater_sources::program());
    ~GuiUpdater() override;

    // Ends the refresh loop and joins the thread.
    void stop();

    unsigned int get_events_count();
    unsigned int handle_connexion_state();
    void handle_log_messages(unsigned int events_count, const userconfig& settings);
    void handle_transfers();
    void handle_dispatched_msgs();
    void handle_tray_popup_refresh();

    // Refreshes counted since the first pending transfer notice (tests).
    // Kept without a caller: the refreshes counted since the first pending notice.
    int notice_ticks() const { return notice_ticks_; }
    std::size_t pending_notices() const { return pending_notice_count_; }
    QDateTime muted_until() const { return notifications_muted_until_; }

public slots:
    void guiRefresh();

signals:
    void sendDisconnectedTray();
    void sendConnectedTray();
    void sendSynchronisingTray();
    void sendPausedTray();
    void sendNoTray();
    void sendErrorTray();
    void sendConnexionState(unsigned int state);
    void sendState(const std::string& text);
    void sendErrorMessage(const std::string& message);
    void addTransfersInProgress(const std::list<transferinprogressaddedupdate>& transfers);
    void updateTransfersInProgress(const std::list<transferinprogressmodifiedupdate>& transfers);
    void addTransfersInStandby(const std::list<transferinstandbyaddedupdate>& transfers);
    void deleteTransfers(const std::list<unsigned int>& transfers);
    void addRecentTransfers(const std::list<std::string>& transfers);
    void notifyTransfer(const std::string& path);
    void notifyTransfers(unsigned int transfersnb);
    void notifyLock(const std::string& text);
    void notifyErrorDeleted(unsigned int error_id);
    void notifyPathTooLongError(unsigned int error_id, const std::string& local_path,
                                const std::string& remote_path, const error_callback& callbacks);
    void notifyInvalidCaseError(unsigned int error_id, const std::string& local_path,
                                const error_callback& callbacks);
    void notifyPathTooLongAtInit(const std::string& task_folder, const std::list<std::string>& paths);
    void notifyErrorRetryStatus(unsigned int error_id, bool success);
    void notifyInsufficientRemoteStorage(unsigned int error_id,
                                         remote_storage_error_type::remote_storage_error_type type,
                                         const std::string& url, const std::string& remote_folder_name,
                                         std::uint64_t used_space, std::uint64_t total_space,
                                         const error_callback& callbacks);
    void notifyInvalidRemoteName(unsigned int error_id, const std::string& local_path,
                                 const error_callback& callbacks);
    void notifyInsufficientLocalStorage(unsigned int error_id, const error_callback& callbacks);
    void notifyInsufficientRemoteRight(unsigned int error_id, const std::string& local_path,
                                       const error_callback& callbacks);
    void launchUpdate(const std::string& package_path, const std::string& comment);
    void notifyDlinkAsked(const std::list<std::string>& paths, int task_id);
    void notifyUlinkAsked(const std::string& path, int task_id);
    void notifyOMoveAsked(const std::list<std::string>& paths, int task_id);
    void notifyIMoveAsked(const std::list<std::string>& paths, int task_id);
    void notifyRMoveAsked(const std::list<std::string>& paths, int task_id);
    void taskStopped(int task_id, bool persist);
    void taskAdded(int task_id);
    void showLastWindow();
    void askAppToQuit();
    // The ids the requests carry (0 for a request without one): each gets
    // its own answer.
    void askUsrPasswordReset(const std::list<unsigned long long>& requests);
    void notifySyncIsPaused(bool paused);
    void notifyTrayIconPopupText(const std::string& text);

protected:
    void run() override;

private:
    void handle_error_record(const record& message);
    void handle_task_record(const record& message);
    void handle_link_and_move_groups();
    void handle_loose_messages();

    guiupdater_sources sources_;
    // The state of each transfer the refreshes saw, by id, kept from the
    // table's changes: a copy of the whole table would hold every file
    // queued by a first synchronisation.
    std::unordered_map<unsigned int, int> previous_states_;
    // Paths with a running transfer: their progress is read each refresh.
    std::vector<std::string> running_paths_;
    boost::unordered_set<std::string> running_;
    bool followed_ = false;
    // Notices waiting for a quiet refresh: their number and the first one's
    // path, never the records (a long synchronisation never goes quiet).
    std::size_t pending_notice_count_ = 0;
    std::string first_pending_notice_;
    int notice_ticks_ = 4;
    QDateTime notifications_muted_until_;
};
