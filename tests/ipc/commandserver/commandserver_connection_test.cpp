// The server's thread and what an ended connection leaves in it: the
// thread runs in short turns, and nothing may wait in its event loop once
// a connection has gone.
#include "tests/ipc/commandserver/commandserver_fixture.h"
#include "tests/support/sched_attributes.h"

#include <QAbstractEventDispatcher>
#include <QThread>
#include <cstdint>
#include <dirent.h>
#include <fstream>

namespace RUVED_UNITY_ID {

namespace {

using namespace commandservertest;

// A server on a thread of the test's own, so that its event loop can be looked into.
class ServerOnOwnThread
{
public:
    explicit ServerOnOwnThread(std::shared_ptr<commandserverwindows> windows)
        : server_(new TcpServer(std::move(windows), "9.8.7"))
    {
        server_->moveToThread(&thread_);
        thread_.start();
        server_->start({});
    }
    ~ServerOnOwnThread()
    {
        QMetaObject::invokeMethod(server_, "stopListening", Qt::BlockingQueuedConnection);
        server_->deleteLater();
        thread_.quit();
        thread_.wait();
    }
    ServerOnOwnThread(const ServerOnOwnThread&) = delete;
    ServerOnOwnThread& operator=(const ServerOnOwnThread&) = delete;

    quint16 wait_for_port() const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (server_->port() == 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return server_->port();
    }

    // The objects the event loop of the server's thread keeps for itself:
    // Qt's one-shot timers wait there until they fire.
    int loop_objects()
    {
        int count = -1;
        QMetaObject::invokeMethod(
            server_, [&count] { count = QAbstractEventDispatcher::instance()->children().size(); },
            Qt::BlockingQueuedConnection);
        return count;
    }

private:
    QThread thread_;
    TcpServer* server_; // deleted on its thread
};

// The threads of this process named so.
std::vector<long> threads_named(const std::string& name)
{
    std::vector<long> out;
    DIR* const tasks = ::opendir("/proc/self/task");
    if (tasks == nullptr)
        return out;
    while (const dirent* entry = ::readdir(tasks)) {
        std::string comm;
        std::getline(std::ifstream(std::string("/proc/self/task/") + entry->d_name + "/comm"), comm);
        if (comm == name)
            out.push_back(std::stol(entry->d_name));
    }
    ::closedir(tasks);
    return out;
}

TEST_F(CommandServerTest, TheServersThreadRunsInShortTurns)
{
    const std::vector<long> threads = threads_named("TcpServerThread");
    ASSERT_EQ(threads.size(), 1u);
    ruvedtest::sched_attributes attributes{};
    ASSERT_TRUE(ruvedtest::read_sched_attributes(static_cast<pid_t>(threads.front()), attributes));
    if (attributes.runtime == 0)
        GTEST_SKIP() << "a kernel without turns of a thread's choosing";
    EXPECT_EQ(attributes.runtime,
              static_cast<std::uint64_t>(std::chrono::nanoseconds(commandserver::turn).count()));
}

TEST_F(CommandServerTest, AnEndedConnectionLeavesNothingInTheEventLoop)
{
    ServerOnOwnThread own(windows);
    const quint16 own_port = own.wait_for_port();
    ASSERT_NE(own_port, 0);
    // What the loop makes once for the first connection is made.
    ASSERT_EQ(ask(own_port, "upd\n").reply, "0|9.8.7\r\n");
    const int before = own.loop_objects();
    ASSERT_GE(before, 0);
    constexpr int count = 200;
    int answered = 0, closed_unanswered = 0;
    for (int i = 0; i < count; ++i) {
        answered += ask(own_port, "upd\n").reply == "0|9.8.7\r\n";
        const Exchange silent = ask(own_port, "b|\n");
        closed_unanswered += silent.closed && silent.reply.empty();
    }
    EXPECT_EQ(answered, count);
    EXPECT_EQ(closed_unanswered, count);
    EXPECT_EQ(own.loop_objects(), before);
}

} // namespace

} // namespace RUVED_UNITY_ID
