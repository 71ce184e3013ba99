// The whole first-generation pipeline started directly against the fake
// platform on a real task folder: changes made on both sides, one file
// edited on both, travel through the poller, the sorter and the handler
// threads until the disk, the platform and both folder caches hold the
// same tree, the doubly edited file kept as a conflict copy.

#include "api/blockdownloadengine.h"
#include "storage/databasesynchronisation.h"
#include "tests/presync/pipeline_fixture.h"
#include "tests/presync/transfer_seams.h"
#include "tests/scenarios/tree_snapshot.h"

#include <filesystem>
#include <iostream>
#include <memory>

namespace RUVED_UNITY_ID {

using namespace pipelinetest;
using scenariotest::tree_snapshot;

class PresyncTwoWays : public PipelineScenario
{
protected:
    static constexpr const char* other = "2002";

    // The transfer layer's seams, as the start-up installs them.
    void SetUp() override
    {
        PipelineScenario::SetUp();
        install_transfer_seams();
    }
    void TearDown() override
    {
        threadmanagement::dispose();
        pollermanager::dispose();
        block_download_engine_slot().install(nullptr);
        PipelineScenario::TearDown();
    }

    void start_everything()
    {
        std::uint64_t last = fake.events().latest();
        std::vector<syncjob> tasks{job_of(task, base_, syncmode::TwoWays)};
        ASSERT_TRUE(
            pollermanager::get_instance()->start_poller(apimanager::get_instance()->get_api(), last, tasks));
        threadmanagement::get_instance()->start_events_sorter();
        threadmanagement::get_instance()->start_events_handlers();
    }

    tree_snapshot disk() const { return scenariotest::disk_snapshot(base_); }
    tree_snapshot platform()
    {
        return scenariotest::platform_snapshot(fake.tree(), static_cast<std::uint64_t>(root));
    }
    // The task's folder as its cache holds it.
    tree_snapshot cache(bool local) const
    {
        const std::unique_ptr<FolderInfoCustom> folder = caches()->get_folder_info(task, base_, !local);
        return folder ? scenariotest::cache_snapshot(*folder) : tree_snapshot{};
    }

    // What the watcher reports of a file it sees appear.
    void seen_on_disk(const std::string& relative)
    {
        raw()->add_event(new rawlocalevent(at(relative), raweventtype::created_local, task));
    }

    // A file of the task folder that is none of the given names.
    std::string other_file(const std::vector<std::string>& known) const
    {
        for (const auto& entry : disk())
            if (entry.second != scenariotest::folder_mark &&
                std::find(known.begin(), known.end(), entry.first) == known.end())
                return entry.first;
        return "";
    }
};

TEST_F(PresyncTwoWays, AFolderPairSyncsBothWaysWithAConflictAndEndsEqual)
{
    const auto r = static_cast<std::uint64_t>(root);
    const auto shared = static_cast<long long>(fake.tree().add_file(r, "shared.txt", "first", account.id));
    cachetest::file(shared, "shared.txt", remote_.get(), scenariotest::md5_hex("first"))->size = 5;
    cachetest::file(shared, "shared.txt", local_.get(), scenariotest::md5_hex("first"))->size = 5;
    make_file("shared.txt", "first");
    start_task();
    start_everything();

    // On the disk: a new folder with a file, and an edit of the shared file.
    make_file("Local/l.txt", "from the disk");
    make_file("shared.txt", "edited on the disk");
    seen_on_disk("Local");
    seen_on_disk("Local/l.txt");
    // On the platform, by someone else: a new folder with a file, and an
    // edit of the same shared file.
    const std::uint64_t album = fake.tree().add_folder(r, "Remote", other);
    fake.tree().add_file(album, "r.txt", "from the platform", other);
    fake.tree().write_file(static_cast<std::uint64_t>(shared), "edited on the platform", other);

    // The platform's edit arrives; the local one is set aside as a copy,
    // which the watcher sees appear.
    const std::vector<std::string> known{"shared.txt", "Local/l.txt", "Remote/r.txt"};
    std::string copy;
    ASSERT_TRUE(eventually([&] { return !(copy = other_file(known)).empty(); }, std::chrono::seconds(30)))
        << scenariotest::difference(disk(), platform());
    seen_on_disk(copy);

    const tree_snapshot expected{{"Local", scenariotest::folder_mark},
                                 {"Local/l.txt", scenariotest::md5_hex("from the disk")},
                                 {"Remote", scenariotest::folder_mark},
                                 {"Remote/r.txt", scenariotest::md5_hex("from the platform")},
                                 {"shared.txt", scenariotest::md5_hex("edited on the platform")},
                                 {copy, scenariotest::md5_hex("edited on the disk")}};
    EXPECT_TRUE(
        eventually([&] { return disk() == expected && platform() == expected; }, std::chrono::seconds(30)))
        << "disk / expected:\n"
        << scenariotest::difference(disk(), expected) << "platform / expected:\n"
        << scenariotest::difference(platform(), expected);
    EXPECT_TRUE(eventually([&] {
        return cache(true) == scenariotest::names_of(expected) &&
               cache(false) == scenariotest::names_of(expected);
    })) << "local cache / expected:\n"
        << scenariotest::difference(cache(true), scenariotest::names_of(expected))
        << "remote cache / expected:\n"
        << scenariotest::difference(cache(false), scenariotest::names_of(expected));
    EXPECT_TRUE(eventually([] {
        return raweventsmanager::get_instance()->get_events_number(true, true, true) == 0 &&
               eventsmanager::get_instance()->get_events_number(true, true) == 0;
    }));
    if (HasFailure()) {
        for (const auto& request : fake.requests())
            if (request.target.find("/api/sync/event") == std::string::npos)
                std::cout << "REQ " << request.method << " " << request.target << "\n";
        std::cout << log_text();
    }
}

} // namespace RUVED_UNITY_ID
