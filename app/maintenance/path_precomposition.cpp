/*
 * Logs one error line whatever the arguments; no footer or pause follows.
 */
#include "app/maintenance/path_precomposition.h"

#include "app/maintenance/routinelog.h"

void path_precomposition::start(int, char**)
{
    routinelog::key(LoggingLevel::ERROR, "TV_PATH_PRECOMPOSITION_NOT_WINDOWS_ERROR");
}
