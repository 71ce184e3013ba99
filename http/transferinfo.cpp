/*
 * Keeps the timing and speed figures of one transfer. Speed samples go round a ring of five, and
 * the average and the remaining time are worked out when asked for.
 */
#include "http/transferinfo.h"

void TransferInfo::make_transfer_in_progress(const boost::posix_time::ptime& now, std::uint64_t transfer_size)
{
    start_time = now;
    last_progress = now;
    last_sample = now;
    size = transfer_size;
    state = IN_PROGRESS;
}

void TransferInfo::add_speed(double speed)
{
    speeds[sample_index] = speed;
    if (++sample_index == 5) {
        sample_index = 0;
        filling = false;
    }
}

double TransferInfo::get_speed() const
{
    if (state != IN_PROGRESS)
        return 0;
    // Until the ring has wrapped once, unwritten slots stay out: after samples of 100 and 300 the
    // average is 200, not 80.
    const unsigned int count = filling ? sample_index : 5;
    if (count == 0)
        return 0;
    double sum = 0;
    for (unsigned int i = 0; i < count; ++i)
        sum += speeds[i];
    return sum / count;
}

double TransferInfo::get_eta() const
{
    // More bytes than announced would wrap the unsigned difference: nothing is left.
    if (state != IN_PROGRESS || done == 0 || done >= size)
        return 0;
    // Assumes the average rate since the start holds: 25 of 100 bytes after 10 s leaves 75 * 10 /
    // 25 = 30 s.
    const double elapsed = (last_progress - start_time).total_milliseconds() / 1000.0;
    return static_cast<double>(size - done) * elapsed / static_cast<double>(done);
}
