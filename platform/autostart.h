#pragma once

#include <string>

namespace platform {

// Starting the program when the user logs in.
class autostart_service
{
public:
    virtual ~autostart_service() = default;
    virtual bool enable(const std::string& program) = 0;
    virtual bool disable() = 0;
    virtual bool is_enabled() = 0;
};

// The XDG autostart entry $XDG_CONFIG_HOME/autostart/brindlecove-ruved.desktop.
class xdg_autostart : public autostart_service
{
public:
    bool enable(const std::string& program) override;
    bool disable() override;
    bool is_enabled() override;

    static std::string desktop_file();
    // The file's content for a program path (Exec quoted as the desktop entry
    // format asks, so spaces and quotes in the path stay one argument).
    static std::string desktop_entry(const std::string& program);
};

} // namespace platform
