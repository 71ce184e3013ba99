/*
 * Receives the GUI updater's signals and turns them into hook calls, log lines, notices or answers
 * on the message bus. start_gui_refresh() wires the signals and then starts the updater; stop()
 * ends it and refuses what is still waiting. Password requests gather in waiting_requests_ and
 * leave together through answer_requests(), so one dialog serves them all. Windows and the
 * start-up work come in as hooks, and a missing hook is tolerated.
 */
#include "gui/shell/tolvanemainwindow.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"
#include "gui/shell/changepasswordmodal.h"
#include "gui/shell/erroractions.h"
#include "gui/shell/guiupdater.h"
#include "gui/shell/invalidnamenotices.h"
#include "gui/shell/takenrecords.h"
#include "gui/shell/usernotices.h"
#include "model/helpermethods.h"
#include "storage/configurationmanager.h"

#include <QCoreApplication>
#include <QTimer>

TolvaneMainWindow::TolvaneMainWindow(hooks given, QObject* parent) : QObject(parent), hooks_(std::move(given))
{
    // A queued connection copies its arguments into an event, which Qt can do only for types it
    // knows. Without the registration under these names, such a call would be dropped with a
    // warning.
    qRegisterMetaType<std::string>("std::string");
    qRegisterMetaType<std::list<unsigned long long>>("std::list<unsigned long long>");
    qRegisterMetaType<std::list<std::string>>("std::list<std::string>");
    qRegisterMetaType<error_callback>("error_callback");
}

TolvaneMainWindow::~TolvaneMainWindow()
{
    // An owner that did not call stop() still gets the updater stopped and the requests answered
    // before the members are destroyed.
    stop();
}

// Fits the password_dialog hook: exec() returns 1 when the dialog is accepted, the value
// askUsrPasswordReset() takes as a reset.
int TolvaneMainWindow::run_password_dialog()
{
    ChangePasswordModal dialog(configurationmanager::get_instance(), nullptr);
    return dialog.exec();
}

void TolvaneMainWindow::start_gui_refresh()
{
    // stop() keeps the updater object, so a call after stop() returns here as well and does not
    // start it again.
    if (gui_updater_)
        return;
    logger::log("[DBG] Creation du Gui updater");
    gui_updater_ = std::make_unique<GuiUpdater>(hooks_.updater_sources ? hooks_.updater_sources()
                                                                       : guiupdater_sources::program());
    logger::log("[DBG] Gui updater ok");
    GuiUpdater* updater = gui_updater_.get();
    // Queued, so the slot runs later from this object's event loop and not inside the updater's
    // emit, whichever thread that comes from.
    connect(updater, &GuiUpdater::sendConnexionState, this, &TolvaneMainWindow::getConnexionState,
            Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyTransfers, this, &TolvaneMainWindow::notifyTransfers,
            Qt::QueuedConnection);
    // The exception among these connections: the slot runs inside the emit, on the emitting
    // thread. It must therefore leave GUI work to this object's thread, which
    // notifyInvalidFileName() does with a timer.
    const bool direct =
        static_cast<bool>(connect(updater, &GuiUpdater::notifyInvalidRemoteName, this,
                                  &TolvaneMainWindow::notifyInvalidFileNameSlot, Qt::DirectConnection));
    logger::log(std::string("[DEBUG] Direct signal connection result: ") + (direct ? "SUCCESS" : "FAILED"));
    connect(updater, &GuiUpdater::taskStopped, this, &TolvaneMainWindow::taskStopped, Qt::QueuedConnection);
    connect(updater, &GuiUpdater::taskAdded, this, &TolvaneMainWindow::taskAdded, Qt::QueuedConnection);
    connect(updater, &GuiUpdater::askAppToQuit, this, &TolvaneMainWindow::askAppToQuit, Qt::QueuedConnection);
    connect(updater, &GuiUpdater::askUsrPasswordReset, this, &TolvaneMainWindow::askUsrPasswordReset,
            Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyDlinkAsked, this, &TolvaneMainWindow::dlinkCreationAsked,
            Qt::QueuedConnection);
    connect(updater, &GuiUpdater::notifyUlinkAsked, this, &TolvaneMainWindow::ulinkCreationAsked,
            Qt::QueuedConnection);
    // The errors' retry and hide actions stay reachable until withdrawn.
    erroractions::instance()->follow(updater);
    // Finished transfers and added errors are told to the user.
    notices_ = std::make_unique<user_notices>();
    notices_->follow(updater);
    logger::log("[DBG] Plein de connects ok");
    // Started only after all the connections are made, so no early signal is lost.
    updater->start(QThread::InheritPriority);
    logger::log("[DBG] gui updater started");
}

void TolvaneMainWindow::stop()
{
    // The updater goes first, so it raises no further requests while the last ones are gathered
    // below.
    if (gui_updater_)
        gui_updater_->stop();
    // Requests still on the bus or waiting here: nobody will answer them now.
    std::list<unsigned long long> left;
    {
        const taken_records requests(msgdispatch::get_instance()->get(containerkeys::MSG_RESET_PASSWD, true));
        for (const taken_records::bus_record* request : requests.all()) {
            // Caught per record: one that cannot be read is logged and skipped, and the others
            // still get their answer.
            try {
                // A request without an id is kept as 0, which answer_requests() takes as "send no
                // id back".
                left.push_back(request->exists(businessmethods::reset_request_id_key)
                                   ? request->get<unsigned long long>(businessmethods::reset_request_id_key)
                                   : 0);
            } catch (const std::exception& e) {
                log_unreadable_record(containerkeys::MSG_RESET_PASSWD, e);
            }
        }
    }
    // Joins the ids just taken to those already waiting, so both are refused in one go.
    // answer_requests() then empties the list, so a dialog still open cannot answer the same ids a
    // second time.
    waiting_requests_.splice(waiting_requests_.end(), left);
    answer_requests(false);
}

void TolvaneMainWindow::getConnexionState(unsigned int state)
{
    // The first state other than never_connected starts the initialisation. The flag is set before
    // the hook runs, so later states, or one arriving during the hook, do not start it again.
    if (init_started_ || state == brinx::connectionstate::never_connected)
        return;
    init_started_ = true;
    if (hooks_.start_initialisation)
        hooks_.start_initialisation();
}

void TolvaneMainWindow::getInitialisationDone()
{
    initialising_ = false;
    logger::log("[APP] Initialisation terminee");
}

void TolvaneMainWindow::helperInstallationNeeded(bool installation)
{
    logger::log(internationalizationmanager::get_instance()->get_translation_for(
        installation ? "TV_GUI_HELPER_INSTALLATION_NEEDED" : "TV_GUI_HELPER_UPDATE_NEEDED"));
    // Waited for, as the installation script is; its result changes nothing.
    const bool installed = helpermethods::install_or_update_helper(true);
    logger::log(std::string("[GUI] Installation de l'assistant : ") + (installed ? "reussie" : "echouee"));
}

void TolvaneMainWindow::notifyTransfers(unsigned int nbtransfers)
{
    // The legacy popup would never be shown: only the log keeps the batch.
    logger::log("[GUI] Transferts termines : " + std::to_string(nbtransfers));
}

// Runs on the emitting thread because of its direct connection; only the path is used.
void TolvaneMainWindow::notifyInvalidFileNameSlot(unsigned int, const std::string& local_path,
                                                  const error_callback&)
{
    notifyInvalidFileName(local_path);
    logger::log("[DEBUG] notifyInvalidFileNameSlot called with path: " + local_path);
}

void TolvaneMainWindow::notifyInvalidFileName(const std::string& file_path)
{
    logger::log("[DEBUG] notifyInvalidFileName called with path: " + file_path);
    // With this object as context, the function runs in this object's thread even when the call
    // came from another one. The path is captured by value, since the caller's string may be gone
    // by then.
    QTimer::singleShot(0, this, [file_path] {
        logger::log("[DEBUG] Creating notification widget...");
        invalidnamenotices::instance()->add(
            QString::fromStdString(genericfilesystem::get_file_name(file_path)),
            QString::fromStdString(file_path));
        logger::log("[DEBUG] Notification kept for the tray popup");
    });
}

void TolvaneMainWindow::taskAdded(int) {}

void TolvaneMainWindow::taskStopped(int, bool) {}

void TolvaneMainWindow::askAppToQuit()
{
    QCoreApplication::quit();
}

void TolvaneMainWindow::markTransfersAsUnpaused()
{
    apimanager::get_instance()->set_paused(false);
}

void TolvaneMainWindow::dlinkCreationAsked(const std::list<std::string>& local_paths, int task_id)
{
    // Both are needed: a display to show the window on and a hook that runs it. Otherwise the
    // request ends as a log line with the number of elements.
    if (!hooks_.windows_shown || !hooks_.run_dlink_window) {
        logger::log("[GUI] Fenetre de lien de telechargement indisponible ; elements : " +
                    std::to_string(local_paths.size()));
        return;
    }
    hooks_.run_dlink_window(local_paths, task_id);
}

void TolvaneMainWindow::ulinkCreationAsked(const std::string& local_path, int task_id)
{
    if (!hooks_.windows_shown || !hooks_.run_ulink_window) {
        logger::log("[GUI] Fenetre de lien de depot indisponible : " + local_path);
        return;
    }
    hooks_.run_ulink_window(local_path, task_id);
}

// Collects the ids first, then lets a single dialog decide for all. If 5 and 7 arrive and 9
// follows while the dialog is open, accepting it answers all three with true.
void TolvaneMainWindow::askUsrPasswordReset(const std::list<unsigned long long>& requests)
{
    waiting_requests_.insert(waiting_requests_.end(), requests.begin(), requests.end());
    // Requests that come while the dialog is open get its answer too.
    if (dialog_open_)
        return;
    if (!hooks_.windows_shown || !hooks_.password_dialog) {
        logger::warning_log("[GUI] Mot de passe refuse : aucune fenetre ne peut le demander");
        answer_requests(false);
        return;
    }
    // The dialog runs its own event loop, in which this slot can be called again. The flag makes
    // such a call only add its ids and return, so no second dialog opens.
    dialog_open_ = true;
    const int result = hooks_.password_dialog();
    dialog_open_ = false;
    answer_requests(result == 1);
}

// Puts one response record per waiting id on the bus, then clears the list so that no request is
// answered twice.
void TolvaneMainWindow::answer_requests(bool reset)
{
    msgdispatch* bus = msgdispatch::get_instance();
    for (const unsigned long long id : waiting_requests_) {
        auto answer = std::make_unique<genericcontainer<std::string>>();
        answer->set(containerkeys::MSG_RESET_PASSWD_RESP, reset);
        if (id != 0)
            answer->set(std::string(businessmethods::reset_request_id_key), id);
        // The record is given up to the bus here; until then the unique_ptr frees it should a
        // set() throw.
        bus->add(answer.release());
    }
    waiting_requests_.clear();
}
