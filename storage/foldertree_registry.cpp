/*
 * Answers the facade's base-directory question from the folders_manager singleton and places that
 * answerer in the folder-tree service slot.
 */
#include "storage/foldertree_registry.h"

#include "model/folders_manager.h"

#include <memory>

std::string foldertree_registry::get_base_directory(int task_id) const
{
    return folders_manager::get_instance()->unsafe_get_base_directory(task_id);
}

void foldertree_registry::install()
{
    foldertreeservice_slot().install(std::make_shared<foldertree_registry>());
}
