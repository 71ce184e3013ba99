// Folder listings, the account's root spaces and chosen-field reads of one file,
// answered from the shared tree. "_query" chooses the fields ("folder.x",
// "file.x"); without it every field is sent. "depth" is how many levels below
// the folder come with their content (0 and 1: the folder's own content, -1: all).
#include "tools/localplatform/fake_platform.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace ruvedtest {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;
using NodeMap = std::map<std::uint64_t, PlatformNode>;

// The fields a request asked for; all of them when it named none.
class FieldChoice
{
public:
    // An absent query leaves every field allowed, while a query that is present limits the answer
    // to exactly the names it lists. With "folder.id,file.name", has("folder.id") is true and
    // has("folder.name") is false.
    explicit FieldChoice(const std::optional<std::string>& query)
    {
        if (!query)
            return;
        all_ = false;
        std::stringstream names(*query);
        std::string name;
        // Names are stored as they stand between the commas, with no trimming: "file.id,
        // file.name" stores " file.name" with its space, which matches no field. A name given
        // twice is held once.
        while (std::getline(names, name, ','))
            names_.insert(name);
    }
    // The fields of a request to this platform: a platform that names every
    // lock sends a file's lock whatever was asked.
    static FieldChoice of(const RouteCall& call)
    {
        FieldChoice fields(call.query_value("_query"));
        // Harmless when the request named no fields, as has() then answers true before it looks at
        // the set.
        if (call.platform.locks_always_sent())
            fields.names_.insert("file.lock");
        return fields;
    }
    // Looked up without building a string: large listings ask this per field and node.
    bool has(std::string_view name) const { return all_ || names_.find(name) != names_.end(); }

private:
    bool all_ = true;
    // The std::less<> comparator lets find() take a string_view as it is; with the default
    // comparator has() would not compile without building a std::string.
    std::set<std::string, std::less<>> names_;
};

// One listing's view of the tree, read under its lock.
class Listing
{
public:
    // Keeps references only, so the maps, the field choice and the user id must outlive the
    // object. The handlers build it inside the with_index callback and let it go there.
    Listing(const NodeMap& nodes, const NodeIndex& index, const FieldChoice& fields, const std::string& user)
        : nodes_(nodes), index_(index), fields_(fields), user_(user)
    {
    }

    // level: the node's distance from the listed folder; depth -1 lists everything.
    void folder(JsonWriter& out, const PlatformNode& node, int level, int depth) const
    {
        // No read check is made here: the node is written whatever its rights say. list_folder
        // checks the folder it was asked for, and the recursion below checks each child folder
        // before it descends.
        const NodeRights rights = rights_of(node);
        out.StartObject();
        // The comma operator keeps the key and its value in one statement under the if. The writer
        // needs them in pairs, so a skipped field must skip both.
        if (fields_.has("folder.id"))
            out.Key("id"), out.Uint64(node.id);
        if (fields_.has("folder.name"))
            text(out, "name", node.name);
        if (fields_.has("folder.parent_id"))
            out.Key("parent_id"), out.Uint64(node.parent_id);
        flag(out, "folder.can_read", "can_read", rights.read);
        flag(out, "folder.can_download", "can_download", rights.download);
        flag(out, "folder.can_write", "can_write", rights.write);
        flag(out, "folder.can_edit", "can_edit", rights.edit);
        flag(out, "folder.can_delete", "can_delete", rights.remove);
        flag(out, "folder.can_share", "can_share", rights.share);
        if (fields_.has("folder.creation"))
            text(out, "creation", node.creation);
        if (fields_.has("folder.modification"))
            text(out, "modification", node.modification);
        if (fields_.has("folder.owner_id"))
            text(out, "owner_id", node.owner_id);
        if (fields_.has("folder.flags"))
            out.Key("flags"), out.Int(node.flags);
        if (fields_.has("folder.path"))
            text(out, "path", id_path(node));
        // Counted from the index: a folder listed without its content costs
        // no look at each of its children.
        const auto folder_count = static_cast<std::int64_t>(index_.child_folders(node.id).size());
        if (fields_.has("folder.size"))
            out.Key("size"), out.Uint64(index_.bytes_below(node.id));
        // Both counts carry the same number, and no rights are asked for it. Child folders the
        // user cannot read are left out of "content" below but can still be counted here.
        if (fields_.has("folder.nb_d_folders"))
            out.Key("nb_d_folders"), out.Int64(folder_count);
        if (fields_.has("folder.nb_folders"))
            out.Key("nb_folders"), out.Int64(folder_count);
        // With the listed folder at level 0, depth 0 and 1 both give 0 < 1, so its own content is
        // sent and that of level 1 is not; depth 2 opens levels 0 and 1. list_roots_as_folders
        // starts at level 1, so there depth 0 gives 1 < 1 and the roots come without content. A
        // negative depth other than -1 acts like 0.
        const bool with_content = depth == -1 || level < std::max(depth, 1);
        const bool want_folders = fields_.has("folder.folders");
        const bool want_files = fields_.has("folder.files");
        // When neither kind of child was asked for, the "content" key is left out altogether, and
        // the children are not looked up.
        if (with_content && (want_folders || want_files)) {
            const std::vector<const PlatformNode*> below = children(node.id);
            out.Key("content");
            out.StartObject();
            if (want_folders) {
                out.Key("folders");
                out.StartArray();
                // The recursion is the only way down, so an unreadable folder hides its whole
                // subtree from the listing. The children are walked once for folders and once for
                // files because the writer streams its output and cannot go back to an array
                // already closed.
                for (const PlatformNode* child : below)
                    if (child->folder && rights_of(*child).read)
                        folder(out, *child, level + 1, depth);
                out.EndArray();
            }
            if (want_files) {
                out.Key("files");
                out.StartArray();
                for (const PlatformNode* child : below)
                    if (!child->folder)
                        file(out, *child);
                out.EndArray();
            }
            out.EndObject();
        }
        out.EndObject();
    }

    // Writes one file object, either as an entry in a folder's content or as the whole answer of
    // read_file. Finding the node and checking that it is a file is left to the caller.
    void file(JsonWriter& out, const PlatformNode& node) const
    {
        const NodeRights rights = rights_of(node);
        out.StartObject();
        if (fields_.has("file.id"))
            out.Key("id"), out.Uint64(node.id);
        if (fields_.has("file.guid"))
            text(out, "guid", node.guid);
        if (fields_.has("file.name"))
            text(out, "name", node.name);
        if (fields_.has("file.parent_id"))
            out.Key("parent_id"), out.Uint64(node.parent_id);
        if (fields_.has("file.size"))
            out.Key("size"), out.Uint64(node.size());
        if (fields_.has("file.hash"))
            text(out, "hash", node.md5());
        flag(out, "file.can_download", "can_download", rights.download);
        flag(out, "file.can_write", "can_write", rights.write);
        flag(out, "file.can_edit", "can_edit", rights.edit);
        flag(out, "file.can_delete", "can_delete", rights.remove);
        flag(out, "file.can_share", "can_share", rights.share);
        // The last version in the vector is the newest. The empty test must come first, since
        // back() on an empty vector is undefined.
        if (fields_.has("file.modification"))
            text(out, "modification",
                 node.versions.empty() ? node.modification : node.versions.back().modification);
        if (fields_.has("file.creation"))
            text(out, "creation", node.creation);
        // Inside a listing this function is reached only when "folder.files" was chosen, so a
        // locked file there shows its lock in any case. The "file.lock" choice therefore decides
        // only for read_file. An unlocked file has no "lock" key at all.
        if (node.lock && (fields_.has("file.lock") || fields_.has("folder.files"))) {
            out.Key("lock");
            out.StartObject();
            text(out, "owner_id", node.lock->owner_id);
            text(out, "owner", node.lock->owner);
            out.Key("readable"), out.Bool(node.lock->readable);
            out.Key("writeable"), out.Bool(node.lock->writeable);
            out.EndObject();
        }
        out.EndObject();
    }

    // A user's own entry replaces the node's general rights as a whole; the two are not merged. If
    // the general rights allow writing and the user's entry does not, the answer is no. Parents
    // are not looked at here.
    NodeRights rights_of(const PlatformNode& node) const
    {
        const auto own = node.user_rights.find(user_);
        return own == node.user_rights.end() ? node.rights : own->second;
    }

private:
    std::vector<const PlatformNode*> children(std::uint64_t id) const
    {
        std::vector<const PlatformNode*> out;
        // Roots are no folder's content.
        if (id == 0)
            return out;
        // at() throws when the index names an id the map does not hold, so both must describe the
        // same state of the tree. The pointers lead into the map itself and must not be kept after
        // the with_index callback ends.
        for (const std::uint64_t child : index_.children(id))
            out.push_back(&nodes_.at(child));
        return out;
    }

    // "/" for a root, else "/<root id>/.../<parent id>": the ids above the folder.
    std::string id_path(const PlatformNode& node) const
    {
        std::vector<std::uint64_t> above;
        // Collects the parents from the nearest up and stops at parent 0. For folder 7 in folder 5
        // in root 2 this gives 5, 2, which the reversed loop turns into "/2/5". An id missing from
        // the map ends the walk but stays in the path, as it is stored before the lookup. The walk
        // relies on parents never forming a circle.
        for (std::uint64_t at = node.parent_id; at != 0;) {
            above.push_back(at);
            const auto found = nodes_.find(at);
            at = found == nodes_.end() ? 0 : found->second.parent_id;
        }
        std::string path;
        for (auto id = above.rbegin(); id != above.rend(); ++id)
            path += "/" + std::to_string(*id);
        return path.empty() ? "/" : path;
    }

    // Takes two names: `field` is the qualified one the request chooses by, such as
    // "folder.can_read", and `key` is the short one written to the answer.
    void flag(JsonWriter& out, const char* field, const char* key, bool value) const
    {
        if (fields_.has(field))
            out.Key(key), out.Bool(value);
    }

    // Passing the length makes the writer take the whole string, even one with a zero byte inside.
    static void text(JsonWriter& out, const char* key, const std::string& value)
    {
        out.Key(key);
        out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
    }

    const NodeMap& nodes_;
    const NodeIndex& index_;
    const FieldChoice& fields_;
    const std::string& user_;
};

// A missing, non-numeric or out-of-range depth becomes 0 and is not refused, because std::stoi
// throws for the last two. It reads a leading number and ignores the rest, so "2x" counts as 2.
int depth_of(const RouteCall& call)
{
    try {
        return std::stoi(call.query_value("depth").value_or("0"));
    } catch (const std::exception&) {
        return 0;
    }
}

// The account's own roots and the spaces shared with everyone (flags set).
std::vector<const PlatformNode*> visible_roots(const NodeMap& nodes, const NodeIndex& index,
                                               const FakeAccount& account)
{
    std::vector<const PlatformNode*> roots;
    // Roots are the nodes whose parent id is 0. The result follows the order of the index, not
    // that of account.roots, and its pointers are valid only as long as the map is held.
    for (const std::uint64_t id : index.children(0)) {
        const PlatformNode& node = nodes.at(id);
        const bool own =
            std::find(account.roots.begin(), account.roots.end(), node.id) != account.roots.end();
        if (node.folder && (own || node.flags != 0))
            roots.push_back(&node);
    }
    return roots;
}

std::string finish(const rapidjson::StringBuffer& buffer)
{
    return std::string(buffer.GetString(), buffer.GetSize());
}

ScriptedReply list_roots_as_folders(RouteCall& call)
{
    const std::optional<FakeAccount> account = call.platform.accounts().find(call.account_id);
    if (!account)
        return error_reply(401, "invalid_token");
    const FieldChoice fields(call.query_value("_query"));
    const int depth = depth_of(call);
    // Declared outside the callback so that the text written under the tree's lock can be turned
    // into the reply after the lock is released. The other handlers here do the same.
    rapidjson::StringBuffer buffer;
    call.platform.tree().with_index([&](const NodeMap& nodes, const NodeIndex& index) {
        const Listing listing(nodes, index, fields, call.account_id);
        JsonWriter out(buffer);
        out.StartArray();
        // Starting at level 1 treats the roots as children of an unseen top level, so their
        // content appears from depth 2 on, or with -1.
        for (const PlatformNode* root : visible_roots(nodes, index, *account))
            listing.folder(out, *root, 1, depth);
        out.EndArray();
    });
    return json_reply(200, finish(buffer));
}

ScriptedReply list_folder(RouteCall& call)
{
    const std::optional<std::uint64_t> id = call.id("id");
    const FieldChoice fields = FieldChoice::of(call);
    const int depth = depth_of(call);
    // A return inside the callback leaves only the callback, so the outcome is carried out in
    // `status` and turned into a reply afterwards.
    int status = 200;
    rapidjson::StringBuffer buffer;
    call.platform.tree().with_index([&](const NodeMap& nodes, const NodeIndex& index) {
        const auto found = id ? nodes.find(*id) : nodes.end();
        // An id that is missing, unknown or that of a file gives 404. This is settled before the
        // rights check, so 403 is sent only for a folder that exists.
        if (found == nodes.end() || !found->second.folder) {
            status = 404;
            return;
        }
        const Listing listing(nodes, index, fields, call.account_id);
        if (!listing.rights_of(found->second).read) {
            status = 403;
            return;
        }
        JsonWriter out(buffer);
        listing.folder(out, found->second, 0, depth);
    });
    if (status != 200)
        return error_reply(status, status == 404 ? "not_found" : "forbidden");
    return json_reply(200, finish(buffer));
}

ScriptedReply list_root_spaces(RouteCall& call)
{
    const std::optional<FakeAccount> account = call.platform.accounts().find(call.account_id);
    if (!account)
        return error_reply(401, "invalid_token");
    // This answer has a fixed shape: all fields are sent and "_query" is not read.
    const FieldChoice fields(std::nullopt);
    rapidjson::StringBuffer buffer;
    call.platform.tree().with_index([&](const NodeMap& nodes, const NodeIndex& index) {
        const Listing listing(nodes, index, fields, call.account_id);
        JsonWriter out(buffer);
        out.StartArray();
        std::vector<const PlatformNode*> shared;
        std::vector<const PlatformNode*> company;
        for (const PlatformNode* root : visible_roots(nodes, index, *account)) {
            // The account's own root, plain or flagged as the user's private space.
            const bool own =
                std::find(account->roots.begin(), account->roots.end(), root->id) != account->roots.end();
            // Flags 0 is private for any visible root, and flags 6 only for the account's own.
            // Another root with flags 6 has bit 4 set and goes to `shared`; one with flags 2 does
            // not and goes to `company`. Private roots are written at once, the others are
            // collected to be grouped after them.
            if (root->flags == 0 || (own && root->flags == 6)) {
                out.StartObject();
                out.Key("type"), out.String("private");
                out.Key("id"), out.Uint64(root->id);
                out.Key("name"), out.String(root->name.c_str());
                out.EndObject();
            } else {
                ((root->flags & 4) != 0 ? shared : company).push_back(root);
            }
        }
        // Both groups are written even when they hold no folder, so a client finds "company" and
        // then "shared" in each answer, with an empty "folders" array if need be.
        for (const auto& space : {std::make_pair("company", &company), std::make_pair("shared", &shared)}) {
            out.StartObject();
            out.Key("type"), out.String(space.first);
            out.Key("name"), out.String(space.first);
            out.Key("content");
            out.StartObject();
            out.Key("folders");
            out.StartArray();
            // Level 0 with depth 0 sends each space with its direct content, and the folders in it
            // without theirs.
            for (const PlatformNode* folder : *space.second)
                listing.folder(out, *folder, 0, 0);
            out.EndArray();
            out.EndObject();
            out.EndObject();
        }
        out.EndArray();
    });
    return json_reply(200, finish(buffer));
}

// The guids this platform gives hold the file's id ("guid-12"): looked up by
// that id first, the whole tree searched only for a guid of another form.
NodeMap::const_iterator find_by_guid(const NodeMap& nodes, const std::string& guid)
{
    static const std::string prefix = "guid-";
    // Only digits may follow the prefix, and at most 19 of them. The largest such number fits in
    // 64 bits, so std::stoull below cannot throw.
    if (guid.size() > prefix.size() && guid.compare(0, prefix.size(), prefix) == 0 &&
        guid.find_first_not_of("0123456789", prefix.size()) == std::string::npos &&
        guid.size() - prefix.size() < 20) {
        const auto by_id = nodes.find(std::stoull(guid.substr(prefix.size())));
        // The stored guid must match as text, not just by number: "guid-012" parses to 12 but
        // differs from "guid-12", so it goes on to the full search.
        if (by_id != nodes.end() && by_id->second.guid == guid)
            return by_id;
    }
    return std::find_if(nodes.begin(), nodes.end(),
                        [&](const NodeMap::value_type& entry) { return entry.second.guid == guid; });
}

ScriptedReply read_file(RouteCall& call)
{
    const std::optional<std::uint64_t> id = call.id("id");
    const FieldChoice fields = FieldChoice::of(call);
    int status = 200;
    rapidjson::StringBuffer buffer;
    call.platform.tree().with_index([&](const NodeMap& nodes, const NodeIndex& index) {
        auto found = id ? nodes.find(*id) : nodes.end();
        // A file is also named by its guid.
        if (!id)
            found = find_by_guid(nodes, call.param("id"));
        if (found == nodes.end() || found->second.folder) {
            status = 404;
            return;
        }
        const Listing listing(nodes, index, fields, call.account_id);
        if (!listing.rights_of(found->second).read) {
            status = 403;
            return;
        }
        JsonWriter out(buffer);
        listing.file(out, found->second);
    });
    if (status != 200)
        return error_reply(status, status == 404 ? "not_found" : "forbidden");
    return json_reply(200, finish(buffer));
}

} // namespace

// Links each path to its handler. "/api/folders" and "/api/roots" start from the same visible
// roots, but the first honours "_query" and "depth" while the second groups the roots by kind.
void add_listing_routes(RouteTable& table)
{
    table.add("GET", "/api/folders", list_roots_as_folders);
    table.add("GET", "/api/folder/{id}", list_folder);
    table.add("GET", "/api/roots", list_root_spaces);
    table.add("GET", "/api/file/{id}", read_file);
}

} // namespace ruvedtest
