#pragma once

#include <string>
#include <vector>

namespace platform {

// Favourites of the file manager's sidebar.
class sidebar_service
{
public:
    virtual ~sidebar_service() = default;
    // Appends the folder at the end; true when the list could be written.
    virtual bool add(const std::string& folder) = 0;
    // Removes the first entry for the folder; true when the list could be
    // read, whether or not an entry matched.
    virtual bool remove(const std::string& folder) = 0;
    // Local paths of the entries, in order.
    virtual std::vector<std::string> entries() = 0;
};

// The GTK bookmarks file $XDG_CONFIG_HOME/gtk-3.0/bookmarks ("file://" lines).
class gtk_bookmarks : public sidebar_service
{
public:
    bool add(const std::string& folder) override;
    bool remove(const std::string& folder) override;
    std::vector<std::string> entries() override;

    static std::string bookmarks_file();
    // The line written for a folder: its file URL.
    static std::string line_for(const std::string& folder);
};

} // namespace platform
