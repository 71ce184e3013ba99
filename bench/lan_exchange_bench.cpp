// A 64 MiB rebuild between two LAN members on loopback (receiver and sender
// bound to 127.0.0.1, datagrams sent to 127.0.0.1), against the same file
// fetched from the fake platform over loopback TLS with ranged requests of
// 10 MiB, as a rebuild without the LAN fetches it, in the same run.
//
// lan_exchange_bench [size MiB]
#include "MiscClasses/containers.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "api/apifunctions.h"
#include "http/blockrecords.h"
#include "http/httpchunk.h"
#include "tests/support/fake_platform_client.h"
#include "tools/localplatform/fake_platform.h"
#include "tests/support/temp_env.h"
#include "tests/transfer/lan/lan_fixture.h"

#include <QCoreApplication>

#include <cstdio>
#include <cstdlib>

using namespace ruvedtest;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::size_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64) * MiB;
    FakeHome home;
    logger::get_instance()->set_loggingLevel(LoggingLevel::ERROR);

    const std::vector<unsigned char> content = lantest::random_bytes(size, 21);
    const std::string expected = md5methods::hash(content.data(), content.size());
    TempDir dir;

    // LAN: member A holds the file, member B rebuilds it.
    lantest::write_file(dir.child("held.bin"), content);
    lantest::register_file(1, dir.path(), "held.bin", 6006, size);
    const unsigned short port_a = lantest::free_udp_port();
    const unsigned short port_b = lantest::free_udp_port();
    lan::manager giver;
    lan::manager taker;
    if (!giver.start_server(lantest::group, "bench-A-0123456789abcdefghijklmn", true, true, "239.255.0.1",
                            port_a, lantest::loopback_options(port_b)) ||
        !taker.start_server(lantest::group, "bench-B-0123456789abcdefghijklmn", false, true, "239.255.0.1",
                            port_b, lantest::loopback_options(port_a))) {
        std::fprintf(stderr, "the LAN servers did not start\n");
        return 1;
    }
    lantest::rebuilt_file file(dir.child("rebuilt.bin"));
    lantest::counting_timer timer;
    std::size_t fallback_sub_blocks = 0;
    const auto lan_start = std::chrono::steady_clock::now();
    bool done = taker.start_file_retrieval(6006, lantest::all_sub_blocks(content), size, file.sync(), &timer);
    while (done) {
        std::unique_ptr<lan::block_pair_list> failed;
        if (!taker.get_failed_blocks(6006, failed)) {
            done = false;
            break;
        }
        if (failed && failed->empty())
            break;
        if (failed) {
            for (const auto& block : *failed) {
                std::size_t written = 0;
                const std::size_t offset = static_cast<std::size_t>(block.first) * lan::sub_block_size;
                file.sync()->seek_and_write(static_cast<std::int64_t>(offset), filemovemode::BEGIN,
                                            content.data() + offset, block.second, &written);
            }
            fallback_sub_blocks += failed->size();
            taker.add_available_blocks(6006, *failed);
            continue;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    const double lan_seconds = seconds_since(lan_start);
    const std::uint64_t datagrams = giver.datagrams_sent() + taker.datagrams_sent();
    const std::uint32_t peak = taker.peak_pending_bytes();
    taker.stop_file_retrieval(6006);
    taker.stop_server();
    giver.stop_server();
    if (!done || md5methods::hash(file.path()) != expected) {
        std::fprintf(stderr, "the LAN rebuild failed\n");
        return 1;
    }

    // Platform: the same bytes in ranged requests of 10 MiB over loopback TLS.
    FakePlatform platform;
    FakeAccount wanted;
    wanted.login = "bench";
    FakePlatformClient client = sign_in_new_account(platform, wanted);
    const std::uint64_t root = client.account.roots.front();
    const std::uint64_t id = platform.tree().add_file(
        root, "big.bin", std::string(content.begin(), content.end()), client.account.id);
    std::vector<unsigned char> fetched(size);
    int requests = 0;
    const auto platform_start = std::chrono::steady_clock::now();
    for (std::uint64_t start = 0; start < size; start += 10 * MiB) {
        blockinterval interval;
        interval.start = start;
        interval.end = std::min<std::uint64_t>(size, start + 10 * MiB) - 1;
        std::list<httpchunk*>* parts =
            client.api->get_file_parts(static_cast<long long>(id), {&interval}, nullptr);
        ++requests;
        if (parts == nullptr) {
            std::fprintf(stderr, "the platform gave no parts\n");
            return 1;
        }
        for (const httpchunk* part : *parts)
            std::copy(part->data, part->data + part->size, fetched.begin() + static_cast<long>(part->offset));
        containers::free_chunks_list(parts);
    }
    const double platform_seconds = seconds_since(platform_start);
    if (md5methods::hash(fetched.data(), fetched.size()) != expected) {
        std::fprintf(stderr, "the platform copy differs\n");
        return 1;
    }

    std::printf("file %zu MiB\n", size / MiB);
    std::printf("LAN: %.3f s, %llu datagrams, fallback %.4f (%zu of %zu sub-blocks), peak pending %u bytes\n",
                lan_seconds, static_cast<unsigned long long>(datagrams),
                static_cast<double>(fallback_sub_blocks) / static_cast<double>((size + 65535) / 65536),
                fallback_sub_blocks, (size + 65535) / 65536, peak);
    std::printf("platform over loopback TLS: %.3f s, %d ranged requests\n", platform_seconds, requests);
    return 0;
}
