#include "ipc/commandserver/commandserver.h"

#include "ipc/commandserver/TcpServer.h"
#include "ipc/commandserver/commandserverwindows.h"
#include "platform/short_slice.h"

#include <QThread>
#include <QtCore/private/qeventdispatcher_unix_p.h>
#include <chrono>
#include <thread>

const int commandserver::default_read_limit_ms = TcpServer::read_limit_ms;
const std::chrono::microseconds commandserver::turn{300};

commandserver::commandserver(std::shared_ptr<commandserverwindows> windows, std::string client_version,
                             int read_limit_ms)
    : thread_(std::make_unique<QThread>()),
      server_(std::make_unique<TcpServer>(std::move(windows), std::move(client_version), read_limit_ms))
{
    thread_->setObjectName("TcpServerThread");
    // Qt's plain dispatcher: glib's wakes its own loop through an eventfd at
    // every socket notifier made or removed, six times per connection.
    thread_->setEventDispatcher(new QEventDispatcherUNIX); // owned by the thread
    // Every request waits for this one thread: when it wakes to a request
    // while its clients keep the cores busy, short turns let it run soon.
    QObject::connect(
        thread_.get(), &QThread::started, thread_.get(), [] { platform::ask_short_slice(turn); },
        Qt::DirectConnection);
    server_->moveToThread(thread_.get());
    thread_->start();
}

commandserver::~commandserver()
{
    stop();
}

void commandserver::start(const std::vector<syncjob>& tasks)
{
    if (server_)
        server_->start(tasks);
}

void commandserver::stop()
{
    if (!server_)
        return;
    QMetaObject::invokeMethod(server_.get(), "stopListening", Qt::BlockingQueuedConnection);
    // Deleted on its own thread, with its sockets, as the thread ends.
    server_.release()->deleteLater();
    thread_->quit();
    thread_->wait();
}

quint16 commandserver::wait_for_port(int limit_ms) const
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    while (server_ && server_->port() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return server_ ? server_->port() : 0;
}
