#include "MiscClasses/asynclogwriter.h"
#include "platform/atomic_file.h"

#include "MiscClasses/logger.h"

#include <algorithm>
#include <boost/thread/thread.hpp>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <system_error>

namespace fs = std::filesystem;

namespace {

std::string archive_path(const fs::path& folder, int number)
{
    return (folder / ("log_archive_" + std::to_string(number) + ".txt")).string();
}

std::string file_name(const std::string& path)
{
    return fs::path(path).filename().string();
}

std::string export_date()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[32];
    std::strftime(buffer, sizeof(buffer), "%d_%m_%Y-%H_%M_%S", &local);
    return buffer;
}

} // namespace

asynclogwriter::asynclogwriter() = default;

asynclogwriter::~asynclogwriter()
{
    dispose();
    // A writer whose thread never started still holds the file it opened.
    std::lock_guard<std::mutex> lock(file_mutex_);
    close_file_locked();
}

std::unique_ptr<fileaccess> asynclogwriter::open_log_file(const std::string& path)
{
    auto file = std::make_unique<fileaccess>();
    if (!file->open(path, fileopenmode::WRITE, filesharemode::SHARE_NONE, filecreatemode::OPEN_ALWAYS))
        return nullptr;
    file->seek(0, filemovemode::END);
    // The log may carry paths and names of the user's files: keep it private.
    std::error_code ignored;
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write, ignored);
    return file;
}

void asynclogwriter::start_logging()
{
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (thread_)
        return;
    thread_ = std::make_unique<boost::thread>([this] { writer_loop(); });
}

void asynclogwriter::log_pieces(std::initializer_list<std::string_view> pieces)
{
    if (mode_.load(std::memory_order_relaxed) == NO_LOG)
        return;
    std::lock_guard<std::mutex> lock(queue_mutex_);
    const bool first = pending_.empty();
    for (const std::string_view piece : pieces)
        pending_.append(piece.data(), piece.size());
    pending_ += '\n';
    if (first)
        queued_.notify_one();
}

void asynclogwriter::close_file_locked()
{
    if (file_) {
        file_->close();
        file_.reset();
    }
    path_.clear();
}

void asynclogwriter::set_logging_to_console()
{
    {
        std::lock_guard<std::mutex> lock(file_mutex_);
        close_file_locked();
    }
    mode_.store(CONSOLE);
}

bool asynclogwriter::set_logging_to_file(const std::string& path)
{
    std::lock_guard<std::mutex> lock(file_mutex_);
    std::unique_ptr<fileaccess> opened = open_log_file(path);
    if (!opened) {
        // Keep the current destination; the failure goes there too.
        logger::error_log("[LOG] erreur : impossible d'ouvrir le fichier de log '" + path + "'");
        return false;
    }
    close_file_locked();
    file_ = std::move(opened);
    path_ = path;
    mode_.store(FILE);
    return true;
}

void asynclogwriter::set_no_log()
{
    std::lock_guard<std::mutex> lock(file_mutex_);
    close_file_locked();
    mode_.store(NO_LOG);
}

std::string asynclogwriter::get_path() const
{
    std::lock_guard<std::mutex> lock(file_mutex_);
    return path_;
}

void asynclogwriter::writer_loop()
{
    for (;;) {
        std::size_t waiting = 0;
        {
            std::lock_guard<std::mutex> lock(queue_mutex_);
            waiting = pending_.size();
        }
        write_pending();
        bool stopping;
        {
            std::lock_guard<std::mutex> lock(thread_mutex_);
            stopping = stop_;
        }
        if (stopping) {
            // Lines queued while the last batch was being written would
            // otherwise be lost with the thread.
            write_pending();
            std::lock_guard<std::mutex> lock(thread_mutex_);
            std::lock_guard<std::mutex> file_lock(file_mutex_);
            close_file_locked();
            mode_.store(NO_LOG);
            return;
        }
        // During a burst the text is taken often, so that it stays small and
        // its memory is used again instead of growing.
        constexpr std::size_t burst_bytes = 256 * 1024;
        {
            // Nothing to write: asleep until a line comes, then the lines of
            // the next moments go out together as before.
            std::unique_lock<std::mutex> lock(queue_mutex_);
            queued_.wait(lock, [this] { return !pending_.empty() || wake_for_stop_; });
            // A stop does not wait for the next moments' lines: dispose()
            // is waiting for this thread.
            queued_.wait_for(
                lock, std::chrono::milliseconds(waiting >= burst_bytes ? 5 : MILLISECONDS_BETWEEN_WRITES),
                [this] { return wake_for_stop_; });
        }
    }
}

void asynclogwriter::write_pending()
{
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        batch_.swap(pending_);
    }
    if (batch_.empty())
        return;

    switch (mode_.load()) {
    case CONSOLE: {
        std::lock_guard<std::mutex> lock(console_mutex_);
        std::cout.write(batch_.data(), static_cast<std::streamsize>(batch_.size()));
        std::cout.flush();
        break;
    }
    case FILE: {
        std::lock_guard<std::mutex> lock(file_mutex_);
        if (!file_)
            break;
        // One system write per MiB of lines: a burst (an event catch-up)
        // costs a few writes.
        constexpr std::size_t chunk_size = 1 << 20;
        for (std::size_t at = 0; at < batch_.size(); at += chunk_size)
            file_->write(batch_.data() + at, std::min(chunk_size, batch_.size() - at));
        rotate_if_needed_locked();
        break;
    }
    default:
        break;
    }
    batch_.clear();
    // A burst's buffer is not kept for the quiet times after it: over a long
    // run the largest burst would otherwise decide what the log holds.
    constexpr std::size_t kept_capacity = 256 * 1024;
    if (batch_.capacity() > kept_capacity)
        std::string().swap(batch_);
    batch_room_.store(batch_.capacity(), std::memory_order_relaxed);
}

std::size_t asynclogwriter::held_bytes() const
{
    std::lock_guard<std::mutex> lock(queue_mutex_);
    return pending_.capacity() + batch_room_.load(std::memory_order_relaxed);
}

void asynclogwriter::rotate_if_needed_locked()
{
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path_, ec);
    if (ec || size <= MAX_LOG_FILE_SIZE)
        return;

    const fs::path folder = fs::path(path_).parent_path();
    file_->close();
    file_.reset();

    const std::string oldest = archive_path(folder, ARCHIVE_COUNT);
    if (fs::exists(oldest, ec) && !fs::remove(oldest, ec))
        std::cout << "ERROR could not delete '" << file_name(oldest) << "'\n";
    for (int n = ARCHIVE_COUNT - 1; n >= 1; --n) {
        const std::string from = archive_path(folder, n);
        if (!fs::exists(from, ec))
            continue;
        const std::string to = archive_path(folder, n + 1);
        fs::rename(from, to, ec);
        if (ec)
            std::cout << "ERROR could not rename '" << file_name(from) << "' to '" << file_name(to) << "'\n";
    }
    const std::string first = archive_path(folder, 1);
    fs::rename(path_, first, ec);
    if (ec)
        std::cout << "ERROR could not rename '" << file_name(path_) << "' to '" << file_name(first) << "'\n";
    std::cout.flush();

    file_ = open_log_file(path_);
}

std::string asynclogwriter::export_log(const std::string& folder, bool with_date)
{
    std::lock_guard<std::mutex> lock(file_mutex_);
    const int current = mode_.load();
    if (current == NO_LOG) {
        logger::log("[LOG] erreur export : logtype=NoLog");
        return "";
    }
    if (current == CONSOLE) {
        logger::log("[LOG] erreur export : logtype=Console");
        return "";
    }
    if (current != FILE) {
        logger::log("[LOG] erreur export : logtype=" + std::to_string(current));
        return "";
    }
    if (path_.empty()) {
        logger::log("[LOG] erreur export : le fichier de log n'est pas defini");
        return "";
    }
    std::error_code ec;
    if (!fs::exists(path_, ec)) {
        logger::log("[LOG] erreur export : le fichier '" + path_ + "' n'existe pas");
        return "";
    }
    if (folder.empty()) {
        logger::log("[LOG] erreur export : repertoire d'export invalide");
        return "";
    }
    const fs::path log_path(path_);
    std::string target = folder + "/" + log_path.stem().string();
    if (with_date)
        target += "-" + export_date();
    target += log_path.extension().string();

    // Replaced through a rename: a link planted at the target is not followed.
    if (!platform::copy_file_atomically(path_, target)) {
        logger::log("[LOG] erreur export : impossible de renomme '" + path_ + "' en '" + target + "'");
        return "";
    }
    return target;
}

void asynclogwriter::dispose()
{
    {
        std::lock_guard<std::mutex> lock(thread_mutex_);
        if (!thread_)
            return;
        stop_ = true;
    }
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        wake_for_stop_ = true;
    }
    queued_.notify_one();
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(thread_mutex_);
            if (thread_->try_join_for(boost::chrono::milliseconds(10)))
                break;
        }
        // Let the thread take the lock to see the stop.
        boost::this_thread::sleep_for(boost::chrono::milliseconds(1));
    }
    {
        std::lock_guard<std::mutex> lock(queue_mutex_);
        wake_for_stop_ = false;
    }
    std::lock_guard<std::mutex> lock(thread_mutex_);
    thread_.reset();
    stop_ = false;
}
