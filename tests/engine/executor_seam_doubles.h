#pragma once

#include "api/serverconfig.h"
#include "engine/engine_neighbours.h"
#include "engine/executor_seams.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace enginetest {

// The executor's clock, read from a counter the test moves.
class CounterClock : public engine_clock
{
public:
    explicit CounterClock(const std::atomic<qint64>& ms) : ms_(ms) {}
    QDateTime now() const override { return QDateTime::fromMSecsSinceEpoch(ms_.load(), Qt::UTC); }
    qint64 now_ms() const override { return ms_.load(); }

private:
    const std::atomic<qint64>& ms_;
};

// The platform configuration the executor reads; null empties the slot.
class FixedServerConfig : public executor_seams::server_config_source
{
public:
    explicit FixedServerConfig(std::shared_ptr<const serverconfig> config) : config_(std::move(config)) {}
    std::shared_ptr<const serverconfig> config() const override { return config_; }

private:
    std::shared_ptr<const serverconfig> config_;
};

inline void useServerConfig(std::shared_ptr<const serverconfig> config)
{
    executor_seams::server_config_source_slot().install(
        config ? std::make_shared<FixedServerConfig>(std::move(config)) : nullptr);
}

// The move-refused warnings handed to a function of the test.
class CallbackMoveWarning : public executor_seams::move_refused_warning
{
public:
    explicit CallbackMoveWarning(std::function<void(const std::string&)> warn) : warn_(std::move(warn)) {}
    void warn(const std::string& path) override { warn_(path); }

private:
    std::function<void(const std::string&)> warn_;
};

} // namespace enginetest
