/*
 * Runs the start-up thread and its orderly end. The constructor fills the shell, server and window
 * slots, start_main() launches the thread and ties its signals to the shell and to the status
 * file, and stop() takes it all down in a fixed order. The phase_ value carries the thread's
 * outcome to the status source.
 */
#include "app/startup/startupruntime.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/stoprequest.h"
#include "api/apimanager.h"
#include "app/startup/commandservers.h"
#include "app/startup/guishell.h"
#include "app/startup/linkwindows.h"
#include "app/startup/startupseams.h"
#include "app/startup/startupshell.h"
#include "engine/EventManager.h"
#include "gui/shell/displaymode.h"
#include "gui/shell/guiupdater.h"
#include "lifecycle/applicationinitialisation.h"
#include "model/state_manager.h"

#include "MiscClasses/logger.h"

#include <QCoreApplication>
#include <chrono>
#include <dirent.h>
#include <fstream>
#include <thread>

namespace {

// Threads of the process (main thread and log writer included).
std::size_t running_threads()
{
    // The directory has one entry per thread; names starting with a dot are "." and "..". The
    // count is 0 when it cannot be opened.
    std::size_t count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir))
            if (entry->d_name[0] != '.')
                ++count;
        closedir(dir);
    }
    return count;
}

// The names of the process's threads, for the exit log.
std::string thread_names()
{
    std::string names;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.')
                continue;
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            std::getline(comm, name);
            names += (names.empty() ? "" : ", ") + name;
        }
        closedir(dir);
    }
    return names;
}

} // namespace

startupruntime::startupruntime()
{
    // A shell put in the slot beforehand is kept, and so are local servers below.
    if (!startupshell_slot().get())
        startupshell_slot().install(std::make_shared<gui_shell>(
            [this] { start_main(); },
            [] { QMetaObject::invokeMethod(QCoreApplication::instance(), "quit", Qt::QueuedConnection); }));
    if (!localservers_slot().get())
        localservers_slot().install(std::make_shared<commandservers>(
            std::make_shared<link_command_windows>(&displaymode::windows_shown)));
    install_window_seams();
}

startupruntime::~startupruntime()
{
    stop();
}

void startupruntime::start_main()
{
    // A call made while the state is still "never connected" does nothing and leaves thread_
    // empty, so a later call can start the thread.
    if (thread_ ||
        apimanager::get_instance()->get_connection_state() == brinx::connectionstate::never_connected)
        return;
    thread_ = std::make_unique<InitThread>();
    const std::shared_ptr<startupshell> shell = startupshell_slot().get();
    // Connected before start(), so no signal is missed. The lambdas hold the shell by shared
    // pointer, which keeps it alive as long as the connections.
    QObject::connect(thread_.get(), &InitThread::sendInitialisationDone,
                     [shell] { shell->initialisation_done(); });
    // With no receiver object the lambda runs in the thread that emits the signal, which is why
    // phase_ is atomic.
    QObject::connect(thread_.get(), &InitThread::sendInitialisationDone, [this] { phase_ = phase::started; });
    QObject::connect(thread_.get(), &InitThread::finished, [this] {
        if (!thread_->succeeded())
            phase_ = phase::failed;
    });
    QObject::connect(thread_.get(), &InitThread::helperInstallationNeeded,
                     [shell](bool needed) { shell->helper_installation_needed(needed); });
    QObject::connect(thread_.get(), &InitThread::deletedFileAfterInit,
                     [shell](const std::string& report) { shell->deleted_files_after_init(report); });
    thread_->start();
    // The file's constructor looks at once, so the first status is written here, after the thread
    // was started.
    status_ = std::make_shared<run_status_file>(status_path(), [this] {
        // Loaded once, so that started and failed come from the same moment and cannot both be
        // true.
        const phase now = phase_.load();
        return read_run_status(now == phase::started, now == phase::failed);
    });
    // Looked at on every refresh of the GUI updater: no timer of its own.
    guiupdater_follower_slot().install(
        std::make_shared<guiupdater_follower>([status = status_] { status->look(); }));
}

std::string startupruntime::status_path()
{
    return filesystem::get_application_base_directory() + "status.txt";
}

void startupruntime::stop()
{
    // The destructor calls stop() too; after an explicit stop it has nothing left to do.
    if (stopped_)
        return;
    stopped_ = true;
    if (const std::shared_ptr<startupshell> shell = startupshell_slot().get())
        shell->stop();
    // Has to come before the wait() below: a sign-in pause ends on this request, and the join
    // would otherwise sit through it.
    stoprequest::instance().request();
    if (status_) {
        // The follower goes first, then the last status is written while the engine that the
        // source reads is still running.
        guiupdater_follower_slot().install(nullptr);
        status_->stop();
    }
    // The steps below concern threads that come from the start-up thread; without it there are
    // none to end.
    if (!thread_)
        return;
    // quit() asks the event loop to end, wait() blocks until the thread has.
    thread_->quit();
    thread_->wait();
    applicationinitialisation::getInstance()->stop_started_threads();
    // The coordinator was made by the start-up thread's seams.
    QThread* coordinator = EventManager::getInstance()->coordinatorThread();
    coordinator->quit();
    coordinator->wait();
    EventManager::getInstance()->stopEngineThreads();
    // Comes after the start-up and coordinator threads are joined, so neither can still be using
    // it.
    state_manager::dispose();
    // A joined thread can still be ending in the kernel for a moment.
    std::size_t left = running_threads();
    // Ends at the first round that finds the count unchanged, after 50 rounds (half a second of
    // sleep) at the latest. Counts of 9, 7 and 7 end it in the second round with 7 left.
    for (int round = 0; round < 50; ++round) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const std::size_t now = running_threads();
        if (now == left)
            break;
        left = now;
    }
    logger::log("[APP] Fils d'execution du demarrage arretes ; fils restants : " + std::to_string(left));
    logger::log("[DBG] Fils restants : " + thread_names());
}
