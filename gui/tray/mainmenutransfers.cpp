// The main menu's transfer list: records in three tables (started, sized,
// finished) and one model row each.
#include "MiscClasses/logger.h"
#include "gui/shell/invalidnamenotices.h"
#include "gui/tray/mainmenuwidget.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QStandardItemModel>
#include <QTimer>
#include <iostream>

namespace {

// Notices share finished_ with ended transfers and are told apart by their type alone. A null
// record is no notice.
bool is_notice_of(const MainMenuWidget::TransferPtr& record, const QString& path)
{
    return record && record->type == TransferItem::InvalidFileName && record->path == path;
}

} // namespace

bool MainMenuWidget::hasInvalidChars(const QString& name)
{
    return invalidnamenotices::is_refused_name(name);
}

TransferItem* MainMenuWidget::itemAt(int row) const
{
    // A row out of range yields null, as does an item that is not a TransferItem, so callers test
    // the result and need no range check of their own.
    if (model_ == nullptr || row < 0 || row >= model_->rowCount())
        return nullptr;
    return dynamic_cast<TransferItem*>(model_->item(row, 0));
}

bool MainMenuWidget::isShown(const TransferPtr& record) const
{
    // A row of -1 marks a record that is listed but has no row in the model. A row past the end
    // also counts as not shown.
    return record && record->row >= 0 && model_ != nullptr && record->row < model_->rowCount();
}

TransferItem* MainMenuWidget::itemOf(const TransferPtr& record) const
{
    return isShown(record) ? itemAt(record->row) : nullptr;
}

// Does nothing for a hidden record. The model deletes the item with its row, so a TransferItem
// pointer fetched before this call must not be used after it.
void MainMenuWidget::removeRow(const TransferPtr& record)
{
    if (!isShown(record))
        return;
    const int row = record->row;
    model_->removeRow(row);
    // Marked hidden before the shift, so that the shift passes over this record if it is still in
    // a table.
    record->row = -1;
    updateRowIndicesAfterRemoval(row);
}

// Keeps the stored row numbers equal to the model's rows. With rows 0 to 3 and row 1 removed, the
// records at 2 and 3 become 1 and 2, and row 0 stays. All three tables are walked because any of
// them may hold rows below the removed one; a missed record would from then on update its
// neighbour's row.
void MainMenuWidget::updateRowIndicesAfterRemoval(int row)
{
    const auto shift = [row](const TransferPtr& record) {
        if (record && record->row > row)
            --record->row;
    };
    for (const TransferPtr& record : qAsConst(started_))
        shift(record);
    for (const TransferPtr& record : qAsConst(sized_))
        shift(record);
    for (const TransferPtr& record : qAsConst(finished_))
        shift(record);
}

// Removes the record from finished_ as well as returning it, so releaseItem() no longer finds it
// and the restarted transfer keeps its row. Invalid-name notices are passed over.
MainMenuWidget::TransferPtr MainMenuWidget::takeFinished(const QString& path)
{
    for (int i = 0; i < finished_.size(); ++i)
        if (finished_[i] && finished_[i]->type != TransferItem::InvalidFileName && finished_[i]->path == path)
            return finished_.takeAt(i);
    return {};
}

// A transfer that starts again keeps the row it already has.
void MainMenuWidget::restartRow(const TransferPtr& record, bool download)
{
    record->download = download;
    record->size = 0;
    record->done = 0;
    record->type = download ? TransferItem::Download : TransferItem::Upload;
    // The caller has already taken the record out of its former table. It goes into started_
    // before the row is looked up, because the fallback below searches that table for hidden
    // records.
    started_.insert(record->path, record);
    if (TransferItem* item = itemOf(record)) {
        item->init();
        item->setPath(record->path);
        item->setType(static_cast<TransferItem::Type>(record->type));
        item->setMaxValue(0);
        item->setValue(0);
        item->show();
        item->redraw();
    } else {
        // This gives a row to the first hidden record found in started_, which may be another one
        // than this.
        displayTransfer(TransferItem::Started);
    }
}

// The checks run in order of precedence: a notice for the path blocks the transfer, a second start
// is ignored, and a sized or finished record is reused with its row. What is left is a new path,
// which gets a new record and row. The lock is held throughout, so restartRow() and the helpers it
// calls take none themselves.
void MainMenuWidget::addTransfer(const QString& path, bool download)
{
    QMutexLocker lock(&listMutex_);
    for (const TransferPtr& record : qAsConst(finished_))
        if (is_notice_of(record, path)) {
            logger::log("[DEBUG] Skipping upload notification for " + path +
                        " - invalid filename notification exists");
            return;
        }
    if (started_.contains(path))
        return;
    // take() returns a null pointer for an unknown path, so one call both tests for the record and
    // removes it.
    if (TransferPtr listed = sized_.take(path)) {
        restartRow(listed, download);
        return;
    }
    if (TransferPtr ended = takeFinished(path)) {
        restartRow(ended, download);
        return;
    }
    TransferPtr record(new Transfer);
    record->path = path;
    record->download = download;
    started_.insert(path, record);
    auto* item = new TransferItem;
    item->init();
    item->setPath(path);
    record->type = download ? TransferItem::Download : TransferItem::Upload;
    item->setType(static_cast<TransferItem::Type>(record->type));
    item->setMaxValue(0);
    item->setValue(0);
    item->show();
    model_->appendRow(item);
    // The model owns the item from here on. The row was appended, so it is the last one: with 3
    // rows its index is 2.
    record->row = model_->rowCount() - 1;
}

// Moves the record from started_ to sized_. A second size for the same path finds nothing in
// started_ and is merely printed as unknown, so the first size stands until the transfer restarts.
void MainMenuWidget::updateTransferSize(const QString& path, quint64 size)
{
    if (!started_.contains(path)) {
        std::cout << "update size error '" << path.toStdString() << "' unknown" << std::endl;
        return;
    }
    const TransferPtr record = started_.take(path);
    if (!record) {
        std::cout << "update size error '" << path.toStdString() << "' null" << std::endl;
        return;
    }
    record->size = size;
    sized_.insert(path, record);
    if (TransferItem* item = itemOf(record)) {
        item->setMaxValue(size);
        // A hidden record leads to one hidden sized record being given a row; it had to be in
        // sized_ first for that search to see it.
        item->redraw();
    } else if (!isShown(record)) {
        displayTransfer(TransferItem::InProgress);
    }
}

void MainMenuWidget::updateTransfer(const QString& path, quint64 bytesDone)
{
    // Progress counts once the size is known: for a path still in started_ it is printed as
    // unknown and dropped.
    const auto found = sized_.constFind(path);
    if (found == sized_.constEnd()) {
        std::cout << "update progress error '" << path.toStdString() << "' unknown" << std::endl;
        return;
    }
    const TransferPtr& record = found.value();
    if (!record) {
        std::cout << "update progress error '" << path.toStdString() << "' null" << std::endl;
        return;
    }
    // Stored even when the record has no row, so updateItemData() can show the right progress if
    // it gets one later.
    record->done = bytesDone;
    if (TransferItem* item = itemOf(record)) {
        item->setValue(bytesDone);
        item->redraw();
    }
}

void MainMenuWidget::removeTransfer(const QString& path)
{
    QMutexLocker lock(&listMutex_);
    TransferPtr record = sized_.take(path);
    // A transfer may end before its size was announced, in which case the record is still in
    // started_.
    if (!record)
        record = started_.take(path);
    // A record without a row is dropped here: it has left both tables and there is nothing to show
    // as finished.
    if (!record || !isShown(record))
        return;
    if (TransferItem* item = itemOf(record)) {
        item->setState(TransferItem::Finished);
        item->redraw();
    }
    if (!finished_.contains(record))
        finished_.append(record);
    // The finished row stays visible for this delay. The timer is not tied to the record; it frees
    // the first finished transfer in the list when it fires. With this widget as context, it does
    // not fire after the widget is gone.
    QTimer::singleShot(releaseDelayMs_, this, &MainMenuWidget::releaseItem);
}

void MainMenuWidget::releaseItem()
{
    QMutexLocker lock(&listMutex_);
    const auto releasable = [](const TransferPtr& record) {
        return record && record->type != TransferItem::InvalidFileName;
    };
    const auto first = std::find_if(finished_.begin(), finished_.end(), releasable);
    // An earlier run, a purge or a restart may have emptied the list before this timer fired.
    if (first == finished_.end())
        return;
    const TransferPtr record = *first;
    finished_.erase(first);
    // A freed row makes room for one record that is waiting without a row.
    if (isShown(record)) {
        removeRow(record);
        displayTransfer();
    }
    // The others do not wait for their own delay: after the first release they go one per turn of
    // the event loop. With three finished transfers, the second and third follow through
    // zero-delay timers, and their own timers later find nothing of theirs.
    if (std::any_of(finished_.cbegin(), finished_.cend(), releasable))
        QTimer::singleShot(0, this, &MainMenuWidget::releaseItem);
}

// The chain stops at the first success, so at most one row is added. Running transfers come before
// finished ones, and those before started ones.
bool MainMenuWidget::displayTransfer()
{
    return displayTransfer(TransferItem::InProgress) || displayTransfer(TransferItem::Finished) ||
           displayTransfer(TransferItem::Started);
}

// Finished records are searched in list order, while the two hash tables yield no particular
// order. A state other than Finished or InProgress searches started_.
MainMenuWidget::TransferPtr MainMenuWidget::getFirstHiddenTransfer(TransferItem::State state) const
{
    const auto hidden = [](const TransferPtr& record) { return record && record->row < 0; };
    if (state == TransferItem::Finished) {
        const auto found = std::find_if(finished_.cbegin(), finished_.cend(), hidden);
        return found == finished_.cend() ? TransferPtr() : *found;
    }
    const QHash<QString, TransferPtr>& table = state == TransferItem::InProgress ? sized_ : started_;
    for (const TransferPtr& record : table)
        if (hidden(record))
            return record;
    return {};
}

bool MainMenuWidget::displayTransfer(TransferItem::State state)
{
    const TransferPtr record = getFirstHiddenTransfer(state);
    if (!record || model_ == nullptr)
        return false;
    auto* item = new TransferItem;
    item->init();
    model_->appendRow(item);
    // Must be set before updateItemData(), which finds the new item through the record's row.
    record->row = model_->rowCount() - 1;
    updateItemData(record);
    return true;
}

void MainMenuWidget::updateItemData(const TransferPtr& record)
{
    TransferItem* item = itemOf(record);
    if (item == nullptr)
        return;
    item->setPath(record->path);
    record->type = record->download ? TransferItem::Download : TransferItem::Upload;
    item->setType(static_cast<TransferItem::Type>(record->type));
    item->setMaxValue(record->size);
    item->setValue(record->done);
    item->show();
    item->redraw();
}

void MainMenuWidget::purgeNonErrorTransfers()
{
    QMutexLocker lock(&listMutex_);
    for (QHash<QString, TransferPtr>* table : {&started_, &sized_}) {
        // Rows are removed while the other records still count for the shift.
        const QList<TransferPtr> records = table->values();
        // The loop runs over a copy of the values, and the table is cleared after it, when the
        // rows are gone.
        for (const TransferPtr& record : records)
            if (record && isShown(record))
                removeRow(record);
        table->clear();
    }
    // Walked backwards so that removing an entry does not move those still to be visited. For
    // transfer, notice, transfer, index 2 goes, index 1 is kept and index 0 goes.
    for (int i = finished_.size() - 1; i >= 0; --i) {
        const TransferPtr record = finished_[i];
        if (!record || record->type == TransferItem::InvalidFileName)
            continue;
        removeRow(record);
        finished_.removeAt(i);
    }
}

void MainMenuWidget::addInvalidFileNameNotification(const QString&, const QString& path)
{
    logger::log("[DEBUG] addInvalidFileNameNotification called for: " + path);
    for (const TransferPtr& record : qAsConst(finished_))
        if (is_notice_of(record, path)) {
            logger::log("[DEBUG] Already have notification for: " + path);
            return;
        }
    // A refused file is not also listed as a transfer: its record leaves the table and its row is
    // removed before the notice gets one. addTransfer() then keeps the path out while the notice
    // stands.
    for (QHash<QString, TransferPtr>* table : {&started_, &sized_})
        if (table->contains(path)) {
            const TransferPtr record = table->take(path);
            removeRow(record);
        }
    auto* item = new TransferItem;
    item->setType(TransferItem::InvalidFileName);
    item->setPath(path);
    item->setState(TransferItem::Finished);
    item->setMaxValue(0);
    item->setValue(0);
    item->show();
    model_->appendRow(item);
    item->redraw();
    TransferPtr record(new Transfer);
    record->path = path;
    record->row = model_->rowCount() - 1;
    record->type = TransferItem::InvalidFileName;
    finished_.prepend(record);
    logger::log("[DEBUG] Successfully created notification for: " + path);
    // The timer repeats until the notice is removed. The lambda keeps its own copy of the path,
    // and the record keeps the timer so that removal and the destructor can stop it.
    auto* timer = new QTimer(this);
    timer->setInterval(INVALID_NAME_CHECK_MS);
    record->checkTimer = timer;
    connect(timer, &QTimer::timeout, this, [this, path, timer] { checkInvalidFile(path, timer); });
    timer->start();
}

void MainMenuWidget::checkInvalidFile(const QString& path, QTimer* timer)
{
    logger::log("[DEBUG] Timer checking file: " + path);
    const QFileInfo info(path);
    // exists() follows links and is false for a link whose target is missing; the second test
    // keeps the notice for such a link. Renaming the file makes this path vanish, which ends the
    // notice through the other branch.
    if (info.exists() || info.isSymLink()) {
        const bool invalid = hasInvalidChars(info.fileName());
        logger::log(QStringLiteral("[DEBUG] File exists, hasInvalidChars: ") +
                    (invalid ? QStringLiteral("true") : QStringLiteral("false")) + " for: " + path);
        if (invalid)
            return;
        logger::log("[DEBUG] File now has valid name, removing notification: " + path);
    } else {
        logger::log("[DEBUG] File no longer exists, removing notification: " + path);
    }
    timer->stop();
    removeInvalidFileNameNotification(path);
}

void MainMenuWidget::removeInvalidFileNameNotification(const QString& path)
{
    QMutexLocker lock(&listMutex_);
    logger::log("[DEBUG] removeInvalidFileNameNotification called for: " + path);
    for (int i = finished_.size() - 1; i >= 0; --i) {
        // A copy of the pointer, so the record outlives its removal from the list.
        const TransferPtr record = finished_[i];
        if (!is_notice_of(record, path))
            continue;
        logger::log("[DEBUG] Found and removing notification for: " + path);
        // Runs from within this timer's own timeout when checkInvalidFile() calls it.
        // deleteLater() lets that signal finish first; deleting at once would also destroy the
        // lambda whose captured path is still in use here.
        if (record->checkTimer != nullptr) {
            record->checkTimer->stop();
            record->checkTimer->deleteLater();
            record->checkTimer = nullptr;
        }
        removeRow(record);
        finished_.removeAt(i);
        // One pass is enough, since addInvalidFileNameNotification() refuses a second notice for
        // the same path.
        return;
    }
}
