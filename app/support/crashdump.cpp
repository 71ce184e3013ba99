/*
 * Gathers what the fatal-signal handler left on disk into dated dumps, lists those for a report
 * and deletes them afterwards. The folder itself is the shared state: the pending suffix separates
 * raw handler files from collected dumps, and the history file remembers the names already taken
 * over. Listing runs the import first, so a caller needs only the listing and, once the dumps are
 * delivered, the cleaning. Nothing is cached in memory between calls.
 */
#include "app/support/crashdump.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/conversions.h"
#include "MiscClasses/miscmethods.h"
#include "platform/fatal_signal_dump.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <boost/date_time/posix_time/conversion.hpp>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

const std::string crashdump::DUMP_HISTORY_FILE = "dump_history.info";

namespace {

const std::string dump_prefix = "dump-v2.1.25.0-linux-";

bool has_ending(const std::string& text, const std::string& end)
{
    // The size test must come first: with a 5-character text and an 8-character ending, the
    // subtraction would wrap to a huge offset and `compare` would throw.
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool is_pending(const std::string& name)
{
    return has_ending(name, platform::fatal_signal_dump::pending_suffix);
}

QFileInfoList dump_folder_files(const std::string& folder)
{
    // Links are left out: every file here is one the program wrote itself.
    return QDir(QString::fromStdString(folder))
        .entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden, QDir::Name);
}

// Hidden and system entries count as content too, so a folder that still holds the history file
// stays.
void remove_folder_when_empty(const std::string& folder)
{
    QDir dir(QString::fromStdString(folder));
    if (dir.exists() && dir.isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System))
        dir.rmdir(dir.absolutePath());
}

} // namespace

std::string crashdump::get_dump_history_location()
{
    return filesystem::get_crash_dump_directory(true) + DUMP_HISTORY_FILE;
}

// Appends without clearing `names`. A missing history file adds nothing, and blank lines are
// skipped.
void crashdump::get_crash_dump_history(std::vector<std::string>& names)
{
    const std::string path = filesystem::get_crash_dump_directory(false) + DUMP_HISTORY_FILE;
    if (!QFileInfo::exists(QString::fromStdString(path)))
        return;
    std::istringstream lines(miscmethods::load_file(path));
    std::string line;
    while (std::getline(lines, line))
        if (!line.empty())
            names.push_back(line);
}

// Handles the signal handler's pending files, whatever the name says. Each is renamed within the
// same folder, so its content is never copied or read.
void crashdump::import_macos_crash_reports()
{
    std::vector<std::string> history;
    get_crash_dump_history(history);
    const std::string folder = filesystem::get_crash_dump_directory(true);
    // This process's own file is still in use by its handler, so it must not be renamed or deleted
    // as a leftover.
    const std::string own = platform::fatal_signal_dump::current_path();
    std::vector<std::string> taken;
    unsigned counter = 1;
    for (const QFileInfo& entry : dump_folder_files(folder)) {
        const std::string name = entry.fileName().toStdString();
        const std::string path = entry.absoluteFilePath().toStdString();
        if (!is_pending(name) || path == own ||
            std::find(history.begin(), history.end(), name) != history.end())
            continue;
        // Looks again without following links, since the entry may have changed after the folder
        // was listed.
        struct stat info = {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
            continue;
        if (info.st_size == 0) {
            ::unlink(path.c_str());
            continue;
        }
        const std::string date =
            conversions::date_to_string(boost::posix_time::from_time_t(info.st_mtime), "%d_%m_%Y-%H_%M_%S");
        // The counter keeps apart files modified in the same second: the first ends in `_1.crash`,
        // the next in `_2.crash`. It starts at 1 for each import.
        const std::string dump = folder + dump_prefix + date + "_" + std::to_string(counter++) + ".crash";
        // Only a successful rename goes into the history; after a failure the file stays pending
        // and the next import tries it again.
        if (::rename(path.c_str(), dump.c_str()) == 0)
            taken.push_back(name);
    }
    // Asking for the folder above may have created it, so it is removed again if it is empty. The
    // history file is left untouched.
    if (taken.empty()) {
        remove_folder_when_empty(folder);
        return;
    }
    // The file is rewritten whole, old names first. Names already in the history were skipped in
    // the loop, so none of them is added twice.
    std::string text;
    for (const std::string& name : history)
        text += name + "\n";
    for (const std::string& name : taken)
        text += name + "\n";
    miscmethods::write_file(folder + DUMP_HISTORY_FILE, text);
}

std::vector<std::string> crashdump::crash_dumps_available()
{
    import_macos_crash_reports();
    std::vector<std::string> dumps;
    for (const QFileInfo& entry : dump_folder_files(filesystem::get_crash_dump_directory(false))) {
        const std::string name = entry.fileName().toStdString();
        if (name == DUMP_HISTORY_FILE || is_pending(name))
            continue;
        dumps.push_back(entry.absoluteFilePath().toStdString());
    }
    // Text order, not time order: the name starts its date with the day, so the 2nd of a month
    // sorts before the 28th of the month before.
    std::sort(dumps.begin(), dumps.end());
    return dumps;
}

void crashdump::clean_crash_dumps(const std::vector<std::string>& dumps)
{
    for (const std::string& dump : dumps)
        ::unlink(dump.c_str());
    remove_folder_when_empty(filesystem::get_crash_dump_directory(false));
}
