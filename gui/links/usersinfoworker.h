#pragma once

#include "gui/links/linkrecords.h"

#include <QObject>

// Runs the users search off the GUI thread, on the share-link controller's
// worker thread, with a copy of the signed-in API client.
class UsersInfoWorker : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void usersInfoFetched(const UsersSearchResult& users);

public slots:
    void fetchUsersInfo(const QString& text);
};
