#pragma once

#include "MiscClasses/conversions.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Small utilities used everywhere: UTF-8 text operations, whole-file I/O
// with logged failures, desktop actions, random values and versions.
class miscmethods
{
public:
    static bool starts_with(const std::string& text, const std::string& prefix);
    static bool ends_with(const std::string& text, const std::string& suffix);
    static bool contains(const std::string& text, const std::string& part);
    static void replace_first(std::string& text, const std::string& what, const std::string& with);
    // Kept for the string helpers the start-up texts may need; nothing calls it today.
    static void replace_last(std::string& text, const std::string& what, const std::string& with);
    static void replace_all(std::string& text, const std::string& what, const std::string& with);
    // Kept for the string helpers the start-up texts may need; nothing calls it today.
    static void remove_prefix(std::string& text, const std::string& prefix);
    // Kept for the string helpers the start-up texts may need; nothing calls it today.
    static void remove_suffix(std::string& text, const std::string& suffix);
    // Kept for the string helpers the start-up texts may need; nothing calls it today.
    static void add_suffix(std::string& text, const std::string& suffix);
    // Kept for reading marked answers; nothing calls it today.
    static bool erase_all_before(const std::string& text, const std::string& marker, std::string& out);
    static void explode(const std::string& text, char separator, std::vector<std::string>& pieces);
    // In UTF-16 units of the decoded text; a negative length runs to the end.
    // Kept for cutting texts in UTF-16 units as the windows count them; nothing calls it today.
    static std::string substring(const std::string& text, int start, int length);
    // Reads one line from buffer (the bytes from position on); advances position.
    static std::string get_first_line(const char* buffer, std::size_t length, std::size_t& position);
    // Kept for measuring texts in UTF-16 units as the windows count them; nothing calls it today.
    static int string_length(const std::string& text);
    // Kept for wide-text interfaces; nothing calls it on Linux.
    static std::wstring stringToWString(const std::string& text);

    static std::string load_file(const std::string& path);
    static bool write_file(const std::string& path, const std::string& content);
    static std::string get_resource(const std::string& path);
    static bool compress_all_files_in_folder(const std::string& folder, const std::string& extension,
                                             bool delete_after);
    // Kept for compressing one file; nothing calls it today.
    static bool compress_file(const std::string& source, const std::string& target);

    // Starts program detached with its own argument list (never a command
    // line split on blanks). True when the process started.
    static bool execute_command(const std::string& program, const std::vector<std::string>& arguments,
                                bool wait = false, int* status = nullptr, bool flag = false);
    // One optional argument (none when empty).
    static bool execute_command(const std::string& program, const std::string& parameter = std::string(),
                                bool wait = false, int* status = nullptr, bool flag = false);
    static void open_file(const std::string& path);
    static void browse_to_file(const std::string& path);
    static void mailto(const std::string& to, const std::string& subject, const std::string& body);
    // The mail URL that mailto opens.
    static std::string mailto_url(const std::string& to, const std::string& subject, const std::string& body);

    static std::string get_application_directory();
    // Kept for naming the running program; nothing calls it today.
    static std::string get_application_path();
    static std::string get_computer_name();
    static std::string get_date(const std::string& format);
    static double get_percent(double total, double part);
    static int compare_versions(const version_tuple& a, const version_tuple& b);

    // Null alphabet: the default one of 95 characters.
    static std::string generate_random_string(int min, int max, const std::string* alphabet = nullptr);
    static const std::string& default_alphabet();
    static void generate_random_array(unsigned char* buffer, std::size_t count);
    static bool generate_unique_random_numbers(unsigned int low, unsigned int high, unsigned int count,
                                               std::vector<unsigned int>& numbers);
    // Kept for the helper exchange's masking; nothing calls it today.
    static void xor_array(const unsigned char* data, std::size_t length, const unsigned char* key,
                          std::size_t key_length, unsigned char* out);
    // Uniform in [0, bound - 1] from the cryptographic source; bound > 0.
    static std::uint64_t random_below(std::uint64_t bound);
};
