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
// connection closes. A connection is read up to 4 KiB (more drops it), an
// empty one is ignored, a code whose state is not the attempt's is refused;
// the first good code is delivered once and the listener closes.
class oauthcodelistener : public QObject
{
    Q_OBJECT
public:
    static constexpr int max_bytes = 4096;

    explicit oauthcodelistener(QObject* parent = nullptr);
    ~oauthcodelistener() override;

    // True when at least one of the two loopback addresses listens on `port`.
    bool listen(unsigned short port, const QString& expected_state);
    void close();
    bool is_listening() const;
    QList<QHostAddress> addresses() const;

signals:
    void codeReceived(const QString& code);

private slots:
    void receiveConnection();

private:
    void readSocket(QTcpSocket* socket);
    std::vector<std::unique_ptr<QTcpServer>> servers_;
    QHash<QTcpSocket*, QByteArray> pending_;
    QString expected_state_;
    bool delivered_ = false;
};
