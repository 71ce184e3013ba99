// Names spelled in both Unicode forms: a name composed (NFC) and the same
// name decomposed (NFD) are one name for the client, which keeps its paths
// in NFC. An entry made in either form on either side ends as one entry on
// each side, and the client does not keep renaming or re-sending it.
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"

#include <QString>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <functional>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// "é" composed, and "e" followed by the combining acute accent.
const std::string e_nfc = "\xC3\xA9";
const std::string e_nfd = "e\xCC\x81";

std::string to_nfc(const std::string& text)
{
    return QString::fromStdString(text).normalized(QString::NormalizationForm_C).toStdString();
}

// The tree with every path in NFC; a name met twice once normalised is
// reported as a duplicate instead of being folded silently.
::testing::AssertionResult by_nfc_names(const tree_snapshot& tree, tree_snapshot& out)
{
    out.clear();
    for (const auto& entry : tree) {
        if (!out.emplace(to_nfc(entry.first), entry.second).second)
            return ::testing::AssertionFailure() << "two entries for the name " << to_nfc(entry.first);
    }
    return ::testing::AssertionSuccess();
}

struct NameCase
{
    std::string name;
    std::function<void(ScenarioTest&)> change;
    tree_snapshot expected; // NFC path -> content ("/" folder, "" gone)
};

void PrintTo(const NameCase& c, std::ostream* os)
{
    *os << c.name;
}

class NameScenario : public ScenarioTest, public ::testing::WithParamInterface<NameCase>
{
protected:
    // Every platform event and request a quiet client makes once the trees
    // agree: none may follow from the names alone.
    std::size_t platform_changes() { return platform.events().latest(); }
};

TEST_P(NameScenario, OneEntryOnEachSideAndNoBackAndForth)
{
    const NameCase& c = GetParam();
    remote_folder("Docs");
    remote_file("Docs/start.txt", "start");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    c.change(*this);
    ASSERT_TRUE(wait_idle());
    tree_snapshot on_disk;
    tree_snapshot on_platform;
    ASSERT_TRUE(by_nfc_names(disk(), on_disk)) << "disk\n" << log_tail();
    ASSERT_TRUE(by_nfc_names(remote(), on_platform)) << "platform";
    tree_snapshot expected = {{"Docs", folder_mark}, {"Docs/start.txt", md5_hex("start")}};
    for (const auto& entry : c.expected) {
        if (entry.second.empty())
            expected.erase(entry.first);
        else
            expected[entry.first] = entry.second == folder_mark ? folder_mark : md5_hex(entry.second);
    }
    EXPECT_EQ(on_disk, expected) << "disk (left) and expected (right):\n" << difference(on_disk, expected);
    EXPECT_EQ(on_platform, expected) << "platform (left) and expected (right):\n"
                                     << difference(on_platform, expected);
    for (const bool local : {true, false}) {
        tree_snapshot cached;
        EXPECT_TRUE(by_nfc_names(cache(local), cached)) << (local ? "local" : "remote") << " cache";
        EXPECT_EQ(cached, names_of(expected)) << (local ? "local" : "remote") << " cache:\n"
                                              << difference(cached, names_of(expected));
    }

    // Nothing more happens once idle: no rename or upload of the same name
    // in its other form.
    const std::size_t settled = platform_changes();
    const std::size_t requests = platform.requests().size();
    local_file("Docs/later.txt", "later");
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(platform_changes(), settled + 1) << "only the new file's creation";
    EXPECT_EQ(remote().count("Docs/later.txt"), 1u);
    EXPECT_GT(platform.requests().size(), requests);
}

const std::string cafe_nfc = "caf" + e_nfc + ".txt";
const std::string cafe_nfd = "caf" + e_nfd + ".txt";
const std::string resume_nfc = "R" + e_nfc + "sum" + e_nfc;
const std::string resume_nfd = "R" + e_nfd + "sum" + e_nfd;

INSTANTIATE_TEST_SUITE_P(
    Spellings, NameScenario,
    ::testing::Values(
        NameCase{"LocalNfdFile",
                 [](ScenarioTest& t) { t.local_file("Docs/" + cafe_nfd, "nfd on disk"); },
                 {{"Docs/" + cafe_nfc, "nfd on disk"}}},
        NameCase{"LocalNfdFolderWithFile",
                 [](ScenarioTest& t) {
                     // Made beside the task folder and moved in whole: the
                     // client may rename a new folder before a second write
                     // of the test's reaches it.
                     const std::string aside = t.local("../aside");
                     std::filesystem::create_directories(aside + "/" + resume_nfd);
                     std::ofstream(aside + "/" + resume_nfd + "/" + cafe_nfd, std::ios::binary) << "inside";
                     std::filesystem::rename(aside + "/" + resume_nfd, t.local(resume_nfd));
                 },
                 {{resume_nfc, folder_mark}, {resume_nfc + "/" + cafe_nfc, "inside"}}},
        NameCase{"LocalNfcFile",
                 [](ScenarioTest& t) { t.local_file("Docs/" + cafe_nfc, "nfc on disk"); },
                 {{"Docs/" + cafe_nfc, "nfc on disk"}}},
        NameCase{"RemoteNfdFile",
                 [](ScenarioTest& t) { t.remote_file("Docs/" + cafe_nfd, "nfd on the platform"); },
                 {{"Docs/" + cafe_nfc, "nfd on the platform"}}},
        NameCase{"RemoteNfdFolderWithFile",
                 [](ScenarioTest& t) {
                     t.remote_folder(resume_nfd);
                     t.remote_file(resume_nfd + "/" + cafe_nfd, "inside");
                 },
                 {{resume_nfc, folder_mark}, {resume_nfc + "/" + cafe_nfc, "inside"}}},
        NameCase{"RemoteNfcFile",
                 [](ScenarioTest& t) { t.remote_file("Docs/" + cafe_nfc, "nfc on the platform"); },
                 {{"Docs/" + cafe_nfc, "nfc on the platform"}}},
        NameCase{"LocalNfdRenameOfASyncedFile",
                 [](ScenarioTest& t) { t.local_rename("Docs/start.txt", "Docs/" + cafe_nfd); },
                 {{"Docs/start.txt", ""}, {"Docs/" + cafe_nfc, "start"}}}),
    ruvedtest::CaseName());

std::size_t holding(const tree_snapshot& tree, const std::string& content)
{
    std::size_t count = 0;
    for (const auto& entry : tree)
        count += entry.second == md5_hex(content) ? 1 : 0;
    return count;
}

// The same name made on both sides at once, NFD on the disk and NFC on the
// platform: one name, two contents; both kept, and no name twice.
class BothSpellings : public ScenarioTest
{
protected:
    void SetUp() override
    {
        ScenarioTest::SetUp();
        remote_folder("Docs");
        ASSERT_TRUE(start_client());
        ASSERT_TRUE(wait_idle());
    }

    // The client's next upload check runs `release` before its answer.
    void hold_the_upload_check(const std::function<void()>& release)
    {
        platform.script("POST", "/api/sync/check", {ruvedtest::FaultStep::held(release)});
    }

    void expect_both_kept()
    {
        ASSERT_TRUE(wait_idle());
        tree_snapshot on_disk;
        tree_snapshot on_platform;
        ASSERT_TRUE(by_nfc_names(disk(), on_disk)) << "disk\n" << log_tail();
        ASSERT_TRUE(by_nfc_names(remote(), on_platform)) << "platform";
        EXPECT_EQ(on_disk, on_platform) << "disk (left) and platform (right):\n"
                                        << difference(on_disk, on_platform);
        for (const std::string content : {"from the disk", "from the platform"})
            EXPECT_EQ(holding(on_disk, content), 1u) << "\"" << content << "\" on disk:\n"
                                                     << difference(on_disk, {});
        for (const bool local : {true, false}) {
            tree_snapshot cached;
            EXPECT_TRUE(by_nfc_names(cache(local), cached)) << (local ? "local" : "remote") << " cache";
            EXPECT_EQ(cached, names_of(on_disk)) << (local ? "local" : "remote") << " cache:\n"
                                                 << difference(cached, names_of(on_disk));
        }
        if (HasFailure())
            std::cout << log_tail();
    }
};

TEST_F(BothSpellings, SameNameOnTheTwoSidesAtOnce)
{
    // The client sends nothing before both files are there, however slow
    // this thread is.
    std::atomic<bool> both_made{false};
    hold_the_upload_check([&both_made] {
        for (int i = 0; i < 1000 && !both_made; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    });
    local_file("Docs/" + cafe_nfd, "from the disk");
    ASSERT_NE(remote_file("Docs/" + cafe_nfc, "from the platform"), 0u);
    both_made = true;
    expect_both_kept();
}

// The platform's file comes after the client looked for one and before its
// upload check: sent as a new version, ours would hide it.
TEST_F(BothSpellings, ThePlatformsFileMadeDuringTheUploadIsKept)
{
    std::atomic<bool> made{false};
    hold_the_upload_check(
        [this, &made] { made = remote_file("Docs/" + cafe_nfc, "from the platform") != 0; });
    local_file("Docs/" + cafe_nfd, "from the disk");
    expect_both_kept();
    EXPECT_TRUE(made);
}

} // namespace

} // namespace RUVED_UNITY_ID
