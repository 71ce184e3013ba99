// A changed region inside a large file, uploaded through the API client to
// the fake platform over loopback TLS, against rsync --no-whole-file of the
// same two versions to an rsync daemon on loopback, in the same run. Each
// round changes a fresh 1 MiB region of the previous version; both peers
// start from the same old version. Prints the bytes each sent and the times.
// The platform answers in this process: the time it spends composing its
// answers (rebuilding and checking the new version) is shown apart, and the
// client's own part is the rest (the client waits for each answer).
//
// block_upload_bench [size MiB] [changed KiB] [rounds]
// With BENCH_PERF_FIFO naming perf's control fifo (perf record -D -1
// --control fifo:<path>), perf samples only the timed uploads.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/logger.h"
#include "api/apifunctions.h"
#include "api/uploadseams.h"
#include "model/folders_manager.h"
#include "tests/support/fake_platform_client.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/fake_platform.h"
#include "transfer/blockintervalsource.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <arpa/inet.h>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <unistd.h>

using namespace ruvedtest;

namespace {

constexpr std::size_t MiB = 1024 * 1024;

// The same seed gives the same bytes, so runs can be repeated. Each draw fills eight bytes, lowest
// first, and the inner bound cuts the last draw short: a size of 10 takes eight bytes from the
// first draw and two from the second.
std::string random_bytes(std::size_t size, std::uint64_t seed)
{
    std::mt19937_64 engine(seed);
    std::string out(size, '\0');
    for (std::size_t i = 0; i < size; i += 8) {
        const std::uint64_t value = engine();
        for (std::size_t j = 0; j < 8 && i + j < size; ++j)
            out[i + j] = static_cast<char>(value >> (8 * j));
    }
    return out;
}

// Binding to port 0 lets the kernel choose a port, which getsockname then reads back. The socket
// is closed before returning so that the rsync daemon can bind the port itself.
unsigned short free_loopback_port()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// Probes by connecting and closing at once, without sending anything. A started daemon process is
// not yet a listening one, so main polls with this before the first transfer.
bool accepts(unsigned short port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    return ok;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

struct rsync_run
{
    double seconds = 0;
    // Bytes of file data sent as they are, not rebuilt from the receiver's old copy.
    std::uint64_t literal = 0;
    // All bytes the rsync client sent, protocol overhead included.
    std::uint64_t sent = 0;
};

// rsync groups digits with commas, which toULongLong would refuse, so they are removed: "Literal
// data: 1,048,576 bytes" gives 1048576. A missing label gives 0. The label goes into the pattern
// unescaped and must hold no special characters.
std::uint64_t stat_of(const QString& output, const QString& label)
{
    const QRegularExpression expression(label + ": ([0-9,]+)");
    const QRegularExpressionMatch match = expression.match(output);
    return match.hasMatch() ? match.captured(1).remove(',').toULongLong() : 0;
}

// The time covers the whole process, from its start to its exit, and the wait has no limit. The
// statistics are read from the text that --stats prints.
rsync_run run_rsync(const std::string& source, unsigned short port)
{
    QProcess client;
    const auto start = std::chrono::steady_clock::now();
    client.start("rsync", {"--no-whole-file", "--stats", QString::fromStdString(source),
                           QString("rsync://127.0.0.1:%1/bench/big.bin").arg(port)});
    client.waitForFinished(-1);
    rsync_run run;
    run.seconds = seconds_since(start);
    const QString output = QString::fromUtf8(client.readAllStandardOutput());
    // A failure is only reported here and the run is still returned; main finds a bad transfer by
    // comparing the daemon's copy with the content.
    if (client.exitCode() != 0)
        std::fprintf(stderr, "rsync failed: %s\n", client.readAllStandardError().constData());
    run.literal = stat_of(output, "Literal data");
    run.sent = stat_of(output, "Total bytes sent");
    return run;
}

// Turns perf's sampling on and off around the timed part, when asked.
class perf_control
{
public:
    perf_control()
    {
        // Without the variable fd_ stays -1 and enable() does nothing. Opening a fifo for writing
        // blocks until a reader has it open, so perf must be running on the other end. O_CLOEXEC
        // keeps the descriptor out of the rsync processes started later.
        const char* path = std::getenv("BENCH_PERF_FIFO");
        if (path != nullptr)
            fd_ = ::open(path, O_WRONLY | O_CLOEXEC);
    }
    ~perf_control()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    // The destructor closes fd_, so a copy would close the same descriptor a second time.
    perf_control(const perf_control&) = delete;
    perf_control& operator=(const perf_control&) = delete;
    void enable(bool on) const
    {
        if (fd_ < 0)
            return;
        const char* command = on ? "enable\n" : "disable\n";
        if (::write(fd_, command, std::strlen(command)) < 0)
            std::perror("perf control");
    }

private:
    int fd_ = -1;
};

// Sorts its own copy: the callers' vectors stay in round order, which the pairwise subtraction at
// the end of main relies on. Needs at least one value; an even count gives the upper of the two
// middle ones, index 2 of four.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The size is given in MiB and the changed part in KiB, so the defaults are a 256 MiB file
    // with 1 MiB changed.
    const std::size_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 256) * MiB;
    const std::size_t changed = (argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 1024) * 1024;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;

    FakeHome home;
    logger::get_instance()->set_loggingLevel(LoggingLevel::ERROR);
    FakePlatform platform;
    FakeAccount wanted;
    wanted.login = "bench";
    FakePlatformClient client = sign_in_new_account(platform, wanted);
    const std::uint64_t root = client.account.roots.front();
    // Both slots are filled before the first upload, which works through the client's block source
    // and answer parser.
    block_interval_source_slot().install(std::make_shared<blockshandler_interval_source>());
    file_answer_parser_slot().install(std::make_shared<upload_answer_parser>());

    TempDir dir;
    const std::string base = dir.child("sync");
    const std::string daemon_dir = dir.child("rsyncd");
    boost::filesystem::create_directories(base);
    boost::filesystem::create_directories(daemon_dir + "/dest");

    // The reference copy: it seeds both peers, is changed in place every round, and is what both
    // results are compared with.
    std::string content = random_bytes(size, 1);
    const std::uint64_t id = platform.tree().add_file(root, "big.bin", content, client.account.id);
    write_file(daemon_dir + "/dest/big.bin", content);
    const std::string path = base + "/big.bin";

    // The platform keeps block digests and the whole file's MD5 progress with
    // each version; the first ones are computed here, before timing, as the
    // platform would have at upload time.
    delete client.api->get_md5_hashes(static_cast<long long>(id));

    const unsigned short port = free_loopback_port();
    // The module runs under the current user and group and without chroot, so the daemon needs no
    // root rights.
    write_file(daemon_dir + "/rsyncd.conf",
               "use chroot = false\nlog file = " + daemon_dir + "/log\n[bench]\npath = " + daemon_dir +
                   "/dest\nread only = false\nuid = " + std::to_string(::getuid()) +
                   "\ngid = " + std::to_string(::getgid()) + "\n");
    QProcess daemon;
    // Without --no-detach the daemon would fork away and the terminate() below would not reach it.
    daemon.start("rsync", {"--daemon", "--no-detach", "--address=127.0.0.1", QString("--port=%1").arg(port),
                           QString::fromStdString("--config=" + daemon_dir + "/rsyncd.conf")});
    // Waits at most 100 times 50 ms, about 5 s. If the daemon is still not listening then, the
    // first rsync run reports the failure.
    for (int i = 0; i < 100 && !accepts(port); ++i)
        ::usleep(50000);

    const perf_control perf;
    std::vector<double> ours_s, platform_s, theirs_s, ratio_bytes;
    std::uint64_t last_body = 0, last_literal = 0, last_sent = 0;
    for (int round = 0; round < rounds; ++round) {
        // With the defaults round 0 changes the region at byte 90002773 and round 1 the one 7 MiB
        // further on. The remainder keeps the region's end inside the file for later rounds and
        // small files, and needs size to be larger than changed.
        const std::size_t at = (size / 3 + round * 7 * MiB + 512 * 1024) % (size - changed);
        // The seeds from 100 up differ from the first version's seed and from each other, so the
        // region is new data every round. The length stays the same, so nothing behind it moves.
        content.replace(at, changed, random_bytes(changed, 100 + round));
        write_file(path, content);
        // Both peers see the task's record of the previous version as the last known one.
        auto local = std::make_unique<FolderInfoCustom>();
        local->id = static_cast<long long>(root);
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = static_cast<long long>(root);
        for (FolderInfoCustom* tree : {local.get(), remote.get()}) {
            auto* file = new FileInfoCustom();
            file->name = "big.bin";
            file->id = static_cast<long long>(id);
            // Read afresh every round, since the previous round's upload gave the node new
            // content.
            file->hash = platform.tree().node(id)->md5();
            file->parent = tree;
            file->parent_id = tree->id;
            tree->files.push_back(file);
        }
        // The trees are moved into the manager, which is removed after the upload so that the next
        // round can register task 1 with a new record.
        folders_manager::get_instance()->add_manager(1, base, std::move(local), std::move(remote));

        // The request list and the handling time grow over the platform's whole life, so both are
        // marked here to leave out the sign-in and earlier rounds.
        const std::size_t requests_before = platform.requests().size();
        const auto handling_before = platform.handling_time();
        const auto start = std::chrono::steady_clock::now();
        // Switched on after the clock starts and off before it is read: sampling stays inside the
        // timed span, and the two fifo writes count towards the client's time.
        perf.enable(true);
        std::unique_ptr<FileInfoCustom> uploaded(
            client.api->upload_file_by_blocks(path, static_cast<long long>(root), 1, false));
        perf.enable(false);
        ours_s.push_back(seconds_since(start));
        platform_s.push_back(
            std::chrono::duration<double>(platform.handling_time() - handling_before).count());
        folders_manager::get_instance()->remove_manager(1);
        // A time counts only if the platform now holds exactly the local file.
        if (!uploaded || platform.tree().content(id) != content) {
            std::fprintf(stderr, "round %d: the platform's version differs from the local file\n", round);
            return 1;
        }
        // Sums request bodies only, without headers or TLS, which is why it is set against rsync's
        // literal data and not its total sent.
        std::uint64_t body = 0;
        const std::vector<RecordedRequest> requests = platform.requests();
        for (std::size_t i = requests_before; i < requests.size(); ++i)
            body += requests[i].body.size();

        // Runs after the upload, so the two never compete. The daemon's copy still holds the
        // previous round's version, the same starting point the platform had.
        const rsync_run theirs = run_rsync(path, port);
        if (read_file(daemon_dir + "/dest/big.bin") != content) {
            std::fprintf(stderr, "round %d: rsync's copy differs\n", round);
            return 1;
        }
        theirs_s.push_back(theirs.seconds);
        // The floor of 1 avoids a division by zero when rsync reports no literal data.
        ratio_bytes.push_back(static_cast<double>(body) /
                              static_cast<double>(std::max<std::uint64_t>(theirs.literal, 1)));
        last_body = body;
        last_literal = theirs.literal;
        last_sent = theirs.sent;
        std::printf("round %d: client %.3f s (platform's own %.3f s, client's %.3f s), %llu request bytes | "
                    "rsync %.3f s, literal %llu, sent %llu\n",
                    round, ours_s.back(), platform_s.back(), ours_s.back() - platform_s.back(),
                    static_cast<unsigned long long>(body), theirs.seconds,
                    static_cast<unsigned long long>(theirs.literal),
                    static_cast<unsigned long long>(theirs.sent));
    }
    // Asks the daemon to exit and gives it up to 5 s, while its folder still exists: dir is
    // destroyed only at the end of main.
    daemon.terminate();
    daemon.waitForFinished(5000);

    std::printf("file %zu MiB, %zu KiB changed per round, %d rounds\n", size / MiB, changed / 1024, rounds);
    std::vector<double> own_s;
    // Subtracted round by round, because a difference of medians can mix rounds: client times 5,
    // 9, 10 and platform times 1, 8, 2 leave 4, 1, 8 with median 4, whereas the medians 9 and 2
    // differ by 7.
    for (std::size_t i = 0; i < ours_s.size(); ++i)
        own_s.push_back(ours_s[i] - platform_s[i]);
    std::printf("median time: client %.3f s, rsync %.3f s (ratio %.2f)\n", median(ours_s), median(theirs_s),
                median(ours_s) / median(theirs_s));
    std::printf("of which the platform's own %.3f s; the client's part %.3f s (ratio to rsync %.2f)\n",
                median(platform_s), median(own_s), median(own_s) / median(theirs_s));
    // The byte counts are the last round's but the ratio is the median over all rounds, so it need
    // not equal the quotient of the two numbers beside it.
    std::printf(
        "last round bytes: client request bodies %llu, rsync literal %llu (ratio %.3f), rsync sent %llu\n",
        static_cast<unsigned long long>(last_body), static_cast<unsigned long long>(last_literal),
        median(ratio_bytes), static_cast<unsigned long long>(last_sent));
    return 0;
}
