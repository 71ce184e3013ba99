#pragma once

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include <functional>
#include <mutex>
#include <string>

// The support report: the program's logs, its configuration folder and the
// collected crash dumps, each compressed by itself, uploaded to the support
// server. All members are static.
class TolvaneSupport
{
public:
    // Builds and uploads one report; true when every file reached the
    // support server. Blocks for the whole exchange; reports never overlap.
    static bool send_bug_report(bool showProgress, const std::string& reason, const std::string& details);
    // True while a report is being built or sent.
    static bool isSendingReport();
    // Queues at most one automatic report per 1440 minutes, and only one at
    // a time, when a platform is set up and automatic reports are accepted.
    static void automatic_report(const std::string& reason, const std::string& details);
    // Ends the automatic report under way.
    static void notify_automatic_report_sent(bool sent);

    // The local time the automatic reports and folder names are dated with;
    // an empty function puts the system clock back.
    using clock = std::function<boost::posix_time::ptime()>;
    static void set_clock(clock now);

    static std::mutex reportsaccess;
    static std::mutex automaticreportaccess;
    static boost::posix_time::ptime lastautomaticreport;
    static bool automaticreportinprogress;

private:
    static boost::posix_time::ptime now();
};
