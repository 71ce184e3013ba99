#pragma once

#include <QString>

// The platform's public configuration, with the values that hold when the
// platform leaves a member out.
class serverconfig
{
public:
    bool lock_read = true;
    bool second_flag = true; // not sent by the platform
    unsigned int init_thread = 2;
    unsigned int presync_thread = 2;
    unsigned int sync_thread = 2;
    bool server = true;
    int dlink_min_length = 32;
    bool rights = true;
    bool watermark = false;
    QString version; // the version header of the same answer
    int forced_depth = -1;
};
