#pragma once

#include <string>

// The account that support reports are uploaded with: a setting whose
// default is the program's own support account. The password is never
// logged.
class supportcredentials
{
public:
    static std::string login();
    static std::string password();
    // Empty values put the default back.
    static void set(const std::string& login, const std::string& password);
    static void reset();
    static std::string default_password();

    // The support server (HTTPS): the program's own by default.
    static std::string host();
    static unsigned int port();
    // An empty host or port 0 puts the default back.
    static void set_server(const std::string& host, unsigned int port);
};
