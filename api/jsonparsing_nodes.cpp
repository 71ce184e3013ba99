// Folder and file nodes of the listings, and the account's top-level spaces.
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/api_helpers.h"
#include "api/jsonparsing.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <memory>

namespace {

// Doubles hold every whole number up to 2^53 exactly; platform ids stay below that.
constexpr double exact_limit = 9007199254740992.0;

using Json = rapidjson::Value;

void log_misfit(const char* key)
{
    logger::error_log(std::string("[API] Membre JSON de type inattendu ignore : ") + key);
}

using api_helpers::member_of;

std::string utf8_of(const Json& value)
{
    return std::string(value.GetString(), value.GetStringLength());
}

// A whole number read as 64-bit; an absent member leaves the field alone, a mistyped one is logged.
bool read_id(const Json& object, const char* key, long long& field)
{
    // True means the field was written. False covers both absent and refused, so callers set a
    // default beforehand and find it unchanged.
    const Json* value = member_of(object, key);
    if (value == nullptr)
        return false;
    if (value->IsInt64() && std::fabs(static_cast<double>(value->GetInt64())) <= exact_limit) {
        field = value->GetInt64();
        return true;
    }
    // 0.5 stands for every value that is not a usable double, such as a string or an integer
    // beyond the limit, so that the whole-number test below rejects them all in one place. 12.0
    // passes and gives 12; 12.5 is refused.
    const double number =
        value->IsNumber() && !value->IsInt64() && !value->IsUint64() ? value->GetDouble() : 0.5;
    // The range test also protects the cast further down, as converting a double that does not fit
    // in long long is undefined.
    if (std::floor(number) != number || std::fabs(number) > exact_limit) {
        log_misfit(key);
        return false;
    }
    field = static_cast<long long>(number);
    return true;
}

// Unlike read_id, a mistyped value overwrites the field: a right sent as "yes" or 1 is read as not
// granted, whatever the default was. An absent member keeps the default.
void read_bool(const Json& object, const char* key, bool& field)
{
    const Json* value = member_of(object, key);
    if (value == nullptr)
        return;
    if (!value->IsBool()) {
        log_misfit(key);
        field = false;
        return;
    }
    field = value->GetBool();
}

// False when the member is present but not a string.
bool read_text(const Json& object, const char* key, std::string& field)
{
    // Absent counts as success with the field untouched, so a caller that must know whether text
    // was really sent also has to ask member_of.
    const Json* value = member_of(object, key);
    if (value == nullptr)
        return true;
    if (!value->IsString()) {
        log_misfit(key);
        return false;
    }
    field = utf8_of(*value);
    return true;
}

bool read_text(const Json& object, const char* key, QString& field)
{
    std::string text;
    if (!read_text(object, key, text))
        return false;
    // Without this test an absent member would replace the field with the empty local text,
    // because the std::string overload returns true in that case too.
    if (member_of(object, key) != nullptr)
        field = QString::fromStdString(text);
    return true;
}

// 2^64: the first double no 64-bit size can hold.
constexpr double size_limit = 18446744073709551616.0;

// A positive size; anything else leaves the field alone, a size beyond 64 bits is logged.
void read_size(const Json& object, unsigned long long& field)
{
    const Json* value = member_of(object, "size");
    if (value == nullptr || !value->IsNumber())
        return;
    // Any non-negative integer that fits is stored exactly, 0 included. Negative integers and
    // fractional numbers go on to the double path, where -5 is dropped and 1536.7 becomes 1536.
    if (value->IsUint64()) {
        field = value->GetUint64();
        return;
    }
    const double number = value->GetDouble();
    // Must stay ahead of the cast, which is undefined for a double of 2^64 or more. RapidJSON
    // delivers integers too large for 64 bits as doubles, so they arrive here.
    if (number >= size_limit) {
        log_misfit("size");
        return;
    }
    if (number > 0)
        field = static_cast<unsigned long long>(number);
}

// Says what a missing name means to read_name. It does not relax the other checks: a name that is
// present but mistyped or refused by the gate fails under both values.
enum class NameRule
{
    Required,
    Optional
};

// The remote name, through the name gate; false when the node must be skipped.
// A node of the tree without a name would stand for its parent folder on disk.
bool read_name(const Json& object, std::string& name, NameRule rule = NameRule::Required)
{
    // Under Optional a missing name leaves the output as it was and still counts as success.
    if (member_of(object, "name") == nullptr) {
        if (rule == NameRule::Optional)
            return true;
        logger::error_log("[API] Nom distant refuse, element ignore : \"\"");
        return false;
    }
    std::string utf8;
    if (!read_text(object, "name", utf8))
        return false;
    // The gate runs before the assignment, so a refused name never reaches the caller's node. Only
    // the first 64 bytes are logged, which bounds the line whatever the server sends.
    if (!genericfilesystem::is_safe_name(utf8)) {
        logger::error_log("[API] Nom distant refuse, element ignore : \"" + utf8.substr(0, 64) + "\"");
        return false;
    }
    name = std::move(utf8);
    return true;
}

// The elements of "content".<key>; none when either is missing or mistyped.
const Json* content_array(const Json& object, const char* key)
{
    // The pointer refers into the parsed document and is valid only while that document lives
    // unchanged.
    const Json* content = member_of(object, "content");
    const Json* list = content != nullptr ? member_of(*content, key) : nullptr;
    return list != nullptr && list->IsArray() ? list : nullptr;
}

// A Qt object read through the same readers (kept for callers holding Qt JSON).
bool to_rapid(const QJsonObject& object, rapidjson::Document& document)
{
    const QByteArray text = QJsonDocument(object).toJson(QJsonDocument::Compact);
    return jsonparsing::parse(text.toStdString(), document);
}

// Declared ahead because place_in_spaces needs read_folder, which in turn calls itself for
// subfolders and read_file for files.
FolderInfoCustom* read_folder(const Json& object, FolderInfoCustom* parent);
FileInfoCustom* read_file(const Json& object, FolderInfoCustom* parent);

// The second argument is a mask, not a bit position: flags 6 contain both 2 and 4.
bool has_flag(int flags, int bit)
{
    return (flags & bit) != 0;
}

// Builds a space that points up to root without being listed in root->folders. The caller must
// either add it there or clear its parent before root goes away.
std::unique_ptr<FolderInfoCustom> virtual_space(long long id, const char* key, const std::string& language,
                                                FolderInfoCustom* root)
{
    auto space = std::make_unique<FolderInfoCustom>();
    space->id = id;
    space->parent = root;
    space->parent_id = ROOT;
    space->flags = 2;
    space->name = internationalizationmanager::get_instance()->get_translation_for_language(key, language);
    space->sync_type = FolderInfoCustom::Virtual | FolderInfoCustom::Partial;
    space->can_read = true;
    space->can_write = true;
    return space;
}

// The first element whose flags contain 4 decides the language through its name, and later ones
// are not looked at. If there is none, or detection returns nothing, the configured language is
// used.
std::string virtual_names_language(const Json& elements)
{
    std::string language;
    for (const Json& element : elements.GetArray()) {
        const Json* flags = member_of(element, "flags");
        const Json* name = member_of(element, "name");
        if (flags != nullptr && flags->IsInt() && has_flag(flags->GetInt(), 4)) {
            language = internationalizationmanager::get_instance()->detect_language_from_text(
                name != nullptr && name->IsString() ? utf8_of(*name) : std::string());
            break;
        }
    }
    if (language.empty())
        language = internationalizationmanager::get_instance()->get_language();
    return language;
}

// Turns the flat top-level list into a tree with two virtual spaces. Asking for SHARED or COMPANY
// returns that space alone; any other id returns the whole root. The caller owns what is returned.
FolderInfoCustom* place_in_spaces(const Json& elements, long long requested_id)
{
    const std::string language = virtual_names_language(elements);
    const QString owner = databasesynchronisation::get_instance()->getOwnerId();
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = ROOT;
    std::unique_ptr<FolderInfoCustom> company =
        virtual_space(COMPANY, "TV_GUI_CORPORATE_SPACE", language, root.get());
    std::unique_ptr<FolderInfoCustom> shared =
        virtual_space(SHARED, "TV_GUI_SHARED_SPACE", language, root.get());
    for (const Json& element : elements.GetArray()) {
        if (!element.IsObject()) {
            logger::error_log("[API] Element de la liste des racines qui n'est pas un objet, ignore");
            continue;
        }
        // Read without a parent because the container depends on the flags and owner_id found
        // inside the element. A refused element is skipped and the rest of the list still loads.
        std::unique_ptr<FolderInfoCustom> node(read_folder(element, nullptr));
        if (!node)
            continue;
        // Company is the default, so flags 0 or 2 land there and flags 4 go to shared. With flags
        // 6 the owner decides: the account's own folder sits directly under root, someone else's
        // goes to shared.
        FolderInfoCustom* container = company.get();
        const bool bit2 = has_flag(node->flags, 2);
        const bool bit4 = has_flag(node->flags, 4);
        if (bit2 && bit4)
            container = node->owner_id == owner ? root.get() : shared.get();
        else if (bit4)
            container = shared.get();
        // Pointer and id are set together, replacing whatever parent_id read_folder worked out, so
        // the two agree for each top-level folder.
        node->parent = container;
        node->parent_id = container->id;
        container->folders.push_back(node.release());
    }
    // A space handed back alone is the top of its tree: the root it was built under goes away here.
    if (requested_id == SHARED) {
        shared->parent = nullptr;
        return shared.release();
    }
    if (requested_id == COMPANY) {
        company->parent = nullptr;
        return company.release();
    }
    // Both spaces are added even when empty, and they come after the account's own folders already
    // placed in root.
    root->folders.push_back(company.release());
    root->folders.push_back(shared.release());
    return root.release();
}

// Builds one folder and, through "content", everything below it. Returns nullptr for a non-object
// or a refused name, before any child is read, so a refused folder takes its whole subtree with
// it. The parent is only a back pointer; adding the result to a list is the caller's job.
FolderInfoCustom* read_folder(const Json& object, FolderInfoCustom* parent)
{
    if (!object.IsObject()) {
        logger::error_log("[API] Dossier JSON qui n'est pas un objet, ignore");
        return nullptr;
    }
    auto node = std::make_unique<FolderInfoCustom>();
    node->parent = parent;
    if (!read_name(object, node->name))
        return nullptr;
    read_id(object, "id", node->id);
    // The platform's 0 is replaced by the local ROOT id. An absent parent_id keeps the node's
    // default, since read_id then returns false.
    if (read_id(object, "parent_id", node->parent_id) && node->parent_id == 0)
        node->parent_id = ROOT;
    read_bool(object, "can_read", node->can_read);
    read_bool(object, "can_download", node->can_download);
    read_bool(object, "can_write", node->can_write);
    read_bool(object, "can_edit", node->can_edit);
    read_bool(object, "can_delete", node->can_delete);
    read_bool(object, "can_share", node->can_share);
    long long number = 0;
    const bool has_flags = member_of(object, "flags") != nullptr;
    // Mistyped flags count as present with value 0, because number keeps its initial 0. That
    // matters below, where flags 0 on path "/" select the company space.
    if (has_flags) {
        read_id(object, "flags", number);
        node->flags = static_cast<int>(number);
    }
    if (member_of(object, "nb_d_folders") != nullptr) {
        // number still holds the flags at this point, so it is reset; otherwise a mistyped count
        // would take over their value. Negative counts become 0.
        number = 0;
        read_id(object, "nb_d_folders", number);
        node->nb_d_folders = number > 0 ? static_cast<unsigned int>(number) : 0;
    }
    read_size(object, node->size);
    QString text;
    // Empty text is skipped to keep the default date. Text that is not an ISO date gives an
    // invalid QDateTime.
    if (read_text(object, "creation", text) && !text.isEmpty())
        node->creation = QDateTime::fromString(text, Qt::ISODate);
    std::string modification;
    // read_text also succeeds when the member is absent, so presence is tested as well to avoid
    // storing an empty modification.
    if (read_text(object, "modification", modification) && member_of(object, "modification") != nullptr)
        node->modification = modification;
    read_text(object, "owner_id", node->owner_id);
    read_text(object, "path", node->remote_path);
    // A folder whose path is "/" sits at the top of a space, so its parent_id is rewritten to that
    // space. Only the id changes, not the parent pointer. Flags 0 or 2 give COMPANY, flags 4 may
    // give SHARED, and flags 6 keep the id already read.
    if (has_flags && node->remote_path == QLatin1String("/")) {
        const bool bit2 = has_flag(node->flags, 2);
        const bool bit4 = has_flag(node->flags, 4);
        if ((bit2 && !bit4) || node->flags == 0) {
            node->parent_id = COMPANY;
        } else if (bit4 && !bit2) {
            // Compares the "owner" text with the configured user name, whereas place_in_spaces
            // compares owner_id. A missing owner reads as empty and so differs from any known
            // user; with no user name configured the parent_id is left alone.
            const std::string user = configurationmanager::get_instance()->get_config().username;
            const Json* owner_member = member_of(object, "owner");
            const std::string owner =
                owner_member != nullptr && owner_member->IsString() ? utf8_of(*owner_member) : std::string();
            if (!user.empty() && user != owner)
                node->parent_id = SHARED;
        }
    }
    // Children get node.get() as parent, which stays valid because release() at the end hands over
    // the same address. A refused child is left out without affecting its siblings.
    if (const Json* folders = content_array(object, "folders")) {
        node->folders.reserve(folders->Size());
        for (const Json& element : folders->GetArray())
            if (FolderInfoCustom* child = read_folder(element, node.get()))
                node->folders.push_back(child);
    }
    if (const Json* files = content_array(object, "files")) {
        node->files.reserve(files->Size());
        for (const Json& element : files->GetArray())
            if (FileInfoCustom* file = read_file(element, node.get()))
                node->files.push_back(file);
    }
    return node.release();
}

// File counterpart of read_folder, with the same refusals and the same ownership of the result.
// parent_id is stored as sent: 0 is not turned into ROOT here.
FileInfoCustom* read_file(const Json& object, FolderInfoCustom* parent)
{
    if (!object.IsObject()) {
        logger::error_log("[API] Fichier JSON qui n'est pas un objet, ignore");
        return nullptr;
    }
    auto node = std::make_unique<FileInfoCustom>();
    node->parent = parent;
    if (!read_name(object, node->name))
        return nullptr;
    read_id(object, "id", node->id);
    read_id(object, "parent_id", node->parent_id);
    read_text(object, "guid", node->guid);
    std::string hash;
    // An absent hash is assigned as empty text, while a mistyped one leaves the node's default.
    if (read_text(object, "hash", hash))
        node->hash = hash;
    read_size(object, node->size);
    read_bool(object, "can_download", node->can_download);
    read_bool(object, "can_write", node->can_write);
    read_bool(object, "can_edit", node->can_edit);
    read_bool(object, "can_delete", node->can_delete);
    read_bool(object, "can_share", node->can_share);
    std::string modification;
    if (member_of(object, "modification") != nullptr && read_text(object, "modification", modification))
        node->modification = modification;
    QString text;
    if (read_text(object, "creation", text) && !text.isEmpty())
        node->creation = QDateTime::fromString(text, Qt::ISODate);
    const Json* lock = member_of(object, "lock");
    // An empty "lock" object means the file is not locked, so no record is made. node->lock being
    // set is what marks a lock.
    if (lock != nullptr && lock->IsObject() && lock->MemberCount() != 0) {
        const auto text_of = [lock](const char* key) {
            const Json* value = member_of(*lock, key);
            return value != nullptr && value->IsString() ? utf8_of(*value) : std::string();
        };
        const auto flag_of = [lock](const char* key) {
            const Json* value = member_of(*lock, key);
            return value != nullptr && value->IsBool() && value->GetBool();
        };
        // A non-empty lock gives a record even if some members are missing or mistyped: texts
        // become empty and flags false.
        auto record = std::make_unique<FileLockRecord>();
        record->owner_id = text_of("owner_id");
        record->owner = jsonparsing::lock_owner_display(text_of("owner"));
        record->readable = flag_of("readable");
        record->writeable = flag_of("writeable");
        node->lock = record.release();
    }
    return node.release();
}

} // namespace

// The limit counts bytes, not characters. An owner of up to 28 bytes is returned unchanged; a
// longer one gives at most 28 bytes plus "...", 31 in all.
std::string jsonparsing::lock_owner_display(const std::string& owner)
{
    constexpr std::size_t limit = 28;
    if (owner.size() <= limit)
        return owner;
    // owner[28] exists because the size is above the limit. With 27 ASCII letters followed by a
    // two-byte "é", byte 28 is a continuation byte, so cut drops to 27 and the whole letter is
    // left out.
    std::size_t cut = limit;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(owner[cut]) & 0xC0) == 0x80)
        --cut;
    return owner.substr(0, cut) + "...";
}

// The node keeps no reference to the local document, since its texts are copied. It is not added
// to parent->folders; the caller owns it and does that.
FolderInfoCustom* jsonparsing::get_node_folder_infos(const QJsonObject& object, FolderInfoCustom* parent)
{
    rapidjson::Document document;
    return to_rapid(object, document) ? read_folder(document, parent) : nullptr;
}

FileInfoCustom* jsonparsing::get_node_file_infos(const QJsonObject& object, FolderInfoCustom* parent)
{
    rapidjson::Document document;
    return to_rapid(object, document) ? read_file(document, parent) : nullptr;
}

// Follows other rules than read_file: a value that is not an object gives a blank node, and
// nullptr means only that the name was refused. A missing name is accepted.
FileInfoCustom* jsonparsing::get_node_file_infos(const rapidjson::Value& value)
{
    auto node = std::make_unique<FileInfoCustom>();
    if (!value.IsObject())
        return node.release();
    if (const rapidjson::Value* name = member_of(value, "name")) {
        const std::string text =
            name->IsString() ? std::string(name->GetString(), name->GetStringLength()) : "";
        if (!genericfilesystem::is_safe_name(text)) {
            logger::error_log("[API] Nom distant refuse, element ignore : \"" + text.substr(0, 64) + "\"");
            return nullptr;
        }
        node->name = text;
    }
    if (const rapidjson::Value* id = member_of(value, "id")) {
        // Stricter than read_id: negative ids and doubles such as 12.0 are logged, and the default
        // id stays.
        if (id->IsInt64() && id->GetInt64() >= 0)
            node->id = id->GetInt64();
        else
            log_misfit("id");
    }
    if (const rapidjson::Value* size = member_of(value, "size"); size && size->IsUint64())
        node->size = size->GetUint64();
    if (const rapidjson::Value* hash = member_of(value, "hash"); hash && hash->IsString())
        node->hash = hash->GetString();
    // Each key is tied to the address of its field, so one loop fills them all. A mistyped right
    // keeps its default here, where read_bool would set it to false.
    const std::pair<const char*, bool*> rights[] = {{"can_download", &node->can_download},
                                                    {"can_write", &node->can_write},
                                                    {"can_edit", &node->can_edit},
                                                    {"can_delete", &node->can_delete},
                                                    {"can_share", &node->can_share}};
    for (const auto& right : rights)
        if (const rapidjson::Value* flag = member_of(value, right.first); flag && flag->IsBool())
            *right.second = flag->GetBool();
    if (const rapidjson::Value* modification = member_of(value, "modification");
        modification && modification->IsString())
        node->modification = std::string(modification->GetString());
    if (const rapidjson::Value* lock = member_of(value, "lock"); lock && lock->IsObject()) {
        const auto field = [lock](const char* key) -> const rapidjson::Value* {
            const auto found = lock->FindMember(key);
            return found == lock->MemberEnd() ? nullptr : &found->value;
        };
        const rapidjson::Value* readable = field("readable");
        const rapidjson::Value* writeable = field("writeable");
        const rapidjson::Value* owner_id = field("owner_id");
        const rapidjson::Value* owner = field("owner");
        // All four members must be present with the right type, otherwise the file is left without
        // a lock record. read_file accepts incomplete locks instead.
        if (readable && readable->IsBool() && writeable && writeable->IsBool() && owner_id &&
            owner_id->IsString() && owner && owner->IsString()) {
            auto record = std::make_unique<FileLockRecord>();
            record->owner_id = owner_id->GetString();
            record->owner = lock_owner_display(std::string(owner->GetString(), owner->GetStringLength()));
            record->readable = readable->GetBool();
            record->writeable = writeable->GetBool();
            node->lock = record.release();
        }
    }
    return node.release();
}

// Reads a reply describing one file, through the same reader as files inside a listing but with no
// parent. nullptr covers an unreadable body, a non-object and a refused name.
FileInfoCustom* jsonparsing::get_file_infos(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsObject()) {
        logger::error_log("[API] JSON get_file_infos : reponse illisible");
        return nullptr;
    }
    return read_file(document, nullptr);
}

namespace {

// Shared end of both get_folder_infos overloads. The shape of the reply picks the path: a list
// goes to place_in_spaces, anything else to read_folder, which refuses non-objects.
FolderInfoCustom* read_listing(bool parsed, const rapidjson::Document& document, long long requested_id)
{
    if (!parsed) {
        logger::error_log("[API] JSON get_folder_infos Parse error");
        return nullptr;
    }
    if (document.IsArray()) {
        // Only the account's top level is a list; a folder's listing is an object.
        if (requested_id != 0 && !FolderInfoCustom::isVirtualFolder(requested_id)) {
            logger::error_log("[API] JSON get_folder_infos : liste recue pour le dossier " +
                              std::to_string(requested_id));
            return nullptr;
        }
        return place_in_spaces(document, requested_id);
    }
    return read_folder(document, nullptr);
}

} // namespace

// Leaves the caller's body untouched; the rvalue overload is for callers that no longer need
// theirs.
FolderInfoCustom* jsonparsing::get_folder_infos(const std::string& body, long long requested_id)
{
    rapidjson::Document document;
    const bool parsed = parse(body, document);
    return read_listing(parsed, document, requested_id);
}

// The caller gives up the buffer, which parse_in_place receives as modifiable. The body outlives
// the local document, and the tree copies its texts, so the result does not depend on either.
FolderInfoCustom* jsonparsing::get_folder_infos(std::string&& body, long long requested_id)
{
    rapidjson::Document document;
    const bool parsed = parse_in_place(body, document);
    return read_listing(parsed, document, requested_id);
}

// Appends one space per accepted element. An unreadable reply returns false with the list as it
// was, but a bad element met later empties the list, including entries it held before the call.
bool jsonparsing::getRoots(const std::string& body, QList<QSharedPointer<FolderInfoCustom>>& list)
{
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsArray()) {
        logger::error_log("[API] JSON getRoots : la reponse n'est pas une liste de racines");
        return false;
    }
    bool outcome = true;
    for (const Json& object : document.GetArray()) {
        QSharedPointer<FolderInfoCustom> space(new FolderInfoCustom());
        // Added before it is filled in; the shared pointer lets the later changes show in the
        // list. Each refusal below therefore has to take the entry out again, by removeLast or by
        // the final clear.
        list.append(space);
        const Json* type = member_of(object, "type");
        // A root without a usable type fails the whole call, whereas an unknown type string is
        // kept with the node's default id.
        if (type == nullptr || !type->IsString()) {
            outcome = false;
            break;
        }
        const std::string kind = utf8_of(*type);
        if (kind == "private") {
            // Starting at -1 lets one test catch an absent, mistyped or negative id, since read_id
            // leaves the value alone in the first two cases.
            long long id = -1;
            read_id(object, "id", id);
            if (id < 0) {
                outcome = false;
                break;
            }
            space->id = id;
            // As the tree loader gives the account's root: its folders are listed.
            space->sync_type = FolderInfoCustom::Partial;
        } else if (kind == "company") {
            space->id = COMPANY;
            space->sync_type = FolderInfoCustom::Virtual | FolderInfoCustom::Partial;
        } else if (kind == "shared") {
            space->id = SHARED;
            space->sync_type = FolderInfoCustom::Virtual | FolderInfoCustom::Partial;
        }
        // A root may come without a name: only tree nodes must carry one.
        if (!read_name(object, space->name, NameRule::Optional)) {
            list.removeLast();
            continue;
        }
        if (const Json* folders = content_array(object, "folders")) {
            for (const Json& folder : folders->GetArray()) {
                // The child's parent pointer stays null and only parent_id links it to the space,
                // overriding the value read_folder chose from flags and path.
                FolderInfoCustom* child = read_folder(folder, nullptr);
                if (!child)
                    continue;
                child->parent_id = space->id;
                space->folders.push_back(child);
            }
        }
    }
    // Callers get either a complete pass over the reply or an empty list, never the roots read
    // before the failure.
    if (!outcome)
        list.clear();
    return outcome;
}
