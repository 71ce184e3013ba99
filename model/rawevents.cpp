/*
 * Builds a local event from its path, type and task; event_id stays 0.
 */
#include "model/rawevents.h"

rawlocalevent::rawlocalevent(const std::string& path_, int type_, int task_id_)
    : type(type_), path(path_), task_id(task_id_)
{
}
