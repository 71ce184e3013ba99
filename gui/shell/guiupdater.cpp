/*
 * Polls the engine twice a second on a thread of its own and turns what it reads into signals.
 * guiRefresh() is the hub: it reads the event count, the connection state and the settings, picks
 * the tray signal, then goes through the log messages, the transfers, the dispatched messages, the
 * popup text and last the follower. Between refreshes the object remembers transfer states,
 * running paths and transfer notices not yet shown, and compares new readings with them. These
 * fields have no lock, so the handlers must not run on two threads at once.
 */
#include "gui/shell/guiupdater.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/loggingtypes.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"
#include "engine/EventManager.h"
#include "storage/configurationmanager.h"

#include "gui/shell/takenrecords.h"

#include <QTimer>
#include <algorithm>
#include <limits>
#include <memory>

namespace {

namespace keys = containerkeys;

std::string tray_text(const char* key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

} // namespace

void log_unreadable_record(const std::string& where, const std::exception& e)
{
    logger::warning_log("[GUI] Message du bus illisible (" + where + ") ignore : " + e.what());
}

std::string transfer_eta_string(const TransferInfo& transfer)
{
    if (transfer.state != TransferInfo::IN_PROGRESS)
        return std::string();
    // The sizes are unsigned: without the test, a transfer that has done more than its size would
    // wrap to a huge remainder.
    const std::uint64_t remaining = transfer.size > transfer.done ? transfer.size - transfer.done : 0;
    const double speed = transfer.get_speed();
    // Keeps the division below away from a zero speed. With 1000 to transfer, 400 done and a speed
    // of 200, the estimate is 600 / 200 = 3.
    if (speed == 0 || remaining == 0)
        return std::string();
    return conversions::time_double_to_estimate_string(static_cast<double>(remaining) / speed);
}

serviceslot<guiupdater_follower>& guiupdater_follower_slot()
{
    static serviceslot<guiupdater_follower> slot;
    return slot;
}

guiupdater_sources guiupdater_sources::program()
{
    guiupdater_sources sources;
    sources.events_count = [] {
        const EventManager* engine = EventManager::getInstance();
        // The three counters are read one after the other and may not agree, so the sum can fall
        // below zero. 1 + 0 - 2 gives -1, which is returned as 0 and not as a huge unsigned
        // number.
        const int count =
            engine->getPendingEventNumber() + engine->getProcessEventNumber() - engine->getHiddenEvent();
        return count > 0 ? static_cast<unsigned int>(count) : 0u;
    };
    sources.connection_state = [] { return apimanager::get_instance()->get_connection_state(); };
    sources.settings = [] { return configurationmanager::get_instance()->get_config(); };
    return sources;
}

GuiUpdater::GuiUpdater(guiupdater_sources sources) : QThread(nullptr), sources_(std::move(sources))
{
    setObjectName(QStringLiteral("GuiUpdater"));
}

GuiUpdater::~GuiUpdater()
{
    // A QThread must not be destroyed while it runs, so the thread is joined first.
    stop();
}

// Can be called again, or before the thread was started. It must come from another thread, since a
// thread cannot wait for itself.
void GuiUpdater::stop()
{
    if (!isRunning())
        return;
    quit();
    wait();
}

void GuiUpdater::run()
{
    // The timer belongs to this thread; the refresh runs here although the
    // object itself belongs to the thread that made it.
    QTimer timer;
    // An automatic connection would queue the refresh to the thread that made the object, since
    // that is where the object lives.
    connect(&timer, &QTimer::timeout, this, &GuiUpdater::guiRefresh, Qt::DirectConnection);
    timer.setInterval(REFRESH_MS);
    timer.start();
    // The first refresh comes at once: the engine's start waits for the
    // connection state it reports.
    guiRefresh();
    exec();
    timer.stop();
}

unsigned int GuiUpdater::get_events_count()
{
    return sources_.events_count ? sources_.events_count() : 0;
}

unsigned int GuiUpdater::handle_connexion_state()
{
    // Without a source the state is reported as disconnected.
    const unsigned int state = sources_.connection_state
                                   ? sources_.connection_state()
                                   : static_cast<unsigned int>(brinx::connectionstate::disconnected);
    emit sendConnexionState(state);
    return state;
}

void GuiUpdater::guiRefresh()
{
    const unsigned int events = get_events_count();
    const unsigned int state = handle_connexion_state();
    // One copy serves the whole refresh, so a change of settings made meanwhile counts from the
    // next one.
    const userconfig settings = sources_.settings ? sources_.settings() : userconfig();
    switch (state) {
    case brinx::connectionstate::disconnected:
        emit sendDisconnectedTray();
        break;
    case brinx::connectionstate::connected:
        // Connected covers two cases: events left to handle show as synchronising, none as
        // connected.
        if (events != 0)
            emit sendSynchronisingTray();
        else
            emit sendConnectedTray();
        break;
    case brinx::connectionstate::connected_paused:
        emit sendPausedTray();
        break;
    case brinx::connectionstate::connected_no_task:
        emit sendNoTray();
        break;
    // An unknown state sends no tray signal.
    default:
        break;
    }
    handle_log_messages(events, settings);
    handle_transfers();
    handle_dispatched_msgs();
    handle_tray_popup_refresh();
    // The shared pointer keeps the follower alive during the call, even if the slot is given
    // another one meanwhile.
    if (const std::shared_ptr<guiupdater_follower> follower = guiupdater_follower_slot().get())
        (*follower)();
}

void GuiUpdater::handle_log_messages(unsigned int events_count, const userconfig& settings)
{
    taken_records taken(msgdispatch::get_instance()->get_group(keys::GUI_MSGS, true));

    bool notices_wanted = settings.transfersNotifications;
    // Transfer notices that arrive while muted are dropped, not put off. A mute that has run out
    // is cleared, so that later refreshes skip the comparison.
    if (notices_wanted && notifications_muted_until_.isValid()) {
        if (notifications_muted_until_ >= QDateTime::currentDateTime())
            notices_wanted = false;
        else
            notifications_muted_until_ = QDateTime();
    }

    for (const record* message : taken.all()) {
        // The try is inside the loop, so an unreadable record costs itself and not the ones after
        // it.
        try {
            switch (message->get<guilogging::guilogging>(keys::TYPE)) {
            case guilogging::STATUS:
                emit sendState(message->get<std::string>(keys::MESSAGE));
                break;
            case guilogging::ERROR:
                emit sendErrorMessage(message->get<std::string>(keys::MESSAGE));
                break;
            case guilogging::TRANSFER:
                if (notices_wanted) {
                    const std::string path = message->get<std::string>(keys::MESSAGE);
                    // The count before the increment is tested, so the path kept is that of the
                    // first notice; later ones add to the number alone.
                    if (pending_notice_count_++ == 0)
                        first_pending_notice_ = path;
                }
                break;
            case guilogging::LOCK:
                // Lock notices follow their own setting and ignore the mute.
                if (settings.locksNotifications)
                    emit notifyLock(message->get<std::string>(keys::MESSAGE));
                break;
            default:
                break;
            }
        } catch (const std::exception& e) {
            log_unreadable_record(keys::GUI_MSGS, e);
        }
    }

    ++notice_ticks_;
    // Groups notices that come close together. After a refresh with none pending the counter is 0,
    // so a new notice makes it 1 and goes out when it reaches 4, three refreshes or about 1.5
    // seconds later. Three files finished by then give one notifyTransfers(3). While events remain
    // the notices keep waiting, and go out at the first refresh without any.
    if (notice_ticks_ >= 4 && events_count == 0) {
        if (pending_notice_count_ >= 2)
            emit notifyTransfers(static_cast<unsigned int>(pending_notice_count_));
        else if (pending_notice_count_ == 1)
            emit notifyTransfer(first_pending_notice_);
        pending_notice_count_ = 0;
        first_pending_notice_.clear();
    }
    // The wait is counted from the first pending notice, so the counter goes back to 0 as long as
    // there is none.
    if (pending_notice_count_ == 0)
        notice_ticks_ = 0;
}

void GuiUpdater::handle_transfers()
{
    ConnectionSpeedManager* table = ConnectionSpeedManager::get_instance();
    // The first refresh reads the whole table, the next ones what changed.
    ConnectionSpeedManager::transfer_table current =
        table->take_changed_transfers(!followed_, running_paths_);
    followed_ = true;
    // purge holds the ids to delete from the table, removed those the windows must drop. A
    // transfer that leaves the standby list to start goes into removed alone.
    std::list<unsigned int> purge;
    std::list<unsigned int> removed;
    std::list<std::string> recent;
    std::list<transferinstandbyaddedupdate> standby;
    std::list<transferinprogressaddedupdate> added;
    std::list<transferinprogressmodifiedupdate> modified;

    const auto added_record = [](const TransferInfo& t, bool paused) {
        transferinprogressaddedupdate update;
        update.id = t.id;
        update.path = t.path;
        update.size_text = conversions::data_size_uintmax_to_string(t.size);
        // An empty file would divide zero by zero, so it shows 0 percent; 50 done out of 200 gives
        // 25.
        update.percent = t.size == 0 ? 0 : static_cast<double>(t.done) / static_cast<double>(t.size) * 100;
        update.direction = t.direction;
        update.speed_text = conversions::connection_speed_double_to_string(t.get_speed());
        update.eta_text = paused ? std::string() : transfer_eta_string(t);
        update.paused = paused;
        return update;
    };

    for (const auto& path : current) {
        for (auto t = path.second.begin(); t != path.second.end(); ++t) {
            const auto before = previous_states_.find(t->id);
            const bool known = before != previous_states_.end();
            // A transfer can start and end between two refreshes. It then goes into removed
            // without ever having been added, so receivers of deleteTransfers must accept ids they
            // do not know.
            if (t->state == TransferInfo::DONE || t->state == TransferInfo::FAILED) {
                purge.push_back(t->id);
                removed.push_back(t->id);
                // Uploads and failed transfers do not enter the recent list.
                if (t->state == TransferInfo::DONE && t->direction == TransferDirection::DOWNLOAD)
                    recent.push_back(t->path);
                if (known)
                    previous_states_.erase(before);
                continue;
            }
            // Must be read before the stored state is overwritten just below, or the change from
            // pending would be lost.
            const bool was_pending = known && before->second == TransferInfo::PENDING;
            if (known)
                before->second = t->state;
            else
                previous_states_.emplace(t->id, t->state);
            if (known) {
                // Leaving standby is told as a removal and an addition under the same id, because
                // the two lists have separate signals.
                if (t->state == TransferInfo::IN_PROGRESS && was_pending) {
                    removed.push_back(t->id);
                    added.push_back(added_record(*t, false));
                } else if (t->state == TransferInfo::IN_PROGRESS) {
                    transferinprogressmodifiedupdate update;
                    update.id = t->id;
                    update.percent =
                        t->size == 0 ? 0 : static_cast<double>(t->done) / static_cast<double>(t->size) * 100;
                    update.speed_text = conversions::connection_speed_double_to_string(t->get_speed());
                    update.eta_text = transfer_eta_string(*t);
                    modified.push_back(update);
                } else if (t->state == TransferInfo::PAUSED && was_pending) {
                    removed.push_back(t->id);
                    added.push_back(added_record(*t, true));
                }
            } else if (t->state == TransferInfo::PENDING) {
                standby.push_back({t->id, t->path});
            } else if (t->state == TransferInfo::IN_PROGRESS) {
                added.push_back(added_record(*t, false));
            } else if (t->state == TransferInfo::PAUSED) {
                added.push_back(added_record(*t, true));
            }
        }
        // A path counts as running while at least one of its transfers is in progress. Paths that
        // are not in this batch keep their place in the set.
        const bool running = std::any_of(path.second.begin(), path.second.end(), [](const TransferInfo& t) {
            return t.state == TransferInfo::IN_PROGRESS;
        });
        if (running)
            running_.insert(path.first);
        else
            running_.erase(path.first);
    }
    // Handed to the table at the next refresh.
    running_paths_.assign(running_.begin(), running_.end());

    // Deletions go out before additions: a transfer that has just started is in both lists under
    // one id, and the other order would delete the row just added.
    if (!removed.empty())
        emit deleteTransfers(removed);
    if (!added.empty())
        emit addTransfersInProgress(added);
    if (!standby.empty())
        emit addTransfersInStandby(standby);
    if (!modified.empty())
        emit updateTransfersInProgress(modified);
    if (!recent.empty())
        emit addRecentTransfers(recent);
    // Deletes by id what this refresh saw as ended, so a transfer that ends after the table was
    // read stays there for the next refresh.
    if (!purge.empty())
        table->delete_transfers(purge);
}

void GuiUpdater::handle_tray_popup_refresh()
{
    ConnectionSpeedManager* speed = ConnectionSpeedManager::get_instance();
    std::string text;
    // The first condition that holds gives the text, so the order of the tests is their priority.
    // The two percentages also act as conditions: at 0 the stage is passed over and the next test
    // decides.
    if (speed->isSavingLocalCache()) {
        text = tray_text("TV_GUI_NEW_SYNC_STAGE_2");
    } else if (speed->isSavingRemoteCache()) {
        text = tray_text("TV_GUI_NEW_SYNC_STAGE_3");
    } else if (const int percent = speed->getInitialisationTask()) {
        text = tray_text("TV_GUI_NEW_SYNC_STAGE_1") + " " + std::to_string(percent) + "%";
    } else if (const int generation = speed->getEventGenerationProgression()) {
        text = tray_text("TV_GUI_GENERATING_EVENTS") + " " + std::to_string(generation) + "%";
    } else if (speed->get_generating_events()) {
        text = tray_text("TV_GUI_TRAY_GENERATING");
    } else if (speed->is_in_presync()) {
        text = tray_text("TV_GUI_TRAY_PRESYNC");
        double eta = 0;
        // Without an estimate the plain text stays. An infinite one cannot be shown as a time, so
        // it gives way to the paused mark if transfers are paused.
        if (speed->get_presync_eta(eta)) {
            if (eta != std::numeric_limits<double>::infinity())
                text += " (" + conversions::time_double_to_estimate_string(eta) + ")";
            else if (speed->are_transfers_paused())
                text += " " + tray_text("TV_GUI_TRAY_POPUP_PAUSED");
        }
    } else if (speed->are_transfers_paused()) {
        text = " " + tray_text("TV_GUI_TRAY_POPUP_PAUSED");
    } else if (const unsigned int events = get_events_count()) {
        // The count is read afresh in the condition, so it may differ from the one that chose the
        // tray signal in the same refresh.
        text = internationalizationmanager::get_instance()->get_translation_for(
            "TV_GUI_TRAY_POPUP_REMAINING_EVENTS", std::to_string(events));
    } else {
        text = tray_text("TV_GUI_TRAY_UP_TO_DATE");
    }
    // Sent at each call, even when the text has not changed.
    emit notifyTrayIconPopupText(text);
}
