/*
 * Serves the file-manager extension from a background thread over two channels, a shared-memory
 * slot and a request file. start copies the tasks, writes the start-up files and launches the
 * thread, which repeats servePass until stop wakes and joins it. A pass first sends a queued
 * reply, then serves a batch from the slot, and turns to the request file only when no batch was
 * served. Both channels get their replies from answer. Slot replies wait in pending_replies_ while
 * the slot is taken, file replies are gathered in responses_; these queues have no lock and belong
 * to the monitor thread.
 */
#include "ipc/appgroupserver.h"

#include "MiscClasses/logger.h"
#include "ipc/appgroupbatch.h"
#include "ipc/appgroupcontainer.h"
#include "ipc/appgrouplines.h"
#include "platform/fd_guard.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>

namespace {

const char* const requests_file = "bcdrive_requests.txt";
// The request file is renamed before it is read: a request the extension
// writes meanwhile lands in a new file and is not deleted unread.
const char* const taken_requests_file = "bcdrive_requests.taken";
const char* const responses_file = "bcdrive_responses.txt";
const char* const defaults_file = "defaults.json";
constexpr std::size_t max_defaults_size = 65536;

double seconds_since_epoch()
{
    using namespace std::chrono;
    return duration_cast<duration<double>>(system_clock::now().time_since_epoch()).count();
}

} // namespace

MacAppGroupServer::MacAppGroupServer(std::shared_ptr<appgroup_actions> actions) : actions_(std::move(actions))
{
    std::cout << "File-manager extension server starting" << std::endl;
    const std::string folder = container();
    // Without a mapping the server still works: hasData then stays false and each pass goes on to
    // the request file.
    if (!folder.empty() && region_.initializeSharedMemory(folder))
        std::cout << "Using memory-mapped IPC" << std::endl;
    else
        std::cout << "Memory-mapped IPC failed, falling back to file-based" << std::endl;
}

MacAppGroupServer::~MacAppGroupServer()
{
    // The monitor reads the mapped slot on every pass, so it must be joined before the slot is
    // unmapped.
    stop();
    region_.cleanupSharedMemory();
}

void MacAppGroupServer::start(const std::vector<syncjob>& tasks)
{
    // A thread not yet joined means the server is already started; the call is then ignored and
    // the old task list stays.
    if (monitor_.joinable())
        return;
    _tasks = tasks;
    std::cout << "File-manager extension server started, tasks: " << _tasks.size() << std::endl;
    setupDistributedNotifications();
    batchAppGroupOperations();
    // An earlier stop leaves the pause ended and running_ false, so both are set again before the
    // thread exists; otherwise its loop would end at once. The tasks are in place by now too,
    // which lets the thread read them without a lock.
    pause_.rearm();
    running_ = true;
    monitor_ = std::thread([this] { monitorAppGroup(); });
}

void MacAppGroupServer::stop()
{
    // The flag falls before the pause is ended, so the woken thread finds it false. A pass under
    // way is finished first, and join waits for it; the monitor thread itself must therefore not
    // call this. A second call finds nothing to join.
    running_ = false;
    pause_.stop();
    if (monitor_.joinable())
        monitor_.join();
}

void MacAppGroupServer::setupDistributedNotifications()
{
    // The extension's request notifications are never posted: requests come
    // through the slot and the request file only, so nothing listens here.
    std::cout << "Extension notices ready" << std::endl;
}

std::string MacAppGroupServer::container()
{
    std::string why;
    const std::string found = appgroupcontainer::prepare(&why);
    if (found.empty()) {
        // Once, not on every pass.
        if (!container_missing_logged_) {
            std::cout << "File-manager extension folder not found" << std::endl;
            logger::warning_log("[AppGroup] Conteneur App Group inutilisable : " + why);
        }
        container_missing_logged_ = true;
    } else {
        container_missing_logged_ = false;
    }
    return found;
}

void MacAppGroupServer::batchAppGroupOperations()
{
    const std::string folder = container();
    if (folder.empty()) {
        std::cout << "No extension folder" << std::endl;
        return;
    }
    const std::string test_file = folder + "/testWrite.txt";
    if (appgroupcontainer::write_file(test_file, "Test writing to App Group\n"))
        std::cout << "Successfully wrote test file to: " << test_file << std::endl;
    else
        std::cout << "Failed to write test file to: " << test_file << std::endl;
    const std::string monitored = getFolderToMonitor();
    if (!monitored.empty() && appgroupcontainer::write_file(folder + "/folderToMonitor.txt", monitored))
        std::cout << "Wrote the folder path to the extension folder: " << monitored << std::endl;
    QJsonObject status;
    status.insert("running", true);
    status.insert("timestamp", seconds_since_epoch());
    if (appgroupcontainer::write_file(folder + "/main_app_status.json",
                                      QJsonDocument(status).toJson(QJsonDocument::Compact).toStdString()))
        std::cout << "Wrote the client's status to the extension folder" << std::endl;
    std::cout << "Extension folder written" << std::endl;
}

std::string MacAppGroupServer::getFolderToMonitor()
{
    if (_tasks.empty()) {
        std::cout << "No tasks available, no folder to monitor." << std::endl;
        return std::string();
    }
    // Only the first task's folder is used. Despite its name the method also writes: it stores the
    // path in the defaults file.
    const std::string& folder = _tasks.front().local_folder;
    writeToAppGroup("folderToMonitor", folder.c_str());
    std::cout << "Got folder to monitor from _tasks: " << folder << std::endl;
    return folder;
}

void MacAppGroupServer::writeToAppGroup(const char* key, const char* value)
{
    // The group's user defaults: one JSON object in the container.
    const std::string folder = container();
    if (folder.empty()) {
        std::cout << "File-manager extension folder not reachable" << std::endl;
        return;
    }
    const std::string path = folder + "/" + defaults_file;
    std::string content;
    bool too_large = false;
    QJsonObject suite;
    // The object is read first so that its other keys survive the rewrite. A file that is absent,
    // too large or not a JSON object counts as empty, and the new file then holds this key alone.
    if (appgroupcontainer::read_file(path, max_defaults_size, content, too_large) && !too_large)
        suite = QJsonDocument::fromJson(QByteArray::fromStdString(content)).object();
    suite.insert(QString::fromUtf8(key), QString::fromUtf8(value));
    if (!appgroupcontainer::write_file(path,
                                       QJsonDocument(suite).toJson(QJsonDocument::Compact).toStdString())) {
        std::cout << "File-manager extension folder not reachable" << std::endl;
        return;
    }
    std::cout << "Written to the extension folder: key = " << key << ", value = " << value << std::endl;
}

void MacAppGroupServer::monitorAppGroup()
{
    while (running_) {
        servePass();
        // A reply waiting for the slot to free goes out as soon as the
        // extension has taken the one before.
        const int sleep_ms = pending_replies_.empty() ? region_.getSleepDuration() : 5;
        // True means that stop ended the pause, so no further pass is made.
        if (pause_.sleep_for(std::chrono::milliseconds(sleep_ms)))
            break;
    }
}

void MacAppGroupServer::flushPendingReplies()
{
    const auto now = std::chrono::steady_clock::now();
    // Replies are queued in order of time, so the search ends at the first young one: with ages of
    // 4 s, 3.5 s and 1 s the first two are dropped and the third is tried.
    while (!pending_replies_.empty() && now - pending_replies_.front().written > std::chrono::seconds(3))
        pending_replies_.pop_front();
    // The slot holds one message, so one reply at most goes out per call. When the slot is busy
    // the reply stays at the front and keeps its place.
    if (!pending_replies_.empty() && region_.writeData(pending_replies_.front().entry))
        pending_replies_.pop_front();
}

void MacAppGroupServer::servePass()
{
    flushPendingReplies();
    bool served = false;
    // hasData looks only at the flag, which is also up while one of the program's own replies
    // waits for the extension. readData then gives "", served stays false and the request file
    // gets its turn in the same pass.
    if (region_.hasData()) {
        const std::string payload = region_.readData();
        if (!payload.empty())
            served = processMemoryMappedRequest(payload);
        region_.resetSleepDuration();
    }
    if (!served) {
        processFileRequest();
        region_.resetSleepDuration();
    }
    postDueNotifications();
}

bool MacAppGroupServer::processMemoryMappedRequest(const std::string& payload)
{
    // An exception leaving the monitor thread would end the whole program. Here it costs the batch
    // its reply, though requests answered before it have already taken effect.
    try {
        std::string batch_id;
        std::vector<appgroup_request> requests;
        std::string why;
        if (!appgroupbatch::read_requests(payload, batch_id, requests, why)) {
            std::cout << (why == "batchId or requests missing" ? std::string("Invalid batch format")
                                                               : "Failed to parse batch JSON: " + why)
                      << std::endl;
            return false;
        }
        std::cout << "Processing batch " << batch_id << " with " << requests.size() << " requests"
                  << std::endl;
        std::vector<std::pair<std::string, std::string>> replies;
        for (const appgroup_request& request : requests)
            replies.emplace_back(request.id, answer(request.command, request.argument));
        std::string reply = appgroupbatch::write_responses(batch_id, replies);
        // A reply too long for the slot could never be sent, so it is not queued; writeData just
        // logs and refuses it. A reply that fits goes behind those already waiting, without trying
        // the slot, to keep the order, and is queued as well when the slot is busy.
        if (reply.size() > appgroupregion::max_payload)
            region_.writeData(reply);
        else if (!pending_replies_.empty() || !region_.writeData(reply))
            pending_replies_.push_back({std::chrono::steady_clock::now(), std::move(reply)});
        flushPendingReplies();
        std::cout << "Sent batch response for " << requests.size() << " requests" << std::endl;
        return true;
    } catch (const std::exception&) {
        std::cout << "Exception processing memory-mapped request" << std::endl;
        return false;
    }
}

void MacAppGroupServer::processFileRequest()
{
    // Twenty passes a second while the extension is quiet: the folder is
    // prepared once and then only looked at.
    const std::string& ipc = ipc_folder_.ready();
    // The usual way out: the rename fails when there is no request file.
    if (ipc.empty() || !ipc_folder_.rename(requests_file, taken_requests_file))
        return;
    const std::string taken = ipc + "/" + taken_requests_file;
    std::string content;
    bool too_large = false;
    bool opened = false;
    {
        // An append begun before the rename finishes before the file is read.
        const int fd = appgroupcontainer::open_file(taken, O_RDONLY);
        if (fd >= 0) {
            platform::fd_guard guard(fd);
            // A flock belongs to the open file and not to its name, so a writer that locked the
            // file before the rename still holds it, and this waits until it is done.
            while (flock(fd, LOCK_EX) != 0 && errno == EINTR) {
            }
            opened =
                appgroupcontainer::read_file(taken, appgrouplines::max_request_file_size, content, too_large);
        }
    }
    // Removed before its content is judged, so a refused file is not met again on the next pass.
    // The content is already in memory.
    std::remove(taken.c_str());
    if (!opened)
        return;
    std::vector<appgroup_request> requests;
    // Set beforehand because a file that is too large never reaches read_requests, which would
    // otherwise give the reason.
    std::string why = "request file too large";
    if (too_large || !appgrouplines::read_requests(content, requests, why)) {
        logger::warning_log("[AppGroup] Fichier de requetes refuse en entier : " + why);
        return;
    }
    std::string entries;
    for (const appgroup_request& request : requests)
        entries += appgrouplines::response_entry(request.id, answer(request.command, request.argument));
    if (!entries.empty())
        writeResponses(ipc, entries);
}

void MacAppGroupServer::writeResponses(const std::string& folder, const std::string& entries)
{
    // The file holds only the entries of the last few seconds: older ones
    // have been read or given up by the extension.
    const auto now = std::chrono::steady_clock::now();
    responses_.push_back({now, entries});
    std::size_t total = 0;
    for (const kept_response& kept : responses_)
        total += kept.entry.size();
    // Drops the oldest entries while they are too old or the sum is too large. With 600000 and
    // 500000 bytes kept, the total of 1100000 passes 1048576, so the first goes and 500000 remain.
    // The newest entry stays whatever its size, since it answers the requests just read.
    while (responses_.size() > 1 &&
           (now - responses_.front().written > std::chrono::milliseconds(retention_ms_.load()) ||
            total > max_response_file_size)) {
        total -= responses_.front().entry.size();
        responses_.pop_front();
    }
    std::string content;
    content.reserve(total);
    for (const kept_response& kept : responses_)
        content += kept.entry;
    // The file is rewritten whole from the kept entries, oldest first. Trimming happens only on
    // such a write, so old entries stay in the file until the next reply.
    appgroupcontainer::write_file(folder + "/" + responses_file, content);
}
