#pragma once

#include "storage/userconfig.h"
#include "transfer/lan/lan_server.h"

#include <memory>
#include <mutex>
#include <string>
#include <thread>

class file_synchronizer;
class transfertimer;

namespace lan {

// Process-wide entry point of the LAN exchange: owns the one server that may
// run and hands the rebuild's retrieval calls to it. Tests build their own.
class manager
{
public:
    manager() = default;
    ~manager();
    manager(const manager&) = delete;
    manager& operator=(const manager&) = delete;

    static manager* get_instance();
    static void dispose();

    bool start_server(const std::string& group, const std::string& instance, bool sharing, bool multicast,
                      const std::string& multicast_address, std::uint32_t port, server_options options = {});
    void stop_server();
    bool is_started();

    bool start_file_retrieval(long long file_id, const wanted_list& wanted, std::uint64_t size,
                              file_synchronizer* synchronizer, transfertimer* timer);
    bool get_failed_blocks(long long file_id, std::unique_ptr<block_pair_list>& result);
    bool add_available_blocks(long long file_id, const block_pair_list& blocks);
    void stop_file_retrieval(long long file_id);

    // Figures of the running server (0 when none runs).
    std::uint64_t datagrams_sent();
    std::uint32_t peak_pending_bytes();

private:
    std::mutex mutex_;
    std::uint32_t stopped_ = 1;
    std::unique_ptr<server> server_;
    std::unique_ptr<std::thread> thread_;
};

// The group string of this version and platform host.
std::string group_string(const std::string& api_host);

// What saving changed LAN settings does: store them, stop the exchange and,
// unless they turn it off, start it again under a new instance id. Settings
// that turn multicast on with an address other than an IPv4 group are refused.
bool apply_lan_settings(manager& lan, const userconfig::LanConfig& settings, const std::string& api_host,
                        server_options options = {});
// The same without storing them: what the start-up does with the stored settings.
bool start_with_settings(manager& lan, const userconfig::LanConfig& settings, const std::string& api_host,
                         server_options options = {});

} // namespace lan
