/*
 * Compares the first argument with the known maintenance words and tells the caller whether to go
 * on starting. The routines run to their end inside the call and stop the start; the words that
 * only adjust a setting, an unknown word or no argument let it continue.
 */
#include "app/maintenance/cmdlineparser.h"

#include "app/maintenance/conflictdeleter.h"
#include "app/maintenance/dltorootdeleter.h"
#include "app/maintenance/eventnumbersdeleter.h"
#include "app/maintenance/junkfilesdeleter.h"
#include "app/maintenance/path_precomposition.h"
#include "app/maintenance/routinelog.h"
#include "app/maintenance/startoptions.h"
#include "app/maintenance/strictnumber.h"
#include "app/maintenance/threads_number.h"

#include <exception>
#include <string>

namespace {

// One run of a routine; whatever it raises, the process still ends normally.
template <typename Routine> bool run(int argc, char** argv)
{
    // The routine is built inside the try as well, so an exception from its constructor is logged
    // like one from start. The result is false either way, so a failed routine does not lead into
    // a normal start.
    try {
        Routine routine;
        routine.start(argc, argv);
    } catch (const std::exception& error) {
        routinelog::line(LoggingLevel::ERROR, std::string("[Ini] Routine interrompue : ") + error.what());
    }
    return false;
}

} // namespace

bool cmdlineparser::handle_command_line(int argc, char** argv)
{
    if (argc <= 1)
        return true;
    const std::string word = argv[1];
    if (word == "conflict")
        return run<conflictdeleter>(argc, argv);
    if (word == "junkfiles")
        return run<junkfilesdeleter>(argc, argv);
    if (word == "dltoroot")
        return run<dltorootdeleter>(argc, argv);
    if (word == "resetevents")
        return run<eventnumbersdeleter>(argc, argv);
    if (word == "pathprecomposition")
        return run<path_precomposition>(argc, argv);
    if (word == "threadsnumber") {
        threads_number().start(argc, argv);
        return true;
    }
    // "calltimeout 30" sets 30 seconds; a missing or refused number, 0 or an extra argument leaves
    // the timeout as it was, and the start goes on.
    if (word == "calltimeout") {
        // A wait of no second at all would end every call at once.
        const auto seconds = argc == 3 ? strictnumber::read(argv[2], 3600) : std::nullopt;
        if (seconds && *seconds != 0)
            startoptions::set_call_timeout(static_cast<unsigned int>(*seconds));
        return true;
    }
    if (word == "sudo") {
        routinelog::line(LoggingLevel::INFO, "[APP] Brindlecove Ruved est lance en mode SuperUser");
        startoptions::set_superuser_mode(true);
    }
    return true;
}
