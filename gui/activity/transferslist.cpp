/*
 * Keeps one list item per shown transfer, each carrying a row widget, sorted by the item's
 * operator<. Callers add, update and delete by transfer id, and each lookup walks the rows from
 * the top. The item's type tells which widget class it carries, so it is tested before a cast. The
 * tab's empty label is hidden on adding and shown again when the last row goes.
 */
#include "gui/activity/transferslist.h"

#include "gui/activity/activitypages.h"
#include "gui/activity/activityservices.h"
#include "gui/activity/transferrows.h"

#include <QLabel>

TolvaneTransfersListItem::TolvaneTransfersListItem(unsigned int id, transfertype type)
    : QListWidgetItem(nullptr, QListWidgetItem::UserType), type_(type), id_(id)
{
}

TolvaneTransfersListItem::~TolvaneTransfersListItem() = default;

// Waiting rows compare priority first, unless both are 0: priorities 2, 1 and 0 come out in that
// order, and two rows at 0 go by id. The cast needs every item in the list to be of this class.
bool TolvaneTransfersListItem::operator<(const QListWidgetItem& other) const
{
    const auto& that = static_cast<const TolvaneTransfersListItem&>(other);
    if (type_ == in_standby) {
        if (that.type_ == in_progress)
            return false;
        if (priority_ != 0 || that.priority_ != 0)
            return priority_ > that.priority_;
    } else if (that.type_ == in_standby) {
        return true;
    }
    return id_ < that.id_;
}

TolvaneTransfersList::TolvaneTransfersList(TransfersTab* tab) : QListWidget(tab), tab_(tab)
{
    activity::name_if_unnamed(this, "TolvaneTransfersList");
    resize(400, 300);
    setFocusPolicy(Qt::NoFocus);
    setDropIndicatorShown(false);
    setDragEnabled(false);
    setDragDropMode(QAbstractItemView::NoDragDrop);
    setWindowTitle(QStringLiteral("TolvaneTransfersList"));
    setMouseTracking(true);
    setSortingEnabled(true);
    sortItems(Qt::AscendingOrder);
}

TolvaneTransfersList::~TolvaneTransfersList() = default;

TolvaneTransfersListItem* TolvaneTransfersList::row(int index) const
{
    return static_cast<TolvaneTransfersListItem*>(item(index));
}

// The item must be in the list before setItemWidget() can attach the widget, and the list then
// owns both. The size hint is set by hand, as the view does not take it from the widget.
void TolvaneTransfersList::add_row(QWidget* widget, unsigned int id,
                                   TolvaneTransfersListItem::transfertype type)
{
    auto* line = new TolvaneTransfersListItem(id, type);
    addItem(line);
    line->setSizeHint(widget->size());
    setItemWidget(line, widget);
    tab_->empty_label()->hide();
    ++row_count_;
}

void TolvaneTransfersList::add_transfer_in_progress(unsigned int id, const std::string& path,
                                                    const std::string& size_text, double percent,
                                                    TransferDirection::TransferDirection direction,
                                                    const std::string& speed_text,
                                                    const std::string& eta_text, bool paused)
{
    // Beyond the limit the transfer is dropped, not queued; later updates or deletions for its id
    // find no row and do nothing.
    if (row_count_ >= max_rows)
        return;
    auto* widget = new TransferInProgress(id, path, size_text, direction, paused);
    widget->set_percent(percent);
    widget->set_speed(speed_text);
    widget->set_eta(eta_text);
    // The window is known only as a QObject, so signal and slot are matched by name at run time.
    // The queued call runs after the click handler has returned.
    if (QObject* window = tab_->main_window())
        connect(widget, SIGNAL(markTransfersAsUnpaused()), window, SLOT(markTransfersAsUnpaused()),
                Qt::QueuedConnection);
    add_row(widget, id, TolvaneTransfersListItem::in_progress);
}

void TolvaneTransfersList::add_transfer_in_standby(unsigned int id, const std::string& path)
{
    if (row_count_ >= max_rows)
        return;
    auto* widget = new TransferInStandby(id, path);
    connect(widget, &TransferInStandby::prioritizeTransfer, this, &TolvaneTransfersList::prioritizeTransfer,
            Qt::QueuedConnection);
    add_row(widget, id, TolvaneTransfersListItem::in_standby);
}

void TolvaneTransfersList::update_transfer_in_progress(unsigned int id, double percent,
                                                       const std::string& speed_text,
                                                       const std::string& eta_text)
{
    for (int index = 0; index < count(); ++index) {
        TolvaneTransfersListItem* line = row(index);
        if (line->type() != TolvaneTransfersListItem::in_progress || line->id() != id)
            continue;
        auto* widget = static_cast<TransferInProgress*>(itemWidget(line));
        widget->set_percent(percent);
        widget->set_speed(speed_text);
        widget->set_eta(eta_text);
        return;
    }
}

void TolvaneTransfersList::delete_transfer(unsigned int id)
{
    const int rows = count();
    for (int index = 0; index < rows; ++index) {
        if (row(index)->id() != id)
            continue;
        // takeItem() hands ownership to the caller, hence the delete. rows was counted before, so
        // 1 here means the list is now empty.
        delete takeItem(index);
        if (rows == 1)
            tab_->empty_label()->show();
        --row_count_;
        return;
    }
}

// Waiting rows are skipped: their widget is a TransferInStandby, for which the cast would be
// wrong.
void TolvaneTransfersList::mark_transfers_as_paused(bool paused)
{
    for (int index = 0; index < count(); ++index) {
        if (row(index)->type() == TolvaneTransfersListItem::in_progress)
            static_cast<TransferInProgress*>(itemWidget(row(index)))->make_paused(paused);
    }
}

void TolvaneTransfersList::prioritizeTransfer(unsigned int id)
{
    for (int index = 0; index < count(); ++index) {
        if (row(index)->id() != id)
            continue;
        // The rising counter makes the latest request the greatest: after ids 3 and then 5, they
        // hold 1 and 2, and 5 comes first. Changing the priority does not tell the view, so the
        // sort is called by hand.
        row(index)->set_priority(++priority_counter_);
        sortItems(Qt::AscendingOrder);
        return;
    }
}

// Wheel and key events are handed to the tab instead of the base class, so the list does not act
// on them itself.
void TolvaneTransfersList::wheelEvent(QWheelEvent* event)
{
    tab_->propagate_wheel_event(event);
}

void TolvaneTransfersList::keyPressEvent(QKeyEvent* event)
{
    tab_->propagate_key_press_event(event);
}

void TolvaneTransfersList::keyReleaseEvent(QKeyEvent* event)
{
    tab_->propagate_key_release_event(event);
}
