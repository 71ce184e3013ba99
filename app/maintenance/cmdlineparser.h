#pragma once

// Reads the maintenance word of the command line (argv[1]). Called once on
// the main thread, before the windows and the start-up thread exist.
class cmdlineparser
{
public:
    // False when a maintenance routine ran and the process is to end with 0;
    // true when the normal start goes on (possibly adjusted: "sudo",
    // "threadsnumber").
    static bool handle_command_line(int argc, char** argv);
};
