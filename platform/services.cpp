/*
 * Holds the process's current set of desktop services and hands them out as shared pointers, all
 * guarded by one mutex. A caller that fetched a service keeps that object alive even if a setter
 * or reset replaces it meanwhile, so code that should notice a replacement must fetch it again.
 * The helper folder and the re-open handler live under the same lock.
 */
#include "platform/services.h"

#include "platform/xattr_acl_store.h"

namespace platform {

registry& services()
{
    static registry instance;
    return instance;
}

registry::registry()
{
    // Sharing reset with the constructor keeps the first state and the restored one the same.
    reset();
}

void registry::reset()
{
    // Held across all the assignments, so no getter sees a half-restored set. The mutex is not
    // recursive: a service constructor called below must not reach back into the registry.
    std::lock_guard<std::mutex> lock(mutex_);
    trash_ = std::make_shared<linux_trash>();
    free_space_ = std::make_shared<linux_free_space>();
    system_info_ = std::make_shared<linux_system_info>();
    desktop_ = std::make_shared<linux_desktop>();
    sidebar_ = std::make_shared<gtk_bookmarks>();
    folder_icon_ = std::make_shared<gio_folder_icon>();
    autostart_ = std::make_shared<xdg_autostart>();
    launcher_ = std::make_shared<qprocess_launcher>();
    instance_ = std::make_shared<lockfile_instance>();
    notifications_ = std::make_shared<socket_notifications>();
    finder_extension_ = std::make_shared<recorded_finder_extension>();
    // An empty folder makes program_directory fall back to the executable's own.
    program_directory_.clear();
    acl_ = std::make_shared<xattr_acl_store>();
    reopen_ = nullptr;
}

// Writes a getter and a setter from one name: acl gives acl(), set_acl() and the member acl_, so
// the three must keep matching names. The getter copies the pointer under the lock.
#define RUVED_SERVICE(type, name)                                                                            \
    std::shared_ptr<type> registry::name() const                                                             \
    {                                                                                                        \
        std::lock_guard<std::mutex> lock(mutex_);                                                            \
        return name##_;                                                                                      \
    }                                                                                                        \
    void registry::set_##name(std::shared_ptr<type> service)                                                 \
    {                                                                                                        \
        std::lock_guard<std::mutex> lock(mutex_);                                                            \
        name##_ = std::move(service);                                                                        \
    }

RUVED_SERVICE(trash_service, trash)
RUVED_SERVICE(free_space_service, free_space)
RUVED_SERVICE(system_info_service, system_info)
RUVED_SERVICE(desktop_service, desktop)
RUVED_SERVICE(sidebar_service, sidebar)
RUVED_SERVICE(folder_icon_service, folder_icon)
RUVED_SERVICE(autostart_service, autostart)
RUVED_SERVICE(launcher_service, launcher)
RUVED_SERVICE(instance_service, instance)
RUVED_SERVICE(notification_service, notifications)
RUVED_SERVICE(acl_store, acl)
RUVED_SERVICE(finder_extension_service, finder_extension)

#undef RUVED_SERVICE

std::string registry::program_directory() const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!program_directory_.empty())
            return program_directory_;
    }
    // Reached with the lock already released, so finding the executable does not hold up other
    // callers.
    return executable_directory();
}

void registry::set_program_directory(std::string folder)
{
    std::lock_guard<std::mutex> lock(mutex_);
    program_directory_ = std::move(folder);
}

void registry::set_reopen_handler(std::function<void()> handler)
{
    std::lock_guard<std::mutex> lock(mutex_);
    reopen_ = std::move(handler);
}

void registry::notify_reopen() const
{
    std::function<void()> handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The handler is copied and then called outside the lock, so it may use the registry, or
        // even replace itself, without a deadlock.
        handler = reopen_;
    }
    // With no handler set, as after reset, the notice is dropped and not kept for a later one.
    if (handler)
        handler();
}

} // namespace platform
