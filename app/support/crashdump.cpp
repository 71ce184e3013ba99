#include "app/support/crashdump.h"

#include "MiscClasses/appfilesystem.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>
#include <unistd.h>

const std::string crashdump::DUMP_HISTORY_FILE = "dump_history.info";

std::string crashdump::get_dump_history_location()
{
    return filesystem::get_crash_dump_directory(true) + DUMP_HISTORY_FILE;
}

std::vector<std::string> crashdump::crash_dumps_available()
{
    std::vector<std::string> dumps;
    const QDir folder(QString::fromStdString(filesystem::get_crash_dump_directory(false)));
    // Links are left out: a dump is a file the program wrote itself.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files | QDir::NoSymLinks | QDir::Hidden)) {
        if (entry.fileName().toStdString() == DUMP_HISTORY_FILE)
            continue;
        dumps.push_back(entry.absoluteFilePath().toStdString());
    }
    std::sort(dumps.begin(), dumps.end());
    return dumps;
}

void crashdump::clean_crash_dumps(const std::vector<std::string>& dumps)
{
    for (const std::string& dump : dumps)
        ::unlink(dump.c_str());
}
