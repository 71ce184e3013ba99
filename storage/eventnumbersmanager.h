#pragma once

#include "storage/eventnumbertable.h"

#include <boost/unordered_map.hpp>
#include <memory>
#include <mutex>

// Collects processed remote event numbers per task until the saver thread
// takes them, and counts the numbers whose remote event produced several sync
// events.
class eventnumbersmanager
{
public:
    static eventnumbersmanager* get_instance();
    static void dispose();

    void update_event_number(int task, unsigned long number, bool handled);
    // Records every entry of the map under one lock; the caller keeps the map.
    void update_events_numbers(eventnumbersmap const& numbers);
    void mark_as_multiples(int task, unsigned long number, int count);
    // Hands over the collected numbers (owned by the caller) and starts a new map.
    std::unique_ptr<eventnumbersmap> get_events_numbers();

private:
    eventnumbersmanager();
    // Records one number; the mutex is held.
    void pupdate_event_number(int task, unsigned long number, bool handled);

    static eventnumbersmanager* me;

    std::mutex mutex;
    std::unique_ptr<eventnumbersmap> pending_numbers;
    boost::unordered_map<int, boost::unordered_map<unsigned long, int>> multiple_events;
};
