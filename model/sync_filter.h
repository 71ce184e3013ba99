#pragma once

#include <string>

// The rules that keep a local item from being uploaded or a remote item from
// being downloaded, and the recognition of the lock and temporary files that
// office applications put beside their documents. Stateless: the answers
// depend on the path, and for some rules on the disk. True means ignored (or
// recognised).
class sync_filter
{
public:
    static bool is_ignored_path_for_upload(const std::string& path, const std::string& base,
                                           bool ignore_office_locks);
    static bool is_ignored_path_for_upload(const std::string& path, bool ignore_office_locks);
    static bool is_ignored_file_for_upload(const std::string& path, const std::string& base,
                                           bool ignore_office_locks);
    static bool is_ignored_file_for_upload(const std::string& path, bool ignore_office_locks);
    static bool is_ignored_folder_for_upload(const std::string& path, const std::string& base);
    static bool is_ignored_folder_for_upload(const std::string& path);

    static bool is_ignored_path_for_download(const std::string& path);
    static bool is_ignored_file_for_download(const std::string& path);
    // Folders are never filtered on download.
    static bool is_ignored_folder_for_download(const std::string& path);

    // A local path whose bytes below `base` (or, without a base, whose
    // name) are not well-formed UTF-8: never uploaded, never renamed, since
    // its key would be the one of another name.
    static bool is_invalid_utf8_path(const std::string& path, const std::string& base);

    static bool is_microsoft_office_lock(const std::string& path);
    // For a lock file: document is set to "" and then to the path of the
    // document beside it when exactly one can be told apart; true even when
    // none is found. False, document untouched, for any other file.
    static bool is_microsoft_office_lock(const std::string& path, std::string& document, bool probe_open);
    static bool is_microsoft_office_temporary_file(const std::string& path);
    // Kept beside is_microsoft_office_temporary_file; nothing calls it today.
    static bool is_microsoft_office_file(const std::string& path);

    // The name of the document a lock file name belongs to.
    static std::string document_name_for_lock(const std::string& lock_name);

private:
    static bool check_ignored_path_for_upload(const std::string& path, const std::string& base,
                                              bool ignore_office_locks, bool as_file, bool as_folder);
    static bool check_ignored_path_for_download(const std::string& path, bool as_file, bool as_folder);
};
