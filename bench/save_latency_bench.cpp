// A file saved in the synchronised folder until the platform holds its new
// content: the client program running against the local platform over
// loopback HTTP, the platform's tree read directly (no request) every few
// milliseconds. Two series: new files, and edits of one file. Peers in the
// same run: the same write and rename on the disk alone, and the same
// content sent by curl as one raw upload request to the same platform.
// Arguments: new files (default 100), edits (20), bytes per save (2048).
// Edits are 3 s apart; one not on the platform within 20 s is counted apart.
#include "bench/client_process.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <QProcess>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using namespace clientbench;

namespace {

constexpr auto visible_limit = std::chrono::seconds(60);
// A user saves now and then, not in a burst.
constexpr auto between_saves = std::chrono::milliseconds(300);
constexpr auto between_edits = std::chrono::seconds(3);
// An edit not on the platform by then counts as not sent: the client may
// take an edit made a few seconds after its own upload's echo for its own
// write, or set it aside as a conflict copy.
constexpr auto edit_limit = std::chrono::seconds(20);

std::string content_of(int series, int save, std::size_t size)
{
    std::string text = "series " + std::to_string(series) + " save " + std::to_string(save) + "\n";
    text.resize(size, static_cast<char>('a' + save % 26));
    return text;
}

// A save as an editor does it: the whole content written, then the file closed.
void save(const std::string& path, const std::string& content)
{
    ruvedtest::write_file(path, content);
}

bool platform_holds(client_process& client, const std::string& name, const std::string& content)
{
    const std::optional<std::uint64_t> id = client.platform().tree().child_named(client.work(), name);
    return id && client.platform().tree().content(*id) == content;
}

// Seconds from the save until the platform holds the content; < 0 when it never did.
double timed_save(client_process& client, const std::string& name, const std::string& content,
                  std::chrono::seconds limit = visible_limit)
{
    const auto start = std::chrono::steady_clock::now();
    save(client.sync_folder() + "/" + name, content);
    if (!wait_until([&] { return platform_holds(client, name, content); }, limit,
                    std::chrono::milliseconds(2)))
        return -1;
    return seconds_since(start);
}

void print_series(const char* what, const std::vector<double>& seconds)
{
    if (seconds.empty()) {
        std::printf("%-34s none reached the platform\n", what);
        return;
    }
    std::printf("%-34s p50 %8.1f ms   p99 %8.1f ms   max %8.1f ms\n", what, 1000 * percentile(seconds, 0.5),
                1000 * percentile(seconds, 0.99), 1000 * percentile(seconds, 1.0));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int saves = argc > 1 ? std::atoi(argv[1]) : 100;
    const int edits = argc > 2 ? std::atoi(argv[2]) : 20;
    const std::size_t size = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 2048;
    if (saves <= 0 || edits <= 0 || size < 64) {
        std::fprintf(stderr, "usage: save_latency_bench [new files] [edits] [bytes >= 64]\n");
        return 2;
    }
    client_process client(4);
    if (!client.configured() || !client.start())
        return 1;
    // Ready once the folder is on the disk and a first save went through.
    if (!wait_until([&] { return std::filesystem::is_directory(client.sync_folder()); },
                    std::chrono::minutes(2)) ||
        timed_save(client, "edited.txt", content_of(0, 0, size)) < 0) {
        std::fprintf(stderr, "the client did not take a first save\n");
        return 1;
    }

    std::vector<double> created, edited, disk_only, raw_upload;
    int edits_not_sent = 0;
    for (int i = 0; i < saves; ++i) {
        std::this_thread::sleep_for(between_saves);
        const double seconds =
            timed_save(client, "save-" + std::to_string(i) + ".txt", content_of(1, i, size));
        if (seconds < 0) {
            std::fprintf(stderr, "new file %d never reached the platform\n", i);
            return 1;
        }
        created.push_back(seconds);
    }
    for (int i = 1; i <= edits; ++i) {
        std::this_thread::sleep_for(between_edits);
        const double seconds = timed_save(client, "edited.txt", content_of(2, i, size), edit_limit);
        if (seconds < 0)
            ++edits_not_sent;
        else
            edited.push_back(seconds);
    }
    client.stop();

    // Peers: the disk alone, and one upload request of the same content.
    const std::string scratch = client.scratch("disk-only");
    std::filesystem::create_directories(scratch);
    const std::string body_file = client.scratch("body.bin");
    const std::uint64_t target = *client.platform().tree().child_named(client.work(), "edited.txt");
    const std::string url = client.platform().base_url() + "/api/file/" + std::to_string(target) + "/upload";
    const std::string token = client.platform().sign_in(client.author());
    for (int i = 0; i < saves; ++i) {
        const std::string content = content_of(3, i, size);
        const auto start = std::chrono::steady_clock::now();
        save(scratch + "/save.tmp", content);
        std::filesystem::rename(scratch + "/save.tmp", scratch + "/save.txt");
        disk_only.push_back(seconds_since(start));

        ruvedtest::write_file(body_file, content);
        QProcess curl;
        const auto sent = std::chrono::steady_clock::now();
        curl.start("curl", {"-s", "-f", "-o", "/dev/null", "-X", "PUT", "--data-binary",
                            QString::fromStdString("@" + body_file), "-H",
                            QString::fromStdString("Authorization: Bearer " + token), "-H",
                            QString::fromStdString("X-Tolvane-Account: " + client.author()),
                            QString::fromStdString(url)});
        if (!curl.waitForFinished(60000) || curl.exitCode() != 0 ||
            client.platform().tree().content(target) != content) {
            std::fprintf(stderr, "curl's upload %d failed (%d)\n", i, curl.exitCode());
            return 1;
        }
        raw_upload.push_back(seconds_since(sent));
    }

    std::printf("%d new files, %d edits, %d peer saves, %zu bytes each\n", saves, edits, saves, size);
    print_series("client, new file -> platform", created);
    print_series("client, edit -> platform", edited);
    std::printf("edits not on the platform after %lld s: %d of %d\n",
                static_cast<long long>(edit_limit.count()), edits_not_sent, edits);
    print_series("peer: disk write+rename only", disk_only);
    print_series("peer: curl upload request", raw_upload);
    return 0;
}
