#pragma once

#include "MiscClasses/md5methods.h"
#include "model/folders_manager.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/temp_env.h"
#include "tests/support/time_factor.h"
#include "transfer/lan/lan_manager.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace lantest {

// A clock the test moves by hand.
struct manual_clock
{
    std::atomic<long long> offset_ms{0};
    lan::clock_type::time_point base = lan::clock_type::now();

    lan::clock_type::time_point now() const { return base + std::chrono::milliseconds(offset_ms.load()); }
    void advance(long long ms) { offset_ms += ms; }
};

// A clock that runs `factor` times slower than the real one, so that the
// exchange's ask time-outs hold on a loaded machine.
inline std::function<lan::clock_type::time_point()> slowed_clock(int factor)
{
    const auto origin = lan::clock_type::now();
    return [origin, factor] { return origin + (lan::clock_type::now() - origin) / factor; };
}

// A taker gives a block up after two asks of 100 and 200 ms with no answer:
// rows that ask for it (`slowed`) slow its clock 5 times, the others by the
// run's time factor, as a slow build's answers take longer under load.
inline void slow_taker(lan::server_options& taker, bool slowed)
{
    const int factor = slowed ? 5 : static_cast<int>(std::ceil(ruvedtest::time_factor()));
    if (factor > 1)
        taker.now = slowed_clock(factor);
}

// A free UDP port of 127.0.0.1, taken from the system.
inline unsigned short free_udp_port()
{
    boost::asio::io_context io;
    boost::asio::ip::udp::socket socket(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    return socket.local_endpoint().port();
}

// Everything stays on loopback: received on 127.0.0.1, sent to 127.0.0.1.
inline lan::server_options loopback_options(unsigned short destination_port, manual_clock* clock = nullptr)
{
    lan::server_options options;
    options.bind_address = "127.0.0.1";
    options.destination_address = "127.0.0.1";
    options.destination_port = destination_port;
    if (clock != nullptr)
        options.now = [clock] { return clock->now(); };
    return options;
}

inline std::vector<unsigned char> random_bytes(std::size_t size, unsigned int seed)
{
    std::vector<unsigned char> bytes(size);
    std::mt19937 gen(seed);
    for (auto& b : bytes)
        b = static_cast<unsigned char>(gen());
    return bytes;
}

inline void write_file(const std::string& path, const std::vector<unsigned char>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Registers a file of the given id as held by a task, so that a sharing
// member finds it by id.
inline void register_file(int task, const std::string& base, const std::string& name, long long id,
                          unsigned long long size)
{
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = -1;
    root->sync_type = FolderInfoCustom::Full;
    ruvedtest::add_file(root.get(), name, id, "", size);
    folders_manager::get_instance()->add_manager(task, base, std::move(root), nullptr);
}

// The wanted list of every sub-block of a file, with their digests.
inline lan::wanted_list all_sub_blocks(const std::vector<unsigned char>& content)
{
    lan::wanted_list wanted;
    for (std::size_t offset = 0; offset < content.size(); offset += lan::sub_block_size) {
        const std::size_t length = std::min<std::size_t>(lan::sub_block_size, content.size() - offset);
        wanted.emplace_back(static_cast<std::uint32_t>(offset / lan::sub_block_size),
                            md5methods::hash(content.data() + offset, length),
                            static_cast<std::uint32_t>(length));
    }
    return wanted;
}

// Waits for a condition, at most the given time.
template <class Condition> bool eventually(Condition condition, std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace lantest

namespace lantest {

inline const std::string group = "2.1.25platform.test";

// One server on its own threads, stopped at the end of the scope.
class running_server
{
public:
    running_server(bool sharing, manual_clock* clock, unsigned short sink_port)
        : server_(true, "239.255.0.1", group, "own-instance-0123456789abcdefghij", sharing, 0,
                  loopback_options(sink_port, clock))
    {
        started_ = server_.listen();
        if (started_) {
            thread_ = std::thread([this] { server_.run(); });
            server_.wait_started();
            // A sharing member announces itself as it starts: let that pass first.
            if (sharing)
                started_ =
                    eventually([this] { return server_.datagrams_sent() >= 1; }, std::chrono::seconds(10));
        }
    }
    ~running_server()
    {
        server_.stop();
        if (thread_.joinable())
            thread_.join();
    }
    lan::server* operator->() { return &server_; }
    bool started() const { return started_; }

private:
    lan::server server_;
    bool started_ = false;
    std::thread thread_;
};

// Datagrams as another member of the group sends them.
inline const lan::header_bytes& other_member()
{
    static const lan::header_bytes header = lan::make_header(group, "other-instance-abcdefghijklmnopq");
    return header;
}

} // namespace lantest

#include "MiscClasses/fileaccess.h"
#include "http/transfertimer.h"
#include "transfer/lan/file_synchronizer.h"

namespace lantest {

// A transfer timer that only counts what the exchange reports.
class counting_timer : public transfertimer
{
public:
    counting_timer() : transfertimer(0, "", 0, 0) {}
    void progress(unsigned long bytes, bool) override { received += bytes; }
    bool is_paused() override { return false; }
    std::atomic<std::uint64_t> received{0};
};

// The file being rebuilt, open for reading and writing, with its synchronizer.
class rebuilt_file
{
public:
    explicit rebuilt_file(const std::string& path) : path_(path), sync_(&file_)
    {
        write_file(path, {});
        opened_ = file_.open(path, fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE,
                             filecreatemode::OPEN_EXISTING);
    }
    ~rebuilt_file() { file_.close(); }
    bool opened() const { return opened_; }
    file_synchronizer* sync() { return &sync_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    fileaccess file_;
    file_synchronizer sync_;
    bool opened_ = false;
};

} // namespace lantest
