#pragma once

#include "MiscClasses/serviceslot.h"
#include "api/apiresponse.h"
#include "model/folders_results.h"

#include <list>
#include <utility>

class apimanager;
class configurationmanager;
class apifunctions;
class accountinfos;
class FileInfoCustom;

// Validators of the platform answers retried at start-up, and the callback
// run after each attempt.
class callbackfunctions
{
public:
    // 11 is the only answer that is retried.
    static bool platform_version_frepeat_valid(const ApiResponse& answer);
    static bool
    versions_list_frepeat_valid(const std::pair<ApiResponse, std::list<FileInfoCustom*>*>& answer);
    static bool folder_infos_frepeat_valid(const folderreturnvalue& answer);

    // After a failed attempt the connection is dropped (the token stays) and
    // the caller's client and account are refreshed from the API manager.
    static void update_api_informations(bool success, apimanager& manager,
                                        configurationmanager& configuration, apifunctions& api,
                                        accountinfos* account);

    // What a deletion of the user's content (exception type 12) does; the
    // error registry installs its handler, the default only logs.
    class content_deleted_handler
    {
    public:
        virtual ~content_deleted_handler() = default;
        virtual void handle() = 0;
    };
    static serviceslot<content_deleted_handler>& content_deleted_handler_slot();
};
