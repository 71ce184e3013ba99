// A complete remote tree out of depth-limited listings: every folder found at
// the depth limit is listed again below itself.
#include "MiscClasses/logger.h"
#include "api/apifunctions.h"
#include "api/calltimeouts.h"

#include <QThread>
#include <algorithm>
#include <memory>
#include <unordered_set>
#include <vector>

namespace {

// Bounded retries of a listing without a readable outcome, with a growing pause.
constexpr int kRelistRetries = 3;
// Deeper than any local path can reach (4096 bytes, at least two per level).
constexpr unsigned int kMaxLevels = 2048;

struct Frame
{
    FolderInfoCustom* folder;
    std::size_t next;
    unsigned int level;    // within the listing that brought the folder
    unsigned int absolute; // below the listed folder
};

std::pair<FolderInfoCustom*, ApiResponse> refused(const std::string& why, long long id)
{
    logger::error_log("[API] recursive folder listing refused, " + why + ", id=" + std::to_string(id));
    return {nullptr, ApiResponse::OtherError};
}

} // namespace

std::pair<FolderInfoCustom*, ApiResponse>
apifunctions::get_folder_infos_as_recursive(long long folderId, unsigned int depth) const
{
    depth = std::max(depth, 2u);
    const long long listed_id = FolderInfoCustom::isVirtualFolder(folderId) ? 0 : folderId;
    const std::pair<FolderInfoCustom*, ApiResponse> first =
        get_folder_infos(listed_id, static_cast<int>(depth), Minimal);
    if (first.second != ApiResponse::Ok || first.first == nullptr)
        return first;
    // Never hand back a half-built tree: every failure below drops it whole.
    std::unique_ptr<FolderInfoCustom> root(first.first);
    if (listed_id != 0 && root->id != listed_id)
        return refused("answer for another folder " + std::to_string(root->id), listed_id);
    // A platform answering a folder with one of its ancestors' listings would
    // otherwise be walked without end.
    std::unordered_set<long long> listed{root->id};

    std::vector<Frame> stack{{root.get(), 0, 1, 1}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        node_list<FolderInfoCustom>& children = top.folder->folders;
        if (top.next >= children.size()) {
            children.erase_if([](const FolderInfoCustom* child) { return child == nullptr; });
            stack.pop_back();
            continue;
        }
        const std::size_t slot = top.next++;
        FolderInfoCustom* child = children[slot];
        if (child == nullptr)
            continue;
        // The virtual spaces are no platform folders: their content is walked
        // at their parent's level (listing one would list the whole root again).
        if (FolderInfoCustom::isVirtualFolder(child->id)) {
            stack.push_back({child, 0, top.level, top.absolute});
            continue;
        }
        if (top.absolute >= kMaxLevels)
            return refused("tree deeper than " + std::to_string(kMaxLevels) + " levels", child->id);
        if (top.level + 1 < depth) {
            stack.push_back({child, 0, top.level + 1, top.absolute + 1});
            continue;
        }
        if (!listed.insert(child->id).second)
            return refused("folder listed twice", child->id);
        std::pair<FolderInfoCustom*, ApiResponse> below =
            get_folder_infos(child->id, static_cast<int>(depth), Minimal);
        for (int retry = 1; below.second == ApiResponse::OtherError && retry <= kRelistRetries; ++retry) {
            logger::get_instance()->log(
                "[API] recursive folder listing, unknow error found, retrying last request",
                LoggingLevel::INFO, guilogging::NO_GUI);
            QThread::msleep(calltimeouts::current().relist_pause_ms * static_cast<unsigned long>(retry));
            below = get_folder_infos(child->id, static_cast<int>(depth), Minimal);
        }
        switch (below.second) {
        case ApiResponse::Ok: {
            std::unique_ptr<FolderInfoCustom> listing(below.first);
            if (!listing || listing->id != child->id)
                return refused("answer for another folder " + std::to_string(listing ? listing->id : 0),
                               child->id);
            listing->parent = top.folder;
            const unsigned int absolute = top.absolute + 1;
            children.set(slot, listing.release());
            delete child;
            stack.push_back({children[slot], 0, 1, absolute});
            break;
        }
        case ApiResponse::NotFound:
        case ApiResponse::Forbidden:
            children.set(slot, nullptr);
            delete child;
            break;
        default:
            delete below.first;
            return below;
        }
    }
    return {root.release(), ApiResponse::Ok};
}
