// A large remote file downloaded through a transfer worker (the product's
// download sequence and block rebuild) from the fake platform over loopback
// TLS, against curl fetching the same file from the same server in the same
// run. Arguments: size in MiB (default 1024), rounds (default 3).
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/logger.h"
#include "api/apimanager.h"
#include "engine/workers/FileTransferThread.h"
#include "engine/workers/block_download.h"
#include "engine/workers/download_sequence.h"
#include "model/RemoteEventEntity.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "storage/configurationmanager.h"
#include "tests/support/fake_platform_client.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/fake_platform.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStringList>
#include <algorithm>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>

using namespace ruvedtest;

namespace {

constexpr std::size_t MiB = 1024 * 1024;
constexpr int task = 1;

// Each engine draw supplies eight bytes, lowest byte first, and the inner bound cuts the last draw
// short: for size 10 the second draw gives only two bytes. The same seed gives the same content on
// each run.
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

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Takes a copy, so the caller's round order survives the sort. The list must not be empty. With an
// even count this is the upper of the two middle values: four rounds pick index 2.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::size_t size = (argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024) * MiB;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;

    FakeHome home;
    logger::get_instance()->set_loggingLevel(LoggingLevel::ERROR);
    FakePlatform platform;
    FakeAccount wanted;
    wanted.login = "bench";
    FakePlatformClient client = sign_in_new_account(platform, wanted);
    const std::uint64_t root = client.account.roots.front();

    // The worker is not handed the client above; the shared API manager is connected separately,
    // with the same account and token, so both downloads run under one sign-in.
    userconfig config;
    config.apiHost = platform.host();
    config.useSsl = platform.tls();
    config.port = platform.port();
    config.accountid = client.account.id;
    config.access_token = client.token;
    if (apimanager::get_instance()->connect(config, false) != 0) {
        std::fprintf(stderr, "sign-in failed\n");
        return 1;
    }
    // Both slots are filled before any worker starts and emptied again after the last round.
    block_download_engine_slot().install(std::make_shared<block_download_product>());
    worker_download_sequence_slot().install(std::make_shared<download_sequence>());

    TempDir dir;
    const std::string base = dir.child("sync");
    boost::filesystem::create_directories(base);
    // The fake platform's own CA certificate goes to a file so that curl can verify the TLS
    // connection against it.
    const std::string ca = dir.child("ca.pem");
    write_file(ca, platform.ca()->ca_pem());
    state_manager::get_instance()->register_task(task, base);

    const std::string content = random_bytes(size, 1);
    const std::uint64_t id = platform.tree().add_file(root, "big.bin", content, client.account.id);
    const std::string url = platform.base_url() + "/api/file/" + std::to_string(id) + "/download";
    // The platform's block digests exist before timing, as after an upload.
    delete client.api->get_md5_hashes(static_cast<long long>(id));

    std::vector<double> ours, theirs;
    for (int round = 0; round < rounds; ++round) {
        const std::string path = base + "/big.bin";
        // The previous round's result is removed, so each round begins with no local file.
        boost::filesystem::remove(path);
        auto local = std::make_unique<FolderInfoCustom>();
        local->id = static_cast<long long>(root);
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = static_cast<long long>(root);
        // The manager takes ownership of both folder records, so they are built anew for each
        // round and the registration is dropped once the worker has finished.
        folders_manager::get_instance()->add_manager(task, base, std::move(local), std::move(remote));

        QSharedPointer<RemoteEventEntity> event(new RemoteEventEntity(RemoteEventEntity::Platform));
        event->setEventType(RemoteEventEntity::AddFile);
        event->setTaskId(task);
        event->setTargetId(static_cast<long long>(id));
        event->setParentId(static_cast<long long>(root));
        event->setParentFolderPath(base);
        event->setFullPath(path);
        FileTransferThread worker;
        worker.setRemoteEvent(event);
        // The clock covers thread start-up through to the worker's end; reading the file back for
        // the comparison falls outside it.
        const auto start = std::chrono::steady_clock::now();
        worker.start();
        worker.wait();
        ours.push_back(seconds_since(start));
        folders_manager::get_instance()->remove_manager(task);
        // A reported success is not enough: the bytes must equal the source, or the whole
        // benchmark stops with exit code 1.
        if (!worker.downloadSuccess() || read_file(path) != content) {
            std::fprintf(stderr, "round %d: the downloaded file differs\n", round);
            return 1;
        }

        const std::string copy = dir.child("curl.bin");
        QProcess curl;
        // Started before the process is launched, so curl's time includes its start-up, as the
        // worker's includes its thread's.
        const auto curl_start = std::chrono::steady_clock::now();
        // With -f an HTTP error gives a nonzero exit code instead of an error page saved as the
        // file; -s keeps progress output quiet.
        curl.start("curl",
                   {"-s", "-f", "-o", QString::fromStdString(copy), "--cacert", QString::fromStdString(ca),
                    "-H", QString::fromStdString("Authorization: Bearer " + client.token), "-H",
                    QString::fromStdString("X-Tolvane-Account: " + client.account.id),
                    QString::fromStdString(url)});
        // -1 turns off the default 30-second limit, which a large file could exceed.
        curl.waitForFinished(-1);
        theirs.push_back(seconds_since(curl_start));
        if (curl.exitCode() != 0 || read_file(copy) != content) {
            std::fprintf(stderr, "round %d: curl failed (%d)\n", round, curl.exitCode());
            return 1;
        }
        boost::filesystem::remove(copy);
        const double mib = static_cast<double>(size) / MiB;
        std::printf("round %d: worker %.3f s (%.1f MiB/s) | curl %.3f s (%.1f MiB/s)\n", round, ours.back(),
                    mib / ours.back(), theirs.back(), mib / theirs.back());
    }
    const double mib = static_cast<double>(size) / MiB;
    std::printf("file %zu MiB, %d rounds\n", size / MiB, rounds);
    // The size cancels out of the rate ratio, leaving curl's time over the worker's. For 1024 MiB
    // with medians of 4 s for the worker and 2 s for curl, this prints 256.0, 512.0 and 0.50, so
    // above 1 means the worker is faster.
    std::printf("median rate: worker %.1f MiB/s, curl %.1f MiB/s (worker/curl %.2f)\n", mib / median(ours),
                mib / median(theirs), median(theirs) / median(ours));
    worker_download_sequence_slot().install(nullptr);
    block_download_engine_slot().install(nullptr);
    return 0;
}
