/*
 * Turns the updater's signals into notices for the user. Finished transfers go straight to the
 * desktop notifier, while errors are first gathered by kind in errors_ and told when burst_ runs
 * out. Both routes are queued to this object's thread, so the map and the timer are touched only
 * there. follow has to be called for anything to arrive from the updater.
 */
#include "gui/shell/usernotices.h"

#include "gui/desktopnotifier.h"
#include "gui/notification.h"
#include "gui/shell/guiupdater.h"
#include "gui/shell/tolvanenotification.h"

namespace {

const QString notice_title = QStringLiteral("Tolvane");

} // namespace

user_notices::user_notices(QObject* parent) : QObject(parent)
{
    burst_.setSingleShot(true);
    burst_.setInterval(ERROR_BURST_MS);
    connect(&burst_, &QTimer::timeout, this, &user_notices::tell_errors);
}

void user_notices::follow(GuiUpdater* updater)
{
    connect(updater, &GuiUpdater::notifyTransfer, this, &user_notices::transferDone, Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyTransfers, this, &user_notices::transfersDone, Qt::QueuedConnection);
    // Runs in the emitting thread, because the connections below are direct, and only posts the
    // call. errorAdded must run in this object's thread, as a QTimer can only be started from its
    // own. The various causes all become the one generic kind.
    const auto generic = [this] {
        QMetaObject::invokeMethod(
            this, [this] { errorAdded(generic_error); }, Qt::QueuedConnection);
    };
    connect(updater, &GuiUpdater::notifyPathTooLongError, this, generic, Qt::DirectConnection);
    connect(updater, &GuiUpdater::notifyInvalidCaseError, this, generic, Qt::DirectConnection);
    connect(updater, &GuiUpdater::notifyPathTooLongAtInit, this, generic, Qt::DirectConnection);
    connect(updater, &GuiUpdater::notifyInsufficientRemoteStorage, this, generic, Qt::DirectConnection);
    connect(updater, &GuiUpdater::notifyInvalidRemoteName, this, generic, Qt::DirectConnection);
    connect(updater, &GuiUpdater::notifyInsufficientLocalStorage, this, generic, Qt::DirectConnection);
    connect(
        updater, &GuiUpdater::notifyInsufficientRemoteRight, this,
        [this] {
            QMetaObject::invokeMethod(
                this, [this] { errorAdded(remote_right_error); }, Qt::QueuedConnection);
        },
        Qt::DirectConnection);
}

// The texts of the legacy popup's kinds.
QString user_notices::transfers_text(unsigned int count)
{
    // PathsUpdate expects the count as text.
    return TolvaneNotification::shown_text(TolvaneNotification::PathsUpdate, std::to_string(count));
}

QString user_notices::transfer_text(const std::string& path)
{
    return TolvaneNotification::shown_text(TolvaneNotification::PathUpdate, path);
}

QString user_notices::error_text(error_kind kind)
{
    return TolvaneNotification::shown_text(kind == remote_right_error ? TolvaneNotification::RemoteRightError
                                                                      : TolvaneNotification::GenericError,
                                           std::string());
}

void user_notices::transferDone(const std::string& path)
{
    desktop_notifier::in_use()->notify(notice_title, transfer_text(path));
}

void user_notices::transfersDone(unsigned int count)
{
    desktop_notifier::in_use()->notify(notice_title, transfers_text(count));
}

// A kind seen for the first time starts from 0 in the map, so the increment also creates its
// entry.
void user_notices::errorAdded(int kind)
{
    ++errors_[kind];
    // Started by the first error of a burst and not pushed back by the
    // others: a steady stream still gives one notice a second.
    if (!burst_.isActive())
        burst_.start();
}

// Gives one notice for each kind, whatever its count: five generic errors and two of remote rights
// make two notices, the generic one first by key order.
void user_notices::tell_errors()
{
    for (const auto& counted : errors_)
        Notification::add(notice_title, error_text(static_cast<error_kind>(counted.first)), QString());
    // Without this, the next burst would repeat the kinds of this one.
    errors_.clear();
}
