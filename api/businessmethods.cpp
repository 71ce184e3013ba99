/*
 * Combines the connection manager, the message bus, the folder trees and the local command port in
 * static operations. Threads asking the password question share a request counter and a
 * mutex-guarded set of the request ids still waited for. Such a thread registers its id, puts the
 * question on the bus, waits for a matching answer and unregisters on leaving, which also clears
 * late answers off the bus. The tree clean-up goes through raw events and takes the nodes they
 * name out of both trees, by id for remote events and by path for local ones.
 */
#include "api/businessmethods.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/md5methods.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "ipc/externalconfig.h"
#include "ipc/socketclient.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"
#include "model/foldersmanip.h"
#include "model/rawevents.h"
#include "model/sync_filter.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <vector>

const char* const businessmethods::reset_request_id_key = "msg_reset_passwd_id";

namespace {

using message = genericcontainer<std::string>;

// Atomic, so two threads asking at the same moment get different ids, and an answer can be matched
// to one of them.
std::atomic<unsigned long long> next_reset_request{1};

// Deletes the messages but leaves the dangling pointers in the list, so the caller must not touch
// its elements afterwards.
void free_all(const std::list<message*>& messages)
{
    for (message* m : messages)
        delete m;
}

// An answer meant for another request, or one that holds no usable answer.
bool is_stale(const message& answer, unsigned long long request)
{
    // With request 7 waiting, an answer carrying 6 is stale, while one carrying 7 or no id at all
    // goes on to the check of its content.
    try {
        if (answer.exists(businessmethods::reset_request_id_key) &&
            answer.get<unsigned long long>(businessmethods::reset_request_id_key) != request)
            return true;
        // The value is thrown away here: the read only proves that the caller's own read of the
        // same key will not throw.
        answer.get<bool>(containerkeys::MSG_RESET_PASSWD_RESP);
        return false;
    } catch (...) {
        return true;
    }
}

// The password-reset requests whose threads still wait for an answer.
std::mutex waiting_mutex;
// Guarded by waiting_mutex. An id is in the set exactly as long as its waiting_request object
// lives.
std::set<unsigned long long> waiting_requests;

void sweep_orphan_answers();

// Scope guard for one request id. Its destructor runs on each way out of ask_password_reset, be it
// answer, time-out or exception, so no id stays registered without a waiting thread.
struct waiting_request
{
    explicit waiting_request(unsigned long long id) : id(id)
    {
        const std::lock_guard<std::mutex> lock(waiting_mutex);
        waiting_requests.insert(id);
    }
    ~waiting_request()
    {
        {
            // The inner block releases the mutex before the sweep, which locks the same
            // non-recursive mutex and would otherwise deadlock. Erasing first also makes a late
            // answer to this request count as an orphan in that sweep.
            const std::lock_guard<std::mutex> lock(waiting_mutex);
            waiting_requests.erase(id);
        }
        sweep_orphan_answers();
    }
    // A copy would unregister the id when it is destroyed, while the original still waits.
    waiting_request(const waiting_request&) = delete;
    waiting_request& operator=(const waiting_request&) = delete;
    const unsigned long long id;
};

// Frees the answers nobody waits for: without a request id, or for a
// request whose thread no longer waits.
void sweep_orphan_answers()
{
    msgdispatch* bus = msgdispatch::get_instance();
    // The messages taken here belong to this function, so each must either go back on the bus or
    // be deleted.
    for (message* left : bus->get(containerkeys::MSG_RESET_PASSWD_RESP, true)) {
        bool awaited = false;
        try {
            if (left->exists(businessmethods::reset_request_id_key)) {
                const auto id = left->get<unsigned long long>(businessmethods::reset_request_id_key);
                // Held for the lookup alone, so waiting_mutex is not locked during a call to the
                // bus.
                const std::lock_guard<std::mutex> lock(waiting_mutex);
                awaited = waiting_requests.count(id) != 0;
            }
        } catch (...) {
        }
        // An id that could not be read leaves awaited false, and the answer is freed like one
        // without an id.
        if (awaited)
            bus->add(left);
        else
            delete left;
    }
}

// An answer to this request, or one that names no request.
bool for_request(const message& answer, unsigned long long request)
{
    // An answer whose id cannot be read is refused, so no waiting thread takes it as its own.
    try {
        return !answer.exists(businessmethods::reset_request_id_key) ||
               answer.get<unsigned long long>(businessmethods::reset_request_id_key) == request;
    } catch (...) {
        return false;
    }
}

// Takes our request off the bus when the GUI never took it.
void withdraw_request(unsigned long long request)
{
    msgdispatch* bus = msgdispatch::get_instance();
    // All pending requests come off the bus to find ours. Those of other threads, and those whose
    // id cannot be read, are put back for the GUI.
    for (message* m : bus->get(containerkeys::MSG_RESET_PASSWD, true)) {
        bool ours = false;
        try {
            ours = m->get<unsigned long long>(businessmethods::reset_request_id_key) == request;
        } catch (...) {
        }
        if (ours)
            delete m;
        else
            bus->add(m);
    }
}

// Empty parts are dropped, so "a//b/" gives "a" and "b", and an empty path gives an empty list.
std::vector<std::string> components_of(const std::string& relative)
{
    std::vector<std::string> parts;
    std::stringstream stream(relative);
    std::string part;
    while (std::getline(stream, part, '/'))
        if (!part.empty())
            parts.push_back(part);
    return parts;
}

// Removes the direct sub-folder of that name, else the direct file.
void remove_named_child(FolderInfoCustom* folder, const std::string& name)
{
    if (folder == nullptr)
        return;
    // The folder is looked for first, and the return keeps a file of the same name from being
    // removed as well.
    if (FolderInfoCustom* child = foldersmanip::get_folder_by_name(folder, name, false, false)) {
        foldersmanip::remove_folder_from_parent_folder(folder, child, true);
        return;
    }
    if (FileInfoCustom* file = foldersmanip::get_file_by_name(folder, name, false, false))
        foldersmanip::remove_file_from_parent_folder(folder, file, true);
}

// Walks both trees down the path in step and removes the last part. For "docs/new/a.txt" the
// rounds 0 and 1 descend into "docs" and "new", and round 2 removes "a.txt". The base folder
// itself has no parts, so nothing is removed for it.
void remove_local_creation(const std::string& basePath, FolderInfoCustom* localTree,
                           FolderInfoCustom* remoteTree, const std::string& path)
{
    const std::vector<std::string> parts =
        components_of(genericfilesystem::remove_base_from_absolute_path(basePath, path));
    FolderInfoCustom* remote = remoteTree;
    FolderInfoCustom* local = localTree;
    for (std::size_t i = 0; i < parts.size() && (remote != nullptr || local != nullptr); ++i) {
        // Names in the remote tree are looked up in the platform encoding, those in the local tree
        // as they come from the path.
        const std::string remote_name = conversions::utf8_to_platform_encoding(parts[i]);
        if (i + 1 == parts.size()) {
            remove_named_child(remote, remote_name);
            remove_named_child(local, parts[i]);
            return;
        }
        // A tree that lacks this folder drops out as null while the other goes on; the loop ends
        // early once both are null.
        remote = remote ? foldersmanip::get_folder_by_name(remote, remote_name, false, false) : nullptr;
        local = local ? foldersmanip::get_folder_by_name(local, parts[i], false, false) : nullptr;
    }
}

void remove_file_by_id(FolderInfoCustom* tree, long long id)
{
    if (tree == nullptr)
        return;
    // The file is removed through its own parent, which need not be the root of the tree. A file
    // without a parent is left alone.
    if (FileInfoCustom* file = foldersmanip::get_file_by_id(tree, id, true))
        if (file->parent != nullptr)
            foldersmanip::remove_file_from_parent_folder(file->parent, file, true);
}

void remove_folder_by_id(FolderInfoCustom* tree, long long id)
{
    if (tree == nullptr)
        return;
    FolderInfoCustom* folder = foldersmanip::get_folder_by_id(tree, id, true);
    // The root is left in place even when its id matches, because the handling of later events
    // still uses that pointer.
    if (folder != nullptr && folder != tree && folder->parent != nullptr)
        foldersmanip::remove_folder_from_parent_folder(folder->parent, folder, true);
}

} // namespace

void businessmethods::handle_disconnection(apimanager& manager, configurationmanager& /*configuration*/,
                                           apifunctions& api, accountinfos* account)
{
    // Disconnecting comes first, so the client and account copied below reflect the manager's
    // state after it.
    manager.disconnect(false);
    api = manager.get_api();
    if (account != nullptr)
        *account = manager.get_account();
}

void businessmethods::bring_other_instance_to_front()
{
    std::uint32_t port = 0;
    // Without a known port, or when nobody accepts the connection, the call ends silently; the
    // caller is not told.
    if (!externalconfig::get_tcp_server_port(port))
        return;
    socketclient client;
    if (!client.connect("127.0.0.1", port))
        return;
    client.send_line("b|");
    // The server answers only a peer it can still see: stay until it closes.
    std::string reply;
    // The content of the reply is ignored; the read only keeps the connection open until the
    // server has reacted.
    client.read_line(reply);
    client.close();
}

bool businessmethods::ask_password_reset()
{
    return ask_password_reset(password_reset_limit);
}

// Each round waits for the time left until one fixed deadline, so unusable answers cannot prolong
// the total wait.
bool businessmethods::ask_password_reset(std::chrono::milliseconds limit)
{
    msgdispatch* bus = msgdispatch::get_instance();
    // Answers left waiting belong to earlier requests, but those of another
    // thread's request still waiting, which takes its own.
    sweep_orphan_answers();

    const unsigned long long request = next_reset_request++;
    // Registered before the question goes out. Otherwise another thread's sweep could free a quick
    // answer to it as an orphan.
    const waiting_request waiting(request);
    auto* ask = new message();
    ask->set(containerkeys::MSG_RESET_PASSWD, 1);
    ask->set(reset_request_id_key, request);
    bus->add(ask);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Rounded up, so a wait never ends before the deadline.
        const auto left =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // Rounding up turns 0.4 ms left into a wait of 1 ms, so zero is reached only when the
        // deadline has really passed.
        if (left.count() <= 0) {
            // Taking the question back keeps the GUI from asking it later, when no thread waits
            // for the answer.
            withdraw_request(request);
            logger::warning_log("[DBG] aucune reponse a la demande de reinitialisation du mot de passe");
            return false;
        }
        // Only answers to this request (or to none in particular): two
        // threads waiting at once each take their own.
        const std::list<message*> answers = bus->take_waiting_if(
            containerkeys::MSG_RESET_PASSWD_RESP,
            [request](const message& answer) { return for_request(answer, request); }, left);
        for (const message* answer : answers) {
            if (is_stale(*answer, request))
                continue;
            // Read before free_all, which deletes the message that holds the value.
            const bool reset = answer->get<bool>(containerkeys::MSG_RESET_PASSWD_RESP);
            free_all(answers);
            return reset;
        }
        free_all(answers);
    }
}

// Either tree may be null, as the helpers check for it. Events of other types, and null entries in
// the list, leave the trees unchanged.
void businessmethods::remove_elements_existing_in_events(const std::string& basePath,
                                                         FolderInfoCustom* localTree,
                                                         FolderInfoCustom* remoteTree,
                                                         const std::list<raweventbase*>& events)
{
    for (raweventbase* event : events) {
        if (event == nullptr)
            continue;
        switch (event->get_type()) {
        case raweventtype::created_remote_file:
            // The cast yields null when the object's class does not fit its announced type, and
            // such an event is skipped.
            if (const auto* remote = dynamic_cast<rawremoteevent*>(event)) {
                remove_file_by_id(remoteTree, remote->target_id);
                remove_file_by_id(localTree, remote->target_id);
            }
            break;
        case raweventtype::created_remote_folder:
            if (const auto* remote = dynamic_cast<rawremoteevent*>(event)) {
                remove_folder_by_id(remoteTree, remote->target_id);
                remove_folder_by_id(localTree, remote->target_id);
            }
            break;
        case raweventtype::created_local:
            if (const auto* local = dynamic_cast<rawlocalevent*>(event))
                remove_local_creation(basePath, localTree, remoteTree, local->path);
            break;
        default:
            break;
        }
    }
}

serviceslot<businessmethods::file_versions_reader>& businessmethods::file_versions_reader_slot()
{
    // Created on the first call, so it can be used during start-up whatever the initialisation
    // order of other files.
    static serviceslot<file_versions_reader> slot;
    return slot;
}

bool businessmethods::generate_dlink_from_local_files(const std::list<std::string>& files, int taskId,
                                                      apifunctions& api, const std::string&,
                                                      const std::string&, const std::string&, unsigned int,
                                                      std::list<dlinkinfos*>& links)
{
    const std::string base = folders_manager::get_instance()->get_base_directory(taskId);
    if (base.empty())
        return false;
    links.clear();
    // The shared pointer keeps this reader alive for the whole loop, even if another one is
    // installed meanwhile.
    const std::shared_ptr<file_versions_reader> reader = file_versions_reader_slot().get();
    std::list<long long> kept;
    for (const std::string& path : files) {
        bool error = false;
        if (!genericfilesystem::is_file(path, &error) || error)
            continue;
        if (sync_filter::is_ignored_file_for_upload(path, base, true))
            continue;
        // An id of 0 means the path has no platform id to work with, so the file is passed over.
        const long long id = folders_manager::get_instance()->get_path_id(taskId, path, true, false, true);
        if (id == 0 || !reader)
            continue;
        std::unique_ptr<std::list<FileInfoCustom*>> versions(reader->read(api, id));
        if (!versions)
            continue;
        // The local content is compared with each version by MD5, and the first match counts. An
        // empty hash matches none, so a file that gave no hash is not taken for a version with an
        // empty one.
        const std::string md5 = md5methods::hash(path);
        for (const FileInfoCustom* version : *versions) {
            if (!md5.empty() && version->hash == md5) {
                kept.push_back(version->id);
                break;
            }
        }
        // The unique_ptr frees only the list, so its elements are deleted by hand. The id kept
        // above is a copy and stays valid.
        for (FileInfoCustom* version : *versions)
            delete version;
    }
    // No link is made from the kept versions, so nothing reaches `links`.
    return !kept.empty() && !links.empty();
}

bool businessmethods::generate_ulink_from_local_folder(const std::string& localFolder, int taskId,
                                                       apifunctions&, const std::string&, const std::string&,
                                                       ulink_infos**)
{
    const std::string base = folders_manager::get_instance()->get_base_directory(taskId);
    if (base.empty())
        return false;
    bool error = false;
    if (!genericfilesystem::is_directory(localFolder, &error) || error)
        return false;
    const long long id = folders_manager::get_instance()->get_path_id(taskId, localFolder, false, true, true);
    if (id == 0)
        return false;
    return false;
}
