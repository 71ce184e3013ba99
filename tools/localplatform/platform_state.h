#pragma once

#include <string>

namespace ruvedtest {

class FakePlatform;

// The platform's state kept in its data folder (the contents already live
// there): accounts with their tokens, the tree with its versions, locks and
// rights, and the event log, in one JSON file written whole and renamed into
// place, so that a stop at any moment leaves the previous or the new state.
namespace platform_state {

// "<data dir>/state.json".
std::string file_of(const std::string& data_dir);

// False when the file could not be written (the previous one stays).
bool save(FakePlatform& platform, const std::string& file);

// Puts a saved state back into a platform that holds no account yet. False
// with the reason when the file is missing or unreadable (nothing changed).
bool load(FakePlatform& platform, const std::string& file, std::string& why);

} // namespace platform_state

} // namespace ruvedtest
