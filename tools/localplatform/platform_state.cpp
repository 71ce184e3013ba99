#include "tools/localplatform/platform_state.h"

#include "tools/localplatform/fake_platform.h"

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

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using Json = rapidjson::Value;

constexpr int format_version = 1;

void text(JsonWriter& out, const char* key, const std::string& value)
{
    out.Key(key);
    out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

void write_rights(JsonWriter& out, const NodeRights& r)
{
    out.StartArray();
    for (const bool value : {r.read, r.download, r.write, r.edit, r.remove, r.share})
        out.Bool(value);
    out.EndArray();
}

void write_node(JsonWriter& out, const PlatformNode& node)
{
    out.StartObject();
    out.Key("id"), out.Uint64(node.id);
    out.Key("parent_id"), out.Uint64(node.parent_id);
    out.Key("folder"), out.Bool(node.folder);
    text(out, "name", node.name);
    text(out, "owner_id", node.owner_id);
    text(out, "guid", node.guid);
    out.Key("flags"), out.Int(node.flags);
    text(out, "creation", node.creation);
    text(out, "modification", node.modification);
    out.Key("rights"), write_rights(out, node.rights);
    out.Key("user_rights");
    out.StartObject();
    for (const auto& own : node.user_rights) {
        out.Key(own.first.c_str(), static_cast<rapidjson::SizeType>(own.first.size()));
        write_rights(out, own.second);
    }
    out.EndObject();
    if (node.lock) {
        out.Key("lock");
        out.StartObject();
        text(out, "owner_id", node.lock->owner_id);
        text(out, "owner", node.lock->owner);
        out.Key("readable"), out.Bool(node.lock->readable);
        out.Key("writeable"), out.Bool(node.lock->writeable);
        out.EndObject();
    }
    if (node.quota)
        out.Key("quota"), out.Uint64(*node.quota);
    out.Key("versions");
    out.StartArray();
    for (const FileVersion& version : node.versions) {
        out.StartObject();
        out.Key("number"), out.Uint(version.number);
        out.Key("id"), out.Uint64(version.id);
        out.Key("size"), out.Uint64(version.size);
        text(out, "md5", version.md5);
        text(out, "modification", version.modification);
        text(out, "author_id", version.author_id);
        out.EndObject();
    }
    out.EndArray();
    out.EndObject();
}

void write_account(JsonWriter& out, const FakeAccount& account)
{
    out.StartObject();
    text(out, "id", account.id);
    text(out, "login", account.login);
    text(out, "password", account.password);
    text(out, "firstname", account.firstname);
    text(out, "lastname", account.lastname);
    text(out, "email", account.email);
    text(out, "organization", account.organization);
    text(out, "phone", account.phone);
    out.Key("active"), out.Bool(account.active);
    text(out, "language", account.language);
    if (account.quota)
        out.Key("quota"), out.Uint64(*account.quota);
    if (account.expire)
        text(out, "expire", *account.expire);
    out.Key("can_admin"), out.Bool(account.can_admin);
    out.Key("roots");
    out.StartArray();
    for (const std::uint64_t root : account.roots)
        out.Uint64(root);
    out.EndArray();
    out.EndObject();
}

void write_tokens(JsonWriter& out, const char* key, const std::map<std::string, std::string>& tokens)
{
    out.Key(key);
    out.StartObject();
    for (const auto& token : tokens) {
        out.Key(token.first.c_str(), static_cast<rapidjson::SizeType>(token.first.size()));
        out.String(token.second.c_str(), static_cast<rapidjson::SizeType>(token.second.size()));
    }
    out.EndObject();
}

// Readers that fail on a member of the wrong type instead of guessing.
struct Reader
{
    bool ok = true;

    const Json* at(const Json& object, const char* name)
    {
        const auto found = object.FindMember(name);
        if (found == object.MemberEnd()) {
            ok = false;
            return nullptr;
        }
        return &found->value;
    }
    std::string str(const Json& object, const char* name)
    {
        const Json* value = at(object, name);
        if (value == nullptr || !value->IsString())
            return ok = false, std::string();
        return std::string(value->GetString(), value->GetStringLength());
    }
    std::uint64_t u64(const Json& object, const char* name)
    {
        const Json* value = at(object, name);
        if (value == nullptr || !value->IsUint64())
            return ok = false, 0;
        return value->GetUint64();
    }
    bool flag(const Json& object, const char* name)
    {
        const Json* value = at(object, name);
        if (value == nullptr || !value->IsBool())
            return ok = false, false;
        return value->GetBool();
    }
    const Json& array(const Json& object, const char* name)
    {
        static const Json empty(rapidjson::kArrayType);
        const Json* value = at(object, name);
        if (value == nullptr || !value->IsArray())
            return ok = false, empty;
        return *value;
    }
    const Json& object(const Json& parent, const char* name)
    {
        static const Json empty(rapidjson::kObjectType);
        const Json* value = at(parent, name);
        if (value == nullptr || !value->IsObject())
            return ok = false, empty;
        return *value;
    }
    NodeRights rights(const Json& value)
    {
        NodeRights r;
        bool* const fields[] = {&r.read, &r.download, &r.write, &r.edit, &r.remove, &r.share};
        if (!value.IsArray() || value.Size() != 6)
            return ok = false, r;
        for (rapidjson::SizeType i = 0; i < 6; ++i) {
            if (!value[i].IsBool())
                return ok = false, r;
            *fields[i] = value[i].GetBool();
        }
        return r;
    }
};

PlatformNode read_node(Reader& in, const Json& value)
{
    PlatformNode node;
    if (!value.IsObject())
        return in.ok = false, node;
    node.id = in.u64(value, "id");
    node.parent_id = in.u64(value, "parent_id");
    node.folder = in.flag(value, "folder");
    node.name = in.str(value, "name");
    node.owner_id = in.str(value, "owner_id");
    node.guid = in.str(value, "guid");
    const Json* flags = in.at(value, "flags");
    node.flags = flags != nullptr && flags->IsInt() ? flags->GetInt() : (in.ok = false, 0);
    node.creation = in.str(value, "creation");
    node.modification = in.str(value, "modification");
    const Json* rights = in.at(value, "rights");
    if (rights != nullptr)
        node.rights = in.rights(*rights);
    for (const auto& own : in.object(value, "user_rights").GetObject())
        node.user_rights[std::string(own.name.GetString(), own.name.GetStringLength())] =
            in.rights(own.value);
    if (value.HasMember("lock")) {
        const Json& lock = in.object(value, "lock");
        NodeLock held;
        held.owner_id = in.str(lock, "owner_id");
        held.owner = in.str(lock, "owner");
        held.readable = in.flag(lock, "readable");
        held.writeable = in.flag(lock, "writeable");
        node.lock = held;
    }
    if (value.HasMember("quota"))
        node.quota = in.u64(value, "quota");
    for (const Json& stored : in.array(value, "versions").GetArray()) {
        if (!stored.IsObject())
            return in.ok = false, node;
        FileVersion version;
        version.number = static_cast<std::uint32_t>(in.u64(stored, "number"));
        // Data written before versions had ids: the ids they were shown under.
        version.id = stored.HasMember("id") ? in.u64(stored, "id")
                     : version.number == 1  ? node.id
                                            : node.id * 1000 + version.number;
        version.size = in.u64(stored, "size");
        version.md5 = in.str(stored, "md5");
        version.modification = in.str(stored, "modification");
        version.author_id = in.str(stored, "author_id");
        node.versions.push_back(version);
    }
    return node;
}

FakeAccount read_account(Reader& in, const Json& value)
{
    FakeAccount account;
    if (!value.IsObject())
        return in.ok = false, account;
    account.id = in.str(value, "id");
    account.login = in.str(value, "login");
    account.password = in.str(value, "password");
    account.firstname = in.str(value, "firstname");
    account.lastname = in.str(value, "lastname");
    account.email = in.str(value, "email");
    account.organization = in.str(value, "organization");
    account.phone = in.str(value, "phone");
    account.active = in.flag(value, "active");
    account.language = in.str(value, "language");
    if (value.HasMember("quota"))
        account.quota = in.u64(value, "quota");
    if (value.HasMember("expire"))
        account.expire = in.str(value, "expire");
    account.can_admin = in.flag(value, "can_admin");
    for (const Json& root : in.array(value, "roots").GetArray())
        account.roots.push_back(root.IsUint64() ? root.GetUint64() : (in.ok = false, 0));
    return account;
}

std::map<std::string, std::string> read_tokens(Reader& in, const Json& document, const char* key)
{
    std::map<std::string, std::string> tokens;
    for (const auto& token : in.object(document, key).GetObject()) {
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
    platform.tree().with_nodes([&out](const std::map<std::uint64_t, PlatformNode>& nodes) {
        for (const auto& entry : nodes)
            write_node(out, entry.second);
    });
    out.EndArray();
    out.Key("next_event_id"), out.Uint64(platform.events().next_id());
    out.Key("events");
    out.StartArray();
    for (const PlatformEvent& event : platform.events().all()) {
        out.StartObject();
        out.Key("id"), out.Uint64(event.id);
        text(out, "action", event.action);
        text(out, "type", event.type);
        out.Key("target_id"), out.Uint64(event.target_id);
        out.Key("parent_id"), out.Uint64(event.parent_id);
        text(out, "author", event.author);
        out.EndObject();
    }
    out.EndArray();
    out.EndObject();

    // Written beside the file, flushed, then renamed over it.
    const std::string partial = file + ".partial";
    // It holds the accounts' passwords and tokens: readable by its owner only.
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    FILE* stream = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (stream == nullptr) {
        if (fd >= 0)
            ::close(fd);
        return false;
    }
    const bool written = std::fwrite(buffer.GetString(), 1, buffer.GetSize(), stream) == buffer.GetSize() &&
                         std::fflush(stream) == 0 && fsync(fileno(stream)) == 0;
    const bool closed = std::fclose(stream) == 0;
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
        why = "no saved state";
        return false;
    }
    std::stringstream content;
    content << stream.rdbuf();
    const std::string body = content.str();
    rapidjson::Document document;
    document.Parse(body.c_str(), body.size());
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
        nodes[node.id] = std::move(node);
    }
    std::vector<PlatformEvent> events;
    for (const Json& value : in.array(document, "events").GetArray()) {
        PlatformEvent event;
        if (!value.IsObject()) {
            in.ok = false;
            break;
        }
        event.id = in.u64(value, "id");
        event.action = in.str(value, "action");
        event.type = in.str(value, "type");
        event.target_id = in.u64(value, "target_id");
        event.parent_id = in.u64(value, "parent_id");
        event.author = in.str(value, "author");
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
    for (const FakeAccount& account : accounts)
        platform.add_account(account);
    for (const auto& token : access)
        platform.accounts().add_access_token(token.first, token.second);
    for (const auto& token : refresh)
        platform.accounts().add_refresh_token(token.first, token.second);
    platform.tree().restore(std::move(nodes), next_node);
    platform.events().restore(std::move(events), next_event);
    // Uploads cut by the stop left their unfinished files.
    boost::system::error_code ignored;
    std::vector<boost::filesystem::path> unfinished;
    for (boost::filesystem::directory_iterator entry(platform.data_dir() + "/contents", ignored), end;
         !ignored && entry != end; entry.increment(ignored))
        if (entry->path().filename().string().rfind("incoming.", 0) == 0)
            unfinished.push_back(entry->path());
    for (const boost::filesystem::path& path : unfinished)
        boost::filesystem::remove(path, ignored);
    return true;
}

} // namespace ruvedtest
