#pragma once

#include "gui/legacysettings/legacytasks.h"

// The settings window's task start and stop: the start-up's own task start
// and stop, and the sync-direction dialog.
class legacy_task_control : public legacytasks::task_control
{
public:
    bool start(const syncjob& task, const apifunctions& api, const std::string& account_id,
               bool secure_compare) override;
    void stop(int task, const std::string& folder, bool remove) override;
    std::optional<SyncDirection> ask_direction(const std::string& local_path, QWidget* parent,
                                               bool repair) override;
};
