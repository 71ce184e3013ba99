#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QStringList>
#include <memory>
#include <string>

class MessageDialog;

// The executor's warning of a folder move the platform forbade, grouped.
void aggregate_move_refused(const std::string& path);

// Turns bursts of like warnings into one message box: the items of one type
// that come less than 100 ms apart are listed together 100 ms after the last.
class MessageAggregator : public QObject
{
    Q_OBJECT
public:
    // Other values may come (and are dropped without a box): the fixed
    // underlying type makes them valid values of the type.
    enum MsgType : int
    {
        InvalidLocalFolderMove = 0,
        FolderMoveForbiddenByServer = 1
    };
    struct PendingMsg
    {
        qint64 deadline = 0;
        QStringList messages;
    };
    static constexpr int GATHERING_MS = 100;

    static void add(MessageAggregator::MsgType type, const QString& msg);
    // Created once; the start-up makes it on the GUI thread.
    static MessageAggregator* getInstance();

    void concatenateMessage(MessageAggregator::MsgType type, const QString& msg);
    void display(MessageAggregator::MsgType type, const QStringList& messages);
    // The text of the box for these items (singular or plural); empty for an
    // unknown type.
    static QString text(MessageAggregator::MsgType type, const QStringList& messages);

signals:
    // Each box shown, for whoever follows them.
    void shown(MessageDialog* box);

public slots:
    void displayMessage();

private:
    MessageAggregator();
    void arm(int ms);

    QMap<MessageAggregator::MsgType, std::shared_ptr<PendingMsg>> pending;
    QMutex mutex;
};
