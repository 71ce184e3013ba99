#pragma once

#include "ipc/appgroupserver.h"
#include "ipc/appgroupservice.h"

#include <memory>
#include <mutex>

// The context-menu actions of the file-manager extension as the engine
// carries them out: lock and unlock become local events of the coordinator.
class engine_appgroup_actions : public appgroup_actions
{
public:
    void lock_event(int task, bool is_file, const std::string& path, bool lock) override;
    // Open the link windows on the GUI thread.
    void share_link(const QStringList& paths) override;
    void upload_link(const QString& path) override;
};

// The app-group server of the running program, made when the start-up
// starts it.
class appgroup_product : public appgroupservice
{
public:
    explicit appgroup_product(
        std::shared_ptr<appgroup_actions> actions = std::make_shared<engine_appgroup_actions>());
    ~appgroup_product() override;
    void start(const std::vector<syncjob>& tasks) override;
    void stop() override;
    MacAppGroupServer* server() const { return server_.get(); }

private:
    std::shared_ptr<appgroup_actions> actions_;
    std::mutex mutex_;
    std::unique_ptr<MacAppGroupServer> server_;
};
