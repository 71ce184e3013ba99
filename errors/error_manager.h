#pragma once

#include "errors/error_records.h"

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>

#include "errors/local_space.h"
#include <string>
#include <vector>

class apifunctions;
template <typename K> class genericcontainer;

// The process-wide registry of the sync errors the user is shown and may act
// on. Every change is announced on the bus group "error_notif_group"; the
// user interface answers only through the retry and hide actions carried in
// the announcements.
class error_manager
{
public:
    static error_manager* get_instance();
    // Frees the singleton and the records it still holds.
    static void dispose();

    // A local path that would be too long for an element of a remote event.
    void handle_path2long_error(unsigned long event_id, long long element_id, long long parent_id,
                                bool is_file, const std::string& path, int task_id);
    // Letter-case clash found by a local creation.
    void handle_invalid_case_error(const std::string& path, apifunctions& client, int task_id);
    // Letter-case clash found by a remote creation (folder_id: the event's parent).
    void handle_invalid_case_error(const std::string& path, long long folder_id, int task_id);
    // A file whose name its composed twin on disk already holds: recorded as
    // the letter-case twins are, its twin's cache entries left alone (they
    // share its key).
    void handle_composition_twin_error(const std::string& path, int task_id);
    void handle_invalid_remote_name_error(const std::string& path, int task_id);
    void handleInsufficientRemoteRight(std::string path, unsigned int task_id);
    // Pauses synchronisation and transfers until the user retries.
    void handle_insufficient_local_storage_error();
    // A refused upload that does not fit in a platform quota.
    void handle_insufficient_remote_storage_error(const std::string& path, long long folder_id,
                                                  unsigned long size, int task_id);
    // Returns at once; the task is stopped and the user told in the background.
    void handle_remote_folder_inaccessible(int task_id, const std::string& folder, bool deleted);
    void handle_filewatcher_error(int task_id, const std::string& folder);
    // The platform deleted the user's content: every task stops, its folder is emptied.
    void handle_delete_user_content_error();
    void handle_path2long_error_at_task_init(const std::string& task_folder,
                                             const std::list<std::string>& paths);
    static bool generate_path2long_report(std::list<std::string> paths);

    // One short line per record, for a status shown outside the window.
    std::vector<std::string> summaries();

    bool is_error_retried(unsigned int id);
    // Runs the repair of record id once; false when it is gone, has no repair,
    // is being retried already, or the repair failed.
    bool retry(unsigned int id, bool notify);
    void remove_error(unsigned int id, bool notify);
    // Posts one Deleted message per id; the caller holds errors_mutex.
    void notify_deleted(std::list<unsigned int>& ids);

    bool retry_path2long_error(path2long_error* error);
    bool retry_insufficient_local_storage_error(insufficient_local_storage_error* error);
    bool retry_insufficient_remote_storage_error(insufficient_remote_storage_error* error);

    static std::atomic<error_manager*> me;

    ~error_manager();

private:
    error_manager() = default;
    error_manager(const error_manager&) = delete;
    error_manager& operator=(const error_manager&) = delete;

    // The unlocked twins; the callers hold errors_mutex.
    unsigned int take_id();
    void pv_handle_invalid_case_error(bool local, const std::string& path, int task_id);
    void pv_handle_named_error(error_type::error_type kind, const std::string& path, int task_id);
    // The background halves of the task-stopping reports.
    void pv_handle_remote_folder_inaccessible(int task_id, const std::string& folder, bool deleted);
    void pv_handle_filewatcher_error(int task_id, const std::string& folder);
    // Quota reports: a record that already accounts for the file takes it in
    // (true); otherwise the platform tells which quota is exceeded (null when
    // none or no answer), and the new record absorbs the records it covers.
    bool join_storage_record(const std::string& path, long long folder_id, int task_id);
    std::unique_ptr<insufficient_remote_storage_error>
    exceeded_quota(const std::string& path, long long folder_id, unsigned long size, int task_id);
    void absorb_storage_records(std::unique_ptr<insufficient_remote_storage_error> fresh);
    void post_added(error_type::error_type kind, unsigned int id, genericcontainer<std::string>* message,
                    bool with_retry, bool with_hide);
    void post_retry_failed(unsigned int id);
    // The repair of the copy's kind; false for the kinds without one.
    bool repair(error_base* copy);
    void post_storage_added(const insufficient_remote_storage_error& record);
    // Records of one kind, in creation order.
    std::list<error_base*> records_of(error_type::error_type kind) const;
    // Deletes the superseded records and adds their ids to ids.
    void drop_records(const std::list<error_base*>& superseded, std::list<unsigned int>& ids);
    // Posts the Deleted messages of the superseded records, then appends the
    // record made with a fresh id and posts its Added message (owning message).
    void supersede(const std::list<error_base*>& superseded,
                   const std::function<std::unique_ptr<error_base>(unsigned int)>& make,
                   genericcontainer<std::string>* message, bool with_retry, bool with_hide);
    static std::string folder_link(long long folder_id);

    std::mutex errors_mutex;
    std::list<std::unique_ptr<error_base>> errors;
    unsigned int next_error_id = 0;
    std::mutex retry_mutex;
    std::list<unsigned int> retried_ids;
    // Resumes the transfers once a full disk has room again; last, so it
    // stops before the rest goes. Guarded by errors_mutex.
    std::unique_ptr<local_space::watch> space_watch;
};
