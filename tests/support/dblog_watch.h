#pragma once

// Header only: used by test programs that link the storage library.
#include "storage/dblog.h"
#include "tests/support/time_factor.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace ruvedtest {

// Collects the database layer's log lines for the lifetime of the object.
class DbLogWatch
{
public:
    DbLogWatch()
    {
        dblog::set_observer([this](dblog::level lvl, const std::string& text) {
            std::lock_guard<std::mutex> lock(m_);
            lines_.emplace_back(lvl, text);
            cv_.notify_all();
        });
    }
    ~DbLogWatch() { dblog::set_observer({}); }
    DbLogWatch(const DbLogWatch&) = delete;
    DbLogWatch& operator=(const DbLogWatch&) = delete;

    bool contains(const std::string& part) const
    {
        std::lock_guard<std::mutex> lock(m_);
        return holds(part);
    }
    bool has(dblog::level lvl, const std::string& text) const
    {
        std::lock_guard<std::mutex> lock(m_);
        for (const auto& l : lines_)
            if (l.first == lvl && l.second == text)
                return true;
        return false;
    }
    // True once a line holding `part` was logged; false after 30 s (times the
    // run's time factor), so a wait that never starts fails the test instead
    // of hanging it.
    [[nodiscard]] bool wait_for(const std::string& part)
    {
        std::unique_lock<std::mutex> lock(m_);
        return cv_.wait_for(lock, scaled(std::chrono::seconds(30)), [&] { return holds(part); });
    }
    std::size_t size() const
    {
        std::lock_guard<std::mutex> lock(m_);
        return lines_.size();
    }
    void clear()
    {
        std::lock_guard<std::mutex> lock(m_);
        lines_.clear();
    }

private:
    bool holds(const std::string& part) const
    {
        for (const auto& l : lines_)
            if (l.second.find(part) != std::string::npos)
                return true;
        return false;
    }

    mutable std::mutex m_;
    std::condition_variable cv_;
    std::vector<std::pair<dblog::level, std::string>> lines_;
};

} // namespace ruvedtest
