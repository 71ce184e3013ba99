// Partial synchronisation of one folder of 50,000 files (by default) from the
// fake platform over loopback HTTPS: every file is missing locally, so each
// becomes a queued file-creation event. Compared in the same run with the
// listing alone (the same request, read by the same reader). Reports wall
// time and peak memory (resident set growth).
#include "api/apimanager.h"
#include "api/runtimecontext.h"
#include "bench/bench_home.h"
#include "engine/EventManager.h"
#include "engine/EventWorker.h"
#include "model/folders_manager.h"
#include "storage/databasesynchronisation.h"
#include "storage/folderscache_store_bridge.h"
#include "storage/foldertree_registry.h"
#include "storage/selectivesyncstore.h"
#include "storage/userconfig.h"
#include "tests/support/fake_platform_client.h"
#include "tools/localplatform/fake_platform.h"

#include <QCoreApplication>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <memory>
#include <string>
#include <vector>

using namespace ruvedtest;

namespace {

// Looks for the line made of the key and a colon, so a longer field name starting with the same
// letters does not match. strtol skips the blanks after the colon and stops at the unit: "VmRSS:
// 5120 kB" gives 5120. The result is -1 when no line matches.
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
    // Higher than a real round takes, so the first round always replaces it; the peak starts at 0
    // for the same reason.
    double seconds = 1e9;
    double peak_mib = 0;
};

// The step's time and resident set growth; the best time and the largest
// growth over the rounds are kept.
void measure(Measure& kept, const std::function<void()>& step)
{
    // Hands free heap pages back to the system first. Memory kept from an earlier step would
    // otherwise be reused by this one and not show as growth.
    malloc_trim(0);
    // Writing 5 sets the process's peak resident size (VmHWM) back to its current size; without it
    // the peak of an earlier step would be read again below. The stream is a temporary, so it is
    // flushed and closed before the next line runs.
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = status_kib("VmRSS");
    const auto start = std::chrono::steady_clock::now();
    step();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    kept.seconds = std::min(kept.seconds, seconds);
    // The peak is compared with the size before the step, so memory the step has already freed
    // still counts. Both values are in KiB: a growth of 61440 is kept as 60.0 MiB.
    kept.peak_mib = std::max(kept.peak_mib, (status_kib("VmHWM") - before) / 1024.0);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const long entries = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 50000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    const std::string home = make_bench_home("partialsync-bench");
    if (home.empty())
        return 1;

    FakePlatform platform;
    FakeAccount wanted;
    wanted.login = "bench";
    wanted.password = "bench pass";
    const FakePlatformClient client = sign_in_new_account(platform, wanted);
    // The account's first root is the remote side of the task; "big" is created below it.
    const long long root = static_cast<long long>(client.account.roots.front());
    const std::string base = home + "/task1";
    userconfig config;
    config.apiHost = platform.host();
    config.useSsl = platform.tls();
    config.port = platform.port();
    config.accountid = client.account.id;
    config.username = client.account.login;
    config.access_token = client.token;
    syncjob job;
    job.local_folder = base;
    job.remote_folder_id = root;
    config.tasks.push_back(job);
    // The configuration has to be complete here, the task included. A result other than 0 ends the
    // run before anything is measured.
    if (apimanager::get_instance()->connect(config, false) != 0)
        return 1;

    // The folder: known to both trees, empty on disk, full of files on the platform.
    const std::uint64_t big =
        platform.tree().add_folder(static_cast<std::uint64_t>(root), "big", client.account.id);
    std::vector<BulkNode> nodes;
    for (long i = 0; i < entries; ++i) {
        BulkNode file;
        // All the entries share one parent, size and hash and differ only in name, so the cost
        // measured depends on their number.
        file.parent = big;
        file.folder = false;
        file.name = "file-" + std::to_string(i) + ".dat";
        file.size = 1000;
        file.md5 = "0123456789abcdef0123456789abcdef";
        nodes.push_back(file);
    }
    platform.tree().add_bulk(nodes, client.account.id);
    boost::filesystem::create_directories(base + "/big");

    databasesynchronisation* db = databasesynchronisation::get_instance();
    folderscache_store_bridge::install();
    foldertree_registry::install();
    selectivesyncstore::install();
    auto local = std::make_unique<FolderInfoCustom>();
    // The local root has the id -1 and the remote root its platform id. The two nodes for "big"
    // made below share one id but take their parent_id from their own tree: -1 in the local one,
    // the root's id in the remote one.
    local->id = -1;
    local->sync_type = FolderInfoCustom::Full;
    auto remote = std::make_unique<FolderInfoCustom>();
    remote->id = root;
    remote->sync_type = FolderInfoCustom::Full;
    for (FolderInfoCustom* tree : {local.get(), remote.get()}) {
        auto* folder = new FolderInfoCustom();
        folder->id = static_cast<long long>(big);
        folder->name = "big";
        folder->parent_id = tree->id;
        folder->parent = tree;
        folder->sync_type = FolderInfoCustom::Full;
        tree->folders.push_back(folder);
    }
    // Both trees are stored while this function still owns them: the call to add_manager below
    // moves them away and leaves the two pointers null. The third argument tells the sides apart,
    // false for the remote tree and true for the local one.
    db->add_folder(remote.get(), 1, false, true, false);
    db->add_folder(local.get(), 1, true, true, false);
    folders_manager::get_instance()->add_manager(1, base, std::move(local), std::move(remote));

    EventManager manager{engine_neighbours{}};
    EventWorker worker(true, nullptr);
    // Connects the worker to the manager whose remote event queue is counted after each partial
    // synchronisation.
    worker.setCoordinator(&manager);
    const apifunctions api = apimanager::get_instance()->get_api();

    Measure listing, partial;
    std::size_t listed = 0, queued = 0;
    for (int round = 0; round < rounds; ++round) {
        measure(listing, [&] {
            // The listed tree is freed at the end of the step, inside the measured time; its
            // memory still shows in the peak.
            std::unique_ptr<FolderInfoCustom> folder(
                api.get_folder_infos(static_cast<long long>(big), 1, apifunctions::Minimal).first);
            listed = folder ? folder->files.size() : 0;
        });
        measure(partial, [&] {
            worker.makePartialSync(1, true, static_cast<long long>(big), 1, false);
            queued = static_cast<std::size_t>(manager.remoteEvents().size());
        });
        // Empties the queue outside the measured step, so that each round starts alike and the
        // count does not include events of the round before.
        manager.removeRemoteEventInTask(1);
    }
    std::printf("entries %ld, rounds %d (best time, largest growth)\n", entries, rounds);
    std::printf("listing alone     : %8.3f s  %8.1f MiB  (%zu files read)\n", listing.seconds,
                listing.peak_mib, listed);
    std::printf("partial sync      : %8.3f s  %8.1f MiB  (%zu events queued)\n", partial.seconds,
                partial.peak_mib, queued);
    std::printf("ratio time %.2fx\n", partial.seconds / listing.seconds);

    folders_manager::get_instance()->remove_manager(1);
    apimanager::dispose();
    runtimecontext::reset();
    boost::filesystem::remove_all(home);
    // Judged on the last round's queue: 49,999 events for 50,000 files give exit code 2, and so
    // does a run of no rounds.
    return queued >= static_cast<std::size_t>(entries) ? 0 : 2;
}
