// Helpers of the command tests (compiled with the tests, which take every *_test.cpp).
#include "tests/engine/executor_command_account.h"

#include "api/apimanager.h"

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
