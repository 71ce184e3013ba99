// A complete remote tree out of depth-limited listings: every folder found at
// the depth limit is listed again below itself.
#include "MiscClasses/logger.h"
#include "api/apifunctions.h"

#include <QThread>
#include <algorithm>
#include <vector>

namespace {

// Bounded retries of a listing without a readable outcome, with a growing pause.
constexpr int kRelistRetries = 3;
constexpr unsigned long kRelistPauseMs = 500;

struct Frame
{
    FolderInfoCustom* folder;
    std::size_t next;
    unsigned int level;
};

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
    FolderInfoCustom* root = first.first;

    std::vector<Frame> stack{{root, 0, 1}};
    while (!stack.empty()) {
        Frame& top = stack.back();
        std::vector<FolderInfoCustom*>& children = top.folder->folders;
        if (top.next >= children.size()) {
            children.erase(std::remove(children.begin(), children.end(), nullptr), children.end());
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
            stack.push_back({child, 0, top.level});
            continue;
        }
        if (top.level + 1 < depth) {
            stack.push_back({child, 0, top.level + 1});
            continue;
        }
        std::pair<FolderInfoCustom*, ApiResponse> below = get_folder_infos_as_recursive(child->id, depth);
        for (int retry = 1; below.second == ApiResponse::OtherError && retry <= kRelistRetries; ++retry) {
            logger::get_instance()->log(
                "[API] recursive folder listing, unknow error found, retrying last request",
                LoggingLevel::INFO, guilogging::NO_GUI);
            QThread::msleep(kRelistPauseMs * static_cast<unsigned long>(retry));
            below = get_folder_infos_as_recursive(child->id, depth);
        }
        switch (below.second) {
        case ApiResponse::Ok:
            below.first->parent = top.folder;
            children[slot] = below.first;
            delete child;
            break;
        case ApiResponse::NotFound:
        case ApiResponse::Forbidden:
            children[slot] = nullptr;
            delete child;
            break;
        default:
            // Never hand back a half-built tree.
            delete root;
            return below;
        }
    }
    return {root, ApiResponse::Ok};
}
