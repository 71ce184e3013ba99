/*
 * Runs the steps that withdraw this process from the other programs on the machine, either from
 * the quit slot or by a direct call. Which port file removal is used depends on the
 * running-instance flag, which has to be set before the exit.
 */
#include "app/startup/ApplicationCleaning.h"

#include "MiscClasses/macoswrapper.h"
#include "ipc/FileExplorerRefresher.h"
#include "ipc/externalconfig.h"
#include "ipc/overlayhelper.h"
#include "model/brindlecovelocks.h"

#include <atomic>
#include <cstdlib>
#include <exception>
#include <iostream>

void ApplicationCleaning::OnQuit()
{
    application_exit_function();
}

namespace {

// False until set, so a process that quits early removes only a port file of its own.
std::atomic<bool> running_instance{false};

} // namespace

void ApplicationCleaning::set_running_instance(bool running)
{
    running_instance.store(running);
}

void ApplicationCleaning::application_exit_function()
{
    if (running_instance.load())
        externalconfig::delete_tcp_server_port();
    else
        externalconfig::delete_own_tcp_server_port();
    externalconfig::delete_states_cache_location();
    brindlecovelocks::get_instance()->unlock_all();
    int major = 0, minor = 0, patch = 0;
    macoswrapper::get_mac_os_x_version(major, minor, patch);
    std::cout << "OS Version is: " << major << "." << minor << "." << patch << std::endl;
    if (overlayhelper::supported())
        overlayhelper::send({overlayhelper::clear_command});
    // The redraw is asked for last, after the locks are released and the overlay helper has been
    // told to clear.
    FileExplorerRefresher refresher;
    refresher.notify_os_of_changes();
    refresher.dispose();
}
