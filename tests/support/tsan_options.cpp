// ThreadSanitizer builds only: every test program, test discovery included,
// reads the committed suppression list (tests/support/tsan.supp) without
// anyone having to set TSAN_OPTIONS; options given there still apply on top.
extern "C" const char* __tsan_default_options()
{
    return "suppressions=" RUVED_TSAN_SUPPRESSIONS " second_deadlock_stack=1";
}
