#pragma once

#include <optional>
#include <set>
#include <string>
#include <vector>

// The kinds of menu a file manager asks an extension for.
enum class FinderMenuKind
{
    contextualMenuForItems = 0,
    contextualMenuForContainer = 1,
    contextualMenuForSidebar = 2,
    toolbarItemMenu = 3
};

// One entry of a menu the extension gives the host; the host draws it in its
// own widgets and sends `tag` back through FinderSync::menuItemSelected.
struct FinderMenuItem
{
    std::string title;
    bool separator = false;
    bool enabled = true;
    // Items without an action (the top entry, "Loading…") carry no tag.
    std::optional<int> tag;
    // Name of an image of the extension; empty when none.
    std::string image;
    std::vector<FinderMenuItem> submenu;
    bool operator==(const FinderMenuItem& other) const
    {
        return title == other.title && separator == other.separator && enabled == other.enabled &&
               tag == other.tag && image == other.image && submenu == other.submenu;
    }
};

struct FinderMenu
{
    std::string title;
    std::vector<FinderMenuItem> items;
};

// What the extension calls of the file manager that loads it. The file
// manager calls the extension through FinderSync; a host is called from any
// thread.
class FinderHost
{
public:
    virtual ~FinderHost() = default;

    // The folders whose items get badges and menus; one at a time, none
    // during a switch.
    virtual void setDirectoryURLs(const std::set<std::string>& folders) = 0;
    // Whether the host has an image of that name (badge and menu images).
    virtual bool imageExists(const std::string& name) const = 0;
    virtual void setBadgeImage(const std::string& image, const std::string& label,
                               const std::string& identifier) = 0;
    // The empty identifier removes the item's badge.
    virtual void setBadgeIdentifier(const std::string& identifier, const std::string& path) = 0;
    // The items selected when the menu was asked for; none or empty when
    // nothing is selected.
    virtual std::optional<std::vector<std::string>> selectedItemURLs() const = 0;
    // Asks the host to draw the item again.
    virtual void noteFileSystemChanged(const std::string& path) = 0;
};
