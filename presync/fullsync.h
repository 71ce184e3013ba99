#pragma once

#include "MiscClasses/syncjob.h"
#include "api/apifunctions.h"

#include <boost/filesystem/path.hpp>
#include <boost/function.hpp>

#include <cstdint>
#include <list>
#include <string>
#include <vector>

class FileInfoCustom;
class FolderInfoCustom;
class raweventbase;

// Compares a local folder tree read from disk with the remote tree of the
// same place and decides, by sync mode and override mode, what each element
// needs: raw local events appended to the caller's list (uploads, remote
// deletions), download events queued in the engine, local deletions in the
// one-way-from-platform mode. The local tree is edited on the way (remote ids
// on matched elements, duplicates dropped, placeholders for remote folders
// missing on disk) so that the caller can build its caches from it. Lives for
// one comparison, on the caller's thread.
class fullsync
{
public:
    using retry_callback = boost::function<void(bool)>;

    fullsync(const apifunctions& api, syncmode::syncmode sync_mode,
             brinx::override_mode::override_mode override_mode, int task_id, const std::string& base_path,
             bool update_states, retry_callback* callback, bool use_os_trash);
    ~fullsync() = default;
    fullsync(const fullsync&) = delete;
    fullsync& operator=(const fullsync&) = delete;

    // Resets the byte counters, compares the pair, then reports the counters
    // through the pointers that are not null.
    void start_synchronizing(FolderInfoCustom* local, FolderInfoCustom* remote,
                             std::list<raweventbase*>* events, unsigned long* upload_out,
                             unsigned long* download_out);
    // One folder pair, then its subfolders.
    void synchronize(FolderInfoCustom* local, FolderInfoCustom* remote, std::list<raweventbase*>* events);
    // A local folder the platform lacks, with its whole content.
    void upload_local_directory(FolderInfoCustom* folder, std::list<raweventbase*>* events);

private:
    // What the matched-file table did with the remote file.
    enum class remote_file_fate
    {
        kept,
        erased
    };

    void pass_remote_files(FolderInfoCustom* local, FolderInfoCustom* remote, const std::string& local_path,
                           std::vector<std::string>& seen, std::list<raweventbase*>* events);
    void pass_local_files(FolderInfoCustom* local, const std::string& local_path,
                          std::vector<std::string>& seen, std::list<raweventbase*>* events);
    void pass_remote_folders(FolderInfoCustom* local, FolderInfoCustom* remote, const std::string& local_path,
                             std::vector<std::string>& seen, std::list<raweventbase*>* events);
    void pass_local_folders(FolderInfoCustom* local, const std::string& local_path,
                            std::vector<std::string>& seen, std::list<raweventbase*>* events);

    // Queue the upload of a local file or folder and drop it when its name
    // repeats one of `seen` in the platform's form; true when dropped.
    bool upload_local_file(FolderInfoCustom* folder, FileInfoCustom* file, const std::string& path,
                           std::vector<std::string>& seen, std::list<raweventbase*>* events);
    bool upload_local_folder(FolderInfoCustom* folder, FolderInfoCustom* sub, std::vector<std::string>& seen,
                             std::list<raweventbase*>* events);

    // The matched-file table (fullsync_matched.cpp).
    remote_file_fate compare_matched_file(FolderInfoCustom* local, FolderInfoCustom* remote,
                                          FileInfoCustom* local_file, FileInfoCustom* remote_file,
                                          const std::string& local_file_path, bool duplicate,
                                          std::list<raweventbase*>* events);
    remote_file_fate check_versions(FolderInfoCustom* local, FolderInfoCustom* remote,
                                    FileInfoCustom* local_file, FileInfoCustom* remote_file,
                                    const std::string& local_file_path, std::list<raweventbase*>* events);
    // Reads the local file's MD5 into its record; true when it could be read
    // and differs from the remote file's.
    static bool contents_differ(FileInfoCustom* local_file, const FileInfoCustom* remote_file,
                                const std::string& local_file_path);
    // The local record of a second remote file of the same name leaves the
    // tree; the local file is uploaded as a new one.
    void drop_and_upload(FolderInfoCustom* local, FileInfoCustom* local_file,
                         const std::string& local_file_path, std::list<raweventbase*>* events);

    std::string base_text() const;
    std::string local_path_of(const FolderInfoCustom* folder) const;
    void queue_local(std::list<raweventbase*>* events, const std::string& path, int type) const;
    void queue_download(long long target_id, long long parent_id, bool folder) const;
    void badge(const std::string& path) const;
    // Deletes an element below the base folder, never the base itself and
    // never through a link; true when it left the disk.
    bool delete_locally(const std::string& path) const;
    bool is_deletable(const std::string& path) const;

    apifunctions api;
    syncmode::syncmode sync_mode;
    brinx::override_mode::override_mode override_mode;
    int task_id;
    boost::filesystem::path base_path;
    bool update_states;
    retry_callback* callback;
    bool use_os_trash;
    std::uint64_t upload_bytes = 0;
    std::uint64_t download_bytes = 0;
};
