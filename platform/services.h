#pragma once

#include "platform/acl_store.h"
#include "platform/autostart.h"
#include "platform/desktop.h"
#include "platform/finder_extension.h"
#include "platform/folder_icon.h"
#include "platform/free_space.h"
#include "platform/launcher.h"
#include "platform/notifications.h"
#include "platform/sidebar.h"
#include "platform/single_instance.h"
#include "platform/system_info.h"
#include "platform/trash.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace platform {

// The desktop services of the running process. Each starts as its Linux
// implementation; tests install doubles with the setters and reset() puts
// the real ones back.
class registry
{
public:
    std::shared_ptr<trash_service> trash() const;
    std::shared_ptr<free_space_service> free_space() const;
    std::shared_ptr<system_info_service> system_info() const;
    std::shared_ptr<desktop_service> desktop() const;
    std::shared_ptr<sidebar_service> sidebar() const;
    std::shared_ptr<folder_icon_service> folder_icon() const;
    std::shared_ptr<autostart_service> autostart() const;
    std::shared_ptr<launcher_service> launcher() const;
    std::shared_ptr<instance_service> instance() const;
    std::shared_ptr<notification_service> notifications() const;
    std::shared_ptr<acl_store> acl() const;
    std::shared_ptr<finder_extension_service> finder_extension() const;

    void set_trash(std::shared_ptr<trash_service> service);
    void set_free_space(std::shared_ptr<free_space_service> service);
    void set_system_info(std::shared_ptr<system_info_service> service);
    void set_desktop(std::shared_ptr<desktop_service> service);
    void set_sidebar(std::shared_ptr<sidebar_service> service);
    void set_folder_icon(std::shared_ptr<folder_icon_service> service);
    void set_autostart(std::shared_ptr<autostart_service> service);
    void set_launcher(std::shared_ptr<launcher_service> service);
    void set_instance(std::shared_ptr<instance_service> service);
    void set_notifications(std::shared_ptr<notification_service> service);
    void set_finder_extension(std::shared_ptr<finder_extension_service> service);

    // The folder of the helper programs and scripts that come with the
    // program: beside our executable unless a test points elsewhere.
    std::string program_directory() const;
    void set_program_directory(std::string folder);
    void set_acl(std::shared_ptr<acl_store> service);

    // The application's answer to a second launch (the re-open of the running
    // instance); called by whoever learns of that launch.
    void set_reopen_handler(std::function<void()> handler);
    void notify_reopen() const;

    void reset();

private:
    friend registry& services();
    registry();

    mutable std::mutex mutex_;
    std::shared_ptr<trash_service> trash_;
    std::shared_ptr<free_space_service> free_space_;
    std::shared_ptr<system_info_service> system_info_;
    std::shared_ptr<desktop_service> desktop_;
    std::shared_ptr<sidebar_service> sidebar_;
    std::shared_ptr<folder_icon_service> folder_icon_;
    std::shared_ptr<autostart_service> autostart_;
    std::shared_ptr<launcher_service> launcher_;
    std::shared_ptr<instance_service> instance_;
    std::shared_ptr<notification_service> notifications_;
    std::shared_ptr<finder_extension_service> finder_extension_;
    std::string program_directory_;
    std::shared_ptr<acl_store> acl_;
    std::function<void()> reopen_;
};

// The process-wide registry (created on first use, thread-safe).
registry& services();

} // namespace platform
