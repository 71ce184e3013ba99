// The platform's block answers (master digests, sub-block signatures of
// chosen ranges, sub-block digests) and the sync-check answers (the file of
// an upload check, the byte count of an upload task).
#include "api/jsonparsing.h"
#include "fuzz/fuzz_input.h"
#include "model/FileInfoCustom.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    const std::unique_ptr<md5hashlist> masters(jsonparsing::get_md5_hashes(input));
    const std::unique_ptr<signaturetable> signatures(jsonparsing::get_xor_and_md5(input, {0, 1, 7, 4095}));
    const std::unique_ptr<std::vector<std::vector<std::string>>> subs(
        jsonparsing::get_md5_for_sub_blocks(input, 16));
    if (subs)
        FUZZ_CHECK(subs->size() <= 16);
    const std::unique_ptr<FileInfoCustom> checked(jsonparsing::get_file_infos_from_file_check(input));
    jsonparsing::get_task_current_length(input);
    return 0;
}
