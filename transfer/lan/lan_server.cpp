/*
 * Runs one member of the LAN exchange: it discovers peers, receives datagrams and routes them to
 * serving or retrieval. After listen has opened the sockets, run keeps its thread on the receive
 * loop and starts a worker for the work loop. The receive loop only filters datagrams into a
 * bounded queue; a timer on the work loop takes them out one by one for handle_request. stop ends
 * both loops and waits for run to return. listen takes other locks while holding the state lock,
 * so code that holds one of those must not call is_running.
 */
#include "transfer/lan/lan_server.h"

#include "MiscClasses/logger.h"
#include "transfer/lan/lan_log.h"

#include <boost/asio/ip/multicast.hpp>
#include <boost/asio/post.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#ifndef IP_MULTICAST_ALL
// Linux's number for this option, for system headers that do not define it.
#define IP_MULTICAST_ALL 49
#endif

namespace lan {

namespace asio = boost::asio;
using asio::ip::udp;

// Opens no socket; listen does that. The options parameter has been moved from once options_ is
// built, so the buckets read options_, which works because options_ is declared before them.
server::server(bool multicast, const std::string& multicast_address, const std::string& group,
               const std::string& instance, bool sharing, std::uint32_t port, server_options options)
    : port_(port), sharing_(sharing), multicast_(multicast), multicast_address_(multicast_address),
      options_(std::move(options)), header_(make_header(group, instance)), discovery_timer_(work_loop_),
      processing_timer_(work_loop_), peers_refresh_timer_(work_loop_),
      serve_budget_(options_.ask_burst, options_.asks_per_second),
      give_buckets_(options_.give_burst, options_.gives_per_second, 512)
{
    give_windows_.reserve(10);
    // Both who-is-there limits count from here at first, so a question that arrives in the first
    // ten seconds is ignored.
    who_is_there_time_ = now();
}

// stop returns early when the server never ran, so sockets opened by a lone listen are released by
// the second call.
server::~server()
{
    stop();
    free_memory();
}

// An injected clock drives the limits, the buckets and the peers' ages. The asio timers keep
// running on real time.
clock_type::time_point server::now() const
{
    return options_.now ? options_.now() : clock_type::now();
}

bool server::is_running()
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    return state_ == running;
}

// Only prepares: the state stays stopped until run. Returns false when the server is not stopped
// or a socket step fails, and a failed step leaves no socket open. A second call before run
// replaces the sockets of the first.
bool server::listen()
{
    const std::lock_guard<std::mutex> lock(state_mutex_);
    if (state_ != stopped)
        return false;
    free_memory();
    // Restarted here, before running: a stop that comes right after the start
    // must not be undone.
    receive_loop_.restart();
    work_loop_.restart();
    try {
        receive_socket_ = std::make_unique<udp::socket>(receive_loop_);
        const asio::ip::address group =
            multicast_ ? asio::ip::make_address(multicast_address_) : asio::ip::address_v4::broadcast();
        // Malformed text makes make_address throw and ends in the catch below; a well-formed
        // address that is no multicast group is refused here.
        if (multicast_ && !group.is_multicast())
            return (free_memory(), false);
        destination_ = udp::endpoint(group, static_cast<unsigned short>(port_));
        // Redirects sending only; the bind address and the joined group do not change.
        if (!options_.destination_address.empty())
            destination_ = udp::endpoint(asio::ip::make_address(options_.destination_address),
                                         static_cast<unsigned short>(options_.destination_port));
        send_socket_ = std::make_unique<udp::socket>(work_loop_);
        send_socket_->open(destination_.protocol());
        if (multicast_) {
            // Neighbours only: the group never leaves the link.
            send_socket_->set_option(asio::ip::multicast::hops(1));
            if (!options_.multicast_interface.empty())
                send_socket_->set_option(asio::ip::multicast::outbound_interface(
                    asio::ip::make_address_v4(options_.multicast_interface)));
        } else {
            send_socket_->set_option(asio::socket_base::broadcast(true));
        }
        receive_socket_->open(udp::v4());
        // Has to come before bind to have an effect. It lets other sockets of this host that set
        // it too use the same port.
        receive_socket_->set_option(asio::socket_base::reuse_address(true));
        if (multicast_) {
            receive_socket_->set_option(asio::ip::multicast::enable_loopback(true));
            // Only the datagrams of the group we joined, not of every group
            // some other socket of this host joined.
            const int off = 0;
            // A raw system call reports failure by its return value, not by an exception, so the
            // catch below would not see it.
            if (::setsockopt(receive_socket_->native_handle(), IPPROTO_IP, IP_MULTICAST_ALL, &off,
                             sizeof off) != 0)
                return (free_memory(), false);
        }
        // Bound to the group, not to every address of the host.
        const asio::ip::address bind_to =
            options_.bind_address.empty() ? group : asio::ip::make_address(options_.bind_address);
        receive_socket_->bind(udp::endpoint(bind_to, static_cast<unsigned short>(port_)));
        // A socket bound to an override address joins no group and receives only what is sent to
        // that address.
        if (multicast_ && options_.bind_address.empty()) {
            if (options_.multicast_interface.empty())
                receive_socket_->set_option(asio::ip::multicast::join_group(group));
            else
                receive_socket_->set_option(asio::ip::multicast::join_group(
                    group.to_v4(), asio::ip::make_address_v4(options_.multicast_interface)));
        }
        // Asks for 5 MB so that bursts can wait in the kernel; the system may grant less.
        receive_socket_->set_option(asio::socket_base::receive_buffer_size(5242880));
    } catch (const std::exception&) {
        free_memory();
        return false;
    }
    return true;
}

// Blocks its thread until stop. The state turns to running first, because wait_packet, work and
// the senders do nothing in any other state. The first read and the timers are armed before their
// loops run.
void server::run()
{
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        if (state_ != stopped || !receive_socket_)
            return;
        state_ = running;
    }
    state_changed_.notify_all();
    debug_line("TV_LAN_SYNC_STARTED");
    if (sharing_)
        logger::log(std::string(
            "[LAN] Synchronisation locale : le partage des blocs avec les autres postes est actif."));
    wait_packet();
    if (sharing_) {
        send_who_is_there_packet();
        discover_peers();
    }
    refresh_peers_list();
    work(100);
    worker_ = std::make_unique<std::thread>([this] { worker_run(); });
    {
        // The guard keeps the loop alive when no read is pending, so only stop ends it. If stop
        // came earlier, the loop is already stopped and run returns at once.
        auto guard = asio::make_work_guard(receive_loop_);
        receive_loop_.run();
    }
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        // stop waits for this change before it joins the worker and frees the sockets, so nothing
        // after it may use them.
        state_ = stopped;
    }
    state_changed_.notify_all();
}

void server::wait_started()
{
    std::unique_lock<std::mutex> lock(state_mutex_);
    state_changed_.wait(lock, [this] { return state_ == running; });
}

// Must not be called from a handler of either loop: it waits for run to return and for the worker
// to end, and would wait for itself. A call on a stopped server does nothing.
void server::stop()
{
    {
        const std::lock_guard<std::mutex> lock(state_mutex_);
        if (state_ == stopped)
            return;
        // Changed before the loops stop, so a handler still running sees it and does not arm
        // another read or timer. The lock is then given up, because run needs it to set the final
        // state.
        state_ = stopping;
        work_loop_.stop();
        receive_loop_.stop();
    }
    {
        std::unique_lock<std::mutex> lock(state_mutex_);
        state_changed_.wait(lock, [this] { return state_ == stopped; });
    }
    // Joined once run has returned: only then is the worker surely created.
    if (worker_) {
        worker_->join();
        worker_.reset();
    }
    free_memory();
    debug_line("TV_LAN_SYNC_STOPPED");
}

// Takes its locks one after the other, never nested, since listen calls it with the state lock
// held. The sockets are reset without a lock, so both loops must have ended.
void server::free_memory()
{
    {
        const std::lock_guard<std::mutex> lock(pending_mutex_);
        pending_.clear();
        pending_bytes_ = 0;
    }
    {
        const std::lock_guard<std::mutex> lock(send_mutex_);
        in_flight_.clear();
    }
    {
        const std::lock_guard<std::mutex> lock(peers_mutex_);
        peers_.clear();
        peer_count_ = 0;
    }
    receive_socket_.reset();
    send_socket_.reset();
}

// The guard keeps the worker waiting when no timer or send is pending; stop ends the loop.
void server::worker_run()
{
    auto guard = asio::make_work_guard(work_loop_);
    work_loop_.run();
}

// One read at a time: all reads share receive_buffer_ and sender_endpoint_, so the next starts
// only after handle_packet has copied both.
void server::wait_packet()
{
    if (!is_running())
        return;
    receive_socket_->async_receive_from(
        asio::buffer(receive_buffer_), sender_endpoint_,
        [this](const boost::system::error_code& error, std::size_t length) { handle_packet(error, length); });
}

void server::handle_packet(const boost::system::error_code& error, std::size_t length)
{
    if (!is_running())
        return;
    // What fails here is dropped without an answer. The receive buffer is larger than the
    // 1,300-byte limit, so an oversized datagram shows its excess length instead of being cut to
    // one that would pass.
    const bool accepted = length > 0 && (!error || error.value() == 234) && length <= largest_datagram &&
                          sender_endpoint_.address().is_v4() &&
                          is_on_link_private_source(sender_endpoint_.address().to_string());
    if (accepted) {
        pending_recv_buffer record{
            std::vector<unsigned char>(receive_buffer_.begin(), receive_buffer_.begin() + length),
            sender_endpoint_.address().to_string()};
        const std::lock_guard<std::mutex> lock(pending_mutex_);
        // Added in 64 bits so the sum cannot wrap. The total stays below the limit: at 4,194,304,
        // a queue holding 4,193,004 bytes refuses another 1,300. A refused datagram is lost, and
        // the ones already queued stay.
        if (static_cast<std::uint64_t>(pending_bytes_) + length < options_.pending_limit) {
            pending_.push_back(std::move(record));
            pending_bytes_ += static_cast<std::uint32_t>(length);
            if (pending_bytes_ > peak_pending_.load())
                peak_pending_.store(pending_bytes_);
        }
    }
    // Reads on after an error or a dropped datagram too; otherwise one of them would end
    // reception.
    wait_packet();
}

std::uint32_t server::pending_bytes()
{
    const std::lock_guard<std::mutex> lock(pending_mutex_);
    return pending_bytes_;
}

// Call only when no wait is pending. expires_after cancels a pending one, but its handler ignores
// the error and would start a second processing chain.
void server::work(int milliseconds)
{
    if (!is_running())
        return;
    processing_timer_.expires_after(std::chrono::milliseconds(milliseconds));
    processing_timer_.async_wait([this](const boost::system::error_code&) { handle_packets(); });
}

// Handles one datagram per call and returns to the loop, so other timers and send completions get
// their turn. It comes back at once while there is work and after 100 ms when the queue was empty.
void server::handle_packets()
{
    if (!is_running())
        return;
    pending_recv_buffer record;
    bool taken = false;
    {
        const std::lock_guard<std::mutex> lock(pending_mutex_);
        if (!pending_.empty()) {
            taken = true;
            // Moved out so the request is handled without the lock and the receive loop can keep
            // queuing.
            record = std::move(pending_.front());
            pending_.pop_front();
            pending_bytes_ -= static_cast<std::uint32_t>(record.bytes.size());
        }
    }
    // Rescheduled outside the queue's lock: rescheduling takes the state
    // lock, which listen holds while it empties the queue.
    if (!taken) {
        work(100);
        return;
    }
    handle_request(record.bytes.data(), record.bytes.size(), record.sender);
    work(0);
}

// Takes over the bytes and returns before they are sent. Nothing reports a failed send, so callers
// cannot count on delivery.
void server::send(datagram bytes)
{
    if (!send_socket_)
        return;
    auto buffer = std::make_shared<const datagram>(std::move(bytes));
    // Sends come from the server's threads and from a download's: one at a
    // time on the socket (asio's socket is not safe to start operations on
    // from two threads). The completion never runs inside async_send_to.
    const std::lock_guard<std::mutex> lock(send_mutex_);
    const std::list<buffer_ptr>::iterator position = in_flight_.insert(in_flight_.end(), buffer);
    // Counts sends started, whatever their outcome.
    ++sent_;
    // The completion owns its buffer; the list entry is only how a stop frees
    // what is still in flight. List positions never shift.
    send_socket_->async_send_to(asio::buffer(*buffer), destination_,
                                [this, buffer, position](const boost::system::error_code&, std::size_t) {
                                    // After a stop the list may have been cleared and position
                                    // would point to nothing, so the state is checked before
                                    // erasing.
                                    if (!is_running())
                                        return;
                                    const std::lock_guard<std::mutex> lock(send_mutex_);
                                    in_flight_.erase(position);
                                });
}

void server::send_who_is_there_packet()
{
    if (is_running())
        send(build_who_is_there(header_));
}

void server::send_im_here_packet()
{
    if (is_running())
        send(build_im_here(header_));
}

void server::discover_peers()
{
    discovery_timer_.expires_after(std::chrono::seconds(60));
    discovery_timer_.async_wait([this](const boost::system::error_code& error) {
        // A wait cut short (the timer set again, or the server stopping) is not a round.
        if (error != boost::asio::error::operation_aborted)
            handle_peers_discovery();
    });
}

// The round is skipped when the last question, ours or a peer's, is under 60 seconds old. With a
// start at 0 and a peer's question handled at 30, the look at 60 sends nothing and the one at 120
// does. The timer is armed again either way.
void server::handle_peers_discovery()
{
    if (!sharing_ || !is_running())
        return;
    if (check_who_is_there_send_limit()) {
        send_who_is_there_packet();
        update_who_is_there_packet_limit();
    }
    discover_peers();
}

bool server::check_who_is_there_send_limit()
{
    const std::lock_guard<std::mutex> lock(who_is_there_mutex_);
    return now() - who_is_there_time_ >= std::chrono::seconds(60);
}

// Reads the same time as the send limit, but with ten seconds. Our periodic question and each
// accepted one from a peer set it.
bool server::check_who_is_there_recv_limit()
{
    const std::lock_guard<std::mutex> lock(who_is_there_mutex_);
    return now() - who_is_there_time_ >= std::chrono::milliseconds(10000);
}

void server::update_who_is_there_packet_limit()
{
    const std::lock_guard<std::mutex> lock(who_is_there_mutex_);
    who_is_there_time_ = now();
}

// key_bytes must hold at least four bytes, the instance hash from the sender's header. A known
// member keeps its entry and gets the new address and time, so a changed address makes no
// duplicate. The table never exceeds 500 entries.
void server::add_peer(const unsigned char* key_bytes, const std::string& address)
{
    const std::lock_guard<std::mutex> lock(peers_mutex_);
    if (peer_count_ >= 500)
        return;
    peer_key key;
    std::copy(key_bytes, key_bytes + 4, key.bytes.begin());
    const auto found = peers_.find(key);
    if (found != peers_.end()) {
        found->second->address = address;
        found->second->update_last_seen(now());
        return;
    }
    auto created = std::make_unique<peer>();
    created->key = key;
    created->address = address;
    created->last_seen = now();
    peers_.emplace(key, std::move(created));
    ++peer_count_;
}

// With a look every 120 seconds and an age limit of 300, a silent peer stays listed for 300 to
// about 420 seconds.
void server::refresh_peers_list()
{
    if (!is_running())
        return;
    peers_refresh_timer_.expires_after(std::chrono::seconds(120));
    peers_refresh_timer_.async_wait([this](const boost::system::error_code&) {
        if (!is_running())
            return;
        update_peers_list();
        refresh_peers_list();
    });
}

void server::update_peers_list()
{
    const std::lock_guard<std::mutex> lock(peers_mutex_);
    const auto at = now();
    for (auto it = peers_.begin(); it != peers_.end();) {
        if (!it->second->has_recently_been_seen(at)) {
            // erase returns the next entry, because the erased iterator can no longer be advanced.
            it = peers_.erase(it);
            --peer_count_;
        } else {
            ++it;
        }
    }
}

std::size_t server::peer_count()
{
    const std::lock_guard<std::mutex> lock(peers_mutex_);
    return peer_count_;
}

bool server::has_peer(const unsigned char* key_bytes)
{
    peer_key key;
    std::copy(key_bytes, key_bytes + 4, key.bytes.begin());
    const std::lock_guard<std::mutex> lock(peers_mutex_);
    return peers_.count(key) != 0;
}

void server::handle_request(const unsigned char* buffer, std::size_t length, const std::string& sender)
{
    if (length > largest_datagram || !check_header(header_, buffer, length))
        return;
    // A who-is-there is the bare header without a kind byte, so it must be dealt with before
    // buffer[8] is read.
    if (length == header_length) {
        // Inside the ten seconds the question is dropped whole: the sender is not recorded and
        // gets no answer.
        if (!check_who_is_there_recv_limit())
            return;
        add_peer(buffer + 4, sender);
        // A member that does not share records who asked but stays silent.
        if (sharing_)
            send_im_here_packet();
        update_who_is_there_packet_limit();
        return;
    }
    // Only the header has been checked so far, and a nine-byte datagram can claim any kind. The
    // block handlers therefore get the length as well.
    switch (buffer[8]) {
    case kind_im_here:
        add_peer(buffer + 4, sender);
        break;
    case kind_ask_blocks: {
        // Only members of our own subnets are served, whatever reached the socket.
        if (!sharing_ || !is_on_link_private_source(sender))
            return;
        bool allowed = false;
        {
            const std::lock_guard<std::mutex> lock(buckets_mutex_);
            allowed = serve_budget_.take(now());
        }
        if (allowed)
            handle_ask_blocks_packet(buffer, length);
        break;
    }
    case kind_give_block: {
        bool allowed = false;
        {
            // Gives are counted per sender, unlike asks, which draw on one budget. The lock covers
            // taking the allowance, not handling the datagram.
            const std::lock_guard<std::mutex> lock(buckets_mutex_);
            allowed = give_buckets_.take(sender, now());
        }
        if (allowed)
            handle_give_block_packet(buffer, length);
        break;
    }
    default:
        break;
    }
}

} // namespace lan
