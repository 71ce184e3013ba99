#pragma once

#include "BCFinderExtension/CommunicationManager.h"
#include "BCFinderExtension/FinderHost.h"
#include "BCFinderExtension/TaskQueue.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class FileChangeMonitor;

// The extension's principal object: the file manager creates one when it
// loads the extension and sends it every badge request, menu request and
// menu action. It learns the sync folder from the program, keeps a badge per
// item, and sends the chosen actions back to the program.
class FinderSync : public std::enable_shared_from_this<FinderSync>
{
public:
    using clock = std::chrono::steady_clock;

    struct badge
    {
        const char* identifier;
        const char* label;
    };
    // Registered in this order.
    static const std::vector<badge>& badges();

    // Most paths taken from one push notification.
    static constexpr std::size_t maxPushedPaths = 1000;
    static constexpr std::chrono::duration<double> optimisticProtection{3.0};

    // Builds the state and starts the folder request. `main` is the host's
    // main queue, `global` a background queue; both outlive the object. A
    // manager may be given (tests); otherwise one is made.
    static std::shared_ptr<FinderSync> create(FinderHost& host, TaskQueue& main, TaskQueue& global,
                                              std::unique_ptr<CommunicationManager> manager = nullptr);
    ~FinderSync();
    FinderSync(const FinderSync&) = delete;
    FinderSync& operator=(const FinderSync&) = delete;

    // Called by the file manager.
    void requestBadgeIdentifierForURL(const std::string& path);
    std::optional<FinderMenu> menuForMenuKind(FinderMenuKind kind);
    void menuItemSelected(int tag);
    // The same for a host that kept the selection the menu was made for.
    void menuItemSelected(int tag, const std::vector<std::string>& selected);

    // Start-up and monitored folder.
    void configureMonitoringFolder();
    void updateMonitoredFolder(const std::string& folder);
    void forceFinderRefresh(const std::string& path);
    void setupBadgeImages();

    // Badges.
    void statusChanged(const std::string& payload);
    void fileDidChange(const std::string& path);
    void requestBadgeUpdate(const std::string& path);
    void checkRealBadgeStatus(const std::string& path);
    void startPollingForStatus(const std::string& path);
    void setBadgesForAllFiles(const std::string& folder);

    static std::string badgeFor(FileStatusType status, FileLockType lock);
    // The badges a menu action shows ahead of the program's confirmation.
    static bool isOptimistic(const std::string& identifier);

    std::optional<std::string> monitoredFolder() const;
    const std::string& fallbackFolder() const { return fallbackFolder_; }
    std::optional<std::string> cachedBadge(const std::string& path) const;
    bool polling(const std::string& path) const;
    CommunicationManager& communicationManager() { return *communicationManager_; }
    // Tests move time on by hand for the optimistic badges.
    void setClock(std::function<clock::time_point()> now);

private:
    FinderSync(FinderHost& host, TaskQueue& main, TaskQueue& global,
               std::unique_ptr<CommunicationManager> manager);
    void init();
    void startListening();
    void switchMonitoredFolder(const std::string& folder);
    void watchFolder(const std::string& folder);
    void monitoredFolderLeft();

    // Badge helpers; each takes the lock itself.
    void applyBadge(const std::string& path, const std::string& identifier);
    struct protection
    {
        bool isProtected = false;
        bool expired = false;
        std::string identifier;
        double age = 0;
    };
    // Looks at the item's optimistic badge; an expired one loses its
    // timestamp here.
    protection checkProtection(const std::string& path);
    void recordOptimistic(const std::string& path, const std::string& identifier);
    void forgetBadge(const std::string& path);
    bool insideMonitoredFolder(const std::string& path, std::string* folder = nullptr) const;
    bool requestStatus(const std::string& path, FileStatusType& status, FileLockType& lock);

    // Work that runs only while the object is still there.
    using step = std::function<void(FinderSync&)>;
    void onMain(std::chrono::milliseconds delay, step work);
    void onGlobal(std::chrono::milliseconds delay, step work);
    static void later(TaskQueue& queue, std::weak_ptr<FinderSync> weak, std::chrono::milliseconds delay,
                      step work);

    FinderHost& host_;
    TaskQueue& main_;
    TaskQueue& global_;
    const std::string fallbackFolder_;
    std::unique_ptr<CommunicationManager> communicationManager_;

    mutable std::mutex mutex_;
    std::optional<std::string> specificFolderURL_;
    std::map<std::string, std::string> badgeCache_;
    std::map<std::string, clock::time_point> optimisticBadgeTimestamps_;
    std::map<std::string, bool> synchronizingItems_;
    std::function<clock::time_point()> now_;
    std::unique_ptr<FileChangeMonitor> fileChangeMonitor_;
    // The folder the change monitor is for (or being made for).
    std::string monitorFolder_;
    clock::time_point lastFolderCheck_{};

    // One folder request at a time.
    std::atomic<bool> folderRequestRunning_{false};
    std::atomic<bool> listening_{true};
    std::thread listener_;
};
