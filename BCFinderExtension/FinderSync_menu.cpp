// The context menu the extension adds, and the actions chosen in it.
#include "BCFinderExtension/FinderSync.h"

#include "BCFinderExtension/NSLog.h"
#include "BCFinderExtension/extensionpaths.h"

#include <cerrno>
#include <cstdlib>

namespace {

using namespace std::chrono_literals;

// Base-10 integer from 0 to 6, or nothing.
std::optional<int> action_number(const std::string& command)
{
    // Without this check "" would pass as action 0, since strtol then leaves `end` at the start,
    // which is also the end of the text.
    if (command.empty())
        return std::nullopt;
    // strtol sets errno on overflow but never clears it, so an old value would make a good number
    // fail below.
    errno = 0;
    char* end = nullptr;
    const long value = std::strtol(command.c_str(), &end, 10);
    // The end check refuses trailing text: "5x" stops after one of two characters. "7" parses but
    // is out of range.
    if (errno != 0 || end != command.c_str() + command.size() || value < 0 || value > 6)
        return std::nullopt;
    return static_cast<int>(value);
}

// Null, as for 0, 3 and 4, tells menuItemSelected to plan no later badge check.
const char* operation_name(int action)
{
    switch (action) {
    case 1:
        return "lock";
    case 2:
        return "unlock";
    case 5:
        return "sync";
    case 6:
        return "unsync";
    default:
        return nullptr;
    }
}

// The badge shown at once, before the real state is known. Null makes menuItemSelected fall back
// to the cached badge.
const char* optimistic_badge(int action)
{
    switch (action) {
    case 1:
        return "setLocked";
    case 2:
    case 5:
        return "setChecked";
    case 6:
        return "setCloud";
    default:
        return nullptr;
    }
}

} // namespace

// Returns nothing when no menu is to appear. Otherwise there is one top item whose submenu holds
// either the actions or a disabled placeholder.
std::optional<FinderMenu> FinderSync::menuForMenuKind(FinderMenuKind kind)
{
    if (kind != FinderMenuKind::contextualMenuForItems)
        return std::nullopt;
    const std::optional<std::string> monitored = monitoredFolder();
    if (!monitored || *monitored == fallbackFolder_)
        return std::nullopt;
    // The root and each selected path go through the same normalising, so that inside() compares
    // like with like.
    const std::string root = extensionpaths::normalised(*monitored);
    const std::optional<std::vector<std::string>> selected = host_.selectedItemURLs();
    if (!selected || selected->empty())
        return std::nullopt;
    // One item outside the root withholds the menu for the whole selection.
    for (const std::string& path : *selected)
        if (!extensionpaths::inside(extensionpaths::normalised(path), root))
            return std::nullopt;

    FinderMenu menu;
    FinderMenuItem top;
    top.title = "Brindlecove";
    if (host_.imageExists("Brindlecove"))
        top.image = "Brindlecove";
    // This refers into `top`, so `top` may be moved into the menu only after the last use of
    // `submenu`.
    std::vector<FinderMenuItem>& submenu = top.submenu;

    const std::vector<MenuItem> items =
        communicationManager_->getMenusSync(*selected, CommunicationManager::menuTimeout);
    if (items.empty()) {
        FinderMenuItem loading;
        loading.title = "Loading\xE2\x80\xA6";
        loading.enabled = false;
        submenu.push_back(loading);
        communicationManager_->prefetchMenus(*selected);
        menu.items.push_back(std::move(top));
        return menu;
    }
    // True once an entry has followed the last line, which drops leading and doubled separators.
    // For separator, A, separator, separator, B, separator the loop yields A, line, B, line, and
    // the final pop leaves A, line, B.
    bool addedSinceSeparator = false;
    for (const MenuItem& item : items) {
        if (item.title == "separator") {
            if (addedSinceSeparator) {
                FinderMenuItem line;
                line.separator = true;
                submenu.push_back(line);
            }
            addedSinceSeparator = false;
            continue;
        }
        const std::optional<int> number = action_number(item.command);
        // A skipped item leaves addedSinceSeparator alone, so separators around it do not double
        // up.
        if (!number)
            continue;
        FinderMenuItem entry;
        entry.title = item.title;
        entry.tag = *number;
        // An icon the host lacks is left out, and the entry still appears.
        if (item.iconName && host_.imageExists(*item.iconName))
            entry.image = *item.iconName;
        submenu.push_back(std::move(entry));
        addedSinceSeparator = true;
    }
    if (!submenu.empty() && submenu.back().separator)
        submenu.pop_back();
    menu.items.push_back(std::move(top));
    return menu;
}

void FinderSync::menuItemSelected(int tag)
{
    const std::optional<std::vector<std::string>> selected = host_.selectedItemURLs();
    if (selected)
        menuItemSelected(tag, *selected);
}

void FinderSync::menuItemSelected(int tag, const std::vector<std::string>& selected)
{
    if (selected.empty())
        return;
    // One command carries the whole selection, while the badges below are handled path by path.
    communicationManager_->sendCommand("sendAction", {CommunicationManager::actionArgument(tag, selected)});
    for (const std::string& path : selected) {
        std::string identifier;
        // A badge tied to the action wins over the cached one. With neither, the path is skipped
        // altogether, including its refresh and later check.
        if (const char* optimistic = optimistic_badge(tag))
            identifier = optimistic;
        else if (const std::optional<std::string> cached = cachedBadge(path))
            identifier = *cached;
        else
            continue;
        host_.setBadgeIdentifier(identifier, path);
        // Any other badge came from the cache, where it stays.
        if (isOptimistic(identifier)) {
            recordOptimistic(path, identifier);
            NSLog("\xF0\x9F\x95\x92 Recorded optimistic badge timestamp for " +
                  extensionpaths::lastComponent(path) + ": " + identifier);
        }
        forceFinderRefresh(path);
        // The path is captured by value because the lambda outlives this loop. The operation
        // pointer stays valid because it names a string literal.
        if (const char* operation = operation_name(tag))
            onMain(2000ms, [path, operation](FinderSync& self) {
                self.checkRealBadgeStatus(path);
                NSLog(std::string("\xF0\x9F\x94\xA7 Verified badge for ") + operation +
                      " operation: " + extensionpaths::lastComponent(path));
            });
    }
    communicationManager_->clearCaches();
    NSLog("\xF0\x9F\xA7\xB9 Cleared all caches");
}
