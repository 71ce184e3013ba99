/*
 * Creates the start-up object on first use and guards its configuration pointer with a mutex; a
 * reader's shared_ptr keeps the old configuration alive when a later set replaces it.
 */
#include "lifecycle/applicationinitialisation.h"

applicationinitialisation* applicationinitialisation::getInstance()
{
    static applicationinitialisation instance;
    return &instance;
}

std::shared_ptr<const serverconfig> applicationinitialisation::getServerConfig() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return server_config_;
}

void applicationinitialisation::setServerConfig(std::shared_ptr<const serverconfig> config)
{
    std::lock_guard<std::mutex> lock(mutex_);
    server_config_ = std::move(config);
}
