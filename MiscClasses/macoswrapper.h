#pragma once

#include "MiscClasses/serviceslot.h"

#include <functional>
#include <string>
#include <vector>

class QDialog;
class QString;

// The bridge to the desktop services. On Linux each call goes to the
// platform layer (platform/services.h), where tests install doubles.
class macoswrapper
{
public:
    // Requests of helper_communication: 2 uninstalls, 1 checks (success on
    // exit status 0), anything else asks for the status (88 installed, 87 loaded).
    enum helper_enum
    {
        status = 0,
        check = 1,
        uninstall = 2
    };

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
    // The system's readable name and version, for the start banner.
    // Kept for the system's name in the start banner; nothing calls it today.
    static QString getOSVersion();
    static std::string get_computer_name();

    // Starting at login (the XDG autostart entry); progress on standard output.
    static bool is_launched_at_startup();
    static void set_launch_at_startup(bool enable);

    // The helper tool: the "postInstall.sh" script and the helper installer
    // program that come with the executable.
    static bool helper_status(bool& installed, bool& loaded);
    static bool install_or_update_helper(bool unused);
    static bool load_helper();
    static bool unload_helper();
    // Kept for removing the privileged helper; nothing calls it today.
    static bool uninstall_helper();
    static bool helper_communication(helper_enum request, bool& installed, bool& loaded);
    // Runs the command as root through sudo, as an argument list (never a
    // shell string); its exit status, or -1 when it could not run.
    // Kept for commands run as administrator; nothing calls it today.
    static int execute_with_privileges(const std::vector<std::string>& command);

    static bool is_symlink(const std::string& path, bool& result);

    // Opens the file with the user's default application.
    // Kept for opening a file in its application; nothing calls it today.
    static void open_document(const std::string& path);
    // Modal folder chooser; the chosen folder (NFC) or "" when cancelled.
    static std::string choose_folder(const std::string& title, const std::string& start_directory);
    // Kept for a message box outside the windows; nothing calls it today.
    static void show_message_box(const std::string& title, const std::string& text);
    // Drop window-manager buttons of a dialog; messages on Qt's debug output.
    // Kept with removeAllWindowButtons for dialogs without window buttons; nothing calls them.
    static void removeZoomButton(QDialog* dialog);
    static void removeAllWindowButtons(QDialog* dialog);

    // The update launch: asks the user (declined while no question is
    // installed), copies "updateScript.sh" from beside the executable into
    // the application folder, makes it executable (chmod), starts it with
    // /bin/sh, the unpacked update and our folder as its arguments (never a
    // shell text), tells the user and asks the application to quit, so that
    // the exit clean-up runs. True when the script was started (the program
    // ends), false when the user declined; std::runtime_error on failure.
    static bool launchUpdate(const std::string& path);
    // The updater program beside the executable ("TolvaneUpdater"), if any:
    // run with "update" and the path, true on exit status 0; started with
    // "restart" without waiting. False when there is no trusted updater.
    // Kept with restart_application for the updater's last step; nothing calls them today.
    static bool install_update(const std::string& path);
    static bool restart_application();

    // What the launch asks of the user and tells them (the GUI shell's).
    struct update_user
    {
        std::function<bool()> ask_install;
        std::function<void(const std::string& title, const std::string& text)> tell;
    };
    // Installed by the start-up; empty: an update is installed unasked.
    static serviceslot<const update_user>& update_user_slot();

    // Tells the file-manager extension that the path's badge changed
    // ("BCFinderStatusChanged" with {"paths": [path]}).
    static void notify_finder_extension(const std::string& path);
};

// Copies the update script byte for byte into a new private file;
// std::runtime_error "Failed to copy update script from <source> to
// <destination>" when either cannot be opened or the copy fails.
void copyUpdateScript(const std::string& source, const std::string& destination);
