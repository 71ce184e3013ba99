#pragma once

class QWidget;

// Fixed-size windows offer no maximize button: the window manager is asked
// through the window hints, before the window is shown.
namespace windowhints {

void remove_maximize_button(QWidget* window);

} // namespace windowhints
