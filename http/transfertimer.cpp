/*
 * Collects the byte counts of a running transfer and hands them to the speed manager in lumps,
 * spaced by the delay the manager last returned, while the broadcast gets each count at once.
 * start() has to come before progress() and is_paused(), since it obtains the transfer id they
 * pass on.
 */
#include "http/transfertimer.h"

#include "http/connectionspeedmanager.h"
#include "http/transferprogresssink.h"

namespace {
boost::posix_time::ptime now()
{
    return boost::posix_time::microsec_clock::local_time();
}
} // namespace

transfertimer::transfertimer(int task, const std::string& file_path, unsigned long transfer_size, int dir)
    : task_id(task), path(file_path), shown_path(QString::fromStdString(file_path)), size(transfer_size),
      last_report(now()), direction(dir)
{
}

void transfertimer::start()
{
    transfer_id = ConnectionSpeedManager::get_instance()->create_transfer_in_progress(
        task_id, path, static_cast<unsigned long>(size),
        static_cast<TransferDirection::TransferDirection>(direction));
}

void transfertimer::progress(unsigned long bytes, bool wait_when_paused)
{
    pending_bytes += bytes;
    transfer_progress::updateTransfer(shown_path, bytes);
    // Zero, as before the first report, means no spacing: the bytes are reported at once.
    if (report_delay == 0) {
        report_delay = ConnectionSpeedManager::get_instance()->update_transfer_in_progress(
            transfer_id, static_cast<unsigned long>(pending_bytes), wait_when_paused);
        pending_bytes = 0;
    } else if (static_cast<std::uint64_t>((now() - last_report).total_milliseconds()) >= report_delay) {
        // With a delay of 500, counts of 100, 200 and 300 arriving 200, 400 and 600 ms after the
        // last report go out as one report of 600.
        report_delay = ConnectionSpeedManager::get_instance()->update_transfer_in_progress(
            transfer_id, static_cast<unsigned long>(pending_bytes), wait_when_paused);
        pending_bytes = 0;
        last_report = now();
    }
}

void transfertimer::stop() {}

bool transfertimer::is_paused()
{
    ConnectionSpeedManager* manager = ConnectionSpeedManager::get_instance();
    return manager->are_transfers_paused() || manager->is_transfer_paused(transfer_id);
}
