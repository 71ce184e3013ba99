// The last step of the self-update: the user's consent, the update script's
// start, and the program's end.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/macoswrapper.h"
#include "platform/atomic_file.h"
#include "platform/launcher.h"
#include "platform/services.h"
#include "platform/trusted_script.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cerrno>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string text(const std::string& key)
{
    return internationalizationmanager::get_instance()->get_translation_for(key);
}

std::string beside_executable(const char* name)
{
    const std::string folder = platform::services().program_directory();
    return folder.empty() ? std::string() : folder + "/" + name;
}

// A script or program we run: a regular file of ours (or root's) that nobody
// else may write.
bool trusted(const std::string& path)
{
    struct stat info = {};
    if (path.empty() || ::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    return (info.st_uid == ::getuid() || info.st_uid == 0) && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool read_whole(int fd, std::string& content)
{
    char buffer[8192];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof(buffer));
        if (got == 0)
            return true;
        if (got < 0 && errno != EINTR)
            return false;
        if (got > 0)
            content.append(buffer, static_cast<std::size_t>(got));
    }
}

macoswrapper::update_user current_user()
{
    const std::shared_ptr<const macoswrapper::update_user> installed = macoswrapper::update_user_slot().get();
    return installed ? *installed : macoswrapper::update_user();
}

} // namespace

void copyUpdateScript(const std::string& source, const std::string& destination)
{
    // Checked by the walk the restart scripts get (no link on the way, no
    // folder or file others may change), and copied from that same open
    // file; a fresh file renamed into place: a link left at the destination
    // is replaced, never written through.
    std::string reason;
    const std::unique_ptr<platform::trusted_script> script = platform::trusted_script::open(source, reason);
    std::string content;
    if (!script || !read_whole(script->descriptor(), content) ||
        !platform::write_file_atomically(destination, content, 0700))
        throw std::runtime_error("Failed to copy update script from " + source + " to " + destination +
                                 (reason.empty() ? std::string() : " (" + reason + ")"));
}

serviceslot<const macoswrapper::update_user>& macoswrapper::update_user_slot()
{
    static serviceslot<const update_user> slot;
    return slot;
}

bool macoswrapper::launchUpdate(const std::string& path)
{
    if (path.empty())
        throw std::runtime_error("Invalid DMG path");
    const update_user user = current_user();
    if (!user.ask_install || !user.ask_install()) {
        std::cout << "Update canceled by the user." << std::endl;
        return false;
    }
    // A folder we cannot write would leave the old program in place, to be
    // offered the same update again at its next start.
    const std::string program_folder = platform::services().program_directory();
    if (program_folder.empty() || ::access(program_folder.c_str(), W_OK) != 0)
        throw std::runtime_error("Program folder not writable: " + program_folder);
    const std::string source = beside_executable("updateScript.sh");
    const std::string copy = filesystem::get_application_base_directory() + "updateScript.sh";
    try {
        copyUpdateScript(source, copy);
    } catch (const std::exception& error) {
        throw std::runtime_error(std::string("Error copying script: ") + error.what());
    }
    // Its status is not looked at: /bin/sh runs the script either way.
    ::chmod(copy.c_str(), 0700);
    if (user.tell)
        user.tell(text("TV_UPDATE_IN_PROGRESS"), text("TV_UPDATE_CLOSING_APP"));
    if (!platform::services().launcher()->start_detached("/bin/sh", {copy, path, program_folder}))
        throw std::runtime_error("Failed to launch update script.");
    std::cout << "Update script launched successfully. Exiting app." << std::endl;
    // The event loop ends normally: the exit clean-up lets the locks and the
    // port files go before the process ends.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, "quit", Qt::QueuedConnection);
    return true;
}

bool macoswrapper::install_update(const std::string& path)
{
    const std::string updater = beside_executable("TolvaneUpdater");
    if (!trusted(updater))
        return false;
    return platform::services().launcher()->run(updater, {"update", path}) == 0;
}

bool macoswrapper::restart_application()
{
    const std::string updater = beside_executable("TolvaneUpdater");
    if (!trusted(updater))
        return false;
    return platform::services().launcher()->start_detached(updater, {"restart"});
}
