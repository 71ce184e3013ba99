#pragma once

#include <QtGlobal>
#include <functional>

// Runs the action once on the GUI thread after ms milliseconds, from any
// thread: a single-shot timer made here is handed to the application's
// thread and started there by a queued call; it deletes itself once fired.
// Nothing runs without an application object.
void start_on_gui_thread(int ms, std::function<void()> action, Qt::TimerType type = Qt::CoarseTimer);
