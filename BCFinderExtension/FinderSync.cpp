// The extension's start-up, its monitored folder and the host's refresh.
#include "BCFinderExtension/FinderSync.h"

#include "BCFinderExtension/FileChangeMonitor.h"
#include "BCFinderExtension/NSLog.h"
#include "BCFinderExtension/extensionpaths.h"
#include "platform/notifications.h"
#include "platform/paths.h"

#include <algorithm>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// Drops every carriage return and line feed, wherever they stand, so an answer such as
// "/s/docs\r\n" becomes "/s/docs" and can be compared with the folder in force.
std::string without_line_breaks(std::string text)
{
    for (const char gone : {'\r', '\n'})
        text.erase(std::remove(text.begin(), text.end(), gone), text.end());
    return text;
}

} // namespace

// The identifiers must match the strings badgeFor returns, because the host is asked to show a
// badge by the identifier registered here.
const std::vector<FinderSync::badge>& FinderSync::badges()
{
    static const std::vector<badge> table = {
        {"setChecked", "Checked"},       {"setCloud", "Cloud"},   {"setSync", "Syncing"},
        {"setOffline", "Offline"},       {"setClosed", "Closed"}, {"setLocked", "Locked"},
        {"setUserLocked", "UserLocked"},
    };
    return table;
}

// Stores references and builds members but starts nothing: weak_from_this() yields nothing until a
// shared_ptr owns the object, so create runs init afterwards.
FinderSync::FinderSync(FinderHost& host, TaskQueue& main, TaskQueue& global,
                       std::unique_ptr<CommunicationManager> manager)
    : host_(host), main_(main), global_(global), fallbackFolder_(platform::home_directory()),
      communicationManager_(manager ? std::move(manager) : std::make_unique<CommunicationManager>()),
      now_([] { return clock::now(); })
{
}

std::shared_ptr<FinderSync> FinderSync::create(FinderHost& host, TaskQueue& main, TaskQueue& global,
                                               std::unique_ptr<CommunicationManager> manager)
{
    // The constructor is private, which rules out make_shared here.
    std::shared_ptr<FinderSync> made(new FinderSync(host, main, global, std::move(manager)));
    // Must follow the shared_ptr: init queues work through weak_from_this(), and with an empty
    // weak pointer those steps would be dropped when their turn came.
    made->init();
    return made;
}

FinderSync::~FinderSync()
{
    // The listener thread uses this object through a raw pointer, so it has to be told to stop and
    // be joined before any member goes away. It looks at the flag again after each receive, which
    // is given 200 ms.
    listening_ = false;
    if (listener_.joinable())
        listener_.join();
    // Declared outside the locked block, so the monitor is destroyed after mutex_ has been
    // released.
    std::unique_ptr<FileChangeMonitor> monitor;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        monitor = std::move(fileChangeMonitor_);
    }
}

// The queued task holds a weak pointer, so waiting work does not keep the object alive and turns
// into nothing once it is gone. While a step runs, the locked pointer keeps the object in place.
// It is static so that callbacks holding just a weak pointer can use it too.
void FinderSync::later(TaskQueue& queue, std::weak_ptr<FinderSync> weak, std::chrono::milliseconds delay,
                       step work)
{
    queue.asyncAfter(delay, [weak = std::move(weak), work = std::move(work)] {
        if (const std::shared_ptr<FinderSync> self = weak.lock())
            work(*self);
    });
}

void FinderSync::onMain(std::chrono::milliseconds delay, step work)
{
    later(main_, weak_from_this(), delay, std::move(work));
}

void FinderSync::onGlobal(std::chrono::milliseconds delay, step work)
{
    later(global_, weak_from_this(), delay, std::move(work));
}

void FinderSync::init()
{
    NSLog("\xF0\x9F\x9A\x80 FinderSync init started");
    NSLog("\xE2\x9C\x85 FinderSync initialized");
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The fallback folder stands for "no sync folder known yet": requestBadgeIdentifierForURL
        // gives no badges while it is in force and asks for the real folder again.
        specificFolderURL_ = fallbackFolder_;
    }
    host_.setDirectoryURLs({fallbackFolder_});
    NSLog("\xE2\x9C\x85 Fallback monitored folder set to: " + fallbackFolder_);
    setupBadgeImages();
    startListening();
    // Asking the program for its folder happens on the background queue, so create returns without
    // waiting for the answer.
    onGlobal(0ms, [](FinderSync& self) { self.configureMonitoringFolder(); });
}

void FinderSync::setupBadgeImages()
{
    for (const badge& row : badges()) {
        // A missing image costs just its own badge; the remaining rows are still registered.
        if (!host_.imageExists(row.identifier)) {
            NSLog(std::string("Failed to load image for badge: ") + row.identifier);
            continue;
        }
        host_.setBadgeImage(row.identifier, row.label, row.identifier);
    }
}

void FinderSync::startListening()
{
    std::weak_ptr<FinderSync> weak = weak_from_this();
    // The raw pointer serves for listening_ and main_, which the destructor keeps valid by
    // joining. The weak pointer goes into the queued step, which may run after this thread has
    // ended.
    listener_ = std::thread([this, weak] {
        platform::notification_listener listener;
        // Without an open listener the thread ends at once. It stays joinable, so the destructor's
        // join still works.
        if (!listener.is_open())
            return;
        while (listening_) {
            platform::notification note;
            // A failed receive and a notification of another name both lead back to the check of
            // listening_.
            if (!listener.receive(note, 200ms) || note.name != "BCFinderStatusChanged")
                continue;
            later(main_, weak, std::chrono::milliseconds(0),
                  [payload = note.payload](FinderSync& self) { self.statusChanged(payload); });
        }
    });
}

// Returns a copy made under the lock. Callers must not hold mutex_ already, since std::mutex
// cannot be locked twice by one thread.
std::optional<std::string> FinderSync::monitoredFolder() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return specificFolderURL_;
}

void FinderSync::configureMonitoringFolder()
{
    // Requests are not stacked: the badge requests made meanwhile would only
    // switch to the same folder again.
    if (folderRequestRunning_.exchange(true))
        return;
    // Clears the running flag on each way out, early returns included; a flag left set would block
    // all later folder requests.
    struct release
    {
        std::atomic<bool>& flag;
        ~release() { flag = false; }
    } const running{folderRequestRunning_};

    NSLog("\xF0\x9F\x94\x84 Configuring monitoring folder...");
    NSLog("\xF0\x9F\x94\x8D Using file-based communication with main app...");
    const std::optional<std::string> answer = communicationManager_->getFolderToMonitor();
    // No answer and an empty answer are treated alike: the folder in force stays as it is.
    if (!answer || answer->empty()) {
        NSLog("\xE2\x9D\x8C Failed to get folder to monitor from main app.");
        NSLog("\xF0\x9F\x94\x8D This could mean:");
        NSLog("   - Main app is not running");
        NSLog("   - Main app is not listening on port 6060");
        NSLog("   - No sync folder is configured in the main app");
        NSLog("   - Communication protocol mismatch");
        return;
    }
    const std::string folder = without_line_breaks(*answer);
    const std::optional<std::string> current = monitoredFolder();
    NSLog("\xF0\x9F\x93\x81 Folder to monitor: " + folder);
    NSLog("\xF0\x9F\x93\x81 Current specificFolderURL: " + (current ? *current : std::string("nil")));
    if (current && *current == folder) {
        NSLog("\xE2\x9C\x85 Folder already configured: " + folder);
        return;
    }
    if (!extensionpaths::exists(folder)) {
        NSLog("\xE2\x9D\x8C Folder does not exist: " + extensionpaths::normalised(folder));
        return;
    }
    // The switch itself runs on the main queue, where the host's folder list is changed.
    onMain(0ms, [folder](FinderSync& self) { self.switchMonitoredFolder(folder); });
}

void FinderSync::switchMonitoredFolder(const std::string& folder)
{
    updateMonitoredFolder(folder);
    {
        // Has to be recorded before watchFolder is queued, because watchFolder drops its new
        // monitor when this name differs from its own folder.
        std::lock_guard<std::mutex> guard(mutex_);
        monitorFolder_ = folder;
    }
    // Watching a large tree takes a while: never on the host's main loop.
    onGlobal(0ms, [folder](FinderSync& self) { self.watchFolder(folder); });
}

void FinderSync::watchFolder(const std::string& folder)
{
    // The callback captures a weak pointer and the main queue, not the object, so the monitor does
    // not prolong its owner's life. Changes are handed over to fileDidChange on the main queue.
    auto monitor = std::make_unique<FileChangeMonitor>(
        std::vector<std::string>{folder}, [weak = weak_from_this(), &queue = main_](const std::string& path) {
            later(queue, weak, std::chrono::milliseconds(0),
                  [path](FinderSync& self) { self.fileDidChange(path); });
        });
    monitor->start();
    // One monitor, on the folder in force: the one it replaces stops here, and
    // one made for a folder switched away from meanwhile is dropped.
    std::unique_ptr<FileChangeMonitor> replaced;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (monitorFolder_ != folder)
            return;
        // Moved out instead of overwritten, so the old monitor is destroyed after the lock is
        // released.
        replaced = std::move(fileChangeMonitor_);
        fileChangeMonitor_ = std::move(monitor);
    }
}

void FinderSync::updateMonitoredFolder(const std::string& folder)
{
    // The host's list is emptied first and filled 100 ms later. Until then specificFolderURL_
    // still names the previous folder.
    host_.setDirectoryURLs({});
    onMain(100ms, [folder](FinderSync& self) {
        // Checked again because the folder may have vanished during the delay.
        if (!extensionpaths::exists(folder)) {
            NSLog("\xE2\x9D\x8C Cannot update monitored folder, it does not exist: " + folder);
            return;
        }
        bool hadBadges = false;
        {
            // The new folder and the emptied badge cache are set under one lock, so badges cached
            // for the old folder do not outlast the switch.
            std::lock_guard<std::mutex> guard(self.mutex_);
            self.specificFolderURL_ = folder;
            hadBadges = !self.badgeCache_.empty();
            self.badgeCache_.clear();
        }
        self.host_.setDirectoryURLs({folder});
        NSLog("\xE2\x9C\x85 Monitored folder updated to: " + folder);
        NSLog(hadBadges ? "\xF0\x9F\x94\x84 Clearing badge cache for folder change"
                        : "\xE2\x9C\x85 Badge cache already empty");
        self.host_.noteFileSystemChanged(folder);
        self.forceFinderRefresh(folder);
        self.onMain(1000ms, [folder](FinderSync& later) { later.setBadgesForAllFiles(folder); });
    });
}

// Notes a change for the path and at most three folders above it, stopping below the root.
// "/s/a/b/c/d.txt" notes d.txt, c, b and a; "/s/a" notes itself and "/s", then stops.
void FinderSync::forceFinderRefresh(const std::string& path)
{
    onMain(0ms, [path](FinderSync& self) {
        std::string current = path;
        for (int budget = 4; budget > 0; --budget) {
            self.host_.noteFileSystemChanged(current);
            const std::string up = extensionpaths::parent(current);
            if (up == "/" || up == current || up == ".")
                break;
            current = up;
        }
    });
}

// The program no longer syncs the folder in force: ask it again, so a sync
// folder changed in the program is followed without a new extension.
void FinderSync::monitoredFolderLeft()
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const clock::time_point now = clock::now();
        // The default time point means no check was made yet, so the first call passes. After
        // that, a call 2 s later is ignored and one 5 s later goes through, which keeps repeated
        // empty answers from piling up requests.
        if (lastFolderCheck_ != clock::time_point{} && now - lastFolderCheck_ < 5s)
            return;
        lastFolderCheck_ = now;
    }
    NSLog("\xF0\x9F\x94\x84 Monitored folder is no longer synced, asking the main app again");
    // The remembered folder and cached answers are dropped before the new request is queued, so
    // that it does not work from old ones.
    communicationManager_->forgetFolderToMonitor();
    communicationManager_->clearCaches();
    onGlobal(0ms, [](FinderSync& self) { self.configureMonitoringFolder(); });
}

// Takes the lock because recordOptimistic and checkProtection call now_ under it. The five-second
// limit in monitoredFolderLeft reads the real clock and is not affected.
void FinderSync::setClock(std::function<clock::time_point()> now)
{
    std::lock_guard<std::mutex> guard(mutex_);
    now_ = std::move(now);
}
