#pragma once

// Whether the program tells the local helper services (the overlay helper on
// 127.0.0.1:7070 and the file-manager refresher) about its sync folders and
// changed paths. Off by default: nothing provides these services here, and
// any local user could listen on their ports and read the paths.
class localhelpers
{
public:
    static bool enabled();
    static void set_enabled(bool on);
};
