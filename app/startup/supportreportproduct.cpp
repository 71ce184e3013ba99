/*
 * Passes the commands' support report calls on with their arguments unchanged. It keeps no state
 * of its own, and the result of send_bug_report is returned as it comes.
 */
#include "app/startup/supportreportproduct.h"

#include "app/support/tolvanesupport.h"

bool support_report_product::send_bug_report(bool showProgress, const std::string& kind,
                                             const std::string& message)
{
    return TolvaneSupport::send_bug_report(showProgress, kind, message);
}

void support_report_product::notify_automatic_report_sent(bool sent)
{
    TolvaneSupport::notify_automatic_report_sent(sent);
}

void support_report_product::automatic_report(const std::string& reason, const std::string& details)
{
    TolvaneSupport::automatic_report(reason, details);
}
