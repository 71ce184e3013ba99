/*
 * Saves a platform's accounts, tokens, tree and event log as one JSON document and puts them back
 * later. Saving builds the whole document in memory before it touches the disk. Loading reads
 * everything into local values first and changes the platform only after all checks have passed,
 * so a refused file leaves it as it was. The read functions share one Reader, whose ok flag
 * gathers their failures.
 */
#include "tools/localplatform/platform_state.h"

#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/state_records.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <boost/filesystem.hpp>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace ruvedtest {

namespace {

using namespace state_records;

// load accepts this number only, so raising it makes earlier files unreadable.
constexpr int format_version = 1;

void write_tokens(JsonWriter& out, const char* key, const std::map<std::string, std::string>& tokens)
{
    out.Key(key);
    out.StartObject();
    for (const auto& token : tokens) {
        // Lengths are passed along, here and in read_tokens, so that a token with a zero byte in
        // it is not cut short.
        out.Key(token.first.c_str(), static_cast<rapidjson::SizeType>(token.first.size()));
        out.String(token.second.c_str(), static_cast<rapidjson::SizeType>(token.second.size()));
    }
    out.EndObject();
}

std::map<std::string, std::string> read_tokens(Reader& in, const Json& document, const char* key)
{
    std::map<std::string, std::string> tokens;
    for (const auto& token : in.object(document, key).GetObject()) {
        // The comma clears the flag and then returns the tokens read so far; load drops them when
        // it sees the flag.
        if (!token.value.IsString())
            return in.ok = false, tokens;
        tokens[std::string(token.name.GetString(), token.name.GetStringLength())] =
            std::string(token.value.GetString(), token.value.GetStringLength());
    }
    return tokens;
}

} // namespace

std::string platform_state::file_of(const std::string& data_dir)
{
    return data_dir + "/state.json";
}

bool platform_state::save(FakePlatform& platform, const std::string& file)
{
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartObject();
    out.Key("format"), out.Int(format_version);
    out.Key("accounts");
    out.StartArray();
    for (const FakeAccount& account : platform.accounts().all())
        write_account(out, account);
    out.EndArray();
    write_tokens(out, "access_tokens", platform.accounts().access_tokens());
    write_tokens(out, "refresh_tokens", platform.accounts().refresh_tokens());
    out.Key("next_node_id"), out.Uint64(platform.tree().next_id());
    out.Key("nodes");
    out.StartArray();
    // Written straight from the map, so the nodes come out in id order.
    platform.tree().with_nodes([&out](const std::map<std::uint64_t, PlatformNode>& nodes) {
        for (const auto& entry : nodes)
            write_node(out, entry.second);
    });
    out.EndArray();
    out.Key("next_event_id"), out.Uint64(platform.events().next_id());
    out.Key("events");
    out.StartArray();
    for (const PlatformEvent& event : platform.events().all())
        write_event(out, event);
    out.EndArray();
    out.EndObject();

    // Written beside the file, flushed, then renamed over it.
    const std::string partial = file + ".partial";
    // It holds the accounts' passwords and tokens: readable by its owner only.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Once fdopen succeeds the stream owns the descriptor and fclose closes it; if fdopen fails,
    // it must be closed by hand.
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (stream == nullptr) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    // The order matters: fflush hands the bytes to the system and fsync puts them on the disk. A
    // rename before that could leave the final name on incomplete content after a power cut.
    const bool written = std::fwrite(buffer.GetString(), 1, buffer.GetSize(), stream) == buffer.GetSize() &&
                         std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
    // Kept out of the condition above so that the stream is closed even when writing failed.
    const bool closed = std::fclose(stream) == 0;
    // The rename swaps the file in one step, so a reader finds either the old state or the new
    // one. On failure the partial file goes and the old state stays.
    if (!written || !closed || std::rename(partial.c_str(), file.c_str()) != 0) {
        std::remove(partial.c_str());
        return false;
    }
    return true;
}

bool platform_state::load(FakePlatform& platform, const std::string& file, std::string& why)
{
    std::ifstream stream(file, std::ios::binary);
    if (!stream) {
        // A file that cannot be opened, as on a first start, also gives false, but with a reason
        // of its own.
        why = "no saved state";
        return false;
    }
    std::stringstream content;
    content << stream.rdbuf();
    const std::string body = content.str();
    rapidjson::Document document;
    document.Parse(body.c_str(), body.size());
    // Each test makes the next one allowed: rapidjson asserts when a member is looked up in a
    // non-object or GetInt is called on something else.
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("format") ||
        !document["format"].IsInt() || document["format"].GetInt() != format_version) {
        why = "unreadable state file";
        return false;
    }
    Reader in;
    std::vector<FakeAccount> accounts;
    for (const Json& value : in.array(document, "accounts").GetArray())
        accounts.push_back(read_account(in, value));
    const auto access = read_tokens(in, document, "access_tokens");
    const auto refresh = read_tokens(in, document, "refresh_tokens");
    std::map<std::uint64_t, PlatformNode> nodes;
    for (const Json& value : in.array(document, "nodes").GetArray()) {
        PlatformNode node = read_node(in, value);
        // When two nodes have the same id, the later one replaces the earlier.
        nodes[node.id] = std::move(node);
    }
    std::vector<PlatformEvent> events;
    for (const Json& value : in.array(document, "events").GetArray()) {
        const PlatformEvent event = read_event(in, value);
        // Ids must rise strictly: 4, 7, 7 is refused. EventLog::restore and the range check below
        // rely on this when they look at the last event only.
        if (!events.empty() && event.id <= events.back().id)
            in.ok = false;
        events.push_back(event);
    }
    const std::uint64_t next_node = in.u64(document, "next_node_id");
    const std::uint64_t next_event = in.u64(document, "next_event_id");
    if (!in.ok) {
        why = "unreadable state file";
        return false;
    }
    const std::string problem = PlatformTree::restore_problem(nodes, next_node);
    // The same limit as for node ids; it keeps the id + 1 in EventLog::restore from overflowing.
    if (!problem.empty() || next_event >= (1ULL << 63) ||
        (!events.empty() && events.back().id >= (1ULL << 63))) {
        why = "refused state file: " + (problem.empty() ? std::string("event id out of range") : problem);
        return false;
    }
    // Nothing below refuses the state any more. Tokens are added to those already known, while the
    // tree and the event log are replaced.
    for (const FakeAccount& account : accounts)
        platform.add_account(account);
    for (const auto& token : access)
        platform.accounts().add_access_token(token.first, token.second);
    for (const auto& token : refresh)
        platform.accounts().add_refresh_token(token.first, token.second);
    platform.tree().restore(std::move(nodes), next_node);
    platform.events().restore(std::move(events), next_event);
    remove_unfinished_uploads(platform.data_dir());
    return true;
}

void platform_state::remove_unfinished_uploads(const std::string& data_dir)
{
    boost::system::error_code ignored;
    // Paths are gathered first and removed after the loop, so the folder does not change while it
    // is being read.
    std::vector<boost::filesystem::path> unfinished;
    // If the folder is missing, ignored is set and the loop does not run.
    for (boost::filesystem::directory_iterator entry(data_dir + "/contents", ignored), end;
         !ignored && entry != end; entry.increment(ignored))
        if (entry->path().filename().string().rfind("incoming.", 0) == 0)
            unfinished.push_back(entry->path());
    // With an error code passed in, a failed removal does not throw, and the remaining paths still
    // get their turn.
    for (const boost::filesystem::path& path : unfinished)
        boost::filesystem::remove(path, ignored);
}

} // namespace ruvedtest
