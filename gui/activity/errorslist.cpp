/*
 * Keeps a row for each error but creates card widgets only around the visible part. The add slots
 * store a recipe in rows_ and schedule a pass of follow_view, which builds the cards near the view
 * and drops the others. rows_ describes the rows and outlives their widgets, while built_ names
 * the rows that have a widget now; both use the item's address as key, so they must be cleaned
 * before an item is deleted. The slots hold mutex_, which is not recursive, so the private helpers
 * they call must not lock it again.
 */
#include "gui/activity/errorslist.h"

#include "gui/activity/activitypages.h"
#include "gui/activity/activityservices.h"
#include "gui/activity/errorcards.h"
#include "gui/tolvanelabels.h"

#include <QLabel>
#include <algorithm>

TolvaneErrorsList::TolvaneErrorsList(ErrorsTab* page) : QListWidget(page), page_(page)
{
    activity::name_if_unnamed(this, "TolvaneErrorsList");
    resize(400, 300);
    setFocusPolicy(Qt::NoFocus);
    setProperty("showDropIndicator", false);
    setWindowTitle(QStringLiteral("TolvaneErrorsList"));
    setMouseTracking(true);
    // Every card has the same size: the view places rows without asking each.
    setUniformItemSizes(true);
}

TolvaneErrorsList::~TolvaneErrorsList() = default;

// Linear search from the top, so the first row wins if an id occurs twice; -1 means no such row.
// The cast relies on add_card creating only TolvaneErrorsListItem rows.
int TolvaneErrorsList::row_of(unsigned int error_id) const
{
    for (int row = 0; row < count(); ++row) {
        const auto* line = static_cast<const TolvaneErrorsListItem*>(item(row));
        if (line->errorId() == error_id)
            return row;
    }
    return -1;
}

namespace {

// Rows built beyond the view on each side: a short scroll finds them ready.
constexpr int built_margin = 4;

} // namespace

// Can be called repeatedly: a row that already has a card returns that card, and a row without a
// recipe gives null.
ErrorBaseWidget* TolvaneErrorsList::build(QListWidgetItem* line)
{
    if (auto* shown = static_cast<ErrorBaseWidget*>(itemWidget(line)))
        return shown;
    const auto found = rows_.find(line);
    if (found == rows_.end())
        return nullptr;
    ErrorBaseWidget* made = found->second.make(this);
    // A rebuilt card starts with a fresh button, so a used action is disabled again here;
    // otherwise scrolling away and back would offer it twice.
    if (found->second.action_used)
        made->action_button()->setEnabled(false);
    setItemWidget(line, made);
    built_.insert(line);
    return made;
}

void TolvaneErrorsList::drop(QListWidgetItem* line)
{
    if (auto* shown = static_cast<ErrorBaseWidget*>(itemWidget(line))) {
        // Must be read before removeItemWidget, which discards the card and its button state with
        // it.
        rows_[line].action_used = !shown->action_button()->isEnabled();
        removeItemWidget(line);
    }
    built_.erase(line);
}

void TolvaneErrorsList::follow_view()
{
    // Cleared before the work, so a change that arrives during this pass can schedule another.
    follow_scheduled_ = false;
    if (count() == 0)
        return;
    const QModelIndex top = indexAt(QPoint(0, 0));
    const QModelIndex bottom = indexAt(QPoint(0, std::max(0, viewport()->height() - 1)));
    // With rows 175 high, a viewport of 700 and row 10 at its top, the bottom pixel 699 lies in
    // row 13, so rows 6 to 17 get cards. Without a row at the top, counting starts from row 0.
    const int first = std::max(0, (top.isValid() ? top.row() : 0) - built_margin);
    // No row at the bottom pixel means the rows end above it, so the last row is used; the clamp
    // keeps the margin inside the list.
    const int last = std::min(count() - 1, (bottom.isValid() ? bottom.row() : count() - 1) + built_margin);
    // Iterates over a copy because drop erases from built_, which would invalidate the iterator.
    for (QListWidgetItem* line : std::set<QListWidgetItem*>(built_)) {
        const int at = row(line);
        if (at < first || at > last)
            drop(line);
    }
    for (int at = first; at <= last; ++at)
        build(item(at));
}

// Merges requests: a thousand errors added in one go queue a single pass. The call is bound to
// this object, so Qt discards it if the list is destroyed first.
void TolvaneErrorsList::schedule_follow()
{
    if (follow_scheduled_)
        return;
    follow_scheduled_ = true;
    QMetaObject::invokeMethod(
        this, [this] { follow_view(); }, Qt::QueuedConnection);
}

void TolvaneErrorsList::scrollContentsBy(int dx, int dy)
{
    // The base must scroll first, since follow_view asks indexAt for the rows at the new position.
    QListWidget::scrollContentsBy(dx, dy);
    follow_view();
}

void TolvaneErrorsList::resizeEvent(QResizeEvent* event)
{
    QListWidget::resizeEvent(event);
    schedule_follow();
}

// May build a card far outside the view; the next follow_view drops it again, so do not keep the
// pointer.
ErrorBaseWidget* TolvaneErrorsList::card(unsigned int error_id)
{
    const int at = row_of(error_id);
    return at < 0 ? nullptr : card_at(at);
}

ErrorBaseWidget* TolvaneErrorsList::card_at(int at)
{
    // item() gives null for an index out of range, which is passed on as null.
    QListWidgetItem* line = item(at);
    return line == nullptr ? nullptr : build(line);
}

void TolvaneErrorsList::add_card(unsigned int error_id, recipe make)
{
    auto* line = new TolvaneErrorsListItem(this, error_id);
    line->setSizeHint(QSize(400, 175));
    // The pass that builds the card is queued, so the recipe is in place before it is needed.
    rows_[line].make = std::move(make);
    page_->empty_label()->hide();
    schedule_follow();
}

void TolvaneErrorsList::add_path2long_error(unsigned int error_id, const std::string& path,
                                            const std::string& platform_address,
                                            const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Captures by value: the recipe outlives this call and can run again after each drop, so
    // references to the arguments would dangle.
    add_card(error_id, [=](QWidget* parent) {
        return new PathTooLongErrorWidget(error_id, path, platform_address, callbacks, parent);
    });
}

void TolvaneErrorsList::add_invalid_case_error(unsigned int error_id, const std::string& path,
                                               const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(error_id,
             [=](QWidget* parent) { return new InvalidCaseErrorWidget(error_id, path, callbacks, parent); });
}

void TolvaneErrorsList::add_insufficient_remote_storage(
    unsigned int error_id, remote_storage_error_type::remote_storage_error_type kind,
    const std::string& folder_address, const std::string& folder_name, std::uint64_t used,
    std::uint64_t limit, const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(error_id, [=](QWidget* parent) {
        return new InsufficientRemoteStorageErrorWidget(error_id, kind, folder_address, folder_name, used,
                                                        limit, callbacks, parent);
    });
}

void TolvaneErrorsList::add_invalid_remote_name_error(unsigned int error_id, const std::string& path,
                                                      const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(error_id, [=](QWidget* parent) {
        return new InvalidRemoteNameErrorWidget(error_id, path, callbacks, parent);
    });
}

void TolvaneErrorsList::add_insufficient_local_storage(unsigned int error_id, const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(error_id, [=](QWidget* parent) {
        return new InsufficientLocalStorageErrorWidget(error_id, callbacks, parent);
    });
}

void TolvaneErrorsList::addInsufficientRemoteRight(unsigned int error_id, const std::string& path,
                                                   const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(error_id, [=](QWidget* parent) {
        return new InsufficientRemoteRightWidget(error_id, path, callbacks, parent);
    });
}

void TolvaneErrorsList::remove_error(unsigned int error_id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Counted before the row is taken, so 1 below means the list has just become empty.
    const int rows = count();
    const int at = row_of(error_id);
    if (at < 0)
        return;
    // takeItem hands ownership to the caller, hence the delete. Both containers are cleaned first,
    // as a later item could get the same address and inherit stale state.
    QListWidgetItem* line = takeItem(at);
    built_.erase(line);
    rows_.erase(line);
    delete line;
    if (rows == 1)
        page_->empty_label()->show();
    schedule_follow();
}

void TolvaneErrorsList::notify_error_retry_status(unsigned int error_id, bool succeeded)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const int at = row_of(error_id);
    if (at < 0)
        return;
    // An existing card handles the result itself. Without one, a failed retry only clears the
    // flag, so the next build leaves the button enabled; a success changes nothing.
    if (auto* shown = static_cast<ErrorBaseWidget*>(itemWidget(item(at))))
        shown->set_retry_status(succeeded);
    else if (!succeeded)
        rows_[item(at)].action_used = false;
}

void TolvaneErrorsList::wheelEvent(QWheelEvent* event)
{
    // Passed to the page instead of the base class, as are the key events below, so the list's own
    // handling of them does not run here.
    page_->propagate_wheel_event(event);
}

void TolvaneErrorsList::keyPressEvent(QKeyEvent* event)
{
    page_->propagate_key_press_event(event);
}

void TolvaneErrorsList::keyReleaseEvent(QKeyEvent* event)
{
    page_->propagate_key_release_event(event);
}
