#pragma once

#include <string>

// Where the program's per-user folders live on Linux. Everything comes from
// the environment (HOME, XDG_*), so a test can point the program elsewhere.
namespace platform {

// Text in Unicode normalisation form C.
std::string to_nfc(const std::string& text);

// $HOME, else the password database entry; NFC, no trailing "/".
std::string home_directory();
// $XDG_CONFIG_HOME, else ~/.config (no trailing "/").
std::string config_home();
// $XDG_DATA_HOME, else ~/.local/share (no trailing "/").
std::string data_home();
// $XDG_CACHE_HOME, else ~/.cache (no trailing "/").
std::string cache_home();

// Stands in for the system temporary folder: the cache home followed by "/".
// The program keeps its own private folder below it (see private_temp_folder).
std::string temp_root();

// Name of the program's private folder inside the temporary root.
extern const char* const private_temp_name;

// temp_root() + private_temp_name, without trailing "/".
std::string private_temp_folder();

// The app-group container shared with the file-manager extension:
// $XDG_DATA_HOME/group-containers/<group id> (no trailing "/").
std::string app_group_container();

// Makes sure `path` is a real folder (not a symbolic link) owned by this user
// with mode 0700, creating it (and missing parents, 0700) when absent.
// False, with a reason in `why`, when something else sits there.
bool ensure_private_directory(const std::string& path, std::string* why = nullptr);

// Creates missing parents of `path` with mode 0700; true when the folder exists.
bool make_private_directories(const std::string& path);

} // namespace platform
