/*
 * Answers the badge helper's calls on Linux, where installing, loading and unloading only write a
 * log line and succeed. The system check uses a replaceable version source, which a mutex guards
 * because it may be set from another thread.
 */
#include "model/helpermethods.h"

#include "MiscClasses/logger.h"
#include "MiscClasses/macoswrapper.h"

#include <iostream>
#include <mutex>

namespace {

std::mutex& source_mutex()
{
    // A function-local static is built at the first call, so it is ready even for callers that run
    // during static initialisation.
    static std::mutex mutex;
    return mutex;
}

helpermethods::version_source& source_slot()
{
    static helpermethods::version_source source;
    return source;
}

} // namespace

bool helpermethods::helper_status(bool& installed, bool& loaded)
{
    return macoswrapper::helper_status(installed, loaded);
}

bool helpermethods::install_or_update_helper(bool)
{
    logger::log("[APP] Assistant de pastilles : rien a installer sous Linux");
    return true;
}

bool helpermethods::load_helper()
{
    return install_or_update_helper(true);
}

bool helpermethods::unload_helper()
{
    // The argument is ignored by the callee, so unloading succeeds just as loading does.
    return install_or_update_helper(false);
}

void helpermethods::set_version_source(version_source source)
{
    std::lock_guard<std::mutex> lock(source_mutex());
    // Passing an empty function removes the source and brings back the default answer.
    source_slot() = std::move(source);
}

bool helpermethods::is_os_supported()
{
    version_source source;
    {
        // The source is copied under the lock but called after its release, so it may itself call
        // set_version_source without a deadlock.
        std::lock_guard<std::mutex> lock(source_mutex());
        source = source_slot();
    }
    int major = 0;
    int minor = 0;
    int patch = 0;
    if (source)
        source(major, minor, patch);
    else
        macoswrapper::get_mac_os_x_version(major, minor, patch);
    std::cout << "OS Version is: " << major << "." << minor << "." << patch << std::endl;
    if (!source)
        return true;
    // With a source set, 10.8 is refused while 10.9 and 11.0 are accepted; patch plays no part.
    return major > 10 || (major == 10 && minor >= 9);
}
