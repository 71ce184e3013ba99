// The platform client's half of the client's neighbours (its result codes
// cannot share a file with the task registry's).

#include "api/apimanager.h"
#include "api/profilepicture.h"
#include "engine/client_neighbours.h"
#include "engine/platform_pause.h"

void client_platform_access::disconnect()
{
    apimanager::get_instance()->disconnect(false);
}

void client_platform_access::mark_paused()
{
    apimanager::get_instance()->set_paused(true);
}

void client_platform_access::mark_resumed()
{
    if (!platformpause::in_force())
        apimanager::get_instance()->set_paused(false);
}

void client_platform_access::request_profile_picture()
{
    ProfilePicture::requestPicture();
}
