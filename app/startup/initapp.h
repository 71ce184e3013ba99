#pragma once

class userconfig;

namespace init {

// The start on the main thread: application, logs, texts, configuration,
// exit clean-up, second-instance hand-off, setup decision, maintenance
// routine, then the windows and the event loop. The process's exit code.
int init_app(int argc, char** argv);

// A second start: asks the running instance to come to the front, or opens
// the task folder(s). The exit code (1).
int hand_over_to_running_instance(bool default_configuration, const userconfig& config);

} // namespace init
