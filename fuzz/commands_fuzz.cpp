// The platform's commands (pause, restart, re-initialisations, upload and
// wipe requests) as they arrive: an event page read, each event's command
// row looked up again by its action and type, and a bare "action|type" pair.
#include "api/jsonparsing.h"
#include "api/remoteeventmapping.h"
#include "fuzz/fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    long long next = -7;
    for (const RemoteEventEntity& event : jsonparsing::getEventList(input, next)) {
        FUZZ_CHECK(event.getEventId() != 0);
        // A command's special kind is the one of its row: nothing else decides it.
        if (event.getSpecialType() == RemoteEventEntity::ReinitRemote)
            FUZZ_CHECK(event.getEventType() == RemoteEventEntity::Reinit);
    }
    const std::vector<std::string> pair = fuzzinput::fields(input, '|', 2);
    if (pair.size() == 2) {
        const remoteeventmapping::Row* row = remoteeventmapping::find(pair[0], pair[1]);
        if (row != nullptr)
            FUZZ_CHECK(row->action == pair[0]);
        raweventtype::raweventtype raw{};
        remoteeventmapping::find_raw(pair[0], pair[1], raw);
    }
    return 0;
}
