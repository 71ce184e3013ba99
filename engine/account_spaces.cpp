/*
 * Tells whether a folder id is one of the account's spaces, reading the platform roots afresh from
 * the API manager on every check.
 */
#include "engine/account_spaces.h"

#include "api/apimanager.h"
#include "model/FolderInfoCustom.h"

#include <algorithm>
#include <vector>

namespace account_spaces {

bool is_platform_root(long long id)
{
    const std::vector<long long> roots = apimanager::get_instance()->get_account().roots;
    return id > 0 && std::find(roots.begin(), roots.end(), id) != roots.end();
}

bool is_space(long long id)
{
    return FolderInfoCustom::isVirtualRoot(id) || is_platform_root(id);
}

} // namespace account_spaces
