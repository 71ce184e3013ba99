#pragma once

// How a user-facing call (a notice, a question, a window) would reach the
// user, asked of the call itself: while a probe runs on the calling thread,
// every such call says whether it shows something or only writes a log line,
// and returns at once without doing either. Inheriting a default that logs
// is then seen as logging, whatever the object's class.
namespace presentationprobe {

enum class route
{
    // The call did not answer (it would have acted).
    unanswered,
    shown,
    logged
};

// Asks the calls made on this thread while it lives.
class scope
{
public:
    scope();
    ~scope();
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;

    // The answer of the last call made, and forgets it.
    route take();
};

// First thing a user-facing call does: true when a probe asked (the call
// then returns at once), after recording how it would reach the user.
bool answered(route how);

} // namespace presentationprobe
