/*
 * Stands in for the file manager by keeping in memory what it is told and answering queries from
 * that. Calls that change what is shown update their own state and then append a text line to a
 * common call list, which also wakes waitFor. One mutex guards all the state, and the accessors
 * return copies, so a caller can examine a result while other threads go on recording.
 */
#include "BCFinderExtension/RecordingFinderHost.h"

// The caller must already hold mutex_, which is not recursive and so cannot be taken again here.
void RecordingFinderHost::record(std::string call)
{
    calls_.push_back(std::move(call));
    changed_.notify_all();
}

void RecordingFinderHost::setDirectoryURLs(const std::set<std::string>& folders)
{
    std::lock_guard<std::mutex> guard(mutex_);
    directories_ = folders;
    // The set is sorted, so the text does not depend on insertion order: /b and /a give
    // "directories /a /b".
    std::string call = "directories";
    for (const std::string& folder : folders)
        call += " " + folder;
    record(std::move(call));
}

bool RecordingFinderHost::imageExists(const std::string& name) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    // Every image counts as present unless setMissingImages named it.
    return missingImages_.count(name) == 0;
}

void RecordingFinderHost::setBadgeImage(const std::string& image, const std::string& label,
                                        const std::string& identifier)
{
    std::lock_guard<std::mutex> guard(mutex_);
    registered_.emplace_back(identifier, label);
    record("image " + identifier + " " + label + " " + image);
}

void RecordingFinderHost::setBadgeIdentifier(const std::string& identifier, const std::string& path)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // An empty identifier removes the badge, and the call list shows it as "-", for example "badge
    // - /a/b".
    if (identifier.empty())
        badges_.erase(path);
    else
        badges_[path] = identifier;
    record("badge " + (identifier.empty() ? std::string("-") : identifier) + " " + path);
}

std::optional<std::vector<std::string>> RecordingFinderHost::selectedItemURLs() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return selection_;
}

void RecordingFinderHost::noteFileSystemChanged(const std::string& path)
{
    std::lock_guard<std::mutex> guard(mutex_);
    refreshed_.push_back(path);
    record("refresh " + path);
}

void RecordingFinderHost::select(std::optional<std::vector<std::string>> paths)
{
    std::lock_guard<std::mutex> guard(mutex_);
    selection_ = std::move(paths);
}

void RecordingFinderHost::setMissingImages(std::set<std::string> names)
{
    std::lock_guard<std::mutex> guard(mutex_);
    missingImages_ = std::move(names);
}

std::set<std::string> RecordingFinderHost::directories() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return directories_;
}

std::string RecordingFinderHost::badge(const std::string& path) const
{
    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = badges_.find(path);
    return found == badges_.end() ? std::string() : found->second;
}

std::vector<std::string> RecordingFinderHost::calls() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return calls_;
}

std::vector<std::string> RecordingFinderHost::refreshed() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return refreshed_;
}

std::vector<std::pair<std::string, std::string>> RecordingFinderHost::registeredBadges() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return registered_;
}

// Forgets the recorded calls and refreshes only. Badges, folders, registrations and the selection
// stay.
void RecordingFinderHost::clearCalls()
{
    std::lock_guard<std::mutex> guard(mutex_);
    calls_.clear();
    refreshed_.clear();
}

// The condition is tested before the deadline, so even a zero limit tests it once.
bool RecordingFinderHost::waitFor(const std::function<bool(const RecordingFinderHost&)>& holds,
                                  std::chrono::milliseconds limit) const
{
    // `holds` reads through the public accessors, which lock: poll instead of
    // waiting under the lock.
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!holds(*this)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::unique_lock<std::mutex> lock(mutex_);
        // record() ends this wait early. select and setMissingImages do not notify, so their
        // effect is noticed after at most about 20 ms. The lock is released at the end of each
        // round, before `holds` runs again.
        changed_.wait_for(lock, std::chrono::milliseconds(20));
    }
    return true;
}
