/*
 * Holds one client copy and has apimanager refresh it before each use.
 */
#include "api/kept_api.h"

#include "api/apimanager.h"

kept_api::kept_api() : copy_(std::make_unique<apifunctions>()) {}

kept_api::~kept_api() = default;

const apifunctions& kept_api::get()
{
    apimanager::get_instance()->get_api(version_, *copy_);
    return *copy_;
}
