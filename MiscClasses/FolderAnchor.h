#pragma once

#include <QString>
#include <QStringList>

// The product's entry in the navigation pane of the Windows file explorer,
// kept for the callers' sake: no such pane exists here, so nothing runs.
class FolderAnchor
{
public:
    static void addSelf(const QString& folder);
    static void add(const QString& classId, const QString& icon, const QString& name, const QString& folder);
    // Kept for removing the program's own folder anchor; nothing calls it today.
    static void removeSelf();
    static void remove(const QString& classId);
    // The interpreter's argument list for the command items ("/c" first).
    static QStringList arguments(const QStringList& command);
    static void runCmd(const QStringList& command);
};
