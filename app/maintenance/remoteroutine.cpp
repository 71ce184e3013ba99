/*
 * Turns the command-line arguments into a fix flag and a folder id, connects, lists that folder
 * and hands the tree to the derived class. Each step of the run returns early with a log line when
 * it fails, so the analysis sees only a tree from a successful listing. The API object must be set
 * before the detection starts, since both the listing and the deletions go through it.
 */
#include "app/maintenance/remoteroutine.h"

#include "api/apimanager.h"
#include "app/maintenance/routinelog.h"
#include "app/maintenance/strictnumber.h"
#include "model/FolderInfoCustom.h"
#include "storage/configurationmanager.h"

#include <cstdint>
#include <limits>

namespace {

// The limit is the largest signed 64-bit value, so the cast below cannot turn a large id negative.
// On failure folder_id stays 0 and invalid is set.
remotearguments read_folder_id(const char* text, bool fix)
{
    remotearguments arguments;
    arguments.fix = fix;
    const auto id =
        strictnumber::read(text, static_cast<std::uint64_t>(std::numeric_limits<long long>::max()));
    if (id)
        arguments.folder_id = static_cast<long long>(*id);
    else
        arguments.invalid = true;
    return arguments;
}

} // namespace

// Only the pointer is kept, so the key must outlive the routine, as a string literal does.
remoteroutine::remoteroutine(const char* header_key) : header_key(header_key) {}

// After the routine word, "fix 42" gives fix with folder 42, "42" only reports on folder 42, and
// "fix" alone works on the default folder. "42 fix" is invalid because "fix" has to come first.
// With no further word the defaults stand: no fix, no folder.
remotearguments remoteroutine::read_arguments(int argc, char** argv)
{
    const bool fix_first = argc >= 3 && std::string(argv[2]) == "fix";
    if (argc == 3)
        return fix_first ? remotearguments{true, 0, false} : read_folder_id(argv[2], false);
    if (argc == 4) {
        if (!fix_first)
            return remotearguments{false, 0, true};
        return read_folder_id(argv[3], true);
    }
    return remotearguments{};
}

void remoteroutine::start(int argc, char** argv)
{
    if (argc < 2 || argc > 4)
        return;
    routinelog::key(LoggingLevel::INFO, header_key);
    // An early return inside run still leads to the footer.
    run(read_arguments(argc, argv));
    routinelog::footer();
}

void remoteroutine::run(const remotearguments& arguments)
{
    if (arguments.invalid) {
        routinelog::key(LoggingLevel::ERROR, "TV2_PROCEDURE_INVALID_ARGS");
        return;
    }
    apimanager* manager = apimanager::get_instance();
    if (manager->get_connection_state() == brinx::connectionstate::never_connected) {
        routinelog::key(LoggingLevel::ERROR, "TV2_PROCEDURE_INVALID_CFG");
        return;
    }
    const userconfig config = configurationmanager::get_instance()->get_config();
    if (manager->connect(config, false) != 0) {
        routinelog::key(LoggingLevel::WARN, "TV2_CONNECTING_LOGINPASSWORD_ERROR2");
        return;
    }
    const accountinfos account = manager->get_account();
    // Guards the call to front() below, which is undefined on an empty list.
    if (account.roots.empty()) {
        routinelog::key(LoggingLevel::ERROR, "TV2_PROCEDURE_INVALID_CFG");
        return;
    }
    set_api(manager->get_api());
    // A typed "0" reads as a valid number but equals the "not given" value, so it also selects the
    // first root.
    launch_detection(arguments.folder_id != 0 ? arguments.folder_id : account.roots.front(), arguments.fix);
}

void remoteroutine::set_api(const apifunctions& api)
{
    this->api = api;
}

void remoteroutine::launch_detection(long long folder_id, bool fix)
{
    const std::string id = std::to_string(folder_id);
    routinelog::key(LoggingLevel::INFO, "TV2_REMOTEFOLDER_LISTING", std::string("Ini"), id);
    const std::pair<FolderInfoCustom*, ApiResponse> listed =
        api.get_folder_infos(folder_id, -1, apifunctions::Minimal);
    // Owned before the answer is tested, so a tree that arrives with an error is freed as well.
    std::unique_ptr<FolderInfoCustom> tree(listed.first);
    if (listed.second != ApiResponse::Ok) {
        const std::string reason =
            routinelog::text(listed.second == ApiResponse::Forbidden ? "TV2_PROCEDURE_PERMISSION_DENIED"
                                                                     : "TV2_PROCEDURE_UNKNOWN_ERROR");
        routinelog::key(LoggingLevel::ERROR, "TV2_PROCEDURE_LISTING_ERROR", id, reason);
        return;
    }
    // A successful answer without a tree becomes an empty folder, which keeps the promise that the
    // analysis never gets null.
    if (!tree)
        tree = std::make_unique<FolderInfoCustom>();
    analyse_tree(tree.get(), fix);
}
