/*
 * Puts each registry record into one line of plain text, in the registry's order. The public
 * method walks the errors under their mutex, summary picks the wording by the record's class, and
 * storage_summary by the quota concerned.
 */
#include "errors/error_manager.h"

namespace {

std::string storage_summary(const insufficient_remote_storage_error& record)
{
    switch (record.storage_error_type) {
    case remote_storage_error_type::folder_quota:
        return "the platform folder's quota is reached: " + record.folder_path;
    case remote_storage_error_type::user_quota:
        return "your quota on the platform is reached: " + record.folder_path;
    // Leaves the switch for the return below, which also answers any value outside the enum.
    case remote_storage_error_type::platform_space:
        break;
    }
    return "the platform has no space left: " + record.folder_path;
}

std::string summary(const error_base& record)
{
    if (const auto* storage = dynamic_cast<const insufficient_remote_storage_error*>(&record))
        return storage_summary(*storage);
    if (const auto* long_path = dynamic_cast<const path2long_error*>(&record))
        return "path too long for the platform: " + long_path->path;
    if (const auto* letter_case = dynamic_cast<const invalid_case_error*>(&record))
        return "another item differs only in letter case: " + letter_case->path;
    // The rights refusal shares the layout of a refused name.
    if (const auto* named = dynamic_cast<const invalid_remote_name_error*>(&record))
        return (record.get_type() == error_type::insufficient_remote_right
                    ? "no right to change this on the platform: "
                    : "name refused by the platform: ") +
               named->path;
    if (record.get_type() == error_type::insufficient_local_storage)
        return "the local disk is full";
    // A kind with no wording of its own still gets a line: code 7 would read "sync error 7".
    return "sync error " + std::to_string(record.get_type());
}

} // namespace

std::vector<std::string> error_manager::summaries()
{
    // Held until the last line is built, as the strings are read straight from records another
    // thread could drop.
    std::lock_guard<std::mutex> lock(errors_mutex);
    std::vector<std::string> lines;
    lines.reserve(errors.size());
    for (const auto& record : errors)
        lines.push_back(summary(*record));
    return lines;
}
