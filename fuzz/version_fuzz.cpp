// The version text of the platform and of the updates.
#include "api/versiontext.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    const std::vector<std::string> pieces = versiontext::split(input, '.');
    std::size_t total = pieces.size() - 1; // the separators
    for (const std::string& piece : pieces)
        total += piece.size();
    FUZZ_CHECK(total == input.size());
    unsigned int a = 0, b = 0, c = 0;
    if (pieces.size() >= 3)
        versiontext::read_three(pieces[0], pieces[1], pieces[2], a, b, c);
    return 0;
}
