#pragma once

#include <sqlite3.h>
#include <string>
#include <vector>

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

// True when the text holds one of the (non-empty) forms.
bool contains_any(const std::string& text, const std::vector<std::string>& forms);

// A private copy of some bytes in the program's private temporary folder
// (0600, made exclusively), removed when it goes out of scope.
class scratch_file
{
public:
    explicit scratch_file(const std::string& content);
    ~scratch_file();
    scratch_file(const scratch_file&) = delete;
    scratch_file& operator=(const scratch_file&) = delete;
    bool ok() const { return ok_; }
    const std::string& path() const { return path_; }

private:
    std::string path_;
    bool ok_ = false;
};

struct db_closer
{
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};

// The columns of the settings table that hold secrets.
const char* const secret_columns[] = {"access_token", "refresh_token", "proxypass"};

} // namespace reportcontent
