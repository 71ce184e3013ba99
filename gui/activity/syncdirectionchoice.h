#pragma once

#include "storage/SyncTask.h"

#include <optional>
#include <string>

class QWidget;

namespace syncdirectionchoice {

// The first-sync direction of a dialog's choice code; none for 0 (closed).
std::optional<SyncDirection> direction_of(int choice);

// Runs the sync-direction dialog modally for a local folder (import and
// export offered when the program was started in super-user mode) and answers the direction chosen, or
// none when it was closed. repair: the left button reads "do not repair".
std::optional<SyncDirection> ask(const std::string& local_folder, QWidget* parent, bool repair);

} // namespace syncdirectionchoice
