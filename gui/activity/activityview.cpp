/*
 * Assembles the activity view and wires it to the updater. The constructor registers the types
 * that queued signals carry, creates the three pages and hands them to the tab menu, which becomes
 * their parent. After that, follow() connects the updater's signals to the lists inside the pages:
 * batches of transfers are unpacked into one call per row, while recent paths and errors are
 * passed on as they arrive. The lists are then changed from this thread's event loop, not from
 * within the updater's emit.
 */
#include "gui/activity/activityview.h"

#include "gui/activity/activitypages.h"
#include "gui/activity/activityservices.h"
#include "gui/activity/errorslist.h"
#include "gui/activity/recentslist.h"
#include "gui/activity/transferslist.h"
#include "gui/shell/guiupdater.h"

ActivityView::ActivityView(QWidget* parent, QObject* main_window) : QWidget(parent)
{
    setObjectName(QStringLiteral("ActivityView"));
    resize(400, 215);
    // A queued signal stores copies of its arguments, and Qt looks up how to copy them by
    // registered type name. An unregistered type would make Qt drop the connection or the delivery
    // with just a warning, so a new queued signal with a new argument type needs its entry here,
    // before follow() is called.
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<error_callback>("error_callback");
    qRegisterMetaType<std::uint64_t>("std::uint64_t");
    qRegisterMetaType<remote_storage_error_type::remote_storage_error_type>(
        "remote_storage_error_type::remote_storage_error_type");
    qRegisterMetaType<std::list<std::string>>("std::list<std::string>");
    qRegisterMetaType<std::list<unsigned int>>("std::list<unsigned int>");
    qRegisterMetaType<std::list<transferinprogressaddedupdate>>("std::list<transferinprogressaddedupdate>");
    qRegisterMetaType<std::list<transferinprogressmodifiedupdate>>(
        "std::list<transferinprogressmodifiedupdate>");
    qRegisterMetaType<std::list<transferinstandbyaddedupdate>>("std::list<transferinstandbyaddedupdate>");
    menu_ = new ActivityTabMenu(this);
    // The pages start without a parent; add_tab gives them one, and from then on the menu deletes
    // them.
    transfers_ = new TransfersTab(nullptr, main_window);
    recents_ = new RecentsTab(nullptr);
    errors_ = new ErrorsTab(nullptr);
    const std::vector<QString> titles = {activity::text("TV_GUI_TRANSFERS_TAB"),
                                         activity::text("TV_GUI_RECENTS_TAB"),
                                         activity::text("TV_GUI_ERRORS_TAB")};
    // The font is chosen before the first add_tab because a tab takes it when it is created. The
    // order below also decides behaviour: index 0, the transfers, is shown first.
    menu_->unify_font_for_titles(titles);
    menu_->add_tab(titles[0], transfers_);
    menu_->add_tab(titles[1], recents_);
    menu_->add_tab(titles[2], errors_);
}

ActivityView::~ActivityView() = default;

// Call it once for an updater: Qt does not merge repeated connections, so a second call would
// deliver each batch twice.
void ActivityView::follow(GuiUpdater* updater)
{
    // The list is also the context object of the connections below. Qt drops them when the list is
    // destroyed, so the lambdas never run with a dangling captured pointer.
    TolvaneTransfersList* transfers = transfers_->list();
    // Each refresh: removals, new running rows, new waiting rows, updates.
    connect(
        updater, &GuiUpdater::deleteTransfers, transfers,
        [transfers](const std::list<unsigned int>& ids) {
            for (const unsigned int id : ids)
                transfers->delete_transfer(id);
        },
        Qt::QueuedConnection);
    // Queued calls from one thread run in the order they were emitted. An id that is removed and
    // then added in the same refresh therefore ends up in the list.
    connect(
        updater, &GuiUpdater::addTransfersInProgress, transfers,
        [transfers](const std::list<transferinprogressaddedupdate>& added) {
            for (const transferinprogressaddedupdate& t : added)
                transfers->add_transfer_in_progress(t.id, t.path, t.size_text, t.percent, t.direction,
                                                    t.speed_text, t.eta_text, t.paused);
        },
        Qt::QueuedConnection);
    connect(
        updater, &GuiUpdater::addTransfersInStandby, transfers,
        [transfers](const std::list<transferinstandbyaddedupdate>& added) {
            for (const transferinstandbyaddedupdate& t : added)
                transfers->add_transfer_in_standby(t.id, t.path);
        },
        Qt::QueuedConnection);
    connect(
        updater, &GuiUpdater::updateTransfersInProgress, transfers,
        [transfers](const std::list<transferinprogressmodifiedupdate>& changed) {
            for (const transferinprogressmodifiedupdate& t : changed)
                transfers->update_transfer_in_progress(t.id, t.percent, t.speed_text, t.eta_text);
        },
        Qt::QueuedConnection);
    connect(
        updater, &GuiUpdater::notifySyncIsPaused, transfers,
        [transfers](bool paused) { transfers->mark_transfers_as_paused(paused); }, Qt::QueuedConnection);

    TolvaneRecentsList* recents = recents_->list();
    connect(
        updater, &GuiUpdater::addRecentTransfers, recents,
        [recents](const std::list<std::string>& paths) { recents->add_recent_transfers(paths); },
        Qt::QueuedConnection);

    // These signals go straight to member functions, so a changed parameter on either side shows
    // up as a compile error unless it still converts.
    TolvaneErrorsList* errors = errors_->list();
    connect(updater, &GuiUpdater::notifyErrorDeleted, errors, &TolvaneErrorsList::remove_error,
            Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyPathTooLongError, errors, &TolvaneErrorsList::add_path2long_error,
            Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyInvalidCaseError, errors, &TolvaneErrorsList::add_invalid_case_error,
            Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyErrorRetryStatus, errors,
            &TolvaneErrorsList::notify_error_retry_status, Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyInsufficientRemoteStorage, errors,
            &TolvaneErrorsList::add_insufficient_remote_storage, Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyInvalidRemoteName, errors,
            &TolvaneErrorsList::add_invalid_remote_name_error, Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyInsufficientLocalStorage, errors,
            &TolvaneErrorsList::add_insufficient_local_storage, Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyInsufficientRemoteRight, errors,
            &TolvaneErrorsList::addInsufficientRemoteRight, Qt::QueuedConnection);
}
