#pragma once

#include "platform/services.h"

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Doubles of the desktop services for tests: they record what the program
// asked and answer with values the test sets.
namespace platform {

class recording_trash : public trash_service
{
public:
    bool move_to_trash(const std::string& path) override;
    std::vector<std::string> calls() const;
    bool answer = true;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> calls_;
};

class fixed_free_space : public free_space_service
{
public:
    bool free_space(const std::string& path, std::uint64_t& bytes) override;
    bool answer = true;
    std::uint64_t bytes = 0;
};

class fixed_system_info : public system_info_service
{
public:
    std::string host_name() override { return name; }
    os_version version() override { return os; }
    std::string name;
    os_version os;
};

class recording_desktop : public desktop_service
{
public:
    bool open_url(const std::string& url) override;
    bool reveal(const std::string& path) override;
    std::vector<std::string> opened() const;
    std::vector<std::string> revealed() const;
    bool answer = true;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_, revealed_;
};

// The sidebar as an in-memory list of the lines the GTK file would hold.
class memory_sidebar : public sidebar_service
{
public:
    bool add(const std::string& folder) override;
    bool remove(const std::string& folder) override;
    std::vector<std::string> entries() override;
    std::vector<std::string> lines() const;
    bool answer = true;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> entries_;
};

class recording_folder_icon : public folder_icon_service
{
public:
    struct call
    {
        std::string folder;
        std::string icon; // empty for a removal
    };
    bool set_icon(const std::string& folder, const std::string& icon) override;
    bool clear_icon(const std::string& folder) override;
    std::vector<call> calls() const;
    bool answer = true;

private:
    mutable std::mutex mutex_;
    std::vector<call> calls_;
};

class recording_autostart : public autostart_service
{
public:
    bool enable(const std::string& program) override;
    bool disable() override;
    bool is_enabled() override;
    // "enable <program>" and "disable", in order.
    std::vector<std::string> calls() const;

private:
    mutable std::mutex mutex_;
    bool enabled_ = false;
    std::vector<std::string> calls_;
};

class recording_launcher : public launcher_service
{
public:
    struct call
    {
        std::string program;
        std::vector<std::string> arguments;
        bool detached = false;
        // For a script started from its open file: what the file held then.
        std::string script_content;
    };
    bool start_detached(const std::string& program, const std::vector<std::string>& arguments) override;
    bool start_detached_script(const std::string& shell, const trusted_script& script,
                               const std::vector<std::string>& arguments) override;
    // Runs before a script's start is recorded (a test's swap of the file on disk).
    std::function<void()> before_script_start;
    int run(const std::string& program, const std::vector<std::string>& arguments) override;
    std::vector<call> calls() const;
    bool detached_answer = true;
    int exit_code = 0;

private:
    mutable std::mutex mutex_;
    std::vector<call> calls_;
};

class recording_notifications : public notification_service
{
public:
    bool post(const notification& note) override;
    std::vector<notification> posted() const;
    bool answer = true;

private:
    mutable std::mutex mutex_;
    std::vector<notification> posted_;
};

class memory_instance : public instance_service
{
public:
    bool acquire() override;
    bool held_elsewhere() override { return other_running; }
    void release() override { held_ = false; }
    bool held() const { return held_; }
    bool other_running = false;

private:
    bool held_ = false;
};

} // namespace platform
