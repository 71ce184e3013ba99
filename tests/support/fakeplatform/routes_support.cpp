// Folder creation, file entries, whole-file content and file deletion: what
// a support report upload asks of a platform. Routes another topic already
// serves are left to it.
#include "tests/support/fakeplatform/fake_platform.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cctype>

namespace ruvedtest {

namespace {

// Size and hash are sent for files only, so a client can tell a folder by their absence. Numbers
// go out as doubles, which hold ids exactly up to 2^53.
ScriptedReply node_reply(int status, const PlatformNode& node)
{
    QJsonObject object{{"id", static_cast<double>(node.id)},
                       {"name", QString::fromStdString(node.name)},
                       {"parent_id", static_cast<double>(node.parent_id)}};
    if (!node.folder) {
        object.insert("size", static_cast<double>(node.size()));
        object.insert("hash", QString::fromStdString(node.md5()));
    }
    return json_reply(status, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

// Valid JSON that is not an object, such as an array, is refused too. `object` is written only on
// success.
bool read_object(const RouteCall& call, QJsonObject& object)
{
    QJsonParseError error{};
    const QJsonDocument document =
        QJsonDocument::fromJson(QByteArray::fromStdString(call.request.body), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return false;
    object = document.object();
    return true;
}

// Works byte by byte; the unsigned char parameter matters because std::tolower is undefined for
// negative values.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The child of that name, letter case aside (the platform keeps names unique that way).
std::optional<PlatformNode> child_like(const PlatformTree& tree, std::uint64_t parent,
                                       const std::string& name)
{
    for (const PlatformNode& child : tree.children(parent))
        if (lower(child.name) == lower(name))
            return child;
    return std::nullopt;
}

// The id has to be a JSON string: "12" gives 12, while the number 12 or a missing field reads as
// an empty string and gives nothing. The callers then answer 404.
std::optional<std::uint64_t> decimal(const QJsonValue& value)
{
    bool ok = false;
    const qulonglong number = value.toString().toULongLong(&ok);
    return ok ? std::optional<std::uint64_t>(number) : std::nullopt;
}

// The checks run from the request to the tree: 400 for a bad body, 404 for a parent that is
// missing or a file, 403 without write rights. A repeated request gets the existing folder with
// 200 rather than a second one; a file of that name gives 409.
ScriptedReply create_folder(RouteCall& call)
{
    QJsonObject body;
    if (!read_object(call, body))
        return error_reply(400, "invalid_request");
    const std::string name = body.value("name").toString().toStdString();
    const std::optional<std::uint64_t> parent = decimal(body.value("parent_id"));
    PlatformTree& tree = call.platform.tree();
    const std::optional<PlatformNode> folder = parent ? tree.node(*parent) : std::nullopt;
    if (!folder || !folder->folder)
        return error_reply(404, "not_found");
    if (!tree.rights_of(*parent, call.account_id).write)
        return error_reply(403, "forbidden");
    if (const std::optional<PlatformNode> existing = child_like(tree, *parent, name)) {
        if (!existing->folder)
            return error_reply(409, "conflict");
        return node_reply(200, *existing);
    }
    // The tree answers 0 when it does not take the name, so 0 must be handled before the new node
    // is looked up.
    const std::uint64_t id = tree.add_folder(*parent, name, call.account_id);
    if (id == 0)
        return error_reply(422, "invalid_name");
    return node_reply(201, *tree.node(id));
}

// An entry whose content is already known by its MD5 gets that content.
std::optional<std::string> content_with_md5(const PlatformTree& tree, const std::string& md5)
{
    std::optional<std::uint64_t> found;
    // The callback only notes the id of the first match, and its return leaves the callback, not
    // this function. The content is fetched once with_nodes has returned.
    tree.with_nodes([&](const std::map<std::uint64_t, PlatformNode>& nodes) {
        for (const auto& entry : nodes)
            if (!entry.second.folder && entry.second.md5() == md5) {
                found = entry.first;
                return;
            }
    });
    return found ? tree.content(*found) : std::nullopt;
}

ScriptedReply create_file(RouteCall& call)
{
    QJsonObject body;
    if (!read_object(call, body))
        return error_reply(400, "invalid_request");
    const std::string name = body.value("name").toString().toStdString();
    const std::string md5 = body.value("hash").toString().toStdString();
    const std::optional<std::uint64_t> parent = decimal(body.value("parent_id"));
    PlatformTree& tree = call.platform.tree();
    const std::optional<PlatformNode> folder = parent ? tree.node(*parent) : std::nullopt;
    if (!folder || !folder->folder)
        return error_reply(404, "not_found");
    if (!tree.rights_of(*parent, call.account_id).write)
        return error_reply(403, "forbidden");
    // An existing file is returned as it is, without comparing the hash in the request. The reply
    // carries the stored hash, so the client can see whether it still has to upload.
    if (const std::optional<PlatformNode> existing = child_like(tree, *parent, name)) {
        if (existing->folder)
            return error_reply(409, "conflict");
        return node_reply(200, *existing);
    }
    // A known MD5 fills the new file at once. Otherwise it starts empty, and its content comes
    // with a later PUT to the upload route.
    const std::uint64_t id =
        tree.add_file(*parent, name, content_with_md5(tree, md5).value_or(""), call.account_id);
    if (id == 0)
        return error_reply(422, "invalid_name");
    return node_reply(201, *tree.node(id));
}

// The request body becomes the whole content, nothing is appended. The node is read again for the
// reply so that size and hash describe the new content; a folder's id counts as not found.
ScriptedReply upload_content(RouteCall& call)
{
    const std::optional<std::uint64_t> id = call.id("id");
    PlatformTree& tree = call.platform.tree();
    const std::optional<PlatformNode> file = id ? tree.node(*id) : std::nullopt;
    if (!file || file->folder)
        return error_reply(404, "not_found");
    if (!tree.write_file(*id, call.request.body, call.account_id))
        return error_reply(500, "write_failed");
    return node_reply(200, *tree.node(*id));
}

ScriptedReply delete_file(RouteCall& call)
{
    const std::optional<std::uint64_t> id = call.id("id");
    PlatformTree& tree = call.platform.tree();
    // The id is dereferenced only when it was parsed, so a malformed one ends as 404 like an
    // unknown one.
    const std::optional<PlatformNode> file = id ? tree.node(*id) : std::nullopt;
    if (!file || file->folder)
        return error_reply(404, "not_found");
    tree.remove(*id, call.account_id);
    return ScriptedReply::status_only(204);
}

// `sample` is a concrete path that the pattern would match, because match works on request paths
// and not on patterns. The parameters it fills in are not needed here.
void add_unless_served(RouteTable& table, const std::string& method, const std::string& pattern,
                       const std::string& sample, RouteHandler handler)
{
    std::map<std::string, std::string> params;
    if (table.match(method, sample, params) == nullptr)
        table.add(method, pattern, std::move(handler));
}

} // namespace

// Has to run after the other topics have added their routes: what is registered later is not seen
// by the check. For instance, DELETE /api/file/1 is tried first, and delete_file is added only if
// nothing answers it.
void add_support_routes(RouteTable& table)
{
    add_unless_served(table, "POST", "/api/folder", "/api/folder", create_folder);
    add_unless_served(table, "POST", "/api/file", "/api/file", create_file);
    add_unless_served(table, "PUT", "/api/file/{id}/upload", "/api/file/1/upload", upload_content);
    add_unless_served(table, "DELETE", "/api/file/{id}", "/api/file/1", delete_file);
}

} // namespace ruvedtest
