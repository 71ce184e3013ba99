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
    // Set once this process holds the instance lock. Only the running
    // instance starts a command server, so a port file it finds at its exit
    // is its own or one left by an earlier run; any other process removes
    // the file only when it holds the port that process wrote.
    static void set_running_instance(bool running);

public slots:
    void OnQuit();
};
