// A folder the platform deletes while the client sends a new file of it:
// the new file, which the platform never had, is not put in the Trash but
// stays where it was and goes up again. Nothing the client writes lands in
// its working directory.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;
namespace fs = std::filesystem;

// The process works in an empty folder of its own for the scope.
class WorkingDirectory
{
public:
    WorkingDirectory() : before_(fs::current_path()) { fs::current_path(dir_.path()); }
    ~WorkingDirectory() { fs::current_path(before_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;
    std::vector<std::string> entries() const
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::recursive_directory_iterator(dir_.path()))
            names.push_back(entry.path().string());
        return names;
    }

private:
    ruvedtest::TempDir dir_;
    fs::path before_;
};

class TrashScenario : public ScenarioTest
{
protected:
    // The platform deletes a synchronised folder while the client sends a
    // new file of it (the send is held until the deletion has been tried;
    // the deletion waits for the send's end).
    void delete_folder_while_a_new_file_is_sent()
    {
        remote_folder("Docs");
        remote_file("Docs/kept.txt", "synchronised");
        ASSERT_TRUE(start_client());
        ASSERT_TRUE(wait_idle());
        const std::string item = local("Docs/new.txt");
        const std::string log_file = log.path();
        const auto entered = std::make_shared<std::atomic<int>>(0);
        platform.script("POST", "/api/sync/check", {ruvedtest::FaultStep::held([entered, item, log_file] {
                            ++*entered;
                            const auto limit = std::chrono::steady_clock::now() +
                                               ruvedtest::scaled(std::chrono::seconds(20));
                            const auto tried = [&log_file] {
                                const std::string text = read_file(log_file);
                                return text.find(refused_line) != std::string::npos ||
                                       text.find(deletion_waits_line) != std::string::npos;
                            };
                            while (fs::exists(item) && !tried() && std::chrono::steady_clock::now() < limit)
                                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                        })});
        local_file("Docs/new.txt", "mine, not on the platform yet");
        ASSERT_TRUE(within(
            std::chrono::seconds(30), [&] { return *entered == 1; }, "the new file was never sent"));
        remote_delete("Docs");
    }

    static constexpr const char* refused_line = "Impossible de placer dans la corbeille";
    static constexpr const char* deletion_waits_line =
        "[RmtE] Suppression en attente de la fin de l'operation en cours sur le meme chemin";

    std::string trash() const { return home.data() + "/Trash"; }
};

// Whatever the Trash's state (none yet, or something else standing where it
// would be made), the new file stays where it was and goes up again in its
// folder, made again on the platform; the Trash is left as it was.
struct TrashState
{
    std::string name;
    bool unusable; // something that is not a folder stands where the Trash would be
};

void PrintTo(const TrashState& c, std::ostream* os)
{
    *os << c.name;
}

class NewFileOfADeletedFolder : public TrashScenario, public ::testing::WithParamInterface<TrashState>
{
};

TEST_P(NewFileOfADeletedFolder, StaysWhereItWasAndGoesUpAgainWithTheTrashUntouched)
{
    WorkingDirectory working;
    if (GetParam().unusable)
        write_file(trash(), "not a folder");
    delete_folder_while_a_new_file_is_sent();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(wait_idle());

    expect_both_sides({{"Docs", folder_mark}, {"Docs/new.txt", md5_hex("mine, not on the platform yet")}});
    if (GetParam().unusable)
        EXPECT_EQ(read_file(trash()), "not a folder");
    else
        EXPECT_FALSE(fs::exists(trash()));
    EXPECT_EQ(log.text().find(refused_line), std::string::npos);
    EXPECT_EQ(working.entries(), std::vector<std::string>()) << "written in the working directory";
}

INSTANTIATE_TEST_SUITE_P(Trash, NewFileOfADeletedFolder,
                         ::testing::Values(TrashState{"NoTrashYet", false},
                                           TrashState{"UnusableTrash", true}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
