#include "model/node_list.h"

#include "MiscClasses/conversions.h"
#include "model/tree_paths.h"

namespace name_keys {

std::string key_of(const std::string& name)
{
    return tree_paths::is_ascii(name) ? name : conversions::utf8_to_utf8formc(name);
}

} // namespace name_keys
