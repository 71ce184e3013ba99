/*
 * Stands in for the desktop services without touching the desktop. The recorders append a request
 * to a list under their mutex and then return the preset answer, so a refused request is recorded
 * too; the getters return copies that later calls do not change. The sidebar, autostart and
 * instance doubles also keep state that later calls see. The answer members are public and written
 * without the lock, so a test sets them before other threads call in.
 */
#include "platform/recording_services.h"

#include "platform/trusted_script.h"

#include <algorithm>
#include <unistd.h>

namespace platform {

bool recording_trash::move_to_trash(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back(path);
    return answer;
}

std::vector<std::string> recording_trash::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

bool fixed_free_space::free_space(const std::string&, std::uint64_t& out)
{
    // On a refusal the caller's variable keeps its earlier value.
    if (answer)
        out = bytes;
    return answer;
}

bool recording_desktop::open_url(const std::string& url)
{
    std::lock_guard<std::mutex> lock(mutex_);
    opened_.push_back(url);
    return answer;
}

bool recording_desktop::reveal(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    revealed_.push_back(path);
    return answer;
}

std::vector<std::string> recording_desktop::opened() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return opened_;
}

std::vector<std::string> recording_desktop::revealed() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return revealed_;
}

bool memory_sidebar::add(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Unlike the recorders, a refusing sidebar leaves no trace of the request in its list.
    if (!answer)
        return false;
    // Adding a folder twice keeps one entry at its first position and still succeeds.
    if (std::find(entries_.begin(), entries_.end(), folder) == entries_.end())
        entries_.push_back(folder);
    return true;
}

bool memory_sidebar::remove(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!answer)
        return false;
    const auto it = std::find(entries_.begin(), entries_.end(), folder);
    // Removing a folder that is not listed counts as success.
    if (it != entries_.end())
        entries_.erase(it);
    return true;
}

std::vector<std::string> memory_sidebar::entries()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return entries_;
}

std::vector<std::string> memory_sidebar::lines() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<std::string> out;
    // The text comes from the same gtk_bookmarks function that the production class offers, so the
    // format is not repeated here.
    for (const auto& entry : entries_)
        out.push_back(gtk_bookmarks::line_for(entry));
    return out;
}

bool recording_folder_icon::set_icon(const std::string& folder, const std::string& icon)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({folder, icon});
    return answer;
}

bool recording_folder_icon::clear_icon(const std::string& folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Removals share the list with set_icon, which keeps the order between the two kinds of call.
    calls_.push_back({folder, std::string()});
    return answer;
}

std::vector<recording_folder_icon::call> recording_folder_icon::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

bool recording_autostart::enable(const std::string& program)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("enable " + program);
    // There is no preset answer here: enabling succeeds and is_enabled reports the latest change.
    enabled_ = true;
    return true;
}

bool recording_autostart::disable()
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back("disable");
    enabled_ = false;
    return true;
}

bool recording_autostart::is_enabled()
{
    std::lock_guard<std::mutex> lock(mutex_);
    return enabled_;
}

std::vector<std::string> recording_autostart::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

bool recording_launcher::start_detached(const std::string& program, const std::vector<std::string>& arguments)
{
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({program, arguments, true, std::string()});
    return detached_answer;
}

bool recording_launcher::start_detached_script(const std::string& shell, const trusted_script& script,
                                               const std::vector<std::string>& arguments)
{
    // Runs before the mutex is taken, so the hook may call this launcher's own methods without a
    // deadlock, and before the read, so the recorded content shows what the hook did to the open
    // file.
    if (before_script_start)
        before_script_start();
    // Read through the descriptor the shell would get, from its start.
    std::string content;
    char buffer[4096];
    off_t offset = 0;
    ssize_t got = 0;
    // pread leaves the descriptor's own position alone. A file of 5000 bytes gives 4096 at offset
    // 0, 904 at offset 4096, then 0, which ends the loop; an error ends it too and keeps what was
    // read so far.
    while ((got = ::pread(script.descriptor(), buffer, sizeof(buffer), offset)) > 0) {
        content.append(buffer, static_cast<std::size_t>(got));
        offset += got;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // The script's descriptor path comes first, ahead of the caller's arguments, as a shell
    // expects its script.
    std::vector<std::string> all{script.descriptor_path()};
    all.insert(all.end(), arguments.begin(), arguments.end());
    calls_.push_back({shell, all, true, content});
    return detached_answer;
}

int recording_launcher::run(const std::string& program, const std::vector<std::string>& arguments)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Nothing is started; detached is false here, which tells this call from the two start
    // methods.
    calls_.push_back({program, arguments, false, std::string()});
    return exit_code;
}

std::vector<recording_launcher::call> recording_launcher::calls() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

bool memory_instance::acquire()
{
    // A refusal leaves held_ as it was. This class has no mutex, so its calls belong on one
    // thread.
    if (other_running)
        return false;
    held_ = true;
    return true;
}

bool recording_notifications::post(const notification& note)
{
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(note);
    return answer;
}

std::vector<notification> recording_notifications::posted() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
}

} // namespace platform
