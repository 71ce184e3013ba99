#pragma once

// The sorter's remote handlers on a real task folder, its caches and the
// fake platform: one raw event sorted on the test's thread, then what became
// of it (done and counted, handed on to a follow-up, or kept to be tried
// again) and the raw and typed events it left in the queues.

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/presyncclock.h"
#include "model/rawevents.h"
#include "presync/eventssorter.h"
#include "presync/rawremotemaker.h"
#include "presync/typedevents.h"
#include "tests/presync/pipeline_fixture.h"
#include "tests/presync/presync_fixture.h"

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace remotesortertest {

using namespace pipelinetest;

class RemoteSorterScenario : public PipelineScenario
{
public:
    void SetUp() override
    {
        PipelineScenario::SetUp();
        presyncclock::source_slot().install(
            std::make_shared<const presyncclock::source>([this] { return clock.now(); }));
        ids["me"] = std::stoll(account.id);
    }
    void TearDown() override
    {
        PipelineScenario::TearDown();
        presyncclock::source_slot().install(nullptr);
    }

    // Names a test gives to ids, written "{name}" in the expected texts;
    // "{root}" and "{task}" are known.
    std::map<std::string, long long> ids;

    long long platform_folder(const std::string& name, long long parent = 0)
    {
        const auto id = static_cast<long long>(fake.tree().add_folder(
            static_cast<std::uint64_t>(parent == 0 ? root : parent), name, account.id));
        ids[name] = id;
        return id;
    }
    long long platform_file(const std::string& name, const std::string& content, long long parent = 0)
    {
        const auto id = static_cast<long long>(fake.tree().add_file(
            static_cast<std::uint64_t>(parent == 0 ? root : parent), name, content, account.id));
        ids[name] = id;
        return id;
    }
    // A folder on the platform, in both trees and on disk, below the root.
    long long known_folder(const std::string& name)
    {
        const long long id = platform_folder(name);
        cachetest::folder(id, name, local_.get());
        cachetest::folder(id, name, remote_.get());
        make_dir(name);
        return id;
    }
    // A file on the platform, in both trees (with its digest) and on disk.
    long long known_file(const std::string& name, const std::string& content, long long folder = 0,
                         const std::string& folder_name = "")
    {
        const long long id = platform_file(name, content, folder);
        FolderInfoCustom* local_parent = local_.get();
        FolderInfoCustom* remote_parent = remote_.get();
        if (folder != 0) {
            local_parent = find(local_.get(), folder);
            remote_parent = find(remote_.get(), folder);
        }
        const std::string md5 = ruvedtest::md5_hex(content);
        cachetest::file(id, name, local_parent, md5)->size = content.size();
        cachetest::file(id, name, remote_parent, md5)->size = content.size();
        make_file(folder_name.empty() ? name : folder_name + "/" + name, content);
        return id;
    }

    // The task's caches handed to the registry (once; sort() does it when
    // the case did not).
    void start()
    {
        if (started)
            return;
        started = true;
        start_task();
    }
    static constexpr int task_id = task;
    long long root_folder() const { return root; }
    FolderInfoCustom* remote_tree() { return remote_.get(); }
    std::string path(const std::string& rel) const { return at(rel); }
    bool disk_has(const std::string& rel) const { return on_disk(rel); }
    ruvedtest::FakePlatform& platform() { return fake; }
    // An item of that name in the user's trash.
    static bool in_trash(const std::string& name)
    {
        const char* data = std::getenv("XDG_DATA_HOME");
        return data != nullptr && std::filesystem::exists(std::string(data) + "/Trash/files/" + name);
    }
    const std::string& folder_of_task() const { return base_; }
    bool cached(long long id, bool folder, bool local)
    {
        return folder ? caches()->folder_exists(task, id, local) : caches()->file_exists(task, id, local);
    }

    rawremoteevent* event(int type, long long target, long long parent, std::uint64_t number,
                          bool from_stream = true)
    {
        rawremoteevent* e = make_remote_event(type, number, target, parent, task);
        if (from_stream)
            e->get_infos()->set(eventssorter::FROM_EVENT_STREAM_KEY, true);
        return e;
    }

    struct outcome
    {
        std::string fate; // "done", "handed on" or "retried" (then back in the raw list)
        std::vector<std::string> raw;
        std::vector<std::string> typed;
    };

    // Sorts the event and reads what it left. Its number is registered first.
    outcome sort(rawremoteevent* e)
    {
        const std::uint64_t number = e->event_id;
        if (number != 0) {
            eventnumbersmap pending;
            pending[task][number] = false;
            eventnumbersmanager::get_instance()->update_events_numbers(pending);
        }
        start();
        raw()->add_event(e);
        raweventbase* taken = raw()->get_event();
        EXPECT_EQ(e, taken);
        eventssorter sorter(true);
        sorter.sort_event(taken);

        outcome out;
        // Given back as failed: waiting in the queue for its next try.
        const bool retried = raw()->get_events_number(false, true, false) > 0;
        const eventnumbersmap reported = numbers();
        const bool handled = number != 0 && reported.count(task) && reported.at(task).count(number) &&
                             reported.at(task).at(number);
        out.raw = take_all_raw();
        out.fate = handled ? "done" : retried ? "retried" : "handed on";
        // Rights and partial synchronisations wait for a quiet time first.
        clock.advance(boost::posix_time::minutes(5));
        out.typed = take_typed();
        return out;
    }

    // The text with each "{name}" replaced by its id.
    std::string expand(std::string text) const
    {
        std::map<std::string, long long> all = ids;
        all["root"] = root;
        all["task"] = task;
        for (const auto& entry : all) {
            const std::string mark = "{" + entry.first + "}";
            for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
                text.replace(at, mark.size(), std::to_string(entry.second));
        }
        return text;
    }
    std::vector<std::string> expand(const std::vector<std::string>& texts) const
    {
        std::vector<std::string> out;
        for (const std::string& t : texts)
            out.push_back(expand(t));
        return out;
    }

    // A path below the task folder as the expected texts write it ("" for the folder).
    std::string relative(const std::string& path) const
    {
        return path.rfind(base_, 0) == 0 ? path.substr(base_.size()) : "!" + path;
    }

    static FolderInfoCustom* find(FolderInfoCustom* folder, long long id)
    {
        if (folder->id == id)
            return folder;
        for (FolderInfoCustom* sub : folder->folders)
            if (FolderInfoCustom* found = find(sub, id))
                return found;
        return nullptr;
    }

private:
    bool started = false;
    presynctest::FakeClock clock;

    std::vector<std::string> take_all_raw()
    {
        std::vector<std::string> out;
        while (raweventbase* e = raw()->get_event()) {
            if (auto* r = dynamic_cast<rawremoteevent*>(e)) {
                out.push_back("raw " + std::to_string(r->type) + ":" + std::to_string(r->target_id) + ":" +
                              std::to_string(r->parent_id) + ":" + std::to_string(r->event_id));
            } else if (auto* l = dynamic_cast<rawlocalevent*>(e)) {
                out.push_back("local " + std::to_string(l->type) + ":" + relative(l->path));
            }
            raw()->mark_as_done(e);
        }
        return out;
    }

    std::vector<std::string> take_typed()
    {
        std::vector<std::string> out;
        while (eventbase* e = typed()->get_event(boost::this_thread::get_id())) {
            if (auto* d = dynamic_cast<evdownloadfile*>(e))
                out.push_back(
                    "download " + relative(d->local_path) + ":" + std::to_string(d->file_id) + ":" +
                    std::to_string(d->parent_folder_id) + ":" + std::to_string(d->event_number) +
                    (d->has_infos() && d->get_infos()->exists("force_versions_check") ? ":force" : ""));
            else if (auto* p = dynamic_cast<evpartialsync*>(e)) {
                std::string text = "partial";
                for (const auto id : p->folder_ids)
                    text += " " + std::to_string(id);
                for (const auto n : p->event_numbers)
                    text += " #" + std::to_string(n);
                out.push_back(text);
            } else if (auto* r = dynamic_cast<evright*>(e)) {
                std::string text = "rights";
                for (const right_change& c : r->changes)
                    text += " " + std::to_string(c.folder_id) + "#" + std::to_string(c.event_number);
                out.push_back(text);
            } else if (auto* b = dynamic_cast<evuploadbugreport*>(e))
                out.push_back("report " + std::to_string(b->kind) + ":" + b->reason + ":" + b->report_text);
            else if (auto* u = dynamic_cast<evuploadfile*>(e))
                out.push_back("upload " + relative(u->local_path) + ":" + std::to_string(u->folder_id) + ":" +
                              std::to_string(u->event_number) + ":" + std::to_string(u->sync_dir_id));
            else if (auto* c = dynamic_cast<ev_clean_rights*>(e))
                out.push_back("clean " + std::to_string(c->mode) + ":" + relative(c->base_directory) + ":" +
                              std::to_string(c->sync_dir_id));
            else
                out.push_back("type " + std::to_string(e->get_type()));
            typed()->mark_as_done(e, false);
        }
        return out;
    }
};

// One row of a sorter table: what the test builds, the event it sorts, and
// what must come out.
struct SorterCase
{
    std::string name;
    std::function<rawremoteevent*(RemoteSorterScenario&)> build;
    std::string fate;
    std::vector<std::string> raw;
    std::vector<std::string> typed;
    // Checks of the disk and caches afterwards.
    std::function<void(RemoteSorterScenario&)> check = [](RemoteSorterScenario&) {};
};

class SorterTable : public RemoteSorterScenario, public ::testing::WithParamInterface<SorterCase>
{
protected:
    void run_case()
    {
        const SorterCase& c = GetParam();
        const outcome out = sort(c.build(*this));
        EXPECT_EQ(c.fate, out.fate);
        EXPECT_EQ(expand(c.raw), out.raw);
        EXPECT_EQ(expand(c.typed), out.typed);
        c.check(*this);
    }
};
[[maybe_unused]] inline void PrintTo(const SorterCase& c, std::ostream* os)
{
    *os << c.name;
}

} // namespace remotesortertest
