#pragma once
// A task folder of files with built badge states, for the benchmarks of the
// channel to the file-manager extension, and actions that go nowhere.
#include "ipc/appgroupserver.h"
#include "model/state_manager.h"

#include <QDir>

#include <fstream>
#include <string>
#include <vector>

class no_appgroup_actions : public appgroup_actions
{
public:
    void lock_event(int, bool, const std::string&, bool) override {}
    void share_link(const QStringList&) override {}
    void upload_link(const QString&) override {}
};

// `count` files of task 1 in `task`; state_of(i) gives the status and lock
// of the i-th.
template <typename StateOf>
std::vector<std::string> make_badge_files(const std::string& task, int count, StateOf state_of)
{
    QDir().mkpath(QString::fromStdString(task));
    std::vector<std::string> paths;
    state_manager* states = state_manager::get_instance();
    states->register_task(1, task);
    for (int i = 0; i < count; ++i) {
        paths.push_back(task + "/file" + std::to_string(i) + ".txt");
        std::ofstream(paths.back()) << "x";
        const auto state = state_of(i);
        states->set_state(1, paths.back(), state.first, state.second, false);
    }
    return paths;
}
