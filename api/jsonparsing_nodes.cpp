// Folder and file nodes of the listings, and the account's top-level spaces.
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/jsonparsing.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <cmath>
#include <memory>

namespace {

// Doubles hold every whole number up to 2^53 exactly; platform ids stay below that.
constexpr double exact_limit = 9007199254740992.0;

void log_misfit(const char* key)
{
    logger::error_log(std::string("[API] Membre JSON de type inattendu ignore : ") + key);
}

// A whole number read as 64-bit; an absent member leaves the field alone, a mistyped one is logged.
bool read_id(const QJsonObject& object, const char* key, long long& field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return false;
    const double number = value.toDouble(0.5);
    if (!value.isDouble() || std::floor(number) != number || std::fabs(number) > exact_limit) {
        log_misfit(key);
        return false;
    }
    field = static_cast<long long>(number);
    return true;
}

void read_bool(const QJsonObject& object, const char* key, bool& field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return;
    if (!value.isBool()) {
        log_misfit(key);
        field = false;
        return;
    }
    field = value.toBool();
}

// False when the member is present but not a string.
bool read_text(const QJsonObject& object, const char* key, QString& field)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    if (!value.isString()) {
        log_misfit(key);
        return false;
    }
    field = value.toString();
    return true;
}

// The remote name, through the name gate; false when the node must be skipped.
bool read_name(const QJsonObject& object, std::string& name)
{
    QString text;
    if (!object.contains(QLatin1String("name")))
        return true;
    if (!read_text(object, "name", text))
        return false;
    const std::string utf8 = text.toStdString();
    if (!genericfilesystem::is_safe_name(utf8)) {
        logger::error_log("[API] Nom distant refuse, element ignore : \"" + utf8.substr(0, 64) + "\"");
        return false;
    }
    name = utf8;
    return true;
}

bool has_flag(int flags, int bit)
{
    return (flags & bit) != 0;
}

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

std::string virtual_names_language(const QJsonArray& elements)
{
    std::string language;
    for (const QJsonValue& element : elements) {
        const QJsonObject object = element.toObject();
        if (object.value(QLatin1String("flags")).isDouble() &&
            has_flag(object.value(QLatin1String("flags")).toInt(), 4)) {
            language = internationalizationmanager::get_instance()->detect_language_from_text(
                object.value(QLatin1String("name")).toString().toStdString());
            break;
        }
    }
    if (language.empty())
        language = internationalizationmanager::get_instance()->get_language();
    return language;
}

FolderInfoCustom* place_in_spaces(const QJsonArray& elements, long long requested_id)
{
    const std::string language = virtual_names_language(elements);
    const QString owner = databasesynchronisation::get_instance()->getOwnerId();
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = ROOT;
    std::unique_ptr<FolderInfoCustom> company =
        virtual_space(COMPANY, "TV_GUI_CORPORATE_SPACE", language, root.get());
    std::unique_ptr<FolderInfoCustom> shared =
        virtual_space(SHARED, "TV_GUI_SHARED_SPACE", language, root.get());
    for (const QJsonValue& element : elements) {
        if (!element.isObject()) {
            logger::error_log("[API] Element de la liste des racines qui n'est pas un objet, ignore");
            continue;
        }
        std::unique_ptr<FolderInfoCustom> node(
            jsonparsing::get_node_folder_infos(element.toObject(), nullptr));
        if (!node)
            continue;
        FolderInfoCustom* container = company.get();
        const bool bit2 = has_flag(node->flags, 2);
        const bool bit4 = has_flag(node->flags, 4);
        if (bit2 && bit4)
            container = node->owner_id == owner ? root.get() : shared.get();
        else if (bit4)
            container = shared.get();
        node->parent = container;
        node->parent_id = container->id;
        container->folders.push_back(node.release());
    }
    if (requested_id == SHARED)
        return shared.release();
    if (requested_id == COMPANY)
        return company.release();
    root->folders.push_back(company.release());
    root->folders.push_back(shared.release());
    return root.release();
}

bool parse_qt(const std::string& body, QJsonDocument& document)
{
    QJsonParseError error;
    document =
        QJsonDocument::fromJson(QByteArray::fromRawData(body.data(), static_cast<int>(body.size())), &error);
    return error.error == QJsonParseError::NoError && !document.isNull();
}

} // namespace

std::string jsonparsing::lock_owner_display(const std::string& owner)
{
    constexpr std::size_t limit = 28;
    if (owner.size() <= limit)
        return owner;
    std::size_t cut = limit;
    // Never split a UTF-8 sequence: back up over continuation bytes.
    while (cut > 0 && (static_cast<unsigned char>(owner[cut]) & 0xC0) == 0x80)
        --cut;
    return owner.substr(0, cut) + "...";
}

FolderInfoCustom* jsonparsing::get_node_folder_infos(const QJsonObject& object, FolderInfoCustom* parent)
{
    auto node = std::make_unique<FolderInfoCustom>();
    node->parent = parent;
    if (!read_name(object, node->name))
        return nullptr;
    read_id(object, "id", node->id);
    if (read_id(object, "parent_id", node->parent_id) && node->parent_id == 0)
        node->parent_id = ROOT;
    read_bool(object, "can_read", node->can_read);
    read_bool(object, "can_download", node->can_download);
    read_bool(object, "can_write", node->can_write);
    read_bool(object, "can_edit", node->can_edit);
    read_bool(object, "can_delete", node->can_delete);
    read_bool(object, "can_share", node->can_share);
    long long number = 0;
    if (object.contains(QLatin1String("flags"))) {
        read_id(object, "flags", number);
        node->flags = static_cast<int>(number);
    }
    if (object.contains(QLatin1String("nb_d_folders"))) {
        number = 0;
        read_id(object, "nb_d_folders", number);
        node->nb_d_folders = number > 0 ? static_cast<unsigned int>(number) : 0;
    }
    const QJsonValue size = object.value(QLatin1String("size"));
    if (size.isDouble() && size.toDouble() > 0)
        node->size = static_cast<unsigned long long>(size.toDouble());
    QString text;
    if (read_text(object, "creation", text) && !text.isEmpty())
        node->creation = QDateTime::fromString(text, Qt::ISODate);
    text.clear();
    if (read_text(object, "modification", text) && object.contains(QLatin1String("modification")))
        node->modification = text.toStdString();
    read_text(object, "owner_id", node->owner_id);
    read_text(object, "path", node->remote_path);
    if (object.contains(QLatin1String("flags")) && node->remote_path == QLatin1String("/")) {
        const bool bit2 = has_flag(node->flags, 2);
        const bool bit4 = has_flag(node->flags, 4);
        if ((bit2 && !bit4) || node->flags == 0) {
            node->parent_id = COMPANY;
        } else if (bit4 && !bit2) {
            const std::string user = configurationmanager::get_instance()->get_config().username;
            const std::string owner = object.value(QLatin1String("owner")).toString().toStdString();
            if (!user.empty() && user != owner)
                node->parent_id = SHARED;
        }
    }
    const QJsonObject content = object.value(QLatin1String("content")).toObject();
    const QJsonArray folders = content.value(QLatin1String("folders")).toArray();
    node->folders.reserve(static_cast<std::size_t>(folders.size()));
    for (const QJsonValue& element : folders) {
        if (FolderInfoCustom* child = get_node_folder_infos(element.toObject(), node.get()))
            node->folders.push_back(child);
    }
    const QJsonArray files = content.value(QLatin1String("files")).toArray();
    node->files.reserve(static_cast<std::size_t>(files.size()));
    for (const QJsonValue& element : files) {
        if (FileInfoCustom* file = get_node_file_infos(element.toObject(), node.get()))
            node->files.push_back(file);
    }
    return node.release();
}

FileInfoCustom* jsonparsing::get_node_file_infos(const QJsonObject& object, FolderInfoCustom* parent)
{
    auto node = std::make_unique<FileInfoCustom>();
    node->parent = parent;
    if (!read_name(object, node->name))
        return nullptr;
    read_id(object, "id", node->id);
    read_id(object, "parent_id", node->parent_id);
    read_text(object, "guid", node->guid);
    QString text;
    if (read_text(object, "hash", text))
        node->hash = text.toStdString();
    const QJsonValue size = object.value(QLatin1String("size"));
    if (size.isDouble() && size.toDouble() > 0)
        node->size = static_cast<unsigned long long>(size.toDouble());
    read_bool(object, "can_download", node->can_download);
    read_bool(object, "can_write", node->can_write);
    read_bool(object, "can_edit", node->can_edit);
    read_bool(object, "can_delete", node->can_delete);
    read_bool(object, "can_share", node->can_share);
    text.clear();
    if (object.contains(QLatin1String("modification")) && read_text(object, "modification", text))
        node->modification = text.toStdString();
    text.clear();
    if (read_text(object, "creation", text) && !text.isEmpty())
        node->creation = QDateTime::fromString(text, Qt::ISODate);
    const QJsonObject lock = object.value(QLatin1String("lock")).toObject();
    if (!lock.isEmpty()) {
        auto record = std::make_unique<FileLockRecord>();
        record->owner_id = lock.value(QLatin1String("owner_id")).toString().toStdString();
        record->owner = lock_owner_display(lock.value(QLatin1String("owner")).toString().toStdString());
        record->readable = lock.value(QLatin1String("readable")).toBool();
        record->writeable = lock.value(QLatin1String("writeable")).toBool();
        node->lock = record.release();
    }
    return node.release();
}

FileInfoCustom* jsonparsing::get_node_file_infos(const rapidjson::Value& value)
{
    auto node = std::make_unique<FileInfoCustom>();
    if (!value.IsObject())
        return node.release();
    const auto member = [&value](const char* key) -> const rapidjson::Value* {
        const auto found = value.FindMember(key);
        return found == value.MemberEnd() ? nullptr : &found->value;
    };
    if (const rapidjson::Value* name = member("name")) {
        const std::string text =
            name->IsString() ? std::string(name->GetString(), name->GetStringLength()) : "";
        if (!genericfilesystem::is_safe_name(text)) {
            logger::error_log("[API] Nom distant refuse, element ignore : \"" + text.substr(0, 64) + "\"");
            return nullptr;
        }
        node->name = text;
    }
    if (const rapidjson::Value* id = member("id")) {
        if (id->IsInt64() && id->GetInt64() >= 0)
            node->id = id->GetInt64();
        else
            log_misfit("id");
    }
    if (const rapidjson::Value* size = member("size"); size && size->IsUint64())
        node->size = size->GetUint64();
    if (const rapidjson::Value* hash = member("hash"); hash && hash->IsString())
        node->hash = hash->GetString();
    const std::pair<const char*, bool*> rights[] = {{"can_download", &node->can_download},
                                                    {"can_write", &node->can_write},
                                                    {"can_edit", &node->can_edit},
                                                    {"can_delete", &node->can_delete},
                                                    {"can_share", &node->can_share}};
    for (const auto& right : rights)
        if (const rapidjson::Value* flag = member(right.first); flag && flag->IsBool())
            *right.second = flag->GetBool();
    if (const rapidjson::Value* modification = member("modification");
        modification && modification->IsString())
        node->modification = std::string(modification->GetString());
    if (const rapidjson::Value* lock = member("lock"); lock && lock->IsObject()) {
        const auto field = [lock](const char* key) -> const rapidjson::Value* {
            const auto found = lock->FindMember(key);
            return found == lock->MemberEnd() ? nullptr : &found->value;
        };
        const rapidjson::Value* readable = field("readable");
        const rapidjson::Value* writeable = field("writeable");
        const rapidjson::Value* owner_id = field("owner_id");
        const rapidjson::Value* owner = field("owner");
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

FileInfoCustom* jsonparsing::get_file_infos(const std::string& body)
{
    QJsonDocument document;
    if (!parse_qt(body, document) || !document.isObject()) {
        logger::error_log("[API] JSON get_file_infos : reponse illisible");
        return nullptr;
    }
    return get_node_file_infos(document.object(), nullptr);
}

FolderInfoCustom* jsonparsing::get_folder_infos(const std::string& body, long long requested_id)
{
    QJsonDocument document;
    if (!parse_qt(body, document)) {
        logger::error_log("[API] JSON get_folder_infos Parse error");
        return nullptr;
    }
    if (document.isArray())
        return place_in_spaces(document.array(), requested_id);
    return get_node_folder_infos(document.object(), nullptr);
}

bool jsonparsing::getRoots(const std::string& body, QList<QSharedPointer<FolderInfoCustom>>& list)
{
    QJsonDocument document;
    if (!parse_qt(body, document) || !document.isArray()) {
        logger::error_log("[API] JSON getRoots : la reponse n'est pas une liste de racines");
        return false;
    }
    bool outcome = true;
    for (const QJsonValue& element : document.array()) {
        const QJsonObject object = element.toObject();
        QSharedPointer<FolderInfoCustom> space(new FolderInfoCustom());
        list.append(space);
        const QJsonValue type = object.value(QLatin1String("type"));
        if (!type.isString()) {
            outcome = false;
            break;
        }
        if (type.toString() == QLatin1String("private")) {
            long long id = -1;
            read_id(object, "id", id);
            if (id < 0) {
                outcome = false;
                break;
            }
            space->id = id;
        } else if (type.toString() == QLatin1String("company")) {
            space->id = COMPANY;
        } else if (type.toString() == QLatin1String("shared")) {
            space->id = SHARED;
        }
        if (!read_name(object, space->name)) {
            list.removeLast();
            continue;
        }
        const QJsonArray folders =
            object.value(QLatin1String("content")).toObject().value(QLatin1String("folders")).toArray();
        for (const QJsonValue& folder : folders) {
            FolderInfoCustom* child = get_node_folder_infos(folder.toObject(), nullptr);
            if (!child)
                continue;
            child->parent_id = space->id;
            space->folders.push_back(child);
        }
    }
    if (!outcome)
        list.clear();
    return outcome;
}
