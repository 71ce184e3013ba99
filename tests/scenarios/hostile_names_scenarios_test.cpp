// Names the platform may hold that cannot be, or must not be, a name on the
// disk: "..", ".", names with "/", NUL or control characters, names longer
// than the file system allows. Whatever the client makes of them, nothing is
// written outside the synchronised folder, and the other files still sync.
#include "tests/scenarios/scenario_fixture.h"

#include <filesystem>
#include <set>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// Every entry below a folder, hidden ones included, links not followed.
std::set<std::string> all_entries(const std::string& root)
{
    std::set<std::string> out;
    std::error_code error;
    for (auto it = std::filesystem::recursive_directory_iterator(root, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
        if (error)
            break;
        out.insert(it->path().lexically_relative(root).string());
    }
    return out;
}

// The names that carry this mark are the ones a naive path join would send
// out of the folder.
constexpr const char* escape_mark = "escaped";

class HostileNames : public ScenarioTest
{
protected:
    std::uint64_t raw_folder(std::uint64_t parent, const std::string& name)
    {
        const std::uint64_t id = platform.tree().add_folder(parent, name, other_author);
        EXPECT_NE(id, 0u) << name;
        return id;
    }
    void raw_file(std::uint64_t parent, const std::string& name, const std::string& content)
    {
        EXPECT_NE(platform.tree().add_file(parent, name, content, other_author), 0u) << name;
    }

    // The platform's tree takes any non-empty name (its routes would refuse
    // these): what another client or an old platform may have stored.
    // "." and ".." as folders with a file inside, or as files.
    void hostile_tree(std::uint64_t in, bool dot_folders)
    {
        if (dot_folders) {
            const std::uint64_t up = raw_folder(in, "..");
            raw_file(up, std::string(escape_mark) + "-up.txt", "one level up");
            const std::uint64_t here = raw_folder(in, ".");
            raw_file(here, std::string(escape_mark) + "-here.txt", "in the folder itself");
        } else {
            raw_file(in, "..", "file named dot dot");
            raw_file(in, ".", "file named dot");
        }
        // Four levels up from "Work" is the test's whole folder, which holds $HOME.
        raw_file(in, "../../../../" + std::string(escape_mark) + "-root.txt", "at the top");
        raw_file(in, "../../../../home/" + std::string(escape_mark) + "-home.txt", "in the home");
        raw_file(in, "a/" + std::string(escape_mark) + "-slash.txt", "slash in the name");
        raw_file(in, std::string("nul\0", 4) + escape_mark + ".txt", "nul in the name");
        raw_file(in, "control\x01\x1f\x7f.txt", "control characters");
        raw_file(in, "line\nbreak.txt", "line break");
        raw_file(in, std::string(300, 'n') + ".txt", "name too long");
    }
};

// The names directly in a folder.
std::set<std::string> names_in(const std::string& folder)
{
    std::set<std::string> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        out.insert(entry.path().filename().string());
    return out;
}

TEST_F(HostileNames, NothingLeavesTheFolderAndTheOtherFilesSync)
{
    remote_folder("Docs");
    remote_file("Docs/report.txt", "report");
    remote_file("plain.txt", "plain");
    hostile_tree(static_cast<std::uint64_t>(work), true);
    hostile_tree(remote_id("Docs"), false);

    // The marked entries of the test's whole folder (the task folder's parent,
    // with $HOME in it).
    const auto outside = [this] {
        std::set<std::string> out;
        for (const std::string& entry : all_entries(home.root()))
            if (entry.find(escape_mark) != std::string::npos)
                out.insert(entry);
        return out;
    };
    const std::set<std::string> before_marked = outside();
    const std::set<std::string> parent_before = names_in(home.root());
    const std::set<std::string> home_before = names_in(home.home());
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    const tree_snapshot on_disk = disk();
    EXPECT_EQ(on_disk.count("Docs/report.txt"), 1u) << difference(on_disk, {});
    EXPECT_EQ(on_disk.count("plain.txt"), 1u) << difference(on_disk, {});
    // Every marked entry lies in the synchronised folder.
    const std::string inside =
        std::filesystem::path(sync_folder).lexically_relative(home.root()).string() + "/";
    for (const std::string& entry : outside()) {
        if (before_marked.count(entry) == 0) {
            EXPECT_EQ(entry.rfind(inside, 0), 0u) << "written outside the folder: " << entry;
        }
    }
    EXPECT_EQ(names_in(home.root()), parent_before);
    EXPECT_EQ(names_in(home.home()), home_before);
    // What reached the disk is on the platform under the same name.
    const tree_snapshot on_platform = remote();
    for (const auto& entry : on_disk) {
        const auto there = on_platform.find(entry.first);
        EXPECT_TRUE(there != on_platform.end() && there->second == entry.second)
            << "on disk only: " << entry.first;
    }

    // The client still synchronises both ways.
    local_file("Docs/after.txt", "after");
    remote_file("Docs/later.txt", "later");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(remote().count("Docs/after.txt"), 1u);
    EXPECT_EQ(disk().count("Docs/later.txt"), 1u);
    EXPECT_EQ(file_md5(local("Docs/later.txt")), md5_hex("later"));
}

// A name that carries a line break and a made-up line head, and one with the
// terminal's escape: whatever the client logs about them stays on its line.
TEST_F(HostileNames, NamesCannotForgeLinesOfTheLog)
{
    constexpr const char* forged = "[01/01/2020 00:00:00] [FATAL] : forged by the platform";
    raw_file(static_cast<std::uint64_t>(work), std::string("note\n") + forged + ".txt", "note");
    raw_file(static_cast<std::uint64_t>(work), "colour\x1b[31m\r" + std::string(forged) + ".txt", "colour");
    remote_file("plain.txt", "plain");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(disk().count("plain.txt"), 1u);

    const std::string text = log.text();
    ASSERT_NE(text.find("forged by the platform"), std::string::npos) << "the names were logged";
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        EXPECT_NE(line.rfind(forged, 0), 0u) << "a forged line: " << line;
        EXPECT_EQ(line.find('\r'), std::string::npos) << line;
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        at = end + 1;
    }
}

} // namespace

} // namespace RUVED_UNITY_ID
