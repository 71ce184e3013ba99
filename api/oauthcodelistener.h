#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <vector>

class QTcpServer;
class QTcpSocket;

// Waits on loopback (127.0.0.1 and ::1) for the code of one sign-in attempt,
// as the second process sends it: the code, a zero byte, the state, then the
// connection closes. Only connections of our own user are taken, at most
// max_pending at a time, each for at most connection_limit_ms. A connection
// is read up to 4 KiB (more drops it), an empty one is ignored, a code whose
// state is not the attempt's is refused; the first good code is delivered
// once and the listener closes.
class oauthcodelistener : public QObject
{
    Q_OBJECT
public:
    static constexpr int max_bytes = 4096;
    static constexpr int max_pending = 8;

    explicit oauthcodelistener(QObject* parent = nullptr);
    ~oauthcodelistener() override;

    // True when both loopback addresses listen on `port`; when either is
    // taken by somebody else nothing listens (the hand-off could reach them).
    bool listen(unsigned short port, const QString& expected_state);
    void close();
    bool is_listening() const;
    QList<QHostAddress> addresses() const;
    int pending_count() const;

    // How long one connection may take to send its code.
    int connection_limit_ms = 10000;

signals:
    void codeReceived(const QString& code);

private slots:
    void receiveConnection();

private:
    void readSocket(QTcpSocket* socket);
    void drop(QTcpSocket* socket);
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QString expected_state_;
    bool delivered_ = false;
};
