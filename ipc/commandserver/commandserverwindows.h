#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

// What the command server asks of the windows. Each call returns at once;
// the windows open on the GUI thread.
class commandserverwindows
{
public:
    virtual ~commandserverwindows() = default;
    virtual void open_share_link(const std::vector<std::string>& paths) = 0;
    virtual void open_upload_link(const std::string& folder) = 0;
    // An alert with OK only, or (ask) with Continue and Cancel; `done` gets
    // the result (1: Continue) once the dialog closes.
    virtual void show_notice(const QString& text, const QString& detail, bool ask,
                             std::function<void(int)> done) = 0;
};
