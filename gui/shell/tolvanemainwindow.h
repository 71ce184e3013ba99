#pragma once

#include "errors/error_callback.h"
#include "gui/shell/guiupdater.h"

#include <QObject>
#include <functional>
#include <list>
#include <memory>
#include <string>

// The controller of the first-generation interface, a plain object without a
// window: it owns the GUI updater, starts the start-up once the account is
// known, answers password-reset requests, records invalid-name notices, runs
// the helper's installation and the first-generation link windows asked for,
// and quits when asked.
class user_notices;

class TolvaneMainWindow : public QObject
{
    Q_OBJECT
public:
    struct hooks
    {
        // Starts the start-up thread (once).
        std::function<void()> start_initialisation;
        // Runs the password-expired dialog; 1 when it ended accepted.
        std::function<int()> password_dialog;
        // False when no window can be shown (no display): requests are
        // answered at once.
        bool windows_shown = true;
        // What the updater reads (the program's when empty).
        std::function<guiupdater_sources()> updater_sources;
        // Run the first-generation download-link window for local files and
        // the upload-link window for a local folder of a task, and return
        // once they closed. Empty: the request is logged.
        std::function<void(const std::list<std::string>& local_paths, int task_id)> run_dlink_window;
        std::function<void(const std::string& local_path, int task_id)> run_ulink_window;
    };

    explicit TolvaneMainWindow(hooks given, QObject* parent = nullptr);
    ~TolvaneMainWindow() override;

    // Creates, wires and starts the GUI updater, once.
    void start_gui_refresh();
    // Stops and joins the updater and answers every waiting password request
    // with no (the program quits).
    void stop();
    GuiUpdater* updater() const { return gui_updater_.get(); }
    user_notices* notices() const { return notices_.get(); }
    bool initialising() const { return initialising_; }
    bool initialisation_started() const { return init_started_; }

    // The program's password-expired dialog (ChangePasswordModal).
    static int run_password_dialog();

public slots:
    void getConnexionState(unsigned int state);
    void getInitialisationDone();
    void helperInstallationNeeded(bool installation);
    void notifyTransfers(unsigned int nbtransfers);
    void notifyInvalidFileNameSlot(unsigned int error_id, const std::string& local_path,
                                   const error_callback& callbacks);
    void notifyInvalidFileName(const std::string& file_path);
    void taskAdded(int task_id);
    void taskStopped(int task_id, bool persistent);
    void askAppToQuit();
    void askUsrPasswordReset(const std::list<unsigned long long>& requests);
    void markTransfersAsUnpaused();
    void dlinkCreationAsked(const std::list<std::string>& local_paths, int task_id);
    void ulinkCreationAsked(const std::string& local_path, int task_id);

private:
    void answer_requests(bool reset);

    hooks hooks_;
    std::unique_ptr<GuiUpdater> gui_updater_;
    std::unique_ptr<user_notices> notices_;
    bool init_started_ = false;
    bool initialising_ = true;
    bool dialog_open_ = false;
    std::list<unsigned long long> waiting_requests_;
};
