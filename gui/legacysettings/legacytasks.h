#pragma once

#include "MiscClasses/serviceslot.h"
#include "MiscClasses/syncjob.h"
#include "storage/SyncTask.h"

#include <memory>
#include <optional>
#include <string>

class apifunctions;
class QWidget;

// What the settings window needs to start and stop sync tasks in the running
// client: the start-up's own task start and stop, installed at start-up.
namespace legacytasks {

class task_control
{
public:
    virtual ~task_control() = default;
    // Starts a configured, registered task; false when it did not start.
    virtual bool start(const syncjob& task, const apifunctions& api, const std::string& account_id,
                       bool secure_compare) = 0;
    // Stops a task; remove also drops it from the configuration.
    virtual void stop(int task, const std::string& folder, bool remove) = 0;
    // Which side wins the first synchronisation of a new task whose two
    // folders both have content (repair: of an existing task synchronised
    // again); none when the user closed the question.
    virtual std::optional<SyncDirection> ask_direction(const std::string& local_path, QWidget* parent,
                                                       bool repair) = 0;
};

serviceslot<task_control>& task_control_slot();

} // namespace legacytasks
