#pragma once

// The program entry's call into the maintenance command line, once the log
// is open: loads the texts and, unless the first-run setup is still needed
// (no configuration yet, the word is then ignored), runs the routine that
// argv[1] names. False when a routine ran and the process is to end with 0.
bool run_maintenance_command_line(int argc, char** argv);
