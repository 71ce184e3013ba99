// Account, public configuration and languages.
#include "tools/localplatform/fake_platform.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace ruvedtest {

namespace {

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The length is passed along, so a value with a zero byte inside is written whole instead of being
// cut there.
void put(JsonWriter& out, const char* key, const std::string& value)
{
    out.Key(key);
    out.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
}

ScriptedReply get_account(RouteCall& call)
{
    // The lookup can come back empty even for a signed-in caller, and the answer is then 404
    // rather than an empty account.
    const std::optional<FakeAccount> account = call.platform.accounts().find(call.account_id);
    if (!account)
        return error_reply(404, "not_found");
    return json_reply(200, account_json(*account));
}

ScriptedReply get_public_config(RouteCall& call)
{
    return json_reply(200, call.platform.public_config());
}

ScriptedReply get_langs(RouteCall& call)
{
    return json_reply(200, call.platform.langs(call.request.header("Accept-Language")));
}

} // namespace

// Builds the object that get_account sends. An absent quota or expire is written as null, so the
// set of keys stays the same for every account, and the password the account also holds is left
// out.
std::string account_json(const FakeAccount& account)
{
    rapidjson::StringBuffer buffer;
    JsonWriter out(buffer);
    out.StartObject();
    put(out, "id", account.id);
    put(out, "lastname", account.lastname);
    put(out, "firstname", account.firstname);
    put(out, "login", account.login);
    put(out, "email", account.email);
    out.Key("roots");
    out.StartArray();
    for (const std::uint64_t root : account.roots)
        out.Uint64(root);
    out.EndArray();
    put(out, "organization", account.organization);
    put(out, "phone", account.phone);
    out.Key("active");
    out.Bool(account.active);
    put(out, "language", account.language);
    out.Key("quota");
    if (account.quota)
        out.Uint64(*account.quota);
    else
        out.Null();
    out.Key("expire");
    if (account.expire)
        out.String(account.expire->c_str(), static_cast<rapidjson::SizeType>(account.expire->size()));
    else
        out.Null();
    out.Key("can_admin");
    out.Bool(account.can_admin);
    out.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// Routes without an access argument need a bearer token. get_account relies on that: it looks the
// account up by call.account_id, which is empty on public routes.
void add_account_routes(RouteTable& table)
{
    table.add("GET", "/api/account", get_account);
    // Read before any sign-in (the OAuth sign-in checks it first).
    table.add("GET", "/api/publicconfig", get_public_config, RouteAccess::Public);
    table.add("GET", "/api/lang", get_langs);
}

} // namespace ruvedtest
