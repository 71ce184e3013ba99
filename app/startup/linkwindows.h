#pragma once

#include "app/startup/commandservers.h"

#include <functional>

// The command server's windows of this program: share-link and upload-link
// requests open their windows on the GUI thread, and move notices and
// questions are message boxes there. Where no window can be seen, a notice
// goes to the log and a question is answered Cancel, as without windows.
class link_command_windows : public headless_command_windows
{
public:
    // `windows_shown` tells, at each notice, whether a box can be seen.
    explicit link_command_windows(std::function<bool()> windows_shown);
    void open_share_link(const std::vector<std::string>& paths) override;
    void open_upload_link(const std::string& folder) override;
    void show_notice(const QString& text, const QString& detail, bool ask,
                     std::function<void(int)> done) override;

private:
    const std::function<bool()> windows_shown_;
};
