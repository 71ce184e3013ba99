/*
 * Classifies report files by their leading bytes and, for configuration databases, by querying a
 * temporary copy. is_redacted_configuration works from bytes in memory, so it writes them to a
 * scratch_file, opens that copy read-only and counts the rows with a filled secret column. A
 * redaction check that cannot be completed answers false, so the database counts as unredacted.
 */
#include "api/reportcontent.h"

#include "platform/fd_guard.h"
#include "platform/paths.h"

#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace reportcontent {
namespace {

// The single integer answered by the query, or -1.
long long single_number(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* raw = nullptr;
    // On failure SQLite leaves the statement null, so there is nothing to finalise. A missing
    // table or column ends here as -1, which cannot be mistaken for a count of 0.
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &raw, nullptr) != SQLITE_OK)
        return -1;
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> stmt(raw, sqlite3_finalize);
    if (sqlite3_step(stmt.get()) != SQLITE_ROW)
        return -1;
    return sqlite3_column_int64(stmt.get(), 0);
}

} // namespace

scratch_file::scratch_file(const std::string& content)
{
    const std::string folder = platform::private_temp_folder();
    if (!platform::ensure_private_directory(folder))
        return;
    std::string name = folder + "/report-XXXXXX";
    platform::fd_guard fd(::mkstemp(name.data()));
    if (fd.get() < 0)
        return;
    // Set before the write, so the destructor also removes a half-written file.
    path_ = name;
    std::size_t done = 0;
    // write() may take fewer bytes than offered, so the loop resumes at `done`. Empty content
    // skips it and still ends with ok_ true.
    while (done < content.size()) {
        const ssize_t n = ::write(fd.get(), content.data() + done, content.size() - done);
        if (n <= 0)
            return;
        done += static_cast<std::size_t>(n);
    }
    ok_ = true;
}

scratch_file::~scratch_file()
{
    if (!path_.empty())
        ::unlink(path_.c_str());
}

bool contains_any(const std::string& text, const std::vector<std::string>& forms)
{
    for (const std::string& form : forms)
        if (!form.empty() && text.find(form) != std::string::npos)
            return true;
    return false;
}

bool is_sqlite_database(const std::string& content)
{
    // The explicit length keeps the closing zero byte, which belongs to the 16-byte header.
    static const std::string magic("SQLite format 3\0", 16);
    return content.compare(0, magic.size(), magic) == 0;
}

bool is_sqlite_journal(const std::string& content)
{
    static const std::string journal("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8);
    if (content.compare(0, journal.size(), journal) == 0)
        return true;
    return content.size() >= 4 && content.compare(0, 3, "\x37\x7f\x06", 3) == 0 &&
           (content[3] == '\x82' || content[3] == '\x83');
}

bool is_configuration_database(const std::string& content)
{
    // SQLite stores the CREATE TABLE text in the file, so the column name can be found in the raw
    // bytes.
    return is_sqlite_database(content) && content.find("refresh_token") != std::string::npos;
}

bool is_redacted_configuration(const std::string& content)
{
    if (!is_sqlite_database(content))
        return false;
    const scratch_file copy(content);
    if (!copy.ok())
        return false;
    sqlite3* raw = nullptr;
    // Immutable: the check writes nothing beside the copy.
    const std::string uri = "file:" + copy.path() + "?immutable=1";
    const int opened = sqlite3_open_v2(uri.c_str(), &raw, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
    // Declared after `copy`, so the database closes before the file is unlinked. SQLite can return
    // a handle even when opening fails, and that one is closed too.
    const std::unique_ptr<sqlite3, db_closer> db(raw);
    if (opened != SQLITE_OK)
        return false;
    std::string filled;
    for (const char* column : secret_columns)
        filled += std::string(filled.empty() ? "" : " OR ") + "coalesce(" + column + ",'') <> ''";
    // A failed query gives -1, not 0, so a database without the expected table or columns is not
    // taken for redacted.
    return single_number(db.get(), "SELECT count(*) FROM settings WHERE " + filled) == 0 &&
           single_number(db.get(), "PRAGMA freelist_count") == 0;
}

} // namespace reportcontent
