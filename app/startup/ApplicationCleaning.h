#pragma once

#include <QObject>

// The clean-up when the application quits: the files other local programs
// use to find it go, locked files become writable again, the overlay helper
// forgets the folders and the file manager redraws everything.
class ApplicationCleaning : public QObject
{
    Q_OBJECT

public:
    static void application_exit_function();

public slots:
    void OnQuit();
};
