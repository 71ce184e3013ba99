/*
 * Holds the login, password, host and port of the support account for the whole process, behind
 * one mutex. An empty string or port 0 means "not set", and the getters replace it with the
 * default at each read, so a change takes effect at the next call. Strings are returned as copies,
 * which stay valid when a setter runs later.
 */
#include "api/supportcredentials.h"

#include "MiscClasses/tolvaneconstants.h"

#include <mutex>

namespace {

// The support account's own password: the setting's default, never logged.
const char* const default_support_password = "Kr7vQ2mZ9pLx";

std::mutex mutex;
std::string login_setting;
std::string password_setting;
std::string host_setting;
unsigned int port_setting = 0;
constexpr unsigned int default_port = 443;

} // namespace

std::string supportcredentials::default_password()
{
    return default_support_password;
}

std::string supportcredentials::login()
{
    std::lock_guard<std::mutex> lock(mutex);
    return login_setting.empty() ? tolvaneconstants::SUPPORT_ACCOUNT_LOGIN : login_setting;
}

std::string supportcredentials::password()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        if (!password_setting.empty())
            return password_setting;
    }
    return default_password();
}

void supportcredentials::set(const std::string& login, const std::string& password)
{
    std::lock_guard<std::mutex> lock(mutex);
    login_setting = login;
    password_setting = password;
}

// The two setters lock the mutex themselves. It is not recursive, so this method must not hold it
// while calling them.
void supportcredentials::reset()
{
    set("", "");
    set_server("", 0);
}

std::string supportcredentials::host()
{
    std::lock_guard<std::mutex> lock(mutex);
    return host_setting.empty() ? tolvaneconstants::SUPPORT_SERVER_HOST : host_setting;
}

unsigned int supportcredentials::port()
{
    std::lock_guard<std::mutex> lock(mutex);
    return port_setting == 0 ? default_port : port_setting;
}

void supportcredentials::set_server(const std::string& host, unsigned int port)
{
    std::lock_guard<std::mutex> lock(mutex);
    host_setting = host;
    port_setting = port;
}
