#pragma once

#include "app/startup/taskstarter.h"
#include "errors/error_services.h"

#include <memory>

// The task start and stop of the start-up object, as the seams the start-up
// installs.
class task_start_service : public task_starter
{
public:
    bool start_task(const syncjob& task, const apifunctions& api, const std::string& account_id,
                    bool secure_compare) override;
};

class task_stop_service : public error_task_stopper
{
public:
    void stop_task_synchronization(int task, const std::string& folder, bool remove) override;
};
