/*
 * Delivers queued paths to a local service from one background thread, started by the first
 * notification that finds a published port. The thread takes the whole queue every 200 ms and
 * sends it with no lock held. queue_mutex_ guards the queue; thread_mutex_ guards the sender, its
 * stop flag and the port.
 */
#include "ipc/FileExplorerRefresher.h"

#include "ipc/externalconfig.h"
#include "ipc/localhelpers.h"
#include "ipc/socketclient.h"

#include <chrono>
#include <cstdint>

namespace {
constexpr std::chrono::milliseconds pass_interval(200);
const char* const everything = "*";
} // namespace

FileExplorerRefresher::~FileExplorerRefresher()
{
    dispose();
}

void FileExplorerRefresher::notify_os_of_changes()
{
    notify_os_of_changes(everything);
}

void FileExplorerRefresher::notify_os_of_changes(const std::string& path)
{
    if (!localhelpers::enabled() || !socketclient::is_single_line("r|" + path))
        return;
    // The entry is queued even when no thread could be started; a later call that finds the port
    // gets it sent.
    init_thread();
    enqueue(path);
}

void FileExplorerRefresher::enqueue(const std::string& entry)
{
    std::lock_guard<std::mutex> lock(queue_mutex_);
    // Past the bound one full refresh stands for every queued path.
    if (queue_.size() >= max_queued) {
        // With 1000 entries waiting, a further "/a" leaves two: "*" and "/a".
        queue_.clear();
        queue_.push_back(everything);
    }
    queue_.push_back(entry);
}

void FileExplorerRefresher::init_thread()
{
    std::lock_guard<std::mutex> lock(thread_mutex_);
    if (sender_)
        return;
    // Read again on every call while no sender runs: the service may publish
    // its port later.
    std::uint32_t port = 0;
    if (!externalconfig::get_fileexplorer_refresher_port(port))
        return;
    port_ = port;
    sender_ = std::make_unique<sender>();
    sender* self = sender_.get();
    // The loop gets its own sender, because dispose() empties sender_ while the loop still has to
    // read the stop flag.
    self->thread = std::thread([this, self] { consumer_loop(self); });
}

void FileExplorerRefresher::consumer_loop(sender* self)
{
    for (;;) {
        handle_requests();
        std::unique_lock<std::mutex> lock(thread_mutex_);
        // The wait gives up thread_mutex_ while sleeping, and its test catches a stop set before
        // the wait began.
        if (wake_.wait_for(lock, pass_interval, [self] { return self->stop; }))
            break;
    }
    // The last pass sends what was queued before dispose.
    handle_requests();
}

void FileExplorerRefresher::handle_requests()
{
    std::list<std::string> batch;
    {
        // Producers wait only for the swap, never for the network.
        std::lock_guard<std::mutex> lock(queue_mutex_);
        batch.swap(queue_);
    }
    unsigned int port = 0;
    {
        std::lock_guard<std::mutex> lock(thread_mutex_);
        port = port_;
    }
    for (const auto& entry : batch) {
        socketclient client;
        if (client.connect("127.0.0.1", port))
            client.send_line("r|" + entry);
        client.close();
        // Counts failed deliveries too; such an entry is not queued again.
        ++attempted_;
    }
}

void FileExplorerRefresher::dispose()
{
    std::unique_ptr<sender> ending;
    {
        std::lock_guard<std::mutex> lock(thread_mutex_);
        if (!sender_)
            return;
        sender_->stop = true;
        // Taken out under the lock but joined outside it: the loop needs thread_mutex_ to see the
        // flag and read the port, so joining with it held would hang.
        ending = std::move(sender_);
    }
    wake_.notify_all();
    ending->thread.join();
}

std::size_t FileExplorerRefresher::pending() const
{
    std::lock_guard<std::mutex> lock(queue_mutex_);
    return queue_.size();
}

bool FileExplorerRefresher::sender_running() const
{
    std::lock_guard<std::mutex> lock(thread_mutex_);
    return sender_ != nullptr;
}
