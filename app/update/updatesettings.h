#pragma once

#include <string>

// Where the self-update asks for new versions and the key their packages
// must be signed with. Both are settings: the program's own values unless
// the configuration's properties "updateserver" ("host" or "host:port") and
// "updatepublickey" (the raw Ed25519 key in base64) name others.
namespace updatesettings {

std::string host();
unsigned int port(); // 443 unless the setting names another
// "https://host" with ":port" unless it is 443.
std::string server_url();
// The raw 32-byte Ed25519 public key, base64.
std::string public_key();

// Empty values put the defaults back.
void set_server(const std::string& host, unsigned int port);
void set_public_key(const std::string& base64);
void reset();

// Reads "host", "host:port" or "[v6]:port"; false when the text is not one.
bool parse_host_port(const std::string& text, std::string& host, unsigned int& port);

} // namespace updatesettings
