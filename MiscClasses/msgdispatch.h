#pragma once

// The message bus from the engine's threads to the user interface. Producers
// allocate a record and hand its pointer over; a consumer that takes records
// off the bus owns them and frees them. The bus itself never frees records.

#include "MiscClasses/genericcontainer.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>

template <typename K, typename G> class msgdispatcher
{
public:
    using record = genericcontainer<K>;
    using record_list = std::list<record*>;

    msgdispatcher() = default;
    msgdispatcher(const msgdispatcher&) = delete;
    msgdispatcher& operator=(const msgdispatcher&) = delete;
    virtual ~msgdispatcher() = default;

    // Appends a loose message; null is ignored.
    void add(record* message)
    {
        if (message == nullptr)
            return;
        {
            std::lock_guard<std::mutex> lock(messages_mutex_);
            messages_.push_back(message);
        }
        messages_added_.notify_all();
    }

    // The loose messages holding key, oldest first; unlinked when remove.
    record_list get(const K& key, bool remove)
    {
        record_list result;
        std::lock_guard<std::mutex> lock(messages_mutex_);
        for (auto it = messages_.begin(); it != messages_.end();) {
            if ((*it)->exists(key)) {
                result.push_back(*it);
                if (remove) {
                    it = messages_.erase(it);
                    continue;
                }
            }
            ++it;
        }
        return result;
    }

    // Like get with removal, but waits (without polling) until at least one
    // loose message holds key or the limit has passed; empty on time-out.
    record_list take_waiting(const K& key, std::chrono::milliseconds limit)
    {
        return take_waiting_if(
            key, [](const record&) { return true; }, limit);
    }

    // The same for the messages holding key that wanted accepts; the others
    // stay on the bus for their own readers.
    template <typename Wanted>
    record_list take_waiting_if(const K& key, Wanted wanted, std::chrono::milliseconds limit)
    {
        record_list result;
        std::unique_lock<std::mutex> lock(messages_mutex_);
        messages_added_.wait_for(lock, limit, [&] {
            for (auto it = messages_.begin(); it != messages_.end();) {
                if ((*it)->exists(key) && wanted(**it)) {
                    result.push_back(*it);
                    it = messages_.erase(it);
                } else {
                    ++it;
                }
            }
            return !result.empty();
        });
        return result;
    }

    // Appends message to the named group, creating the group at the end.
    void add_to_group(record* message, const G& group)
    {
        std::lock_guard<std::mutex> lock(groups_mutex_);
        for (auto& entry : groups_) {
            if (entry.first == group) {
                entry.second.push_back(message);
                return;
            }
        }
        groups_.emplace_back(group, record_list{message});
    }

    // The group's records in the order added; remove erases the whole group.
    record_list get_group(const G& group, bool remove)
    {
        std::lock_guard<std::mutex> lock(groups_mutex_);
        for (auto it = groups_.begin(); it != groups_.end(); ++it) {
            if (it->first == group) {
                record_list result = it->second;
                if (remove)
                    groups_.erase(it);
                return result;
            }
        }
        return {};
    }

private:
    std::mutex messages_mutex_;
    std::condition_variable messages_added_;
    record_list messages_;
    std::mutex groups_mutex_;
    std::list<std::pair<G, record_list>> groups_;
};

class msgdispatch : public msgdispatcher<std::string, std::string>
{
public:
    // Created on the first call; safe when several threads make that call.
    static msgdispatch* get_instance();
    static void dispose();

    static std::atomic<msgdispatch*> me;

private:
    msgdispatch() = default;
};
