#pragma once

#include <functional>
#include <string>
#include <utility>

// Log lines of the database layer. They go to the program's logger; a test can
// also watch them (every retry wait must be visible), through set_observer.
namespace dblog {

// Same numbering as the logger's levels.
enum level : int
{
    debug = 1,
    info = 2,
    warn = 3,
    error = 4,
    fatal = 5
};

void write(level lvl, const std::string& text);

// Text of a message key of the base language set, each argument replacing the
// first "%s" still in the text.
std::string tr(const std::string& key);
std::string tr(const std::string& key, const std::string& a);
std::string tr(const std::string& key, const std::string& a, const std::string& b);

// Logs the translated key.
inline void key(level lvl, const std::string& k)
{
    write(lvl, tr(k));
}
inline void key(level lvl, const std::string& k, const std::string& a)
{
    write(lvl, tr(k, a));
}
inline void key(level lvl, const std::string& k, const std::string& a, const std::string& b)
{
    write(lvl, tr(k, a, b));
}

// SQL failure report of the Qt file log (output 1).
void sql_error(const std::string& sql, const std::string& sqlite_message);

using observer = std::function<void(level, const std::string&)>;
// Installs (or, with an empty function, removes) a watcher of every line.
void set_observer(observer obs);

} // namespace dblog
