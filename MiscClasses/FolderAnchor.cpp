/*
 * Builds the command lines that add or remove a folder entry through anchor.bat. Both directions
 * end in runCmd, which only assembles the argument list.
 */
#include "MiscClasses/FolderAnchor.h"

#include <QDir>

namespace {
const char* const anchor_class = "{8fbb981e-503f-4031-be98-a15fc10dce38}";
const char* const anchor_icon = "%localappdata%\\Brindlecove Ruved\\Bin\\Brindlecove Ruved.exe,0";
const char* const anchor_name = "Brindlecove";
} // namespace

void FolderAnchor::addSelf(const QString& folder)
{
    add(anchor_class, anchor_icon, anchor_name, folder);
}

void FolderAnchor::add(const QString& classId, const QString& icon, const QString& name,
                       const QString& folder)
{
    // The icon and the folder carry their own quotes, because such paths can contain spaces.
    runCmd({"anchor.bat", "-add", classId, "\"" + icon + "\"", name,
            "\"" + QDir::toNativeSeparators(folder) + "\""});
}

void FolderAnchor::removeSelf()
{
    remove(anchor_class);
}

void FolderAnchor::remove(const QString& classId)
{
    runCmd({"anchor.bat", "-del", classId});
}

// Puts "/c" before the items in a new list: {"anchor.bat", "-del", id} becomes {"/c",
// "anchor.bat", "-del", id}.
QStringList FolderAnchor::arguments(const QStringList& command)
{
    return QStringList{"/c"} + command;
}

void FolderAnchor::runCmd(const QStringList& command)
{
    // The Windows command interpreter and its script do not exist here: the
    // list is built and nothing is started.
    (void)arguments(command);
}
