#pragma once

#include "app/startup/taskstarter.h"
#include "errors/error_services.h"

#include <memory>

// The task start and stop of the start-up object, as the seams the start-up
// installs.
task_starter product_task_starter();

class task_stop_service : public error_task_stopper
{
public:
    void stop_task_synchronization(int task, const std::string& folder, bool remove) override;
};
