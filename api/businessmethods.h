#pragma once

#include "MiscClasses/serviceslot.h"
#include "api/accountinfos.h"
#include "api/apifunctions.h"
#include "api/sharelinks.h"

#include <chrono>
#include <functional>
#include <list>
#include <string>

class apimanager;
class configurationmanager;
class raweventbase;
class FolderInfoCustom;
class FileInfoCustom;

// Operations that combine the connection manager, the API client, the folder
// trees, the message bus and the running instance's command server.
class businessmethods
{
public:
    businessmethods() = default;
    ~businessmethods() = default;

    // Drops the connection (the token stays valid) and refreshes the
    // caller's client and, when given, its account.
    static void handle_disconnection(apimanager& manager, configurationmanager& configuration,
                                     apifunctions& api, accountinfos* account);

    // Asks the running instance, through its command server, to show itself.
    static void bring_other_instance_to_front();

    // Asks the GUI whether the password is to be reset and waits for the
    // answer, at most `limit`; false on time-out. Answers left from an
    // earlier request are discarded.
    static bool ask_password_reset();
    static bool ask_password_reset(std::chrono::milliseconds limit);
    static constexpr std::chrono::milliseconds password_reset_limit = std::chrono::minutes(5);
    // Carried by the request; an answer that echoes another value is stale.
    static const char* const reset_request_id_key;

    // Removes from both trees every file or folder the events create.
    static void remove_elements_existing_in_events(const std::string& basePath, FolderInfoCustom* localTree,
                                                   FolderInfoCustom* remoteTree,
                                                   const std::list<raweventbase*>& events);

    // Resolve local paths of a task into platform ids for the legacy link
    // windows; no link is created, so both report false.
    static bool generate_dlink_from_local_files(const std::list<std::string>& files, int taskId,
                                                apifunctions& api, const std::string& text1,
                                                const std::string& text2, const std::string& text3,
                                                unsigned int number, std::list<dlinkinfos*>& links);
    static bool generate_ulink_from_local_folder(const std::string& localFolder, int taskId,
                                                 apifunctions& api, const std::string& text1,
                                                 const std::string& text2, ulink_infos** link);

    // The versions of a remote file (a new list the caller frees, or null).
    // Reading versions belongs to the file operations of the API client,
    // which install their reader here.
    class file_versions_reader
    {
    public:
        virtual ~file_versions_reader() = default;
        virtual std::list<FileInfoCustom*>* read(apifunctions& api, long long file_id) = 0;
    };
    static serviceslot<file_versions_reader>& file_versions_reader_slot();
};
