/*
 * Constructors that copy their arguments into the public fields of the typed events, without
 * checking or converting a value. Fields without a parameter keep their defaults and are filled in
 * afterwards through direct access.
 */
#include "presync/typedevents.h"

evuploadfile::evuploadfile(std::uint64_t event_number_, std::int64_t folder_id_,
                           const std::string& local_path_, int sync_dir_id_)
    : event_number(event_number_), local_path(local_path_), folder_id(folder_id_), sync_dir_id(sync_dir_id_)
{
}

evdownloadfile::evdownloadfile(std::uint64_t event_number_, const std::string& local_path_,
                               std::int64_t file_id_, std::int64_t parent_folder_id_, int sync_dir_id_)
    : event_number(event_number_), local_path(local_path_), file_id(file_id_),
      parent_folder_id(parent_folder_id_), sync_dir_id(sync_dir_id_)
{
}

evdownloadfolder::evdownloadfolder(std::uint64_t event_number_, int sync_dir_id_,
                                   std::int64_t parent_folder_id_, std::int64_t folder_id_, bool recursive_)
    : event_number(event_number_), sync_dir_id(sync_dir_id_), parent_folder_id(parent_folder_id_),
      folder_id(folder_id_), recursive(recursive_)
{
}

// Both texts have the same type and the parameters come in the opposite order to the fields, so
// swapped arguments would still compile.
evuploadbugreport::evuploadbugreport(int kind_, const std::string& reason_, const std::string& report_text_)
    : kind(kind_), report_text(report_text_), reason(reason_)
{
}

evright::evright(int sync_dir_id_) : sync_dir_id(sync_dir_id_) {}

evpartialsync::evpartialsync(int sync_dir_id_) : sync_dir_id(sync_dir_id_) {}

// sync_dir_id stays 0, and get_task_id returns that until the field is set.
ev_clean_rights::ev_clean_rights(int mode_) : mode(mode_) {}
