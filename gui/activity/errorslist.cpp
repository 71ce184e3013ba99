#include "gui/activity/errorslist.h"

#include "gui/activity/activitypages.h"
#include "gui/activity/activityservices.h"
#include "gui/activity/errorcards.h"
#include "gui/tolvanelabels.h"

#include <QLabel>

TolvaneErrorsList::TolvaneErrorsList(ErrorsTab* page) : QListWidget(page), page_(page)
{
    activity::name_if_unnamed(this, "TolvaneErrorsList");
    resize(400, 300);
    setFocusPolicy(Qt::NoFocus);
    setProperty("showDropIndicator", false);
    setWindowTitle(QStringLiteral("TolvaneErrorsList"));
    setMouseTracking(true);
}

TolvaneErrorsList::~TolvaneErrorsList() = default;

int TolvaneErrorsList::row_of(unsigned int error_id) const
{
    for (int row = 0; row < count(); ++row) {
        const auto* line = static_cast<const TolvaneErrorsListItem*>(item(row));
        if (line->errorId() == error_id)
            return row;
    }
    return -1;
}

ErrorBaseWidget* TolvaneErrorsList::card(unsigned int error_id) const
{
    const int row = row_of(error_id);
    return row < 0 ? nullptr : static_cast<ErrorBaseWidget*>(itemWidget(item(row)));
}

void TolvaneErrorsList::add_card(ErrorBaseWidget* card)
{
    auto* line = new TolvaneErrorsListItem(this, card->error_id());
    line->setSizeHint(card->size());
    setItemWidget(line, card);
    page_->empty_label()->hide();
}

void TolvaneErrorsList::add_path2long_error(unsigned int error_id, const std::string& path,
                                            const std::string& platform_address, const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(new PathTooLongErrorWidget(error_id, path, platform_address, callbacks, this));
}

void TolvaneErrorsList::add_invalid_case_error(unsigned int error_id, const std::string& path,
                                               const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(new InvalidCaseErrorWidget(error_id, path, callbacks, this));
}

void TolvaneErrorsList::add_insufficient_remote_storage(unsigned int error_id,
                                                        remote_storage_error_type::remote_storage_error_type kind,
                                                        const std::string& folder_address,
                                                        const std::string& folder_name, std::uint64_t used,
                                                        std::uint64_t limit, const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(new InsufficientRemoteStorageErrorWidget(error_id, kind, folder_address, folder_name, used, limit,
                                                      callbacks, this));
}

void TolvaneErrorsList::add_invalid_remote_name_error(unsigned int error_id, const std::string& path,
                                                      const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(new InvalidRemoteNameErrorWidget(error_id, path, callbacks, this));
}

void TolvaneErrorsList::add_insufficient_local_storage(unsigned int error_id, const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(new InsufficientLocalStorageErrorWidget(error_id, callbacks, this));
}

void TolvaneErrorsList::addInsufficientRemoteRight(unsigned int error_id, const std::string& path,
                                                   const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    add_card(new InsufficientRemoteRightWidget(error_id, path, callbacks, this));
}

void TolvaneErrorsList::remove_error(unsigned int error_id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const int rows = count();
    const int row = row_of(error_id);
    if (row < 0)
        return;
    delete takeItem(row);
    if (rows == 1)
        page_->empty_label()->show();
}

void TolvaneErrorsList::notify_error_retry_status(unsigned int error_id, bool succeeded)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    const int row = row_of(error_id);
    if (row >= 0)
        static_cast<ErrorBaseWidget*>(itemWidget(item(row)))->set_retry_status(succeeded);
}

void TolvaneErrorsList::wheelEvent(QWheelEvent* event)
{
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
