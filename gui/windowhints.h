#pragma once

class QWidget;

// Fixed-size windows offer no maximize button: the window manager is asked
// through the window hints, before the window is shown.
namespace windowhints {

void remove_maximize_button(QWidget* window);

// The product's name as the window's title, so that the window manager
// never names it after the program's file.
void set_product_title(QWidget* window);

} // namespace windowhints
