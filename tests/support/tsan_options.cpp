// ThreadSanitizer builds only: every test program, test discovery included,
// reads the committed suppression list (tests/support/tsan.supp) without
// anyone having to set TSAN_OPTIONS; options given there still apply on top.
#include <cstdlib>
#include <string>

// Interceptors called from the uninstrumented libraries (Qt, glib, libdbus,
// OpenSSL) run under those libraries' own locks, which ThreadSanitizer does
// not see; their memory accesses are left out, ours are all checked.
#define RUVED_TSAN_OPTIONS                                                                                   \
    "suppressions=" RUVED_TSAN_SUPPRESSIONS " second_deadlock_stack=1 ignore_noninstrumented_modules=1"

extern "C" const char* __tsan_default_options()
{
    return RUVED_TSAN_OPTIONS;
}

namespace {

// The program and the fake platform that tests start as child processes are
// not linked with this file: they get the same list through the environment.
[[maybe_unused]] const bool children_get_the_list = [] {
    const char* given = std::getenv("TSAN_OPTIONS");
    const std::string options = given != nullptr && *given != '\0'
                                    ? std::string(RUVED_TSAN_OPTIONS) + " " + given
                                    : RUVED_TSAN_OPTIONS;
    return setenv("TSAN_OPTIONS", options.c_str(), 1) == 0;
}();

} // namespace
