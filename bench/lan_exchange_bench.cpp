// A 64 MiB rebuild between two LAN members on loopback (receiver and sender
// bound to 127.0.0.1, datagrams sent to 127.0.0.1), against the same rebuild
// from the fake platform over loopback TLS, in the same run. Both go through
// the download's block rebuild; only the LAN member differs (running or not).
//
// lan_exchange_bench [size MiB]
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "api/apifunctions.h"
#include "engine/workers/block_download.h"
#include "tests/support/fake_platform_client.h"
#include "tests/support/temp_env.h"
#include "tests/transfer/lan/lan_fixture.h"
#include "tools/localplatform/fake_platform.h"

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

// The result stays -1 until build_file has run, so an early return from rebuild() reads as a
// failure in main, which accepts only 0.
struct rebuild_figures
{
    int result = -1;
    double seconds = 0;
    std::size_t ranged_requests = 0;
    std::uint64_t ranged_bytes = 0;
};

// One rebuild of the platform's file into an empty temporary file, asking `lan` first.
rebuild_figures rebuild(lan::manager& lan, const FakePlatform& platform, const apifunctions& api,
                        long long id, std::uint64_t size, const std::string& md5, const std::string& path)
{
    rebuild_figures out;
    // An empty file here and the empty hash list passed below as the local side mean that no block
    // can be reused: all content has to come from the LAN or the platform.
    lantest::write_file(path, {});
    block_download_product product(&lan);
    // The platform's request list keeps growing over both rebuilds. Its length now marks where
    // this rebuild's requests begin, so the second one doesn't count those of the first.
    const std::size_t before = platform.requests_to("/api/file/" + std::to_string(id) + "/download").size();
    // The clock includes fetching the block hashes and planning the actions, not only moving the
    // data.
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<md5hashlist> remote(api.get_md5_hashes(id));
    if (!remote)
        return out;
    // The list is released with free_action_list instead of a plain delete, also when a later step
    // leaves early.
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(
        product.generate_download_actions(md5hashlist(), *remote, path, size, id, api), &free_action_list);
    if (!actions)
        return out;
    out.result = product.build_file(path, path, md5, size, *actions, id, api, nullptr, true);
    out.seconds = seconds_since(start);
    const auto requests = platform.requests_to("/api/file/" + std::to_string(id) + "/download");
    for (std::size_t i = before; i < requests.size(); ++i) {
        // Other requests to the download address are left out; only those asking for byte ranges
        // count.
        if (requests[i].method != "GET" || !requests[i].has_header("Range"))
            continue;
        ++out.ranged_requests;
        // One header may carry several ranges. For bytes=0-1023,4096-8191 the loop adds 1024 and
        // then 4096, giving 5120 bytes in one request.
        std::stringstream list(requests[i].header("Range").substr(6)); // after "bytes="
        std::string one;
        while (std::getline(list, one, ',')) {
            const std::size_t dash = one.find('-');
            // Both ends of a range are inclusive, hence the + 1. Each range needs a start and an
            // end: std::stoull throws on an empty part.
            out.ranged_bytes += std::stoull(one.substr(dash + 1)) - std::stoull(one.substr(0, dash)) + 1;
        }
    }
    return out;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The argument is in MiB, while size is in bytes from here on: the default of 64 gives
    // 67108864.
    const std::size_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 64) * MiB;
    FakeHome home;
    logger::get_instance()->set_loggingLevel(LoggingLevel::ERROR);

    const std::vector<unsigned char> content = lantest::random_bytes(size, 21);
    const std::string expected = md5methods::hash(content.data(), content.size());
    TempDir dir;
    FakePlatform platform;
    FakeAccount wanted;
    wanted.login = "bench";
    FakePlatformClient client = sign_in_new_account(platform, wanted);
    const auto id = static_cast<long long>(
        platform.tree().add_file(client.account.roots.front(), "big.bin",
                                 std::string(content.begin(), content.end()), client.account.id));

    // LAN: member A holds the file, member B rebuilds it.
    lantest::write_file(dir.child("held.bin"), content);
    // The held copy is registered under the id the platform gave the file, the same id that
    // rebuild() asks for.
    lantest::register_file(1, dir.path(), "held.bin", id, size);
    // Both members share one address, so the port tells them apart. Each is started on its own
    // port and gets the other's in its options.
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
    const rebuild_figures from_lan =
        rebuild(taker, platform, *client.api, id, size, expected, dir.child("lan.tmp"));
    // Datagrams of both directions are added up, and the counters are read before the members
    // stop.
    const std::uint64_t datagrams = giver.datagrams_sent() + taker.datagrams_sent();
    const std::uint32_t peak = taker.peak_pending_bytes();
    // Both members stop before the result is checked and before the platform is measured, so none
    // is left running to serve blocks to the second rebuild.
    taker.stop_server();
    giver.stop_server();
    if (from_lan.result != 0) {
        std::fprintf(stderr, "the LAN rebuild failed (%d)\n", from_lan.result);
        return 1;
    }

    // Platform: the same rebuild with no LAN member running.
    lan::manager idle;
    // This manager is never started. Passing it keeps the code path the same as in the LAN case,
    // while the blocks come from the platform.
    const rebuild_figures from_platform =
        rebuild(idle, platform, *client.api, id, size, expected, dir.child("platform.tmp"));
    if (from_platform.result != 0) {
        std::fprintf(stderr, "the platform rebuild failed (%d)\n", from_platform.result);
        return 1;
    }

    std::printf("file %zu MiB\n", size / MiB);
    // The fallback is the share of the file that the platform served during the LAN rebuild: 0
    // means that the LAN gave everything, and 1 MiB of 64 prints 0.0156.
    std::printf("LAN: %.3f s, %llu datagrams, fallback %.4f (%llu of %zu bytes from the platform in %zu "
                "ranged requests), peak pending %u bytes\n",
                from_lan.seconds, static_cast<unsigned long long>(datagrams),
                static_cast<double>(from_lan.ranged_bytes) / static_cast<double>(size),
                static_cast<unsigned long long>(from_lan.ranged_bytes), size, from_lan.ranged_requests, peak);
    std::printf("platform over loopback TLS: %.3f s, %zu ranged requests\n", from_platform.seconds,
                from_platform.ranged_requests);
    return 0;
}
