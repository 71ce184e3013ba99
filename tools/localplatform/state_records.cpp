/*
 * Turns nodes, accounts and events into JSON and back. Writers send fields straight to a
 * JsonWriter; the read functions fetch each field through a Reader, whose `ok` starts true and is
 * only ever set to false. A bad field therefore yields a harmless default while reading goes on,
 * and the caller must check `ok` at the end before using the record. For nodes and accounts
 * `parsed` makes that check and returns nullopt. A field added to a writer needs its reader too,
 * and records already stored will lack it.
 */
#include "tools/localplatform/state_records.h"

namespace ruvedtest {
namespace state_records {

const Json* Reader::at(const Json& object, const char* name)
{
    // The result points into the parsed document and lives only as long as it does. A missing
    // member counts as a failure, so optional members must be tested with HasMember first.
    const auto found = object.FindMember(name);
    if (found == object.MemberEnd()) {
        ok = false;
        return nullptr;
    }
    return &found->value;
}

std::string Reader::str(const Json& object, const char* name)
{
    const Json* value = at(object, name);
    // The comma expression marks the failure and then returns the default; the other readers use
    // the same form.
    if (value == nullptr || !value->IsString())
        return ok = false, std::string();
    // The length is passed on so that a zero byte inside the string does not cut it short.
    return std::string(value->GetString(), value->GetStringLength());
}

std::uint64_t Reader::u64(const Json& object, const char* name)
{
    const Json* value = at(object, name);
    // Accepts 5, but not -1, 5.0 or "5": nothing is converted or rounded.
    if (value == nullptr || !value->IsUint64())
        return ok = false, 0;
    return value->GetUint64();
}

bool Reader::flag(const Json& object, const char* name)
{
    const Json* value = at(object, name);
    if (value == nullptr || !value->IsBool())
        return ok = false, false;
    return value->GetBool();
}

const Json& Reader::array(const Json& object, const char* name)
{
    // A shared empty array lets the caller loop over the result without a test: on failure the
    // loop runs zero times and `ok` tells why.
    static const Json empty(rapidjson::kArrayType);
    const Json* value = at(object, name);
    if (value == nullptr || !value->IsArray())
        return ok = false, empty;
    return *value;
}

const Json& Reader::object(const Json& parent, const char* name)
{
    // As in `array`, a failure gives an empty object. Lookups in it fail in turn and leave `ok`
    // false.
    static const Json empty(rapidjson::kObjectType);
    const Json* value = at(parent, name);
    if (value == nullptr || !value->IsObject())
        return ok = false, empty;
    return *value;
}

NodeRights Reader::rights(const Json& value)
{
    NodeRights r;
    // The positions carry the meaning, so this order must match write_rights: [true, true, false,
    // false, false, false] gives read and download only. Changing one side alone would silently
    // swap rights in stored records.
    bool* const fields[] = {&r.read, &r.download, &r.write, &r.edit, &r.remove, &r.share};
    // Exactly six entries are needed; a shorter or longer array fails rather than being filled up
    // or cut.
    if (!value.IsArray() || value.Size() != 6)
        return ok = false, r;
    for (rapidjson::SizeType i = 0; i < 6; ++i) {
        if (!value[i].IsBool())
            return ok = false, r;
        *fields[i] = value[i].GetBool();
    }
    return r;
}

void text(JsonWriter& out, const char* key, const std::string& value)
{
    out.Key(key);
    out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

namespace {

void write_rights(JsonWriter& out, const NodeRights& r)
{
    out.StartArray();
    // Same order as the `fields` table in Reader::rights.
    for (const bool value : {r.read, r.download, r.write, r.edit, r.remove, r.share})
        out.Bool(value);
    out.EndArray();
}

} // namespace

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
    // One member per entry, its key being the map key and its value the same six flags as above.
    for (const auto& own : node.user_rights) {
        out.Key(own.first.c_str(), static_cast<rapidjson::SizeType>(own.first.size()));
        write_rights(out, own.second);
    }
    out.EndObject();
    // An absent lock or quota is left out instead of being written as null. read_node tells the
    // two cases apart by whether the member exists, so a null would fail there.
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
    // Fields go out in a fixed order, so equal accounts give equal texts. StateDatabase::write
    // relies on this to see which accounts changed.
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
    // As with a node's quota, a missing member stands for no value, which differs from a quota of
    // 0.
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

PlatformNode read_node(Reader& in, const Json& value)
{
    PlatformNode node;
    // Without this test the lookups below would search for members in something that is not an
    // object, which RapidJSON does not allow.
    if (!value.IsObject())
        return in.ok = false, node;
    node.id = in.u64(value, "id");
    node.parent_id = in.u64(value, "parent_id");
    node.folder = in.flag(value, "folder");
    node.name = in.str(value, "name");
    node.owner_id = in.str(value, "owner_id");
    node.guid = in.str(value, "guid");
    const Json* flags = in.at(value, "flags");
    // Flags are a signed int, which u64 would refuse when negative, so the type is checked here.
    node.flags = flags != nullptr && flags->IsInt() ? flags->GetInt() : (in.ok = false, 0);
    node.creation = in.str(value, "creation");
    node.modification = in.str(value, "modification");
    const Json* rights = in.at(value, "rights");
    if (rights != nullptr)
        node.rights = in.rights(*rights);
    for (const auto& own : in.object(value, "user_rights").GetObject())
        node.user_rights[std::string(own.name.GetString(), own.name.GetStringLength())] =
            in.rights(own.value);
    // Optional, but once present the lock must be an object with all four members, or the whole
    // node fails.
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
        // Each entry is tested before its members are looked up, as for the node itself.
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
    // A root of the wrong type adds a 0 and marks the failure, so the account is refused as a
    // whole.
    for (const Json& root : in.array(value, "roots").GetArray())
        account.roots.push_back(root.IsUint64() ? root.GetUint64() : (in.ok = false, 0));
    return account;
}

void write_event(JsonWriter& out, const PlatformEvent& event)
{
    // The state database keeps events in columns instead of this JSON, so a new event field must
    // be added there as well.
    out.StartObject();
    out.Key("id"), out.Uint64(event.id);
    text(out, "action", event.action);
    text(out, "type", event.type);
    out.Key("target_id"), out.Uint64(event.target_id);
    out.Key("parent_id"), out.Uint64(event.parent_id);
    text(out, "author", event.author);
    out.EndObject();
}

PlatformEvent read_event(Reader& in, const Json& value)
{
    PlatformEvent event;
    if (!value.IsObject())
        return in.ok = false, event;
    event.id = in.u64(value, "id");
    event.action = in.str(value, "action");
    event.type = in.str(value, "type");
    event.target_id = in.u64(value, "target_id");
    event.parent_id = in.u64(value, "parent_id");
    event.author = in.str(value, "author");
    return event;
}

namespace {

// Runs one of the writers above on a fresh buffer and copies the result out before the buffer
// goes.
template <typename Record, typename Write> std::string as_text(const Record& record, Write write)
{
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    write(out, record);
    return std::string(buffer.GetString(), buffer.GetSize());
}

template <typename Record, typename Read> std::optional<Record> parsed(const std::string& text, Read read)
{
    rapidjson::Document document;
    // An empty text is a parse error, and so is anything after the first JSON value; both give
    // nullopt.
    document.Parse(text.c_str(), text.size());
    if (document.HasParseError())
        return std::nullopt;
    Reader in;
    // `document` must outlive this call, as the Reader hands out references into it. The record
    // holds its own copies of the strings.
    Record record = read(in, document);
    // The one place where `ok` is checked for nodes and accounts: a single bad field drops the
    // whole record.
    return in.ok ? std::optional<Record>(std::move(record)) : std::nullopt;
}

} // namespace

std::string node_text(const PlatformNode& node)
{
    return as_text(node, write_node);
}

std::string account_text(const FakeAccount& account)
{
    return as_text(account, write_account);
}

std::optional<PlatformNode> node_of(const std::string& text)
{
    return parsed<PlatformNode>(text, read_node);
}

std::optional<FakeAccount> account_of(const std::string& text)
{
    return parsed<FakeAccount>(text, read_account);
}

} // namespace state_records
} // namespace ruvedtest
