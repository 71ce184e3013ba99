#pragma once

#include <string>

namespace platform {

// Opening URLs and folders in the user's desktop.
class desktop_service
{
public:
    virtual ~desktop_service() = default;
    virtual bool open_url(const std::string& url) = 0;
    // Shows the item in the file manager (its folder is opened).
    virtual bool reveal(const std::string& path) = 0;
};

// QDesktopServices (xdg-open); paths travel as URLs, never inside command text.
class linux_desktop : public desktop_service
{
public:
    bool open_url(const std::string& url) override;
    bool reveal(const std::string& path) override;
};

} // namespace platform
