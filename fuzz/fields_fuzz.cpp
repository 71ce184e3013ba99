// The chosen-field readers of one folder or file, and the single-item answers.
#include "api/jsonparsing.h"
#include "fuzz/fuzz_input.h"

#include <memory>

// Feeds the same text to each reader in turn. No result is compared with anything; the run only
// has to get through the readers and release what they hand out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    static const std::list<std::string> fields{"id",   "name",     "parent_id", "size",
                                               "hash", "can_read", "creation"};
    genericcontainer<std::string> folder;
    jsonparsing::get_custom_folder_infos(input, fields, folder);
    genericcontainer<std::string> file;
    jsonparsing::get_custom_file_infos(input, fields, file);
    jsonparsing::get_file_or_folder_parent_id(input);
    jsonparsing::get_object_path(input);
    jsonparsing::getFolderPath(input);
    // The unique_ptr frees the list alone. Its elements are raw pointers, so each is deleted by
    // hand.
    std::unique_ptr<std::list<FileInfoCustom*>> versions(jsonparsing::get_file_versions(input));
    if (versions)
        for (FileInfoCustom* version : *versions)
            delete version;
    // The reader's result is ignored, and whatever it left in the vector is deleted here, since
    // the vector would not free its pointers.
    std::vector<FileInfoCustom*> locks;
    jsonparsing::generate_locks_from_json(input, locks);
    for (FileInfoCustom* lock : locks)
        delete lock;
    const std::unique_ptr<quotainfos> quota(jsonparsing::get_quota_infos(input));
    return 0;
}
