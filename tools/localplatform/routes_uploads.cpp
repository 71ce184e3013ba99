// Block uploads: POST /api/sync/check says what the platform holds for a
// file about to be sent (200 the same content, 206 an open upload task with
// its received length, 210 another version with its master-block digests,
// 404 nothing); PUT /api/sync/upload/{key} receives a block body (a first
// body or the rest of an interrupted one), applies it to the stored version,
// checks its MD5 and keeps the result as a new version or a new file;
// DELETE /api/sync/upload/{key} abandons a task. The block bodies carry the
// access token in a "Token" header instead of "Authorization".
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/json_fields.h"

#include <rapidjson/document.h>

#include <cstdio>

namespace ruvedtest {

namespace {

// Must run before the members are read, because RapidJSON's operator[] and GetString assert on a
// missing member or a wrong type instead of reporting it.
bool has_strings(const rapidjson::Document& body, std::initializer_list<const char*> members)
{
    for (const char* member : members)
        if (!body.HasMember(member) || !body[member].IsString())
            return false;
    return true;
}

// True when `extra` bytes more would go beyond a quota above `folder`.
bool over_quota(const PlatformTree& tree, std::uint64_t folder, std::uint64_t extra)
{
    // Climbs from the folder through its parents until no node is found, testing each quota on the
    // way. Reaching a quota exactly is allowed: with 90 of 100 bytes used, 10 more pass and 11 do
    // not.
    for (std::optional<PlatformNode> node = tree.node(folder); node; node = tree.node(node->parent_id))
        if (node->quota && tree.used_bytes(node->id) + extra > *node->quota)
            return true;
    return false;
}

// Refusals come first, then the answers in order: an open task, the same content, another version,
// known content under a new name, nothing. A task is announced only on the 210 and 404 paths, and
// upload needs one under the same key.
ScriptedReply check(RouteCall& call)
{
    rapidjson::Document body;
    body.Parse(call.request.body.c_str(), call.request.body.size());
    if (body.HasParseError() || !body.IsObject() || !has_strings(body, {"md5", "task", "name"}))
        return error_reply(400, "bad_request");
    const std::string name = body["name"].GetString();
    const std::string md5 = body["md5"].GetString();
    const std::string key = body["task"].GetString();
    const std::optional<std::uint64_t> size = number_member(body, "size");
    const std::optional<std::uint64_t> sent_parent = number_member(body, "parentFolder");
    if (!size || !sent_parent || key.empty())
        return error_reply(400, "bad_request");
    if (!valid_entry_name(name))
        return error_reply(422, "invalid_name");
    PlatformTree& tree = call.platform.tree();
    // The folder id in the body is the client's view and is translated for this caller; from here
    // on only the translated id is used.
    const std::optional<std::uint64_t> parent = client_folder_id(call, *sent_parent);
    const std::optional<PlatformNode> folder = parent ? tree.node(*parent) : std::nullopt;
    if (!folder || !folder->folder)
        return error_reply(404, "not_found");
    if (!tree.rights_of(folder->id, call.account_id).write)
        return error_reply(403, "forbidden");
    const std::optional<PlatformNode> existing = named_child(tree, folder->id, name);
    if (existing && existing->folder)
        return error_reply(422, "invalid_name");
    // A lock blocks other accounts only; its owner may go on uploading.
    if (existing && existing->lock && existing->lock->owner_id != call.account_id)
        return error_reply(423, "locked");
    // Only growth counts against the quota. Replacing 80 bytes with 100 asks for 20 more;
    // replacing 100 with 60 subtracts the smaller value, 60, and asks for 0, where a plain
    // unsigned subtraction would wrap to a huge number.
    if (over_quota(tree, folder->id, *size - std::min(*size, existing ? existing->size() : 0)))
        return error_reply(507, "insufficient_storage");

    BlockStore& blocks = call.platform.blocks();
    // Tested before the content comparison, so an interrupted upload is resumed first. A task that
    // has received nothing falls through and is handled like a fresh check.
    if (const std::optional<BlockStore::Task> open = blocks.task(key))
        if (!open->received.empty())
            return json_reply(206, "{\"task\":{\"length\":" + std::to_string(open->received.size()) + "}}");
    if (existing && existing->md5() == md5)
        return file_answer(200, call, existing->id);
    BlockStore::Task task;
    task.parent = folder->id;
    task.name = name;
    task.md5 = md5;
    task.size = *size;
    if (existing) {
        // Ties the task to the stored file; upload later reads the old content through this id and
        // store writes the new version to it.
        task.existing = existing->id;
        blocks.announce(key, task);
        const std::uint32_t version = existing->versions.back().number;
        // Digests remembered by an earlier upload of this very version spare reading the content;
        // otherwise they are worked out from it.
        std::optional<std::vector<std::string>> digests = blocks.known_digests(existing->id, version);
        if (!digests) {
            const std::optional<std::string> content = tree.content(existing->id);
            if (!content)
                return error_reply(500, "internal_error");
            digests = blocks.master_digests(existing->id, version, *content);
        }
        std::string hashes;
        // Joins the digests as JSON strings, with a comma before each but the first: a and b
        // become "a","b".
        for (const std::string& digest : *digests)
            hashes += (hashes.empty() ? "\"" : ",\"") + digest + "\"";
        // The body of an ordinary file answer is itself JSON, so it can be placed unchanged as the
        // "file" member.
        return json_reply(210, "{\"file\":" + file_answer(200, call, existing->id).body + ",\"hashes\":[" +
                                   hashes + "]}");
    }
    // Content the platform already stores makes the new file at once.
    if (const std::optional<std::uint64_t> same = tree.file_with_md5(md5, *size)) {
        const std::optional<std::string> content = tree.content(*same);
        // Id 0 stands for failure, both when the content cannot be read and when the tree does not
        // add the file. On success no task is opened, as nothing is left to send.
        const std::uint64_t id = content ? tree.add_file(folder->id, name, *content, call.account_id) : 0;
        return id == 0 ? error_reply(500, "internal_error") : file_answer(200, call, id);
    }
    // For new content this 404 is the normal answer: the task is now open and the client can send
    // the body under its key.
    blocks.announce(key, task);
    return error_reply(404, "not_found");
}

// Keeps the rebuilt file as a new file or a new version, with its block digests.
ScriptedReply store(RouteCall& call, const BlockStore::Task& task, const AppliedBody& applied,
                    const std::string& rebuilt)
{
    PlatformTree& tree = call.platform.tree();
    std::uint64_t id = task.existing;
    // Type 0 is a new file by name, the other type a change to task.existing. The name is looked
    // up again because a file may have appeared under it since the check; that file then gets a
    // new version, while a folder there makes the store fail.
    if (applied.type == 0) {
        const std::optional<PlatformNode> taken = named_child(tree, task.parent, task.name);
        if (!taken)
            id = tree.add_file_from(task.parent, task.name, rebuilt, applied.md5, call.account_id);
        else if (taken->folder || !tree.write_file_from(taken->id, rebuilt, applied.md5, call.account_id))
            id = 0;
        else
            id = taken->id;
    } else if (id != 0 && !tree.write_file_from(id, rebuilt, applied.md5, call.account_id)) {
        id = 0;
    }
    const std::optional<PlatformNode> node = id ? tree.node(id) : std::nullopt;
    if (!node) {
        // The rebuilt file was not taken into the tree, so it is deleted here to leave no scratch
        // file behind.
        std::remove(rebuilt.c_str());
        return error_reply(507, "insufficient_storage");
    }
    // The node was read again after the write, so its last version is the one to file these under.
    // A later check looks up the digests by that id and version, and a later upload looks up both.
    call.platform.blocks().remember_digests(id, node->versions.back().number, applied.digests);
    call.platform.blocks().remember_progress(id, node->versions.back().number, applied.progress);
    return file_answer(200, call, id);
}

} // namespace

// Keeps the part of an upload body that is at hand for a request outside the normal handler, so
// the next check can answer 206 with its length. Requests that are not such an upload, or lack a
// valid token, are ignored.
void keep_cut_upload(FakePlatform& platform, const RecordedRequest& request)
{
    static const std::string route = "/api/sync/upload/";
    if (request.method != "PUT" || request.target.compare(0, route.size(), route) != 0)
        return;
    // For "/api/sync/upload/k1?x=1" the '?' is at 19 and the route is 17 long, so two characters,
    // "k1", are taken. Without a '?' the count is huge and substr stops at the end of the target.
    const std::string key = request.target.substr(route.size(), request.target.find('?') - route.size());
    const std::string token = request.header("Token");
    if (key.empty() || token.empty() || platform.accounts().account_of_access(token).empty())
        return;
    platform.blocks().receive(key, request.body);
}

namespace {

ScriptedReply upload(RouteCall& call)
{
    // Block bodies are sent with the access token in a "Token" header.
    call.token = call.request.header("Token");
    // The route is registered as public, so the handler has to find the account itself. The later
    // steps, which write under call.account_id, depend on this being set.
    call.account_id =
        call.token.empty() ? std::string() : call.platform.accounts().account_of_access(call.token);
    if (call.account_id.empty())
        return error_reply(401, "invalid_token");
    BlockStore& blocks = call.platform.blocks();
    const std::string key = call.param("key");
    if (!blocks.task(key))
        return error_reply(404, "not_found");
    if (const std::optional<std::uint64_t> cut = blocks.take_cut()) {
        // Simulates a broken connection: only the first *cut bytes are kept and the task stays
        // open, so the client can check again and resume.
        blocks.receive(key, call.request.body.substr(0, *cut));
        ScriptedReply lost;
        lost.cut_after = 5; // the connection breaks before an answer
        return lost;
    }
    blocks.receive(key, call.request.body);
    // Read after receive so that it includes this body, and copied because the drop below removes
    // the task from the store.
    const BlockStore::Task task = *blocks.task(key);
    // An incomplete body leaves the task open with its bytes; only a complete one is dropped.
    // After that, a failure means the client must start again with a check.
    if (!block_body_complete(task.received))
        return error_reply(400, "incomplete_body");
    blocks.drop(key);

    std::string old_path;
    std::optional<std::vector<std::string>> old_digests;
    std::optional<Md5Progress> old_progress;
    // A first byte of 1 marks a body that builds on the stored version, so its file, digests and
    // progress are fetched. With no stored content there is nothing to apply it to, hence the 404.
    if (!task.received.empty() && task.received[0] == 1) {
        std::uint32_t version = 0;
        old_path = task.existing ? call.platform.tree().content_file(task.existing, version) : std::string();
        if (old_path.empty())
            return error_reply(404, "not_found");
        old_digests = blocks.known_digests(task.existing, version);
        old_progress = blocks.known_progress(task.existing, version);
    }
    std::string why;
    const std::string rebuilt = call.platform.tree().scratch_path();
    // Digests and progress are optional helpers; a null pointer is passed when the store knows
    // none for that version.
    const std::optional<AppliedBody> applied =
        apply_block_body(old_path, task.received, rebuilt, why, old_digests ? &*old_digests : nullptr,
                         old_progress ? &*old_progress : nullptr);
    if (!applied)
        return error_reply(400, why);
    // A new file carries its parent folder's id and a changed one its own, compared in 32 bits.
    const std::uint32_t expected =
        static_cast<std::uint32_t>(applied->type == 0 ? task.parent : task.existing);
    // The result must match what was announced in check: MD5, size, id and, for a new file, the
    // name. A change is also refused when the task names no existing file. Nothing has reached the
    // tree yet, so removing the scratch file undoes everything.
    if (applied->md5 != task.md5 || applied->size != task.size || applied->id != expected ||
        (applied->type == 0 && applied->name != task.name) || (applied->type == 1 && task.existing == 0)) {
        std::remove(rebuilt.c_str());
        return error_reply(409, "body differs from the checked file");
    }
    return store(call, task, *applied, rebuilt);
}

// A key whose upload has completed is unknown here too, since upload drops the task, so abandoning
// it gives 404.
ScriptedReply abandon(RouteCall& call)
{
    BlockStore& blocks = call.platform.blocks();
    const std::string key = call.param("key");
    if (!blocks.task(key))
        return error_reply(404, "not_found");
    blocks.drop(key);
    ScriptedReply reply;
    reply.status = 204;
    return reply;
}

} // namespace

void add_upload_routes(RouteTable& table)
{
    table.add("POST", "/api/sync/check", check);
    // Public because the token arrives in another header, which upload checks itself; the two
    // other routes keep the default access.
    table.add("PUT", "/api/sync/upload/{key}", upload, RouteAccess::Public);
    table.add("DELETE", "/api/sync/upload/{key}", abandon);
}

} // namespace ruvedtest
