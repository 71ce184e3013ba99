/*
 * Collects event numbers per task until a caller takes the whole map, and holds back a number
 * marked as multiple until as many handled reports have come in as its count. The public instance
 * methods take the instance's mutex, and the private update relies on it being held; a separate
 * lock guards the creation and deletion of the one instance. Taking the map puts a fresh one in
 * its place, so later reports go to the next batch, while the counts of multiples carry over.
 */
#include "storage/eventnumbersmanager.h"

#include "MiscClasses/internationalizationmanager.h"
#include "storage/dblog.h"

namespace {
std::mutex& instance_mutex()
{
    static std::mutex m;
    return m;
}
const char* flag_text(bool flag)
{
    return flag ? "true" : "false";
}
} // namespace

eventnumbersmanager* eventnumbersmanager::me = nullptr;

eventnumbersmanager::eventnumbersmanager() : pending_numbers(std::make_unique<eventnumbersmap>()) {}

eventnumbersmanager* eventnumbersmanager::get_instance()
{
    std::lock_guard<std::mutex> lock(instance_mutex());
    if (!me)
        me = new eventnumbersmanager(); // owned through me; freed by dispose()
    return me;
}

void eventnumbersmanager::dispose()
{
    std::lock_guard<std::mutex> lock(instance_mutex());
    // Pointers obtained from get_instance() before this must not be used afterwards; the next
    // get_instance() starts with empty maps.
    delete me;
    me = nullptr;
}

void eventnumbersmanager::update_event_number(int task, unsigned long number, bool handled)
{
    std::lock_guard<std::mutex> lock(mutex);
    pupdate_event_number(task, number, handled);
}

void eventnumbersmanager::update_events_numbers(eventnumbersmap const& numbers)
{
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& task : numbers)
        for (const auto& number : task.second)
            pupdate_event_number(task.first, number.first, number.second);
}

void eventnumbersmanager::mark_as_multiples(int task, unsigned long number, int count)
{
    std::lock_guard<std::mutex> lock(mutex);
    if (number == 0 || count <= 0)
        return;
    // An entry already pending is withdrawn, so that the number is not handed over before its
    // count runs out.
    auto found = pending_numbers->find(task);
    if (found != pending_numbers->end())
        found->second.erase(number);
    // Marking a number again restarts its count; it does not add to it.
    multiple_events[task][number] = count;
    dblog::key(dblog::debug, "TV2_MULTIPLE_EVENTS_GENERATED", std::to_string(number), std::to_string(count));
}

std::unique_ptr<eventnumbersmap> eventnumbersmanager::get_events_numbers()
{
    std::lock_guard<std::mutex> lock(mutex);
    // The move leaves the member null. The new map has to be in place before the lock is released,
    // as the other methods use it unchecked.
    auto taken = std::move(pending_numbers);
    pending_numbers = std::make_unique<eventnumbersmap>();
    return taken;
}

void eventnumbersmanager::pupdate_event_number(int task, unsigned long number, bool handled)
{
    if (number == 0)
        return;
    auto& multiples = multiple_events[task];
    auto multiple = multiples.find(number);
    if (multiple != multiples.end()) {
        if (!handled)
            return;
        // With a count of 3, the first two handled reports leave 2 and 1 and record nothing; the
        // third reaches 0, drops the counter and records the number as handled.
        if (--multiple->second < 1) {
            multiples.erase(multiple);
            (*pending_numbers)[task][number] = true;
            const std::string text = std::to_string(number);
            dblog::key(dblog::debug, "TV2_MULTIPLE_EVENTS_HANDLED", text, text);
        }
        return;
    }
    auto& numbers = (*pending_numbers)[task];
    auto stored = numbers.find(number);
    if (stored == numbers.end()) {
        numbers.emplace(number, handled);
    } else if (!stored->second && handled) {
        stored->second = true;
    } else {
        // Left here are a repeated flag and a handled number reported as not handled: the stored
        // flag stays as it is.
        dblog::write(dblog::error,
                     internationalizationmanager::get_instance()->get_translation_for(
                         "TV2_EVENTNUMBER_ALREADY_EXISTS_ERROR", std::to_string(number),
                         std::string(flag_text(stored->second)), std::string(flag_text(handled))));
    }
}
