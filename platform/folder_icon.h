#pragma once

#include <string>

namespace platform {

// Custom icons of folders in the file manager.
class folder_icon_service
{
public:
    virtual ~folder_icon_service() = default;
    virtual bool set_icon(const std::string& folder, const std::string& icon) = 0;
    virtual bool clear_icon(const std::string& folder) = 0;
};

// GVfs metadata through `gio set`, run with an argument list.
class gio_folder_icon : public folder_icon_service
{
public:
    bool set_icon(const std::string& folder, const std::string& icon) override;
    bool clear_icon(const std::string& folder) override;
};

} // namespace platform
