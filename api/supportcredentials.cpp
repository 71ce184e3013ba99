#include "api/supportcredentials.h"

#include "MiscClasses/miscmethods.h"
#include "MiscClasses/tolvaneconstants.h"

#include <mutex>
#include <vector>

namespace {

// Combined with the support login and host, gives the default password.
const unsigned char stored_table[12] = {0x59, 0x74, 0x34, 0x6f, 0x4d, 0x34,
                                        0x78, 0x07, 0x28, 0x6b, 0x56, 0x62};

std::mutex mutex;
std::string login_setting;
std::string password_setting;

std::string xor_with(const std::string& data, const std::string& key)
{
    std::vector<unsigned char> out(data.size());
    miscmethods::xor_array(reinterpret_cast<const unsigned char*>(data.data()), data.size(),
                           reinterpret_cast<const unsigned char*>(key.data()), key.size(), out.data());
    return std::string(out.begin(), out.end());
}

} // namespace

std::string supportcredentials::default_password()
{
    const std::string table(reinterpret_cast<const char*>(stored_table), sizeof stored_table);
    return xor_with(xor_with(table, tolvaneconstants::SUPPORT_ACCOUNT_LOGIN),
                    tolvaneconstants::SUPPORT_SERVER_HOST);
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

void supportcredentials::reset()
{
    set("", "");
}
