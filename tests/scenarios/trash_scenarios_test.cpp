// What the client puts in the Trash goes to the freedesktop home Trash, made
// as its convention says when the home has none; where no Trash can be used
// the item stays where it was and the failure is logged. Nothing the client
// writes lands in its working directory.
#include "platform/trash.h"
#include "tests/scenarios/scenario_fixture.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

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

unsigned int mode_of(const std::string& path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

class TrashScenario : public ScenarioTest
{
protected:
    // The platform deletes a synchronised folder while the client sends a
    // new file of it (the send is held until the deletion has been tried;
    // the deletion waits for the send's end): the new file, on no platform
    // yet, goes to the Trash.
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

TEST_F(TrashScenario, AFileSentToTheTrashGoesToTheHomeTrashMadeAsTheConventionSays)
{
    WorkingDirectory working;
    ASSERT_FALSE(fs::exists(trash()));
    const std::string item = local("Docs/new.txt");
    delete_folder_while_a_new_file_is_sent();
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(wait_idle());

    EXPECT_FALSE(fs::exists(item));
    EXPECT_EQ(read_file(trash() + "/files/new.txt"), "mine, not on the platform yet");
    const std::string info = read_file(trash() + "/info/new.txt.trashinfo");
    const std::string expected = platform::trash_info_text(item, "");
    EXPECT_EQ(info.substr(0, expected.find("DeletionDate=")),
              expected.substr(0, expected.find("DeletionDate=")))
        << info;
    EXPECT_TRUE(
        std::regex_search(info, std::regex("\nDeletionDate=\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\n$")))
        << info;
    for (const std::string& folder : {trash(), trash() + "/files", trash() + "/info"})
        EXPECT_EQ(mode_of(folder), 0700u) << folder;
    EXPECT_EQ(working.entries(), std::vector<std::string>()) << "written in the working directory";
}

TEST_F(TrashScenario, WithoutAUsableTrashTheFileStaysWhereItIsAndTheFailureIsLogged)
{
    WorkingDirectory working;
    // Something that is not a folder stands where the Trash would be made.
    write_file(trash(), "not a folder");
    delete_folder_while_a_new_file_is_sent();
    if (HasFatalFailure())
        return;
    // The deletion is tried, refused, and put back for a later try: the
    // client does not go idle, so the test waits for the refusal's line.
    ASSERT_TRUE(within(
        std::chrono::seconds(60),
        [&] { return read_file(log.path()).find(refused_line) != std::string::npos; },
        "the Trash was never tried"));

    EXPECT_EQ(read_file(local("Docs/new.txt")), "mine, not on the platform yet");
    EXPECT_EQ(read_file(trash()), "not a folder");
    EXPECT_EQ(working.entries(), std::vector<std::string>()) << "written in the working directory";
}

} // namespace

} // namespace RUVED_UNITY_ID
