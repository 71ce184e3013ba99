#include "presync/pipelinewait.h"

#include <algorithm>
#include <boost/chrono.hpp>
#include <boost/thread/thread.hpp>

namespace pipelinewait {

void pause(int milliseconds)
{
    boost::this_thread::sleep_for(boost::chrono::milliseconds(milliseconds));
}

int backoff::next()
{
    current = current == 0 ? FIRST_MS : std::min(current * 2, MAX_MS);
    return current;
}

} // namespace pipelinewait
