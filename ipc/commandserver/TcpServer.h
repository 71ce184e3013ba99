#pragma once

#include "MiscClasses/Aggregator.h"
#include "MiscClasses/syncjob.h"
#include "ipc/commandserver/refusalcount.h"
#include "platform/tcp_peer_owner.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <vector>

class QTcpServer;
class QTcpSocket;
class QTimer;
class commandserverwindows;

// The loopback command server: 127.0.0.1 at the first free port from 6060,
// published in "tcp_srv.info"; one request line per connection, "|" between
// the command and its arguments; zero, one or two reply lines ended by CR LF,
// then the connection closes. Lives on its own thread (see commandserver).
//
// Only connections of our own user are answered. A request line is read up
// to max_line bytes and for at most the read limit (read_limit_ms unless the
// owner gives another); a line without its end is
// taken once nothing more came for line_settle_ms. At most max_connections
// are open at once; further ones wait in the kernel's queue.
//
// A line already there when the connection is taken is answered at once,
// and its connection closed and freed then; the timers, signals and state
// of a connection still reading are made only for the ones that need them.
class TcpServer : public QObject
{
    Q_OBJECT

public:
    static constexpr quint16 first_port = 6060;
    static constexpr int max_line = 64 * 1024;
    static constexpr int read_limit_ms = 5000;
    static constexpr int line_settle_ms = 200;
    static constexpr int close_limit_ms = 5000;
    static constexpr int max_connections = 256;
    static constexpr int move_notice_delay_ms = 100;
    static constexpr unsigned long long large_move_entries = 20;

    struct Move
    {
        QString source;
        QString destination;
    };
    enum MoveRefusal
    {
        InvalidSyncType = 0,
        SourcePermission = 1,
        DestinationPermission = 2,
        MoveOut = 3,
        LargeFolder = 4
    };

    TcpServer(std::shared_ptr<commandserverwindows> windows, std::string client_version,
              int read_limit = read_limit_ms);
    ~TcpServer() override;

    // From another thread: keeps a copy of the tasks, then listens on the
    // server's thread.
    void start(const std::vector<syncjob>& tasks);
    // The port listened on; 0 before or without listening.
    quint16 port() const { return port_.load(); }

    // The task holding the path: its folder with a "/" appended is a prefix
    // of the path (backslashes read as "/"), and the path passes the sub-path
    // gate (no ".." out of it, no link on the way). `clean` gets the path as
    // the handlers use it.
    bool getTaskId(const QString& path, int& task, std::string& clean) const;
    bool getTaskId(const QString& path, int& task) const;
    bool isParentFolderSynched(const QString& path) const;
    bool isServiceActive() const { return false; }

    // Counts what QDirIterator yields below the folder, links not followed.
    static unsigned long long getFileCount(const QString& folder);

signals:
    void starting();
    void folderMoveCanceled(const QString& source, const QString& destination, int reason);

public slots:
    void addConnection();
    void readInput();
    void startListening();
    void stopListening();
    void handleMoveCancel(const QString& source, const QString& destination, int reason);
    void handleMoveCancelList(int reason);

private:
    using handler = void (TcpServer::*)(QTcpSocket*, const QStringList&);
    struct pending
    {
        QByteArray buffer;
        QTimer* settle = nullptr; // child of the socket, made when a part of a line waits
    };
    enum class outcome
    {
        answered, // a request was handled and its connection is closing
        too_long, // no line end within max_line bytes
        partial   // what is left is no whole line yet
    };

    static const std::map<QString, handler>& command_table();

    // Who owns each connection's other end.
    platform::tcp_owner_query owners_;
    // Refused connections: the first logged, then a count per interval.
    refusalcount refusals_;
    QTimer* refusalFlush_ = nullptr; // child

    void take(QTcpSocket* socket);
    void track(QTcpSocket* socket, QByteArray buffer);
    void readSocket(QTcpSocket* socket);
    // Handles the whole lines at the start of the buffer, up to the first request.
    outcome consume(QTcpSocket* socket, QByteArray& buffer);
    void settle_later(QTcpSocket* socket, pending& entry);
    // True once the line was a request (answered, connection closing).
    bool handle_line(QTcpSocket* socket, const QByteArray& line);
    void processRequest(QTcpSocket* socket, const QString& command, const QStringList& arguments);
    void finish(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    // A connection that has ended: no longer counted, freed at once (when
    // none of its signals is running) or at the next safe point.
    void release(QTcpSocket* socket);
    void retire(QTcpSocket* socket);
    void delete_retired();
    void connection_gone();
    void pause_accepting();
    void resume_accepting();

    void sendResponse(QTcpSocket* socket, int number) const;
    void sendResponse(QTcpSocket* socket, const QString& text) const;

    // Context-menu and file-manager requests.
    void processLockRequest(QTcpSocket* socket, const QStringList& arguments);
    void processTranslationRequest(QTcpSocket* socket, const QStringList& arguments);
    void processInitRequest(QTcpSocket* socket, const QStringList& arguments);
    void processShareLinkRequest(QTcpSocket* socket, const QStringList& arguments);
    void processUploadLinkRequest(QTcpSocket* socket, const QStringList& arguments);
    void processRootRequest(QTcpSocket* socket, const QStringList& arguments);
    void processContextMenuRequest(QTcpSocket* socket, const QStringList& arguments);
    void processActionRequest(QTcpSocket* socket, const QStringList& arguments);
    void processStatusRequest(QTcpSocket* socket, const QStringList& arguments);
    void processStatusChangedRequest(QTcpSocket* socket, const QStringList& arguments);
    void checkPathForLock(QTcpSocket* socket, const QString& path);
    void lock(const QStringList& paths, bool lock);
    bool share_link_paths(const QStringList& paths, std::vector<std::string>& out) const;
    void syncFolders(const QStringList& paths, bool full);

    // Folder-move check.
    void processFolderMoveRequest(QTcpSocket* socket, const QStringList& arguments);
    void refuse_move(QTcpSocket* socket, const QString& source, const QString& destination, int reason);

    // Task and service requests.
    void processBringToFrontRequest(QTcpSocket* socket, const QStringList& arguments);
    void processServiceCheckRequest(QTcpSocket* socket, const QStringList& arguments);
    void processServiceDeactivationRequest(QTcpSocket* socket, const QStringList& arguments);
    void processUpdateCheckRequest(QTcpSocket* socket, const QStringList& arguments);
    void processServiceUpdateRequest(QTcpSocket* socket, const QStringList& arguments);
    void processTaskInfoRequest(QTcpSocket* socket, const QStringList& arguments);
    void processTaskRemovalRequest(QTcpSocket* socket, const QStringList& arguments);
    void processFolderListRequest(QTcpSocket* socket, const QStringList& arguments);
    void processTaskAdditionRequest(QTcpSocket* socket, const QStringList& arguments);
    void processSyncInfoRequest(QTcpSocket* socket, const QStringList& arguments);
    void processBugReportRequest(QTcpSocket* socket, const QStringList& arguments);

    const std::shared_ptr<commandserverwindows> windows_;
    const std::string client_version_;
    const int read_limit_;
    std::vector<syncjob> taskList;
    QTcpServer* listenSocket = nullptr; // child of this object
    Aggregator<Move>* moveAggregator;   // child of this object, so it follows it to its thread
    std::map<QTcpSocket*, pending> reading_;
    // Ended in one of their own signals; deleted when the server next takes
    // connections, or at stop.
    std::vector<QTcpSocket*> retired_;
    // The reply of the request being handled, written whole at its end.
    mutable QByteArray reply_;
    std::vector<char> incoming_;
    // A handler is running: a loop it might run must not free a connection
    // whose signal is still on the stack.
    bool handling_ = false;
    int open_ = 0;
    int pending_limit_ = 0;
    std::atomic<quint16> port_{0};
};
