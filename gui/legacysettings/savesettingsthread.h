#pragma once

#include "gui/legacysettings/legacysettingsrecords.h"
#include "storage/userconfig.h"

#include <QThread>

class apifunctions;

// One save of the settings window: compares the edited records with the
// stored configuration, applies what differs through the configuration
// manager's setters and writes config.db once, in one transaction. Runs on
// its own thread so the GUI thread never waits for it.
class SaveSettingsThread : public QThread
{
    Q_OBJECT
public:
    SaveSettingsThread(const userconfig& config, const bandwidthsettings& bandwidth,
                       const generalsettings& general, const userconfig::ProxyConfig& proxy,
                       const userconfig::LanConfig& lan);
    SaveSettingsThread(const userconfig& config, const bandwidthsettings& bandwidth,
                       const foldersettings& folders, const generalsettings& general,
                       const userconfig::ProxyConfig& proxy, const userconfig::LanConfig& lan);

    // The whole save, on the calling thread; true when config.db was written
    // or nothing needed writing.
    bool apply();

signals:
    void validateSettings();

protected:
    void run() override;

private:
    bool general_changed() const;
    bool bandwidth_changed() const;
    bool proxy_changed() const;
    bool lan_changed() const;
    void apply_general();
    void apply_helper();
    void apply_bandwidth();
    void apply_proxy();
    void apply_lan();
    // The added tasks against each other, the configured tasks and the
    // platform; false (the user told why) when one cannot be added.
    bool check_tasks() const;
    bool check_pair(const taskguiinfos& task, const taskguiinfos& other, bool other_is_new,
                    const apifunctions& api) const;
    void remove_tasks();
    void add_tasks();
    // Puts back the held configuration as it was before the removals.
    void restore_held_settings() const;
    bool add_task(const taskguiinfos& task, const apifunctions& api, const std::string& account_id,
                  int& watched);

    const userconfig user_config;
    const bandwidthsettings bandwidth_settings;
    const foldersettings folder_settings;
    const generalsettings general_settings;
    const userconfig::ProxyConfig proxy_config;
    const userconfig::LanConfig lan_config;
    bool changed = false;
    // The held configuration just before the removed tasks go.
    userconfig held_before_removal;
};
