#pragma once

#include "MiscClasses/syncjob.h"
#include "ipc/appgroupipcfolder.h"
#include "ipc/appgroupregion.h"
#include "platform/paths.h"
#include "platform/stoppable_sleep.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class QTextStream;

// What the context-menu actions ask of the layers above: the engine's local
// lock and unlock events and the link windows.
class appgroup_actions
{
public:
    virtual ~appgroup_actions() = default;
    virtual void lock_event(int task, bool is_file, const std::string& path, bool lock) = 0;
    virtual void share_link(const QStringList& paths) = 0;
    virtual void upload_link(const QString& path) = 0;
};

// The program's side of the channel to the file-manager extension: a monitor
// thread serves the shared-memory slot and the request file every 50 ms and
// answers folder, badge, menu and action requests for the task folders.
// Paths outside every task folder are refused; a batch is taken whole or not
// at all.
class MacAppGroupServer
{
public:
    explicit MacAppGroupServer(std::shared_ptr<appgroup_actions> actions);
    // Stops and joins the monitor, then unmaps the slot.
    ~MacAppGroupServer();
    MacAppGroupServer(const MacAppGroupServer&) = delete;
    MacAppGroupServer& operator=(const MacAppGroupServer&) = delete;

    // Copies the tasks, writes the start-up files and starts the monitor.
    void start(const std::vector<syncjob>& tasks);
    void stop();
    void setupDistributedNotifications();
    void batchAppGroupOperations();

    void monitorAppGroup();
    // One pass of the monitor loop (without its sleep).
    void servePass();
    bool processMemoryMappedRequest(const std::string& payload);
    void processFileRequest();

    std::string getFolderToMonitor();
    void writeToAppGroup(const char* key, const char* value);

    // The command table, shared by both channels.
    std::string answer(const std::string& command, const std::string& argument);
    std::string processRootRequest(const std::string& arg);
    std::string processStatusRequest(const std::string& path);
    std::string processContextMenuRequest(const std::string& paths);
    void processActionRequest(const std::string& arg);
    void processStatusChangedRequest(const std::string& path);

    bool getTaskId(const std::string& path, int& taskId) const;
    static void addSeparator(QTextStream& out);
    static void addChoice(QTextStream& out, int id, const QString& title, const QString& icon);

    void lock(const QStringList& paths);
    void unlock(const QStringList& paths);
    void processShareLinkRequest(const QStringList& paths);
    void processUploadLinkRequest(const QStringList& paths);
    void syncFolders(const QStringList& paths);
    void unsyncFolders(const QStringList& paths);

    bool memoryMapped() const { return region_.initialised(); }
    bool monitorRunning() const { return monitor_.joinable(); }

    // Entries of the response file are kept this long (the extension waits
    // 3 s at most), then trimmed away; the file never passes the size bound.
    void setResponseRetention(std::chrono::milliseconds retention) { retention_ms_ = retention.count(); }
    static constexpr std::size_t max_response_file_size = 1 << 20;

private:
    struct kept_response
    {
        std::chrono::steady_clock::time_point written;
        std::string entry;
    };
    struct due_notification
    {
        std::chrono::steady_clock::time_point due;
        QStringList paths;
    };

    // The container, prepared; "container not found" is logged once until
    // it is found again.
    std::string container();
    // The sub-path gate: every path inside some task folder.
    bool insideTasks(const QStringList& paths) const;
    void applyLock(const QStringList& paths, bool locking);
    void changeSyncType(const QStringList& paths, bool synchronise);
    void postStatusChanged(const QStringList& paths, std::chrono::milliseconds delay);
    void postDueNotifications();
    void writeResponses(const std::string& folder, const std::string& entries);

    // First member: unmapped only after everything else is gone.
    EnhancedMacAppGroupServer region_;
    std::shared_ptr<appgroup_actions> actions_;
    std::vector<syncjob> _tasks;
    std::atomic<bool> running_{true};

    // The monitor's pause between passes; stop ends it at once.
    platform::stoppable_sleep pause_;
    std::thread monitor_;

    // Used by the monitor thread only (and by start before it runs).
    bool container_missing_logged_ = false;
    appgroupipcfolder ipc_folder_{&platform::app_group_container, [this] { return container(); }};
    std::deque<kept_response> responses_;
    // Set from any thread, read by the monitor.
    std::atomic<std::int64_t> retention_ms_{10000};
    std::vector<due_notification> notifications_;
    // Replies that found the slot holding a batch not yet taken: written in
    // order as the slot frees, dropped once the extension has given up.
    std::deque<kept_response> pending_replies_;
    void flushPendingReplies();
};
