#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>
#include <vector>

// 0 means no error; move gives no other value on this platform.
typedef std::uint32_t GenericFSError;

// The program's toolbox over the local file system: path texts, tests, sizes
// and dates, listings, and the operations that change the disk. Stateless;
// every function is static and none throws.
class genericfilesystem
{
public:
    genericfilesystem() = default;
    ~genericfilesystem() = default;

    // Path texts (no disk access, except is_sub_path on paths that exist).
    static std::string make_normalized_path(const std::string& text);
    static std::string make_preferred_path(const std::string& text);
    static std::string get_parent(const boost::filesystem::path& path);
    static std::string get_parent(const std::string& text);
    static std::string get_file_name(const boost::filesystem::path& path);
    static std::string get_file_name(const std::string& text);
    static std::string get_file_stem(const boost::filesystem::path& path);
    static std::string get_file_stem(const std::string& text);
    static std::string get_file_extension(const boost::filesystem::path& path);
    static std::string get_file_extension(const std::string& text);
    static std::vector<std::string> decompose_path(const boost::filesystem::path& path);
    static std::vector<std::string> decompose_path(const std::string& text);
    // Kept for path checks on either separator; nothing calls it today.
    static bool is_root_directory(const std::string& text);
    // "." and ".." are resolved before the comparison, element by element,
    // bytes against bytes (no normalisation); a path that does not lie inside
    // base gives "".
    static std::string remove_base_from_absolute_path(const std::string& base, const std::string& path);
    // Lexical and byte-wise, and, for paths that exist on disk, the existing
    // parent of `path` must resolve (through links) inside the resolved base:
    // this is the check that guards disk actions.
    static bool is_sub_path(const std::string& base, const std::string& path, bool include_equal);
    // A name that may become one path component: not "", ".", "..", and
    // without "/" or NUL.
    static bool is_safe_name(const std::string& name);
    // The path with "." and ".." resolved lexically ("/.." stays "/"), its
    // bytes kept, runs of "/" collapsed and no trailing "/" (except the root).
    static std::string resolve_dots(const std::string& text);
    // Kept for the long-path form of other platforms; here the text is unchanged and nothing calls it.
    static std::string convertPathTooLongPathSupport(const std::string& text);
    static std::string get_temp_folder();
    static std::string get_user_directory();

    // Tests.
    static bool exists(const boost::filesystem::path& path, bool* error = nullptr);
    static bool exists(const std::string& text, bool* error = nullptr);
    static bool is_file(const boost::filesystem::path& path, bool* error = nullptr);
    static bool is_file(const std::string& text, bool* error = nullptr);
    static bool isFile(const std::string& text, bool* error = nullptr);
    static bool is_directory(const boost::filesystem::path& path, bool* error = nullptr);
    static bool is_directory(const std::string& text, bool* error = nullptr);
    static bool is_empty(const boost::filesystem::path& path, bool* error = nullptr);
    static bool is_empty(const std::string& text, bool* error = nullptr);
    static bool exists_with_case(const std::string& text, bool* error = nullptr);
    static bool exists_with_case(const boost::filesystem::path& path, bool* error = nullptr);
    // What exists_with_case concludes, without looking at the disk, for an
    // entry known to be present: its ASCII name with letters, in a folder
    // lately seen to tell case apart, is its exact case. False when that
    // needs the disk.
    static bool present_case_known(const std::string& parent, const std::string& name);
    static bool is_hidden_path(const std::string& path, const std::string& base);

    // Sizes, dates and space.
    static std::uint64_t get_file_size(const boost::filesystem::path& path, bool* error = nullptr);
    static std::uint64_t get_file_size(const std::string& text, bool* error = nullptr);
    static std::uint64_t get_folder_size(const boost::filesystem::path& path, bool* error = nullptr);
    static std::uint64_t get_folder_size(const std::string& text, bool* error = nullptr);
    static boost::posix_time::ptime get_modification_date(const boost::filesystem::path& path);
    static boost::posix_time::ptime get_modification_date(const std::string& text);
    static boost::posix_time::ptime get_creation_date(const boost::filesystem::path& path);
    static boost::posix_time::ptime get_creation_date(const std::string& text);
    static bool get_free_space_for_path(const std::string& text, std::uint64_t& bytes);

    // Listings and reads. Directory links are listed but never entered.
    static void list_folder(const boost::filesystem::path& folder, std::vector<std::string>& entries,
                            bool recursive);
    static void list_folder(const std::string& folder, std::vector<std::string>& entries, bool recursive);
    // A new[] buffer the caller frees with delete[], or null.
    // Kept for reading one part of a file whole; nothing calls it today.
    static char* get_file_chunk(const std::string& path, std::uint64_t offset, std::size_t size, bool exact);

    // Operations that change the disk. They use the bytes of the paths as
    // given; the destructive ones refuse a target whose last name is "." or
    // ".." and the root (a link on the way is the caller's is_sub_path check).
    static bool create_directory(const boost::filesystem::path& path);
    static bool create_directory(const std::string& text);
    static bool delete_file_or_folder(const boost::filesystem::path& path, bool to_trash, bool flag = false);
    static bool delete_file_or_folder(const std::string& text, bool to_trash, bool flag = false);
    static bool move(const boost::filesystem::path& source, const boost::filesystem::path& destination,
                     GenericFSError& error);
    static bool move(const std::string& source, const std::string& destination, GenericFSError& error);
    // The same within one file system, never over something: false when the
    // destination is taken, even by an item that appears during the call.
    static bool move_if_free(const std::string& source, const std::string& destination);
    // max_attempts 0 (no limit) is refused: the search for a free name does not start.
    static bool move_with_rename(const std::string& source, const std::string& destination,
                                 const std::string& suffix, unsigned int max_attempts, bool force,
                                 bool& used_new_name);
    static bool copy(const boost::filesystem::path& source, const boost::filesystem::path& destination);
    static bool copy(const std::string& source, const std::string& destination);
    static bool erase_folder_content(const std::string& folder, bool remove_folder);
    static bool customize_folder_icon(const std::string& folder, const std::string& icon, int index = 0,
                                      const std::string& name = std::string());
    // Kept for the sync folder's shortcut (a symbolic link here); nothing calls it today.
    static bool create_shortcut(const std::string& link, const std::string& target,
                                const std::string& description = std::string(),
                                const std::string& arguments = std::string(), int show = 0);
    // Kept for shortcuts of other platforms; nothing calls it here.
    static std::string resolve_shortcut(const std::string& path);
    // Kept with change_shortcut_icon for shortcut icons of other platforms; nothing calls them here.
    static bool get_shortcut_icon(const std::string& link, std::string& icon, int& index);
    static bool change_shortcut_icon(const std::string& link, const std::string& icon, int index);

    // The alphabet of the names under which erase_folder_content sets items aside.
    static const char* const random_name_alphabet;
};

// The path rebuilt from its form-C text.
boost::filesystem::path convertPathTooLongPathSupport(const boost::filesystem::path& path);
