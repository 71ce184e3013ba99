/*
 * Moves event numbers from the in-memory manager to the database in regular turns. A map that
 * could not be written stays in unsaved_numbers and goes first next time, so older numbers are
 * stored before newer ones.
 */
#include "storage/eventnumbershandler.h"

#include "storage/databasesynchronisation.h"
#include "storage/dblog.h"

#include <chrono>
#include <thread>

eventnumbershandler::eventnumbershandler()
    : eventnumbershandler(
          [](eventnumbersmap* numbers) {
              return databasesynchronisation::get_instance()->add_events_numbers(numbers);
          },
          [](int task) { return databasesynchronisation::get_instance()->trim_handled_events(task); })
{
}

eventnumbershandler::eventnumbershandler(writer write, trimmer trim, std::size_t numbers_between_trims)
    : write_(std::move(write)), trim_(std::move(trim)), numbers_between_trims_(numbers_between_trims)
{
}

// The map is released only after a successful write, and after trimming, which still reads it.
bool eventnumbershandler::save_unsaved()
{
    if (!write_(unsaved_numbers.get()))
        return false;
    if (unsaved_numbers)
        trim_when_due(*unsaved_numbers);
    unsaved_numbers.reset();
    return true;
}

// Counts written numbers per task. With a threshold of 1000, writes of 600 and 500 reach 1100 and
// trigger a trim; success resets the count to 0.
void eventnumbershandler::trim_when_due(const eventnumbersmap& written)
{
    if (!trim_)
        return;
    for (const auto& task : written) {
        std::size_t& count = written_since_trim_[task.first];
        count += task.second.size();
        // A failed trim is tried again after the next write.
        if (count >= numbers_between_trims_ && trim_(task.first))
            count = 0;
    }
}

bool eventnumbershandler::run_turn()
{
    // A map whose first write failed goes before anything newer.
    if (unsaved_numbers) {
        if (!save_unsaved()) {
            dblog::key(dblog::error, "TV2_SAVE_EVENTNUMBERS_ERROR2");
            return false;
        }
    }
    unsaved_numbers = eventnumbersmanager::get_instance()->get_events_numbers();
    if (!unsaved_numbers || unsaved_numbers->empty()) {
        unsaved_numbers.reset();
        return true;
    }
    if (!save_unsaved()) {
        dblog::key(dblog::fatal, "TV2_SAVE_EVENTNUMBERS_ERROR");
        return false;
    }
    return true;
}

bool eventnumbershandler::pause(int milliseconds)
{
    return pause_.sleep_for(std::chrono::milliseconds(milliseconds));
}

void eventnumbershandler::request_stop()
{
    pause_.stop();
}

// run_turn()'s result can be ignored here, because a failed map is kept for the next turn.
void eventnumbershandler::start_working()
{
    for (;;) {
        run_turn();
        if (pause(MILLISECONDS_BETWEEN_TURNS))
            break;
    }
    // Stopping: write what was collected meanwhile. A failing write is tried
    // again a few times; after that the numbers stay in unsaved_numbers.
    for (int attempt = 0; attempt < 5; ++attempt) {
        if (unsaved_numbers && !save_unsaved()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            continue;
        }
        // Reached after a successful write too, so numbers that arrived during it are collected.
        // Both outcomes use up one of the five rounds.
        unsaved_numbers = eventnumbersmanager::get_instance()->get_events_numbers();
        if (!unsaved_numbers || unsaved_numbers->empty()) {
            unsaved_numbers.reset();
            return;
        }
        if (!save_unsaved())
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}
