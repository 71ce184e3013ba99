/*
 * Carries out one save of the edited settings. The work sits in apply(), which run() calls on the
 * worker thread. It checks the task edits first, compares the records with the copied user_config,
 * hands the differences to the live services and the configuration manager, and ends with the file
 * write. The member changed links the steps: it is computed up front, can still be raised by
 * apply_general(), and decides at the end whether the file is written.
 */
#include "gui/legacysettings/savesettingsthread.h"

#include "MiscClasses/appfilesystem.h"
#include "ipc/FileExplorerRefresher.h"
#include "ipc/externalconfig.h"
#include "model/helpermethods.h"

#include "MiscClasses/macoswrapper.h"
#include "api/apimanager.h"
#include "gui/legacysettings/legacytext.h"
#include "gui/settings/settingservices.h"
#include "http/connectionspeedmanager.h"
#include "storage/configurationmanager.h"
#include "storage/dblog.h"
#include "storage/taskfolderservices.h"
#include "transfer/lan/lan_manager.h"

namespace {

bool same_proxy(const userconfig::ProxyConfig& a, const userconfig::ProxyConfig& b)
{
    return a.useproxy == b.useproxy && a.proxyauto == b.proxyauto && a.proxyhost == b.proxyhost &&
           a.proxyport == b.proxyport && a.proxytype == b.proxytype && a.proxyuser == b.proxyuser &&
           a.proxypass == b.proxypass;
}

bool same_lan(const userconfig::LanConfig& a, const userconfig::LanConfig& b)
{
    return a.lansyncstatus == b.lansyncstatus && a.usemulticast == b.usemulticast &&
           a.multicastaddress == b.multicastaddress && a.lansyncport == b.lansyncport;
}

} // namespace

SaveSettingsThread::SaveSettingsThread(const userconfig& config, const bandwidthsettings& bandwidth,
                                       const generalsettings& general, const userconfig::ProxyConfig& proxy,
                                       const userconfig::LanConfig& lan)
    : SaveSettingsThread(config, bandwidth, foldersettings(), general, proxy, lan)
{
}

// The records are copied into const members, so the caller may change or drop its own while the
// thread runs, and the comparisons below give the same answer at whatever point of the save they
// are made.
SaveSettingsThread::SaveSettingsThread(const userconfig& config, const bandwidthsettings& bandwidth,
                                       const foldersettings& folders, const generalsettings& general,
                                       const userconfig::ProxyConfig& proxy, const userconfig::LanConfig& lan)
    : user_config(config), bandwidth_settings(bandwidth), folder_settings(folders), general_settings(general),
      proxy_config(proxy), lan_config(lan)
{
}

void SaveSettingsThread::run()
{
    apply();
}

bool SaveSettingsThread::general_changed() const
{
    const generalsettings& g = general_settings;
    const userconfig& c = user_config;
    return g.startupLaunch != c.startupLaunch || g.transfersNotifications != c.transfersNotifications ||
           g.acceptReports != c.acceptReports || g.helper != c.helper || g.autoLock != c.autoLock;
}

// A limit's number counts while its switch is on. With limitUpload true on both sides, a stored
// maxUpload of 100.0 against an edited 150 is a change; with the switch off on both sides the same
// numbers are not.
bool SaveSettingsThread::bandwidth_changed() const
{
    const bandwidthsettings& b = bandwidth_settings;
    const userconfig& c = user_config;
    if (b.limitUpload != c.limitUpload || b.limitDownload != c.limitDownload)
        return true;
    if (b.limitUpload && c.maxUpload != static_cast<double>(b.uploadLimit))
        return true;
    return b.limitDownload && c.maxDownload != static_cast<double>(b.downloadLimit);
}

bool SaveSettingsThread::proxy_changed() const
{
    return !same_proxy(proxy_config, user_config.proxy);
}

bool SaveSettingsThread::lan_changed() const
{
    return !same_lan(lan_config, user_config.lan);
}

bool SaveSettingsThread::apply()
{
    const bool tasks_changed = !folder_settings.deletedTasks.empty() || !folder_settings.newTasks.empty();
    // A refused task ends the save before a setting has been touched.
    if (tasks_changed && !check_tasks())
        return false;
    changed = tasks_changed || general_changed() || bandwidth_changed() || proxy_changed() || lan_changed();
    if (changed)
        dblog::write(dblog::info, legacytext::text("TV_GUI_SAVING_SETTINGS_MSG").toStdString());
    // Sent before the edits are applied, and also when nothing changed, so a receiver cannot take
    // it as proof of a finished save. A refused task check returns before it.
    emit validateSettings();

    apply_general();
    // Taken after apply_general() and before remove_tasks(): the copy already holds the general
    // settings of this save, so putting it back undoes the task removals without losing them.
    held_before_removal = configurationmanager::get_instance()->get_config();
    remove_tasks();
    add_tasks();
    // The file manager redraws the badges of folders that came or went.
    if (tasks_changed || general_settings.helper != user_config.helper) {
        FileExplorerRefresher refresher;
        refresher.notify_os_of_changes();
        refresher.dispose();
    }
    if (bandwidth_changed())
        apply_bandwidth();
    if (proxy_changed())
        apply_proxy();
    if (lan_changed())
        apply_lan();

    // Read after the apply steps, since a change of isConfigLocked alone raises the flag in
    // apply_general() and not in the comparison above.
    if (!changed)
        return true;
    // Nothing applied above is undone when the write fails; the caller just gets false.
    if (!configurationmanager::get_instance()->save_config_file()) {
        dblog::write(dblog::error, "[GUI] Echec de l'enregistrement des parametres dans config.db");
        settingservices::messages()->warn(legacytext::text("SETTINGS_SAVE_FAILED"));
        return false;
    }
    dblog::write(dblog::info, legacytext::text("TV_GUI_SETTINGS_SAVED_MSG").toStdString());
    return true;
}

void SaveSettingsThread::apply_general()
{
    auto* manager = configurationmanager::get_instance();
    const generalsettings& g = general_settings;
    const userconfig& c = user_config;
    if (g.startupLaunch != c.startupLaunch) {
        macoswrapper::set_launch_at_startup(g.startupLaunch);
        manager->set_launch_at_startup(g.startupLaunch);
    }
    if (g.transfersNotifications != c.transfersNotifications)
        manager->set_transfers_notifications(g.transfersNotifications);
    if (g.locksNotifications != c.locksNotifications)
        manager->set_locks_notifications(g.locksNotifications);
    if (g.isConfigLocked != c.isConfigLocked) {
        changed = true;
        manager->set_config_locked(g.isConfigLocked);
    }
    if (g.acceptReports != c.acceptReports)
        manager->set_accept_reports(g.acceptReports);
    if (g.bcTrash != c.bcTrash) {
        manager->set_bc_trash(g.bcTrash);
        apimanager::get_instance()->set_use_trash(g.bcTrash);
    }
    if (g.osTrash != c.osTrash)
        manager->set_os_trash(g.osTrash);
    if (g.helper != c.helper)
        apply_helper();
    if (g.autoLock != c.autoLock)
        manager->set_auto_lock(g.autoLock);
}

void SaveSettingsThread::apply_helper()
{
    const bool on = general_settings.helper;
    // The system check stops switching on, not switching off, so a helper can still be unloaded on
    // an unsupported system.
    if (on && !helpermethods::is_os_supported()) {
        const QString refused = legacytext::text("TV_GUI_HELPER_OS_NOT_SUPPORTED");
        dblog::write(dblog::error, refused.toStdString());
        settingservices::messages()->warn(refused);
        return;
    }
    // The setting follows only a helper that really loaded or unloaded.
    const auto services = taskfolderservices_slot().get();
    // An empty services slot counts as a failure too, and the stored helper value is then left
    // alone.
    if (!services || !(on ? services->load_helper() : services->unload_helper()))
        return;
    configurationmanager::get_instance()->set_helper(on, false);
    // The helper reads the path states from the cache this file names.
    if (on)
        externalconfig::set_states_cache_location(filesystem::get_states_cache_db_location());
    else
        externalconfig::delete_states_cache_location();
}

// A switched-off limit reaches the two receivers differently. With limitUpload false and
// uploadLimit 150, the speed manager gets 0.0, while the configuration gets false together with
// 150.0, so the typed number is handed over as well.
void SaveSettingsThread::apply_bandwidth()
{
    const bandwidthsettings& b = bandwidth_settings;
    auto* speed = ConnectionSpeedManager::get_instance();
    speed->set_upload_limit(b.limitUpload ? static_cast<double>(b.uploadLimit) : 0.0);
    speed->set_download_limit(b.limitDownload ? static_cast<double>(b.downloadLimit) : 0.0);
    configurationmanager::get_instance()->change_speed_limits(
        b.limitUpload, static_cast<double>(b.uploadLimit), b.limitDownload,
        static_cast<double>(b.downloadLimit));
}

void SaveSettingsThread::apply_proxy()
{
    // The API manager takes a whole configuration and user_config is const, so the edited proxy
    // goes into a copy. Its other fields are those from the start of the save.
    userconfig with_proxy = user_config;
    with_proxy.proxy = proxy_config;
    apimanager::get_instance()->set_proxy(with_proxy);
    configurationmanager::get_instance()->set_proxy(proxy_config);
}

void SaveSettingsThread::apply_lan()
{
    // Stores the settings and restarts the running exchange with them.
    lan::apply_lan_settings(*lan::manager::get_instance(), lan_config, user_config.apiHost);
}
