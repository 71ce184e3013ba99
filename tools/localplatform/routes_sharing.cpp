// Share links, upload links, the recipient search and user pictures.
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/sharing_book.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <map>
#include <memory>
#include <mutex>

namespace ruvedtest {

namespace {

// Handlers here build answers as QJsonObject; this turns one into compact UTF-8 text and hands it
// to json_reply, which takes a plain string.
ScriptedReply qjson_reply(int status, const QJsonObject& object)
{
    return json_reply(status, QJsonDocument(object).toJson(QJsonDocument::Compact).toStdString());
}

// Returns false for malformed JSON and for valid JSON that is not an object, such as an array. The
// output object is assigned only on success, so callers must test the result before reading
// members.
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

// A JSON number that is a whole id above 0.
std::optional<std::uint64_t> id_of(const QJsonValue& value)
{
    // A missing member, null or a string such as "7" is not a double to Qt, so it yields no id.
    if (!value.isDouble())
        return std::nullopt;
    const double number = value.toDouble();
    // The round trip through an integer drops the fraction: 5.5 becomes 5, differs from 5.5 and is
    // refused, while 5.0 passes as 5.
    if (number < 1 || number != static_cast<double>(static_cast<std::uint64_t>(number)))
        return std::nullopt;
    return static_cast<std::uint64_t>(number);
}

QJsonObject root_entry(int type, std::uint64_t id, const std::string& name, std::uint64_t size, int version)
{
    // Type 0 marks a folder root and type 1 a file root, as answer_roots tests them. Ids and sizes
    // go out as doubles because QJsonValue is built from one here; whole numbers stay exact up to
    // 2^53.
    return QJsonObject{{"entity_type", type},
                       {"id", static_cast<double>(id)},
                       {"name", QString::fromStdString(name)},
                       {"size", static_cast<double>(size)},
                       {"version", version}};
}

// A shared folder is reported file by file, each named "<folder>/<path below it>"
// and carrying the folder's id; an empty folder is one entry of its own name.
void add_folder_entries(const PlatformTree& tree, const PlatformNode& folder, const std::string& prefix,
                        QJsonArray& roots, std::uint64_t shared_id, bool& any)
{
    // Walks depth first and extends the prefix at each level: a folder "Docs" holding "a.txt" and
    // "old/b.txt" gives "Docs/a.txt" and "Docs/old/b.txt". Both entries carry shared_id, which is
    // passed down unchanged instead of the subfolder's id.
    for (const PlatformNode& child : tree.children(folder.id)) {
        const std::string name = prefix + "/" + child.name;
        if (child.folder) {
            add_folder_entries(tree, child, name, roots, shared_id, any);
        } else {
            // The entry keeps type 0 although it describes a file, because its id is that of the
            // shared folder. Size and version are the file's own, with version 0 when it has none.
            roots.append(
                root_entry(0, shared_id, name, child.size(),
                           static_cast<int>(child.versions.empty() ? 0 : child.versions.back().number)));
            // Set by a file at whatever depth, so a folder that holds only empty subfolders still
            // counts as empty for the caller.
            any = true;
        }
    }
}

// The roots of a creation body, checked against the tree; false for an
// unknown or mistyped root.
bool answer_roots(const RouteCall& call, const QJsonArray& requested, QJsonArray& roots)
{
    // Works through the requested roots in order and stops at the first bad one. The output array
    // may then be partly filled, so it is usable only when the result is true; create_share drops
    // it otherwise. An empty request array passes and gives no roots.
    const PlatformTree& tree = call.platform.tree();
    for (const QJsonValue& element : requested) {
        const QJsonObject root = element.toObject();
        const std::optional<std::uint64_t> id = id_of(root.value("id"));
        // The default of -1 makes a missing or non-numeric type fail the test below instead of
        // passing as 0, a folder.
        const int type = root.value("type").toInt(-1);
        if (!id || (type != 0 && type != 1))
            return false;
        const std::optional<PlatformNode> node = tree.node(*id);
        // The stated type must agree with the tree: type 0 needs a folder and type 1 a file, so a
        // file's id sent with type 0 is refused.
        if (!node || node->folder != (type == 0))
            return false;
        if (type == 1) {
            roots.append(root_entry(1, node->id, node->name, node->size(),
                                    static_cast<int>(node->versions.back().number)));
            continue;
        }
        bool any = false;
        add_folder_entries(tree, *node, node->name, roots, node->id, any);
        // Without this entry a folder with no files below it would vanish from the answer. It
        // stands for itself with size 0 and version 0.
        if (!any)
            roots.append(root_entry(0, node->id, node->name, 0, 0));
    }
    return true;
}

void copy_settable_members(const QJsonObject& from, QJsonObject& to)
{
    // Members absent from the body leave the target as it was. That makes the same helper fit both
    // creation, where the target starts empty, and editing, where only the sent members change.
    for (const char* name : {"name", "expiration_date", "password", "flags"})
        if (from.contains(name))
            to.insert(name, from.value(name));
    to.remove("password"); // never answered
}

// Serves both creation routes; the email flag adds the demand for a recipients array and the
// record of the sent message. Body and roots are checked before the lock is taken, so a refused
// request uses up no share number.
ScriptedReply create_share(RouteCall& call, bool email)
{
    SharingBook* state = &call.platform.sharing();
    QJsonObject body;
    if (!read_object(call, body) || !body.value("roots").isArray())
        return error_reply(400, "invalid_request");
    if (email && !body.value("recipients").isArray())
        return error_reply(400, "invalid_request");
    QJsonArray roots;
    if (!answer_roots(call, body.value("roots").toArray(), roots))
        return error_reply(404, "not_found");
    // Held to the end of the function, so taking the number, filling the record and noting the
    // email form one step for other requests.
    std::lock_guard<std::mutex> lock(state->mutex);
    const std::uint64_t id = state->next_share++;
    QJsonObject answer;
    copy_settable_members(body, answer);
    answer.insert("id", static_cast<double>(id));
    // A key sent by the client is kept as it came; otherwise a random token is made.
    answer.insert("key", body.contains("key")
                             ? body.value("key")
                             : QJsonValue(QString::fromStdString(PlatformAccounts::random_token(16))));
    answer.insert("roots", roots);
    // The stored answer is the base that edit_share later changes and returns, so it must already
    // hold id, key and roots. The password is kept beside it because the answer leaves it out.
    state->share_records[id].answer = answer;
    state->share_records[id].password = body.value("password").toString();
    // The message is only recorded in sent_emails, tied to the share by its number. Subject and
    // content become empty strings when the body lacks them.
    if (email)
        state->sent_emails.push_back(SentEmail{id, body.value("object").toString(),
                                               body.value("content").toString(),
                                               body.value("recipients").toArray()});
    return qjson_reply(201, answer);
}

// Only the settable members can change; id, key and roots in the body are ignored. The body is
// parsed first, so a malformed one gives 400 even when the share does not exist.
ScriptedReply edit_share(RouteCall& call)
{
    SharingBook* state = &call.platform.sharing();
    const std::optional<std::uint64_t> id = call.id("id");
    QJsonObject body;
    if (!read_object(call, body))
        return error_reply(400, "invalid_request");
    std::lock_guard<std::mutex> lock(state->mutex);
    // An id that could not be read takes the same path as an unknown one, and both end in 404.
    const auto found = id ? state->share_records.find(*id) : state->share_records.end();
    if (found == state->share_records.end())
        return error_reply(404, "not_found");
    copy_settable_members(body, found->second.answer);
    // An edit that does not mention the password keeps the old one. A null sent on purpose
    // replaces it with an empty string, since toString gives that for a value that is not a
    // string.
    if (body.contains("password"))
        found->second.password = body.value("password").toString();
    return qjson_reply(200, found->second.answer);
}

ScriptedReply delete_share(RouteCall& call)
{
    SharingBook* state = &call.platform.sharing();
    const std::optional<std::uint64_t> id = call.id("id");
    std::lock_guard<std::mutex> lock(state->mutex);
    // The count returned by erase doubles as the existence test, so deleting the same share twice
    // gives 204 and then 404.
    if (!id || state->share_records.erase(*id) == 0)
        return error_reply(404, "not_found");
    return ScriptedReply::status_only(204);
}

// The members "_query" asks for ("ulink.id,ulink.key"), all when absent.
QJsonObject ulink_answer(const RouteCall& call, std::uint64_t id, const UploadLinkRecord& link)
{
    // The full set is built first and then narrowed, so a filter can only pick from these four
    // members.
    const QJsonObject all{{"id", static_cast<double>(id)},
                          {"key", link.key},
                          {"folder_id", static_cast<double>(link.folder_id)},
                          {"expiration_date", link.expiration_date}};
    const std::optional<std::string> query = call.query_value("_query");
    if (!query)
        return all;
    QJsonObject chosen;
    // "ulink.id,key" picks id and key: the six characters of "ulink." are cut when present, and a
    // bare name works too. Names outside the set are skipped without an error.
    for (const QString& field : QString::fromStdString(*query).split(',')) {
        const QString name = field.startsWith("ulink.") ? field.mid(6) : field;
        if (all.contains(name))
            chosen.insert(name, all.value(name));
    }
    return chosen;
}

// The target must be an existing folder; a missing id, an unknown one and a file's id all give
// 404.
ScriptedReply create_ulink(RouteCall& call)
{
    SharingBook* state = &call.platform.sharing();
    QJsonObject body;
    if (!read_object(call, body))
        return error_reply(400, "invalid_request");
    const std::optional<std::uint64_t> folder = id_of(body.value("folder_id"));
    const std::optional<PlatformNode> node = folder ? call.platform.tree().node(*folder) : std::nullopt;
    if (!node || !node->folder)
        return error_reply(404, "not_found");
    // The record is completed before the lock is taken, which leaves only the numbering and the
    // insertion under it.
    UploadLinkRecord link;
    link.folder_id = *folder;
    link.key = body.contains("key") ? body.value("key").toString()
                                    : QString::fromStdString(PlatformAccounts::random_token(16));
    link.expiration_date = body.value("expiration_date").toString();
    std::lock_guard<std::mutex> lock(state->mutex);
    const std::uint64_t id = state->next_ulink++;
    state->ulink_records[id] = link;
    return qjson_reply(201, ulink_answer(call, id, link));
}

ScriptedReply edit_ulink(RouteCall& call)
{
    SharingBook* state = &call.platform.sharing();
    const std::optional<std::uint64_t> id = call.id("id");
    QJsonObject body;
    if (!read_object(call, body))
        return error_reply(400, "invalid_request");
    // Stays held through the final answer, because ulink_answer reads the stored record by
    // reference.
    std::lock_guard<std::mutex> lock(state->mutex);
    const auto found = id ? state->ulink_records.find(*id) : state->ulink_records.end();
    if (found == state->ulink_records.end())
        return error_reply(404, "not_found");
    // Members left out of the body keep their stored value, so a client can move the expiration
    // date without resending the key.
    if (body.contains("key"))
        found->second.key = body.value("key").toString();
    if (body.contains("expiration_date"))
        found->second.expiration_date = body.value("expiration_date").toString();
    return qjson_reply(200, ulink_answer(call, *id, found->second));
}

ScriptedReply delete_ulink(RouteCall& call)
{
    SharingBook* state = &call.platform.sharing();
    const std::optional<std::uint64_t> id = call.id("id");
    std::lock_guard<std::mutex> lock(state->mutex);
    // Short-circuiting matters here: the id is dereferenced only once it is known to be present.
    if (!id || state->ulink_records.erase(*id) == 0)
        return error_reply(404, "not_found");
    return ScriptedReply::status_only(204);
}

// Accounts whose login, names or e-mail hold the text, without case.
ScriptedReply search_users(RouteCall& call)
{
    const QString wanted = QString::fromStdString(call.query_value("search").value_or(""));
    QJsonArray objects;
    for (const FakeAccount& account : call.platform.accounts().all()) {
        bool match = false;
        // One hit in the four fields is enough, and an account that matches in several is listed
        // once. "ann" finds a person named "Joanne" because the text may sit anywhere in a field.
        for (const std::string* text :
             {&account.login, &account.firstname, &account.lastname, &account.email})
            match = match || QString::fromStdString(*text).contains(wanted, Qt::CaseInsensitive);
        if (!match)
            continue;
        objects.append(QJsonObject{{"id", QString::fromStdString(account.id)},
                                   {"firstname", QString::fromStdString(account.firstname)},
                                   {"lastname", QString::fromStdString(account.lastname)},
                                   {"phone", QString::fromStdString(account.phone)},
                                   {"email", QString::fromStdString(account.email)}});
    }
    return qjson_reply(200, QJsonObject{{"objects", objects}});
}

// Shared by both picture routes. An unknown account and an account without a picture give the same
// 404, and found bytes are sent labelled as PNG without looking at them.
ScriptedReply picture_reply(const std::optional<FakeAccount>& account)
{
    if (!account || account->picture.empty())
        return error_reply(404, "not_found");
    ScriptedReply reply = ScriptedReply::ok(account->picture);
    reply.with_header("Content-Type", "image/png");
    return reply;
}

ScriptedReply user_picture(RouteCall& call)
{
    // The account comes from the path, so a caller can ask for another user's picture.
    return picture_reply(call.platform.accounts().find(call.param("id")));
}

ScriptedReply account_picture(RouteCall& call)
{
    // The account is the caller's own, taken from the request's account id.
    return picture_reply(call.platform.accounts().find(call.account_id));
}

} // namespace

// The two share creation routes need lambdas to fix the email flag; the other handlers already
// have the expected signature. "/api/share/email" does not collide with "/api/share/{id}", since
// only the former is registered for POST.
void add_sharing_routes(RouteTable& table)
{
    table.add("POST", "/api/share", [](RouteCall& call) { return create_share(call, false); });
    table.add("POST", "/api/share/email", [](RouteCall& call) { return create_share(call, true); });
    table.add("PUT", "/api/share/{id}", edit_share);
    table.add("DELETE", "/api/share/{id}", delete_share);
    table.add("POST", "/api/ulink", create_ulink);
    table.add("PUT", "/api/ulink/{id}", edit_ulink);
    table.add("DELETE", "/api/ulink/{id}", delete_ulink);
    table.add("GET", "/api/invite/workflow", search_users);
    table.add("GET", "/api/user/{id}/picture", user_picture);
    table.add("GET", "/api/account/picture", account_picture);
}

} // namespace ruvedtest
