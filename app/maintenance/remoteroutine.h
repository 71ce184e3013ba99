#pragma once

#include "api/apifunctions.h"

#include <memory>
#include <string>

class FolderInfoCustom;

// What the command line asks of a routine that works on the platform's tree.
struct remotearguments
{
    bool fix = false;
    long long folder_id = 0; // 0: no folder given
    bool invalid = false;
};

// The common frame of the routines that clean a folder tree of the platform:
// reads "<word> [fix] [folder id]", signs in once with the stored
// configuration, lists the folder (the account's first root by default) and
// hands the tree to the routine's own analysis. Deletions happen only with
// "fix" and only on entries of the listed tree.
class remoteroutine
{
public:
    virtual ~remoteroutine() = default;
    remoteroutine(const remoteroutine&) = delete;
    remoteroutine& operator=(const remoteroutine&) = delete;

    // argv[0] the program, argv[1] the routine word.
    void start(int argc, char** argv);
    void set_api(const apifunctions& api);
    void launch_detection(long long folder_id, bool fix);

    // argc 2 to 4 only; anything after "fix" must be an id that fits a
    // positive 64-bit platform id.
    static remotearguments read_arguments(int argc, char** argv);

protected:
    explicit remoteroutine(const char* header_key);
    // The routine's own work on the listed tree (never null).
    virtual void analyse_tree(FolderInfoCustom* tree, bool fix) = 0;

    apifunctions api;

private:
    void run(const remotearguments& arguments);

    const char* header_key;
};
