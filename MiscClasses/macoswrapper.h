#pragma once

#include <string>

// The bridge to the desktop services. On Linux each call goes to the
// platform layer (platform/services.h), where tests install doubles.
class macoswrapper
{
public:
    // The home folder, NFC.
    static std::string get_user_directory();
    // The "Resources" folder installed next to our executable; "" when absent.
    static std::string get_resources_folder();

    // Sidebar favourites (the GTK bookmarks file).
    static void addFolderToFavorites(const std::string& path);
    static bool add_shortcut_to_sidebar(const std::string& path);
    static bool remove_shortcut_from_sidebar(const std::string& path);

    // Sets the folder's custom icon to the icon file; an empty icon removes it.
    static bool customize_folder_icon(const std::string& folder, const std::string& icon);

    // Moves source over destination; the destination is never lost when the
    // move fails (see platform::move_path).
    static bool move(const std::string& source, const std::string& destination);
    static bool move_to_trash(const std::string& path);
    // No Finder invisible flag exists here: a readable item is never hidden
    // by attribute (hidden names are the leading "." rule).
    static bool has_hidden_attribute(const std::string& path, bool& hidden);
    // The immutable flag (a user extended attribute plus cleared w bits on
    // Linux, see platform/xattr_acl_store.h). Links are never followed.
    static bool has_immutable_flag(const std::string& path, bool& is_set);
    static bool set_immutable_flag(const std::string& path, bool on);
    static bool get_free_space_for_path(const std::string& path, unsigned long long& bytes);
    static bool create_symlink(const std::string& target, const std::string& link);

    // True when another running instance of the program holds the instance lock.
    static bool application_already_launched();
    // From now on a second launch (reported to the platform layer's re-open
    // hook) posts "msg_bring_front" on the message bus.
    static void install_application_already_launched_callback();
    static void application_already_launched_callback();

    static void get_mac_os_x_version(int& major, int& minor, int& patch);
    static std::string get_computer_name();
};
