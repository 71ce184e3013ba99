#include "ipc/commandserver/refusalcount.h"

const char* const refusalcount::first_line = "[TCP] Connexion refusee : elle vient d'un autre utilisateur";

std::string refusalcount::refused(clock::time_point now)
{
    if (!logged_) {
        logged_ = true;
        last_line_ = now;
        return first_line;
    }
    ++pending_;
    return due(now);
}

std::string refusalcount::due(clock::time_point now)
{
    if (pending_ == 0 || now - last_line_ < interval_)
        return std::string();
    last_line_ = now;
    return count_line();
}

std::string refusalcount::count_line()
{
    const std::string line = "[TCP] " + std::to_string(pending_) +
                             " connexion(s) refusee(s) de plus : elles viennent d'un autre utilisateur";
    pending_ = 0;
    return line;
}
