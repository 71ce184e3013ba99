// Helper of the remote folder tests (compiled with the engine tests).
#include "tests/engine/known_file.h"

#include "api/apimanager.h"
#include "api/cache_platform_client.h"
#include "model/folders_manager.h"

namespace enginetest {

void recordKnownFile(int task, const std::string& path, std::unique_ptr<FileInfoCustom> record)
{
    const apifunctions api = apimanager::get_instance()->get_api();
    folders_manager::get_instance()->add_remote_file_to_lists(task, path, std::move(record),
                                                              cache_platform_client(api));
}

} // namespace enginetest
