// The user deletes a new folder (or only its new file) on disk while the
// client uploads that file: the end of the upload does not make the folder
// again, and the deletion reaches the platform.
#include "engine/EventManager.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

struct DeadFolderCase
{
    std::string name;
    std::string deleted;    // deleted on disk while the upload is held
    bool wait_for_engine;   // the upload is released once the deletion waits for it
    tree_snapshot expected; // both sides once idle (besides "Keep")
};

void PrintTo(const DeadFolderCase& c, std::ostream* out)
{
    *out << c.name;
}

class DeadFolderUpload : public ScenarioTest, public ::testing::WithParamInterface<DeadFolderCase>
{
};

TEST_P(DeadFolderUpload, DeletionDuringTheUploadWins)
{
    const DeadFolderCase& c = GetParam();
    remote_folder("Keep");
    remote_file("Keep/notes.txt", "notes v1");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    const auto held = std::make_shared<std::atomic<bool>>(false);
    const auto met = std::make_shared<std::atomic<bool>>(false);
    platform.script("PUT", "/api/sync/upload/{key}", {ruvedtest::FaultStep::held([this, &c, held, met] {
                        *held = true;
                        local_delete_as_rm(c.deleted);
                        if (!c.wait_for_engine)
                            return;
                        const auto limit =
                            std::chrono::steady_clock::now() + ruvedtest::scaled(std::chrono::seconds(20));
                        while (!*met && std::chrono::steady_clock::now() < limit) {
                            *met = local_events_waiting() > 0;
                            std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        }
                    })});
    local_folder("Docs");
    local_file("Docs/report.txt", "report made on disk");

    ASSERT_TRUE(wait_idle()) << log_tail();
    EXPECT_TRUE(*held) << "the upload was held";
    if (c.wait_for_engine) {
        EXPECT_TRUE(*met) << "the deletion met the upload's hold";
    }
    tree_snapshot expected = {{"Keep", folder_mark}, {"Keep/notes.txt", md5_hex("notes v1")}};
    for (const auto& entry : c.expected)
        expected[entry.first] = entry.second == folder_mark ? folder_mark : md5_hex(entry.second);
    expect_both_sides(expected);
}

const DeadFolderCase deadFolderCases[] = {
    {"FolderDeletedAndSeenBeforeTheUploadEnds", "Docs", true, {}},
    {"FolderDeletedAsTheUploadEnds", "Docs", false, {}},
    {"FileDeletedAndSeenBeforeTheUploadEnds", "Docs/report.txt", true, {{"Docs", folder_mark}}},
    {"FileDeletedAsTheUploadEnds", "Docs/report.txt", false, {{"Docs", folder_mark}}},
};

INSTANTIATE_TEST_SUITE_P(Rows, DeadFolderUpload, ::testing::ValuesIn(deadFolderCases), ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
