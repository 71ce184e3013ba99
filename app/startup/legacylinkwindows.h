#pragma once

#include "gui/shell/tolvanemainwindow.h"

// The legacy controller's link requests run the first-generation link
// windows, each with the platform's address of the configuration.
namespace legacylinkwindows {

void fill(TolvaneMainWindow::hooks& hooks);

} // namespace legacylinkwindows
