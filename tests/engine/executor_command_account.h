#pragma once

#include <string>

// The connection manager's account and paused state, for tests whose files
// also see the task registry (the two headers cannot meet in one file).
namespace enginetest {

void setSignedInAccount(const std::string& id);
void setPaused(bool paused);
// The platform answers the folder-rights reads of the disk protection.
void installFolderRightsReader(bool on);

} // namespace enginetest
