// Readers of the event stream: event pages of both generations, the newest
// event id and the platform's error text.
#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/jsonparsing.h"
#include "api/remoteeventmapping.h"
#include "model/event_ids.h"

#include <charconv>
#include <cstdint>
#include <limits>
#include <memory>

namespace {

using api_helpers::log_at;

// The longest value, -9223372036854775808, takes 20 characters, so 24 bytes suffice and the error
// code needs no test. to_chars writes no terminating zero, hence the append up to `end`.
void append_number(std::string& out, long long value)
{
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    out.append(digits, end);
}

using api_helpers::text_of;

// Lets both generations share one set of checks: getNodeEventInfo reads with Signed,
// get_node_event_infos with Unsigned.
enum class IdKind
{
    Signed,  // any signed 64-bit value
    Unsigned // 0 up to the largest signed 64-bit value
};

// `kind` counts only when `is_id` is true; the other members have to be strings whatever it holds.
struct EventMember
{
    const char* name;
    bool is_id;
    IdKind kind;
};

// -5 fits Signed but not Unsigned. 9223372036854775808 fits neither, because IsInt64 refuses what
// a signed 64-bit integer cannot hold.
bool member_fits(const rapidjson::Value& value, const EventMember& member)
{
    if (!member.is_id)
        return value.IsString();
    if (member.kind == IdKind::Signed)
        return value.IsInt64();
    return value.IsInt64() && value.GetInt64() >= 0;
}

// The first of the six members that is missing or of another type; null when all fit.
const char* event_misfit(const rapidjson::Value& node, IdKind ids)
{
    // Built on each call because `ids` applies to all three id members. The order of the rows
    // decides which name is logged when several members are wrong.
    const EventMember members[] = {{"id", true, ids},       {"action", false, ids},   {"type", false, ids},
                                   {"id_cible", true, ids}, {"id_parent", true, ids}, {"auteur", false, ids}};
    for (const EventMember& member : members) {
        const auto found = node.FindMember(member.name);
        if (found == node.MemberEnd() || !member_fits(found->value, member))
            return member.name;
    }
    return nullptr;
}

// Why an element of "events" cannot be read; "" when it can.
std::string unreadable_event(const rapidjson::Value& node, IdKind ids)
{
    // The order matters: FindMember needs an object, and the range test further down reads
    // node["id"] directly, which is valid only once event_misfit has found nothing. An empty
    // result therefore allows the callers to read the six members without further checks.
    if (!node.IsObject())
        return "element qui n'est pas un objet";
    const char* misfit = event_misfit(node, ids);
    if (misfit)
        return std::string("membre \"") + misfit + "\" absent ou de type invalide";
    // The cursor goes one past the id: an id at the end of the range would overflow it.
    if (!event_ids::acceptable(node["id"].GetInt64()))
        return "identifiant hors limites " + std::to_string(node["id"].GetInt64());
    return std::string();
}

// The "resume" of a page: 0 when missing or not an unsigned 64-bit number
// that fits the signed ids of the stream.
long long resume_of(const rapidjson::Value& page)
{
    // `page` must already be an object; both callers make sure of it through is_event_page.
    const auto found = page.FindMember("resume");
    if (found == page.MemberEnd() || !found->value.IsInt64() ||
        !event_ids::acceptable(found->value.GetInt64()))
        return 0;
    return found->value.GetInt64();
}

// Looks only at the shape of "events". A page without "resume" still passes, and its elements are
// checked one by one later.
bool is_event_page(const rapidjson::Document& document)
{
    if (!document.IsObject())
        return false;
    const auto events = document.FindMember("events");
    return events != document.MemberEnd() && events->value.IsArray();
}

} // namespace

// Gives an event in every case, and two failures differ in what it holds. An unreadable node keeps
// event id 0. A readable node whose action and type are not in the mapping keeps its ids and
// author but stays at type None.
RemoteEventEntity jsonparsing::getNodeEventInfo(const rapidjson::Value& node)
{
    RemoteEventEntity event(RemoteEventEntity::Platform);
    event.setTaskId(1);
    event.setEventType(RemoteEventEntity::None);
    const std::string why = unreadable_event(node, IdKind::Signed);
    if (!why.empty()) {
        // Left with event id 0, which the page reader drops.
        log_at(LoggingLevel::ERROR, "[EVT] evenement illisible ignore : " + why);
        return event;
    }
    // Set before the mapping is searched, so an unknown event with id 42 is returned as event 42
    // of type None and getEventList keeps it.
    event.setEventId(node["id"].GetInt64());
    event.setTargetId(node["id_cible"].GetInt64());
    event.setAuthorId(text_of(node["auteur"]));
    event.setParentId(node["id_parent"].GetInt64());
    const std::string action = text_of(node["action"]);
    const std::string type = text_of(node["type"]);

    const remoteeventmapping::Row* row = remoteeventmapping::find(action, type);
    if (!row) {
        log_at(LoggingLevel::ERROR, "[EVT] evenemnt inconnu \"" + action + "/" + type + "\"");
        return event;
    }
    // The end of a pause is looked for first, in the special type: a row that also had Pause as
    // its event type would otherwise be logged as the start of one.
    if (row->special_type == RemoteEventEntity::PauseEnd)
        log_at(LoggingLevel::INFO,
               "[DBG] Evenement distant de fin de mise en pause, id=" + std::to_string(event.getEventId()));
    else if (row->event_type == RemoteEventEntity::Pause)
        log_at(LoggingLevel::INFO,
               "[DBG] Evenement distant de mise en pause, id=" + std::to_string(event.getEventId()));
    else if (row->event_type == RemoteEventEntity::UploadRequest)
        log_at(LoggingLevel::INFO, "[DBG] Evenement distant support d'upload de fichier, id=" +
                                       std::to_string(event.getEventId()));
    event.setEventType(row->event_type);
    event.setSpecialType(row->special_type);
    if (row->priority)
        event.setPriority(true);
    event.setTaskId(row->task_id);
    if (row->command)
        log_at(LoggingLevel::INFO, "[EVT] commande distante recue, id=" + std::to_string(event.getEventId()) +
                                       " action=" + action);
    // One line per event of a catch-up: built in one reused buffer.
    thread_local std::string line;
    // assign and not +=, because the buffer still holds the previous event's text; its capacity is
    // kept, which saves allocations. Being thread_local, it is not shared between threads that
    // read pages at the same time.
    line.assign("[EVT] nouveau evenement id=");
    append_number(line, event.getEventId());
    line += " cible=";
    append_number(line, event.getTargetId());
    line += " parent=";
    append_number(line, event.getParentId());
    line += " auteur=";
    line += event.getAuthorId();
    line += " type=";
    line += row->label;
    log_at(LoggingLevel::INFO, line);
    return event;
}

// On an unreadable body or page the list is empty and `nextId` is left as the caller set it, so it
// should hold a known value before the call. An empty list alone does not tell a failure from a
// page without events.
QList<RemoteEventEntity> jsonparsing::getEventList(const std::string& body, long long& nextId)
{
    QList<RemoteEventEntity> list;
    rapidjson::Document document;
    if (!parse(body, document)) {
        log_at(LoggingLevel::ERROR, "[EVT] erreur parsing");
        return list;
    }
    if (!is_event_page(document)) {
        log_at(LoggingLevel::ERROR, "[EVT] JSON invalide ou imcomplet");
        return list;
    }
    // Taken from the page before its events are read, so it does not depend on how many of them
    // are kept.
    nextId = resume_of(document);
    const rapidjson::Value& events = document["events"];
    list.reserve(static_cast<int>(events.Size()));
    for (const rapidjson::Value& node : events.GetArray()) {
        RemoteEventEntity event = getNodeEventInfo(node);
        // Id 0 is the mark of an unreadable node, so an element that really carried "id": 0 would
        // be dropped as well.
        if (event.getEventId() != 0)
            list.append(event);
    }
    return list;
}

bool jsonparsing::read_last_event_id(const std::string& body, long long& latest)
{
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsObject())
        return false;
    const auto found = document.FindMember("latest");
    // The end test comes first and IsInt64 before GetInt64, as each test relies on the one before
    // it. `latest` is written only once all have passed, so a false result leaves the caller's
    // value alone.
    if (found == document.MemberEnd() || !found->value.IsInt64() || found->value.GetInt64() < 0 ||
        found->value.GetInt64() > event_ids::max_event_id)
        return false;
    latest = found->value.GetInt64();
    return true;
}

// {"latest":0} and a broken body both give 0 here; a caller that has to tell them apart needs
// read_last_event_id.
long long jsonparsing::get_last_event_id(const std::string& body)
{
    long long latest = 0;
    return read_last_event_id(body, latest) ? latest : 0;
}

// Logs nothing, so it can be tried on any body: an HTML error page simply gives "".
std::string jsonparsing::get_error_msg(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsObject())
        return "";
    const auto found = document.FindMember("error");
    if (found == document.MemberEnd() || !found->value.IsString())
        return "";
    return text_of(found->value);
}

// Stricter than getNodeEventInfo: an unknown action and type gives null as well, not an event
// without a type. The two causes differ in the log, DEBUG for a malformed node and FATAL for an
// unknown event.
rawremoteevent* jsonparsing::get_node_event_infos(const rapidjson::Value& node)
{
    const std::string why = unreadable_event(node, IdKind::Unsigned);
    if (!why.empty()) {
        log_at(LoggingLevel::DEBUG, "[Evt] Node JSON invalide : " + why);
        return nullptr;
    }
    const std::string action = text_of(node["action"]);
    const std::string type = text_of(node["type"]);
    // The starting value only avoids an uninitialised variable: when find_raw fails, the function
    // returns before using it.
    raweventtype::raweventtype raw_type = raweventtype::created_remote_file;
    if (!remoteeventmapping::find_raw(action, type, raw_type)) {
        log_at(LoggingLevel::FATAL,
               "[API] jsonparsing::get_node_event_infos : Event de type inconnu ->" + action + " / " + type);
        return nullptr;
    }
    std::unique_ptr<rawremoteevent> event(new rawremoteevent());
    // The cast cannot change the value, because the Unsigned check has already refused negative
    // ids.
    event->event_id = static_cast<std::uint64_t>(node["id"].GetInt64());
    event->target_id = node["id_cible"].GetInt64();
    event->parent_id = node["id_parent"].GetInt64();
    // For a file upload request `author` holds the event's "type" text instead of "auteur", so
    // code that uses it has to look at event->type first.
    event->author = raw_type == raweventtype::file_upload_request ? type : text_of(node["auteur"]);
    event->type = raw_type;
    if (raw_type == raweventtype::file_upload_request || raw_type == raweventtype::bug_report_request)
        log_at(LoggingLevel::INFO,
               "[EVT] commande distante recue, id=" + std::to_string(event->event_id) + " action=" + action);
    return event.release();
}

// The vector holds plain pointers: the caller has to delete each event and then the vector itself.
// Null means an unreadable page, with `nextId` unchanged, while an empty vector means a readable
// page from which no event was kept.
std::vector<rawremoteevent*>* jsonparsing::get_events_list(const std::string& body,
                                                           unsigned long long& nextId)
{
    rapidjson::Document document;
    if (!parse(body, document)) {
        log_at(LoggingLevel::FATAL,
               "[API] jsonparsing::get_events_list : Erreur de parsing du document JSON");
        return nullptr;
    }
    if (!is_event_page(document)) {
        log_at(LoggingLevel::FATAL,
               "[API] jsonparsing::get_events_list : Document JSON invalide ou imcomplet");
        return nullptr;
    }
    std::unique_ptr<std::vector<rawremoteevent*>> list(new std::vector<rawremoteevent*>());
    nextId = static_cast<unsigned long long>(resume_of(document));
    const rapidjson::Value& events = document["events"];
    // An upper bound, since skipped events leave part of it unused; it keeps push_back from
    // reallocating in the loop.
    list->reserve(events.Size());
    for (const rapidjson::Value& node : events.GetArray()) {
        rawremoteevent* event = get_node_event_infos(node);
        // Null covers malformed and unknown events alike, both already logged by the node reader,
        // so one bad element does not cost the rest of the page.
        if (event)
            list->push_back(event);
    }
    return list.release();
}
