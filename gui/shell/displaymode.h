#pragma once

// Whether the program's windows can be seen. Without a display (no DISPLAY
// and no WAYLAND_DISPLAY) the program runs on Qt's offscreen platform.
namespace displaymode {

// Before the application object exists: picks the offscreen platform when
// there is no display and no platform was asked for. Returns windows_shown().
bool choose_platform();
// False on the offscreen platform, however it was chosen.
bool windows_shown();
// Once logging runs: says once that windows are not shown.
void log_choice();

} // namespace displaymode
