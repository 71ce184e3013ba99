/*
 * Owns a LAN server together with the thread that runs it, and passes file retrieval calls on to
 * it. start_with_settings() stops the old server and starts another from the user's settings; the
 * retrieval and counter methods reach it only while stopped_ is 0. One mutex covers both that
 * state and the forwarded calls, so a call cannot meet a server that is being torn down. A
 * separate mutex guards the shared instance pointer.
 */
#include "transfer/lan/lan_manager.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/miscmethods.h"
#include "storage/configurationmanager.h"
#include "transfer/lan/lan_address.h"

namespace lan {

namespace {
manager*& instance()
{
    static manager* held = nullptr;
    return held;
}

// Transfer threads may be the first to ask for the manager.
std::mutex& instance_mutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

manager::~manager()
{
    stop_server();
}

manager* manager::get_instance()
{
    const std::lock_guard<std::mutex> lock(instance_mutex());
    if (instance() == nullptr)
        instance() = new manager();
    return instance();
}

void manager::dispose()
{
    // A running server keeps its threads until the process ends.
    manager* held = nullptr;
    {
        // Only the pointer swap needs this lock; the check and the delete run after it is
        // released. A later get_instance() makes a new manager.
        const std::lock_guard<std::mutex> lock(instance_mutex());
        held = instance();
        instance() = nullptr;
    }
    if (held == nullptr)
        return;
    if (!held->is_started())
        delete held;
}

bool manager::start_server(const std::string& group, const std::string& instance_id, bool sharing,
                           bool multicast, const std::string& multicast_address, std::uint32_t port,
                           server_options options)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ == 0)
        return false;
    auto created = std::make_unique<server>(multicast, multicast_address, group, instance_id, sharing, port,
                                            std::move(options));
    // Listening comes before the thread is created, so a failure returns with no thread to stop.
    if (!created->listen())
        return false;
    server* running = created.get();
    // The raw pointer stays valid when created is moved into server_, as only ownership moves, and
    // stop_server() joins the thread before it destroys the server.
    thread_ = std::make_unique<std::thread>([running] { running->run(); });
    running->wait_started();
    server_ = std::move(created);
    stopped_ = 0;
    return true;
}

void manager::stop_server()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ == 1)
        return;
    // The stop request must precede join(), which waits for run() to return. mutex_ is held
    // meanwhile, so the joined thread must not call a locking method of this class.
    server_->stop();
    thread_->join();
    thread_.reset();
    server_.reset();
    stopped_ = 1;
}

bool manager::is_started()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopped_ == 0;
}

bool manager::start_file_retrieval(long long file_id, const wanted_list& wanted, std::uint64_t size,
                                   file_synchronizer* synchronizer, transfertimer* timer)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // False when no server is running, which the caller cannot tell from the server's own false.
    return stopped_ == 0 && server_->start_file_retrieval(file_id, wanted, size, synchronizer, timer);
}

bool manager::get_failed_blocks(long long file_id, std::unique_ptr<block_pair_list>& result)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopped_ == 0 && server_->get_failed_blocks(file_id, result);
}

bool manager::add_available_blocks(long long file_id, const block_pair_list& blocks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopped_ == 0 && server_->add_available_blocks(file_id, blocks);
}

void manager::stop_file_retrieval(long long file_id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_ == 0)
        server_->stop_file_retrieval(file_id);
}

std::uint64_t manager::datagrams_sent()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopped_ == 0 ? server_->datagrams_sent() : 0;
}

std::uint32_t manager::peak_pending_bytes()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return stopped_ == 0 ? server_->peak_pending_bytes() : 0;
}

std::string group_string(const std::string& api_host)
{
    // Changing either the version numbers or the host changes the group name handed to the server.
    return conversions::version_to_string(version_tuple(2, 1, 25)) + api_host;
}

// False does not always mean the settings were refused: with status 1 they are stored and the
// server is stopped, and a failed start also comes after the storing.
bool apply_lan_settings(manager& lan, const userconfig::LanConfig& settings, const std::string& api_host,
                        server_options options)
{
    // Nothing is stored or changed for a group the exchange cannot join.
    if (settings.lansyncstatus != 1 && settings.usemulticast && !is_ipv4_multicast(settings.multicastaddress))
        return false;
    configurationmanager::get_instance()->set_lan_sync(settings);
    return start_with_settings(lan, settings, api_host, std::move(options));
}

bool start_with_settings(manager& lan, const userconfig::LanConfig& settings, const std::string& api_host,
                         server_options options)
{
    // start_server() refuses while a server is running, so the old one goes first. Status 1 then
    // leaves it stopped, 3 starts one with sharing on, and other values start one with sharing
    // off.
    lan.stop_server();
    if (settings.lansyncstatus == 1)
        return false;
    return lan.start_server(group_string(api_host), miscmethods::generate_random_string(32, 32),
                            settings.lansyncstatus == 3, settings.usemulticast, settings.multicastaddress,
                            settings.lansyncport, std::move(options));
}

} // namespace lan
