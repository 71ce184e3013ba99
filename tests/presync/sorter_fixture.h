#pragma once

// The event sorter on a real task folder against the fake platform, sorting
// on the test's thread whatever the raw-event queue hands out, on a local
// clock that moves only when told to.

#include "model/presyncclock.h"
#include "presync/eventssorter.h"
#include "tests/presync/pipeline_fixture.h"
#include "tests/presync/presync_fixture.h"

#include <boost/filesystem.hpp>
#include <ctime>

namespace pipelinetest {

class PresyncSorter : public PipelineScenario
{
protected:
    void SetUp() override
    {
        PipelineScenario::SetUp();
        presyncclock::source_slot().install(
            std::make_shared<const presyncclock::source>([this] { return clock.now(); }));
    }
    void TearDown() override
    {
        fake.clear_faults();
        PipelineScenario::TearDown();
        presyncclock::source_slot().install(nullptr);
    }

    // Sorts what the queue hands out now, on this thread.
    static void sort_all()
    {
        eventssorter sorter(true);
        sorter.start_working();
    }

    rawlocalevent* local(const std::string& relative, int type, std::uint64_t number = 0)
    {
        auto* e = new rawlocalevent(at(relative), type, task);
        e->event_id = number;
        return e;
    }

    // A file on the platform, in both trees and on disk.
    long long known_file(const std::string& name, const std::string& content = "content")
    {
        const auto id = static_cast<long long>(
            fake.tree().add_file(static_cast<std::uint64_t>(root), name, content, account.id));
        cachetest::file(id, name, remote_.get());
        cachetest::file(id, name, local_.get());
        make_file(name, content);
        return id;
    }

    long long platform_child(const std::string& name)
    {
        const auto found = fake.tree().child_named(static_cast<std::uint64_t>(root), name);
        return found ? static_cast<long long>(*found) : 0;
    }

    bool platform_locked(long long id)
    {
        const auto node = fake.tree().node(static_cast<std::uint64_t>(id));
        return node && node->lock.has_value();
    }

    static void register_number(std::uint64_t number)
    {
        eventnumbersmap pending;
        pending[task][number] = false;
        eventnumbersmanager::get_instance()->update_events_numbers(pending);
    }

    // The typed events queued now, taken from the queue and finished.
    static std::vector<std::string> take_typed()
    {
        std::vector<std::string> out;
        while (eventbase* e = typed()->get_event(boost::this_thread::get_id())) {
            if (auto* upload = dynamic_cast<evuploadfile*>(e))
                out.push_back("upload:" + upload->local_path + ":" + std::to_string(upload->folder_id) + ":" +
                              std::to_string(upload->event_number));
            else
                out.push_back("type " + std::to_string(e->get_type()));
            typed()->mark_as_done(e, false);
        }
        return out;
    }

    std::size_t lock_requests(const std::string& method)
    {
        std::size_t count = 0;
        for (const auto& request : fake.requests())
            if (request.method == method && request.target.rfind("/api/lock/", 0) == 0)
                ++count;
        return count;
    }

    static void age(const std::string& path, int hours)
    {
        boost::filesystem::last_write_time(path, std::time(nullptr) - hours * 3600);
    }

    presynctest::FakeClock clock;
};

} // namespace pipelinetest
