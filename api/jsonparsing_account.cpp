/*
 * Turns the platform's answers about the account, the server's configuration, an available update
 * and the login token into records or plain text. The record readers parse the body into a local
 * document, check the mandatory members, fill a record held by a unique_ptr and release it at the
 * end, so an early return frees a half-filled one. The account and update readers check those
 * members in one pass through first_misfit. The configuration reader insists on a single member
 * and lets the others fall back to defaults through read_bool, read_int and section. Nothing is
 * kept between calls but constant tables.
 */
#include "api/jsonparsing.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/jsonmethods.h"
#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/runtimecontext.h"
#include "api/versiontext.h"

#include <cstdint>
#include <limits>
#include <memory>

namespace {

// Only logs: the caller still has to return null or keep its default itself.
void refuse(const std::string& reader, const std::string& reason)
{
    logger::error_log("[API] jsonparsing::" + reader + " : " + reason);
}

// One wording serves a missing and a mistyped member, because first_misfit returns just the name
// and does not tell the two apart.
std::string misfit_text(const std::string& member)
{
    return "membre \"" + member + "\" absent ou de type invalide";
}

using api_helpers::member_of;
using api_helpers::text_of;

// Optional members of the public configuration: a member present with another
// type keeps the default and is logged.
void read_bool(const rapidjson::Value& node, const char* name, const char* where, bool& out)
{
    const rapidjson::Value* value = member_of(node, name);
    if (!value)
        return;
    if (value->IsBool())
        out = value->GetBool();
    else
        refuse("get_server_config",
               misfit_text(std::string(where) + "." + name) + ", valeur par defaut gardee");
}

// True only when `out` was written. IsInt takes 32-bit signed integers alone, so 3.0 or 3000000000
// is logged and `out` keeps what the caller put there. The calls below ignore the result, since
// that earlier value is the default they want.
bool read_int(const rapidjson::Value& node, const char* name, const char* where, int& out)
{
    const rapidjson::Value* value = member_of(node, name);
    if (!value)
        return false;
    if (value->IsInt()) {
        out = value->GetInt();
        return true;
    }
    refuse("get_server_config", misfit_text(std::string(where) + "." + name) + ", valeur par defaut gardee");
    return false;
}

// An object member that, when present, must be an object.
const rapidjson::Value* section(const rapidjson::Value& root, const char* name)
{
    // Null stands for both a missing and a mistyped section, but only the second is logged. The
    // caller then reads from an empty object instead.
    const rapidjson::Value* value = member_of(root, name);
    if (value && !value->IsObject()) {
        refuse("get_server_config", misfit_text(name) + ", valeurs par defaut gardees");
        return nullptr;
    }
    return value;
}

} // namespace

// `names` and `types` run in parallel and hold at least `count` entries. The check stops at the
// first misfit, so a log line names one member even when several are wrong. It has to pass before
// a reader writes document["x"], because rapidjson's operator[] requires the member to exist.
std::string jsonparsing::first_misfit(const rapidjson::Value& node, const char* const* names,
                                      const int* types, int count)
{
    for (int i = 0; i < count; ++i) {
        const rapidjson::Value* value = member_of(node, names[i]);
        if (!value || !jsonmethods::value_matches(*value, types[i]))
            return names[i];
    }
    return "";
}

accountinfos* jsonparsing::get_account_infos(const std::string& body)
{
    // Entry i here is checked against entry i of `types`. A new member needs the same place in
    // both tables and a higher count in the first_misfit call: with 13 left as it is, a fourteenth
    // entry would go unchecked and its later read would be unguarded.
    static const char* const names[] = {"id",    "lastname",     "firstname", "login",  "email",
                                        "roots", "organization", "phone",     "active", "language",
                                        "quota", "expire",       "can_admin"};
    static const int types[] = {
        jsontype::String,       jsontype::String,       jsontype::String, jsontype::String, jsontype::String,
        jsontype::Array,        jsontype::String,       jsontype::String, jsontype::Bool,   jsontype::String,
        jsontype::Uint64OrNull, jsontype::StringOrNull, jsontype::Bool};
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsObject()) {
        refuse("get_account_infos", "document JSON illisible");
        return nullptr;
    }
    const std::string misfit = first_misfit(document, names, types, 13);
    if (!misfit.empty()) {
        refuse("get_account_infos", misfit_text(misfit));
        return nullptr;
    }
    std::unique_ptr<accountinfos> account(new accountinfos());
    account->id = text_of(document["id"]);
    account->lastname = QString::fromStdString(text_of(document["lastname"]));
    account->firstname = QString::fromStdString(text_of(document["firstname"]));
    account->login = text_of(document["login"]);
    account->email = text_of(document["email"]);
    // The table only proved that "roots" is an array, so its elements are checked here. One bad id
    // refuses the whole account instead of being skipped: [12, -1] gives null, not a single root.
    for (const rapidjson::Value& root : document["roots"].GetArray()) {
        // Platform ids are 64-bit: any id from 0 up to the largest signed 64-bit value.
        if (!root.IsInt64() || root.GetInt64() < 0) {
            refuse("get_account_infos", misfit_text("roots"));
            return nullptr;
        }
        account->roots.push_back(root.GetInt64());
    }
    account->organization = text_of(document["organization"]);
    account->phone = text_of(document["phone"]);
    account->active = document["active"].GetBool();
    account->language = text_of(document["language"]);
    account->can_admin = document["can_admin"].GetBool();
    // Quota and expire are allocated only when a value is there, so the pointers have to be tested
    // before use. A quota of 0 still allocates and stays distinct from no quota.
    if (document["quota"].IsUint64())
        account->quota.reset(new unsigned long long(document["quota"].GetUint64()));
    if (document["expire"].IsString())
        account->expire.reset(new std::string(text_of(document["expire"])));
    return account.release();
}

serverconfig* jsonparsing::get_server_config(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsObject()) {
        refuse("get_server_config", "document JSON illisible");
        return nullptr;
    }
    // lock_read has no fallback: without it the answer gives null, while the members read further
    // down merely keep their defaults.
    const rapidjson::Value* features = member_of(document, "features");
    const rapidjson::Value* lock_read = features ? member_of(*features, "lock_read") : nullptr;
    if (!lock_read || !lock_read->IsBool()) {
        refuse("get_server_config", misfit_text("features.lock_read"));
        return nullptr;
    }
    std::unique_ptr<serverconfig> config(new serverconfig());
    config->lock_read = lock_read->GetBool();

    // Replaces an absent section, so the reads below need no null test: nothing is found in it and
    // the defaults stay. `found` can be reused for the second section because `tolvane` is bound
    // to the value, not to the pointer.
    static const rapidjson::Value empty(rapidjson::kObjectType);
    const rapidjson::Value* found = section(document, "tolvane");
    const rapidjson::Value& tolvane = found ? *found : empty;
    found = section(document, "config");
    const rapidjson::Value& settings = found ? *found : empty;

    read_bool(tolvane, "rights", "tolvane", config->rights);
    // Has to come after the read, so that a service gets false even when the answer says "rights":
    // true.
    if (runtimecontext::is_launched_as_service())
        config->rights = false;
    read_int(settings, "dlink_min_length", "config", config->dlink_min_length);
    // Read as signed numbers so that a negative count is dropped by the test below before the cast
    // to unsigned, where -1 would become 4294967295. Starting at 2 makes a missing member fail the
    // same test: 8 is stored, while 1, -1 or nothing leaves the record's own value.
    int threads[3] = {2, 2, 2};
    read_int(tolvane, "init_thread", "tolvane", threads[0]);
    read_int(tolvane, "presync_thread", "tolvane", threads[1]);
    read_int(tolvane, "sync_thread", "tolvane", threads[2]);
    read_bool(tolvane, "server", "tolvane", config->server);
    read_int(tolvane, "forced_depth", "tolvane", config->forced_depth);
    // A count replaces the default only when it is above it.
    unsigned int* counts[3] = {&config->init_thread, &config->presync_thread, &config->sync_thread};
    for (int i = 0; i < 3; ++i)
        if (threads[i] > 2)
            *counts[i] = static_cast<unsigned int>(threads[i]);
    // `features` cannot be null here, since lock_read was found in it.
    read_bool(*features, "watermark", "features", config->watermark);

    logger::log("[API] Thread configuration : IT=" + std::to_string(config->init_thread) + " PT=" +
                std::to_string(config->presync_thread) + " ST=" + std::to_string(config->sync_thread));
    return config.release();
}

updateconfig* jsonparsing::get_update_config(const std::string& body)
{
    static const char* const names[] = {"version", "name", "md5", "url", "comment"};
    static const int types[] = {jsontype::String, jsontype::String, jsontype::String, jsontype::String,
                                jsontype::String};
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsObject()) {
        refuse("get_update_config", "document JSON illisible");
        return nullptr;
    }
    const std::string misfit = first_misfit(document, names, types, 5);
    if (!misfit.empty()) {
        refuse("get_update_config", misfit_text(misfit));
        return nullptr;
    }
    // Exactly three parts are needed: "1.4" is refused on the count, before parts[2] would be read
    // out of range.
    const std::vector<std::string> parts = versiontext::split(text_of(document["version"]), '.');
    std::unique_ptr<updateconfig> update(new updateconfig());
    if (parts.size() != 3 ||
        !versiontext::read_three(parts[0], parts[1], parts[2], update->major, update->minor, update->patch)) {
        refuse("get_update_config", misfit_text("version"));
        return nullptr;
    }
    update->name = text_of(document["name"]);
    // Stored in lower case whatever the platform sends: "AB12" becomes "ab12".
    update->md5 = conversions::to_lower(text_of(document["md5"]));
    update->url = text_of(document["url"]);
    update->comment = text_of(document["comment"]);
    if (const rapidjson::Value* signature = member_of(document, "signature");
        signature && signature->IsString())
        update->signature = text_of(*signature);
    // first_misfit proved only that these are strings, and "" is one. An empty comment is
    // accepted.
    if (update->name.empty() || update->md5.empty() || update->url.empty()) {
        refuse("get_update_config", "nom, md5 ou url vide");
        return nullptr;
    }
    return update.release();
}

// Logs nothing. An unreadable body, a missing or mistyped token and an empty one all give "", so
// the caller cannot tell them apart.
std::string jsonparsing::get_auth_token(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document))
        return "";
    const rapidjson::Value* token = member_of(document, "token");
    if (!token || !token->IsString())
        return "";
    return text_of(*token);
}
