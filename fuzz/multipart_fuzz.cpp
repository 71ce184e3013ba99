// The multipart/byteranges splitter and the Content-Range reader.
#include "MiscClasses/containers.h"
#include "fuzz/fuzz_input.h"
#include "http/httpmethods.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    const std::vector<httpmethods::byte_range> requested{{0, 99}, {200, 1 << 20}};
    // Each input is split twice, first without a list of requested ranges and then with one. The
    // cast gives both entries the same pointer type, which the braced list needs.
    for (const auto* ranges :
         {static_cast<const std::vector<httpmethods::byte_range>*>(nullptr), &requested}) {
        std::list<httpchunk*>* parts = httpmethods::get_parts(input.data(), input.size(), "B", ranges);
        if (parts) {
            // No part may be empty or larger than the whole input.
            for (const httpchunk* part : *parts)
                FUZZ_CHECK(part->size > 0 && part->size <= input.size());
            // The parts must not be read after this call.
            containers::free_chunks_list(parts);
        }
    }
    unsigned long first = 0, last = 0, total = 0;
    httpmethods::get_content_range(input, first, last, total);
    return 0;
}
