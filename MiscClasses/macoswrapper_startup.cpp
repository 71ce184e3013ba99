// Launch at login and the helper tool of the desktop bridge.
#include "MiscClasses/macoswrapper.h"

#include "platform/autostart.h"
#include "platform/launcher.h"
#include "platform/services.h"

#include <iostream>
#include <sys/stat.h>

namespace {

// Stands for the bundle identifier in the messages: the autostart entry's name.
const char* const autostart_name = "brindlecove-ruved";

// Links are followed, so a link to a regular file passes, while a folder or a missing path does
// not.
bool is_file(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An unknown program folder gives "", which callers must test for; joining it anyway would name a
// file in the root folder.
std::string bundled(const char* name)
{
    const std::string folder = platform::services().program_directory();
    return folder.empty() ? std::string() : folder + "/" + name;
}

} // namespace

bool macoswrapper::is_launched_at_startup()
{
    if (platform::services().autostart()->is_enabled()) {
        std::cout << "Found Launch Agent: " << platform::xdg_autostart::desktop_file() << std::endl;
        return true;
    }
    std::cout << "No Launch Agent found for: " << autostart_name << std::endl;
    return false;
}

// An unknown program path ends the call before the entry is touched, whether enabling or
// disabling.
void macoswrapper::set_launch_at_startup(bool enable)
{
    const std::string program = platform::executable_path();
    if (program.empty()) {
        std::cout << "Error: Could not get required bundle information" << std::endl;
        return;
    }
    std::cout << "Setting launch at startup: " << (enable ? "true" : "false") << " for app: " << program
              << std::endl;
    const auto autostart = platform::services().autostart();
    if (enable) {
        if (autostart->enable(program))
            std::cout << "Successfully created Launch Agent: " << platform::xdg_autostart::desktop_file()
                      << std::endl;
        else
            std::cout << "Failed to create Launch Agent plist: Unknown error" << std::endl;
        return;
    }
    // Disabling what is not enabled is no error: nothing is removed and no result is printed.
    if (!autostart->is_enabled())
        return;
    if (autostart->disable())
        std::cout << "Successfully removed Launch Agent" << std::endl;
    else
        std::cout << "Failed to remove Launch Agent: Unknown error" << std::endl;
}

bool macoswrapper::helper_status(bool& installed, bool& loaded)
{
    installed = true;
    loaded = true;
    return true;
}

// Existence is checked before trust, so that a missing script and a writable one give different
// messages. The script is passed to bash as an argument, so it needs no execute bit.
bool macoswrapper::install_or_update_helper(bool)
{
    std::cout << "Calling install_or_update_helper : " << std::endl;
    const std::string script = bundled("postInstall.sh");
    if (script.empty() || !is_file(script)) {
        std::cout << "Script not found at path: " << script << std::endl;
        return false;
    }
    // A script others could rewrite would run their code as us.
    if (!platform::is_trusted_program(script)) {
        std::cout << "Error running script: writable by group or others: " << script << std::endl;
        return false;
    }
    // The launcher sends the script's output to the null device, so it can
    // never stall on a full pipe.
    const int status = platform::services().launcher()->run("/bin/bash", {script});
    // A negative status means bash never started. Zero is success, and a positive value is the
    // script's own exit code, printed for diagnosis.
    if (status < 0) {
        std::cout << "Error running script: could not start /bin/bash" << std::endl;
        return false;
    }
    if (status == 0) {
        std::cout << "Script executed successfully." << std::endl;
        return true;
    }
    std::cout << "Script failed with exit code: " << status << std::endl;
    return false;
}

bool macoswrapper::load_helper()
{
    return install_or_update_helper(true);
}

bool macoswrapper::unload_helper()
{
    return install_or_update_helper(false);
}

bool macoswrapper::uninstall_helper()
{
    return install_or_update_helper(false);
}

// The status request also runs the program with "check"; only the reading of the exit code
// differs. The two flags are written for a status request alone, so after a check or an uninstall
// they hold whatever the caller put there.
bool macoswrapper::helper_communication(helper_enum request, bool& installed, bool& loaded)
{
    const std::string program = bundled("TolvaneHelperInstaller");
    if (program.empty())
        return false;
    const int status =
        platform::services().launcher()->run(program, {request == uninstall ? "uninstall" : "check"});
    if (status < 0)
        return false;
    if (request == check || request == uninstall)
        return status == 0;
    // Exit code 88 sets installed and clears loaded, 87 does the reverse, and another code such as
    // 0 clears both. The call still returns true, since the program did answer.
    installed = status == 88;
    loaded = status == 87;
    return true;
}

int macoswrapper::execute_with_privileges(const std::vector<std::string>& command)
{
    // The first element of the list is the program sudo runs and the rest are its arguments. No
    // shell splits them, so a space inside an element stays part of it.
    const int status = platform::services().launcher()->run("sudo", command);
    std::cout << "Helper command executed with ret_code: " << status << std::endl;
    return status;
}
