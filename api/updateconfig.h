#pragma once

#include <string>

// The update description served by the update server.
class updateconfig
{
public:
    unsigned int major = 0;
    unsigned int minor = 0;
    unsigned int patch = 0;
    std::string name;
    std::string md5; // lower case
    std::string url;
    std::string comment;
    // Ed25519 signature of the release (version, name and package digest),
    // base64 (optional member "signature";
    // a package without one is refused when it is checked).
    std::string signature;
};
