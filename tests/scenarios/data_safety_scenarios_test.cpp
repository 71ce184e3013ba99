// Changes that once lost the user's bytes, put them where the user could not
// find them, or wrote outside the task folder, driven through the whole
// client against the local platform on real folders.
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/msgdispatch.h"
#include "errors/error_types.h"
#include "tests/scenarios/scenario_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include <fcntl.h>

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

// The letter-case records announced to the user since the last call (paths).
std::vector<std::string> case_records()
{
    using namespace containerkeys;
    std::vector<std::string> out;
    for (genericcontainer<std::string>* raw :
         msgdispatch::get_instance()->get_group(ERROR_NOTIF_GROUP, true)) {
        const std::unique_ptr<genericcontainer<std::string>> record(raw);
        if (record->exists(ERROR_NOTIF_ADDED) && record->get<bool>(ERROR_NOTIF_ADDED) &&
            record->get<error_type::error_type>(ERROR_NOTIF_TYPE) == error_type::invalid_case)
            out.push_back(record->get<std::string>(ERROR_NOTIF_OBJ));
    }
    return out;
}

// Every entry directly in a disk folder, hidden ones included, with its
// content for files: the client's folder markers are among them.
std::map<std::string, std::string> entries_of(const std::string& folder)
{
    std::map<std::string, std::string> out;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        out[name] = entry.is_symlink()     ? "link"
                    : entry.is_directory() ? folder_mark
                                           : file_md5(entry.path().string());
    }
    return out;
}

std::size_t lines_with(const std::string& text, const std::string& first, const std::string& second)
{
    std::size_t count = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(start, end - start);
        count += line.find(first) != std::string::npos && line.find(second) != std::string::npos ? 1 : 0;
        start = end + 1;
    }
    return count;
}

// ---- two files whose names differ only in letter case, or only in Unicode composition ----

// "é" composed, and "e" followed by the combining acute accent.
const std::string cafe_nfc = "caf\xC3\xA9.txt";
const std::string cafe_nfd = "cafe\xCC\x81.txt";

struct TwinCase
{
    std::string name;
    bool at_once; // both appear together, else the second once the first is on the platform
    std::string first = "Report.txt";
    std::string second = "report.txt";
};

void PrintTo(const TwinCase& c, std::ostream* os)
{
    *os << c.name;
}

class CaseTwinFiles : public ScenarioTest, public ::testing::WithParamInterface<TwinCase>
{
};

TEST_P(CaseTwinFiles, TheSecondIsRefusedAndNothingIsOverwritten)
{
    remote_folder("Docs");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    case_records();

    const std::string first = "Docs/" + GetParam().first;
    const std::string second = "Docs/" + GetParam().second;
    local_file(first, "the first file");
    if (!GetParam().at_once) {
        ASSERT_TRUE(within(
            std::chrono::seconds(60), [&] { return on_platform(first, "the first file"); },
            "the first file never reached the platform"));
        ASSERT_TRUE(wait_idle());
    } else {
        // Older than its twin, whatever the clock's step.
        std::filesystem::last_write_time(local(first), std::filesystem::last_write_time(local(first)) -
                                                           std::chrono::seconds(2));
    }
    local_file(second, "the second file");
    ASSERT_TRUE(wait_idle());

    const tree_snapshot both = {
        {"Docs", folder_mark}, {first, md5_hex("the first file")}, {second, md5_hex("the second file")}};
    EXPECT_EQ(disk(), both) << "disk (left):\n" << difference(disk(), both) << log_tail();
    const tree_snapshot only_first = {{"Docs", folder_mark}, {first, md5_hex("the first file")}};
    EXPECT_EQ(remote(), only_first) << "platform (left):\n" << difference(remote(), only_first);
    const std::optional<std::uint64_t> docs =
        platform.tree().child_named(static_cast<std::uint64_t>(work), "Docs");
    ASSERT_TRUE(docs);
    for (const ruvedtest::PlatformNode& node : platform.tree().children(*docs))
        EXPECT_EQ(node.versions.size(), 1u) << "a version was uploaded over " << node.name;
    const std::vector<std::string> records = case_records();
    EXPECT_NE(std::find(records.begin(), records.end(), local(second)), records.end())
        << "no letter-case record for the second file";
    EXPECT_EQ(std::find(records.begin(), records.end(), local(first)), records.end())
        << "the first file was refused";
    // Nothing comes back down over either of them.
    ASSERT_TRUE(wait_idle());
    EXPECT_EQ(disk(), both) << difference(disk(), both);
}

INSTANTIATE_TEST_SUITE_P(
    Twins, CaseTwinFiles,
    ::testing::Values(TwinCase{"OneAfterTheOther", false}, TwinCase{"BothAtOnce", true},
                      TwinCase{"ComposedThenDecomposedOneAfterTheOther", false, cafe_nfc, cafe_nfd},
                      TwinCase{"ComposedThenDecomposedAtOnce", true, cafe_nfc, cafe_nfd}),
    ruvedtest::CaseName());

// ---- symbolic links ----

struct LinkCase
{
    std::string name;
    std::string link;   // path of the link in "Work"
    std::string target; // what it points at ("@outside" : a folder outside the task)
};

void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << c.name;
}

class Links : public ScenarioTest, public ::testing::WithParamInterface<LinkCase>
{
};

TEST_P(Links, ALinkIsSkippedNeverFollowedNorWrittenThrough)
{
    const LinkCase& c = GetParam();
    const tree_snapshot start = {{"Docs", folder_mark},
                                 {"Docs/report.txt", md5_hex("report")},
                                 {"Photos", folder_mark},
                                 {"Photos/day1.jpg", md5_hex("day one")}};
    remote_folder("Docs");
    remote_file("Docs/report.txt", "report");
    remote_folder("Photos");
    remote_file("Photos/day1.jpg", "day one");
    const std::string outside = home.root() + "/outside";
    std::filesystem::create_directories(outside);
    write_file(outside + "/private.txt", "not the task's");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(disk(), start) << difference(disk(), start);

    // Every folder a link here could lead to, as it is before.
    const std::string space = local("..");
    const std::vector<std::string> watched = {outside, local("Docs"), local("Photos"), sync_folder, space};
    std::map<std::string, std::map<std::string, std::string>> before;
    for (const std::string& folder : watched)
        before[folder] = entries_of(folder);

    const std::string target = c.target == "@outside" ? outside : c.target;
    std::filesystem::create_symlink(target, local(c.link));
    int retry_rounds = 0;
    ASSERT_TRUE(wait_idle_with_retries(std::chrono::seconds(120), retry_rounds));
    EXPECT_EQ(retry_rounds, 0) << "the link's event failed and came back";

    EXPECT_EQ(remote(), start) << "platform (left):\n" << difference(remote(), start);
    for (const std::string& folder : watched) {
        std::map<std::string, std::string> now = entries_of(folder);
        const std::string link = local(c.link);
        if (folder == link.substr(0, link.rfind('/')))
            now.erase(link.substr(link.rfind('/') + 1));
        EXPECT_EQ(now, before[folder]) << "written in " << folder;
    }
    for (const bool local_tree : {true, false})
        EXPECT_EQ(cache(local_tree), names_of(start)) << (local_tree ? "local" : "remote") << " cache:\n"
                                                      << difference(cache(local_tree), names_of(start));
    EXPECT_EQ(lines_with(log.text(), "Lien symbolique ignor", local(c.link)), 1u) << log_tail();
}

INSTANTIATE_TEST_SUITE_P(Kinds, Links,
                         ::testing::Values(LinkCase{"ToAFolderInsideTheTask", "Docs/Pictures", "../Photos"},
                                           LinkCase{"ToTheParentFolder", "Up", ".."},
                                           LinkCase{"ToAFolderOutsideTheTask", "Elsewhere", "@outside"},
                                           LinkCase{"ToAFile", "Docs/alias.txt", "report.txt"}),
                         ruvedtest::CaseName());

// ---- a platform's folder move that cannot be ----

struct MoveCase
{
    std::string name;
    std::string folder; // "@root" : the account's root (the task's platform folder); "" : "Work"
    std::string parent; // "@unknown" : an id the platform never gave
};

void PrintTo(const MoveCase& c, std::ostream* os)
{
    *os << c.name;
}

class ImpossibleMoves : public ScenarioTest, public ::testing::WithParamInterface<MoveCase>
{
};

TEST_P(ImpossibleMoves, AreRefusedAndNothingIsDeleted)
{
    const MoveCase& c = GetParam();
    const tree_snapshot start = {{"Docs", folder_mark},     {"Docs/report.txt", md5_hex("report")},
                                 {"Docs/Sub", folder_mark}, {"Docs/Sub/deep.txt", md5_hex("deep")},
                                 {"Photos", folder_mark},   {"Photos/day1.jpg", md5_hex("day one")}};
    remote_folder("Docs");
    remote_file("Docs/report.txt", "report");
    remote_folder("Docs/Sub");
    remote_file("Docs/Sub/deep.txt", "deep");
    remote_folder("Photos");
    remote_file("Photos/day1.jpg", "day one");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());
    ASSERT_EQ(disk(), start) << difference(disk(), start);

    const std::uint64_t root = static_cast<std::uint64_t>(id(account.roots.front()));
    const std::uint64_t folder = c.folder == "@root" ? root : remote_id(c.folder);
    const std::uint64_t parent = c.parent == "@unknown" ? 987654321u : remote_id(c.parent);
    const std::uint64_t old_parent = platform.tree().node(folder)->parent_id;
    // The platform answers about the folder as if the move had been made.
    const std::string said = "\"parent_id\":" + std::to_string(old_parent);
    const std::string path = "/api/folder/" + std::to_string(folder);
    platform.script_always(
        "GET", "/api/folder/{id}",
        ruvedtest::FaultStep::rewritten([=](const std::string& target, const std::string& body) {
            const auto at = body.find(said);
            if (target.substr(0, target.find('?')) != path || at == std::string::npos)
                return body;
            return body.substr(0, at) + "\"parent_id\":" + std::to_string(parent) +
                   body.substr(at + said.size());
        }));
    const std::uint64_t event = platform.events().append("EDIT", "Dossier", folder, parent, other_author);
    ASSERT_TRUE(wait_idle());
    platform.clear_faults();

    EXPECT_EQ(disk(), start) << "disk (left):\n" << difference(disk(), start) << log_tail();
    EXPECT_EQ(remote(), start) << "platform (left):\n" << difference(remote(), start);
    EXPECT_TRUE(converged());
    EXPECT_EQ(
        lines_with(log.text(), "Deplacement refuse", "liste a nouveau, id=" + std::to_string(event) + " "),
        1u)
        << log_tail();
}

INSTANTIATE_TEST_SUITE_P(Hostile, ImpossibleMoves,
                         ::testing::Values(MoveCase{"RootUnderItsOwnChild", "@root", "Docs"},
                                           MoveCase{"RootToAnUnknownParent", "@root", "@unknown"},
                                           MoveCase{"FolderUnderItsOwnChild", "Docs", "Docs/Sub"},
                                           MoveCase{"FolderToAnUnknownParent", "Docs", "@unknown"},
                                           MoveCase{"SynchronisedFolderToAnUnknownParent", "", "@unknown"}),
                         ruvedtest::CaseName());

// ---- an element replaced on disk by one of the other kind, same name ----

class KindReplaced;

struct ReplacementCase
{
    std::string name;
    std::function<void(KindReplaced&)> change;
    tree_snapshot expected; // the whole tree of "Work"
    std::string message;    // the log line that says what happened
    // Answers of the platform to the client's first folder deletions (a
    // deletion tried again later, after the new element's creation).
    std::vector<int> deletion_faults = {};
};

void PrintTo(const ReplacementCase& c, std::ostream* os)
{
    *os << c.name;
}

class KindReplaced : public ScenarioTest, public ::testing::WithParamInterface<ReplacementCase>
{
public:
    // The user's replacement reaches the watcher as one change: the new
    // element is made beside the task and swapped with the old one in one
    // rename; the old one, now outside, is removed. Deleting first and
    // making the new one after would let a loaded machine handle the
    // deletion alone.
    void replace_at_once(const std::string& path, const std::function<void(const std::string&)>& make)
    {
        const std::string aside = task_folder + "/../replacement";
        make(aside);
        ASSERT_EQ(0, ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, local(path).c_str(), RENAME_EXCHANGE))
            << std::strerror(errno);
        std::filesystem::remove_all(aside);
    }
};

void file_with(const std::string& path, const std::string& content)
{
    ruvedtest::write_file(path, content);
}

// A folder with a file and a sub-folder, and a file beside it.
void platform_docs_and_notes(ScenarioTest& t)
{
    t.remote_folder("Docs");
    t.remote_file("Docs/report.txt", "report");
    t.remote_folder("Docs/Old");
    t.remote_file("Docs/Old/kept.txt", "kept");
    t.remote_file("notes.txt", "notes");
}

TEST_P(KindReplaced, ThePlatformFollowsAndTheLogSaysWhatHappened)
{
    const ReplacementCase& c = GetParam();
    platform_docs_and_notes(*this);
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    platform.script_statuses("DELETE", "/api/folder/{id}", c.deletion_faults);
    c.change(*this);
    int retry_rounds = 0;
    ASSERT_TRUE(wait_idle_with_retries(std::chrono::seconds(240), retry_rounds));
    expect_both_sides(c.expected);
    if (c.deletion_faults.empty()) {
        EXPECT_EQ(retry_rounds, 0) << "the change failed and came back";
    }
    const std::string text = log.text();
    EXPECT_EQ(lines_with(text, "caracteres invalides", ""), 0u) << log_tail();
    EXPECT_GE(lines_with(text, c.message, ""), 1u) << log_tail();
}

// A folder deleted on disk whose deletion the platform fails once: the
// client's trees keep it until the deletion is tried again, so the retry is
// not dropped as a path the client does not know and the platform follows.
TEST_F(ScenarioTest, AFolderDeletionThePlatformFailedOnceIsTriedAgain)
{
    platform_docs_and_notes(*this);
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    platform.script_statuses("DELETE", "/api/folder/{id}", {503});
    local_delete("Docs");
    int retry_rounds = 0;
    ASSERT_TRUE(wait_idle_with_retries(std::chrono::seconds(240), retry_rounds));
    expect_both_sides({{"notes.txt", md5_hex("notes")}});
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindReplaced,
    ::testing::Values(ReplacementCase{"FolderReplacedByAFile",
                                      [](KindReplaced& t) {
                                          t.replace_at_once("Docs", [](const std::string& at) {
                                              file_with(at, "a file now");
                                          });
                                      },
                                      {{"Docs", md5_hex("a file now")}, {"notes.txt", md5_hex("notes")}},
                                      "Dossier remplace par un fichier du meme nom"},
                      ReplacementCase{"FolderReplacedByAFileWhileItsDeletionFailedOnce",
                                      [](KindReplaced& t) {
                                          t.replace_at_once("Docs", [](const std::string& at) {
                                              file_with(at, "a file now");
                                          });
                                      },
                                      {{"Docs", md5_hex("a file now")}, {"notes.txt", md5_hex("notes")}},
                                      "Dossier remplace par un fichier du meme nom",
                                      {503}},
                      ReplacementCase{"SubFolderReplacedByAFile",
                                      [](KindReplaced& t) {
                                          t.replace_at_once("Docs/Old", [](const std::string& at) {
                                              file_with(at, "a file now");
                                          });
                                      },
                                      {{"Docs", folder_mark},
                                       {"Docs/report.txt", md5_hex("report")},
                                       {"Docs/Old", md5_hex("a file now")},
                                       {"notes.txt", md5_hex("notes")}},
                                      "Dossier remplace par un fichier du meme nom"},
                      ReplacementCase{"FileReplacedByAFolder",
                                      [](KindReplaced& t) {
                                          t.replace_at_once("notes.txt", [](const std::string& at) {
                                              std::filesystem::create_directory(at);
                                              file_with(at + "/inside.txt", "inside");
                                          });
                                      },
                                      {{"Docs", folder_mark},
                                       {"Docs/report.txt", md5_hex("report")},
                                       {"Docs/Old", folder_mark},
                                       {"Docs/Old/kept.txt", md5_hex("kept")},
                                       {"notes.txt", folder_mark},
                                       {"notes.txt/inside.txt", md5_hex("inside")}},
                                      "Fichier remplace par un dossier du meme nom"}),
    ruvedtest::CaseName());

// ---- a platform file made empty and written at once ----

class EmptyThenWritten : public ScenarioTest
{
};

// The write lands on the platform right after the client read the file's
// empty record for its download.
TEST_F(EmptyThenWritten, TheWriteArrivesWhenItFollowsTheRecordRead)
{
    remote_folder("Docs");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    std::atomic<bool> written{false};
    std::uint64_t file = 0;
    platform.script_always(
        "GET", "/api/file/{id}",
        ruvedtest::FaultStep::rewritten([&](const std::string& target, const std::string& body) {
            if (file != 0 && !written.exchange(true) &&
                target.rfind("/api/file/" + std::to_string(file), 0) == 0)
                platform.tree().write_file(file, "written at once", other_author);
            return body;
        }));
    platform.script_always("GET", "/api/folder/{id}",
                           ruvedtest::FaultStep::rewritten([&](const std::string&, const std::string& body) {
                               if (file != 0 && !written.exchange(true))
                                   platform.tree().write_file(file, "written at once", other_author);
                               return body;
                           }));
    file = remote_file("Docs/new.txt", "");
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [&] { return written.load(); }, "the record was never read"));
    ASSERT_TRUE(wait_idle());
    platform.clear_faults();
    expect_both_sides({{"Docs", folder_mark}, {"Docs/new.txt", md5_hex("written at once")}});
}

// Files created together in one folder have their records taken from one
// listing of it. The write lands right after that listing was read, and its
// event is handled while the empty version's download still runs: the file
// is then fetched again, never from the listing read before the write.
TEST_F(EmptyThenWritten, TheWriteArrivesWhenTheFolderWasListedBeforeIt)
{
    const std::uint64_t docs = remote_folder("Docs");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    std::atomic<std::uint64_t> first{0};
    std::atomic<bool> written{false};
    std::atomic<std::uint64_t> writeEvent{0};
    std::atomic<bool> writeServed{false};
    const auto waitServed = [&](std::chrono::milliseconds then) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!writeServed && std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::this_thread::sleep_for(then);
    };
    // The write lands once the listing was read, and the listing is answered
    // once the client took the write's event in: that event is handled right
    // after the creations.
    const std::string listing = "/api/folder/" + std::to_string(docs);
    platform.script_always(
        "GET", "/api/folder/{id}",
        ruvedtest::FaultStep::rewritten([&](const std::string& target, const std::string& body) {
            if (first == 0 || target.rfind(listing, 0) != 0 || written.exchange(true))
                return body;
            // Known before the write: the stream may serve its event at once.
            writeEvent = platform.events().next_id();
            platform.tree().write_file(first, "written at once", other_author);
            waitServed(std::chrono::milliseconds(300));
            return body;
        }));
    const ruvedtest::FaultStep served =
        ruvedtest::FaultStep::rewritten([&](const std::string&, const std::string& body) {
            const std::uint64_t id = writeEvent;
            if (id != 0 && body.find("\"id\":" + std::to_string(id) + ",") != std::string::npos)
                writeServed = true;
            return body;
        });
    platform.script_always("GET", "/api/sync/event/{id}", served);
    platform.script_always("GET", "/api/sync/event/{id}/non-blocking", served);
    // The creations' downloads last while the write's event is handled, the
    // written file's ending before the others: the download made for the
    // write queues behind them and starts once that one ended.
    platform.script_always(
        "HEAD", "/api/file/{id}/download", ruvedtest::FaultStep::held_for([&](const std::string& target) {
            const bool writtenOne = target.rfind("/api/file/" + std::to_string(first) + "/", 0) == 0;
            waitServed(std::chrono::milliseconds(writtenOne ? 500 : 1500));
        }));
    platform.events().hold();
    first = remote_file("Docs/a.txt", "");
    tree_snapshot expected = {{"Docs", folder_mark}, {"Docs/a.txt", md5_hex("written at once")}};
    for (const char* name : {"b", "c", "d", "e", "f", "g", "h", "i"}) {
        const std::string path = "Docs/" + std::string(name) + ".txt";
        remote_file(path, "");
        expected[path] = md5_hex("");
    }
    platform.events().release();
    ASSERT_TRUE(within(
        std::chrono::seconds(60), [&] { return writeServed.load(); }, "the write's event was never served"));
    ASSERT_TRUE(wait_idle());
    platform.clear_faults();
    expect_both_sides(expected);
}

TEST_F(EmptyThenWritten, ABurstOfThemArrivesWithTheirContent)
{
    remote_folder("Burst");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    tree_snapshot expected = {{"Burst", folder_mark}};
    for (int i = 0; i < 60; ++i) {
        const std::string path = "Burst/f" + std::to_string(i) + ".txt";
        const std::string content = "written at once " + std::to_string(i);
        remote_file(path, "");
        remote_write(path, content);
        expected[path] = md5_hex(content);
    }
    ASSERT_TRUE(wait_idle());
    expect_both_sides(expected);
}

} // namespace

} // namespace RUVED_UNITY_ID
