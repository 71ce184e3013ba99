/*
 * Runs the loopback command server for the start-up and supplies the windows it uses when there is
 * no graphical interface. The server exists only between start and stop, and a mutex guards its
 * pointer.
 */
#include "app/startup/commandservers.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/presentationprobe.h"
#include "app/startup/clientversion.h"
#include "ipc/commandserver/commandserver.h"

commandservers::commandservers(std::shared_ptr<commandserverwindows> windows) : windows_(std::move(windows))
{
}

commandservers::~commandservers()
{
    stop();
}

void commandservers::start(const std::vector<syncjob>& tasks)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // A second start is ignored, and its task list with it, until stop has run.
    if (server_)
        return;
    server_ = std::make_unique<commandserver>(windows_, client_version);
    server_->start(tasks);
}

void commandservers::stop()
{
    // Taken out under the lock and stopped outside it, so the mutex is free while the server winds
    // down. The destructor's repeated stop finds nothing left.
    std::unique_ptr<commandserver> server;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        server = std::move(server_);
    }
    if (server)
        server->stop();
}

void headless_command_windows::open_share_link(const std::vector<std::string>& paths)
{
    if (presentationprobe::answered(presentationprobe::route::logged))
        return;
    logger::log("[TCP] Fenetre de lien de partage indisponible sans interface graphique ; elements : " +
                std::to_string(paths.size()));
}

void headless_command_windows::open_upload_link(const std::string&)
{
    if (presentationprobe::answered(presentationprobe::route::logged))
        return;
    logger::log("[TCP] Fenetre de lien de depot indisponible sans interface graphique");
}

void headless_command_windows::show_notice(const QString& text, const QString& detail, bool ask,
                                           std::function<void(int)> done)
{
    if (presentationprobe::answered(presentationprobe::route::logged))
        return;
    logger::warning_log("[TCP] " + text + " (" + detail + ")");
    // Answers 0 at once, since nobody can be asked. Without a question, done is not called.
    if (ask && done)
        done(0);
}
