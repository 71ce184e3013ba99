// The event stream: pages of the event log from an id on (a long poll, or
// at once with "/non-blocking"), and the newest event id.
#include "tools/localplatform/fake_platform.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace ruvedtest {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void put(JsonWriter& out, const char* key, const std::string& value)
{
    out.Key(key);
    out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

// One page: the events from `from` on, and "resume" when more follow.
std::string page_json(std::vector<PlatformEvent> events, std::size_t page_size)
{
    std::uint64_t resume = 0;
    if (events.size() > page_size) {
        resume = events[page_size].id;
        events.resize(page_size);
    }
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartObject();
    out.Key("events");
    out.StartArray();
    for (const PlatformEvent& event : events) {
        out.StartObject();
        out.Key("id");
        out.Uint64(event.id);
        put(out, "action", event.action);
        put(out, "type", event.type);
        out.Key("id_cible");
        out.Uint64(event.target_id);
        out.Key("id_parent");
        out.Uint64(event.parent_id);
        put(out, "auteur", event.author);
        out.EndObject();
    }
    out.EndArray();
    if (resume != 0) {
        out.Key("resume");
        out.Uint64(resume);
    }
    out.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

ScriptedReply event_page(RouteCall& call, bool blocking)
{
    const std::optional<std::uint64_t> from = call.id("id");
    if (!from || *from == 0)
        return error_reply(400, "invalid_event_id");
    EventLog& log = call.platform.events();
    const std::size_t page_size = log.page_size();
    // One more than a page tells whether another page follows.
    std::vector<PlatformEvent> events =
        blocking ? log.wait_since(*from, page_size + 1, log.poll_hold(), &call.waited)
                 : log.since(*from, page_size + 1);
    return json_reply(200, page_json(std::move(events), page_size));
}

ScriptedReply long_poll(RouteCall& call)
{
    return event_page(call, true);
}

ScriptedReply catch_up(RouteCall& call)
{
    return event_page(call, false);
}

ScriptedReply latest(RouteCall& call)
{
    return json_reply(200, "{\"latest\":" + std::to_string(call.platform.events().latest()) + "}");
}

} // namespace

void add_event_routes(RouteTable& table)
{
    table.add("GET", "/api/sync/event/{id}", long_poll);
    table.add("GET", "/api/sync/event/{id}/non-blocking", catch_up);
    table.add("GET", "/api/sync/", latest);
}

} // namespace ruvedtest
