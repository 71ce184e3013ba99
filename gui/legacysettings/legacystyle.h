#pragma once

#include <QString>

namespace legacystyle {

// The application's style sheet followed by the rules of the settings
// window's own blocks and states.
QString window_sheet();

} // namespace legacystyle
