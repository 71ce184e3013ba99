// Helpers of the command tests (compiled with the tests, which take every *_test.cpp).
#include "tests/engine/executor_command_account.h"

#include "api/apimanager.h"
#include "api/platform_folder_infos.h"
#include "model/acl_folder_rights.h"

namespace enginetest {

void setSignedInAccount(const std::string& id)
{
    auto* account = new accountinfos();
    account->id = id;
    apimanager::get_instance()->setAccount(account);
}

void setPaused(bool paused)
{
    apimanager::get_instance()->set_paused(paused);
}

} // namespace enginetest

namespace enginetest {

void installFolderRightsReader(bool on)
{
    if (on)
        brinx::ntfs::custom_folder_infos_source_slot().install(std::make_shared<platform_folder_infos>());
    else
        brinx::ntfs::custom_folder_infos_source_slot().install(nullptr);
}

} // namespace enginetest
