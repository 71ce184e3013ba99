#pragma once

// A thread-safe record of named values of any type. Values are read back
// with the exact type they were stored with.

#include <boost/any.hpp>
#include <exception>
#include <mutex>
#include <unordered_map>

template <typename K> class genericcontainer
{
public:
    genericcontainer() = default;

    genericcontainer(const genericcontainer& other)
    {
        std::lock_guard<std::mutex> lock(other.mutex_);
        values_ = other.values_;
    }

    genericcontainer& operator=(const genericcontainer& other)
    {
        if (this == &other)
            return *this;
        // Destination first, then source: the one lock order used everywhere.
        std::lock_guard<std::mutex> own(mutex_);
        std::lock_guard<std::mutex> theirs(other.mutex_);
        values_ = other.values_;
        return *this;
    }

    virtual ~genericcontainer() = default;

    // Stores value under key, replacing any value of any type held there.
    template <typename T> void set(const K& key, const T& value)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        values_[key] = boost::any(value);
    }

    // A copy of the value under key. Throws a plain std::exception when the
    // key is absent and boost::bad_any_cast when it holds another type.
    template <typename T> T get(const K& key) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto it = values_.find(key);
        if (it == values_.end())
            throw std::exception();
        return boost::any_cast<T>(it->second);
    }

    bool exists(const K& key) const
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_.find(key) != values_.end();
    }

    bool remove(const K& key)
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return values_.erase(key) > 0;
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<K, boost::any> values_;
};
