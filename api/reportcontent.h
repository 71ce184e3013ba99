#pragma once

#include <string>

// What a support report file is, read from its bytes rather than its name:
// both the gathering and the upload decide with these.
namespace reportcontent {

// The main file of an SQLite database.
bool is_sqlite_database(const std::string& content);
// A rollback journal or write-ahead log of one.
bool is_sqlite_journal(const std::string& content);
// A database that keeps the client's settings table, whatever its name.
bool is_configuration_database(const std::string& content);
// A configuration database whose token and password columns are all empty
// and that keeps no free page where an old value could linger.
bool is_redacted_configuration(const std::string& content);

// The columns of the settings table that hold secrets.
const char* const secret_columns[] = {"access_token", "refresh_token", "proxypass"};

} // namespace reportcontent
