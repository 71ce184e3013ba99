#pragma once

#include "MiscClasses/appfilesystem.h"
#include "model/branch_synchronizer.h"
#include "model/folder_rights_seams.h"
#include "model/local_listing.h"
#include "model/tree_platform_client.h"
#include "presync/badgestateservice.h"

class apifunctions;
class FileInfoCustom;
#include "storage/taskfolderservices.h"

#include <list>

// The product's implementations of seams whose interface a lower layer
// declared but no layer answered yet: thin adapters over the services that
// exist. Platform requests always use the API manager's current client, so
// they follow the sign-in and token refreshes.

class sync_filter_listing : public listing_filter
{
public:
    bool is_ignored_folder_for_upload(const std::string& path) override;
    bool is_ignored_file_for_upload(const std::string& path, bool flag) override;
    // The error record of the task holding the path, which the user sees
    // (as for a watched change of such a name).
    void refused_name(const std::string& path) override;
};

class task_folder_protection : public folder_protection
{
public:
    bool lock(const std::string& path) override;
    bool unlock(const std::string& path) override;
};

// The raw-event queue's badges, set in the path-state registry.
class state_badges : public badgestateservice
{
public:
    void set_state(int task, const std::string& path, FileStatus::FileStatus state, bool notify) override;
    void set_states(int task, const state_map& states, bool notify) override;
};

// The folder rights' view of the task folder caches and of the configuration.
class task_folder_lookups : public folders_manager_lookups
{
public:
    std::vector<int> configured_task_ids() override;
    std::string unsafe_get_base_directory(int task) override;
    long long get_path_id(int task, const std::string& path, bool files, bool folders, bool remote) override;
    long long unsafe_get_path_id(int task, const std::string& path, bool files, bool folders,
                                 bool remote) override;
    long long unsafe_get_folder_parent_folder(int task, long long id, bool local) override;
};

class signed_in_tree_client : public tree_platform_client
{
public:
    std::pair<std::unique_ptr<FolderInfoCustom>, int> get_folder_infos(long long folder_id, int depth,
                                                                       int folder_mode) override;
    std::vector<locked_file> get_locked_files(long long folder_id) override;
    file_parent_answer get_file_parent_id(long long file_id) override;
    folder_rights_answer get_folder_rights(long long folder_id) override;
    int is_child_of(long long root_id, long long folder_id) override;
};

class signed_in_branch_synchronizer : public branch_synchronizer
{
public:
    void synchronize(syncmode::syncmode mode, brinx::override_mode::override_mode override, int task,
                     const std::string& base_path, bool flag, FolderInfoCustom* local,
                     FolderInfoCustom* remote, std::list<raweventbase*>* events) override;
    void remove_elements_existing_in_events(const std::string& base_path, FolderInfoCustom* local,
                                            FolderInfoCustom* remote,
                                            const std::list<raweventbase*>& events) override;
};

// Folder rights clean-up and the helper tool, for the configuration manager.
class task_folder_services : public taskfolderservices
{
public:
    void clean_folders_rights(std::string const& folder) override;
    bool load_helper() override;
    bool unload_helper() override;
};

// The platform's folder paths through the API manager's client (the
// remote-folder seam itself is in remotefolders.h).
std::string remote_folder_path(long long folder_id);
std::string remote_element_path(long long root_id, long long object_id, bool is_file, ApiResponse& response);

// The file versions as the platform lists them.
std::list<FileInfoCustom*>* read_file_versions(apifunctions& api, long long file_id);
