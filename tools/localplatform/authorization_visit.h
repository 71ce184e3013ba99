#pragma once

#include <string>

namespace ruvedtest {

// How a browser signs in at the local platform's authorisation page: the
// page's path and query, posted with the platform's password as a form. The
// one place the tests' browsers learn it (run.sh's xdg-open stand-in sends
// the same with curl).
struct AuthorizationVisit
{
    std::string method = "POST";
    std::string target;
    std::string content_type = "application/x-www-form-urlencoded";
    std::string body;
};

// The text %-encoded for a query or a form: only [A-Za-z0-9-._~] stay as they are.
std::string percent_encode(const std::string& text);

AuthorizationVisit authorization_visit(const std::string& page_target, const std::string& password);

// The file of a data folder that holds its platform's password (0600).
std::string authorization_password_file(const std::string& data_dir);

// The data folder's password: read from its file, or made (random) and
// written there 0600 when the file is absent. "" with `why` when the file
// cannot be read or written, or is readable by others.
std::string load_or_make_authorization_password(const std::string& data_dir, std::string& why);

} // namespace ruvedtest
