#pragma once

#include "MiscClasses/loggingtypes.h"

#include <QObject>
#include <string>

class LocalEventEntity;
class RemoteEventEntity;

// Carries out one download or one upload on the caller's own thread, the
// twin of the pool worker's sequences with fewer failure branches and no
// error kinds left in the event. Nothing in the client calls it: every
// transfer goes through the pool. Both return true when the event is
// finished and false when it may be tried again.
class FileTransferManager : public QObject
{
    Q_OBJECT

public:
    explicit FileTransferManager(QObject* parent = nullptr);

    bool downloadFile(RemoteEventEntity* event, bool checkVersion);
    bool uploadFile(LocalEventEntity* event, bool checkVersion);

    void log(RemoteEventEntity* event, const std::string& message, const std::string& name,
             LoggingLevel level, guilogging::guilogging gui) const;
    void log(LocalEventEntity* event, const std::string& message, LoggingLevel level,
             guilogging::guilogging gui) const;
};
