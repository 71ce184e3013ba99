// Which badge each item shows, and how it is kept current.
#include "BCFinderExtension/FinderSync.h"

#include "BCFinderExtension/NSLog.h"
#include "BCFinderExtension/extensionpaths.h"

#include <rapidjson/document.h>

#include <cstdio>
#include <filesystem>

namespace {

using namespace std::chrono_literals;

// Gives seconds with one decimal for the log, so 1.26 becomes "1.3".
std::string age_text(double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", seconds);
    return text;
}

// Puts the scheme in front without escaping anything, which is enough for the log lines that use
// it.
std::string absolute_url(const std::string& path)
{
    return "file://" + path;
}

const char* status_name(FileStatusType status)
{
    return status == FileStatusType::ok ? "ok" : "none";
}

} // namespace

// These names can also come from a real status through badgeFor, so a match alone does not mean a
// badge is protected. checkProtection needs a recent timestamp as well.
bool FinderSync::isOptimistic(const std::string& identifier)
{
    return identifier == "setLocked" || identifier == "setChecked" || identifier == "setCloud";
}

// The lock type counts just for an item that is ok: ok with lockedByMe gives "setLocked", while
// synchronizing with the same lock gives "setSync". An empty result means no badge, and applyBadge
// relies on that.
std::string FinderSync::badgeFor(FileStatusType status, FileLockType lock)
{
    switch (status) {
    case FileStatusType::ok:
        if (lock == FileLockType::lockedByMe)
            return "setLocked";
        if (lock == FileLockType::lockedBySomeoneElse)
            return "setUserLocked";
        return "setChecked";
    case FileStatusType::synchronizing:
        return "setSync";
    case FileStatusType::offline:
        return "setOffline";
    case FileStatusType::online:
        return "setCloud";
    case FileStatusType::error:
        return "setClosed";
    // Leaves the switch for the empty string below. Listing the case instead of using a default
    // lets the compiler warn when a new status is not handled.
    case FileStatusType::none:
        break;
    }
    return std::string();
}

std::optional<std::string> FinderSync::cachedBadge(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = badgeCache_.find(path);
    if (found == badgeCache_.end())
        return std::nullopt;
    return found->second;
}

// Presence of the key is what marks a path as polled; the stored bool is not looked at.
bool FinderSync::polling(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return synchronizingItems_.count(path) != 0;
}

// An empty identifier removes the cache entry instead of storing an empty one, so cachedBadge then
// reports nothing for the path.
void FinderSync::applyBadge(const std::string& path, const std::string& identifier)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        if (identifier.empty())
            badgeCache_.erase(path);
        else
            badgeCache_[path] = identifier;
    }
    // Called after the lock is released, and for an empty identifier too, so that the host is told
    // about a badge that no longer applies.
    host_.setBadgeIdentifier(identifier, path);
}

// Clears the cache entry alone. The host keeps showing its present badge until it is given another
// one, and any optimistic timestamp stays.
void FinderSync::forgetBadge(const std::string& path)
{
    std::lock_guard<std::mutex> guard(mutex_);
    badgeCache_.erase(path);
}

void FinderSync::recordOptimistic(const std::string& path, const std::string& identifier)
{
    // Badge and timestamp are written under one lock because checkProtection reads them as a pair.
    std::lock_guard<std::mutex> guard(mutex_);
    badgeCache_[path] = identifier;
    optimisticBadgeTimestamps_[path] = now_();
}

// Has three outcomes: neither flag set when the cached badge is missing or not an optimistic one,
// isProtected while it is recent, and expired otherwise. Callers hold back on the first flag and
// carry on in the other cases.
FinderSync::protection FinderSync::checkProtection(const std::string& path)
{
    protection out;
    std::lock_guard<std::mutex> guard(mutex_);
    const auto cached = badgeCache_.find(path);
    if (cached == badgeCache_.end() || !isOptimistic(cached->second))
        return out;
    out.identifier = cached->second;
    const auto stamp = optimisticBadgeTimestamps_.find(path);
    if (stamp != optimisticBadgeTimestamps_.end()) {
        out.age = std::chrono::duration<double>(now_() - stamp->second).count();
        // With the 3 s limit, an age of 2.9 s still protects the badge and exactly 3.0 s does not.
        if (out.age < optimisticProtection.count()) {
            out.isProtected = true;
            return out;
        }
        optimisticBadgeTimestamps_.erase(stamp);
    }
    // Reached without a timestamp as well, for instance with a "setChecked" that came from a real
    // status. Expired therefore means "not protected", and does not prove that a menu action set
    // the badge.
    out.expired = true;
    return out;
}

// Both paths are normalised before the comparison, so different spellings of one folder are meant
// to agree. The optional output is filled even for a path outside, but not when no folder is set.
bool FinderSync::insideMonitoredFolder(const std::string& path, std::string* folder) const
{
    const std::optional<std::string> monitored = monitoredFolder();
    if (!monitored)
        return false;
    const std::string root = extensionpaths::normalised(*monitored);
    if (folder)
        *folder = root;
    return extensionpaths::inside(extensionpaths::normalised(path), root);
}

bool FinderSync::requestStatus(const std::string& path, FileStatusType& status, FileLockType& lock)
{
    // Callers pass uninitialised variables, so both outputs get a defined value before the
    // request, whatever its result.
    status = FileStatusType::none;
    lock = FileLockType::noLock;
    const bool answered = communicationManager_->getDocumentStatus(path, status, lock);
    // An answer of "nothing here" for the folder in force: the program syncs
    // another folder now.
    if (answered && status == FileStatusType::none) {
        // Only the monitored folder itself counts here. An item inside it with no status is
        // ordinary and must not start a new folder request, and neither must the fallback folder.
        const std::optional<std::string> monitored = monitoredFolder();
        if (monitored && *monitored != fallbackFolder_ &&
            extensionpaths::normalised(path) == extensionpaths::normalised(*monitored))
            monitoredFolderLeft();
    }
    return answered;
}

// Asks for the real status on the calling thread, after first showing a cached badge if there is
// one. While the fallback folder is in force it sets no badge and queues another folder request
// instead.
void FinderSync::requestBadgeIdentifierForURL(const std::string& path)
{
    const std::optional<std::string> monitored = monitoredFolder();
    NSLog("Requesting badge for: " + path);
    NSLog("Current specificFolderURL: " + (monitored ? *monitored : std::string("nil")));
    NSLog("Fallback folder: " + fallbackFolder_);
    const bool fallback = !monitored || *monitored == fallbackFolder_;
    if (monitored && *monitored == fallbackFolder_) {
        NSLog("\xF0\x9F\x94\x84 Re-establishing monitored folder...");
        // May be queued for many items in a row; configureMonitoringFolder returns at once while
        // another request is running.
        onGlobal(0ms, [](FinderSync& self) { self.configureMonitoringFolder(); });
    }
    if (fallback) {
        NSLog("\xE2\x9A\xA0\xEF\xB8\x8F No real monitored folder configured");
        NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Monitored folder: " + (monitored ? *monitored : std::string("nil")));
        return;
    }
    std::string root;
    if (!insideMonitoredFolder(path, &root)) {
        NSLog("\xE2\x9A\xA0\xEF\xB8\x8F URL not in real monitored folder: " + path);
        NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Monitored folder: " + root);
        return;
    }
    if (const std::optional<std::string> cached = cachedBadge(path)) {
        NSLog("Using cached badge for: " + path);
        // Shows the known badge before the status request, so the item is not left bare while the
        // answer is awaited. The answer then replaces it, unless the badge is protected.
        host_.setBadgeIdentifier(*cached, path);
        const protection guard = checkProtection(path);
        if (guard.isProtected) {
            NSLog("\xF0\x9F\x9B\xA1\xEF\xB8\x8F requestBadgeIdentifier protecting recent optimistic badge '" +
                  guard.identifier + "' for " + extensionpaths::lastComponent(path) + " (set " +
                  age_text(guard.age) + "s ago)");
            return;
        }
        if (guard.expired)
            NSLog("\xE2\x8F\xB0 requestBadgeIdentifier: optimistic badge '" + guard.identifier + "' for " +
                  extensionpaths::lastComponent(path) + " is too old, proceeding with real status check");
    }
    FileStatusType status;
    FileLockType lock;
    if (!requestStatus(path, status, lock)) {
        NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Failed to get status for: " + path + " - main app may be closed");
        // Without an answer the cached badge can no longer be vouched for, so the next request
        // will not start from it. The host is not told to remove what it shows.
        forgetBadge(path);
        return;
    }
    const std::string identifier = badgeFor(status, lock);
    applyBadge(path, identifier);
    if (identifier.empty())
        NSLog("\xF0\x9F\x93\x84 No badge for: " + path);
    else
        NSLog("\xE2\x9C\x85 Set badge '" + identifier + "' for: " + path);
}

// Expects a JSON object with an array of strings, such as {"paths":["/s/a.txt","/s/b.txt"]}, and
// ignores anything else. Each path that is not protected loses its cached badge and status, then
// goes to requestBadgeUpdate.
void FinderSync::statusChanged(const std::string& payload)
{
    rapidjson::Document info;
    info.Parse(payload.c_str(), payload.size());
    if (info.HasParseError() || !info.IsObject())
        return;
    const auto paths = info.FindMember("paths");
    if (paths == info.MemberEnd() || !paths->value.IsArray())
        return;
    // The whole array is checked before any path is acted on, so one entry that is not a string
    // rejects the entire notification.
    for (const auto& entry : paths->value.GetArray())
        if (!entry.IsString())
            return;
    std::size_t taken = 0;
    for (const auto& entry : paths->value.GetArray()) {
        // A flood of paths in one post would hold the main queue.
        if (++taken > maxPushedPaths) {
            NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Push notification holds too many paths, the rest is ignored");
            break;
        }
        // Passing the length keeps the full string even if it contains a null character.
        const std::string path(entry.GetString(), entry.GetStringLength());
        const protection guard = checkProtection(path);
        if (guard.isProtected) {
            NSLog("\xF0\x9F\x9B\xA1\xEF\xB8\x8F Push notification received but protecting recent optimistic "
                  "badge '" +
                  guard.identifier + "' for " + extensionpaths::lastComponent(path) + " (set " +
                  age_text(guard.age) + "s ago)");
            continue;
        }
        if (guard.expired)
            NSLog("\xE2\x8F\xB0 Push notification: optimistic badge '" + guard.identifier + "' for " +
                  extensionpaths::lastComponent(path) + " is too old, proceeding with update");
        // Both caches must be cleared before the update is requested: the badge kept here and the
        // status kept by the manager, which could otherwise answer with the old value.
        forgetBadge(path);
        // The program says the status changed: a cached one is stale.
        communicationManager_->forgetStatus(path);
        requestBadgeUpdate(path);
    }
}

// Runs on the main queue for each path the change monitor reports. A change during the protection
// time is dropped, so the badge just shown is not replaced by an older status.
void FinderSync::fileDidChange(const std::string& path)
{
    NSLog("File changed: " + path);
    const protection guard = checkProtection(path);
    if (guard.isProtected) {
        NSLog("\xF0\x9F\x9B\xA1\xEF\xB8\x8F fileDidChange: Protecting recent optimistic badge '" +
              guard.identifier + "' for " + extensionpaths::lastComponent(path) + " (set " +
              age_text(guard.age) + "s ago)");
        return;
    }
    if (guard.expired)
        NSLog("\xE2\x8F\xB0 fileDidChange: optimistic badge '" + guard.identifier + "' for " +
              extensionpaths::lastComponent(path) + " is too old, proceeding with update");
    forgetBadge(path);
    communicationManager_->forgetStatus(path);
    requestBadgeUpdate(path);
    forceFinderRefresh(path);
}

void FinderSync::requestBadgeUpdate(const std::string& path)
{
    const std::string name = extensionpaths::lastComponent(path);
    // For a name shorter than four characters compare works on what is there and finds no match. A
    // name like ".sb-1f2e-x" is skipped, with no badge and no status request.
    if (name.compare(0, 4, ".sb-") == 0) {
        NSLog("Skipping temporary file: " + name);
        return;
    }
    const protection guard = checkProtection(path);
    if (guard.isProtected) {
        NSLog("\xF0\x9F\x9B\xA1\xEF\xB8\x8F Protecting recent optimistic badge '" + guard.identifier +
              "' for " + name + " (set " + age_text(guard.age) + "s ago)");
        // The badge stays for now and the real status is looked up 2 s later. For a badge 1.5 s
        // old that is at 3.5 s, past the protection, so the answer can be applied.
        onGlobal(2000ms, [path](FinderSync& self) { self.checkRealBadgeStatus(path); });
        return;
    }
    if (guard.expired)
        NSLog("\xE2\x8F\xB0 Optimistic badge '" + guard.identifier + "' for " + name +
              " is too old, proceeding with real status check");
    // Given straight to the host and not through applyBadge, so this interim badge does not enter
    // the cache and is not mistaken for a known status.
    onMain(0ms, [path](FinderSync& self) { self.host_.setBadgeIdentifier("setSync", path); });
    onGlobal(100ms, [path](FinderSync& self) { self.checkRealBadgeStatus(path); });
}

// Makes the status request on the calling thread, normally the background queue, and hands the
// badge to the main queue. Its result also decides whether polling starts or its mark is removed.
void FinderSync::checkRealBadgeStatus(const std::string& path)
{
    if (!extensionpaths::exists(path)) {
        NSLog("File no longer exists: " + path);
        return;
    }
    FileStatusType status;
    FileLockType lock;
    if (!requestStatus(path, status, lock)) {
        NSLog("Failed to get document status from main app for " + path);
        return;
    }
    NSLog("New status: " + std::to_string(static_cast<int>(status)) +
          ", lock type: " + std::to_string(static_cast<int>(lock)));
    const std::string identifier = badgeFor(status, lock);
    onMain(0ms, [path, identifier](FinderSync& self) {
        // Checked here and not just before the request, because an optimistic badge may have been
        // recorded while the answer was on its way.
        const protection guard = self.checkProtection(path);
        if (guard.isProtected) {
            NSLog("\xF0\x9F\x9B\xA1\xEF\xB8\x8F checkRealBadgeStatus: Protecting recent optimistic badge '" +
                  guard.identifier + "' for " + extensionpaths::lastComponent(path) +
                  " - NOT overwriting with '" + identifier + "'");
            return;
        }
        if (guard.expired)
            NSLog("\xE2\x8F\xB0 checkRealBadgeStatus: optimistic badge '" + guard.identifier +
                  "' is too old, updating to '" + identifier + "'");
        self.applyBadge(path, identifier);
        self.onMain(100ms, [path](FinderSync& later) { later.forceFinderRefresh(path); });
    });
    // Offline, online and error match neither branch and leave the mark alone; a poll under way
    // removes it itself when it sees one of them.
    if (status == FileStatusType::ok || status == FileStatusType::none) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            synchronizingItems_.erase(path);
        }
        NSLog("Stopped polling for status of: " + absolute_url(path) +
              ", status is now: " + status_name(status));
    } else if (status == FileStatusType::synchronizing) {
        {
            std::lock_guard<std::mutex> guard(mutex_);
            // Emplace fails when the path is already marked, which keeps a second chain of polls
            // from starting beside the first. Marking and testing happen under one lock, so two
            // threads cannot both succeed.
            if (!synchronizingItems_.emplace(path, true).second)
                return;
        }
        NSLog("Starting polling for status of: " + absolute_url(path));
        startPollingForStatus(path);
    }
}

// Each call queues one poll a second ahead, and the poll queues the next while the item is still
// synchronizing. The caller must have marked the path in synchronizingItems_ first; the mark stays
// between polls and is removed when the chain ends.
void FinderSync::startPollingForStatus(const std::string& path)
{
    onGlobal(1000ms, [path](FinderSync& self) {
        // Captures by reference, which holds because it is called solely within this task.
        const auto stop = [&self, &path] {
            std::lock_guard<std::mutex> guard(self.mutex_);
            self.synchronizingItems_.erase(path);
        };
        if (!extensionpaths::exists(path)) {
            stop();
            NSLog("Polled file no longer exists: " + absolute_url(path));
            return;
        }
        FileStatusType status;
        FileLockType lock;
        // A poll that read the cache would see the same status for 30 s.
        self.communicationManager_->forgetStatus(path);
        if (!self.requestStatus(path, status, lock)) {
            NSLog("Polling failed to get status for " + absolute_url(path));
            // One failed request ends the chain. Removing the mark lets a later
            // checkRealBadgeStatus start a new one.
            stop();
            return;
        }
        NSLog("Polled status for " + absolute_url(path) + ": " + std::to_string(static_cast<int>(status)));
        const std::string identifier = badgeFor(status, lock);
        self.onMain(0ms, [path, identifier](FinderSync& later) {
            later.applyBadge(path, identifier);
            later.onMain(100ms, [path](FinderSync& last) { last.forceFinderRefresh(path); });
        });
        if (status == FileStatusType::synchronizing) {
            // Returns without calling stop, so the path remains marked and no other chain can
            // begin in the second before the next poll.
            self.startPollingForStatus(path);
            return;
        }
        stop();
        NSLog("Polling stopped for " + absolute_url(path) + ", final status: " + status_name(status));
    });
}

// Handles one folder level per background task and queues a further task for each subfolder, so a
// deep tree does not become deep recursion.
void FinderSync::setBadgesForAllFiles(const std::string& folder)
{
    NSLog("\xF0\x9F\x94\x84 Setting badges for all files in: " + folder);
    onGlobal(0ms, [folder](FinderSync& self) {
        std::error_code error;
        // The error_code form reports an unreadable folder through error instead of throwing,
        // which leads to the branch that sets a badge for the folder alone.
        std::filesystem::directory_iterator children(folder, error);
        if (error) {
            NSLog("\xE2\x9D\x8C Error reading directory contents: " + error.message());
            NSLog("\xF0\x9F\x94\x8D This might be due to sandbox permissions. Check entitlements file.");
            FileStatusType status;
            FileLockType lock;
            if (!self.requestStatus(folder, status, lock))
                return;
            const std::string identifier = badgeFor(status, lock);
            const std::string name = extensionpaths::lastComponent(folder);
            self.onMain(0ms, [folder, identifier, name](FinderSync& later) {
                later.applyBadge(folder, identifier);
                NSLog(identifier.empty() ? "\xF0\x9F\x93\x84 No badge for folder: " + name
                                         : "\xE2\x9C\x85 Set badge '" + identifier + "' for folder: " + name);
            });
            return;
        }
        for (const auto& child : children) {
            const std::string path = child.path().string();
            const std::string name = extensionpaths::lastComponent(path);
            // Items with a leading dot get no badge and are not entered, so everything below a
            // folder like ".cache" is left out as well.
            if (name.empty() || name[0] == '.')
                continue;
            FileStatusType status;
            FileLockType lock;
            // A failed request is logged and the sweep goes on; a subfolder without a status is
            // still entered.
            if (self.requestStatus(path, status, lock)) {
                const std::string identifier = badgeFor(status, lock);
                self.onMain(0ms, [path, identifier, name](FinderSync& later) {
                    later.applyBadge(path, identifier);
                    NSLog(identifier.empty() ? "\xF0\x9F\x93\x84 No badge for: " + name
                                             : "\xE2\x9C\x85 Set badge '" + identifier + "' for: " + name);
                });
            } else {
                NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Failed to get status for: " + name);
            }
            // Links are not followed: a sweep stays inside the folder.
            std::error_code kind;
            if (child.is_directory(kind) && !child.is_symlink(kind))
                self.setBadgesForAllFiles(path);
        }
        // Covers this level alone: tasks for subfolders, and badges handed to the main queue, may
        // still be waiting.
        NSLog("\xE2\x9C\x85 Finished setting badges for all files in: " + folder);
    });
}
