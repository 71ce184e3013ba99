#pragma once

#include "model/eventcommonbase.h"

#include <boost/date_time/posix_time/posix_time.hpp>
#include <boost/thread/thread.hpp>
#include <cstdint>
#include <list>
#include <string>

namespace typedeventtype {
enum typedeventtype : int
{
    upload_file = 0,
    download_file = 1,
    download_folder = 2,
    upload_bug_report = 3,
    right = 4,
    partial_sync = 5,
    clean_rights = 6
};
} // namespace typedeventtype

namespace action_status {
// What a handler thread says of the event it gives back.
enum action_status : int
{
    done = 0,
    failed = 1,
    abandoned = 2
};
} // namespace action_status

// One unit of work for a handler thread.
class eventbase : public eventcommonbase
{
public:
    virtual int get_type() = 0;
};

class evuploadfile : public eventbase
{
public:
    evuploadfile(std::uint64_t event_number, std::int64_t folder_id, const std::string& local_path,
                 int sync_dir_id);
    int get_task_id() override { return sync_dir_id; }
    int get_type() override { return typedeventtype::upload_file; }

    std::uint64_t event_number;
    std::string local_path;
    std::int64_t folder_id;
    // Negated for an upload the platform asked for.
    int sync_dir_id;
};

class evdownloadfile : public eventbase
{
public:
    evdownloadfile(std::uint64_t event_number, const std::string& local_path, std::int64_t file_id,
                   std::int64_t parent_folder_id, int sync_dir_id);
    int get_task_id() override { return sync_dir_id; }
    int get_type() override { return typedeventtype::download_file; }

    std::uint64_t event_number;
    // The folder that receives the file.
    std::string local_path;
    std::int64_t file_id;
    std::int64_t parent_folder_id;
    int sync_dir_id;
};

class evdownloadfolder : public eventbase
{
public:
    evdownloadfolder(std::uint64_t event_number, int sync_dir_id, std::int64_t parent_folder_id,
                     std::int64_t folder_id, bool recursive);
    int get_task_id() override { return sync_dir_id; }
    int get_type() override { return typedeventtype::download_folder; }

    std::uint64_t event_number;
    int sync_dir_id;
    std::int64_t parent_folder_id;
    std::int64_t folder_id;
    bool recursive;
};

class evuploadbugreport : public eventbase
{
public:
    // kind 1: automatic report, 2: asked for by the platform.
    evuploadbugreport(int kind, const std::string& reason, const std::string& report_text);
    int get_task_id() override { return 0; }
    int get_type() override { return typedeventtype::upload_bug_report; }

    int kind;
    std::string report_text;
    std::string reason;
};

struct right_change
{
    std::uint64_t event_number = 0;
    std::int64_t folder_id = 0;
};

class evright : public eventbase
{
public:
    explicit evright(int sync_dir_id);
    int get_task_id() override { return sync_dir_id; }
    int get_type() override { return typedeventtype::right; }

    int sync_dir_id;
    std::list<right_change> changes;
    boost::posix_time::ptime last_update; // not_a_date_time until queued
    std::list<std::int64_t> handled_folders;
};

class evpartialsync : public eventbase
{
public:
    explicit evpartialsync(int sync_dir_id);
    int get_task_id() override { return sync_dir_id; }
    int get_type() override { return typedeventtype::partial_sync; }

    std::list<std::uint64_t> event_numbers;
    int sync_dir_id;
    std::list<std::int64_t> folder_ids;
    boost::posix_time::ptime last_update; // not_a_date_time until queued
};

class ev_clean_rights : public eventbase
{
public:
    // mode 0: clean the rights, 1: reset them.
    explicit ev_clean_rights(int mode);
    int get_task_id() override { return sync_dir_id; }
    int get_type() override { return typedeventtype::clean_rights; }

    int mode;
    std::string base_directory;
    int sync_dir_id = 0;
};

// A typed event a handler thread is running; the record does not own it.
struct threadeventassoc
{
    eventbase* event;
    boost::thread::id thread_id;
};

// A transfer of the speed register carried out by a typed event.
struct transfereventassoc
{
    unsigned int transfer_id;
    eventbase* event;
    std::string message;
};
