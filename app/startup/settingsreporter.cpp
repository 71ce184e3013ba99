/*
 * Hands the settings window's two calls on to the program's support report functions.
 */
#include "app/startup/settingsreporter.h"

#include "app/support/tolvanesupport.h"

bool settings_support_reporter::is_sending()
{
    return TolvaneSupport::isSendingReport();
}

bool settings_support_reporter::send()
{
    return TolvaneSupport::send_bug_report(true, "", "");
}
