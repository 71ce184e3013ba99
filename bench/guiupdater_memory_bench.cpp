// Resident memory of the bus and transfer records of many downloads, with the
// GUI updater draining them and without it (the peer: nothing reads them).
//
//   guiupdater_memory_bench [--downloads N] [--rate N_per_second] [--without-updater] [--busy]
//
// --busy: the engine always has events left, so the synchronisation never goes
// quiet and the transfer notices wait for their announcement all along.
//
// Each download leaves what the client's own download leaves: a transfer of
// the transfer table (created, progressed, done), a transfer record of the
// broadcaster (started, sized, ended) and a transfer notice on the bus.
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/loggingtypes.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "bench/resident_memory.h"
#include "gui/shell/guiupdater.h"
#include "http/connectionspeedmanager.h"
#include "transfer/TransferBroadcast.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

void one_download(long n)
{
    const std::string path =
        "/home/user/Sync/folder" + std::to_string(n % 100) + "/file" + std::to_string(n) + ".txt";
    ConnectionSpeedManager* table = ConnectionSpeedManager::get_instance();
    const unsigned int id = table->create_transfer_in_progress(1, path, 4096, TransferDirection::DOWNLOAD);
    table->update_transfer_in_progress(id, 4096, false);
    table->mark_transfer_as_done(id);

    TransferBroadcast* broadcast = TransferBroadcast::getInstance();
    const QString qpath = QString::fromStdString(path);
    broadcast->startDownload(qpath);
    broadcast->setTransferSize(qpath, 4096);
    broadcast->endTransfer(qpath);

    auto* notice = new genericcontainer<std::string>();
    notice->set(containerkeys::DATE, std::string("16/12/2026 02:00:00"));
    notice->set(containerkeys::MESSAGE, path);
    notice->set(containerkeys::TYPE, guilogging::TRANSFER);
    msgdispatch::get_instance()->add_to_group(notice, containerkeys::GUI_MSGS);
}

} // namespace

int main(int argc, char** argv)
{
    long downloads = 200000;
    long rate = 10000;
    bool with_updater = true;
    bool busy = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--downloads") == 0 && i + 1 < argc)
            downloads = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--rate") == 0 && i + 1 < argc)
            rate = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--without-updater") == 0)
            with_updater = false;
        else if (std::strcmp(argv[i], "--busy") == 0)
            busy = true;
    }
    QCoreApplication app(argc, argv);
    logger::get_instance()->enable_gui(false);

    guiupdater_sources sources;
    sources.events_count = [busy] { return busy ? 1u : 0u; };
    sources.connection_state = [] { return static_cast<unsigned int>(brinx::connectionstate::connected); };
    sources.settings = [] { return userconfig(); };
    GuiUpdater updater(sources);
    if (with_updater)
        updater.start();

    // A first share warms the allocator, the table and the broadcaster.
    const long warm = downloads / 20;
    long done = 0;
    QElapsedTimer clock;
    clock.start();
    const auto produce_until = [&](long last) {
        while (done < last) {
            const long due = std::min<long>(last, warm + static_cast<long>(clock.elapsed() * rate / 1000));
            while (done < due)
                one_download(done++);
            QCoreApplication::processEvents();
            QThread::msleep(5);
        }
    };
    produce_until(warm);
    // Two refreshes take the warm-up's records away.
    for (int i = 0; i < 3; ++i) {
        QThread::msleep(GuiUpdater::REFRESH_MS);
        QCoreApplication::processEvents();
    }
    const long before = resident_kib();
    clock.restart();
    produce_until(downloads);
    for (int i = 0; i < 3; ++i) {
        QThread::msleep(GuiUpdater::REFRESH_MS);
        QCoreApplication::processEvents();
    }
    const long after = resident_kib();
    updater.stop();

    std::size_t table = 0;
    for (const auto& path : ConnectionSpeedManager::get_instance()->get_tranfers())
        table += path.second.size();
    const std::size_t notices = msgdispatch::get_instance()->get_group(containerkeys::GUI_MSGS, false).size();
    std::printf("%s%s: %ld downloads at %ld/s after a warm-up of %ld\n",
                with_updater ? "with the GUI updater" : "without it (nothing reads the bus)",
                busy ? ", never quiet" : "", downloads - warm, rate, warm);
    std::printf("resident before %.1f MiB, after %.1f MiB, added %.1f MiB\n", before / 1024.0, after / 1024.0,
                (after - before) / 1024.0);
    std::printf("left: %zu transfers in the table, %zu notices on the bus, %d broadcaster records\n", table,
                notices, TransferBroadcast::getInstance()->transfers().size());
    return 0;
}
