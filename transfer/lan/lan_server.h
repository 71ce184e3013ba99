/*
 * Holds the state of one LAN exchange member and declares the calls that drive it. The owner calls
 * listen, then run on a thread of its own, and later stop from another; transfer threads make the
 * retrieval calls in between. Received bytes pass from receive_buffer_ through the pending_ queue
 * to handle_request, and datagrams leave through send. server_options is fixed at construction and
 * can replace the clock, the addresses and the limits.
 */
#pragma once

#include "transfer/lan/lan_file_desc.h"
#include "transfer/lan/lan_protocol.h"
#include "transfer/lan/lan_sources.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/functional/hash.hpp>
#include <boost/tuple/tuple.hpp>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

// Used here only through pointers, so their headers are not needed.
class file_synchronizer;
class transfertimer;

namespace lan {

using clock_type = std::chrono::steady_clock;
using wanted_block = boost::tuple<std::uint32_t, std::string, std::uint32_t>; // (number, MD5, length)
using wanted_list = std::vector<wanted_block>;

// What a product server leaves at its defaults; tests move the traffic to
// loopback and drive the clock.
struct server_options
{
    // Left empty, the steady clock is used. It is called from several threads and with locks such
    // as peers_mutex_ held, so it must not call back into the server.
    std::function<clock_type::time_point()> now;
    // Send here instead of the group (address and port).
    std::string destination_address;
    // Set it together with destination_address: the server's own port is not carried over to the
    // override.
    unsigned int destination_port = 0;
    // Receive on this address instead of the group address.
    std::string bind_address;
    // IPv4 address of the interface multicast leaves from.
    std::string multicast_interface;
    // Counts bytes waiting in the queue, not datagrams.
    std::uint32_t pending_limit = 4U * 1024U * 1024U;
    // Asks served per second by this member, whoever sends them.
    double asks_per_second = 32;
    double ask_burst = 32;
    double gives_per_second = 50000;
    double give_burst = 4096;
};

// The four instance-hash bytes in the order they arrive. Peers are told apart by this and not by
// their address, so two members behind one address stay separate.
struct peer_key
{
    std::array<unsigned char, 4> bytes{};
    bool operator==(const peer_key& other) const { return bytes == other.bytes; }
};

// Must depend on the same bytes that operator== compares, or equal keys could land in different
// buckets and lookups would miss.
struct peer_key_hasher
{
    std::size_t operator()(const peer_key& key) const
    {
        std::size_t seed = 0;
        for (unsigned char b : key.bytes)
            boost::hash_combine(seed, static_cast<signed char>(b));
        return seed;
    }
};

struct peer
{
    peer_key key;
    std::string address;
    clock_type::time_point last_seen;

    void update_last_seen(clock_type::time_point now) { last_seen = now; }
    // Exactly 300 seconds still counts as recent. now must come from the same clock that set
    // last_seen.
    bool has_recently_been_seen(clock_type::time_point now) const
    {
        return now - last_seen <= std::chrono::seconds(300);
    }
};

// Handlers and the worker thread capture this, so the object cannot be copied and must outlive
// both loops. The destructor sees to that by calling stop.
class server
{
public:
    // Goes from stopped to running in run, to stopping in stop, and back to stopped when run
    // leaves its loop. listen and run refuse any state but stopped.
    enum state_value : std::uint32_t
    {
        running = 0,
        stopping = 1,
        stopped = 2
    };

    server(bool multicast, const std::string& multicast_address, const std::string& group,
           const std::string& instance, bool sharing, std::uint32_t port, server_options options = {});
    ~server();
    server(const server&) = delete;
    server& operator=(const server&) = delete;

    // Must have returned true before run, which otherwise finds no socket and returns at once.
    bool listen();
    void run();
    // Lets the owner wait until run has taken hold on its thread. A stop before that finds the
    // state stopped and does nothing.
    void wait_started();
    void stop();
    bool is_running();

    // Retrieval, called by transfer threads through the manager.
    bool start_file_retrieval(long long file_id, const wanted_list& wanted, std::uint64_t size,
                              file_synchronizer* synchronizer, transfertimer* timer);
    bool get_failed_blocks(long long file_id, std::unique_ptr<block_pair_list>& result);
    bool add_available_blocks(long long file_id, const block_pair_list& blocks);
    void stop_file_retrieval(long long file_id);

    // One received datagram, as the processing cycle hands it over.
    void handle_request(const unsigned char* buffer, std::size_t length, const std::string& sender);
    void update_peers_list();
    // One look of the discovery cycle (its timer calls it every 60 s).
    void handle_peers_discovery();

    // Observations.
    std::size_t peer_count();
    // key must point to at least four bytes, as in a header from offset 4.
    bool has_peer(const unsigned char* key);
    std::uint32_t pending_bytes();
    // The highest level since construction; neither stop nor a new listen resets it.
    std::uint32_t peak_pending_bytes() const { return peak_pending_.load(); }
    std::uint64_t datagrams_sent() const { return sent_.load(); }
    const header_bytes& header() const { return header_; }

private:
    // Owns copies of the bytes and the sender, because the next read overwrites the shared buffer
    // and endpoint.
    struct pending_recv_buffer
    {
        std::vector<unsigned char> bytes;
        std::string sender;
    };
    using buffer_ptr = std::shared_ptr<const datagram>;

    clock_type::time_point now() const;
    void free_memory();
    void worker_run();
    void wait_packet();
    void handle_packet(const boost::system::error_code& error, std::size_t length);
    void work(int milliseconds);
    void handle_packets();
    void send(datagram bytes);
    void send_who_is_there_packet();
    void send_im_here_packet();
    void discover_peers();
    bool check_who_is_there_send_limit();
    bool check_who_is_there_recv_limit();
    void update_who_is_there_packet_limit();
    void add_peer(const unsigned char* key, const std::string& address);
    void refresh_peers_list();
    void debug_log(const std::string&) const {}

    // Retrieval on the work loop.
    void send_ask_blocks_packet(std::uint32_t file_id);
    void handle_ask_blocks_refresh_timer(const boost::system::error_code& error, std::uint32_t file_id);
    void handle_file_transfer_paused_timer(const boost::system::error_code& error, std::uint32_t file_id);
    void handle_give_block_packet(const unsigned char* buffer, std::size_t length);

    // Serving.
    void handle_ask_blocks_packet(const unsigned char* buffer, std::size_t length);
    void handle_ask_blocks_packet_sub(const unsigned char* buffer, std::uint32_t file_id, file_desc* record,
                                      const std::string& path, std::uint64_t size);
    void send_give_block_packet(std::uint32_t file_id, std::uint32_t sub_block, std::uint32_t length,
                                file_desc* record, const std::string& path);
    std::uint32_t take_give_window(std::uint32_t file_id);
    void reset_give_window(std::uint32_t file_id);
    void trim_give_windows();

    std::mutex state_mutex_;
    std::condition_variable state_changed_;
    std::uint32_t state_ = stopped;

    // Two loops, so slow handling on one does not hold up reading on the other. They are declared
    // before the sockets and timers built on them and are thus destroyed after them.
    boost::asio::io_context receive_loop_;
    boost::asio::io_context work_loop_;

    std::uint32_t port_;
    bool sharing_;
    bool multicast_;
    std::string multicast_address_;
    server_options options_;

    std::array<unsigned char, receive_buffer_length> receive_buffer_{};
    boost::asio::ip::udp::endpoint sender_endpoint_;
    std::unique_ptr<boost::asio::ip::udp::socket> receive_socket_;
    std::unique_ptr<boost::asio::ip::udp::socket> send_socket_;
    // Set by listen. send puts every datagram here, answers to a single peer included, so the
    // whole group sees them.
    boost::asio::ip::udp::endpoint destination_;
    // Computed once in the constructor, so a new group or instance id needs a new server.
    header_bytes header_{};

    std::mutex who_is_there_mutex_;
    clock_type::time_point who_is_there_time_;

    std::mutex peers_mutex_;
    std::unordered_map<peer_key, std::unique_ptr<peer>, peer_key_hasher> peers_;
    // Changes together with peers_ under peers_mutex_ and must stay equal to its size.
    std::uint32_t peer_count_ = 0;

    std::mutex give_window_mutex_;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> give_windows_;

    // The timers belong to work_loop_, so their handlers run on the worker thread.
    boost::asio::steady_timer discovery_timer_;
    boost::asio::steady_timer processing_timer_;
    boost::asio::steady_timer peers_refresh_timer_;

    // Created by run and joined by stop. Destroying a thread that is still joinable would end the
    // process.
    std::unique_ptr<std::thread> worker_;

    std::mutex pending_mutex_;
    std::deque<pending_recv_buffer> pending_;
    // The sum of the record sizes in pending_. Both change under pending_mutex_; if they drifted
    // apart, the limit would admit too much or too little.
    std::uint32_t pending_bytes_ = 0;
    // Atomic because it is read without pending_mutex_. It is written only with that lock held, so
    // a load followed by a store loses no higher value.
    std::atomic<std::uint32_t> peak_pending_{0};

    std::mutex retrieval_mutex_;
    std::unordered_map<std::uint32_t, std::unique_ptr<file_desc>> retrievals_;

    // Guards in_flight_ and also makes the threads that send take turns on send_socket_.
    std::mutex send_mutex_;
    std::list<buffer_ptr> in_flight_;
    std::atomic<std::uint64_t> sent_{0};

    // One lock for both limits, since neither bucket is used without it in handle_request.
    std::mutex buckets_mutex_;
    // Serving: one budget for all senders together.
    shared_bucket serve_budget_;
    sender_buckets give_buckets_;
};

} // namespace lan
