/*
 * Creates the configuration database and moves the user's settings, tasks and named properties
 * between it and memory. The settings are one row of text columns addressed by position, so the
 * table definition, the reader and the insert must agree on the order. Saving deletes the old row
 * and inserts the new one in a transaction, then stores the tasks; loading checks the columns one
 * by one, then asks the keyring and reads the tasks. Any column that is refused makes the whole
 * load return null.
 */
#include "storage/configdatabase.h"

#include "MiscClasses/conversions.h"
#include "MiscClasses/osintegration.h"
#include "storage/dblog.h"
#include "storage/tasktables.h"
#include "storage/tokenkeyring.h"

#include <cmath>
#include <exception>
#include <locale>
#include <sstream>

namespace {

// The settings columns are numbered 0 to 36 in this order by settingsreader, and set_config
// inserts its values in the same order without naming them. A column added, removed or moved here
// needs the same change in both places. The indexes come last because their table must exist
// first.
const char* const CREATE_STATEMENTS[] = {
    "CREATE TABLE settings (apiHost TEXT, useSsl TEXT, port TEXT, accountid TEXT, username TEXT, "
    "access_token "
    "TEXT, refresh_token TEXT, helper TEXT, loggingtype TEXT, loggingLevel TEXT, maxUpload TEXT, maxDownload "
    "TEXT, secureCompare TEXT, apipath TEXT, startupLaunch TEXT, transfersNotifications TEXT, "
    "locksNotifications "
    "TEXT, acceptReports TEXT, bcTrash TEXT, osTrash TEXT, autoLock TEXT, useproxy TEXT, proxyauto TEXT, "
    "proxyhost TEXT, proxyport TEXT, proxytype TEXT, proxyuser TEXT, proxypass TEXT, lansyncstatus TEXT, "
    "usemulticast TEXT, multicastaddress TEXT, lansyncport TEXT, isConfigLocked TEXT, rightsenabled TEXT, "
    "firstname TEXT, lastname TEXT, email TEXT)",
    "CREATE TABLE task (id INTEGER PRIMARY KEY AUTOINCREMENT, local_folder TEXT UNIQUE, remote_folder_Id "
    "INT, "
    "sync_mode INT, override_mode INT, filewatchertype TEXT)",
    "CREATE TABLE SyncFolders (id INTEGER PRIMARY KEY AUTOINCREMENT, folder_id INT, task_id INT)",
    "CREATE TABLE eventnumber (taskid INTEGER, eventid TEXT, status TEXT, attempt TEXT, lastretrydate TEXT)",
    "CREATE TABLE property (name TEXT, value TEXT)",
    "CREATE TABLE version (major TEXT, minor TEXT, debug TEXT)",
    "CREATE TABLE tasksync(taskid TEXT, initsyncpriority TEXT, alreadysync TEXT)",
    "CREATE INDEX eventnumber_taskid_idx ON eventnumber (taskid)",
    EVENTNUMBER_TASK_EVENT_INDEX,
};

// Indexed by the value of LoggingLevel and used in both directions, for writing the name and for
// finding the level again.
const char* const LEVEL_NAMES[] = {"all", "debug", "info", "warning", "error", "fatal", "none"};

// Reading of one settings row; every member reader returns false on an
// invalid value, after writing its own log line where it has one.
class settingsreader
{
public:
    settingsreader(sqlite3_stmt* stmt, userconfig& config) : stmt_(stmt), c_(config) {}

    bool read()
    {
        // The chain stops at the first refused column and leaves the configuration partly filled,
        // so the caller must drop it on false. Column 13, apipath, is skipped; set_config writes
        // an empty text there.
        return read_host() && flag(1, c_.useSsl) && read_port() && text(3, c_.accountid) &&
               text(4, c_.username) && secret(5, c_.access_token) && secret(6, c_.refresh_token) &&
               flag(7, c_.helper) && read_logging_type() && read_level() &&
               limit(10, c_.limitUpload, c_.maxUpload, "TV2_INVALID_MAXUPLOADSPEED_ERROR") &&
               limit(11, c_.limitDownload, c_.maxDownload, "TV2_INVALID_MAXDOWNLOADSPEED_ERROR") &&
               flag(12, c_.secureCompare) && flag(14, c_.startupLaunch) &&
               flag(15, c_.transfersNotifications) && flag(16, c_.locksNotifications) &&
               flag(17, c_.acceptReports) && flag(18, c_.bcTrash) && flag(19, c_.osTrash) &&
               flag(20, c_.autoLock) && flag(21, c_.proxy.useproxy) && flag(22, c_.proxy.proxyauto) &&
               text(23, c_.proxy.proxyhost) && number_or_default(24, c_.proxy.proxyport) &&
               number_or_default(25, c_.proxy.proxytype) && text(26, c_.proxy.proxyuser) &&
               read_proxy_password() && number_or_default(28, c_.lan.lansyncstatus) &&
               flag(29, c_.lan.usemulticast) && text(30, c_.lan.multicastaddress) && read_lan_port() &&
               flag(32, c_.isConfigLocked) && flag(33, c_.rightsenabled) && name(34, c_.firstname) &&
               name(35, c_.lastname) && name(36, c_.email);
    }

private:
    std::string col(int i) const { return databaseframe::get_param(stmt_, i); }

    bool text(int i, std::string& out) const
    {
        out = col(i);
        return true;
    }

    bool flag(int i, bool& out) const
    {
        // Only the exact lower-case words count: "1", "True" or an empty text refuses the column,
        // and with it the row.
        const std::string value = col(i);
        if (value == "true")
            out = true;
        else if (value == "false")
            out = false;
        else
            return false;
        return true;
    }

    static bool parse_uint(const std::string& value, unsigned int& out)
    {
        // A NUL byte would end the text where the number reader stops.
        if (value.find('\0') != std::string::npos)
            return false;
        try {
            out = conversions::string_to_uint(value);
        } catch (const std::exception&) {
            return false;
        }
        return true;
    }

    bool number_or_default(int i, unsigned int& out) const
    {
        const std::string value = col(i);
        // An empty column keeps the value the field already has; text that is present but no
        // number is refused.
        return value.empty() || parse_uint(value, out);
    }

    bool read_host()
    {
        c_.apiHost = col(0);
        if (!c_.apiHost.empty())
            return true;
        dblog::key(dblog::fatal, "TV2_API_HOST_UNDEFINED_ERROR");
        return false;
    }

    bool read_port()
    {
        const std::string value = col(2);
        if (!parse_uint(value, c_.port))
            return false;
        // The accepted range is 1 to 65535. A number outside it, such as 65536, is logged, while
        // text that is no number has already been refused above without a log line.
        if (c_.port == 0 || c_.port > 65535) {
            dblog::key(dblog::fatal, "TV2_INVALID_REMOTEPORT_ERROR", value);
            return false;
        }
        return true;
    }

    bool secret(int i, std::string& out) const
    {
        // The success flag of the unwrapping is not looked at for the tokens.
        osintegration::decrypt_for_user(col(i), out);
        return true;
    }

    bool read_logging_type()
    {
        const std::string value = col(8);
        // For "console" nothing is assigned, so the field's initial value stands; any other text
        // is taken as the log file.
        if (value != "console") {
            c_.logToConsole = false;
            c_.logFile = value;
        }
        return true;
    }

    bool read_level()
    {
        // Lower-cased first, so a stored "Warning" matches entry 3.
        const std::string value = conversions::to_lower(col(9));
        for (int l = 0; l < 7; ++l) {
            if (value == LEVEL_NAMES[l]) {
                c_.loggingLevel = static_cast<LoggingLevel>(l);
                return true;
            }
        }
        dblog::key(dblog::fatal, "TV2_INVALID_LOGLEVEL_ERROR", value);
        return false;
    }

    bool limit(int i, bool& on, double& max, const char* error_key) const
    {
        const std::string value = col(i);
        // An empty column means no limit: the switch and the maximum stay untouched. set_config
        // writes the same empty text when a limit is off.
        if (value.empty())
            return true;
        double parsed = 0;
        try {
            parsed = conversions::string_to_double(value);
        } catch (const std::exception&) {
            dblog::key(dblog::fatal, error_key, value);
            return false;
        }
        // Written as a negation so that NaN is refused along with zero and negative numbers, as
        // every comparison with NaN is false.
        if (!(parsed > 0)) {
            dblog::key(dblog::fatal, error_key, value);
            return false;
        }
        on = true;
        max = parsed;
        return true;
    }

    bool read_proxy_password()
    {
        const std::string value = col(27);
        // set_config stores an empty password without wrapping it, so there is nothing to unwrap
        // here. Unlike with the tokens, a failed unwrapping of a stored password refuses the row.
        if (value.empty()) {
            c_.proxy.proxypass.clear();
            return true;
        }
        return osintegration::decrypt_for_user(value, c_.proxy.proxypass);
    }

    bool read_lan_port()
    {
        if (!parse_uint(col(31), c_.lan.lansyncport))
            return false;
        // Same range as the remote port, but a refusal leaves no log line.
        return c_.lan.lansyncport != 0 && c_.lan.lansyncport <= 65535;
    }

    bool name(int i, QString& out) const
    {
        // Taken from SQLite with its byte length, so the UTF-8 text does not depend on a
        // terminator. The length is asked after the text, because it then refers to the UTF-8
        // form. A NULL column leaves the name as it was.
        const unsigned char* raw = sqlite3_column_text(stmt_, i);
        if (raw == nullptr)
            return true;
        out = QString::fromUtf8(reinterpret_cast<const char*>(raw), sqlite3_column_bytes(stmt_, i));
        return true;
    }

    sqlite3_stmt* stmt_;
    userconfig& c_;
};

} // namespace

std::string configdatabase::logging_level_name(LoggingLevel level)
{
    const int l = static_cast<int>(level);
    // A value outside the enum gives an empty text, which read_level would refuse when the row is
    // loaded.
    return l >= 0 && l < 7 ? LEVEL_NAMES[l] : std::string();
}

std::string configdatabase::limit_text(double value)
{
    std::ostringstream stream;
    // The classic locale keeps digit grouping and decimal commas out of the stored text. A limit
    // of 1234567 takes the integer branch and is written in full, where the stream's six default
    // digits would give 1.23457e+06; 2.5 takes the other branch. The upper bound keeps the cast
    // within the integer's range.
    stream.imbue(std::locale::classic());
    // Whole bytes per second, what the settings pages write, keep every
    // digit: a limit above a million must read back as it was saved.
    if (value >= 0 && value < 1e18 && std::floor(value) == value)
        stream << static_cast<unsigned long long>(value);
    else
        stream << value;
    return stream.str();
}

// Expects a file without these tables: the statements have no IF NOT EXISTS, so a table already
// present makes the call return false. The version row is written last, once all tables and
// indexes exist.
bool configdatabase::init_config_db(std::string const& path)
{
    sqlconnection db(open_database(path));
    if (!db) {
        dblog::key(dblog::error, "TV2_OPEN_SQLITEFILE_ERROR", path);
        return false;
    }
    for (const char* statement : CREATE_STATEMENTS)
        if (!make_request(statement, db.get()))
            return false;
    return make_request("INSERT INTO version VALUES (?, ?, ?);",
                        {std::string("2"), std::string("1"), std::string("25")}, db.get());
}

bool configdatabase::delete_config(sqlite3* db)
{
    // Succeeds on an empty table too, so a first save passes through here like any later one.
    if (request_locked_retry("DELETE FROM settings", {}, db))
        return true;
    dblog::key(dblog::error, "TV2_DELETE_CONFIG_FROM_CACHE_ERROR");
    return false;
}

bool configdatabase::set_config(const userconfig* config, sqlite3* db)
{
    if (config == nullptr)
        return false;
    // Opened before the delete so that removing the old row and inserting the new one are
    // committed together.
    sqltransaction transaction(db);
    if (!delete_config(db))
        return false;

    const userconfig& c = *config;
    // With a desktop keyring the token columns stay empty.
    const bool in_keyring = tokenkeyring::keep_in_keyring(c);
    std::string access, refresh, proxypass;
    // The tokens go through crypt_for_user even when empty, because the reader unwraps those
    // columns without testing for an empty text. The proxy password is wrapped only when there is
    // one, matching read_proxy_password.
    if (!osintegration::crypt_for_user(in_keyring ? std::string() : c.access_token, access))
        return false;
    if (!c.proxy.proxypass.empty() && !osintegration::crypt_for_user(c.proxy.proxypass, proxypass))
        return false;
    if (!osintegration::crypt_for_user(in_keyring ? std::string() : c.refresh_token, refresh))
        return false;

    auto b = [](bool v) { return conversions::bool_to_string(v); };
    auto u = [](unsigned int v) { return conversions::uint_to_string(v); };
    // One value for each settings column, in table order. The bare empty string in the middle
    // fills the unused apipath column and keeps the later values in their places.
    const sqlparams values = {
        c.apiHost,
        b(c.useSsl),
        u(c.port),
        c.accountid,
        c.username,
        access,
        refresh,
        b(c.helper),
        c.logToConsole ? std::string("console") : c.logFile,
        logging_level_name(c.loggingLevel),
        c.limitUpload ? limit_text(c.maxUpload) : std::string(),
        c.limitDownload ? limit_text(c.maxDownload) : std::string(),
        b(c.secureCompare),
        std::string(),
        b(c.startupLaunch),
        b(c.transfersNotifications),
        b(c.locksNotifications),
        b(c.acceptReports),
        b(c.bcTrash),
        b(c.osTrash),
        b(c.autoLock),
        b(c.proxy.useproxy),
        b(c.proxy.proxyauto),
        c.proxy.proxyhost,
        u(c.proxy.proxyport),
        u(c.proxy.proxytype),
        c.proxy.proxyuser,
        proxypass,
        u(c.lan.lansyncstatus),
        b(c.lan.usemulticast),
        c.lan.multicastaddress,
        u(c.lan.lansyncport),
        b(c.isConfigLocked),
        b(c.rightsenabled),
        c.firstname.toUtf8().toStdString(),
        c.lastname.toUtf8().toStdString(),
        c.email.toUtf8().toStdString(),
    };

    sqlstatement stmt(
        db, "INSERT INTO settings VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    if (!stmt.ok() || !stmt.bind(values))
        return false;
    if (stmt.step() != SQLITE_DONE)
        return false;
    const bool committed = transaction.commit();
    stmt.finalize();
    if (!committed || !no_error(db))
        return false;
    // Runs after the settings have been committed, so a false from here does not mean that the
    // former settings are still stored.
    return tasktables::set_tasks(c.tasks, db);
}

std::unique_ptr<userconfig> configdatabase::get_config(sqlite3* db)
{
    // The star returns the columns in table order, which is what the reader's fixed positions rely
    // on.
    sqlstatement stmt(db, "SELECT * FROM settings LIMIT 1;");
    if (!stmt.ok())
        return nullptr;
    // A database without a settings row gives null, just as a failure does; callers cannot tell
    // the two apart from the result.
    if (stmt.step() != SQLITE_ROW)
        return nullptr;
    auto config = std::make_unique<userconfig>();
    if (!settingsreader(stmt.get(), *config).read())
        return nullptr;
    // Must follow the reading of the row, which writes the token fields from their columns.
    tokenkeyring::fill_from_keyring(*config);
    stmt.finalize();
    if (!no_error(db))
        return nullptr;
    // A null pointer means that the tasks could not be read; an empty list is valid and gives a
    // configuration without tasks.
    std::unique_ptr<std::vector<syncjob>> tasks = tasktables::get_tasks(db);
    if (!tasks)
        return nullptr;
    config->tasks = std::move(*tasks);
    return config;
}

// Reads the one column directly, so it can answer even when another setting would make get_config
// refuse the row. An error, a missing row and a NULL value all give a null string.
QString configdatabase::getOwnerId(sqlite3* db)
{
    sqlstatement stmt(db, "SELECT accountid FROM settings LIMIT 1");
    if (!stmt.ok() || stmt.step() != SQLITE_ROW)
        return QString();
    const unsigned char* raw = sqlite3_column_text(stmt.get(), 0);
    if (raw == nullptr)
        return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(raw), sqlite3_column_bytes(stmt.get(), 0));
}

bool configdatabase::delete_property(std::string const& name, sqlite3* db)
{
    // Deleting a name that is not stored counts as success, which set_property needs for a new
    // property.
    if (request_locked_retry("DELETE FROM property WHERE name=?", {name}, db))
        return true;
    dblog::key(dblog::error, "TV2_DELETE_PROPERTY_FROM_CACHE_ERROR", name);
    return false;
}

bool configdatabase::set_property(std::string const& name, std::string const& value, sqlite3* db)
{
    // The table has no unique constraint on the name, so without this delete a second save would
    // add another row and the lookup could return the old value.
    if (!delete_property(name, db))
        return false;
    if (request_locked_retry("INSERT INTO property VALUES(?, ?)", {name, value}, db))
        return true;
    dblog::key(dblog::debug, "TV2_ADD_PROPERTY_TO_CACHE_ERROR", name);
    return false;
}

// The result tells whether the lookup worked, and found whether the property exists: an absent
// property gives true with found false and value untouched. The caller should look at found only
// after a true result.
bool configdatabase::get_property(std::string const& name, std::string& value, bool& found, sqlite3* db)
{
    sqlstatement stmt(db, "SELECT value FROM property WHERE name=? LIMIT 1;");
    if (!stmt.ok() || !stmt.bind({name}))
        return false;
    if (stmt.step() != SQLITE_ROW) {
        stmt.finalize();
        found = false;
        return true;
    }
    value = get_param(stmt.get(), 0);
    stmt.finalize();
    if (!no_error(db))
        return false;
    found = true;
    return true;
}
