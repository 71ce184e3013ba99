#pragma once

#include "gui/settings/settingservices.h"

// The settings window's "Send error report": the program's support report,
// with its progress texts and no reason.
class settings_support_reporter : public settingservices::support_reporter
{
public:
    bool is_sending() override;
    bool send() override;
};
