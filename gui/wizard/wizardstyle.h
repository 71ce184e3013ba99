#pragma once

#include <QString>

namespace wizardstyle {

// The settings window's sheet followed by the wizard's own blocks and states.
QString window_sheet();

} // namespace wizardstyle
