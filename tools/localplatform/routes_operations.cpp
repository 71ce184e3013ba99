// Single-item operations, rights, locks and quotas, answered from the shared
// tree: folder creation, rename, move and deletion, file entries and their
// whole content, file deletion (by id and by path), files by path, versions,
// object paths, ancestry, rights of a folder, locks and quotas. Folder id 0 stands for the account's first
// root, except as the root of a path: there it is the account's top level.
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/json_fields.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <optional>

namespace ruvedtest {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using NodeMap = std::map<std::uint64_t, PlatformNode>;

std::string finish(const rapidjson::StringBuffer& buffer)
{
    return std::string(buffer.GetString(), buffer.GetSize());
}

// The explicit length keeps a value whole even if it holds a zero byte, and the writer does the
// JSON escaping.
void text(JsonWriter& out, const char* key, const std::string& value)
{
    out.Key(key);
    out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

std::string lower(std::string value)
{
    // The unsigned char parameter matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes of UTF-8 text.
    std::transform(value.begin(), value.end(), value.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return value;
}

// Accepts plain decimal digits only. The check comes first because std::stoull alone would take "
// 12", "-1" or "12x". A number too large for 64 bits makes it throw, and that also gives nothing.
std::optional<std::uint64_t> number(const std::optional<std::string>& value)
{
    if (!value || value->empty() || value->find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt;
    try {
        return std::stoull(*value);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// A folder id as the client sends it: 0 is the account's first root.
std::optional<std::uint64_t> folder_id(const RouteCall& call, std::optional<std::uint64_t> id)
{
    // An absent id passes through as absent, and any other id is returned unchecked, so callers
    // still have to look the node up. For id 0, an unknown account or one without roots gives
    // nothing, which the callers answer with 404.
    if (id && *id == 0) {
        const std::optional<FakeAccount> account = call.platform.accounts().find(call.account_id);
        if (!account || account->roots.empty())
            return std::nullopt;
        return account->roots.front();
    }
    return id;
}

NodeRights rights_for(const RouteCall& call, const PlatformNode& node)
{
    // Asks the tree by id and does not read the node copy, so the answer reflects the tree at the
    // time of this call.
    return call.platform.tree().rights_of(node.id, call.account_id);
}

void rights(JsonWriter& out, const NodeRights& r, bool folder)
{
    // Only folders carry "can_read"; a file's answer starts with "can_download".
    if (folder)
        out.Key("can_read"), out.Bool(r.read);
    out.Key("can_download"), out.Bool(r.download);
    out.Key("can_write"), out.Bool(r.write);
    out.Key("can_edit"), out.Bool(r.edit);
    out.Key("can_delete"), out.Bool(r.remove);
    out.Key("can_share"), out.Bool(r.share);
}

void file_json(JsonWriter& out, const RouteCall& call, const PlatformNode& node)
{
    out.StartObject();
    out.Key("id"), out.Uint64(node.id);
    text(out, "name", node.name);
    out.Key("parent_id"), out.Uint64(node.parent_id);
    out.Key("size"), out.Uint64(node.size());
    text(out, "hash", node.md5());
    text(out, "guid", node.guid);
    rights(out, rights_for(call, node), false);
    // The newest version is last in the vector. A file without versions falls back to the node's
    // own date, which also avoids back() on an empty vector.
    text(out, "modification", node.versions.empty() ? node.modification : node.versions.back().modification);
    text(out, "creation", node.creation);
    out.EndObject();
}

// A folder, with its direct content when asked (an existing folder's answer carries it).
void folder_json(JsonWriter& out, const RouteCall& call, const PlatformNode& node, bool content)
{
    out.StartObject();
    out.Key("id"), out.Uint64(node.id);
    text(out, "name", node.name);
    out.Key("parent_id"), out.Uint64(node.parent_id);
    rights(out, rights_for(call, node), true);
    text(out, "owner_id", node.owner_id);
    text(out, "creation", node.creation);
    text(out, "modification", node.modification);
    // Child folders are written with content false, so the recursion stops one level down and the
    // answer holds the direct children only. Folders and files need a pass each because the writer
    // cannot return to an array it has closed.
    if (content) {
        const std::vector<PlatformNode> below = call.platform.tree().children(node.id);
        out.Key("content");
        out.StartObject();
        out.Key("folders");
        out.StartArray();
        for (const PlatformNode& child : below)
            if (child.folder)
                folder_json(out, call, child, false);
        out.EndArray();
        out.Key("files");
        out.StartArray();
        for (const PlatformNode& child : below)
            if (!child.folder)
                file_json(out, call, child);
        out.EndArray();
        out.EndObject();
    }
    out.EndObject();
}

// The node named by the "{id}" segment.
std::optional<PlatformNode> node_named_by(const RouteCall& call)
{
    // The result is a copy of the node. Changes made to the tree afterwards do not show in it,
    // which is why the handlers that change a node read it again for their reply.
    const std::optional<std::uint64_t> id = call.id("id");
    return id ? call.platform.tree().node(*id) : std::nullopt;
}

ScriptedReply folder_reply(int status, const RouteCall& call, std::uint64_t id, bool content)
{
    // Reads the node afresh, so a reply sent after a change shows the stored state and not the
    // caller's older copy. If the node is gone by then, the answer is 404.
    const std::optional<PlatformNode> node = call.platform.tree().node(id);
    if (!node)
        return error_reply(404, "not_found");
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    folder_json(out, call, *node, content);
    return json_reply(status, finish(buffer));
}

// Must succeed before any member of the document is read: RapidJSON's member access requires an
// object. An empty body is a parse error and gives false too.
bool body_object(const RouteCall& call, rapidjson::Document& document)
{
    document.Parse(call.request.body.c_str(), call.request.body.size());
    return !document.HasParseError() && document.IsObject();
}

bool is_valid_name(const std::string& name)
{
    // A slash would split the name in two in file_at, which cuts paths at each "/", and would blur
    // the paths object_path builds.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// True when `id` is `ancestor` or lies below it.
bool at_or_below(const PlatformTree& tree, std::uint64_t id, std::uint64_t ancestor)
{
    // Climbs from `id` by parent ids until it meets the ancestor or the tree has no node for the
    // next id, as above a root. For 9 in 5 in root 2, ancestor 2 is found on the third step. An
    // unknown `id` gives false at once.
    for (std::optional<PlatformNode> node = tree.node(id); node; node = tree.node(node->parent_id))
        if (node->id == ancestor)
            return true;
    return false;
}

// Why a new entry named `name` cannot go into the body's "parent_id", or
// nothing with the parent's id in `parent`.
std::optional<ScriptedReply> refuse_new_entry(const RouteCall& call, const rapidjson::Document& body,
                                              const std::string& name, std::uint64_t& parent)
{
    const std::optional<std::uint64_t> sent = number_member(body, "parent_id");
    const std::optional<std::uint64_t> id = sent ? folder_id(call, sent) : std::nullopt;
    // The checks run in a fixed order: a bad name gives 422, then a missing parent or one that is
    // a file 404, then a missing write right 403. `parent` is set only when all of them pass, so
    // callers must not use it after a refusal.
    if (!is_valid_name(name))
        return error_reply(422, "invalid_name");
    const std::optional<PlatformNode> node = id ? call.platform.tree().node(*id) : std::nullopt;
    if (!node || !node->folder)
        return error_reply(404, "not_found");
    if (!rights_for(call, *node).write)
        return error_reply(403, "forbidden");
    parent = *id;
    return std::nullopt;
}

bool has_strings(const rapidjson::Document& body, std::initializer_list<const char*> members)
{
    // HasMember has to come before the [] access, because RapidJSON asserts when a member looked
    // up that way is missing.
    for (const char* member : members)
        if (!body.HasMember(member) || !body[member].IsString())
            return false;
    return true;
}

// Names are unique per folder without regard to the case of ASCII letters.
std::optional<PlatformNode> same_name_child(const PlatformTree& tree, std::uint64_t parent,
                                            const std::string& name)
{
    // Compares lowered copies, so "Report.TXT" clashes with "report.txt". The child is returned
    // whole because the callers need to know whether it is a folder or a file.
    for (const PlatformNode& child : tree.children(parent))
        if (lower(child.name) == lower(name))
            return child;
    return std::nullopt;
}

// Asking for a folder that is already there is not an error: it answers 200 with the folder and
// its direct content, while a new one answers 201 without content. A file holding the name gives
// 409.
ScriptedReply create_folder(RouteCall& call)
{
    rapidjson::Document body;
    if (!body_object(call, body) || !has_strings(body, {"name"}) || !number_member(body, "parent_id"))
        return error_reply(400, "bad_request");
    const std::string name = body["name"].GetString();
    std::uint64_t parent = 0;
    if (const std::optional<ScriptedReply> refused = refuse_new_entry(call, body, name, parent))
        return *refused;
    PlatformTree& tree = call.platform.tree();
    if (const std::optional<PlatformNode> child = same_name_child(tree, parent, name))
        return child->folder ? folder_reply(200, call, child->id, true) : error_reply(409, "name_taken");
    // add_folder reports failure by returning id 0, a value that never names a node here.
    const std::uint64_t id = tree.add_folder(parent, name, call.account_id);
    return id == 0 ? error_reply(500, "internal_error") : folder_reply(201, call, id, false);
}

ScriptedReply file_reply(int status, const RouteCall& call, std::uint64_t id)
{
    const std::optional<PlatformNode> node = call.platform.tree().node(id);
    if (!node)
        return error_reply(404, "not_found");
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    file_json(out, call, *node);
    return json_reply(status, finish(buffer));
}

// The stored content of some file with that MD5: a new entry gets it at once.
std::optional<std::string> content_with_md5(const PlatformTree& tree, const std::string& md5)
{
    // Finding nothing is an ordinary outcome, which create_file turns into an entry with empty
    // content.
    const std::optional<std::uint64_t> found = tree.file_with_md5(md5);
    return found ? tree.content(*found) : std::nullopt;
}

ScriptedReply create_file(RouteCall& call)
{
    rapidjson::Document body;
    if (!body_object(call, body) || !has_strings(body, {"name", "hash"}) || !number_member(body, "parent_id"))
        return error_reply(400, "bad_request");
    const std::string name = body["name"].GetString();
    std::uint64_t parent = 0;
    if (const std::optional<ScriptedReply> refused = refuse_new_entry(call, body, name, parent))
        return *refused;
    PlatformTree& tree = call.platform.tree();
    // An existing file of that name is answered with 200 and left as it is, even when the hash
    // sent differs from its own. The caller can compare the "hash" in the reply and send new
    // content through upload_content.
    if (const std::optional<PlatformNode> child = same_name_child(tree, parent, name))
        return child->folder ? error_reply(409, "name_taken") : file_reply(200, call, child->id);
    // If some stored file already has this MD5, the new entry takes its content and needs no
    // upload. Otherwise it starts empty and the content is expected from a later upload.
    const std::uint64_t id = tree.add_file(
        parent, name, content_with_md5(tree, body["hash"].GetString()).value_or(""), call.account_id);
    return id == 0 ? error_reply(500, "internal_error") : file_reply(201, call, id);
}

ScriptedReply upload_content(RouteCall& call)
{
    PlatformTree& tree = call.platform.tree();
    const std::optional<PlatformNode> node = node_named_by(call);
    if (!node || node->folder)
        return error_reply(404, "not_found");
    if (!rights_for(call, *node).write)
        return error_reply(403, "forbidden");
    // The raw request body is the complete new content; nothing is appended or merged. The reply
    // then reads the node again, so its size and hash are not those of the copy fetched above.
    if (!tree.write_file(node->id, call.request.body, call.account_id))
        return error_reply(500, "internal_error");
    return file_reply(200, call, node->id);
}

ScriptedReply change_folder(RouteCall& call)
{
    PlatformTree& tree = call.platform.tree();
    const std::optional<PlatformNode> node = node_named_by(call);
    if (!node || !node->folder)
        return error_reply(404, "not_found");
    rapidjson::Document body;
    if (!body_object(call, body))
        return error_reply(400, "bad_request");
    // Write access to the folder is needed for both kinds of change; a move also needs it on the
    // new parent, checked further down. A body with neither "name" nor "parent_id" changes nothing
    // and still answers 200.
    if (!rights_for(call, *node).write)
        return error_reply(403, "forbidden");
    // An account's root keeps its name and place.
    if (node->parent_id == 0 && (body.HasMember("name") || body.HasMember("parent_id")))
        return error_reply(403, "forbidden");
    // The rename runs before the move, so the move works on the folder under its new name. The
    // name's form is checked here with 422, while a refusal by the tree is answered as a name
    // already taken.
    if (body.HasMember("name")) {
        if (!body["name"].IsString() || !is_valid_name(body["name"].GetString()))
            return error_reply(422, "invalid_name");
        if (!tree.rename(node->id, body["name"].GetString(), call.account_id))
            return error_reply(409, "name_taken");
    }
    if (body.HasMember("parent_id")) {
        const std::optional<std::uint64_t> sent = number_member(body, "parent_id");
        if (!sent)
            return error_reply(400, "bad_request");
        // Parent id 0 means the account's first root here as well, so a client can move a folder
        // to its top without knowing that root's id.
        const std::optional<std::uint64_t> parent = folder_id(call, sent);
        const std::optional<PlatformNode> target = parent ? tree.node(*parent) : std::nullopt;
        if (!target || !target->folder)
            return error_reply(404, "not_found");
        if (!rights_for(call, *target).write)
            return error_reply(403, "no write right on the new parent");
        // Rights and existence are settled by now; what is left for the tree to refuse is the move
        // itself.
        if (!tree.move(node->id, *parent, call.account_id))
            return error_reply(403, "move refused");
    }
    return folder_reply(200, call, node->id, false);
}

ScriptedReply remove_node(RouteCall& call, bool folder)
{
    PlatformTree& tree = call.platform.tree();
    const std::optional<PlatformNode> node = node_named_by(call);
    // The flag ties the route to the kind of node: an id of a file sent to the folder route, or
    // the reverse, is answered as not found and nothing is removed.
    if (!node || node->folder != folder)
        return error_reply(404, "not_found");
    // A node whose parent is 0 is a root and is never removed, even for a user who has the delete
    // right.
    if (!rights_for(call, *node).remove || node->parent_id == 0)
        return error_reply(403, "forbidden");
    tree.remove(node->id, call.account_id);
    return json_reply(204, "");
}

// The file at a "/"-separated path below a root folder.
// The root of the account named `name`: root 0 of a path is the account's
// top level, where its roots are known by their names.
std::optional<std::uint64_t> account_root_named(const RouteCall& call, const std::string& name)
{
    const std::optional<FakeAccount> account = call.platform.accounts().find(call.account_id);
    if (!account)
        return std::nullopt;
    // Names are compared exactly, including case, unlike in same_name_child. If two roots share a
    // name, the first in the account's list wins.
    for (const std::uint64_t root : account->roots) {
        const std::optional<PlatformNode> node = call.platform.tree().node(root);
        if (node && node->name == name)
            return root;
    }
    return std::nullopt;
}

std::optional<PlatformNode> file_at(const RouteCall& call)
{
    const std::optional<std::uint64_t> sent = number(call.query_value("root"));
    const std::optional<std::string> path = call.query_value("path");
    if (!sent || !path)
        return std::nullopt;
    // `at` is the node reached so far. With root 0 and path "/Docs/a.txt", the empty part before
    // the first slash is skipped, "Docs" is sought among the account's roots, and "a.txt" among
    // the children of that root.
    std::uint64_t at = *sent;
    std::string::size_type start = 0;
    // The comparison includes the end of the string: for "a/" the second round starts at 2, the
    // size of the path, where substr still validly gives an empty part.
    while (start <= path->size()) {
        const auto slash = path->find('/', start);
        const std::string part =
            path->substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        // Empty parts are skipped, so leading, trailing and doubled slashes make no difference:
        // "/a//b/" leads to the same node as "a/b".
        if (!part.empty()) {
            const std::optional<std::uint64_t> next =
                at == 0 ? account_root_named(call, part) : call.platform.tree().child_named(at, part);
            if (!next)
                return std::nullopt;
            at = *next;
        }
        if (slash == std::string::npos)
            break;
        start = slash + 1;
    }
    const std::optional<PlatformNode> node = call.platform.tree().node(at);
    // A path that ends at a folder gives nothing, just like one that does not exist.
    return node && !node->folder ? node : std::nullopt;
}

ScriptedReply read_file_by_path(RouteCall& call)
{
    const std::optional<PlatformNode> node = file_at(call);
    // Missing parameters, an unknown path and a path to a folder all end here as 404, since
    // file_at does not tell them apart.
    if (!node)
        return error_reply(404, "not_found");
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    file_json(out, call, *node);
    return json_reply(200, finish(buffer));
}

ScriptedReply delete_file_by_path(RouteCall& call)
{
    const std::optional<PlatformNode> node = file_at(call);
    if (!node)
        return error_reply(404, "not_found");
    // The caller must prove which content it means to delete by sending its MD5, so a file changed
    // in the meantime is kept. This is tested before the delete right: a wrong or missing hash
    // gives 409 whatever the rights are.
    if (call.query_value("hash").value_or("") != node->md5())
        return error_reply(409, "hash_mismatch");
    if (!rights_for(call, *node).remove)
        return error_reply(403, "forbidden");
    call.platform.tree().remove(node->id, call.account_id);
    return json_reply(204, "");
}

// Each version has an id of its own; the latest has the greatest.
ScriptedReply file_versions(RouteCall& call)
{
    const std::optional<PlatformNode> node = node_named_by(call);
    if (!node || node->folder)
        return error_reply(404, "not_found");
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartArray();
    // The versions are stored oldest first and sent newest first. Name and parent are those of the
    // file today, the same in each entry; a file without versions gives an empty array.
    for (auto version = node->versions.rbegin(); version != node->versions.rend(); ++version) {
        out.StartObject();
        out.Key("id"), out.Uint64(version->id);
        text(out, "name", node->name);
        out.Key("parent_id"), out.Uint64(node->parent_id);
        out.Key("size"), out.Uint64(version->size);
        text(out, "hash", version->md5);
        text(out, "modification", version->modification);
        // The platform's lock is carried by the latest version.
        if (node->lock && version == node->versions.rbegin()) {
            out.Key("lock");
            out.StartObject();
            text(out, "owner_id", node->lock->owner_id);
            text(out, "owner", node->lock->owner);
            out.Key("readable"), out.Bool(node->lock->readable);
            out.Key("writeable"), out.Bool(node->lock->writeable);
            out.EndObject();
        }
        out.EndObject();
    }
    out.EndArray();
    return json_reply(200, finish(buffer));
}

// "/a/b" from the root down to the object; "/" for the root itself; "" outside it.
ScriptedReply object_path(RouteCall& call)
{
    const PlatformTree& tree = call.platform.tree();
    const std::optional<std::uint64_t> root = folder_id(call, number(call.query_value("root")));
    const std::optional<std::uint64_t> id = number(call.query_value("object_id"));
    const std::optional<PlatformNode> node = id ? tree.node(*id) : std::nullopt;
    // "Fichier" asks for a file; any other value, or none, asks for a folder.
    const bool want_file = call.query_value("object_type").value_or("") == "Fichier";
    // The last test refuses an object of the wrong kind: it is true when a file is wanted and the
    // node is a folder, and also when a folder is wanted and the node is a file.
    if (!root || !tree.node(*root) || !node || node->folder == want_file)
        return error_reply(404, "not_found");
    std::string path;
    bool below = false;
    // Builds the path from the object upwards by putting each name in front. For "b" in "a" in the
    // root it goes from "/b" to "/a/b", and then stops at the root without adding the root's own
    // name.
    for (std::optional<PlatformNode> at = node; at; at = tree.node(at->parent_id)) {
        if (at->id == *root) {
            below = true;
            break;
        }
        path = "/" + at->name + path;
    }
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartObject();
    // If the climb ended without meeting the root, the names gathered belong to another branch and
    // are dropped.
    text(out, "object", below ? (path.empty() ? "/" : path) : "");
    out.EndObject();
    return json_reply(200, finish(buffer));
}

ScriptedReply is_child_of(RouteCall& call)
{
    const PlatformTree& tree = call.platform.tree();
    const std::optional<std::uint64_t> root = folder_id(call, number(call.query_value("root")));
    const std::optional<std::uint64_t> folder = folder_id(call, number(call.query_value("folder")));
    // A folder counts as a child of itself, because at_or_below also accepts equal ids. The result
    // lies in the status alone: 200 with an empty object for yes, 404 for no or for an id that
    // does not exist.
    if (!root || !folder || !tree.node(*root) || !tree.node(*folder) || !at_or_below(tree, *folder, *root))
        return error_reply(404, "not_found");
    return json_reply(200, "{}");
}

ScriptedReply folder_rights(RouteCall& call)
{
    const std::optional<std::uint64_t> id = folder_id(call, call.id("id"));
    const std::optional<PlatformNode> node = id ? call.platform.tree().node(*id) : std::nullopt;
    if (!node)
        return error_reply(404, "not_found");
    const NodeRights r = rights_for(call, *node);
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    // The rights come as an array holding a single object. "None" is true whatever the rights are;
    // the others follow the caller's rights on the node.
    out.StartArray();
    out.StartObject();
    out.Key("None"), out.Bool(true);
    out.Key("Read"), out.Bool(r.read);
    out.Key("Write"), out.Bool(r.write);
    out.Key("Download"), out.Bool(r.download);
    out.Key("Edit"), out.Bool(r.edit);
    out.Key("Delete"), out.Bool(r.remove);
    out.Key("Share"), out.Bool(r.share);
    out.EndObject();
    out.EndArray();
    return json_reply(200, finish(buffer));
}

ScriptedReply take_lock(RouteCall& call)
{
    PlatformTree& tree = call.platform.tree();
    const std::optional<PlatformNode> node = node_named_by(call);
    if (!node || node->folder)
        return error_reply(404, "not_found");
    // Another user's lock is reported with 423 before the write right is looked at, so 403 here
    // means the file was free or already held by the caller.
    if (node->lock && node->lock->owner_id != call.account_id)
        return error_reply(423, "locked");
    if (!rights_for(call, *node).write)
        return error_reply(403, "forbidden");
    // Taking a lock one already holds succeeds and leaves the existing lock untouched, so a
    // repeated request does no harm.
    if (!node->lock) {
        const std::optional<FakeAccount> account = call.platform.accounts().find(call.account_id);
        NodeLock lock;
        lock.owner_id = call.account_id;
        // The display name falls back to the account id when the account is not found.
        lock.owner = account ? account->firstname + " " + account->lastname : call.account_id;
        tree.lock(node->id, lock, call.account_id);
    }
    return json_reply(200, "{}");
}

ScriptedReply release_lock(RouteCall& call)
{
    PlatformTree& tree = call.platform.tree();
    const std::optional<PlatformNode> node = node_named_by(call);
    if (!node || node->folder)
        return error_reply(404, "not_found");
    // The holder may release the lock, and so may anyone who sends the "all" parameter; its
    // presence is enough and its value is not read. A file that has no lock passes as well and is
    // answered with 204.
    if (node->lock && node->lock->owner_id != call.account_id && !call.query_value("all"))
        return error_reply(403, "forbidden");
    tree.unlock(node->id, call.account_id);
    return json_reply(204, "");
}

// The locked files of a folder's whole subtree.
ScriptedReply locked_files(RouteCall& call)
{
    const std::optional<std::uint64_t> id = folder_id(call, call.id("id"));
    const std::optional<PlatformNode> folder = id ? call.platform.tree().node(*id) : std::nullopt;
    if (!folder || !folder->folder)
        return error_reply(404, "not_found");
    if (!rights_for(call, *folder).read)
        return error_reply(403, "forbidden");
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartArray();
    // Walks the whole tree, not the subtree, and keeps the files whose chain of parents leads to
    // the folder. The entries come in rising order of file id, the order of the map.
    call.platform.tree().with_nodes([&](const NodeMap& nodes) {
        for (const auto& entry : nodes) {
            const PlatformNode& node = entry.second;
            if (node.folder || !node.lock)
                continue;
            bool below = false;
            // Climbs from the file's parent until it meets the folder or runs out of nodes. The
            // single = in the condition is meant: it stores the result of the comparison in
            // `below` and tests it at once.
            for (auto at = nodes.find(node.parent_id); at != nodes.end();
                 at = nodes.find(at->second.parent_id))
                if ((below = at->first == *id))
                    break;
            if (!below)
                continue;
            out.StartObject();
            out.Key("file"), out.Uint64(node.id);
            text(out, "owner_id", node.lock->owner_id);
            text(out, "owner", node.lock->owner);
            out.Key("readable"), out.Bool(node.lock->readable);
            out.Key("writeable"), out.Bool(node.lock->writeable);
            out.EndObject();
        }
    });
    out.EndArray();
    return json_reply(200, finish(buffer));
}

// Leaves the object open on purpose: the caller must write EndObject. This lets quotas() add one
// more key to the folder level before closing it.
void quota_level(JsonWriter& out, const char* key, std::uint64_t used, std::optional<std::uint64_t> quota)
{
    out.Key(key);
    out.StartObject();
    out.Key("quota");
    // A level without a limit is sent as null, which keeps it apart from a quota of 0.
    if (quota)
        out.Uint64(*quota);
    else
        out.Null();
    out.Key("used"), out.Uint64(used);
}

// The platform's limit is its space (none unless set); the user's is the account quota; a folder's is
// the nearest folder quota at or above it.
ScriptedReply quotas(RouteCall& call)
{
    const PlatformTree& tree = call.platform.tree();
    const std::optional<FakeAccount> account = call.platform.accounts().find(call.account_id);
    if (!account)
        return error_reply(401, "invalid_token");
    // Adds up the current size of each file in the tree, whoever owns it. The user's figure below
    // covers only the account's own roots, so it can be smaller.
    std::uint64_t all = 0;
    tree.with_nodes([&](const NodeMap& nodes) {
        for (const auto& entry : nodes)
            if (!entry.second.folder)
                all += entry.second.size();
    });
    std::uint64_t user = 0;
    for (const std::uint64_t root : account->roots)
        user += tree.used_bytes(root);
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartObject();
    quota_level(out, "platform", all, call.platform.platform_space());
    out.EndObject();
    quota_level(out, "user", user, account->quota);
    out.EndObject();
    // The folder level is sent only on request. Returning an error from here is fine although the
    // buffer already holds half an object, because the buffer is simply discarded.
    if (call.query_value("folder")) {
        const std::optional<std::uint64_t> id = number(call.query_value("folder"));
        const std::optional<PlatformNode> folder = id ? tree.node(*id) : std::nullopt;
        if (!folder || !folder->folder)
            return error_reply(404, "not_found");
        // The search starts at the folder itself and climbs. If folder 9 has no quota but its
        // parent 5 does, 5 becomes the carrier; if no node up to the root has one, the carrier
        // ends up empty.
        std::optional<PlatformNode> carrier = folder;
        while (carrier && !carrier->quota)
            carrier = tree.node(carrier->parent_id);
        // The bytes used are those of the carrier, since they must be measured over the same
        // subtree as its quota. Without a carrier they are those of the folder asked for, next to
        // a null quota.
        quota_level(out, "folder", carrier ? tree.used_bytes(carrier->id) : tree.used_bytes(*id),
                    carrier ? carrier->quota : std::nullopt);
        // This inner "folder" is the id of the node carrying the quota, which can differ from the
        // folder asked for, or null when there is none.
        out.Key("folder");
        if (carrier)
            out.Uint64(carrier->id);
        else
            out.Null();
        out.EndObject();
    }
    out.EndObject();
    return json_reply(200, finish(buffer));
}

} // namespace

// The helpers above sit in an unnamed namespace and cannot be called from other source files. This
// function and the next three give them outside access, so that names, ids and file answers follow
// the same rules there.
ScriptedReply file_answer(int status, const RouteCall& call, std::uint64_t id)
{
    return file_reply(status, call, id);
}

std::optional<PlatformNode> named_child(const PlatformTree& tree, std::uint64_t parent,
                                        const std::string& name)
{
    return same_name_child(tree, parent, name);
}

bool valid_entry_name(const std::string& name)
{
    return is_valid_name(name);
}

// With a plain number coming in, an empty result can only mean that id 0 was sent for an account
// that is unknown or has no root.
std::optional<std::uint64_t> client_folder_id(const RouteCall& call, std::uint64_t id)
{
    return folder_id(call, id);
}

void add_operation_routes(RouteTable& table)
{
    table.add("POST", "/api/folder", create_folder);
    table.add("PUT", "/api/folder/{id}", change_folder);
    // Folder and file deletion share remove_node; the small lambdas supply the flag, as a route
    // handler takes the call as its only argument.
    table.add("DELETE", "/api/folder/{id}", [](RouteCall& call) { return remove_node(call, true); });
    table.add("POST", "/api/file", create_file);
    table.add("PUT", "/api/file/{id}/upload", upload_content);
    table.add("DELETE", "/api/file/{id}", [](RouteCall& call) { return remove_node(call, false); });
    table.add("GET", "/api/file/{id}/versions", file_versions);
    table.add("GET", "/api/path", read_file_by_path);
    table.add("DELETE", "/api/path", delete_file_by_path);
    table.add("GET", "/api/objectpath", object_path);
    table.add("GET", "/api/ischildof", is_child_of);
    table.add("GET", "/api/rights/{id}", folder_rights);
    table.add("PUT", "/api/lock/{id}", take_lock);
    table.add("DELETE", "/api/lock/{id}", release_lock);
    table.add("GET", "/api/locks/{id}", locked_files);
    table.add("GET", "/api/quotas", quotas);
}

} // namespace ruvedtest
