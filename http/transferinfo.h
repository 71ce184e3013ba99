/*
 * Holds the record of one transfer: who it belongs to, how far it is, and the recent speeds its
 * average is taken from. It has no lock of its own, so sharing one between threads needs a lock
 * outside it.
 */
#pragma once

#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdint>
#include <string>

namespace TransferDirection {
enum TransferDirection : int
{
    DOWNLOAD = 0,
    UPLOAD = 1
};
}

// One entry of the transfer table. State: 0 pending, 1 in progress,
// 2 failed, 3 paused, 4 done.
struct TransferInfo
{
    enum State : int
    {
        PENDING = 0,
        IN_PROGRESS = 1,
        FAILED = 2,
        PAUSED = 3,
        DONE = 4
    };

    // The times stay not_a_date_time until make_transfer_in_progress() stamps them.
    TransferInfo(unsigned int transfer_id, int task, const std::string& file_path,
                 TransferDirection::TransferDirection dir)
        : id(transfer_id), task_id(task), path(file_path), direction(dir)
    {
    }

    // The slot the next sample goes to, 0 to 4; once the ring is full it is also the oldest
    // sample.
    unsigned int sample_index = 0;
    bool filling = true;
    double speeds[5] = {0, 0, 0, 0, 0};
    boost::posix_time::ptime start_time;
    unsigned int id;
    int task_id;
    std::string path;
    std::uint64_t done = 0;
    std::uint64_t size = 0;
    TransferDirection::TransferDirection direction;
    boost::posix_time::ptime last_progress;
    int state = PENDING;
    boost::posix_time::ptime last_sample;
    std::uint64_t sample_bytes = 0;

    void make_transfer_in_progress(const boost::posix_time::ptime& now, std::uint64_t transfer_size);
    void add_speed(double speed);
    double get_speed() const; // bytes per second
    double get_eta() const;   // seconds
};
