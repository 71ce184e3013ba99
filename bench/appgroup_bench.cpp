// Badge requests per second through the two channels of the file-manager
// extension, for 10,000 files of one task folder with built badge states:
// end to end against the running monitor (50 ms passes, ten requests per
// batch or request file, as the extension groups them), and the program's
// handling alone (passes run back to back).
#include "bench/badge_task.h"
#include "bench/bench_home.h"
#include "ipc/appgroupcontainer.h"
#include "ipc/appgroupserver.h"
#include "model/state_manager.h"
#include "platform/paths.h"
#include "tests/ipc/appgroup_client.h"

#include <QDir>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

// The loops step by per_batch and index paths up to i + per_batch - 1 without a bounds check, so
// path_count has to stay a multiple of per_batch; with these values the last batch covers 9990 to
// 9999.
constexpr int path_count = 10000;
constexpr int per_batch = 10;

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    const std::string root = make_bench_home("appgroup-bench");
    if (root.empty())
        return 1;
    const std::string task = root + "/task1";
    // The state follows from the index alone, so the expected replies can be recomputed in the
    // loop below without a table: file 0 is Synchronizing and locked, file 3 Synchronizing and
    // unlocked, file 7 Ok and locked. A change here has to be repeated there.
    const std::vector<std::string> paths = make_badge_files(task, path_count, [](int i) {
        return std::make_pair(i % 3 == 0 ? FileStatus::Synchronizing : FileStatus::Ok,
                              i % 7 == 0 ? LockType::LockedByMe : LockType::NoLock);
    });
    syncjob job;
    job.id = 1;
    job.local_folder = task;

    // The server's lines go nowhere while it is measured.
    std::ofstream null_out("/dev/null");
    // The old buffer is kept because null_out is destroyed at the end of main, while std::cout
    // lives on and must not be left pointing into it.
    std::streambuf* const console = std::cout.rdbuf(null_out.rdbuf());
    double shm_rate = 0, file_rate = 0, shm_direct = 0, file_direct = 0;
    // A batch without an answer adds one; in an answered batch each differing reply adds one.
    int wrong = 0;
    {
        MacAppGroupServer server(std::make_shared<no_appgroup_actions>());
        server.start({job});
        appgrouptest::client extension(platform::app_group_container());
        if (!extension.map())
            return 1;
        // One batch is outstanding at a time: its replies are compared before the next is sent, so
        // the rate includes the wait for the server's pass.
        auto run = [&](bool shared_memory) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < path_count; i += per_batch) {
                std::vector<appgrouptest::request> batch;
                for (int j = i; j < i + per_batch; ++j)
                    batch.push_back({"getFileStatus", {paths[j]}});
                const auto replies =
                    shared_memory ? extension.send_batch(batch) : extension.send_lines(batch);
                if (!replies)
                    ++wrong;
                else
                    for (int j = 0; j < per_batch; ++j) {
                        // Status digit, space, lock digit, by the same remainders as the states
                        // set above: file 1 gives "1 1", file 7 "1 2", file 21 "2 2".
                        const std::string expected =
                            std::string((i + j) % 3 == 0 ? "2 " : "1 ") + ((i + j) % 7 == 0 ? "2" : "1");
                        wrong += (*replies)[j] == expected ? 0 : 1;
                    }
            }
            return path_count / seconds_since(start);
        };
        shm_rate = run(true);
        file_rate = run(false);
        // The monitor is stopped first, so that the passes below are driven by this thread alone.
        server.stop();

        // The handling alone: each batch or request file served at once.
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < path_count; i += per_batch) {
            std::vector<std::string> ids;
            std::vector<appgrouptest::request> batch;
            for (int j = i; j < i + per_batch; ++j) {
                ids.push_back(std::to_string(j) + "_1");
                batch.push_back({"getFileStatus", {paths[j]}});
            }
            server.processMemoryMappedRequest(
                appgrouptest::client::batch_text("batch_" + std::to_string(i), ids, batch));
            // Taken within the timed loop but not compared, so `wrong` speaks for the end-to-end
            // runs only.
            extension.take();
        }
        shm_direct = path_count / seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < path_count; i += per_batch) {
            std::string content;
            // One request a line, as id, command and path: file 0 gives "0_1|getFileStatus|" and
            // its path.
            for (int j = i; j < i + per_batch; ++j)
                content += std::to_string(j) + "_1|getFileStatus|" + paths[j] + "\n";
            // Writing the request file is part of the measured time; the replies are not read back
            // here.
            extension.write_request_file(content);
            server.processFileRequest();
        }
        file_direct = path_count / seconds_since(start);
    }
    std::cout.rdbuf(console);
    std::printf("appgroup_bench: %d paths, %d requests per batch or request file\n", path_count, per_batch);
    std::printf("  shared memory, end to end : %9.0f badge requests/s\n", shm_rate);
    std::printf("  request files, end to end : %9.0f badge requests/s\n", file_rate);
    std::printf("  shared memory, handling   : %9.0f badge requests/s\n", shm_direct);
    std::printf("  request files, handling   : %9.0f badge requests/s\n", file_direct);
    std::printf("  wrong or missing replies  : %d\n", wrong);
    state_manager::dispose();
    QDir(QString::fromStdString(root)).removeRecursively();
    // A wrong or missing reply fails the run, so a rate reached with bad answers does not pass for
    // a result.
    return wrong == 0 ? 0 : 1;
}
