#pragma once

// The program's own exception: a type code the catcher switches on, a
// message, and a lazily created bag of extra data (the function-call trail
// under "ex_call_stack", a file size under "ex_file_size").

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/genericcontainer.h"
#include "MiscClasses/lazycontainer.h"

#include <exception>
#include <string>

class tolvaneexception : public std::exception
{
public:
    tolvaneexception() = default;
    tolvaneexception(int type, const std::string& msg, const std::string& function);
    tolvaneexception(const tolvaneexception& other);
    tolvaneexception& operator=(const tolvaneexception& other);
    ~tolvaneexception() override;

    const char* what() const noexcept override;

    int get_type() const { return type; }
    std::string get_msg() const { return msg; }

    // Appends function to the trail and returns a copy carrying it.
    tolvaneexception add_function_call(const std::string& function);

    template <typename T> tolvaneexception add_data(const std::string& key, const T& value)
    {
        data.get()->set<T>(key, value);
        return *this;
    }

    // False, value untouched, when no such key was stored.
    template <typename T> bool get_data(const std::string& key, T& value)
    {
        if (!data.is_initialised())
            return false;
        genericcontainer<std::string>* const bag = data.get();
        if (!bag->exists(key))
            return false;
        value = bag->get<T>(key);
        return true;
    }

    // Read access to the extra data (for the catchers and the tests).
    lazycontainer<genericcontainer<std::string>>& get_container() { return data; }

private:
    int type = 0;
    std::string msg;
    lazycontainer<genericcontainer<std::string>> data;
};
