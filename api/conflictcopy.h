#pragma once

#include <string>

// The copy that keeps a local file out of the way of a platform version:
// "<stem> <Conflict word> <dd.mm.yyyy hh.mm.ss>[ (n)]<extension>" in the
// same folder.
namespace conflictcopy {

// The conflict word in the user-interface language, a blank and the local time.
std::string suffix();
// Renames the file to the first free conflict name (at most ten tried), with
// a counter event announced for the rename and withdrawn when it does not
// happen; the old path leaves the task's local tree. True when renamed;
// passes on the rename's exception.
bool move_aside(int task_id, const std::string& path, const std::string& suffix);

} // namespace conflictcopy
