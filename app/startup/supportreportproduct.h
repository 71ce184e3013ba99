#pragma once

#include "engine/command_seams.h"

// The commands' support report seam carried by TolvaneSupport.
class support_report_product : public command_seams::support_report
{
public:
    bool send_bug_report(bool showProgress, const std::string& kind, const std::string& message) override;
    void notify_automatic_report_sent(bool sent) override;
    void automatic_report(const std::string& reason, const std::string& details) override;
};
