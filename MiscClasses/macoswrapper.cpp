/*
 * Bridges the program to the desktop and the file system through static methods that hold no state
 * of their own. Most calls are forwarded to a service from platform::services(); a few ask the
 * kernel directly with stat, lstat or symlink. The queries done here return false when the item
 * cannot be examined and then leave their out parameter alone. A second launch takes a path of its
 * own: a handler registered once posts a message on the bus, and the receiver acts on it.
 */
#include "MiscClasses/macoswrapper.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/msgdispatch.h"
#include "platform/file_move.h"
#include "platform/launcher.h"
#include "platform/paths.h"
#include "platform/services.h"

#include <QFileInfo>
#include <QString>

#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

std::string macoswrapper::get_user_directory()
{
    return platform::home_directory();
}

std::string macoswrapper::get_resources_folder()
{
    const std::string folder = platform::executable_directory();
    // Without this test an unknown folder would turn into "/Resources", a lookup at the file
    // system's root.
    if (folder.empty())
        return std::string();
    const std::string resources = folder + "/Resources";
    struct stat st = {};
    // stat follows links, so a link that leads to a folder is accepted too.
    if (::stat(resources.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return std::string();
    return platform::to_nfc(resources);
}

void macoswrapper::addFolderToFavorites(const std::string& path)
{
    if (platform::services().sidebar()->add(path))
        std::cout << "Favorite added: " << path << std::endl;
    else
        std::cout << "Unable to add the favorite: " << path << std::endl;
}

bool macoswrapper::add_shortcut_to_sidebar(const std::string& path)
{
    return platform::services().sidebar()->add(path);
}

bool macoswrapper::remove_shortcut_from_sidebar(const std::string& path)
{
    return platform::services().sidebar()->remove(genericfilesystem::make_normalized_path(path));
}

// Clearing goes straight to the service. Setting first requires a readable regular file as the
// image and an existing folder as the target, so the service is not called when either is missing.
bool macoswrapper::customize_folder_icon(const std::string& folder, const std::string& icon)
{
    const auto service = platform::services().folder_icon();
    if (icon.empty())
        return service->clear_icon(folder);
    const QFileInfo image(QString::fromStdString(icon));
    const QFileInfo target(QString::fromStdString(folder));
    if (!image.isFile() || !image.isReadable() || !target.isDir())
        return false;
    return service->set_icon(folder, icon);
}

bool macoswrapper::move(const std::string& source, const std::string& destination)
{
    std::string error;
    if (platform::move_path(source, destination, error))
        return true;
    std::cout << "Move failed: " << error << std::endl;
    return false;
}

bool macoswrapper::move_to_trash(const std::string& path)
{
    return platform::services().trash()->move_to_trash(path);
}

bool macoswrapper::has_hidden_attribute(const std::string& path, bool& hidden)
{
    // lstat looks at the item itself, so a link whose target is gone still counts as readable.
    struct stat st = {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return false;
    hidden = false;
    return true;
}

bool macoswrapper::has_immutable_flag(const std::string& path, bool& is_set)
{
    return platform::services().acl()->has_immutable_flag(path, is_set);
}

bool macoswrapper::set_immutable_flag(const std::string& path, bool on)
{
    return platform::services().acl()->set_immutable_flag(path, on);
}

bool macoswrapper::get_free_space_for_path(const std::string& path, unsigned long long& bytes)
{
    // The service fills a std::uint64_t, which on 64-bit Linux is a different type from unsigned
    // long long, so the value passes through a local. On failure the caller's number stays as it
    // was.
    std::uint64_t value = 0;
    if (!platform::services().free_space()->free_space(path, value))
        return false;
    bytes = value;
    return true;
}

bool macoswrapper::create_symlink(const std::string& target, const std::string& link)
{
    // The target is stored as given and need not exist. An item already at the link path makes the
    // call fail; it is not replaced.
    return ::symlink(target.c_str(), link.c_str()) == 0;
}

bool macoswrapper::application_already_launched()
{
    return platform::services().instance()->held_elsewhere();
}

void macoswrapper::install_application_already_launched_callback()
{
    platform::services().set_reopen_handler(&macoswrapper::application_already_launched_callback);
}

void macoswrapper::application_already_launched_callback()
{
    // The user interface takes the record off the bus and frees it.
    auto message = std::make_unique<genericcontainer<std::string>>();
    message->set(containerkeys::MSG_BRING_FRONT, 1);
    // release() comes only at the hand-over: until then the unique_ptr still frees the record if
    // something throws.
    msgdispatch::get_instance()->add(message.release());
}

void macoswrapper::get_mac_os_x_version(int& major, int& minor, int& patch)
{
    const platform::os_version version = platform::services().system_info()->version();
    major = version.major;
    minor = version.minor;
    patch = version.patch;
}

std::string macoswrapper::get_computer_name()
{
    return platform::services().system_info()->host_name();
}

bool macoswrapper::is_symlink(const std::string& path, bool& result)
{
    // stat would follow the link and describe its target, so only lstat can answer this. A false
    // return means the path could not be examined, not that it is no link.
    struct stat st = {};
    if (path.empty() || ::lstat(path.c_str(), &st) != 0)
        return false;
    result = S_ISLNK(st.st_mode);
    return true;
}
