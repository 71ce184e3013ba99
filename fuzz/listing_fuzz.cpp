// The listing readers: both parses of a folder listing, the account's roots
// and a single file's answer.
#include "api/jsonparsing.h"
#include "fuzz/tree_invariants.h"
#include "model/node_pool.h"

#include <memory>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Pooled nodes would hide a use-after-free from AddressSanitizer.
static_assert(!node_pool_detail::enabled, "the node pool must be off under AddressSanitizer");
#endif
#endif

namespace {

// The top-level "id" as sent, when it is a whole number that ids may take.
bool sent_id(const std::string& input, long long& id)
{
    rapidjson::Document document;
    if (!jsonparsing::parse(input, document) || !document.IsObject())
        return false;
    const auto found = document.FindMember("id");
    if (found == document.MemberEnd() || !found->value.IsInt64())
        return false;
    id = found->value.GetInt64();
    return id >= -9007199254740992LL && id <= 9007199254740992LL;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string input = fuzzinput::text(data, size);
    const long long requested =
        size > 0 ? static_cast<long long>(data[0] % 4) - 3 : 7; // 7, ROOT, SHARED, COMPANY
    const std::unique_ptr<FolderInfoCustom> copied(jsonparsing::get_folder_infos(input, requested));
    std::string text = input;
    const std::unique_ptr<FolderInfoCustom> in_place(
        jsonparsing::get_folder_infos(std::move(text), requested));
    // One behaviour for both readers.
    FUZZ_CHECK((copied == nullptr) == (in_place == nullptr));
    if (copied) {
        FUZZ_CHECK(copied->parent == nullptr && in_place->parent == nullptr);
        const bool space = FolderInfoCustom::isVirtualFolder(copied->id);
        const std::size_t nodes = fuzzinput::check_tree(copied.get(), !space);
        FUZZ_CHECK(nodes == fuzzinput::check_tree(in_place.get(), !space));
        long long id = 0;
        if (sent_id(input, id))
            FUZZ_CHECK(copied->id == id && in_place->id == id);
    }
    const std::unique_ptr<FileInfoCustom> file(jsonparsing::get_file_infos(input));
    if (file)
        FUZZ_CHECK(fuzzinput::usable_name(file->name));
    QList<QSharedPointer<FolderInfoCustom>> roots;
    jsonparsing::getRoots(input, roots);
    for (const QSharedPointer<FolderInfoCustom>& root : roots)
        for (const FolderInfoCustom* folder : root->folders)
            fuzzinput::check_tree(folder, true);
    return 0;
}
