// Loading a large remote tree (20,000 folders, 200,000 files by default) from
// the fake platform over loopback HTTPS with the per-task tree loader, compared
// in the same run with a bare rapidjson parse of the same listing body.
// Reports wall time, listing requests and peak memory (resident set growth).
#include "api/apifunctions.h"
#include "api/jsonparsing.h"
#include "api/platform_mapper.h"
#include "api/runtimecontext.h"
#include "http/trust_store.h"
#include "storage/configurationmanager.h"
#include "tests/support/fake_platform_client.h"
#include "tools/localplatform/fake_platform.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <rapidjson/document.h>
#include <string>
#include <vector>

using namespace ruvedtest;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A /proc/self/status value in KiB ("VmRSS", "VmHWM").
long status_kib(const std::string& key)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

struct Measure
{
    double seconds = 0;
    double peak_mib = 0; // resident set growth over the run
};

// Runs the step with the peak resident set reset first; freed memory is
// handed back to the system before, so the growth is the step's own.
Measure measure(const std::function<void()>& step)
{
    malloc_trim(0);
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    step();
    Measure m;
    m.seconds = seconds_since(start);
    m.peak_mib = (status_kib("VmHWM") - before) / 1024.0;
    return m;
}

std::size_t count_folders(const FolderInfoCustom* folder, std::size_t& files)
{
    std::size_t folders = 1;
    files += folder->files.size();
    for (const FolderInfoCustom* sub : folder->folders)
        folders += count_folders(sub, files);
    return folders;
}

std::size_t listing_requests(const FakePlatform& platform)
{
    std::size_t count = 0;
    for (const RecordedRequest& request : platform.requests())
        if (request.target.rfind("/api/folder", 0) == 0)
            ++count;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long wanted_folders = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 20000;
    const long files_per_folder = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 10;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    const long branches = 100; // first-level folders; the rest spread evenly below them

    FakeHome home;
    FakePlatform platform;
    FakeAccount wanted;
    wanted.login = "bench";
    wanted.password = "bench pass";
    FakePlatformClient client = sign_in_new_account(platform, wanted);
    const FakeAccount& account = client.account;
    apifunctions& api = *client.api;

    // The tree: "synced" with `branches` folders, the others spread below
    // them, every folder holding `files_per_folder` files.
    const auto build_start = std::chrono::steady_clock::now();
    const std::uint64_t synced = platform.tree().add_folder(account.roots.front(), "synced", account.id);
    std::vector<BulkNode> nodes;
    nodes.reserve(static_cast<std::size_t>(wanted_folders * (files_per_folder + 1)));
    std::vector<long long> folder_entries;
    auto add_files = [&](std::uint64_t parent, long long parent_entry) {
        for (long f = 0; f < files_per_folder; ++f) {
            BulkNode file;
            file.parent = parent;
            file.parent_entry = parent_entry;
            file.folder = false;
            file.name = "file-" + std::to_string(f) + ".dat";
            file.size = 1000 + static_cast<std::uint64_t>(f);
            file.md5 = "0123456789abcdef0123456789abcdef";
            nodes.push_back(file);
        }
    };
    add_files(synced, -1);
    for (long i = 1; i < wanted_folders; ++i) {
        BulkNode folder;
        if (i <= branches) {
            folder.parent = synced;
        } else {
            folder.parent_entry = folder_entries[static_cast<std::size_t>((i - 1) % branches)];
        }
        folder.name = "folder-" + std::to_string(i);
        folder_entries.push_back(static_cast<long long>(nodes.size()));
        nodes.push_back(folder);
        add_files(0, folder_entries.back());
    }
    const std::vector<std::uint64_t> ids = platform.tree().add_bulk(nodes, account.id);
    const long refused = static_cast<long>(std::count(ids.begin(), ids.end(), 0u));
    std::printf("fake tree: %ld folders, %ld files below the synced folder, built in %.2f s (%ld refused)\n",
                wanted_folders, wanted_folders * files_per_folder, seconds_since(build_start), refused);
    if (refused != 0)
        return 1;

    // Alternating rounds on a shared machine: the fastest time of each step
    // and the largest memory growth are reported.
    Measure compose{1e9, 0}, fetch{1e9, 0}, parse{1e9, 0}, read{1e9, 0}, load{1e9, 0};
    // The load less the time the fake spent composing its answers in the same
    // run (the client waits meanwhile): what the client itself costs.
    double client_load = 1e9, fake_in_load = 0;
    std::size_t composed = 0;
    const auto keep = [](Measure& best, const Measure& m) {
        best.seconds = std::min(best.seconds, m.seconds);
        best.peak_mib = std::max(best.peak_mib, m.peak_mib);
    };
    double body_mib = 0;
    std::size_t requests = 0, folders = 0, files = 0, read_folders = 0, read_files = 0;
    for (int round = 0; round < rounds; ++round) {
        // The fake platform composing that listing in-process, without transport:
        // how much of the fetch is the fake's own work.
        keep(compose, measure([&] {
                 const std::string path = "/api/folder/" + std::to_string(synced);
                 const std::string target =
                     apifunctions::folder_listing_path(static_cast<long long>(synced), -1,
                                                       apifunctions::folder_fields_of(apifunctions::Minimal),
                                                       apifunctions::file_fields_of(apifunctions::Minimal));
                 RecordedRequest request;
                 request.method = "GET";
                 request.target = target;
                 RouteCall call{request, platform, path, {}, {}, account.id, ""};
                 const Route* route = platform.routes().match("GET", path, call.params);
                 call.query.emplace_back("depth", "-1");
                 call.query.emplace_back("_query", target.substr(target.find("_query=") + 7));
                 composed = route ? route->handler(call).body.size() : 0;
             }));
        // Peer: the synchronised folder's full listing, fetched, then parsed bare.
        std::string body;
        keep(fetch, measure([&] {
                 std::unique_ptr<http_response> response(
                     api.requestFolderInfos(static_cast<long long>(synced), -1, apifunctions::Minimal));
                 body = std::move(response->body);
             }));
        std::size_t members = 0;
        keep(parse, measure([&] {
                 rapidjson::Document document;
                 document.Parse(body.data(), body.size());
                 members = document.IsObject() ? document.MemberCount() : 0;
             }));
        if (members == 0) {
            std::fprintf(stderr, "the listing body does not parse\n");
            return 1;
        }
        body_mib = body.size() / 1048576.0;
        // Our listing reader alone on the same body (read in place, as the load does).
        keep(read, measure([&] {
                 read_files = 0;
                 const std::unique_ptr<FolderInfoCustom> tree(
                     jsonparsing::get_folder_infos(std::move(body), static_cast<long long>(synced)));
                 if (tree)
                     read_folders = count_folders(tree.get(), read_files);
             }));
        body.clear();
        body.shrink_to_fit();

        // Ours: the whole per-task load (root, ancestors, the synchronised folder in full).
        const std::size_t requests_before = listing_requests(platform);
        const auto fake_before = platform.handling_time();
        const Measure this_load = measure([&] {
            files = 0;
            PlatformMapper mapper(api);
            const std::unique_ptr<FolderInfoCustom> tree(mapper.load({static_cast<long long>(synced)}));
            if (tree)
                folders = count_folders(tree.get(), files);
        });
        keep(load, this_load);
        const double fake_seconds =
            std::chrono::duration<double>(platform.handling_time() - fake_before).count();
        if (this_load.seconds - fake_seconds < client_load) {
            client_load = this_load.seconds - fake_seconds;
            fake_in_load = fake_seconds;
        }
        requests = listing_requests(platform) - requests_before;
    }
    malloc_trim(0);
    std::printf("resident after the rounds (fake platform's tree included): %.0f MiB\n",
                status_kib("VmRSS") / 1024.0);

    std::printf("listing body: %.1f MiB; fastest of %d rounds\n", body_mib, rounds);
    std::printf("fake platform composing the listing in-process: %.3f s, peak +%.0f MiB (%.1f MiB)\n",
                compose.seconds, compose.peak_mib, composed / 1048576.0);
    std::printf("bare rapidjson parse: %.3f s, peak +%.0f MiB (fetch of the body: %.3f s, peak +%.0f MiB)\n",
                parse.seconds, parse.peak_mib, fetch.seconds, fetch.peak_mib);
    std::printf(
        "jsonparsing::get_folder_infos on the same body: %.3f s, peak +%.0f MiB, %zu folders %zu files\n",
        read.seconds, read.peak_mib, read_folders, read_files);
    std::printf(
        "PlatformMapper::load: %.3f s, %zu listing requests, peak +%.0f MiB, tree %zu folders %zu files\n",
        load.seconds, requests, load.peak_mib, folders, files);
    std::printf("client side of the load (load less the fake composing its answers, %.3f s): %.3f s\n",
                fake_in_load, client_load);
    std::printf("ratio to the bare parse: whole load %.2fx, client side of the load %.2fx, reader alone "
                "%.2fx; whole load to fetch + bare parse: %.2fx\n",
                load.seconds / parse.seconds, client_load / parse.seconds, read.seconds / parse.seconds,
                load.seconds / (fetch.seconds + parse.seconds));
    platform.stop();
    return 0;
}
