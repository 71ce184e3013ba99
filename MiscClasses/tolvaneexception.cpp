/*
 * Carries a type code, a message and a container of extra data. The constructor starts the call
 * trail when it is given a function name, and add_function_call extends it at the back, so the
 * names stand in the order they were added.
 */
#include "MiscClasses/tolvaneexception.h"

#include <list>

tolvaneexception::tolvaneexception(int type_, const std::string& msg_, const std::string& function)
    : type(type_), msg(msg_)
{
    if (!function.empty())
        data.get()->set<std::list<std::string>>(containerkeys::EX_CALL_STACK, {function});
}

tolvaneexception::tolvaneexception(const tolvaneexception& other)
    : std::exception(other), type(other.type), msg(other.msg), data(other.data)
{
}

tolvaneexception& tolvaneexception::operator=(const tolvaneexception& other)
{
    if (this == &other)
        return *this;
    type = other.type;
    msg = other.msg;
    data = other.data;
    return *this;
}

tolvaneexception::~tolvaneexception() = default;

const char* tolvaneexception::what() const noexcept
{
    // Points into msg, so it is valid only while this exception lives and is not assigned to.
    return msg.c_str();
}

tolvaneexception tolvaneexception::add_function_call(const std::string& function)
{
    std::list<std::string> trail;
    // Tested first so that get() is not called on a container that was never created.
    if (data.is_initialised() && data.get()->exists(containerkeys::EX_CALL_STACK))
        trail = data.get()->get<std::list<std::string>>(containerkeys::EX_CALL_STACK);
    trail.push_back(function);
    data.get()->set(containerkeys::EX_CALL_STACK, trail);
    return *this;
}
