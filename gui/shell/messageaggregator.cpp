/*
 * Gathers warnings by type and shows each group in one box. concatenateMessage appends an item,
 * pushes the group's deadline back and arms a timer; displayMessage then shows the groups whose
 * deadline has passed and arms a new timer for the nearest one left. Both work on the pending map
 * under the same mutex, so items may be added from other threads while the boxes are made on the
 * GUI thread.
 */
#include "gui/shell/messageaggregator.h"

#include "MiscClasses/internationalizationmanager.h"
#include "gui/guithreadtimer.h"
#include "gui/shell/messagedialog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QMutexLocker>
#include <algorithm>

MessageAggregator::MessageAggregator() : QObject(nullptr)
{
    // The first caller may be on another thread; the object is tied to the application's thread
    // all the same.
    if (QCoreApplication* app = QCoreApplication::instance())
        moveToThread(app->thread());
}

MessageAggregator* MessageAggregator::getInstance()
{
    static MessageAggregator* const instance = new MessageAggregator();
    return instance;
}

void MessageAggregator::add(MessageAggregator::MsgType type, const QString& msg)
{
    getInstance()->concatenateMessage(type, msg);
}

void MessageAggregator::concatenateMessage(MessageAggregator::MsgType type, const QString& msg)
{
    QMutexLocker lock(&mutex);
    std::shared_ptr<PendingMsg>& record = pending[type];
    if (!record)
        record = std::make_shared<PendingMsg>();
    // Each item restarts the wait of its whole group. With items at 0 and 60 ms the deadline is
    // 160: a pass at 100 finds 60 ms left and shows nothing.
    record->deadline = QDateTime::currentMSecsSinceEpoch() + GATHERING_MS;
    record->messages.append(msg);
    arm(GATHERING_MS);
}

void MessageAggregator::arm(int ms)
{
    // Precise: a coarse timer may fire before the deadline.
    start_on_gui_thread(
        ms, [this] { displayMessage(); }, Qt::PreciseTimer);
}

void MessageAggregator::displayMessage()
{
    QMutexLocker lock(&mutex);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    qint64 earliest_wait = -1;
    for (auto it = pending.begin(); it != pending.end(); ++it) {
        PendingMsg& record = *it.value();
        // A shown group keeps its record with an empty list, so it must be skipped here or it
        // would be displayed again.
        if (record.messages.isEmpty())
            continue;
        if (now >= record.deadline) {
            display(it.key(), record.messages);
            record.messages.clear();
        } else {
            const qint64 wait = record.deadline - now;
            // The shortest wait wins: with 40 and 70 ms left, the next pass comes in 40 and rearms
            // for the other group.
            earliest_wait = earliest_wait < 0 ? wait : std::min(earliest_wait, wait);
        }
    }
    // A timer that fired early: the group is not left waiting for an item
    // that may never come.
    if (earliest_wait >= 0)
        arm(static_cast<int>(earliest_wait));
}

QString MessageAggregator::text(MessageAggregator::MsgType type, const QStringList& messages)
{
    static const char* const singular[] = {"WARNING_INVALID_LOCAL_FOLDER_MOVE",
                                           "WARNING_FOLDER_MOVE_FORBIDDEN_BY_SERVER"};
    static const char* const plural[] = {"WARNING_INVALID_LOCAL_FOLDER_MOVES",
                                         "WARNING_FOLDER_MOVES_FORBIDDEN_BY_SERVER"};
    // Must precede the lookups below, where the type is used as an index into two-entry arrays.
    // Those arrays follow the order of the enum values.
    if (type != InvalidLocalFolderMove && type != FolderMoveForbiddenByServer)
        return QString();
    const bool one = messages.size() == 1;
    const std::string key = one ? singular[type] : plural[type];
    const QString items = messages.join(QLatin1Char('\n'));
    return QString::fromStdString(
        internationalizationmanager::get_instance()->get_translation_for(key, items.toStdString()));
}

void MessageAggregator::display(MessageAggregator::MsgType type, const QStringList& messages)
{
    const QString message = text(type, messages);
    if (message.isEmpty())
        return;
    auto* box = new MessageDialog(MessageDialog::Alert, MessageDialog::Ok, message, nullptr);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setDetails(messages.join(QLatin1Char('\n')));
    box->setModal(true);
    // show() returns at once, whereas exec() would keep the mutex held by displayMessage until the
    // user closed the box.
    box->show();
    box->raise();
    box->activateWindow();
    emit shown(box);
}

void aggregate_move_refused(const std::string& path)
{
    MessageAggregator::add(MessageAggregator::FolderMoveForbiddenByServer, QString::fromStdString(path));
}
