#pragma once

class userconfig;

namespace init {

// Whether this start shows the first-run setup: a default configuration, a
// "disconnectmode" left by a sign-out (the configuration is reset), or no
// task and no first task on the command line (reset as well). Creates the
// first task when the command line names one ("override", "download_only",
// "upload_only").
bool setup_needed(bool default_configuration, const userconfig& copy, int argc, char** argv);

} // namespace init
