// Chosen-field reads of one folder or file: every field checked against its type.
#include "MiscClasses/logger.h"
#include "api/jsonparsing.h"

#include <cstdint>
#include <limits>

namespace {

// This list decides which fields a caller may ask of a folder and the JSON type each must have. On
// false `type` is left unset, so it may be read only after true. A field added here with a new
// scalar type also needs a case in store_scalar.
bool folder_field_type(const std::string& name, jsontype::jsontype& type)
{
    if (name == "name" || name == "owner_id")
        type = jsontype::jsontype::String;
    else if (name == "id" || name == "flags")
        type = jsontype::jsontype::Uint;
    else if (name == "nb_folders")
        type = jsontype::jsontype::Int;
    else if (name == "can_write" || name == "can_delete" || name == "can_download")
        type = jsontype::jsontype::Bool;
    else if (name == "folders")
        type = jsontype::jsontype::Array;
    else
        return false;
    return true;
}

// Shorter than the folder list: "flags" may be asked of a folder but is unknown here and makes the
// request fail.
bool file_field_type(const std::string& name, jsontype::jsontype& type)
{
    if (name == "name")
        type = jsontype::jsontype::String;
    else if (name == "id" || name == "parent_id")
        type = jsontype::jsontype::Uint;
    else
        return false;
    return true;
}

// One scalar member of the wanted type into the container; false otherwise.
bool store_scalar(const rapidjson::Value& member, const std::string& name, jsontype::jsontype type,
                  genericcontainer<std::string>& container)
{
    // The container is written only after the type test has passed, so a mismatch leaves the field
    // unset. Array ends in the default case and gives false, since lists are built by the folder
    // reader itself.
    switch (type) {
    case jsontype::jsontype::Uint:
        if (!member.IsUint())
            return false;
        container.set(name, static_cast<unsigned int>(member.GetUint()));
        return true;
    case jsontype::jsontype::Int:
        if (!member.IsInt())
            return false;
        container.set(name, static_cast<int>(member.GetInt()));
        return true;
    case jsontype::jsontype::String:
        if (!member.IsString())
            return false;
        // Built with its length, so an escaped zero character inside the text does not cut it
        // short.
        container.set(name, std::string(member.GetString(), member.GetStringLength()));
        return true;
    case jsontype::jsontype::Bool:
        if (!member.IsBool())
            return false;
        container.set(name, member.GetBool());
        return true;
    default:
        return false;
    }
}

using Pairs = std::list<std::pair<std::string, jsontype::jsontype>>;

// `type_of` is folder_field_type or file_field_type, which lets both readers share this loop. The
// first unknown field refuses the whole request. An empty list succeeds with no pairs, and the
// node then only has to be an object.
bool to_pairs(const std::list<std::string>& fields, bool (*type_of)(const std::string&, jsontype::jsontype&),
              Pairs& pairs)
{
    for (const std::string& field : fields) {
        jsontype::jsontype type;
        if (!type_of(field, type)) {
            logger::error_log("[API] Champ demande inconnu : " + field);
            return false;
        }
        pairs.emplace_back(field, type);
    }
    return true;
}

} // namespace

// Applies the same fields to the folder and to each sub-folder below it. Asking for "name" and
// "folders" of {"name":"a","content":{"folders":[{"name":"b"}]}} stores "a" and a list of one
// container, which holds "b" and an empty list. On false the container may already hold the fields
// read before the failure.
bool jsonparsing::get_node_custom_folder_infos(const rapidjson::Value& node, const Pairs& pairs,
                                               genericcontainer<std::string>& container, int level)
{
    // Sub-folders nest as deep as the answer; the walk stops long before the stack would.
    constexpr int deepest = 256;
    // The requested folder is level 0, so level 256 is still read and 257 gives false. That false
    // climbs through every caller, so too deep an answer fails as a whole and is not cut short.
    if (!node.IsObject() || level > deepest)
        return false;
    for (const auto& pair : pairs) {
        const auto member = node.FindMember(pair.first.c_str());
        // The sub-folders come from content.folders, not from a member called "folders" on the
        // node. A missing "content" or list is no error and gives an empty list, whereas a missing
        // scalar fails the read.
        if (pair.second == jsontype::jsontype::Array && pair.first == "folders") {
            std::list<genericcontainer<std::string>> folders;
            const auto content = node.FindMember("content");
            if (content != node.MemberEnd() && content->value.IsObject()) {
                const auto list = content->value.FindMember("folders");
                if (list != content->value.MemberEnd() && list->value.IsArray()) {
                    for (const rapidjson::Value& element : list->value.GetArray()) {
                        // The child fills its container in place, at the back of the list. If it
                        // fails, the local list is dropped and "folders" is never set on the
                        // parent.
                        folders.emplace_back();
                        if (!get_node_custom_folder_infos(element, pairs, folders.back(), level + 1))
                            return false;
                    }
                }
            }
            container.set(pair.first, folders);
            continue;
        }
        // The end test must stay first, because it keeps store_scalar from dereferencing an
        // iterator to nothing.
        if (member == node.MemberEnd() || !store_scalar(member->value, pair.first, pair.second, container))
            return false;
    }
    return true;
}

// The flat counterpart of the folder walk: every asked field must be present and of its type, and
// a failure can leave the earlier ones in the container.
bool jsonparsing::get_node_custom_file_infos(const rapidjson::Value& node, const Pairs& pairs,
                                             genericcontainer<std::string>& container)
{
    if (!node.IsObject())
        return false;
    for (const auto& pair : pairs) {
        const auto member = node.FindMember(pair.first.c_str());
        if (member == node.MemberEnd() || !store_scalar(member->value, pair.first, pair.second, container))
            return false;
    }
    return true;
}

// The field names are checked before the body is parsed, so an unknown one costs no parse and
// leaves the container untouched. The walk starts at the default level 0.
bool jsonparsing::get_custom_folder_infos(const std::string& body, const std::list<std::string>& fields,
                                          genericcontainer<std::string>& container)
{
    Pairs pairs;
    rapidjson::Document document;
    if (!to_pairs(fields, folder_field_type, pairs) || !parse(body, document))
        return false;
    return get_node_custom_folder_infos(document, pairs, container);
}

// Same order as for folders but with the file list of fields; a body whose root is not an object
// is refused by the node reader.
bool jsonparsing::get_custom_file_infos(const std::string& body, const std::list<std::string>& fields,
                                        genericcontainer<std::string>& container)
{
    Pairs pairs;
    rapidjson::Document document;
    if (!to_pairs(fields, file_field_type, pairs) || !parse(body, document))
        return false;
    return get_node_custom_file_infos(document, pairs, container);
}
