/*
 * Runs a real command server inside the test process and talks to it over plain sockets. SetUp
 * creates the remote folders first, because their ids go into the stored tasks and the sample
 * tree, then fills disk, cache and managers, and starts the server last. A test writes its request
 * with placeholders, expand() fills them in, and ask() sends the bytes and collects the reply
 * until the server closes. Windows and notices the server asks for end up as strings in
 * RecordingWindows, which the fixture and the server share. TearDown destroys the server before it
 * touches the process-wide instances the server works with.
 */
#pragma once

// A running command server on loopback with real task folders: the fake
// platform with the account's folders, the configuration and folder cache of
// two tasks (the one the requests use is task 2), the path states, the lock
// registry and the engine's coordinator of this process.

#include "MiscClasses/internationalizationmanager.h"
#include "api/apimanager.h"
#include "engine/EventManager.h"
#include "ipc/commandserver/TcpServer.h"
#include "ipc/commandserver/commandserver.h"
#include "ipc/commandserver/commandserverwindows.h"
#include "model/brindlecovelocks.h"
#include "model/folders_manager.h"
#include "model/state_manager.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/foldertree_registry.h"
#include "storage/selectivesyncstore.h"
#include "tests/api/api_fixture.h"
#include "tests/support/folder_tree_builders.h"

#include <algorithm>
#include <arpa/inet.h>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace commandservertest {

using F = FolderInfoCustom;

class RecordingWindows : public commandserverwindows
{
public:
    // One entry for each path, so a request with two paths leaves two "share:" entries in the
    // order of the request.
    void open_share_link(const std::vector<std::string>& paths) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        for (const std::string& path : paths)
            opened.push_back("share:" + path);
    }
    void open_upload_link(const std::string& folder) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        opened.push_back("upload:" + folder);
    }
    void show_notice(const QString& text, const QString& detail, bool ask,
                     std::function<void(int)> done) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Text and detail are joined by a bar and a question gets a further "|ask", the form the
        // expected strings of the move tests are built in. The callback is kept for questions
        // alone; that of a plain notice is dropped without being called.
        notices.push_back((text + "|" + detail + (ask ? "|ask" : "")).toStdString());
        if (ask)
            pending_answers.push_back(std::move(done));
    }
    std::vector<std::string> windows()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return opened;
    }
    std::vector<std::string> shown()
    {
        std::lock_guard<std::mutex> lock(mutex);
        return notices;
    }
    // Answers the oldest asking notice; false when none asks.
    bool answer(int result)
    {
        // The callback leaves the list under the lock but runs after it is released. Called under
        // the lock, a callback that shows another notice would wait for a mutex its own thread
        // already holds.
        std::function<void(int)> done;
        {
            std::lock_guard<std::mutex> lock(mutex);
            if (pending_answers.empty())
                return false;
            done = std::move(pending_answers.front());
            pending_answers.erase(pending_answers.begin());
        }
        done(result);
        return true;
    }

private:
    std::mutex mutex;
    std::vector<std::string> opened;
    std::vector<std::string> notices;
    std::vector<std::function<void(int)>> pending_answers;
};

// One exchange: connects, writes the bytes, then reads until the server
// closes (or `limit` passes). `closed` tells which.
struct Exchange
{
    std::string reply;
    bool closed = false;
};

inline int connect_to(quint16 port)
{
    // Close-on-exec keeps the socket out of child processes. A child holding a copy would keep the
    // connection open after the test closed its own descriptor.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Raises this process's open-file limit towards `wanted`: the limit then,
// 0 when it could not be read or set.
inline rlim_t raise_open_files(rlim_t wanted)
{
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0)
        return 0;
    // The soft limit is never lowered and never asked above the hard one. With soft 1024, hard
    // 4096 and 8192 wanted, min gives 4096 and max keeps 4096; with soft 10000 and hard 20000 it
    // stays at 10000.
    files.rlim_cur = std::max<rlim_t>(files.rlim_cur, std::min<rlim_t>(files.rlim_max, wanted));
    return ::setrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 0;
}

inline Exchange read_until_closed(int fd, std::chrono::milliseconds limit)
{
    Exchange out;
    // One deadline covers the whole reply, so a server that sends a byte now and then cannot
    // stretch the wait.
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // This test must come before poll, for which a negative timeout means waiting without end.
        // A rest below one millisecond is rounded down to 0 and ends the wait too.
        if (left.count() <= 0)
            break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            break;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        // 0 is an orderly close and a negative value an error such as a reset; both count as
        // closed. A timeout or a failing poll leaves the loop above with closed still false.
        if (n <= 0) {
            out.closed = true;
            break;
        }
        out.reply.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

// An empty reply with closed true means the server hung up without answering. A failed connection
// and a passed limit can also give an empty reply, but with closed false.
inline Exchange ask(quint16 port, const std::string& bytes,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(20000))
{
    const int fd = connect_to(port);
    if (fd < 0)
        return {};
    // With no bytes the connection stays silent, which the read-limit tests use. MSG_NOSIGNAL
    // turns a write to a connection the server already closed into an error instead of a signal
    // that would end the test process.
    if (!bytes.empty())
        (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    Exchange out = read_until_closed(fd, limit);
    ::close(fd);
    return out;
}

inline QString tr(const char* key)
{
    return QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(key));
}

// The members are public because the reply functions of the command table get the fixture by
// reference and read its ids or call expand().
class CommandServerTest : public apitest::PlatformTest
{
public:
    void SetUp() override
    {
        apimanager::dispose();
        configurationmanager::dispose();
        internationalizationmanager::get_instance()->load_static_langs();
        foldertree_registry::install();
        selectivesyncstore::install();
        root = id(account.roots.front());
        const auto listed = api->get_folder_infos(root, 0, apifunctions::Minimal);
        ASSERT_NE(listed.first, nullptr);
        root_name = listed.first->name;
        delete listed.first;
        const std::string me = account.id;
        auto& tree = platform.tree();
        // These folders exist on the platform under ids it hands out. The "virt" folder of
        // sample_tree() has no counterpart here.
        full_id = id(tree.add_folder(root, "full", me));
        part_id = id(tree.add_folder(root, "part", me));
        place_id = id(tree.add_folder(root, "place", me));
        big_id = id(tree.add_folder(root, "big", me));
        locked_id = id(tree.add_folder(root, "locked", me));

        userconfig stored = signed_in_config();
        auto* db = databasesynchronisation::get_instance();
        ASSERT_TRUE(db->set_config(&stored));
        first = home.root() + "/First";
        std::filesystem::create_directories(first);
        syncjob other;
        other.local_folder = first;
        other.remote_folder_id = root;
        // The ids 1 and 2 are checked because expected replies name them, such as the task list
        // with its "lfolderid" values.
        ASSERT_EQ(db->addTask(other), 1);
        base = home.root() + "/Sync";
        syncjob job;
        job.local_folder = base;
        job.remote_folder_id = root;
        task = db->addTask(job);
        ASSERT_EQ(task, 2);
        // Dropped a second time so that the next get_instance() is made after both tasks were
        // stored; start_server() takes its task list from there.
        configurationmanager::dispose();
        ASSERT_EQ(apimanager::get_instance()->connect(configurationmanager::get_instance(), false), 0);
        write_disk();
        // Each use gets a tree of its own: the two cache calls borrow a temporary that dies at the
        // end of the statement, while the folder manager below is handed the owning pointer.
        ASSERT_TRUE(db->add_folder(sample_tree().get(), task, true, true, false));
        ASSERT_TRUE(db->add_folder(sample_tree().get(), task, false, true, false));
        folders_manager::get_instance()->add_manager(task, base, sample_tree(), nullptr);
        state_manager::get_instance()->register_task(task, base);
        EventManager::getInstance();

        windows = std::make_shared<RecordingWindows>();
        start_server(commandserver::default_read_limit_ms);
    }

    // A server of its own, with the limit a connection has to send its line.
    void start_server(int read_limit_ms)
    {
        // The old server goes before the new one is constructed; the assignment alone would build
        // the second while the first still ran.
        server.reset();
        server = std::make_unique<commandserver>(windows, "9.8.7", read_limit_ms);
        server->start(configurationmanager::get_instance()->get_config().tasks);
        // The port is known only once the server listens, so the test waits up to 20 seconds; 0
        // means none came.
        port = server->wait_for_port(20000);
        ASSERT_NE(port, 0);
    }

    void TearDown() override
    {
        server.reset();
        brindlecovelocks::get_instance()->unlock_all();
        // Events sit in a process-wide queue. Left there, they would show up in a later test that
        // reads the queue.
        EventManager::getInstance()->removeLocalEventInTask(task);
        EventManager::getInstance()->removeRemoteEventInTask(0);
        state_manager::get_instance()->unregister_task(task);
        folders_manager::get_instance()->remove_manager(task);
        databasesynchronisation::dispose();
        configurationmanager::dispose();
        apimanager::dispose();
    }

    // root (Full): file.txt, two.txt
    //   full (Full)   part (Partial)   place (PlaceHolder)   virt (Virtual)
    //   big (Full, 21 entries on disk)   locked (Full, read-only on the platform)
    std::unique_ptr<FolderInfoCustom> sample_tree() const
    {
        using ruvedtest::add_file;
        using ruvedtest::new_folder;
        auto tree = std::make_unique<FolderInfoCustom>();
        tree->id = -1;
        tree->sync_type = F::Full;
        add_file(tree.get(), "file.txt", 901);
        add_file(tree.get(), "two.txt", 902);
        new_folder(full_id, "full", tree.get(), F::Full);
        new_folder(part_id, "part", tree.get(), F::Partial);
        new_folder(place_id, "place", tree.get(), F::PlaceHolder);
        // Virtual is combined with Full, so the row expecting an empty menu for this folder shows
        // that Virtual outweighs Full.
        new_folder(7777, "virt", tree.get(), QFlags<F::SyncType>(F::Virtual) | F::Full);
        new_folder(big_id, "big", tree.get(), F::Full);
        new_folder(locked_id, "locked", tree.get(), F::Full);
        return tree;
    }

    void write_disk() const
    {
        for (const char* folder : {"full", "part", "place", "virt", "big", "locked"})
            std::filesystem::create_directories(base + "/" + folder);
        ruvedtest::write_file(base + "/file.txt", "one");
        ruvedtest::write_file(base + "/two.txt", "two");
        // The LargeFolder move case expects a question for these 21 files, f0 to f20, while the
        // empty "part" may move unasked.
        for (int i = 0; i < 21; ++i)
            ruvedtest::write_file(base + "/big/f" + std::to_string(i), "x");
    }

    // "{sync}" and "{first}" become the task folders; "{root}" the root id.
    std::string expand(std::string text) const
    {
        for (const auto& [key, value] :
             std::vector<std::pair<std::string, std::string>>{{"{sync}", base},
                                                              {"{first}", first},
                                                              {"{rootname}", root_name},
                                                              {"{root}", std::to_string(root)}}) {
            // The search goes on behind the inserted value, so a value that contains its own key
            // cannot loop forever. With root 12, "gdl|{root}" becomes "gdl|12"; "{root}" does not
            // match inside "{rootname}", as the closing brace belongs to the key.
            for (std::size_t at = text.find(key); at != std::string::npos;
                 at = text.find(key, at + value.size()))
                text.replace(at, key.size(), value);
        }
        return text;
    }

    apitest::LogFile log;
    long long root = 0, full_id = 0, part_id = 0, place_id = 0, big_id = 0, locked_id = 0;
    int task = 0;
    std::string first, base, root_name;
    std::shared_ptr<RecordingWindows> windows;
    std::unique_ptr<commandserver> server;
    quint16 port = 0;
};

} // namespace commandservertest
