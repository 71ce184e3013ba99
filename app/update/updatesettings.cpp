/*
 * Holds the update server's address and public key behind one mutex. An empty string or a port of
 * 0 stands for "not set", and the getters put the default in its place at each call, so setters
 * and reset() never store a default. parse_host_port() touches none of this state; it only splits
 * a text into values that set_server() can take.
 */
#include "app/update/updatesettings.h"

#include "MiscClasses/tolvaneconstants.h"

#include <mutex>

namespace {

// The program's own release key: the setting's default.
const char* const default_key = "rIVsaeYqP0fQ5YQgpr9pkMylPGbGxXVpVUrpZSAer04=";
constexpr unsigned int https_port = 443;

// Not recursive: a function that holds it must not call another one that locks it, so server_url()
// and reset() take no lock themselves.
std::mutex mutex;
std::string host_setting;
unsigned int port_setting = 0;
std::string key_setting;

} // namespace

namespace updatesettings {

std::string host()
{
    std::lock_guard<std::mutex> lock(mutex);
    return host_setting.empty() ? tolvaneconstants::UPDATE_SERVER_HOST : host_setting;
}

unsigned int port()
{
    std::lock_guard<std::mutex> lock(mutex);
    return port_setting == 0 ? https_port : port_setting;
}

std::string server_url()
{
    const std::string name = host();
    const bool v6 = name.find(':') != std::string::npos;
    const unsigned int number = port();
    return "https://" + (v6 ? "[" + name + "]" : name) +
           (number == https_port ? std::string() : ":" + std::to_string(number));
}

std::string public_key()
{
    std::lock_guard<std::mutex> lock(mutex);
    return key_setting.empty() ? default_key : key_setting;
}

void set_server(const std::string& host, unsigned int port)
{
    std::lock_guard<std::mutex> lock(mutex);
    host_setting = host;
    // Without a host the port is dropped, so the default host is never paired with a port meant
    // for another one.
    port_setting = host.empty() ? 0 : port;
}

void set_public_key(const std::string& base64)
{
    std::lock_guard<std::mutex> lock(mutex);
    key_setting = base64;
}

void reset()
{
    set_server("", 0);
    set_public_key("");
}

bool parse_host_port(const std::string& text, std::string& host, unsigned int& port)
{
    std::string name = text;
    std::string number;
    if (!name.empty() && name.front() == '[') {
        const auto close = name.find(']');
        if (close == std::string::npos)
            return false;
        const std::string rest = name.substr(close + 1);
        name = name.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return false;
            number = rest.substr(1);
        }
    } else if (const auto colon = name.rfind(':'); colon != std::string::npos) {
        number = name.substr(colon + 1);
        name = name.substr(0, colon);
    }
    // Also catches "[]" and ":443", whose host part is empty.
    if (name.empty() || name.find_first_of("/?#@ \t\r\n") != std::string::npos)
        return false;
    unsigned long value = 0;
    if (!number.empty()) {
        // Five digits at most keep stoul within range.
        if (number.size() > 5 || number.find_first_not_of("0123456789") != std::string::npos)
            return false;
        value = std::stoul(number);
        // An explicit 0 is refused because 0 means "no port given", which is what "host" and
        // "host:" yield.
        if (value == 0 || value > 65535)
            return false;
    }
    // The outputs are written only on success; after false they keep their old values.
    host = name;
    port = static_cast<unsigned int>(value);
    return true;
}

} // namespace updatesettings
