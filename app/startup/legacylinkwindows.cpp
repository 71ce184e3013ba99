/*
 * Sets two hooks that each build a link window on the stack and run it with exec(), so the hook's
 * caller gets control back only after the window has closed.
 */
#include "app/startup/legacylinkwindows.h"

#include "gui/activity/linkwindows.h"
#include "storage/configurationmanager.h"

namespace legacylinkwindows {

void fill(TolvaneMainWindow::hooks& hooks)
{
    hooks.run_dlink_window = [](const std::list<std::string>& local_paths, int task_id) {
        // A modifiable copy of the hook's const list; declared before the window, it also outlives
        // it.
        std::list<std::string> paths = local_paths;
        DlinkWindow window(nullptr, task_id, paths,
                           configurationmanager::get_instance()->get_config().platform_url());
        window.exec();
    };
    hooks.run_ulink_window = [](const std::string& local_path, int task_id) {
        ulink_window window(nullptr, task_id, local_path,
                            configurationmanager::get_instance()->get_config().platform_url());
        window.exec();
    };
}

} // namespace legacylinkwindows
