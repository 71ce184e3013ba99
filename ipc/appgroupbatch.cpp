/*
 * Turns the JSON batches exchanged with the extension into structures and back, for both sides of
 * the exchange. A request batch goes from write_requests() to read_requests(), and the replies
 * return through write_responses() to read_responses(), tied to their requests by id. The
 * functions share no state. Request batches are checked strictly against the limits of the header,
 * replies only for their shape.
 */
#include "ipc/appgroupbatch.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>

namespace appgroupbatch {

namespace {

// The length is given, so a NUL inside the text is kept and acceptable_path() can find it.
std::string text_of(const rapidjson::Value& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

// The limit counts bytes of UTF-8, not characters, and an empty text is refused.
bool bounded_text(const rapidjson::Value& value, std::size_t limit)
{
    return value.IsString() && value.GetStringLength() > 0 && value.GetStringLength() <= limit;
}

// A path may not hold NUL: the file system calls would cut it there.
bool acceptable_path(const rapidjson::Value& value)
{
    // An empty path passes, unlike an empty id or command.
    if (!value.IsString() || value.GetStringLength() > max_path_size)
        return false;
    const std::string path = text_of(value);
    return path.find('\0') == std::string::npos;
}

// Reads one element. A bad path may leave the request half filled, which is why read_requests()
// works on a list of its own. The refusals use the comma operator: the reason is stored, then
// false is returned.
bool read_request(const rapidjson::Value& element, appgroup_request& request, std::string& why)
{
    if (!element.IsObject())
        return why = "request is not an object", false;
    const auto id = element.FindMember("id");
    const auto command = element.FindMember("command");
    if (id == element.MemberEnd() || !bounded_text(id->value, max_id_size))
        return why = "request without a valid id", false;
    if (command == element.MemberEnd() || !bounded_text(command->value, max_command_size))
        return why = "request without a valid command", false;
    request.id = text_of(id->value);
    request.command = text_of(command->value);
    request.argument.clear();
    // The member may be absent; the argument is then empty.
    const auto paths = element.FindMember("paths");
    if (paths == element.MemberEnd())
        return true;
    if (!paths->value.IsArray())
        return why = "paths is not an array", false;
    // A flag rather than a test for an empty argument, so that an empty first path still gets its
    // separator: "/a" and "/b" give "/a;/b", while "" and "/b" give ";/b".
    bool first = true;
    for (const rapidjson::Value& path : paths->value.GetArray()) {
        if (!acceptable_path(path))
            return why = "path that is not an acceptable text", false;
        if (!first)
            request.argument += ';';
        request.argument += text_of(path);
        first = false;
    }
    return true;
}

} // namespace

// On failure the requests are empty and batch_id keeps its former value; why is written only on
// failure.
bool read_requests(const std::string& payload, std::string& batch_id, std::vector<appgroup_request>& requests,
                   std::string& why)
{
    requests.clear();
    rapidjson::Document document;
    // The iterative parser keeps its nesting on the heap, so deeply nested input cannot exhaust
    // the call stack.
    document.Parse<rapidjson::kParseIterativeFlag>(payload.data(), payload.size());
    if (document.HasParseError())
        return why = rapidjson::GetParseError_En(document.GetParseError()), false;
    if (!document.IsObject())
        return why = "not an object", false;
    const auto id = document.FindMember("batchId");
    const auto list = document.FindMember("requests");
    if (id == document.MemberEnd() || list == document.MemberEnd())
        return why = "batchId or requests missing", false;
    if (!bounded_text(id->value, max_id_size) || !list->value.IsArray())
        return why = "batchId or requests of the wrong type", false;
    const auto elements = list->value.GetArray();
    // One to ten requests are taken; an empty batch is refused as well.
    if (elements.Size() == 0 || elements.Size() > max_requests)
        return why = "request count out of bounds", false;
    // Filled apart and moved out only once each element has passed, which keeps a refused batch
    // from handing over its first requests.
    std::vector<appgroup_request> read(elements.Size());
    for (rapidjson::SizeType i = 0; i < elements.Size(); ++i)
        if (!read_request(elements[i], read[i], why))
            return false;
    batch_id = text_of(id->value);
    requests = std::move(read);
    return true;
}

std::string write_responses(const std::string& batch_id,
                            const std::vector<std::pair<std::string, std::string>>& replies)
{
    // Merged before writing, since the writer would put out a repeated key twice. The later reply
    // takes the earlier one's place: (a,1), (b,2), (a,3) becomes a:3, b:2. The search is linear,
    // which suits lists as short as a batch.
    std::vector<std::pair<std::string, std::string>> unique;
    for (const auto& reply : replies) {
        const auto same = std::find_if(unique.begin(), unique.end(),
                                       [&](const auto& kept) { return kept.first == reply.first; });
        if (same != unique.end())
            same->second = reply.second;
        else
            unique.push_back(reply);
    }
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    writer.StartObject();
    writer.Key("batchId");
    writer.String(batch_id.data(), static_cast<rapidjson::SizeType>(batch_id.size()));
    writer.Key("responses");
    writer.StartObject();
    for (const auto& reply : unique) {
        writer.Key(reply.first.data(), static_cast<rapidjson::SizeType>(reply.first.size()));
        writer.String(reply.second.data(), static_cast<rapidjson::SizeType>(reply.second.size()));
    }
    writer.EndObject();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Looks only for the member's name, not its type or content, so a text that passes here can still
// be refused by read_requests().
bool is_object_with(const std::string& payload, const char* member)
{
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(payload.data(), payload.size());
    return !document.HasParseError() && document.IsObject() && document.HasMember(member);
}

// Applies none of the limits: one request with an empty id or an overlong path is written as it
// is, and the reading side then refuses the whole batch. A request "1" with command "x" and path
// "/a" becomes {"id":"1","command":"x","paths":["/a"]}.
std::string write_requests(const std::string& batch_id, const std::vector<client_request>& requests)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    auto string = [&writer](const std::string& text) {
        writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
    };
    writer.StartObject();
    writer.Key("batchId");
    string(batch_id);
    writer.Key("requests");
    writer.StartArray();
    for (const client_request& request : requests) {
        writer.StartObject();
        writer.Key("id");
        string(request.id);
        writer.Key("command");
        string(request.command);
        writer.Key("paths");
        writer.StartArray();
        for (const std::string& path : request.paths)
            string(path);
        writer.EndArray();
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// On failure the replies are empty and batch_id is untouched. Whether the batch id is the one
// asked for is left to the caller to compare.
bool read_responses(const std::string& payload, std::string& batch_id,
                    std::map<std::string, std::string>& replies)
{
    replies.clear();
    rapidjson::Document document;
    document.Parse<rapidjson::kParseIterativeFlag>(payload.data(), payload.size());
    if (document.HasParseError() || !document.IsObject())
        return false;
    const auto id = document.FindMember("batchId");
    const auto list = document.FindMember("responses");
    if (id == document.MemberEnd() || !id->value.IsString() || list == document.MemberEnd() ||
        !list->value.IsObject())
        return false;
    batch_id = text_of(id->value);
    // A reply that is not text is skipped without failing the batch, so an id may be missing from
    // the result. Of a repeated id the last text wins.
    for (const auto& member : list->value.GetObject())
        if (member.value.IsString())
            replies[text_of(member.name)] = text_of(member.value);
    return true;
}

} // namespace appgroupbatch
