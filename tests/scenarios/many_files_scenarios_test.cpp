// Many small files (4 KiB at most): a first synchronisation from the
// platform, and as many files made on the disk at once; both sides and the
// caches end the same. 100 files by default; RUVED_SCENARIO_FULL=1 runs
// 10,000, which takes longer than CTest's limit (run the program itself).
#include "tests/scenarios/scenario_fixture.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iostream>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

int file_count()
{
    const char* full = std::getenv("RUVED_SCENARIO_FULL");
    return full != nullptr && std::string(full) == "1" ? 10000 : 100;
}

// The content of the numbered file: its number, then filling up to a size
// between 1 byte and 4 KiB drawn from the number.
std::string small_content(int i)
{
    std::string content = "small file " + std::to_string(i) + "\n";
    const std::size_t size = 1 + static_cast<std::size_t>(i) * 7919 % 4096;
    content.resize(std::max(size, content.size()), static_cast<char>('a' + i % 26));
    return content;
}

class ManyFiles : public ScenarioTest
{
protected:
    // The files spread over folders of 500, as a real tree would hold them.
    static std::string folder_of(int i) { return "Batch" + std::to_string(i / 500); }
    static std::string name_of(int i) { return folder_of(i) + "/small" + std::to_string(i) + ".txt"; }

    void check_converged(const tree_snapshot& expected, const char* direction)
    {
        const auto started = start_;
        // A second per file at most, on a loaded machine.
        ASSERT_TRUE(wait_idle(std::chrono::seconds(120 + expected.size())));
        const auto seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::cout << expected.size() << " entries " << direction << " in " << seconds << " s" << std::endl;
        if (std::getenv("RUVED_SCENARIO_LOG") != nullptr)
            log_tail(); // keeps the whole log there
        EXPECT_EQ(disk(), expected) << "disk (left) and expected (right):\n" << difference(disk(), expected);
        EXPECT_TRUE(converged());
    }

    std::chrono::steady_clock::time_point start_;
};

TEST_F(ManyFiles, FirstSyncFromThePlatform)
{
    const int count = file_count();
    tree_snapshot expected;
    for (int i = 0; i < count; ++i) {
        if (i % 500 == 0) {
            remote_folder(folder_of(i));
            expected[folder_of(i)] = folder_mark;
        }
        remote_file(name_of(i), small_content(i));
        expected[name_of(i)] = md5_hex(small_content(i));
    }
    start_ = std::chrono::steady_clock::now();
    ASSERT_TRUE(start_client());
    check_converged(expected, "from the platform");
    // The slots go on from one download to the next by themselves: the
    // first synchronisation is still declared over once.
    const std::string text = log.text();
    const std::string line = " est maintenant totalement synchronisee";
    std::size_t declared = 0;
    for (std::size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1))
        ++declared;
    EXPECT_EQ(declared, 1u);
}

// Made on the disk while the client runs (a first synchronisation of a task
// folder already holding folders is a fault of its own).
TEST_F(ManyFiles, NewOnTheDisk)
{
    const int count = file_count();
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    tree_snapshot expected;
    start_ = std::chrono::steady_clock::now();
    for (int i = 0; i < count; ++i) {
        if (i % 500 == 0) {
            local_folder(folder_of(i));
            expected[folder_of(i)] = folder_mark;
        }
        local_file(name_of(i), small_content(i));
        expected[name_of(i)] = md5_hex(small_content(i));
    }
    check_converged(expected, "from the disk");
}

} // namespace

} // namespace RUVED_UNITY_ID
