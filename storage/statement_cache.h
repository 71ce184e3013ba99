#pragma once

#include <sqlite3.h>
#include <string>

// Prepared statements kept per connection for the connections that live
// from one call to the next (the facade's own): a statement is prepared once
// and used again, reset with its bindings cleared after each use. Values are
// still bound, never written into the text. A connection keeps statements
// only between attach and detach, which finalises them and must come before
// the connection closes.
namespace statement_cache {

void attach(sqlite3* db);
void detach(sqlite3* db);

// A statement for that text on that connection: a kept one (taken out while
// in use), else a new one, kept after use when the connection keeps any.
// Null when the text does not prepare.
sqlite3_stmt* take(sqlite3* db, const std::string& sql);
// Gives a statement from take back: reset and its bindings cleared, kept for
// the next use, or finalised when the connection keeps none. Returns the
// code of its last run, as a finalisation would.
int give_back(sqlite3* db, const std::string& sql, sqlite3_stmt* stmt);

// How many statements the connection keeps (for tests).
std::size_t kept(sqlite3* db);

} // namespace statement_cache
