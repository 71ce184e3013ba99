#pragma once

#include <string>

namespace configsnapshot {

// Writes to `destination` a copy of the configuration database at `source`
// with the secrets blanked (access and refresh tokens, proxy password), for
// a support report. The live file is only read. False when either file
// cannot be opened or a step fails; a partial copy is then removed.
bool write_support_copy(const std::string& source, const std::string& destination);

} // namespace configsnapshot
