/*
 * Turns the program's state into one icon and one line of text. program() wraps the getters in
 * callables, and evaluate_mainmenu_status() asks them from the most urgent rule down, stopping at
 * the first that holds. The order is the priority: being offline hides a pause, and a pause hides
 * any running work. The engine's counts are the exception, read up front because the last rules
 * share them.
 */
#include "gui/tray/mainmenustatus.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/internationalizationmanager.h"
#include "api/apimanager.h"
#include "engine/EventManager.h"
#include "http/connectionspeedmanager.h"
#include "storage/databasesynchronisation.h"

#include <QDateTime>
#include <limits>

namespace {

QString text(const char* key)
{
    return internationalizationmanager::get(QLatin1String(key));
}

QString with_percent(const char* key, int value)
{
    // The last percent sign has no digit after it, so it is printed as is: a value of 42 ends the
    // text with "42%".
    return QStringLiteral("%1 %2%").arg(text(key)).arg(value);
}

} // namespace

mainmenu_status_sources mainmenu_status_sources::program()
{
    mainmenu_status_sources sources;
    // The getters below copy this small lambda and look the manager up when they are called, not
    // when the sources are built.
    const auto speed = [] { return ConnectionSpeedManager::get_instance(); };
    sources.disconnected = [] {
        return apimanager::get_instance()->get_connection_state() == brinx::connectionstate::disconnected;
    };
    sources.paused = [speed] { return speed()->are_transfers_paused(); };
    sources.saving_local_cache = [speed] { return speed()->isSavingLocalCache(); };
    sources.saving_remote_cache = [speed] { return speed()->isSavingRemoteCache(); };
    sources.initialisation_task = [speed] { return speed()->getInitialisationTask(); };
    sources.event_generation = [speed] { return speed()->getEventGenerationProgression(); };
    sources.generating_events = [speed] { return speed()->get_generating_events(); };
    sources.in_presync = [speed] { return speed()->is_in_presync(); };
    sources.presync_eta = [speed](double& eta) { return speed()->get_presync_eta(eta); };
    sources.unfinished_sync_changes = [] {
        return databasesynchronisation::get_instance()->hasUnfinishedSyncChanges();
    };
    sources.engine = []() -> std::optional<engine_counts> {
        const EventManager* engine = EventManager::existingInstance();
        // Without an engine the evaluation counts no remaining events and cannot report up to
        // date, so if no earlier rule holds it ends at the starting text.
        if (engine == nullptr)
            return std::nullopt;
        engine_counts counts;
        counts.pending = engine->getPendingEventNumber();
        counts.processing = engine->getProcessEventNumber();
        counts.hidden = engine->getHiddenEvent();
        counts.phase = engine->getEventManagerStatus();
        return counts;
    };
    sources.now_ms = [] { return QDateTime::currentMSecsSinceEpoch(); };
    return sources;
}

mainmenu_status evaluate_mainmenu_status(const mainmenu_status_sources& sources)
{
    mainmenu_status status;
    // The syncing icon and the moving dots are the defaults; a branch changes them where nothing
    // is moving or the text moves by itself.
    status.icon = STATE_SYNCING_ICON;
    bool dots = true;
    // One snapshot serves both the remaining count and the phase test. With 3 pending, 1
    // processing and 5 hidden the sum is -1, which becomes 0 and lets the phase decide. The first
    // operand is widened before adding, so the int counts cannot overflow.
    const std::optional<mainmenu_status_sources::engine_counts> engine = sources.engine();
    // Counts read while the engine moves may pass each other: never below 0.
    const long long remaining =
        engine ? std::max(0LL, static_cast<long long>(engine->pending) + engine->processing - engine->hidden)
               : 0;
    double eta = 0;
    if (sources.disconnected()) {
        status.text = text("TV_GUI_TRAY_POPUP_OFFLINE");
        status.icon = STATE_INFO_ICON;
        dots = false;
    } else if (sources.paused()) {
        status.text = text("TV_GUI_TRAY_POPUP_PAUSED");
        status.icon = STATE_INFO_ICON;
        dots = false;
    } else if (sources.saving_local_cache()) {
        status.text = text("TV_GUI_NEW_SYNC_STAGE_2");
    } else if (sources.saving_remote_cache()) {
        // The two rules after this one declare their value in the condition: a zero falls through
        // to the next rule, and any other value is shown as the percentage.
        status.text = text("TV_GUI_NEW_SYNC_STAGE_3");
    } else if (const int task = sources.initialisation_task()) {
        status.text = with_percent("TV_GUI_NEW_SYNC_STAGE_1", task);
    } else if (const int generation = sources.event_generation()) {
        status.text = with_percent("TV_GUI_GENERATING_EVENTS", generation);
    } else if (sources.generating_events()) {
        status.text = text("TV_GUI_TRAY_GENERATING");
    } else if (sources.in_presync()) {
        status.text = text("TV_GUI_TRAY_PRESYNC");
        // The estimate is added when one exists and is finite; otherwise the plain text stands.
        // The dots come after the closing parenthesis.
        if (sources.presync_eta(eta) && eta != std::numeric_limits<double>::infinity())
            status.text +=
                " (" + QString::fromStdString(conversions::time_double_to_estimate_string(eta)) + ")";
    } else if (sources.unfinished_sync_changes()) {
        status.text = text("TV_GUI_TRAY_GENERATING");
    } else if (remaining != 0) {
        status.text = QString::fromStdString(internationalizationmanager::get_instance()->get_translation_for(
            "TV_GUI_TRAY_POPUP_REMAINING_EVENTS", std::to_string(remaining)));
        // The count moves by itself; dots after "event(s)" read as a typing fault.
        dots = false;
    } else if (engine && engine->phase == EventManager::Sync) {
        status.text = text("TV_GUI_TRAY_UP_TO_DATE");
        status.icon = STATE_UPTODATE_ICON;
        status.up_to_date = true;
        dots = false;
    } else {
        status.text = text("TV_GUI_TRAY_STARTING");
    }
    // The dots come from the clock, so no counter is kept between calls. At 7000 ms, 7 % 4 gives
    // three dots; at 8000 ms the remainder is 0 and the text stands bare. With a refresh every 500
    // ms a dot count lasts about two refreshes.
    if (dots)
        status.text += QString(static_cast<int>((sources.now_ms() / 1000) % 4), QLatin1Char('.'));
    return status;
}
