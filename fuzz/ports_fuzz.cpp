// The port files of the local programs.
#include "fuzz/fuzz_input.h"
#include "ipc/externalconfig.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    std::uint32_t port = 0;
    if (externalconfig::parse_port(input, port))
        FUZZ_CHECK(port >= 1 && port <= 65535);
    return 0;
}
