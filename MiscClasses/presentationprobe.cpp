/*
 * Keeps a flag and an answer per thread, so a probe on one thread does not affect calls on
 * another; both are reset when a scope begins and ends.
 */
#include "MiscClasses/presentationprobe.h"

namespace presentationprobe {
namespace {

thread_local bool asking = false;
thread_local route answer = route::unanswered;

} // namespace

scope::scope()
{
    asking = true;
    answer = route::unanswered;
}

scope::~scope()
{
    asking = false;
    answer = route::unanswered;
}

route scope::take()
{
    const route given = answer;
    answer = route::unanswered;
    return given;
}

bool answered(route how)
{
    if (!asking)
        return false;
    answer = how;
    return true;
}

} // namespace presentationprobe
