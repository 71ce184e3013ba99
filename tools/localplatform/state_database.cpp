/*
 * Keeps a FakePlatform's accounts, tokens, nodes, events and id counters in SQLite and puts them
 * back at the next start. A caller opens the database, loads the stored state if there is one,
 * calls `follow`, and then `store` after changes. `load` checks what it read before it touches the
 * platform, and fills the members that mirror the database. `store` takes the changed nodes from
 * the tree; `write` finds changed accounts and tokens by comparing with those members, and new
 * events by the last stored id. The members move on only after a commit, so the next store retries
 * a failed one.
 */
#include "tools/localplatform/state_database.h"

#include "storage/databaseframe.h"
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/platform_state.h"
#include "tools/localplatform/state_records.h"

namespace ruvedtest {

namespace {

// IF NOT EXISTS lets the whole list run at each open: tables already there keep their rows. The
// tokens key is the pair of kind and token, so the same text may stand once as an access token and
// once as a refresh token.
const char* const schema[] = {
    "CREATE TABLE IF NOT EXISTS counters(name TEXT PRIMARY KEY, value INTEGER NOT NULL)",
    "CREATE TABLE IF NOT EXISTS accounts(id TEXT PRIMARY KEY, record TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS tokens(kind TEXT NOT NULL, token TEXT NOT NULL, account TEXT NOT NULL, "
    "PRIMARY KEY(kind, token))",
    "CREATE TABLE IF NOT EXISTS nodes(id INTEGER PRIMARY KEY, record TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS events(id INTEGER PRIMARY KEY, action TEXT NOT NULL, type TEXT NOT NULL, "
    "target INTEGER NOT NULL, parent INTEGER NOT NULL, author TEXT NOT NULL)",
};

// Ids are 64-bit unsigned; SQLite keeps the same bits in its signed integer.
long long as_column(std::uint64_t id)
{
    // Ids from 2^63 up turn negative: 2^63 + 5 is stored as -9223372036854775803, and from_column
    // gives 2^63 + 5 back. SQLite compares the signed value, so such an id sorts before 1.
    return static_cast<long long>(id);
}

std::uint64_t from_column(sqlite3_stmt* stmt, int column)
{
    return static_cast<std::uint64_t>(sqlite3_column_int64(stmt, column));
}

std::string text_column(sqlite3_stmt* stmt, int column)
{
    // The text is fetched before its byte count, so that the count is that of the UTF-8 form.
    // Using the count keeps a text with a zero byte inside whole; a NULL column becomes an empty
    // string.
    const unsigned char* text = sqlite3_column_text(stmt, column);
    return text == nullptr ? std::string()
                           : std::string(reinterpret_cast<const char*>(text),
                                         static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)));
}

// One statement run once per row of a store.
class Repeated
{
public:
    Repeated(sqlite3* db, const std::string& sql) : statement_(db, sql) {}
    bool run(const sqlparams& params)
    {
        if (!statement_.ok() || !statement_.bind(params))
            return false;
        // SQLITE_DONE is the success code because these statements return no rows. The code is
        // kept before the reset, which makes the statement ready for the next row; clearing the
        // bindings keeps this row's values out of it.
        const int code = statement_.step();
        sqlite3_reset(statement_.get());
        sqlite3_clear_bindings(statement_.get());
        return code == SQLITE_DONE;
    }

private:
    sqlstatement statement_;
};

// The token rows that differ between what is stored and what is held now.
bool write_tokens(sqlite3* db, const char* kind, std::map<std::string, std::string>& stored,
                  const std::map<std::string, std::string>& now)
{
    // With {a:1, b:2} stored and {b:3, c:4} held now, the first loop puts b and c and the second
    // drops a; a token whose account is the same costs no statement. It stops at the first
    // failure, and the caller then does not commit.
    Repeated put(db, "INSERT OR REPLACE INTO tokens(kind, token, account) VALUES(?, ?, ?)");
    Repeated drop(db, "DELETE FROM tokens WHERE kind = ? AND token = ?");
    for (const auto& token : now) {
        const auto at = stored.find(token.first);
        if ((at == stored.end() || at->second != token.second) && !put.run({kind, token.first, token.second}))
            return false;
    }
    for (const auto& token : stored)
        if (now.count(token.first) == 0 && !drop.run({kind, token.first}))
            return false;
    return true;
}

} // namespace

StateDatabase::~StateDatabase()
{
    databaseframe::close_database(db_);
}

std::string StateDatabase::file_of(const std::string& data_dir)
{
    return data_dir + "/state.sqlite";
}

std::unique_ptr<StateDatabase> StateDatabase::open(const std::string& data_dir, std::string& why)
{
    sqlite3* db = databaseframe::open_database(file_of(data_dir));
    if (db == nullptr) {
        why = "cannot open the state database";
        return nullptr;
    }
    // From here the object owns the connection, so each return below that gives no state also
    // closes it.
    std::unique_ptr<StateDatabase> state(new StateDatabase(db));
    // Write-ahead log: a commit appends to the log instead of rewriting pages.
    sqlstatement journal(db, "PRAGMA journal_mode=WAL");
    const bool wal = journal.ok() && journal.step() == SQLITE_ROW && text_column(journal.get(), 0) == "wal";
    journal.finalize();
    // With a write-ahead log, NORMAL does not sync the log at each commit. Commits survive a kill
    // of the process, though a power cut may lose the latest ones.
    bool made = wal && databaseframe::make_request("PRAGMA synchronous=NORMAL", db);
    for (const char* table : schema)
        made = made && databaseframe::make_request(table, db);
    if (!made) {
        // The message is read while `state` still holds the connection open; the return closes it.
        why = "cannot prepare the state database: " + databaseframe::error_message(db);
        return nullptr;
    }
    return state;
}

bool StateDatabase::empty() const
{
    return databaseframe::one_or_more_results("SELECT 1 FROM accounts LIMIT 1", db_) != 0;
}

bool StateDatabase::load(FakePlatform& platform, std::string& why)
{
    // Set first as the reason for the plain failures below. It also stays set on success, so it
    // means something only when the result is false.
    why = "unreadable state database";
    // Rows are gathered in locals so that the platform is not touched until the checks have
    // passed.
    std::map<std::string, std::uint64_t> counters;
    std::vector<FakeAccount> accounts;
    std::map<std::uint64_t, PlatformNode> nodes;
    std::vector<PlatformEvent> events;
    {
        sqlstatement rows(db_, "SELECT name, value FROM counters");
        while (rows.ok() && rows.step() == SQLITE_ROW)
            counters[text_column(rows.get(), 0)] = from_column(rows.get(), 1);
    }
    {
        sqlstatement rows(db_, "SELECT id, record FROM accounts");
        while (rows.ok() && rows.step() == SQLITE_ROW) {
            const std::string record = text_column(rows.get(), 1);
            std::optional<FakeAccount> account = state_records::account_of(record);
            if (!account)
                return false;
            // The text is kept exactly as stored. If account_text now words the same account
            // differently, `write` sees a difference and rewrites the row.
            accounts_[account->id] = record;
            accounts.push_back(std::move(*account));
        }
    }
    {
        sqlstatement rows(db_, "SELECT kind, token, account FROM tokens");
        // Any kind other than "access" is taken as a refresh token.
        while (rows.ok() && rows.step() == SQLITE_ROW)
            (text_column(rows.get(), 0) == "access" ? access_tokens_
                                                    : refresh_tokens_)[text_column(rows.get(), 1)] =
                text_column(rows.get(), 2);
    }
    {
        sqlstatement rows(db_, "SELECT record FROM nodes ORDER BY id");
        while (rows.ok() && rows.step() == SQLITE_ROW) {
            std::optional<PlatformNode> node = state_records::node_of(text_column(rows.get(), 0));
            if (!node)
                return false;
            const std::uint64_t id = node->id;
            nodes.emplace_hint(nodes.end(), id, std::move(*node));
        }
    }
    {
        sqlstatement rows(db_, "SELECT id, action, type, target, parent, author FROM events ORDER BY id");
        while (rows.ok() && rows.step() == SQLITE_ROW) {
            PlatformEvent event;
            event.id = from_column(rows.get(), 0);
            event.action = text_column(rows.get(), 1);
            event.type = text_column(rows.get(), 2);
            event.target_id = from_column(rows.get(), 3);
            event.parent_id = from_column(rows.get(), 4);
            event.author = text_column(rows.get(), 5);
            events.push_back(std::move(event));
        }
    }
    // The loops above end on an error just as they do after the last row, so only this check tells
    // a partly read table from a complete one. A database without accounts is refused too.
    if (!databaseframe::no_error(db_) || accounts.empty())
        return false;
    // A counter with no row reads as 0 here. The limit of 2^63 is where an id no longer fits
    // SQLite's signed integer as a positive number.
    if (!PlatformTree::restore_problem(nodes, counters["next_node_id"]).empty() ||
        counters["next_event_id"] >= (1ULL << 63) || (!events.empty() && events.back().id >= (1ULL << 63))) {
        why = "refused state: a node is its own ancestor or an id is out of range";
        return false;
    }
    // Rows came ordered by id, so the last event is the newest one stored, and the next `write`
    // starts after it. This must be read before `events` is moved away below.
    stored_event_ = events.empty() ? 0 : events.back().id;
    // Accounts go in before the tokens that name them.
    for (const FakeAccount& account : accounts)
        platform.add_account(account);
    for (const auto& token : access_tokens_)
        platform.accounts().add_access_token(token.first, token.second);
    for (const auto& token : refresh_tokens_)
        platform.accounts().add_refresh_token(token.first, token.second);
    platform.tree().restore(std::move(nodes), counters["next_node_id"]);
    platform.events().restore(std::move(events), counters["next_event_id"]);
    platform_state::remove_unfinished_uploads(platform.data_dir());
    return true;
}

void StateDatabase::follow(FakePlatform& platform)
{
    // Only the tree needs this: accounts and tokens are compared with the stored copies, and
    // events are found by id.
    platform.tree().track_changes();
}

bool StateDatabase::store(FakePlatform& platform, bool everything)
{
    std::uint64_t next_node = 0;
    // The changes leave the tree here, together with the node counter that belongs to them. From
    // now on this call must either write them or hand them back.
    std::vector<PlatformTree::NodeChange> nodes = platform.tree().take_changes(next_node);
    if (everything) {
        // The taken changes give way to a copy of every node in the tree, each of which becomes a
        // row to put.
        nodes.clear();
        platform.tree().with_nodes([&nodes](const std::map<std::uint64_t, PlatformNode>& all) {
            for (const auto& node : all)
                nodes.emplace_back(node.first, node.second);
        });
    }
    if (write(platform, nodes, next_node, everything))
        return true;
    // Given back so that the next store includes them.
    platform.tree().keep_changes(nodes);
    return false;
}

bool StateDatabase::write(FakePlatform& platform, const std::vector<PlatformTree::NodeChange>& nodes,
                          std::uint64_t next_node, bool everything)
{
    // Starting after 0 asks for all events; otherwise only those newer than the last committed
    // one.
    const std::vector<PlatformEvent> events =
        platform.events().appended_after(everything ? 0 : stored_event_);
    std::map<std::string, std::string> accounts;
    for (const FakeAccount& account : platform.accounts().all())
        accounts[account.id] = state_records::account_text(account);
    const std::map<std::string, std::string> access = platform.accounts().access_tokens();
    const std::map<std::string, std::string> refresh = platform.accounts().refresh_tokens();
    // The account comparison is between JSON texts, so a change in any written field counts.
    // Returning here avoids an empty transaction.
    if (nodes.empty() && events.empty() && accounts == accounts_ && access == access_tokens_ &&
        refresh == refresh_tokens_)
        return true; // nothing changed: nothing to wait for

    // Work on copies: the members must go on describing the last commit if this one fails.
    std::map<std::string, std::string> stored_access = access_tokens_;
    std::map<std::string, std::string> stored_refresh = refresh_tokens_;
    sqltransaction transaction(db_, sqltransaction::kind::immediate);
    bool ok = transaction.started();
    {
        // The inner block destroys the prepared statements before the commit. Once `ok` is false,
        // no later row is written.
        Repeated put_node(db_, "INSERT OR REPLACE INTO nodes(id, record) VALUES(?, ?)");
        Repeated drop_node(db_, "DELETE FROM nodes WHERE id = ?");
        for (const PlatformTree::NodeChange& change : nodes) {
            if (!ok)
                break;
            // A change without a node means that the node is gone: {7, empty} deletes row 7, while
            // {7, node} inserts or replaces it.
            ok = change.second
                     ? put_node.run({as_column(change.first), state_records::node_text(*change.second)})
                     : drop_node.run({as_column(change.first)});
        }
        Repeated put_event(db_, "INSERT OR REPLACE INTO events(id, action, type, target, parent, author) "
                                "VALUES(?, ?, ?, ?, ?, ?)");
        for (const PlatformEvent& event : events) {
            if (!ok)
                break;
            ok = put_event.run({as_column(event.id), event.action, event.type, as_column(event.target_id),
                                as_column(event.parent_id), event.author});
        }
        Repeated put_account(db_, "INSERT OR REPLACE INTO accounts(id, record) VALUES(?, ?)");
        for (const auto& account : accounts) {
            const auto at = accounts_.find(account.first);
            if (ok && (at == accounts_.end() || at->second != account.second))
                ok = put_account.run({account.first, account.second});
        }
        ok = ok && write_tokens(db_, "access", stored_access, access) &&
             write_tokens(db_, "refresh", stored_refresh, refresh);
        Repeated put_counter(db_, "INSERT OR REPLACE INTO counters(name, value) VALUES(?, ?)");
        // The counters share the transaction with the rows, so a restart cannot find new rows
        // beside old counters.
        ok = ok && put_counter.run({std::string("next_node_id"), as_column(next_node)}) &&
             put_counter.run({std::string("next_event_id"), as_column(platform.events().next_id())});
    }
    if (!ok || !transaction.commit())
        return false;
    // Only now does the database hold these values, so the next `write` may compare against them.
    accounts_ = std::move(accounts);
    access_tokens_ = access;
    refresh_tokens_ = refresh;
    if (!events.empty()) {
        stored_event_ = events.back().id;
        // Events are published only after their commit, so none is announced that a restart would
        // not find.
        platform.events().publish(stored_event_);
    }
    return true;
}

} // namespace ruvedtest
