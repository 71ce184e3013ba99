/*
 * Receives one authorisation code over loopback TCP, on an IPv4 and an IPv6 server sharing a port.
 * The bytes of each accepted socket gather in pending_ and are judged once the peer disconnects.
 * The first message with the expected state stops the servers, drops the other sockets and leaves
 * through codeReceived. Limits on count, size and time bound what peers can hold open.
 */
#include "api/oauthcodelistener.h"

#include "MiscClasses/logger.h"
#include "api/loopbackpeer.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

oauthcodelistener::oauthcodelistener(QObject* parent) : QObject(parent) {}

oauthcodelistener::~oauthcodelistener()
{
    close();
}

bool oauthcodelistener::listen(unsigned short port, const QString& expected_state)
{
    // Calling listen again starts afresh: earlier servers and half-read sockets go first.
    close();
    expected_state_ = expected_state;
    delivered_ = false;
    for (const QHostAddress& address :
         {QHostAddress(QHostAddress::LocalHost), QHostAddress(QHostAddress::LocalHostIPv6)}) {
        auto server = std::make_unique<QTcpServer>();
        server->setMaxPendingConnections(max_pending);
        if (!server->listen(address, port)) {
            logger::log("[OAUTH] adresse " + address.toString() + " indisponible sur le port " +
                        QString::number(port));
            // Both addresses or none: a server already bound is closed when the other cannot be.
            close();
            return false;
        }
        connect(server.get(), &QTcpServer::newConnection, this, &oauthcodelistener::receiveConnection);
        servers_.push_back(std::move(server));
    }
    return true;
}

void oauthcodelistener::close()
{
    for (auto& server : servers_)
        server->close();
    servers_.clear();
    for (auto it = pending_.begin(); it != pending_.end(); ++it) {
        // Disconnected first because abort emits disconnected, and readSocket would then remove
        // entries from pending_ during this loop.
        it.key()->disconnect(this);
        it.key()->abort();
        it.key()->deleteLater();
    }
    pending_.clear();
}

bool oauthcodelistener::is_listening() const
{
    return !servers_.empty();
}

int oauthcodelistener::pending_count() const
{
    return pending_.size();
}

QList<QHostAddress> oauthcodelistener::addresses() const
{
    QList<QHostAddress> out;
    for (const auto& server : servers_)
        out.append(server->serverAddress());
    return out;
}

void oauthcodelistener::receiveConnection()
{
    auto* server = qobject_cast<QTcpServer*>(sender());
    if (server == nullptr)
        return;
    // Loops until empty, as several connections may be waiting by the time the signal is handled.
    while (QTcpSocket* socket = server->nextPendingConnection()) {
        // Sockets live until read or dropped; the server only binds loopback,
        // the check keeps that true whatever the binding becomes.
        socket->setParent(this);
        if (!socket->peerAddress().isLoopback()) {
            drop(socket);
            continue;
        }
        if (pending_.size() >= max_pending) {
            logger::log("[OAUTH] connexion ignoree : trop de connexions en attente");
            drop(socket);
            continue;
        }
        if (!loopback_peer_is_ours(*socket)) {
            logger::log("[OAUTH] connexion ignoree : elle vient d'un autre utilisateur");
            drop(socket);
            continue;
        }
        logger::log("[OAUTH] nouvelle connexion TCP");
        pending_.insert(socket, QByteArray());
        // Tied to the socket, so the timer dies with it and never touches a deleted one.
        QTimer::singleShot(connection_limit_ms, socket, [this, socket] {
            logger::log("[OAUTH] connexion ignoree : delai depasse");
            drop(socket);
        });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] {
            QByteArray& bytes = pending_[socket];
            // Reads at most one byte beyond the limit, enough to notice the excess without storing
            // it all.
            bytes.append(socket->read(max_bytes + 1 - bytes.size()));
            if (bytes.size() > max_bytes) {
                logger::log("[OAUTH] connexion ignoree : trop de donnees");
                drop(socket);
            }
        });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] { readSocket(socket); });
    }
}

void oauthcodelistener::drop(QTcpSocket* socket)
{
    pending_.remove(socket);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

void oauthcodelistener::readSocket(QTcpSocket* socket)
{
    // A socket no longer in pending_ was already dropped or read.
    if (!pending_.contains(socket))
        return;
    QByteArray bytes = pending_.take(socket);
    // Picks up bytes still buffered when the peer closed.
    if (bytes.size() <= max_bytes)
        bytes.append(socket->read(max_bytes + 1 - bytes.size()));
    socket->disconnect(this);
    socket->deleteLater();
    if (bytes.isEmpty() || bytes.size() > max_bytes || delivered_)
        return;
    // The message is code, zero byte, state, with an optional zero byte and ignored text after it:
    // "abc", 0, "xyz" gives code "abc" and state "xyz". Without a zero byte the state is empty and
    // does not match an expected one.
    const int zero = bytes.indexOf('\0');
    const QString code = QString::fromUtf8(zero < 0 ? bytes : bytes.left(zero));
    QByteArray state_bytes = zero < 0 ? QByteArray() : bytes.mid(zero + 1);
    const int end = state_bytes.indexOf('\0');
    if (end >= 0)
        state_bytes.truncate(end);
    if (code.isEmpty() || QString::fromUtf8(state_bytes) != expected_state_) {
        logger::log("[OAUTH] code refuse : etat de la demande inattendu");
        return;
    }
    logger::log("[OAUTH] code d'authentification recu");
    delivered_ = true;
    // Closed before the signal, so its receivers find the listener already stopped.
    close();
    emit codeReceived(code);
}
