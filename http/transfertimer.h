#pragma once

#include <QString>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <cstdint>
#include <string>

// Ties one running HTTP transfer to the transfer table and to the GUI's
// transfer broadcast; lives on the stack of the function running the transfer
// (never deleted through a base pointer, hence no virtual destructor).
class transfertimer
{
public:
    transfertimer(int task_id, const std::string& path, unsigned long size, int direction);

    virtual void start();
    virtual void progress(unsigned long bytes, bool wait_when_paused);
    virtual void stop();
    virtual bool is_paused();

    unsigned int get_transfer_id() const { return transfer_id; }

private:
    unsigned int transfer_id = 0;
    int task_id;
    std::string path;
    // The path as the broadcast takes it, converted once for every report.
    QString shown_path;
    std::uint64_t pending_bytes = 0;
    std::uint64_t size;
    boost::posix_time::ptime last_report;
    int direction;
    std::uint64_t report_delay = 0;
};
