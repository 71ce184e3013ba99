/*
 * Keeps the badge of each path and the file infos Nautilus has shown, and turns a badge change
 * into a request to read the file's extension info again. Badges, folders and the selection may be
 * set from background threads, so a mutex guards them. The map of shown files has no lock: it is
 * touched by fileShown(), by the weak reference callback and by calls queued through
 * on_main_loop(). A changed badge therefore travels from setBadgeIdentifier() through the idle
 * queue to Nautilus.
 */
#include "BCFinderExtension/nautilus/nautilus_host.h"

#include "BCFinderExtension/FinderSync.h"
#include "BCFinderExtension/extensionpaths.h"

#include <nautilus-extension.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

struct main_loop_call
{
    std::function<void()> work;
};

gboolean run_call(gpointer data)
{
    static_cast<main_loop_call*>(data)->work();
    return G_SOURCE_REMOVE;
}

void free_call(gpointer data)
{
    delete static_cast<main_loop_call*>(data);
}

// GLib lets any thread add an idle source. The source owns the call after release() and frees it
// through free_call once it has run.
void on_main_loop(std::function<void()> work)
{
    auto call = std::make_unique<main_loop_call>(main_loop_call{std::move(work)});
    g_idle_add_full(G_PRIORITY_DEFAULT, run_call, call.release(), free_call);
}

} // namespace

NautilusFinderHost::NautilusFinderHost() : alive_(std::make_shared<bool>(true)) {}

NautilusFinderHost::~NautilusFinderHost()
{
    *alive_ = false;
    // Without this, GLib would call fileGone with a destroyed host when one of these files goes.
    for (const auto& [path, file] : shown_)
        g_object_weak_unref(G_OBJECT(file), &NautilusFinderHost::fileGone, this);
}

std::string NautilusFinderHost::emblemFor(const std::string& identifier)
{
    return identifier.empty() ? std::string() : "brindlecove-" + identifier;
}

void NautilusFinderHost::setDirectoryURLs(const std::set<std::string>& folders)
{
    // Normalised once here: monitors() runs for every file Nautilus shows.
    std::set<std::string> normalised;
    // Normalising asks the file system, so it is done before the lock is taken, which then covers
    // only the swap.
    for (const std::string& folder : folders)
        normalised.insert(extensionpaths::normalised(folder));
    std::lock_guard<std::mutex> guard(mutex_);
    folders_ = std::move(normalised);
}

bool NautilusFinderHost::imageExists(const std::string& name) const
{
    // The module ships an emblem for each badge and nothing else.
    const auto& badges = FinderSync::badges();
    return std::any_of(badges.begin(), badges.end(),
                       [&name](const FinderSync::badge& row) { return name == row.identifier; });
}

void NautilusFinderHost::setBadgeImage(const std::string&, const std::string&, const std::string& identifier)
{
    std::lock_guard<std::mutex> guard(mutex_);
    // setBadgeIdentifier() accepts only identifiers noted here; the image and label are not used,
    // as emblemFor() derives the icon from the identifier.
    registered_.insert(identifier);
}

void NautilusFinderHost::setBadgeIdentifier(const std::string& identifier, const std::string& path)
{
    {
        std::lock_guard<std::mutex> guard(mutex_);
        const auto found = badges_.find(path);
        const std::string before = found == badges_.end() ? std::string() : found->second;
        // An unchanged badge must not refresh the file: the refresh makes Nautilus ask again, and
        // an answer with the same badge would start another round without end.
        if (before == identifier)
            return;
        if (identifier.empty() || registered_.count(identifier) == 0)
            badges_.erase(path);
        else
            badges_[path] = identifier;
    }
    invalidateLater(path);
}

std::optional<std::vector<std::string>> NautilusFinderHost::selectedItemURLs() const
{
    std::lock_guard<std::mutex> guard(mutex_);
    return selection_;
}

void NautilusFinderHost::noteFileSystemChanged(const std::string& path)
{
    invalidateLater(path);
}

void NautilusFinderHost::invalidateLater(const std::string& path)
{
    // The queued call may run after the host is gone, so it tests this pointer before it touches
    // any member.
    std::weak_ptr<bool> alive = alive_;
    on_main_loop([this, alive, path] {
        if (alive.expired() || !*alive.lock())
            return;
        // Looked up when the call runs, as the file may have gone since it was queued.
        const auto found = shown_.find(path);
        if (found != shown_.end())
            nautilus_file_info_invalidate_extension_info(found->second);
    });
}

// Each entry of shown_ holds one weak reference, so a file shown under two paths brings two calls,
// and each erases one entry.
void NautilusFinderHost::fileGone(void* data, GObject* gone)
{
    auto* const host = static_cast<NautilusFinderHost*>(data);
    for (auto it = host->shown_.begin(); it != host->shown_.end(); ++it)
        if (G_OBJECT(it->second) == gone) {
            host->shown_.erase(it);
            return;
        }
}

void NautilusFinderHost::fileShown(const std::string& path, NautilusFileInfo* file)
{
    const auto found = shown_.find(path);
    // A weak reference is added only for a new pairing of path and file; otherwise every repeated
    // showing would add another.
    if (found == shown_.end() || found->second != file) {
        if (found != shown_.end())
            g_object_weak_unref(G_OBJECT(found->second), &NautilusFinderHost::fileGone, this);
        shown_[path] = file;
        g_object_weak_ref(G_OBJECT(file), &NautilusFinderHost::fileGone, this);
    }
    std::string identifier;
    {
        std::lock_guard<std::mutex> guard(mutex_);
        // The lookup uses the path as given, so a badge is found only if it was set with the same
        // spelling.
        const auto badge = badges_.find(path);
        if (badge != badges_.end())
            identifier = badge->second;
    }
    if (!identifier.empty())
        nautilus_file_info_add_emblem(file, emblemFor(identifier).c_str());
}

bool NautilusFinderHost::monitors(const std::string& path) const
{
    const std::string asked = extensionpaths::normalised(path);
    std::lock_guard<std::mutex> guard(mutex_);
    return std::any_of(folders_.begin(), folders_.end(),
                       [&asked](const std::string& folder) { return extensionpaths::inside(asked, folder); });
}

void NautilusFinderHost::select(std::vector<std::string> paths)
{
    std::lock_guard<std::mutex> guard(mutex_);
    selection_ = std::move(paths);
}
