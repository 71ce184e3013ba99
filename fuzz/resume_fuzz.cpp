// The caches an interrupted upload resumes from: the offsets text and the
// header cache, with the resume point they lead to.
#include "fuzz/fuzz_input.h"
#include "transfer/offsetstext.h"
#include "transfer/uploadcache.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    const std::vector<std::string> parts = fuzzinput::fields(input, '\x01', 2);
    std::uint64_t file_size = 0;
    const bool header = uploadcache::check_header_cache(parts[0], file_size);
    std::unique_ptr<blockactionlist> adds(offsetstext::generate_add_blocks_from_json(parts.back()));
    if (!adds)
        return 0;
    const std::uint64_t limit = header ? file_size : 1ULL << 40;
    if (uploadcache::check_offsets(*adds, limit)) {
        // Offsets within the file.
        for (const blockactionbase* action : *adds) {
            const auto* add = dynamic_cast<const baaddblock*>(action);
            FUZZ_CHECK(add != nullptr);
            FUZZ_CHECK(add->position <= limit && add->length <= limit - add->position);
        }
    }
    // The text written back reads as the same list.
    std::unique_ptr<blockactionlist> again(
        offsetstext::generate_add_blocks_from_json(offsetstext::generate_json_from_add_blocks(*adds)));
    FUZZ_CHECK(again && again->size() == adds->size());
    free_action_list(again.release());
    free_action_list(adds.release());
    return 0;
}
