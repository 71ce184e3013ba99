/*
 * Reads an optional task id or "all", then lists the sync tasks or deletes their stored event
 * numbers, logging a line for each task handled. The argument is checked before the connection
 * state, and a failure of either check leaves the numbers untouched. With two or three arguments
 * the footer closes the run, whatever its outcome.
 */
#include "app/maintenance/eventnumbersdeleter.h"

#include "api/apimanager.h"
#include "app/maintenance/routinelog.h"
#include "app/maintenance/strictnumber.h"
#include "storage/configurationmanager.h"

#include <cstdint>
#include <limits>
#include <string>

namespace {

// What the command line selects. The invalid flag is tested before the others, given false means a
// listing, and task_id counts only while all is false.
struct target
{
    bool given = false;
    bool all = false;
    int task_id = 0;
    bool invalid = false;
};

// With argc 2 the default target comes back, which leads to the listing. "12" gives task_id 12 and
// "all" sets all, while "-1" or "12x" sets invalid, so a mistyped id never turns into a listing or
// a reset of every task.
target read_target(int argc, char** argv)
{
    target wanted;
    if (argc != 3)
        return wanted;
    wanted.given = true;
    const std::string text = argv[2];
    if (text == "all") {
        wanted.all = true;
        return wanted;
    }
    // Task ids are signed 32-bit: a larger number names no task.
    const auto id = strictnumber::read(text, static_cast<std::uint64_t>(std::numeric_limits<int>::max()));
    if (id)
        wanted.task_id = static_cast<int>(*id);
    else
        wanted.invalid = true;
    return wanted;
}

void reset_tasks(const userconfig& config, const target& wanted)
{
    configurationmanager* manager = configurationmanager::get_instance();
    bool found = false;
    for (const syncjob& task : config.tasks) {
        if (!wanted.all && task.id != wanted.task_id)
            continue;
        found = true;
        // A failed deletion is only logged; with "all" the loop goes on to the next task.
        if (manager->delete_events_numbers(task.id))
            routinelog::key(LoggingLevel::INFO, "TV2_EVENT_NUMBERS_DELETER_FOUND", task.local_folder,
                            routinelog::text("TV2_EVENT_NUMBERS_DELETER_FOUND_OK"));
        else
            routinelog::key(LoggingLevel::ERROR, "TV2_EVENT_NUMBERS_DELETER_FOUND", task.local_folder,
                            routinelog::text("TV2_EVENT_NUMBERS_DELETER_FOUND_ERROR"));
        if (!wanted.all)
            break;
    }
    // Only a single id can be unknown. "all" with no configured task deletes nothing and logs no
    // error.
    if (!wanted.all && !found)
        routinelog::key(LoggingLevel::ERROR, "TV2_EVENT_NUMBERS_DELETER_NOT_FOUND",
                        std::to_string(wanted.task_id));
}

void list_tasks(const userconfig& config)
{
    routinelog::key(LoggingLevel::DEBUG, "TV2_EVENT_NUMBERS_DELETER_HEADER2");
    for (const syncjob& task : config.tasks)
        routinelog::line(LoggingLevel::DEBUG, std::to_string(task.id) + " : \"" + task.local_folder + "\"");
}

} // namespace

void eventnumbersdeleter::start(int argc, char** argv)
{
    // Any other count returns before the header, so the footer and its pause are skipped too.
    if (argc < 2 || argc > 3)
        return;
    routinelog::key(LoggingLevel::INFO, "TV2_EVENT_NUMBERS_DELETER_HEADER");
    const target wanted = read_target(argc, argv);
    if (wanted.invalid) {
        routinelog::key(LoggingLevel::ERROR, "TV2_PROCEDURE_INVALID_ARGS");
    } else if (apimanager::get_instance()->get_connection_state() ==
               brinx::connectionstate::never_connected) {
        routinelog::key(LoggingLevel::ERROR, "TV2_PROCEDURE_INVALID_CFG");
    } else {
        const userconfig config = configurationmanager::get_instance()->get_config();
        if (wanted.given)
            reset_tasks(config, wanted);
        else
            list_tasks(config);
    }
    routinelog::footer();
}
