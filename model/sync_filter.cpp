/*
 * Decides, mostly from a path's name, whether it is kept out of an upload or a download, and
 * recognises office lock, temporary and document files. The upload and download entry points only
 * fix the flags and the base for two shared checks, where the first matching rule settles the
 * answer. Lock recognition serves both: an upload may exempt a hidden lock file, while a download
 * leaves lock files out. For a lock, a further step derives the document's name and searches the
 * lock's own folder for it.
 */
#include "model/sync_filter.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/miscmethods.h"
#include "MiscClasses/utf8text.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QString>

#include <algorithm>
#include <vector>

namespace {

bool is_one_of(const std::string& text, std::initializer_list<const char*> values)
{
    return std::any_of(values.begin(), values.end(), [&](const char* value) { return text == value; });
}

bool ends_with_one_of(const std::string& text, std::initializer_list<const char*> endings)
{
    return std::any_of(endings.begin(), endings.end(),
                       [&](const char* ending) { return miscmethods::ends_with(text, ending); });
}

bool is_never_synchronised_name(const std::string& name)
{
    return is_one_of(name, {"desktop.ini", "Thumbs.db", ".DS_Store"});
}

std::string lower_extension(const std::string& path)
{
    return conversions::to_lower(genericfilesystem::get_file_extension(path));
}

// ASCII letters compared without their case: no other byte lowers to one.
bool ends_with_ignoring_case(const std::string& text, const char* ending)
{
    // Only the text is lowered, so the ending has to be given in lower case: "A.LDB" matches
    // ".ldb" but could never match ".LDB".
    const std::size_t size = std::char_traits<char>::length(ending);
    if (text.size() < size)
        return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    for (std::size_t i = 0; i < size; ++i)
        if (lower(text[text.size() - size + i]) != ending[i])
            return false;
    return true;
}

// A lock needs both a marker and a listed extension. "~$report.docx" passes on its prefix,
// "plan.dwl" on its extension alone; "report.docx" has no marker, and "~$notes.txt" has one but an
// extension that is not listed.
bool is_lock_file_name(const std::string& path)
{
    const std::string name = genericfilesystem::get_file_name(path);
    const bool marked = miscmethods::starts_with(name, "~$") || miscmethods::starts_with(name, ".~lock.");
    // Unmarked, only these extensions make a lock, and an extension ends the
    // name: most names are settled before their extension is taken apart.
    const std::initializer_list<const char*> unmarked_locks = {".laccdb", ".ldb", ".dwl", ".dwl2"};
    if (!marked && std::none_of(unmarked_locks.begin(), unmarked_locks.end(),
                                [&](const char* ending) { return ends_with_ignoring_case(name, ending); }))
        return false;
    const std::string extension = lower_extension(path);
    // The suffix test above only rules names out; the extension as taken from the path has the
    // last word.
    const bool marker = marked || is_one_of(extension, unmarked_locks);
    return marker &&
           is_one_of(extension,
                     {".doc",   ".docm", ".docx",  ".docx#",  ".xlsx#", ".pptx#", ".ods#", ".odt#", ".fodt#",
                      ".fods#", ".odg#", ".fodg#", ".odf#",   ".odp#",  ".fodp#", ".uos#", ".uot#", ".uop#",
                      ".xlsb",  ".xlsm", ".xlsx",  ".laccdb", ".ldb",   ".pptx",  ".dwl",  ".dwl2"});
}

// Lock-file extension to the extension of its document.
const char* document_extension(const std::string& lock_extension)
{
    static const std::pair<const char*, const char*> table[] = {
        {".ods#", ".ods"},   {".laccdb", ".accdb"}, {".ldb", ".mdb"},    {".odt#", ".odt"},
        {".fodt#", ".fodt"}, {".fods#", ".fods"},   {".uos#", ".uos"},   {".uot#", ".uot"},
        {".uop#", ".uop"},   {".docx#", ".docx"},   {".pptx#", ".pptx"}, {".xlsx#", ".xlsx"},
        {".fodg#", ".fodg"}, {".odg#", ".odg"},     {".odf#", ".odf"},   {".odp#", ".odp"},
        {".fodp#", ".fodp"}, {".dwl", ".dwg"},      {".dwl2", ".bak"}};
    for (const auto& row : table)
        if (lock_extension == row.first)
            return row.second;
    // Null tells the caller to keep the extension, as for "~$report.docx", whose lock already
    // bears the document's own.
    return nullptr;
}

} // namespace

bool sync_filter::is_invalid_utf8_path(const std::string& path, const std::string& base)
{
    // Below the base only the remainder is checked, so invalid bytes in the base folder itself do
    // not condemn everything under it. When path and base are equal, as the overloads without a
    // base pass them, only the file name is checked.
    const bool inside = !base.empty() && path.size() > base.size() && path.compare(0, base.size(), base) == 0;
    return !utf8text::is_valid(inside ? path.substr(base.size()) : genericfilesystem::get_file_name(path));
}

bool sync_filter::check_ignored_path_for_upload(const std::string& path, const std::string& base,
                                                bool ignore_office_locks, bool as_file, bool as_folder)
{
    if (!as_file && !as_folder)
        return false;
    // Made valid, such a name would share its key with another one.
    if (is_invalid_utf8_path(path, base))
        return true;
    // A hidden path is settled here and never reaches the name rules below. It is ignored unless
    // it is an office lock, is asked about as a file, and the caller wants such locks kept.
    if (genericfilesystem::is_hidden_path(path, base))
        return !(as_file && !ignore_office_locks && is_microsoft_office_lock(path));
    const std::string name = genericfilesystem::get_file_name(path);
    if (is_never_synchronised_name(name))
        return true;
    if (ends_with_one_of(name, {".bcd_cache", ".idlk", "~.dwg"}))
        return true;
    // Asked about as a folder only, a name ending in a carriage return is not ignored by this
    // rule.
    return as_file && miscmethods::ends_with(name, "\r");
}

bool sync_filter::check_ignored_path_for_download(const std::string& path, bool as_file, bool as_folder)
{
    // Asked about as a folder only, no path is ignored; with both flags set the file rules below
    // apply.
    if (!as_file && as_folder)
        return false;
    if (is_microsoft_office_lock(path))
        return true;
    const std::string name = genericfilesystem::get_file_name(path);
    if (is_never_synchronised_name(name))
        return true;
    return ends_with_one_of(name, {".bcd_cache", ".idlk", "\r"});
}

bool sync_filter::is_ignored_path_for_upload(const std::string& path, const std::string& base,
                                             bool ignore_office_locks)
{
    // With both flags set the path is held to the file rules too, including the carriage return
    // rule and the exemption for hidden locks.
    return check_ignored_path_for_upload(path, base, ignore_office_locks, true, true);
}

bool sync_filter::is_ignored_path_for_upload(const std::string& path, bool ignore_office_locks)
{
    return check_ignored_path_for_upload(path, path, ignore_office_locks, true, true);
}

bool sync_filter::is_ignored_file_for_upload(const std::string& path, const std::string& base,
                                             bool ignore_office_locks)
{
    return check_ignored_path_for_upload(path, base, ignore_office_locks, true, false);
}

bool sync_filter::is_ignored_file_for_upload(const std::string& path, bool ignore_office_locks)
{
    return check_ignored_path_for_upload(path, path, ignore_office_locks, true, false);
}

bool sync_filter::is_ignored_folder_for_upload(const std::string& path, const std::string& base)
{
    // The false for office locks has no effect here, because that exemption also requires the file
    // flag.
    return check_ignored_path_for_upload(path, base, false, false, true);
}

bool sync_filter::is_ignored_folder_for_upload(const std::string& path)
{
    return check_ignored_path_for_upload(path, path, false, false, true);
}

bool sync_filter::is_ignored_path_for_download(const std::string& path)
{
    return check_ignored_path_for_download(path, true, true);
}

bool sync_filter::is_ignored_file_for_download(const std::string& path)
{
    return check_ignored_path_for_download(path, true, false);
}

bool sync_filter::is_ignored_folder_for_download(const std::string& path)
{
    // The answer is false for each path, since the shared check returns at once for folders.
    return check_ignored_path_for_download(path, false, true);
}

bool sync_filter::is_microsoft_office_lock(const std::string& path)
{
    return is_lock_file_name(path);
}

// The extension is replaced first, then the markers are cut: ".~lock.report.odt#" becomes
// ".~lock.report.odt", then "report.odt". "base.laccdb" becomes "base.accdb", with no marker to
// cut.
std::string sync_filter::document_name_for_lock(const std::string& lock_name)
{
    std::string name = lock_name;
    const std::string extension = lower_extension(lock_name);
    if (const char* replacement = document_extension(extension))
        miscmethods::replace_first(name, extension, replacement);
    miscmethods::replace_first(name, ".~lock.", "");
    miscmethods::replace_first(name, "~$", "");
    return name;
}

// The result says only whether the path is a lock; the document may still be empty on true, when
// none or no clear one was found. On false the caller's string is left untouched.
bool sync_filter::is_microsoft_office_lock(const std::string& path, std::string& document, bool probe_open)
{
    // probe_open would only narrow several entries bearing the document name
    // exactly, and a folder holds at most one: it changes no answer.
    (void)probe_open;
    if (!is_lock_file_name(path))
        return false;
    document.clear();
    const std::string wanted = document_name_for_lock(genericfilesystem::get_file_name(path));
    const std::string folder = genericfilesystem::get_parent(path);
    if (folder.empty())
        return true;
    std::vector<std::string> entries;
    genericfilesystem::list_folder(folder, entries, false);
    const std::string self = genericfilesystem::make_normalized_path(path);
    std::vector<std::string> candidates;
    for (const std::string& entry : entries) {
        // A suffix is enough because office programs may overwrite the first two characters of a
        // longer name with the marker: the lock of "report.docx" is "~$port.docx", which gives
        // "port.docx" here.
        if (!miscmethods::ends_with(entry, wanted))
            continue;
        bool error = false;
        if (!genericfilesystem::is_file(entry, &error) || error)
            continue;
        // The lock itself ends in the wanted name too, as "~$port.docx" does in "port.docx", and
        // would otherwise count as a candidate. Both sides are normalised so that a different
        // spelling of the path does not hide the match.
        if (genericfilesystem::make_normalized_path(entry) == self)
            continue;
        candidates.push_back(entry);
    }
    // A single candidate is accepted on its suffix alone. With several, only an exact name
    // decides: "report.docx" and "export.docx" both end in "port.docx", so neither is chosen and
    // the document stays empty.
    if (candidates.size() == 1) {
        document = candidates.front();
    } else {
        for (const std::string& candidate : candidates)
            if (genericfilesystem::get_file_name(candidate) == wanted) {
                document = candidate;
                break;
            }
    }
    return true;
}

bool sync_filter::is_microsoft_office_temporary_file(const std::string& path)
{
    // A folder is never a temporary file, whatever its name. A path that does not exist passes
    // this test and is judged by its name.
    if (QFileInfo(QString::fromStdString(path)).isDir())
        return false;
    const std::string name = genericfilesystem::get_file_name(path);
    if (miscmethods::starts_with(name, "~") && lower_extension(path) == ".tmp")
        return true;
    // Eight upper-case hexadecimal digits without an extension, such as "1A2B3C4D", match;
    // "1a2b3c4d" does not. The expression is built once and shared by later calls.
    static const QRegularExpression eight_hex(QStringLiteral("^[A-F0-9]{8}$"),
                                              QRegularExpression::MultilineOption);
    return eight_hex.match(QString::fromStdString(name)).hasMatch();
}

bool sync_filter::is_microsoft_office_file(const std::string& path)
{
    // This has to come before the extension test, since "~$report.docx" carries a document's
    // extension while being its lock.
    if (miscmethods::starts_with(genericfilesystem::get_file_name(path), "~$"))
        return false;
    return is_one_of(lower_extension(path),
                     {".doc", ".docm", ".docx", ".odt", ".ods", ".fodt", ".odg", ".odf", ".fodg", ".fods",
                      ".odp", ".fodp", ".uos", ".uot", ".uop", ".xlsb", ".xlsm", ".xlsx", ".pptx"});
}
