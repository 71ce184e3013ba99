#pragma once

// The platform's order to pause this client, and its end. While it holds the
// transfers wait and the connection state reads paused; its end resumes
// them without a restart, unless they were paused before it came (by the
// user, or a full disk), which is left as it was.
namespace platformpause {

void begin();
void end();
bool in_force();

} // namespace platformpause
