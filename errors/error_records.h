/*
 * Describes the problems the registry can hold, as plain data behind a base with an id and a kind
 * code. Code that has picked records by kind casts the base pointer down statically, so the code a
 * class returns must match that class. The summaries choose their text by dynamic type instead,
 * and use the code to part classes that share a layout.
 */
#pragma once

#include "errors/error_types.h"

#include <list>
#include <string>
#include <unordered_map>

// The records the sync-error registry keeps, one per distinct problem. The
// registry holds them through the base and copies one only to retry it.
class error_base
{
public:
    explicit error_base(unsigned int id) : id(id) {}
    error_base(const error_base&) = default;
    // Assignment could not work in any case, since id is const; a copy carries the same id as its
    // original.
    error_base& operator=(const error_base&) = delete;
    // Virtual because the registry destroys records through this base.
    virtual ~error_base() = default;

    virtual error_type::error_type get_type() const = 0;
    unsigned int get_id() const { return id; }

    const unsigned int id;
};

class path2long_error : public error_base
{
public:
    path2long_error(unsigned int id, unsigned long event_id, long long element_id, long long parent_id,
                    bool is_file, const std::string& path, int task_id);
    path2long_error(const path2long_error&) = default;
    error_type::error_type get_type() const override { return error_type::path2long; }

    unsigned long event_id;
    long long element_id;
    long long parent_id;
    bool is_file;
    std::string path;
    int task_id;
};

class invalid_case_error : public error_base
{
public:
    invalid_case_error(unsigned int id, const std::string& path, bool covers_local_reports, int task_id);
    error_type::error_type get_type() const override { return error_type::invalid_case; }

    std::string path;
    bool covers_local_reports;
    int task_id;
};

// One record may gather the files of several tasks, since they can all run into the same quota.
// When it has to grow, the error manager puts a new record in its place.
class insufficient_remote_storage_error : public error_base
{
public:
    using paths_map = std::unordered_map<int, std::list<std::string>>;

    // A first refused file: its parent is the folder that waits for room.
    insufficient_remote_storage_error(unsigned int id,
                                      remote_storage_error_type::remote_storage_error_type type,
                                      const std::string& path, unsigned long used, unsigned long quota,
                                      int task_id);
    // An earlier record's files with one more appended for task_id.
    insufficient_remote_storage_error(unsigned int id,
                                      remote_storage_error_type::remote_storage_error_type type,
                                      const paths_map& paths, const std::string& folder_path,
                                      unsigned long used, unsigned long quota, const std::string& new_path,
                                      long long folder_id, const std::string& folder_name, int task_id);
    insufficient_remote_storage_error(const insufficient_remote_storage_error&) = default;
    error_type::error_type get_type() const override { return error_type::insufficient_remote_storage; }

    remote_storage_error_type::remote_storage_error_type storage_error_type;
    // Keyed by task id, as a retry must queue each file under its own task; the same path may
    // occur twice.
    paths_map paths_by_task;
    // Starts as the parent of the first refused file and moves up when a file or a record from a
    // higher folder is merged in.
    std::string folder_path;
    // Set only for a folder quota; 0 otherwise.
    long long folder_id = 0;
    std::string folder_name;
    // Amount in use when the quotas were asked for, not counting the refused file.
    unsigned long used;
    unsigned long quota;
};

class invalid_remote_name_error : public error_base
{
public:
    invalid_remote_name_error(unsigned int id, const std::string& path, int task_id);
    error_type::error_type get_type() const override { return error_type::invalid_remote_name; }

    std::string path;
    int task_id;
};

// A refusal for rights on the platform: the layout of an invalid name.
class insufficient_remote_right_error : public invalid_remote_name_error
{
public:
    using invalid_remote_name_error::invalid_remote_name_error;
    // Needed to tell this class from its base, since a dynamic_cast to invalid_remote_name_error
    // succeeds for both.
    error_type::error_type get_type() const override { return error_type::insufficient_remote_right; }
};

// Names neither file nor task, because a full disk concerns them all.
class insufficient_local_storage_error : public error_base
{
public:
    explicit insufficient_local_storage_error(unsigned int id) : error_base(id) {}
    insufficient_local_storage_error(const insufficient_local_storage_error&) = default;
    error_type::error_type get_type() const override { return error_type::insufficient_local_storage; }
};
