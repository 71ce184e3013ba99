// Readers of the single-item operations' answers: versions, parent ids,
// paths, lock lists and quotas.
#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/jsonparsing.h"

#include <cstdint>
#include <memory>

namespace {

using api_helpers::member_of;

// An unreadable body, a missing key and a value that is not a string all give "", so a caller
// cannot tell them from a member that is present but empty.
std::string string_member(const std::string& body, const char* key)
{
    rapidjson::Document document;
    if (!jsonparsing::parse(body, document))
        return "";
    const rapidjson::Value* value = member_of(document, key);
    // The length is passed along because a JSON string may hold an escaped zero character, where a
    // plain C string would end.
    return value && value->IsString() ? std::string(value->GetString(), value->GetStringLength()) : "";
}

using api_helpers::text_of;

// Only logs: the caller still has to return its own failure. The member is given as a dotted path,
// such as "user.used".
void refuse_quotas(const std::string& member)
{
    logger::error_log("[API] JSON get_quota_infos : membre \"" + member + "\" absent ou d'un autre type");
}

// One level of the quota answer ("platform", "user" or "folder"): false when
// a member is missing or of another type.
bool read_quota_level(const rapidjson::Value& level, const char* name, unsigned long long& used,
                      std::unique_ptr<unsigned long long>& quota)
{
    // The two arrays are matched by index and the 2 given to first_misfit is their length, so the
    // three change together.
    static const char* const names[] = {"quota", "used"};
    static const int types[] = {jsontype::Uint64OrNull, jsontype::Uint64};
    // A level that is not an object leaves misfit empty, so the log names "user" alone, while a
    // bad member of an object gives "user.used".
    const std::string misfit = level.IsObject() ? jsonparsing::first_misfit(level, names, types, 2) : "";
    if (!level.IsObject() || !misfit.empty()) {
        refuse_quotas(std::string(name) + (misfit.empty() ? "" : "." + misfit));
        return false;
    }
    // Reached only after the type check, since GetUint64 asserts on a value of another type.
    used = level["used"].GetUint64();
    // A null quota leaves the pointer empty, which keeps it distinct from a quota of 0.
    if (!level["quota"].IsNull())
        quota = std::make_unique<unsigned long long>(level["quota"].GetUint64());
    return true;
}

} // namespace

// Null means that the answer could not be read, while an empty array gives an empty list. One bad
// entry is skipped and the rest are kept. The caller owns the returned list.
std::list<FileInfoCustom*>* jsonparsing::get_file_versions(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsArray()) {
        logger::error_log("[API] JSON get_file_versions : reponse illisible");
        return nullptr;
    }
    auto versions = std::make_unique<std::list<FileInfoCustom*>>();
    for (const rapidjson::Value& entry : document.GetArray()) {
        if (!entry.IsObject()) {
            logger::error_log("[API] JSON get_file_versions : version ignoree, ce n'est pas un objet");
            continue;
        }
        // An entry that yields no version is left out, so the list holds no null pointers.
        if (FileInfoCustom* version = get_node_file_infos(entry))
            versions->push_back(version);
    }
    return versions.release();
}

// Gives 0 whenever there is no usable parent: unreadable text, or a parent_id that is missing,
// null, not an integer, zero or negative. So 12 gives 12 and -3 gives 0.
long long jsonparsing::get_file_or_folder_parent_id(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document))
        return 0;
    const rapidjson::Value* parent = member_of(document, "parent_id");
    return parent && parent->IsInt64() && parent->GetInt64() > 0 ? parent->GetInt64() : 0;
}

std::string jsonparsing::get_object_path(const std::string& body)
{
    return string_member(body, "object");
}

std::string jsonparsing::getFolderPath(const std::string& body)
{
    return string_member(body, "path");
}

// Appends to locks without clearing it. False means that the body was not a readable array, and
// locks is then untouched; true is returned even when entries were skipped.
bool jsonparsing::generate_locks_from_json(const std::string& body, std::vector<FileInfoCustom*>& locks)
{
    static const char* const names[] = {"file", "owner_id", "readable", "writeable", "owner"};
    static const int types[] = {jsontype::Uint64, jsontype::String, jsontype::Bool, jsontype::Bool,
                                jsontype::String};
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsArray()) {
        logger::error_log("[API] JSON generate_locks_from_json : reponse illisible");
        return false;
    }
    for (const rapidjson::Value& entry : document.GetArray()) {
        const std::string misfit = entry.IsObject() ? first_misfit(entry, names, types, 5) : "entry";
        // The type test must stay first: it keeps GetUint64 from running on a missing or mistyped
        // member. The id is stored as a signed long long, so values above INT64_MAX are refused
        // along with 0.
        if (!misfit.empty() || entry["file"].GetUint64() == 0 ||
            entry["file"].GetUint64() > static_cast<std::uint64_t>(INT64_MAX)) {
            // When the types all fit, misfit is empty and only the range of the id can have
            // failed, hence "file".
            logger::error_log("[API] JSON generate_locks_from_json : verrou ignore, membre \"" +
                              (misfit.empty() ? std::string("file") : misfit) +
                              "\" absent ou d'un autre type");
            continue;
        }
        auto file = std::make_unique<FileInfoCustom>();
        file->id = static_cast<long long>(entry["file"].GetUint64());
        // Filled by position, and the order differs from names above: both owner strings come
        // before the two flags.
        file->lock = new FileLockRecord{text_of(entry["owner_id"]), text_of(entry["owner"]),
                                        entry["readable"].GetBool(), entry["writeable"].GetBool()};
        locks.push_back(file.release());
    }
    return true;
}

// Requires the "platform" and "user" levels and accepts a missing "folder". Any misfit refuses the
// whole answer with null, so a half-read result never gets out; the caller owns what is returned.
quotainfos* jsonparsing::get_quota_infos(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsObject()) {
        logger::error_log("[API] JSON get_quota_infos : reponse illisible");
        return nullptr;
    }
    const rapidjson::Value* platform = member_of(document, "platform");
    const rapidjson::Value* user = member_of(document, "user");
    if (!platform || !user) {
        refuse_quotas(platform ? "user" : "platform");
        return nullptr;
    }
    auto quotas = std::make_unique<quotainfos>();
    if (!read_quota_level(*platform, "platform", quotas->platform_used, quotas->platform_quota) ||
        !read_quota_level(*user, "user", quotas->user_used, quotas->user_quota))
        return nullptr;
    const rapidjson::Value* folder = member_of(document, "folder");
    if (!folder)
        return quotas.release();
    if (!read_quota_level(*folder, "folder", quotas->folder_used, quotas->folder_quota))
        return nullptr;
    // A folder level must also have its own "folder" member. Null is accepted and leaves
    // quota_folder_id empty; a missing member refuses the answer.
    const rapidjson::Value* carrier = member_of(*folder, "folder");
    if (!carrier || !(carrier->IsNull() || carrier->IsUint64())) {
        refuse_quotas("folder.folder");
        return nullptr;
    }
    if (!carrier->IsNull())
        quotas->quota_folder_id = std::make_unique<unsigned long long>(carrier->GetUint64());
    return quotas.release();
}
