// The event-page readers of both generations and the newest-event reader.
#include "api/jsonparsing.h"
#include "fuzz/fuzz_input.h"

#include <memory>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    long long next = -7;
    const QList<RemoteEventEntity> events = jsonparsing::getEventList(input, next);
    // The page reader drops unreadable records (event id 0).
    for (const RemoteEventEntity& event : events)
        FUZZ_CHECK(event.getEventId() != 0);
    unsigned long long raw_next = 7;
    std::unique_ptr<std::vector<rawremoteevent*>> raw(jsonparsing::get_events_list(input, raw_next));
    if (raw)
        for (rawremoteevent* event : *raw) {
            FUZZ_CHECK(event != nullptr);
            delete event;
        }
    long long latest = -7;
    if (!jsonparsing::read_last_event_id(input, latest))
        FUZZ_CHECK(latest == -7);
    jsonparsing::get_last_event_id(input);
    return 0;
}
