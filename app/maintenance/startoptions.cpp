/*
 * Keeps three process-wide settings behind a single mutex. The getters return copies, so a caller
 * holds no lock while it uses a value. An option that was not set stays empty and cannot be
 * mistaken for a stored number.
 */
#include "app/maintenance/startoptions.h"

#include <mutex>

namespace {

struct adjustments
{
    std::mutex mutex;
    bool superuser = false;
    std::optional<int> threads;
    std::optional<unsigned int> call_timeout;
};

// Built on the first call, which C++ makes safe even when several threads arrive together.
adjustments& current()
{
    static adjustments values;
    return values;
}

} // namespace

namespace startoptions {

bool superuser_mode()
{
    std::lock_guard<std::mutex> lock(current().mutex);
    return current().superuser;
}

void set_superuser_mode(bool on)
{
    std::lock_guard<std::mutex> lock(current().mutex);
    current().superuser = on;
}

std::optional<int> transfer_threads()
{
    std::lock_guard<std::mutex> lock(current().mutex);
    return current().threads;
}

// The count is stored unchecked; threads_number rejects 0 before it calls this.
void set_transfer_threads(int count)
{
    std::lock_guard<std::mutex> lock(current().mutex);
    current().threads = count;
}

std::optional<unsigned int> call_timeout()
{
    std::lock_guard<std::mutex> lock(current().mutex);
    return current().call_timeout;
}

void set_call_timeout(unsigned int seconds)
{
    std::lock_guard<std::mutex> lock(current().mutex);
    current().call_timeout = seconds;
}

// One lock covers the three resets, so no setter can slip in between them.
void reset()
{
    std::lock_guard<std::mutex> lock(current().mutex);
    current().superuser = false;
    current().threads.reset();
    current().call_timeout.reset();
}

} // namespace startoptions
