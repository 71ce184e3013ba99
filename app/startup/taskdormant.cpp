// Earlier task start paths kept beside the live one; only the status line of
// a task added from the settings window is reached.
#include "lifecycle/applicationinitialisation.h"

#include "MiscClasses/internationalizationmanager.h"
#include "app/startup/taskstart_internal.h"
#include "app/startup/tasktext.h"
#include "storage/configurationmanager.h"

using namespace tasktext;

void applicationinitialisation::start_presync_new()
{
    log_at("Lancement de la Pr?-synchronisation", LoggingLevel::INFO, guilogging::STATUS);
}

bool applicationinitialisation::getEventId(const syncjob& task, std::vector<long long>& rows)
{
    rows.clear();
    for (const RemoteEventEntity& row : configurationmanager::get_instance()->getLastEventsNumbers(task.id))
        rows.push_back(row.getEventId());
    if (!rows.empty())
        return true;
    log_at(tr("TV2_EVENTSNUMBERS_ERROR", task.local_folder), LoggingLevel::ERROR);
    taskstart::undo_task(task);
    return false;
}

void applicationinitialisation::init_langs()
{
    log_at("[API] Initiation des langues", LoggingLevel::INFO);
    internationalizationmanager::get_instance()->get_language();
    log_at("[API] Langues initialisees", LoggingLevel::INFO);
}
