/*
 * Turns the client's state into a small text file. read_run_status collects values from the
 * process-wide managers into a run_status, run_status_text lays them out as lines, and
 * run_status_file writes that text when it differs from the last one written. Its mutex covers the
 * source call, the comparison and the write, so looks from several threads go one after another.
 */
#include "app/startup/runstatus.h"

#include "api/apimanager.h"
#include "engine/EventManager.h"
#include "errors/error_manager.h"
#include "http/connectionspeedmanager.h"
#include "model/notsynced_items.h"
#include "platform/atomic_file.h"
#include "storage/TaskManager.h"

#include <sys/stat.h>

std::string run_status_text(const run_status& status)
{
    std::string text;
    if (!status.account.empty())
        text += "signed_in=" + status.account + "\n";
    if (status.first_sync)
        text += "first_sync=running\n";
    // A total of zero files leaves out the bytes line too.
    if (status.files_total != 0) {
        text +=
            "files=" + std::to_string(status.files_done) + "/" + std::to_string(status.files_total) + "\n";
        text +=
            "bytes=" + std::to_string(status.bytes_done) + "/" + std::to_string(status.bytes_total) + "\n";
    }
    text += std::string("in_sync=") + (status.in_sync ? "yes" : "no") + "\n";
    std::uint64_t left_out = 0;
    // The sum comes before the reasons, so it is counted first: reasons with 2 and 3 items give
    // "not_synchronised=5", then one line each. Counts that are all zero write nothing.
    for (const auto& counted : status.left_out)
        left_out += counted.second;
    if (left_out != 0) {
        text += "not_synchronised=" + std::to_string(left_out) + "\n";
        for (const auto& counted : status.left_out)
            text += "not_synchronised_why=" + counted.first + ": " + std::to_string(counted.second) + "\n";
    }
    for (const std::string& error : status.errors) {
        // One line each, whatever the path holds.
        std::string line = error;
        for (char& c : line)
            if (c == '\n' || c == '\r')
                c = ' ';
        text += "error=" + line + "\n";
    }
    return text;
}

run_status read_run_status(bool started, bool failed)
{
    run_status status;
    apimanager* const connection = apimanager::get_instance();
    const unsigned int state = connection->get_connection_state();
    const bool signed_in = state == brinx::connectionstate::connected ||
                           state == brinx::connectionstate::connected_paused ||
                           state == brinx::connectionstate::connected_no_task;
    if (signed_in)
        status.account = connection->get_account().login;
    // At most one of these two is added: a failed start hides the connection message, and a
    // disconnected state before the start-up is over is not reported.
    if (failed)
        status.errors.push_back("the start failed (the log tells why)");
    else if (started && state == brinx::connectionstate::disconnected)
        status.errors.push_back("the platform cannot be reached; the client tries again");
    // Without a sign-in the other fields keep their defaults, so the text says "in_sync=no" and
    // has no transfer lines.
    if (!signed_in)
        return status;

    // The first synchronisation may begin before the start-up is over.
    status.first_sync = TaskManager::getInstance()->hasNotInitTask();
    const ConnectionSpeedManager::totals transfers = ConnectionSpeedManager::get_instance()->get_totals();
    status.files_done = transfers.files_done;
    status.files_total = transfers.files;
    status.bytes_done = transfers.bytes_done;
    status.bytes_total = transfers.bytes;
    for (const auto& counted : notsynced_items::instance().counts())
        status.left_out[notsynced_items::text(counted.first)] = counted.second;
    std::vector<std::string> errors = error_manager::get_instance()->summaries();
    status.errors.insert(status.errors.end(), errors.begin(), errors.end());
    // The engine is made by the start-up thread: asked only once it is there.
    if (started) {
        const EventManager* const engine = EventManager::getInstance();
        status.in_sync = !status.first_sync && engine->getPendingEventNumber() == 0 &&
                         engine->getProcessEventNumber() == 0;
    }
    return status;
}

run_status_file::run_status_file(std::string path, std::function<run_status()> source)
    : path_(std::move(path)), source_(std::move(source))
{
    // Calls source_ from inside the constructor, so the source must be ready to answer before the
    // object is made.
    look();
}

void run_status_file::look()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (!stopped_)
        write_if_changed();
}

void run_status_file::stop()
{
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopped_)
        return;
    // Not done through look(), which would lock mutex_ a second time. The flag is set after this
    // write, so the last state still gets out.
    write_if_changed();
    stopped_ = true;
}

void run_status_file::write_if_changed()
{
    // The caller holds mutex_. The text has at least the in_sync line, so it differs from the
    // empty written_ and the first look tries a write.
    const std::string text = run_status_text(source_());
    if (text == written_)
        return;
    // written_ changes only on success, so a failed write is tried again at the next look even if
    // the status stayed the same.
    if (platform::write_file_atomically(path_, text, S_IRUSR | S_IWUSR))
        written_ = text;
}
