#include "engine/workers/prefix_digest.h"

#include "transfer/running_md5.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace {

struct descriptor
{
    int fd;
    ~descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

constexpr std::size_t read_size = 1 << 20;
constexpr std::size_t inline_read_size = 1 << 16;

// The digest of the first `size` bytes in one pass; "" when they cannot all be read.
std::string digest_of_prefix(const std::string& path, std::uint64_t size)
{
    const descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    if (file.fd < 0)
        return std::string();
    running_md5 md5;
    std::vector<unsigned char> buffer(
        static_cast<std::size_t>(std::min<std::uint64_t>(inline_read_size, size)));
    for (std::uint64_t at = 0; at < size;) {
        const std::size_t wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(buffer.size(), size - at));
        ssize_t got;
        do {
            got = ::pread(file.fd, buffer.data(), wanted, static_cast<off_t>(at));
        } while (got < 0 && errno == EINTR);
        if (got <= 0 || !md5.add(buffer.data(), static_cast<std::size_t>(got)))
            return std::string();
        at += static_cast<std::uint64_t>(got);
    }
    return md5.finish();
}

} // namespace

prefix_digest::prefix_digest(const std::string& path) : path_(path) {}

prefix_digest::~prefix_digest()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

void prefix_digest::final_up_to(std::uint64_t offset)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (offset <= final_)
            return;
        final_ = offset;
        ++calls_;
        // Started by the first bytes to digest before the end. Handed bytes
        // are read again after a write over them, or when some of them are
        // not said final (they may still change).
        if (!thread_.joinable()) {
            if (spoiled_ || offset < digested_) {
                md5_ = running_md5();
                digested_ = 0;
            }
            thread_ = std::thread([this] { run(); });
        }
    }
    changed_.notify_all();
}

void prefix_digest::wrote(std::uint64_t offset, const void* data, std::size_t size)
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (thread_.joinable() || spoiled_)
        return;
    if (offset < digested_) {
        spoiled_ = true;
        return;
    }
    if (offset != digested_)
        return;
    if (md5_.add(data, size))
        digested_ += size;
    else
        spoiled_ = true;
}

std::string prefix_digest::finish(std::uint64_t size)
{
    std::unique_lock<std::mutex> lock(mutex_);
    if (!thread_.joinable()) {
        // Every byte was handed over as written, none since overwritten.
        if (!spoiled_ && size > 0 && digested_ == size)
            return md5_.finish();
        // Nothing was final before the end (one range, a small file): one pass here.
        lock.unlock();
        return digest_of_prefix(path_, size);
    }
    if (digested_ > size) {
        // Handed bytes beyond the end: the reading stops, one pass here.
        stop_ = true;
        lock.unlock();
        changed_.notify_all();
        thread_.join();
        return digest_of_prefix(path_, size);
    }
    final_ = size;
    finishing_ = true;
    ++calls_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return !result_.empty() || failed_; });
    return failed_ ? std::string() : result_;
}

void prefix_digest::run()
{
    const descriptor file{::open(path_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)};
    running_md5& md5 = md5_;
    bool usable = file.fd >= 0;
    std::vector<unsigned char> buffer(read_size);
    std::unique_lock<std::mutex> lock(mutex_);
    std::uint64_t short_at = ~std::uint64_t{0}; // the call count when a read found the end of the file
    for (;;) {
        changed_.wait(lock,
                      [&] { return stop_ || (calls_ != short_at && (final_ > digested_ || finishing_)); });
        if (stop_)
            return;
        if (usable && final_ > digested_) {
            const std::uint64_t at = digested_;
            const std::size_t wanted =
                static_cast<std::size_t>(std::min<std::uint64_t>(read_size, final_ - at));
            const std::uint64_t calls = calls_;
            lock.unlock();
            ssize_t got;
            do {
                got = ::pread(file.fd, buffer.data(), wanted, static_cast<off_t>(at));
            } while (got < 0 && errno == EINTR);
            usable = got >= 0 && md5.add(buffer.data(), static_cast<std::size_t>(got));
            lock.lock();
            digested_ += usable ? static_cast<std::uint64_t>(got) : 0;
            // Bytes said final but not written yet: wait for the next call
            // (the file reaching its size), and fail only once finishing.
            if (usable && got == 0) {
                if (finishing_ && calls == calls_)
                    usable = false;
                else
                    short_at = calls;
            }
            continue;
        }
        if (!usable) {
            failed_ = true;
            changed_.notify_all();
            return;
        }
        // finishing_ and everything digested
        result_ = md5.finish();
        failed_ = result_.empty();
        changed_.notify_all();
        return;
    }
}
