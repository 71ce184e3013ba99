#pragma once

#include "app/startup/commandservers.h"

// The command server's windows of this program: share-link and upload-link
// requests open their windows on the GUI thread; notices stay as the
// headless ones until they have a window of their own.
class link_command_windows : public headless_command_windows
{
public:
    void open_share_link(const std::vector<std::string>& paths) override;
    void open_upload_link(const std::string& folder) override;
};
