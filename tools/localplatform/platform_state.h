#pragma once

#include <string>

namespace ruvedtest {

class FakePlatform;

// The platform's state as earlier versions kept it in their data folder:
// accounts with their tokens, the tree with its versions, locks and rights,
// and the event log, in one JSON file written whole and renamed into place.
// The program now keeps its state in a database (state_database.h) and reads
// such a file once, to carry it over.
namespace platform_state {

// "<data dir>/state.json".
std::string file_of(const std::string& data_dir);

// False when the file could not be written (the previous one stays).
bool save(FakePlatform& platform, const std::string& file);

// Puts a saved state back into a platform that holds no account yet. False
// with the reason when the file is missing or unreadable (nothing changed).
bool load(FakePlatform& platform, const std::string& file, std::string& why);

// Uploads cut by a stop leave unfinished files among the contents: removed.
void remove_unfinished_uploads(const std::string& data_dir);

} // namespace platform_state

} // namespace ruvedtest
