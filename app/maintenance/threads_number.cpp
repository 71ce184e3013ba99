/*
 * Checks the thread count and stores it in the start options, without starting any thread itself.
 */
#include "app/maintenance/threads_number.h"

#include "app/maintenance/startoptions.h"
#include "app/maintenance/strictnumber.h"

#include <cstdint>
#include <limits>

void threads_number::start(int argc, char** argv)
{
    if (argc != 3)
        return;
    // Limited to the largest int, so the cast below keeps the value.
    const auto count =
        strictnumber::read(argv[2], static_cast<std::uint64_t>(std::numeric_limits<int>::max()));
    // No transfer thread at all would stall every transfer.
    if (!count || *count == 0)
        return;
    startoptions::set_transfer_threads(static_cast<int>(*count));
}
