#pragma once

#include <string>

// Registers the file-manager refresher client as the refresher each state
// manager makes for itself.
void install_state_refresher();

// A path that fits on one refresher line: no control character.
bool refresher_line_safe(std::string const& path);
