#pragma once

// Level of a log call, compared as a signed integer against the minimum.
enum class LoggingLevel : int
{
    ALL = 0,
    DEBUG = 1,
    INFO = 2,
    WARN = 3,
    ERROR = 4,
    FATAL = 5,
    NONE = 6
};

namespace guilogging {
// What a log call asks the user interface to do with its text.
enum guilogging : int
{
    NO_GUI = 0,   // not forwarded
    TRANSFER = 1, // transfer notice, grouped into one notification
    LOCK = 2,     // lock notice
    STATUS = 3,   // status text of the menu; also marked "[GUI] " in the log
    ERROR = 4     // error message shown to the user
};
} // namespace guilogging
