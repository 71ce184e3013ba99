#pragma once

#include <QString>
#include <string>

// What answered a request for the public configuration, to tell the user.
struct serveranswer
{
    std::string address;     // the address asked
    unsigned int status = 0; // the HTTP status, 0 without an answer
    std::string failure;     // without an answer: why
};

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
