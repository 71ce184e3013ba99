#pragma once

#include <QThread>
#include <string>

// The start-up thread: creates the singletons, installs the seams, runs the
// application initialisation and then serves the Qt objects made on it in
// its own event loop until the program quits.
class InitThread : public QThread
{
    Q_OBJECT

public:
    InitThread() = default;
    // Whether the initialisation answered true (valid once it ran).
    bool succeeded() const { return succeeded_; }

signals:
    void sendInitialisationDone();
    void helperInstallationNeeded(bool needed);
    void deletedFileAfterInit(std::string report);

protected:
    void run() override;

private:
    bool succeeded_ = false;
};
