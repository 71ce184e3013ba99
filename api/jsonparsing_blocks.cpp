// Readers of the block transfer answers: block signatures, the upload check
// and the upload task state.
#include "MiscClasses/logger.h"
#include "api/jsonparsing.h"
#include "transfer/blockshandler.h"

#include <memory>

namespace {

// The "hashes" array of an object answer; null otherwise.
const rapidjson::Value* hashes_of(const rapidjson::Document& document)
{
    // Tested first because FindMember may only be called on an object.
    if (!document.IsObject())
        return nullptr;
    const auto member = document.FindMember("hashes");
    if (member == document.MemberEnd() || !member->value.IsArray())
        return nullptr;
    // Points into the caller's document and dies with it, which is why the readers copy the
    // strings they keep.
    return &member->value;
}

// Guards the unchecked entry["xor"] and entry["md5"] reads below: "xor" has to be an unsigned
// 32-bit integer and "md5" a string. Both iterators are compared with the end before either is
// dereferenced.
bool is_signature(const rapidjson::Value& entry)
{
    if (!entry.IsObject())
        return false;
    const auto key = entry.FindMember("xor");
    const auto md5 = entry.FindMember("md5");
    return key != entry.MemberEnd() && md5 != entry.MemberEnd() && key->value.IsUint() &&
           md5->value.IsString();
}

} // namespace

// An empty "hashes" array gives an empty list, while null means that the array could not be found.
// ["a", 5, "b"] gives the two texts "a" and "b".
md5hashlist* jsonparsing::get_md5_hashes(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document))
        return nullptr;
    const rapidjson::Value* hashes = hashes_of(document);
    if (!hashes)
        return nullptr;
    auto* list = new md5hashlist();
    for (const rapidjson::Value& entry : hashes->GetArray())
        if (entry.IsString())
            list->emplace_back(entry.GetString(), entry.GetStringLength());
    return list;
}

// All or nothing: a block that is not an array, or one malformed signature, gives null, and the
// unique_ptr frees what was already added.
signaturetable* jsonparsing::get_xor_and_md5(const std::string& body,
                                             const std::vector<std::uint32_t>& offsets)
{
    rapidjson::Document document;
    if (!parse(body, document))
        return nullptr;
    const rapidjson::Value* hashes = hashes_of(document);
    // Block i of the answer belongs to offsets[i]. With different counts the pairing would be lost
    // and offsets[i] could run past the end.
    if (!hashes || hashes->Size() != offsets.size())
        return nullptr;
    std::unique_ptr<signaturetable> table(new signaturetable());
    for (rapidjson::SizeType i = 0; i < hashes->Size(); ++i) {
        const rapidjson::Value& block = (*hashes)[i];
        if (!block.IsArray())
            return nullptr;
        for (rapidjson::SizeType j = 0; j < block.Size(); ++j) {
            const rapidjson::Value& entry = block[j];
            if (!is_signature(entry))
                return nullptr;
            const std::uint32_t key = entry["xor"].GetUint();
            // Skipping the entry does not renumber the ones after it, because the position comes
            // from j: if entry 0 has key 0, entry 1 is still stored as sub-block 1.
            if (key == 0)
                continue;
            // The position counts sub-blocks from the start of the file, not of the master block:
            // for offsets[i] = 3 and j = 5 it is 3 * sub_blocks_per_master + 5.
            table->add(key, filepart(std::string(entry["md5"].GetString(), entry["md5"].GetStringLength()),
                                     offsets[i] * blockshandler::sub_blocks_per_master + j));
        }
    }
    return table.release();
}

// Unlike get_xor_and_md5, this keeps the entries whose key is 0, so lists[i][j] is the digest of
// sub-block j in the i-th block of the answer. One malformed entry refuses the whole answer.
std::vector<std::vector<std::string>>* jsonparsing::get_md5_for_sub_blocks(const std::string& body,
                                                                           std::size_t count)
{
    rapidjson::Document document;
    if (!parse(body, document)) {
        logger::log("[API] jsonparsing::get_md5_for_sub_blocks Parse error");
        return nullptr;
    }
    const rapidjson::Value* hashes = hashes_of(document);
    if (!hashes) {
        logger::log("[API] jsonparsing::get_md5_for_sub_blocks invalide documentr");
        return nullptr;
    }
    // `count` is the number of master blocks the caller expects; equality is what lets it match
    // the lists to its blocks by index.
    if (hashes->Size() != count) {
        logger::log("[API] jsonparsing::get_md5_for_sub_blocks block number differents");
        return nullptr;
    }
    std::unique_ptr<std::vector<std::vector<std::string>>> lists(new std::vector<std::vector<std::string>>());
    for (const rapidjson::Value& block : hashes->GetArray()) {
        if (!block.IsArray()) {
            logger::log("[API] jsonparsing::get_md5_for_sub_blocks invalid array");
            return nullptr;
        }
        // Added before the entries are read, so a block with an empty array still takes its place
        // and later blocks keep their index.
        lists->emplace_back();
        for (const rapidjson::Value& entry : block.GetArray()) {
            // "xor" is required here too, although only the digest is kept.
            if (!is_signature(entry)) {
                logger::log("[API] jsonparsing::get_md5_for_sub_blocks Invalide entry");
                return nullptr;
            }
            lists->back().emplace_back(entry["md5"].GetString(), entry["md5"].GetStringLength());
        }
    }
    return lists.release();
}

FileInfoCustom* jsonparsing::get_file_infos_from_file_check(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document)) {
        logger::get_instance()->log("get_file_infos_from_file_check parse error", LoggingLevel::FATAL,
                                    guilogging::NO_GUI);
        return nullptr;
    }
    if (!document.IsObject()) {
        logger::get_instance()->log("get_file_infos_from_file_check invalid object", LoggingLevel::FATAL,
                                    guilogging::NO_GUI);
        return nullptr;
    }
    // Two shapes are read: {"file": {...}} and a record whose members sit at the root. A "file"
    // that is not an object falls through to the second.
    const auto file = document.FindMember("file");
    if (file != document.MemberEnd() && file->value.IsObject())
        return get_node_file_infos(file->value);
    return get_node_file_infos(document);
}

// A real length of 0 and an unreadable answer look the same to the caller. {"task": {"length":
// 1048576}} gives 1048576, while -1 or 12.5 gives 0.
std::uint64_t jsonparsing::get_task_current_length(const std::string& body)
{
    rapidjson::Document document;
    if (!parse(body, document) || !document.IsObject())
        return 0;
    const auto task = document.FindMember("task");
    if (task == document.MemberEnd() || !task->value.IsObject())
        return 0;
    const auto length = task->value.FindMember("length");
    if (length == task->value.MemberEnd() || !length->value.IsUint64())
        return 0;
    return length->value.GetUint64();
}
