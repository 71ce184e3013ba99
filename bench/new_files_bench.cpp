// New files in bulk: the client program started on an empty synchronised
// folder against the local platform over loopback HTTP; once it is in sync,
// N new files are written into the folder at once (folders of a thousand),
// timed from the first write until the platform holds every one with its
// size, then checked byte for byte against the platform's copies.
// Peer in the same run: `rclone copy` of the same files from a local folder
// to `rclone serve webdav` of an empty one, with as many parallel transfers.
// Arguments: files (default 2000), bytes per file (4096), parallel
// transfers (4).
#include "MiscClasses/appfilesystem.h"
#include "bench/client_process.h"
#include "bench/rclone_server.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

using namespace clientbench;

namespace {

constexpr auto limit = std::chrono::minutes(30);

void write_files(const std::string& base, const std::vector<bench_file>& files)
{
    for (const bench_file& file : files) {
        std::filesystem::create_directories(base + "/" + file.path.substr(0, file.path.find('/')));
        ruvedtest::write_file(base + "/" + file.path, file.content);
    }
}

// The platform's node at `path` under `root` ("d0/f1.bin"), folders looked up once.
class platform_paths
{
public:
    platform_paths(ruvedtest::FakePlatform& platform, std::uint64_t root) : platform_(platform), root_(root)
    {
    }

    std::optional<ruvedtest::PlatformNode> node(const std::string& path)
    {
        const std::string folder = path.substr(0, path.find('/'));
        auto found = folders_.find(folder);
        if (found == folders_.end()) {
            const std::optional<std::uint64_t> id = platform_.tree().child_named(root_, folder);
            if (!id)
                return std::nullopt;
            found = folders_.emplace(folder, *id).first;
        }
        const std::optional<std::uint64_t> file =
            platform_.tree().child_named(found->second, path.substr(folder.size() + 1));
        return file ? platform_.tree().node(*file) : std::nullopt;
    }

private:
    ruvedtest::FakePlatform& platform_;
    const std::uint64_t root_;
    std::map<std::string, std::uint64_t> folders_;
};

// Waits until the platform holds every file with its size (a pass stops at
// the first one missing: they come roughly in their order).
bool wait_all_uploaded(client_process& client, const std::vector<bench_file>& files)
{
    platform_paths paths(client.platform(), client.work());
    std::size_t arrived = 0;
    const auto uploaded = [&] {
        while (arrived < files.size()) {
            const std::optional<ruvedtest::PlatformNode> node = paths.node(files[arrived].path);
            if (!node || node->folder || node->size() != files[arrived].content.size())
                break;
            ++arrived;
        }
        return arrived == files.size() || !client.running();
    };
    return wait_until(uploaded, limit, std::chrono::milliseconds(50)) && arrived == files.size();
}

bool platform_holds_exactly(client_process& client, const std::vector<bench_file>& files)
{
    platform_paths paths(client.platform(), client.work());
    for (const bench_file& file : files) {
        const std::optional<ruvedtest::PlatformNode> node = paths.node(file.path);
        if (!node || node->md5() != ruvedtest::md5_hex(file.content)) {
            std::fprintf(stderr, "the platform's %s differs\n", file.path.c_str());
            return false;
        }
    }
    return true;
}

// The client's upload of new files; seconds, < 0 on failure.
double client_round(const std::vector<bench_file>& files, int transfers)
{
    client_process client(transfers);
    if (!client.configured() || !client.start()) {
        std::fprintf(stderr, "the client did not start\n");
        return -1;
    }
    const std::string status = filesystem::get_application_base_directory() + "status.txt";
    if (!wait_until([&] { return ruvedtest::read_file(status).find("in_sync=yes") != std::string::npos; },
                    limit, std::chrono::milliseconds(50))) {
        std::fprintf(stderr, "the client never was in sync\n");
        return -1;
    }
    const std::size_t first = client.platform().requests().size();
    const double cpu_before = cpu_seconds(client.pid());
    const auto start = std::chrono::steady_clock::now();
    write_files(client.sync_folder(), files);
    const double written = seconds_since(start);
    const bool uploaded = wait_all_uploaded(client, files);
    const double seconds = seconds_since(start);
    std::printf("client: %.2f s until the platform held every file (%.2f s of it writing them), %.2f s of "
                "CPU, memory peak %.1f MiB\n",
                seconds, written, cpu_seconds(client.pid()) - cpu_before,
                status_kib(client.pid(), "VmHWM") / 1024.0);
    std::printf("client's requests: %s\n", client.request_summary(first).c_str());
    std::fflush(stdout);
    client.stop();
    if (!uploaded) {
        std::fprintf(stderr, "the client did not upload every file in time\n");
        return -1;
    }
    return platform_holds_exactly(client, files) ? seconds : -1;
}

// rclone's copy of the same files to its own WebDAV server; seconds, < 0 on failure.
double rclone_round(const std::vector<bench_file>& files, int transfers)
{
    ruvedtest::TempDir dir;
    const std::string source = dir.child("source");
    const std::string target = dir.child("target");
    write_files(source, files);
    std::filesystem::create_directories(target);
    const QString config = QString::fromStdString(dir.child("rclone.conf"));
    ruvedtest::write_file(dir.child("rclone.conf"), "");
    const QString address = free_loopback_address();
    QProcess server;
    if (!start_rclone_server(
            server, {"webdav", QString::fromStdString(target), "--addr", address, "--config", config},
            address))
        return -1;
    QProcess copy;
    copy.setProcessChannelMode(QProcess::ForwardedChannels);
    const QString threads = QString::number(transfers);
    const auto start = std::chrono::steady_clock::now();
    copy.start("rclone",
               {"copy", QString::fromStdString(source), ":webdav:", "--webdav-url", "http://" + address + "/",
                "--transfers", threads, "--checkers", threads, "--config", config, "-q"});
    const bool finished = copy.waitForStarted(30000) && copy.waitForFinished(-1);
    const double seconds = seconds_since(start);
    server.terminate();
    server.waitForFinished(30000);
    if (!finished || copy.exitStatus() != QProcess::NormalExit || copy.exitCode() != 0) {
        std::fprintf(stderr, "rclone copy failed (%d)\n", copy.exitCode());
        return -1;
    }
    for (const bench_file& file : files)
        if (ruvedtest::read_file(target + "/" + file.path) != file.content) {
            std::fprintf(stderr, "rclone's %s differs\n", file.path.c_str());
            return -1;
        }
    return seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;
    const std::size_t size = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 4096;
    const int transfers = argc > 3 ? std::atoi(argv[3]) : 4;
    if (count <= 0 || size == 0 || transfers <= 0) {
        std::fprintf(stderr, "usage: new_files_bench [files] [bytes] [transfers]\n");
        return 2;
    }
    const std::vector<bench_file> files = numbered_files(count, size, 61);
    const double client = client_round(files, transfers);
    if (client < 0)
        return 1;
    const double peer = rclone_round(files, transfers);
    if (peer < 0)
        return 1;
    std::printf("%d new files of %zu bytes, %d parallel transfers\n", count, size, transfers);
    std::printf("client %.2f s (%.0f files/s) | rclone copy to rclone serve webdav %.2f s (%.0f files/s), "
                "client/rclone %.2fx\n",
                client, count / client, peer, count / peer, peer / client);
    return 0;
}
