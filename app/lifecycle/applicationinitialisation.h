#pragma once

#include "api/serverconfig.h"

#include <memory>
#include <mutex>

// The process-wide start-up object. The engine, the executor and the
// transfers only read what start-up learnt from the platform (its public
// configuration); the start-up code fills it in.
class applicationinitialisation
{
public:
    static applicationinitialisation* getInstance();

    // The platform's public configuration read at start-up; null before.
    std::shared_ptr<const serverconfig> getServerConfig() const;
    void setServerConfig(std::shared_ptr<const serverconfig> config);

private:
    applicationinitialisation() = default;

    mutable std::mutex mutex_;
    std::shared_ptr<const serverconfig> server_config_;
};
