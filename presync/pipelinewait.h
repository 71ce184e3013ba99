#pragma once

// Waits of the pipeline's threads. Every pause is an interruption point of
// the thread library: a stop request ends it at once.
namespace pipelinewait {

void pause(int milliseconds);

// Waits, 500 ms at a time, while the platform connection is not usable;
// true when it had to wait.
bool wait_for_connection();

// The delay before the next try after a failure: 500 ms, doubled after
// each further failure, at most 60 s.
class backoff
{
public:
    static constexpr int FIRST_MS = 500;
    static constexpr int MAX_MS = 60000;

    int next();
    void reset() { current = 0; }
    int last() const { return current; }

private:
    int current = 0;
};

} // namespace pipelinewait
