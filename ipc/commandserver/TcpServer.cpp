/*
 * Answers one request per local connection, from accepting it to freeing its socket. A new
 * connection passes the owner check and is read at once; if its line is there, consume,
 * handle_line and processRequest run in the same call, and otherwise track registers it in
 * reading_ until data, a timer or its end arrives. Handlers only collect text in reply_, which
 * finish writes before closing. Each counted connection must leave through release or retire
 * exactly once, since open_ decides when accepting pauses and resumes.
 */
#include "ipc/commandserver/TcpServer.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/logger.h"
#include "api/loopbackpeer.h"
#include "ipc/commandserver/commandserverwindows.h"
#include "ipc/commandserver/commandtext.h"
#include "ipc/commandserver/connectionio.h"
#include "ipc/externalconfig.h"

#include <QDirIterator>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

namespace {

// A one-shot timer that goes with its connection. Qt's own one-shot timers
// stay registered in the event loop until they fire, long after a short
// connection has gone: at thousands of connections a second the loop holds
// tens of thousands of them, and each one's end costs a walk over them all.
template <typename Action> QTimer* connection_timer(QTcpSocket* socket, int ms, Action action)
{
    auto* timer = new QTimer(socket); // owned by the socket
    timer->setSingleShot(true);
    timer->setInterval(ms);
    // The socket is also the receiver, so the action cannot run once the socket is destroyed. The
    // timer is returned unstarted; the caller starts it.
    QObject::connect(timer, &QTimer::timeout, socket, std::move(action));
    return timer;
}

void log_too_long()
{
    logger::warning_log("[TCP] Connexion fermee : requete trop longue");
}

} // namespace

TcpServer::TcpServer(std::shared_ptr<commandserverwindows> windows, std::string client_version,
                     int read_limit)
    : QObject(nullptr), windows_(std::move(windows)), client_version_(std::move(client_version)),
      read_limit_(read_limit), moveAggregator(new Aggregator<Move>(move_notice_delay_ms))
{
    moveAggregator->setParent(this);
    refusalFlush_ = new QTimer(this);
    refusalFlush_->setSingleShot(true);
    refusalFlush_->setInterval(std::chrono::milliseconds(refusalcount::default_interval));
    // Runs again only while refusals are still uncounted in the log, so the timer rests when none
    // come in.
    connect(refusalFlush_, &QTimer::timeout, this, [this] {
        const std::string line = refusals_.due(refusalcount::clock::now());
        if (!line.empty())
            logger::warning_log(line);
        if (refusals_.pending() > 0)
            refusalFlush_->start();
    });
    // An automatic connection: emitted from another thread, the slot is queued and runs on this
    // object's thread, where the listening socket has to be made.
    connect(this, &TcpServer::starting, this, &TcpServer::startListening);
    connect(this, &TcpServer::folderMoveCanceled, this, &TcpServer::handleMoveCancel);
    connect(moveAggregator, &BaseAggregator::timeOut, this, &TcpServer::handleMoveCancelList);
}

TcpServer::~TcpServer()
{
    // The connections go with the listening socket; nothing is counted then.
    QTcpServer* const listening = listenSocket;
    // Cleared before the delete because closing sockets can still signal: retire and
    // connection_gone return at once when it is null.
    listenSocket = nullptr;
    // With no entry left, a connection that ends during the delete has no buffered text to be
    // handled as a last line.
    reading_.clear();
    // These sockets are children of the listening socket and are deleted with it; deleting them
    // here as well would free them twice.
    retired_.clear();
    delete listening;
}

void TcpServer::start(const std::vector<syncjob>& tasks)
{
    // The copy is made before the signal, so the task list is in place when listening begins.
    taskList = tasks;
    emit starting();
}

void TcpServer::startListening()
{
    // Made once and kept over a stop, so a later start listens again with the same object and the
    // signal is not connected twice.
    if (listenSocket == nullptr) {
        listenSocket = new QTcpServer(this); // owned by this object
        // Remembered because pausing sets the limit to 0 and resuming has to put it back.
        pending_limit_ = listenSocket->maxPendingConnections();
        connect(listenSocket, &QTcpServer::newConnection, this, &TcpServer::addConnection);
    }
    if (listenSocket->isListening())
        return;
    // The counter is wider than a port on purpose: a 16-bit one would wrap from 65535 to 0 and the
    // loop would never end. If 6060 is taken, 6061 is tried, and so on.
    for (quint32 port = first_port; port <= 65535; ++port) {
        if (!listenSocket->listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port)))
            continue;
        externalconfig::set_tcp_server_port(port);
        port_.store(static_cast<quint16>(port));
        return;
    }
}

void TcpServer::stopListening()
{
    if (listenSocket != nullptr && listenSocket->isListening()) {
        listenSocket->close();
        // Another start may have published its own port since. At the
        // application's end its clean-up has removed the file already: a
        // reading then would only log that the file cannot be opened.
        std::uint32_t published = 0;
        if (genericfilesystem::exists(filesystem::get_tcp_srv_info_location()) &&
            externalconfig::get_tcp_server_port(published) && published == port_.load())
            externalconfig::delete_tcp_server_port();
    }
    port_.store(0);
    // drop erases the entry before it aborts the socket, so each pass shortens the map.
    while (!reading_.empty())
        drop(reading_.begin()->first);
    // A running handler may have led here through a loop of its own, with a socket's signal still
    // on the stack; the sockets then wait for a later call.
    if (!handling_)
        delete_retired();
}

void TcpServer::addConnection()
{
    // No connection's signal runs here: the ended ones can go.
    if (!handling_)
        delete_retired();
    while (listenSocket->hasPendingConnections()) {
        QTcpSocket* const socket = listenSocket->nextPendingConnection();
        if (socket == nullptr)
            return;
        // Checked before a byte is read. A refused connection never enters open_, so it is deleted
        // directly and not through release.
        if (!loopback_peer_is_ours(*socket, owners_)) {
            const std::string line = refusals_.refused(refusalcount::clock::now());
            if (!line.empty())
                logger::warning_log(line);
            // An active timer is not restarted, or a steady stream of refusals would put the log
            // line off again and again.
            if (refusals_.pending() > 0 && !refusalFlush_->isActive())
                refusalFlush_->start();
            socket->abort();
            delete socket;
            continue;
        }
        take(socket);
    }
}

void TcpServer::take(QTcpSocket* socket)
{
    // Counted before anything can fail, so every way out below has one matching decrement. The
    // connection that reaches the limit of 256 is itself still served.
    if (++open_ >= max_connections)
        pause_accepting();
    // While a connection waits for its line, new ones wait their turn in the
    // loop too: answered here, a steady stream of new connections would keep
    // the accepting loop going and the waiting one unread.
    if (!reading_.empty()) {
        track(socket, QByteArray());
        return;
    }
    // One byte more than a line may have, 65537 in all: 65536 bytes without a line end are still a
    // partial line, and one more makes it too long.
    if (incoming_.empty())
        incoming_.resize(static_cast<std::size_t>(max_line) + 1);
    std::size_t count = 0;
    const connectionio::received got = connectionio::read_waiting(
        static_cast<int>(socket->socketDescriptor()), incoming_.data(), incoming_.size(), count);
    // A copy, since a handler that runs a loop may let another connection read into incoming_
    // meanwhile.
    QByteArray buffer(incoming_.data(), static_cast<int>(count));
    switch (got) {
    case connectionio::received::ended:
        // Gone before its line: nothing to answer.
        socket->abort();
        release(socket);
        return;
    case connectionio::received::nothing:
        track(socket, std::move(buffer));
        return;
    case connectionio::received::bytes:
        // A full buffer (max_line + 1) holds a line end or is too long
        // whatever follows it; a part of a line waits for its rest.
        break;
    }
    switch (consume(socket, buffer)) {
    case outcome::answered:
        // A socket already closed is freed now, as none of its own signals is running. One with
        // output left stays until its disconnected signal, and is then retired.
        if (socket->state() == QAbstractSocket::UnconnectedState)
            release(socket);
        else
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { retire(socket); });
        return;
    case outcome::too_long:
        log_too_long();
        // No signal of this socket is connected to the server yet, so aborting it does not count
        // it out; release does that.
        socket->abort();
        release(socket);
        return;
    case outcome::partial:
        track(socket, std::move(buffer));
        return;
    }
}

void TcpServer::track(QTcpSocket* socket, QByteArray buffer)
{
    pending& entry = reading_[socket];
    entry.buffer = std::move(buffer);
    // Never restarted by arriving data, so it limits the whole wait for a line. A client sending
    // one byte at a time still ends after read_limit_ms.
    connection_timer(socket, read_limit_, [this, socket] {
        if (reading_.count(socket) == 0)
            return;
        logger::log("[TCP] Connexion fermee : aucune requete complete dans le delai");
        drop(socket);
    })->start();
    connect(socket, &QTcpSocket::readyRead, this, &TcpServer::readInput);
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // What came without a line end before the client closed is its line.
        const auto it = reading_.find(socket);
        // The request is carried out although the client has gone; finish finds the socket
        // unconnected and writes nothing.
        if (it != reading_.end() && !it->second.buffer.isEmpty())
            handle_line(socket, it->second.buffer);
        // Erased by key, because handle_line may already have removed the entry and made the
        // iterator invalid. The socket is retired rather than deleted, since this runs inside its
        // own signal.
        reading_.erase(socket);
        retire(socket);
    });
    if (!entry.buffer.isEmpty())
        settle_later(socket, entry);
}

// Deletes at once, so it may be called only where none of the socket's signals is on the stack.
void TcpServer::release(QTcpSocket* socket)
{
    connection_gone();
    delete socket;
}

void TcpServer::retire(QTcpSocket* socket)
{
    if (listenSocket == nullptr)
        return;
    // Ended: none of its signals or timers reaches the server any more.
    socket->disconnect(this);
    // The timers' actions have the socket as receiver, not the server, so the disconnect above
    // does not reach them.
    for (QTimer* timer : socket->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly))
        timer->stop();
    retired_.push_back(socket);
    connection_gone();
}

void TcpServer::delete_retired()
{
    std::vector<QTcpSocket*> gone;
    // Swapped out first, so the list being walked cannot change if deleting a socket leads back to
    // the server.
    gone.swap(retired_);
    for (QTcpSocket* socket : gone)
        delete socket;
}

void TcpServer::connection_gone()
{
    if (listenSocket == nullptr)
        return;
    --open_;
    // At the limit of 256, the first connection to end brings the count to 255 and accepting
    // starts again.
    if (open_ < max_connections)
        resume_accepting();
}

void TcpServer::pause_accepting()
{
    // Qt takes every connection waiting at each wake-up unless its pending
    // limit is reached, checked before each one: at 0 it takes no further one.
    listenSocket->setMaxPendingConnections(0);
    listenSocket->pauseAccepting();
}

void TcpServer::resume_accepting()
{
    listenSocket->setMaxPendingConnections(pending_limit_);
    // After a stop only the limit is put back, ready for the next start; there is nothing to
    // resume.
    if (listenSocket->isListening())
        listenSocket->resumeAccepting();
}

void TcpServer::readInput()
{
    if (auto* socket = qobject_cast<QTcpSocket*>(sender()))
        readSocket(socket);
}

void TcpServer::readSocket(QTcpSocket* socket)
{
    auto it = reading_.find(socket);
    // The request was already taken; further bytes from this client are left unread.
    if (it == reading_.end())
        return;
    QByteArray& buffer = it->second.buffer;
    // Reads no more than can decide the case: with 65000 bytes held, at most 537 more are taken.
    // The room is at least 1, because a buffer over max_line has already led to a drop.
    buffer.append(socket->read(max_line + 1 - buffer.size()));
    switch (consume(socket, buffer)) {
    // The entry has been erased by now, and the buffer with it, so neither may be touched.
    case outcome::answered:
        return;
    case outcome::too_long:
        log_too_long();
        drop(socket);
        return;
    case outcome::partial:
        if (!buffer.isEmpty())
            settle_later(socket, it->second);
        return;
    }
}

// Blank lines are skipped: in "\r\nget_root\n" the first line trims to nothing and the second is
// the request. Anything after the first request is ignored.
TcpServer::outcome TcpServer::consume(QTcpSocket* socket, QByteArray& buffer)
{
    for (;;) {
        const int end = buffer.indexOf('\n');
        if (end < 0)
            break;
        // A copy of its own, since handle_line may erase the entry that holds the buffer.
        const QByteArray line = buffer.left(end + 1);
        buffer.remove(0, end + 1);
        if (handle_line(socket, line))
            return outcome::answered;
    }
    return buffer.size() > max_line ? outcome::too_long : outcome::partial;
}

void TcpServer::settle_later(QTcpSocket* socket, pending& entry)
{
    // Made once per connection and restarted with each new part: with parts at 0 and 150 ms it
    // fires at 350 ms.
    if (entry.settle == nullptr)
        entry.settle = connection_timer(socket, line_settle_ms, [this, socket] {
            const auto it = reading_.find(socket);
            // Text that trims to nothing is no request: it is cleared, and the connection goes on
            // waiting until its read limit.
            if (it != reading_.end() && !handle_line(socket, it->second.buffer))
                it->second.buffer.clear();
        });
    entry.settle->start();
}

bool TcpServer::handle_line(QTcpSocket* socket, const QByteArray& line)
{
    // Decoded into text first, because line may refer to the buffer in the entry erased below.
    const QString text = commandtext::decode_line(line.trimmed());
    if (text.isEmpty())
        return false;
    // A line answered straight from take has no entry. For the others, erasing it marks the
    // request as taken, so the read limit and later data do nothing.
    const auto it = reading_.find(socket);
    if (it != reading_.end()) {
        if (it->second.settle != nullptr)
            it->second.settle->stop();
        reading_.erase(it);
    }
    // Empty parts are kept so that arguments hold their places: "x||y" gives the command "x" with
    // "" and "y". The text is not empty, so there is always a first part.
    QStringList parts = text.split('|', Qt::KeepEmptyParts);
    const QString command = parts.takeFirst();
    // A loop run by a handler may answer another request meanwhile.
    QByteArray outer_reply;
    outer_reply.swap(reply_);
    const bool outer = handling_;
    handling_ = true;
    processRequest(socket, command, parts);
    // Put back to the outer value, not to false: after a nested request the outer handler is still
    // running.
    handling_ = outer;
    finish(socket);
    // Must follow finish, which sends what is in reply_; the interrupted request then goes on with
    // the text it had collected.
    reply_.swap(outer_reply);
    return true;
}

const std::map<QString, TcpServer::handler>& TcpServer::command_table()
{
    static const std::map<QString, handler> table{
        {"l", &TcpServer::processLockRequest},
        {"t", &TcpServer::processTranslationRequest},
        {"i", &TcpServer::processInitRequest},
        {"d", &TcpServer::processShareLinkRequest},
        {"u", &TcpServer::processUploadLinkRequest},
        {"b", &TcpServer::processBringToFrontRequest},
        {"m", &TcpServer::processFolderMoveRequest},
        {"s", &TcpServer::processServiceCheckRequest},
        {"ds", &TcpServer::processServiceDeactivationRequest},
        {"upd", &TcpServer::processUpdateCheckRequest},
        {"dsu", &TcpServer::processServiceUpdateRequest},
        {"gst", &TcpServer::processTaskInfoRequest},
        {"rst", &TcpServer::processTaskRemovalRequest},
        {"gdl", &TcpServer::processFolderListRequest},
        {"a", &TcpServer::processTaskAdditionRequest},
        {"si", &TcpServer::processSyncInfoRequest},
        {"brr", &TcpServer::processBugReportRequest},
        {"get_root", &TcpServer::processRootRequest},
        {"get_menus", &TcpServer::processContextMenuRequest},
        {"cmd", &TcpServer::processActionRequest},
        {"get_status", &TcpServer::processStatusRequest},
        {"status_changed", &TcpServer::processStatusChangedRequest},
    };
    return table;
}

// The name must match exactly, including case. An unknown command gets no text at all; finish then
// just closes the connection.
void TcpServer::processRequest(QTcpSocket* socket, const QString& command, const QStringList& arguments)
{
    const auto& table = command_table();
    const auto it = table.find(command);
    if (it != table.end())
        (this->*(it->second))(socket, arguments);
}

void TcpServer::finish(QTcpSocket* socket)
{
    QByteArray reply;
    reply.swap(reply_);
    // The client has gone and the collected reply is thrown away.
    if (socket->state() == QAbstractSocket::UnconnectedState)
        return;
    if (!reply.isEmpty()) {
        const std::size_t written =
            connectionio::write_last(static_cast<int>(socket->socketDescriptor()), reply.constData(),
                                     static_cast<std::size_t>(reply.size()));
        if (written < static_cast<std::size_t>(reply.size())) {
            // The rest as any socket's output, written at once rather than on
            // the next pass of the loop; corked, the rest leaves with the close.
            socket->write(reply.constData() + written, reply.size() - static_cast<int>(written));
            const int cork = 1;
            ::setsockopt(static_cast<int>(socket->socketDescriptor()), IPPROTO_TCP, TCP_CORK, &cork,
                         sizeof(cork));
            socket->flush();
            // The flush can find the connection closed; there is then nothing left to close or to
            // time.
            if (socket->state() == QAbstractSocket::UnconnectedState)
                return;
        }
    }
    socket->disconnectFromHost();
    // Still open means output is waiting on the client. One that does not read is cut off after
    // close_limit_ms, so it cannot hold its place in open_ for good.
    if (socket->state() != QAbstractSocket::UnconnectedState)
        connection_timer(socket, close_limit_ms, [socket] { socket->abort(); })->start();
}

void TcpServer::drop(QTcpSocket* socket)
{
    // Erased before the abort, so that the disconnected handler finds no buffered text and does
    // not run it as a last line.
    reading_.erase(socket);
    // Its end reaches the server through its disconnected signal.
    socket->abort();
}

void TcpServer::sendResponse(QTcpSocket* socket, int number) const
{
    sendResponse(socket, QString::number(number));
}

void TcpServer::sendResponse(QTcpSocket* socket, const QString& text) const
{
    // Nothing is sent here: two calls with "a" and "b" leave "a\r\nb\r\n" for finish to write in
    // one go. Without a connected client the text is dropped.
    if (socket->state() == QAbstractSocket::ConnectedState)
        reply_ += text.toUtf8() + "\r\n";
}

bool TcpServer::getTaskId(const QString& path, int& task, std::string& clean) const
{
    QString prepared = path;
    prepared.replace('\\', '/');
    for (const syncjob& job : taskList) {
        QString folder = QString::fromStdString(job.local_folder);
        folder.replace('\\', '/');
        if (!folder.endsWith('/'))
            folder += '/';
        if (!prepared.startsWith(folder))
            continue;
        const std::string candidate = prepared.toStdString();
        // The first folder that matches decides: when the gate refuses the path, no later task is
        // tried. "/d/a/../x" starts with "/d/a/" as text, which is why the prefix alone is not
        // enough.
        if (!genericfilesystem::is_sub_path(job.local_folder, candidate, false))
            return false;
        // Both results are set only on success; after false they hold what the caller put there.
        task = job.id;
        clean = genericfilesystem::resolve_dots(candidate);
        return true;
    }
    return false;
}

bool TcpServer::getTaskId(const QString& path, int& task) const
{
    std::string clean;
    return getTaskId(path, task, clean);
}

bool TcpServer::isParentFolderSynched(const QString& path) const
{
    int task = 0;
    return getTaskId(path, task);
}

// Folders count as well as files: one subfolder with two files gives 3. The whole tree is walked
// before returning, and a missing folder gives 0.
unsigned long long TcpServer::getFileCount(const QString& folder)
{
    unsigned long long count = 0;
    QDirIterator it(folder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        ++count;
    }
    return count;
}
