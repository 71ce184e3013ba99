// The comparison of a task folder on disk with a remote tree: what each sync
// mode and override mode asks of every element, on real files, with the
// engine's download queue and the raw events recorded.

#include "model/local_listing.h"
#include "presync/fullsync.h"

#include "tests/presync/fullsync_workspace.h"
#include "tests/support/case_name.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <stdexcept>

namespace RUVED_UNITY_ID {

using fullsynctest::md5_of;
using fullsynctest::Workspace;
using ruvedtest::add_file;
using ruvedtest::add_folder;

namespace {

using mode = syncmode::syncmode;
using override_mode = brinx::override_mode::override_mode;
constexpr mode FromServer = syncmode::OneWayFromServer;
constexpr mode FromClient = syncmode::OneWayFromClient;
constexpr mode TwoWays = syncmode::TwoWays;
constexpr override_mode None = brinx::override_mode::NoOverride;
constexpr override_mode Local = brinx::override_mode::OverrideLocal;
constexpr override_mode Remote = brinx::override_mode::OverrideRemote;
constexpr override_mode Auto = brinx::override_mode::OverrideAuto;
// Shows up as the "#1" that heads the expected trees and as the parent after "@" in expected
// downloads: "file:11@1" is remote file 11 inside this root.
constexpr long long root_id = 1;

// What is on disk and on the platform before the comparison; the files are
// probed for their badge afterwards.
struct Situation
{
    // Runs before the local listing is taken, so what it writes to disk is seen by the listing.
    // The remote root it receives already has its id and can be filled directly.
    std::function<void(Workspace&, FolderInfoCustom* remote)> build;
    // Paths relative to the task folder. Each one is checked for its badge and for still being on
    // disk, so situations that write nothing leave this empty.
    std::vector<std::string> files;
};

// The remote hash is that of the bytes on disk, so a mode that compares contents finds nothing to
// transfer. What remains visible is the pairing itself: the local node takes id 11.
const Situation same_content{[](Workspace& w, FolderInfoCustom* r) {
                                 w.write("a.txt", "mine!");
                                 add_file(r, "a.txt", 11, md5_of("mine!"), 5);
                             },
                             {"a.txt"}};
// The sizes differ on purpose: "mine!" is 5 bytes and the remote file 6. A row expecting bytes(5,
// 0) therefore means an upload and bytes(0, 6) a download, and a mix-up of the two cannot pass.
const Situation different_content{[](Workspace& w, FolderInfoCustom* r) {
                                      w.write("a.txt", "mine!");
                                      add_file(r, "a.txt", 11, md5_of("theirs"), 6);
                                  },
                                  {"a.txt"}};
// With no remote partner the node keeps id 0, so a row that uploads it expects "b.txt#0" and 3
// bytes.
const Situation local_only_file{[](Workspace& w, FolderInfoCustom*) { w.write("b.txt", "bee"); }, {"b.txt"}};
// Hidden: never uploaded.
const Situation local_only_excluded_file{[](Workspace& w, FolderInfoCustom*) { w.write(".notes.txt", "n"); },
                                         {".notes.txt"}};
// "cc" is not the hash of any real content; with no local file of that name there is nothing to
// compare it with. The size, 7, is what the download counter must report.
const Situation remote_only_file{[](Workspace&, FolderInfoCustom* r) { add_file(r, "c.txt", 12, "cc", 7); },
                                 {}};
// An office lock file: never downloaded.
const Situation remote_only_excluded_file{
    [](Workspace&, FolderInfoCustom* r) { add_file(r, "~$r.docx", 16, "dd", 9); }, {}};
// Two levels deep, so that the rows can check that a folder is announced before its content and
// that the counter adds up across levels: 2 bytes for e.txt and 3 for f.txt give 5.
const Situation local_only_folder{[](Workspace& w, FolderInfoCustom*) {
                                      w.write("d/e.txt", "ee");
                                      w.write("d/sub/f.txt", "fff");
                                  },
                                  {"d/e.txt", "d/sub/f.txt"}};
// The ids make the nesting readable in the queue: g.txt is "file:21@20" because its parent f has
// id 20, and i.txt is "file:23@22" because it sits in h. The sizes 3 and 4 add up to the expected
// 7.
const Situation remote_only_folder{[](Workspace&, FolderInfoCustom* r) {
                                       FolderInfoCustom* f = add_folder(r, "f", 20);
                                       add_file(f, "g.txt", 21, "gg", 3);
                                       add_file(add_folder(f, "h", 22), "i.txt", 23, "ii", 4);
                                   },
                                   {}};
// The folder exists on both sides but each side has content the other lacks. The rows expect the
// folder to be paired (id 30) and its content left alone: x.txt keeps id 0, while y.txt and sub
// get neither a download nor a deletion.
const Situation excluded_folder{[](Workspace& w, FolderInfoCustom* r) {
                                    w.write(".hidden/x.txt", "x");
                                    FolderInfoCustom* hidden = add_folder(r, ".hidden", 30);
                                    add_file(hidden, "y.txt", 31, "yy", 1);
                                    add_folder(hidden, "sub", 32);
                                },
                                {".hidden/x.txt"}};
// The first remote file is paired with the local one and decided as usual; the second finds the
// name already used. The clash takes a.txt out of the local tree, so these rows keep the default
// tree of the root alone, while the file stays on disk.
const Situation two_remote_files_one_name{[](Workspace& w, FolderInfoCustom* r) {
                                              w.write("a.txt", "mine!");
                                              add_file(r, "a.txt", 11, md5_of("theirs"), 6);
                                              add_file(r, "a.txt", 13, md5_of("other"), 5);
                                          },
                                          {"a.txt"}};
// The first remote file equals the local one, so the pairing gives no work of its own. The single
// "created:a.txt" its row expects thus comes from the second file, and no versions are needed to
// decide the first.
const Situation two_remote_files_one_name_first_equal{[](Workspace& w, FolderInfoCustom* r) {
                                                          w.write("a.txt", "mine!");
                                                          add_file(r, "a.txt", 11, md5_of("mine!"), 5);
                                                          add_file(r, "a.txt", 13, md5_of("other"), 5);
                                                      },
                                                      {"a.txt"}};
// The contents differ, yet the name may not be downloaded. From the server with a local override
// the local file is removed and nothing replaces it; in the two-way rows it stays, with id 14 and
// no work.
const Situation download_excluded_match{[](Workspace& w, FolderInfoCustom* r) {
                                            w.write("~$r.docx", "lock");
                                            add_file(r, "~$r.docx", 14, md5_of("x"), 1);
                                        },
                                        {"~$r.docx"}};
// The contents differ, yet the name may not be uploaded. From the client with a remote override
// the remote copy is reported as deleted while the local file stays on disk; in the two-way rows
// the file takes id 15 and nothing else happens.
const Situation upload_excluded_match{[](Workspace& w, FolderInfoCustom* r) {
                                          w.write(".notes.txt", "n");
                                          add_file(r, ".notes.txt", 15, md5_of("y"), 1);
                                      },
                                      {".notes.txt"}};

// The first docs matches the disk down to the content of a.txt, so only the second, empty one can
// cause an effect. The effect is on the tree: docs leaves it, without any event, download or
// deletion on disk.
const Situation two_remote_folders_one_name{[](Workspace& w, FolderInfoCustom* r) {
                                                w.write("docs/a.txt", "a");
                                                add_file(add_folder(r, "docs", 20), "a.txt", 21, md5_of("a"),
                                                         1);
                                                add_folder(r, "docs", 25);
                                            },
                                            {"docs/a.txt"}};

// A retry callback that ends a run asking the platform: no case of the table
// may ask for versions, and a run must never retry without end.
struct NoVersionRequests
{
    // Stays 0 in a run that decides everything from the two trees and the disk; the tests assert
    // on it.
    int calls = 0;
    // The lambda keeps the address of this object, so the object must stay where it was built: a
    // copy would go on counting in the original. Calls one to three return normally, and the
    // fourth throws, which turns an endless retry into a failed test.
    fullsync::retry_callback callback{[this](bool) {
        if (++calls > 3)
            throw std::runtime_error("versions asked for");
    }};
};

// The task folder, a comparison of it and the remote root of the task.
class Comparison
{
protected:
    // Gives the root its id, which the comparison hands on to the local root: trees built by hand
    // in the tests start without one and still come out as "#1".
    static std::unique_ptr<FolderInfoCustom> remote_root()
    {
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = root_id;
        return remote;
    }
    // The returned object holds a pointer to the fixture's callback, so it must not outlive the
    // test. The fixed true asks for badges; a test that wants none has to call the constructor
    // itself.
    fullsync make(mode sync, override_mode override, bool trash = false)
    {
        return fullsync(apifunctions(), sync, override, fullsynctest::task, w.base, true,
                        &no_versions.callback, trash);
    }

    // GoogleTest builds a new fixture for each test and each row, so files, recorded events and
    // the call count do not carry over from one to the next.
    Workspace w;
    NoVersionRequests no_versions;
};

// One row: the pair of modes, the situation, and what must come out of it
// (nothing unless a setter says otherwise).
struct TableCase
{
    // Keeps the address of the situation, not a copy, so it must be given an object that outlives
    // the row, such as the namespace-scope constants above. In the initialisers the name inside
    // the parentheses is the parameter, which is why moving from it is right.
    TableCase(std::string name, mode sync, override_mode override, const Situation& situation)
        : name(std::move(name)), sync(sync), override(override), situation(&situation)
    {
    }
    // The comma assigns first and then yields the row, so setters can be chained on a temporary.
    // The reference stays valid until the end of the full expression, and Values copies the row
    // before that.
    TableCase& raw(std::vector<std::string> events) { return expected_raw = std::move(events), *this; }
    TableCase& downloads(std::vector<std::string> events)
    {
        return expected_downloads = std::move(events), *this;
    }
    TableCase& tree(std::vector<std::string> nodes) { return local_tree = std::move(nodes), *this; }
    TableCase& absent(std::vector<std::string> paths) { return absent_paths = std::move(paths), *this; }
    TableCase& badged(std::vector<std::string> paths) { return badged_paths = std::move(paths), *this; }
    // The order is upload, then download: bytes(0, 6) means that six bytes are to come from the
    // platform.
    TableCase& bytes(unsigned long up, unsigned long down)
    {
        upload = up;
        download = down;
        return *this;
    }

    std::string name;
    mode sync;
    override_mode override;
    const Situation* situation;
    // Compared in order, so the sequence is part of the expectation: "created:d" has to come
    // before "created:d/e.txt".
    std::vector<std::string> expected_raw;
    // Written as kind, remote id and parent id, and compared in order: "folder:22@20" is remote
    // folder 22 to be placed in folder 20.
    std::vector<std::string> expected_downloads;
    // The local tree after the run, as path#id. Folders carry a slash, id 0 marks an element
    // without a remote partner, and the default means that no node but the root remains.
    std::vector<std::string> local_tree{"#1"};
    // Naming a folder covers the files below it, so {"d"} is enough for "d/e.txt" and
    // "d/sub/f.txt".
    std::vector<std::string> absent_paths; // from disk afterwards
    // Must follow the order of the situation's file list, because the test collects the badges in
    // that order.
    std::vector<std::string> badged_paths;
    unsigned long upload = 0;
    unsigned long download = 0;
};
// GoogleTest finds this overload through the argument's namespace and prints the row's name in a
// failure instead of the bytes of the object.
[[maybe_unused]] void PrintTo(const TableCase& c, std::ostream* os)
{
    *os << c.name;
}

// Comparison does not derive from a GoogleTest class, so it can be combined with a plain test here
// and with a parameterised one there without a second Test base.
class FullSyncTable : public Comparison, public ::testing::TestWithParam<TableCase>
{
};

// Builds the situation, lists the disk, runs one comparison and then checks every output it has:
// events, queue, the changed local tree, counters, disk and badges. An effect that a row does not
// mention is a failure too, since the defaults expect none.
TEST_P(FullSyncTable, DecidesTheWorkOfEachElement)
{
    const TableCase& c = GetParam();
    const std::unique_ptr<FolderInfoCustom> remote = remote_root();
    c.situation->build(w, remote.get());
    // Has to come after the situation is built; a listing taken earlier would miss its files and
    // turn pairs into remote-only elements.
    const std::unique_ptr<FolderInfoCustom> local = w.local_listing();
    ASSERT_NE(nullptr, local);

    fullsync comparison(apifunctions(), c.sync, c.override, fullsynctest::task, w.base, true,
                        &no_versions.callback, false);
    // Start from a value no row expects, so a row expecting 0 passes only if the run really writes
    // the counters.
    unsigned long upload = 99, download = 99;
    comparison.start_synchronizing(local.get(), remote.get(), &w.events, &upload, &download);

    EXPECT_EQ(c.expected_raw, w.raw());
    EXPECT_EQ(c.expected_downloads, w.downloads());
    // The comparison edits the listing it was given: it fills in ids, adds folders to be
    // downloaded and drops nodes. That is why the tree is read from the same object after the run.
    EXPECT_EQ(c.local_tree, Workspace::tree(local.get()));
    EXPECT_EQ(c.upload, upload);
    EXPECT_EQ(c.download, download);
    EXPECT_EQ(0, no_versions.calls);
    for (const std::string& gone : c.absent_paths)
        EXPECT_FALSE(w.on_disk(gone)) << gone;
    std::vector<std::string> badged;
    for (const std::string& file : c.situation->files) {
        if (w.synchronizing(file))
            badged.push_back(file);
        // True when the file's path starts with an absent path: "d/e.txt" starts with "d". The
        // match is by characters and not by path component, so situations need names that do not
        // begin with an unrelated absent path.
        const bool removed = std::any_of(c.absent_paths.begin(), c.absent_paths.end(),
                                         [&](const std::string& gone) { return file.rfind(gone, 0) == 0; });
        // Works both ways: a file not covered by an absent path must have survived. This catches a
        // deletion that the row did not announce.
        EXPECT_EQ(!removed, w.on_disk(file)) << file;
    }
    EXPECT_EQ(c.badged_paths, badged);
}

using V = std::vector<std::string>;

// A row reads as modes, situation, then what deviates from "nothing happens". From the server with
// a local override, a.txt differs: remote file 11 is queued under root 1, the node takes id 11,
// the file gets its badge and 6 bytes are counted, without any event. For a folder that exists
// remotely, the nodes of f and h appear at once but not those of their files, and absent({"f"})
// shows that the comparison queues the folder without creating it on disk.
INSTANTIATE_TEST_SUITE_P(
    Cases, FullSyncTable,
    ::testing::Values(
        TableCase("TwoWaysAutoSameContent", TwoWays, Auto, same_content).tree({"#1", "a.txt#11"}),
        TableCase("TwoWaysLocalSameContent", TwoWays, Local, same_content).tree({"#1", "a.txt#11"}),
        TableCase("FromServerLocalDifferentContent", FromServer, Local, different_content)
            .downloads({"file:11@1"})
            .tree({"#1", "a.txt#11"})
            .badged({"a.txt"})
            .bytes(0, 6),
        TableCase("TwoWaysLocalDifferentContent", TwoWays, Local, different_content)
            .downloads({"file:11@1"})
            .tree({"#1", "a.txt#11"})
            .badged({"a.txt"})
            .bytes(0, 6),
        TableCase("TwoWaysRemoteDifferentContent", TwoWays, Remote, different_content)
            .raw({"created:a.txt"})
            .tree({"#1", "a.txt#11"})
            .badged({"a.txt"})
            .bytes(5, 0),
        TableCase("FromClientRemoteDifferentContent", FromClient, Remote, different_content)
            .raw({"created:a.txt"})
            .tree({"#1", "a.txt#11"})
            .badged({"a.txt"})
            .bytes(5, 0),
        TableCase("FromServerLocalOnlyFile", FromServer, None, local_only_file).absent({"b.txt"}),
        TableCase("TwoWaysLocalOnlyFile", TwoWays, None, local_only_file)
            .raw({"created:b.txt"})
            .tree({"#1", "b.txt#0"})
            .badged({"b.txt"})
            .bytes(3, 0),
        TableCase("FromClientRemoteLocalOnlyFile", FromClient, Remote, local_only_file)
            .raw({"created:b.txt"})
            .tree({"#1", "b.txt#0"})
            .badged({"b.txt"})
            .bytes(3, 0),
        TableCase("FromServerLocalOnlyExcludedFile", FromServer, Local, local_only_excluded_file)
            .absent({".notes.txt"}),
        TableCase("TwoWaysAutoLocalOnlyExcludedFile", TwoWays, Auto, local_only_excluded_file)
            .tree({"#1", ".notes.txt#0"}),
        TableCase("FromServerRemoteOnlyFile", FromServer, None, remote_only_file)
            .downloads({"file:12@1"})
            .bytes(0, 7),
        TableCase("TwoWaysRemoteRemoteOnlyFile", TwoWays, Remote, remote_only_file)
            .downloads({"file:12@1"})
            .bytes(0, 7),
        TableCase("FromClientRemoteOnlyFile", FromClient, None, remote_only_file).raw({"deleted:c.txt"}),
        TableCase("TwoWaysRemoteOnlyExcludedFile", TwoWays, None, remote_only_excluded_file),
        TableCase("FromServerLocalOnlyFolder", FromServer, None, local_only_folder).absent({"d"}),
        TableCase("TwoWaysLocalOnlyFolder", TwoWays, None, local_only_folder)
            .raw({"created:d", "created:d/e.txt", "created:d/sub", "created:d/sub/f.txt"})
            .tree({"#1", "d/#0", "d/e.txt#0", "d/sub/#0", "d/sub/f.txt#0"})
            .badged({"d/e.txt", "d/sub/f.txt"})
            .bytes(5, 0),
        TableCase("FromClientLocalLocalOnlyFolder", FromClient, Local, local_only_folder)
            .raw({"created:d", "created:d/e.txt", "created:d/sub", "created:d/sub/f.txt"})
            .tree({"#1", "d/#0", "d/e.txt#0", "d/sub/#0", "d/sub/f.txt#0"})
            .badged({"d/e.txt", "d/sub/f.txt"})
            .bytes(5, 0),
        TableCase("FromServerRemoteOnlyFolder", FromServer, None, remote_only_folder)
            .downloads({"folder:20@1", "file:21@20", "folder:22@20", "file:23@22"})
            .tree({"#1", "f/#20", "f/h/#22"})
            .absent({"f"})
            .bytes(0, 7),
        TableCase("TwoWaysAutoRemoteOnlyFolder", TwoWays, Auto, remote_only_folder)
            .downloads({"folder:20@1", "file:21@20", "folder:22@20", "file:23@22"})
            .tree({"#1", "f/#20", "f/h/#22"})
            .absent({"f"})
            .bytes(0, 7),
        TableCase("FromClientRemoteOnlyFolder", FromClient, None, remote_only_folder).raw({"deleted:f"}),
        TableCase("TwoWaysLocalExcludedFolder", TwoWays, Local, excluded_folder)
            .tree({"#1", ".hidden/#30", ".hidden/x.txt#0"}),
        TableCase("FromServerExcludedFolder", FromServer, None, excluded_folder)
            .tree({"#1", ".hidden/#30", ".hidden/x.txt#0"}),
        TableCase("FromClientRemoteExcludedFolder", FromClient, Remote, excluded_folder)
            .tree({"#1", ".hidden/#30", ".hidden/x.txt#0"}),
        TableCase("TwoWaysLocalTwoRemoteFilesOneName", TwoWays, Local, two_remote_files_one_name)
            .raw({"created:a.txt"})
            .downloads({"file:11@1"})
            .badged({"a.txt"})
            .bytes(0, 6),
        TableCase("TwoWaysRemoteTwoRemoteFilesOneName", TwoWays, Remote, two_remote_files_one_name)
            .raw({"created:a.txt", "created:a.txt"})
            .badged({"a.txt"})
            .bytes(5, 0),
        TableCase("TwoWaysAutoTwoRemoteFilesOneName", TwoWays, Auto, two_remote_files_one_name_first_equal)
            .raw({"created:a.txt"}),
        TableCase("FromServerLocalTwoRemoteFilesOneName", FromServer, Local, two_remote_files_one_name)
            .downloads({"file:11@1"})
            .badged({"a.txt"})
            .bytes(0, 6),
        TableCase("TwoWaysTwoRemoteFoldersOneName", TwoWays, None, two_remote_folders_one_name),
        TableCase("FromServerLocalDownloadExcludedMatch", FromServer, Local, download_excluded_match)
            .absent({"~$r.docx"}),
        TableCase("TwoWaysLocalDownloadExcludedMatch", TwoWays, Local, download_excluded_match)
            .tree({"#1", "~$r.docx#14"}),
        TableCase("TwoWaysAutoDownloadExcludedMatch", TwoWays, Auto, download_excluded_match)
            .tree({"#1", "~$r.docx#14"}),
        TableCase("FromClientRemoteUploadExcludedMatch", FromClient, Remote, upload_excluded_match)
            .raw({"deleted:.notes.txt"})
            .tree({"#1", ".notes.txt#15"})
            .badged({".notes.txt"}),
        TableCase("TwoWaysRemoteUploadExcludedMatch", TwoWays, Remote, upload_excluded_match)
            .tree({"#1", ".notes.txt#15"}),
        TableCase("TwoWaysAutoUploadExcludedMatch", TwoWays, Auto, upload_excluded_match)
            .tree({"#1", ".notes.txt#15"})),
    ruvedtest::CaseName());

// A sync mode and an override mode.
struct ModePair
{
    // Becomes part of the test's name, so it must be unique in its suite and use characters that
    // GoogleTest accepts there.
    std::string name;
    mode sync;
    override_mode override;
};
[[maybe_unused]] void PrintTo(const ModePair& c, std::ostream* os)
{
    *os << c.name;
}

class ModePairTest : public Comparison, public ::testing::TestWithParam<ModePair>
{
protected:
    // Hides the three-argument version of the base, so the call has to be qualified; unqualified,
    // the lookup would stop at this function and not compile.
    fullsync make() { return Comparison::make(GetParam().sync, GetParam().override); }
};

// The pairs that leave a file present on both sides alone: no work, and the
// file is not even read, whatever its content.
class FullSyncPassivePair : public ModePairTest
{
};

TEST_P(FullSyncPassivePair, LeavesMatchedFilesUnread)
{
    // Differing content at two levels, the root and a subfolder. A mode that did compare would
    // have work to do in both places, so silence here is not just the result of equal files.
    w.write("a.txt", "mine!");
    w.write("docs/b.txt", "bee");
    const std::unique_ptr<FolderInfoCustom> remote = remote_root();
    add_file(remote.get(), "a.txt", 11, md5_of("theirs"), 6);
    add_file(add_folder(remote.get(), "docs", 20), "b.txt", 21, md5_of("other"), 5);
    const std::unique_ptr<FolderInfoCustom> local = w.local_listing();

    // The temporary lives until the end of this statement. That is enough, because its results are
    // in the event list and in the local tree.
    make().start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    EXPECT_TRUE(w.raw().empty());
    EXPECT_TRUE(w.downloads().empty());
    // Being passive concerns the content only: the elements are still paired and take their remote
    // ids.
    EXPECT_EQ((V{"#1", "a.txt#11", "docs/#20", "docs/b.txt#21"}), Workspace::tree(local.get()));
    EXPECT_EQ("", local->files.front()->hash) << "not read";
    EXPECT_EQ("", local->folders.front()->files.front()->hash) << "not read";
    EXPECT_FALSE(w.synchronizing("a.txt"));
}

// These seven pairs and the five of the unreadable-file suite below make up the twelve
// combinations of the three modes and four overrides named at the top. An override that goes
// against a one-way direction, or the automatic one in a one-way mode, counts as passive.
INSTANTIATE_TEST_SUITE_P(Cases, FullSyncPassivePair,
                         ::testing::Values(ModePair{"FromServerNoOverride", FromServer, None},
                                           ModePair{"FromClientNoOverride", FromClient, None},
                                           ModePair{"TwoWaysNoOverride", TwoWays, None},
                                           ModePair{"FromClientOverrideLocal", FromClient, Local},
                                           ModePair{"FromServerOverrideRemote", FromServer, Remote},
                                           ModePair{"FromServerOverrideAuto", FromServer, Auto},
                                           ModePair{"FromClientOverrideAuto", FromClient, Auto}),
                         ruvedtest::CaseName());

class FullSync : public Comparison, public ::testing::Test
{
};

TEST_F(FullSync, CountersAreComputedWithoutOutPointersAndStartAgainAtEachRun)
{
    w.write("up.txt", "12345");
    auto remote = remote_root();
    add_file(remote.get(), "down.txt", 12, "dd", 7);
    // One object for both runs, since the point is what it keeps between them.
    fullsync comparison = make(TwoWays, None);

    const std::unique_ptr<FolderInfoCustom> first = w.local_listing();
    comparison.start_synchronizing(first.get(), remote.get(), &w.events, nullptr, nullptr);
    EXPECT_EQ((V{"created:up.txt"}), w.raw());
    EXPECT_EQ((V{"file:12@1"}), w.downloads());

    // A new listing is needed because the first run changed its own. The disk is as before, as the
    // work was recorded and not carried out, so both runs see the same situation.
    const std::unique_ptr<FolderInfoCustom> second = w.local_listing();
    unsigned long upload = 0, download = 0;
    comparison.start_synchronizing(second.get(), remote.get(), &w.events, &upload, &download);
    // up.txt has 5 bytes and down.txt 7. Totals carried over from the first run would give 10 and
    // 14.
    EXPECT_EQ(5u, upload) << "not added to the first run's";
    EXPECT_EQ(7u, download);
}

// The file was listed, then went: its content cannot be read, so nothing is
// decided for it in any mode that compares contents.
class FullSyncUnreadable : public ModePairTest
{
};

TEST_P(FullSyncUnreadable, AFileThatCannotBeReadGetsNoWork)
{
    w.write("a.txt", "mine!");
    const std::unique_ptr<FolderInfoCustom> remote = remote_root();
    add_file(remote.get(), "a.txt", 11, md5_of("theirs"), 6);
    const std::unique_ptr<FolderInfoCustom> local = w.local_listing();
    // Must follow the listing. Removed earlier, the file would be missing from the local tree and
    // count as remote-only, which is a different case with its own work.
    std::filesystem::remove(w.at("a.txt"));

    make().start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    EXPECT_TRUE(w.raw().empty());
    EXPECT_TRUE(w.downloads().empty());
    // Matters for the automatic override: the unreadable file has to be given up before versions
    // are asked for.
    EXPECT_EQ(0, no_versions.calls);
    // Pairing goes by name and does not need the content, so the id is filled in even though
    // nothing is decided.
    EXPECT_EQ((V{"#1", "a.txt#11"}), Workspace::tree(local.get()));
}

// The five pairs that do compare the contents of a file present on both sides.
INSTANTIATE_TEST_SUITE_P(Cases, FullSyncUnreadable,
                         ::testing::Values(ModePair{"FromServerOverrideLocal", FromServer, Local},
                                           ModePair{"TwoWaysOverrideLocal", TwoWays, Local},
                                           ModePair{"FromClientOverrideRemote", FromClient, Remote},
                                           ModePair{"TwoWaysOverrideRemote", TwoWays, Remote},
                                           ModePair{"TwoWaysOverrideAuto", TwoWays, Auto}),
                         ruvedtest::CaseName());

TEST_F(FullSync, WithoutUpdateStatesNoBadgeIsSet)
{
    w.write("up.txt", "12345");
    auto remote = remote_root();
    const std::unique_ptr<FolderInfoCustom> local = w.local_listing();

    // The false after the base path turns the badges off. The callback may be null here because
    // without an override no versions are needed.
    fullsync(apifunctions(), TwoWays, None, fullsynctest::task, w.base, false, nullptr, false)
        .start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    // The event is still raised, so the missing badge below is due to the flag and not to a lack
    // of work.
    EXPECT_EQ((V{"created:up.txt"}), w.raw());
    EXPECT_FALSE(w.synchronizing("up.txt"));
}

TEST_F(FullSync, TheLocalTreeOfAFolderStartsAtItsOwnPath)
{
    // The base is a branch: its own name does not repeat in the paths.
    w.write("docs/in/new.txt", "n");
    auto remote = remote_root();
    add_folder(remote.get(), "in", 40);
    // The listing is returned as a raw pointer, and the caller takes ownership of it.
    std::unique_ptr<FolderInfoCustom> local(local_listing::get_folder_infos(w.at("docs")));

    // The base ends in a slash because names are appended to it. If docs were added again on the
    // way down, the event would point to "docs/docs/in/new.txt".
    fullsync(apifunctions(), TwoWays, None, fullsynctest::task, w.at("docs") + "/", true, nullptr, false)
        .start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    // Folder in exists on both sides, so new.txt is the single event. The assertion stops the test
    // on failure, since front() of an empty list is undefined.
    ASSERT_EQ(1u, w.events.size());
    // The cast is unchecked; it holds because a local creation is recorded as a raw local event.
    EXPECT_EQ(w.at("docs/in/new.txt"), static_cast<rawlocalevent*>(w.events.front())->path);
}

TEST_F(FullSync, LocalDeletionsGoToTheSystemTrashWhenAsked)
{
    w.write("old.txt", "old");
    auto remote = remote_root();
    const std::unique_ptr<FolderInfoCustom> local = w.local_listing();

    // From the server, a file without a remote partner is deleted locally; the last argument sends
    // it to the trash instead of removing it for good.
    make(FromServer, None, true).start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    EXPECT_FALSE(w.on_disk("old.txt"));
    // The trash is looked up under the workspace's own home, so the test does not depend on the
    // trash of the user who runs it.
    EXPECT_TRUE(std::filesystem::exists(w.home.data() + "/Trash/files/old.txt"));
    // Once the deletion is done the node goes too, unlike the refused deletion in the last test of
    // the file.
    EXPECT_EQ((V{"#1"}), Workspace::tree(local.get()));
}

// Names that differ in bytes but not in the platform's form: the second of
// each pair is uploaded and then dropped from the tree, and the element after
// it is still handled.
TEST_F(FullSync, ASecondSpellingOfANameIsDroppedAndTheNextElementStillHandled)
{
    // The same visible name in two UTF-8 spellings: here the accented letter is one code point,
    // below it is a plain e followed by a combining accent. As bytes they are different names, so
    // both can exist on disk.
    const std::string composed = "caf\xc3\xa9";
    const std::string decomposed = "cafe\xcc\x81";
    for (const std::string& name : {composed + ".txt", decomposed + ".txt", std::string("z.txt")})
        w.write(name, "x");
    for (const std::string& name : {composed, decomposed, std::string("zz")})
        w.write(name + "/in.txt", "y");
    // Built in order (a listing's order is the disk's).
    auto local = std::make_unique<FolderInfoCustom>();
    // The doubled name comes second and z.txt third, so that dropping a node in the middle of the
    // list would show if it made the loop skip the next one.
    for (const std::string& name : {composed + ".txt", decomposed + ".txt", std::string("z.txt")})
        add_file(local.get(), name, 0, "", 1);
    for (const std::string& name : {composed, decomposed, std::string("zz")})
        add_file(add_folder(local.get(), name, 0), "in.txt", 0, "", 1);
    auto remote = remote_root();

    make(TwoWays, None).start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    // Files come before folders, and both spellings are announced, the second folder with its
    // content as well. Dropping the node happens after the upload is requested and does not
    // prevent it.
    EXPECT_EQ((V{"created:" + composed + ".txt", "created:" + decomposed + ".txt", "created:z.txt",
                 "created:" + composed, "created:" + composed + "/in.txt", "created:" + decomposed,
                 "created:" + decomposed + "/in.txt", "created:zz", "created:zz/in.txt"}),
              w.raw());
    // Of each pair the first spelling remains, and the second folder takes its in.txt with it. The
    // order is that of the tree helper and not the order of the events above.
    EXPECT_EQ((V{"#1", composed + ".txt#0", composed + "/#0", composed + "/in.txt#0", "z.txt#0", "zz/#0",
                 "zz/in.txt#0"}),
              Workspace::tree(local.get()));
}

// Remote names that are no usable path component get no work and no node, in
// every mode: the local paths are built from them.
class FullSyncRemoteNames : public Comparison, public ::testing::TestWithParam<mode>
{
};

TEST_P(FullSyncRemoteNames, NamesThatAreNoPathComponentAreLeftAlone)
{
    auto local = std::make_unique<FolderInfoCustom>();
    auto remote = remote_root();
    long long id = 60;
    // The unusable names come before ok.txt, and below before fine, so the test also shows that
    // skipping one does not end the loop. The counter gives them ids 60 to 66, clear of the 70 and
    // 90 that are expected.
    for (const std::string& name : {std::string(".."), std::string("a/b"), std::string(), std::string(".")})
        add_file(remote.get(), name, id++, "h", 1);
    add_file(remote.get(), "ok.txt", 70, "h", 1);
    for (const std::string& name : {std::string(".."), std::string("../up"), std::string()})
        add_folder(remote.get(), name, id++);
    add_folder(remote.get(), "fine", 90);

    make(GetParam(), None).start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    // With an empty local tree this mode treats remote elements as deleted locally. The unusable
    // names must not even be reported as deletions.
    if (GetParam() == FromClient) {
        EXPECT_EQ((V{"deleted:ok.txt", "deleted:fine"}), w.raw());
        EXPECT_TRUE(w.downloads().empty());
        EXPECT_EQ((V{"#1"}), Workspace::tree(local.get()));
    } else {
        EXPECT_TRUE(w.raw().empty());
        EXPECT_EQ((V{"file:70@1", "folder:90@1"}), w.downloads());
        // The folder to be downloaded gets a node at once; the queued file does not.
        EXPECT_EQ((V{"#1", "fine/#90"}), Workspace::tree(local.get()));
    }
}

// Bare enum values carry no name, so the lambda supplies one. Its last branch takes whatever is
// left: a mode added to the list needs its own branch, or two tests would share a name.
INSTANTIATE_TEST_SUITE_P(Modes, FullSyncRemoteNames, ::testing::Values(TwoWays, FromServer, FromClient),
                         [](const auto& info) {
                             return std::string(info.param == TwoWays      ? "TwoWays"
                                                : info.param == FromServer ? "FromServer"
                                                                           : "FromClient");
                         });

// Two remote siblings whose names differ only in Unicode composition would
// share one local path: the first is handled, the second is a name clash.
TEST_F(FullSync, RemoteTwinsInAnotherCompositionAreNotQueuedForOnePath)
{
    const std::string composed = "caf\xc3\xa9";
    const std::string decomposed = "cafe\xcc\x81";
    auto local = std::make_unique<FolderInfoCustom>();
    auto remote = remote_root();
    add_file(remote.get(), composed + ".txt", 50, "h", 1);
    add_file(remote.get(), decomposed + ".txt", 51, "h", 1);
    // The folders are added in the opposite order to the files, so that the outcome shows what
    // decides: being first, not being the composed spelling.
    add_folder(remote.get(), decomposed, 41);
    add_folder(remote.get(), composed, 40);

    make(TwoWays, None).start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    // 51 and 40 are missing because their names were already taken. The tree below keeps the
    // spelling of the folder that was queued, here the decomposed one.
    EXPECT_EQ((V{"file:50@1", "folder:41@1"}), w.downloads());
    EXPECT_EQ((V{"#1", decomposed + "/#41"}), Workspace::tree(local.get()));
}

// A local tree that does not match the disk any more, or names that lead
// elsewhere: what the one-way-from-platform mode deletes stays inside the
// task folder, never is the task folder, and never goes through a link.
struct GuardCase
{
    std::string name;
    // Builds the disk and both trees; "outside" holds precious.txt.
    std::function<void(Workspace&, const std::string& outside, FolderInfoCustom* local,
                       FolderInfoCustom* remote)>
        build;
    // An empty string stands for the task folder itself, used where a bad name would resolve to it
    // or to its parent.
    std::vector<std::string> survivors; // below the task folder
    std::vector<std::string> gone;      // below the task folder
};
[[maybe_unused]] void PrintTo(const GuardCase& c, std::ostream* os)
{
    *os << c.name;
}

class FullSyncDeletionGuard : public Comparison, public ::testing::TestWithParam<GuardCase>
{
};

// The trees are built by hand so that they can contradict the disk, which a real listing would not
// allow. Each case adds to a common base: precious.txt outside the task and kept.txt inside.
TEST_P(FullSyncDeletionGuard, DeletesOnlyInsideTheTaskFolder)
{
    const std::string outside = w.home.root() + "/outside";
    // The comma makes sure the folder exists before the file is written into it.
    ruvedtest::write_file((std::filesystem::create_directories(outside), outside + "/precious.txt"), "keep");
    w.write("kept.txt", "k");
    auto local = std::make_unique<FolderInfoCustom>();
    const std::unique_ptr<FolderInfoCustom> remote = remote_root();
    // kept.txt is in both trees, so this mode has no reason to delete it. If it disappears, a
    // deletion has hit more than its own element.
    add_file(remote.get(), "kept.txt", 9, md5_of("k"), 1);
    add_file(local.get(), "kept.txt", 0, "", 1);
    GetParam().build(w, outside, local.get(), remote.get());

    make(FromServer, None).start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    EXPECT_TRUE(std::filesystem::exists(outside + "/precious.txt"));
    EXPECT_TRUE(w.on_disk("kept.txt"));
    for (const std::string& survivor : GetParam().survivors)
        EXPECT_TRUE(w.on_disk(survivor)) << survivor;
    // The link targets still exist at this point, so a path that is gone means the link itself was
    // removed and not that it points nowhere.
    for (const std::string& gone : GetParam().gone)
        EXPECT_FALSE(w.on_disk(gone)) << gone;
    // Local deletions in this mode are carried out directly and must not be reported as changes to
    // send.
    EXPECT_TRUE(w.raw().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FullSyncDeletionGuard,
    ::testing::Values(
        // The folder became a link after the listing: its content is not ours.
        GuardCase{
            "FileBelowALinkedFolder",
            [](Workspace& w, const std::string& outside, FolderInfoCustom* local, FolderInfoCustom* remote) {
                std::filesystem::create_directory_symlink(outside, w.at("docs"));
                // The remote docs makes the folder a pair, so the comparison goes into it. Without
                // it the link would be local-only and be removed as a whole, which is the separate
                // case further down.
                add_folder(remote, "docs", 40);
                // Has no remote partner, so it is due for deletion; its path "docs/precious.txt"
                // leads through the link to the file outside.
                add_file(add_folder(local, "docs", 0), "precious.txt", 0, "", 4);
            },
            {"docs"},
            {}},
        GuardCase{
            "FolderBelowALinkedFolder",
            [](Workspace& w, const std::string& outside, FolderInfoCustom* local, FolderInfoCustom* remote) {
                std::filesystem::create_directories(outside + "/inner");
                ruvedtest::write_file(outside + "/inner/deep.txt", "deep");
                std::filesystem::create_directory_symlink(outside, w.at("docs"));
                add_folder(remote, "docs", 40);
                // inner is local-only, and removing it with its content by path would empty the
                // real folder outside. deep.txt, reached through the link, has to survive.
                add_folder(add_folder(local, "docs", 0), "inner", 0);
            },
            {"docs", "docs/inner/deep.txt"},
            {}},
        // A local-only link goes, its target stays.
        GuardCase{"LinkedFolderItself",
                  [](Workspace& w, const std::string& outside, FolderInfoCustom* local, FolderInfoCustom*) {
                      std::filesystem::create_directory_symlink(outside, w.at("docs"));
                      // Local-only, so the link goes as a single element. A removal that followed
                      // it would take precious.txt along.
                      add_folder(local, "docs", 0);
                  },
                  {},
                  {"docs"}},
        GuardCase{"LinkedFileItself",
                  [](Workspace& w, const std::string& outside, FolderInfoCustom* local, FolderInfoCustom*) {
                      std::filesystem::create_symlink(outside + "/precious.txt", w.at("p.txt"));
                      add_file(local, "p.txt", 0, "", 4);
                  },
                  {},
                  {"p.txt"}},
        // A link to a folder of the task: the element is reached through it all the same.
        GuardCase{"FileBelowALinkInsideTheTask",
                  [](Workspace& w, const std::string&, FolderInfoCustom* local, FolderInfoCustom* remote) {
                      w.write("real/r.txt", "r");
                      std::filesystem::create_directory_symlink(w.at("real"), w.at("alias"));
                      add_folder(remote, "alias", 41);
                      add_folder(remote, "real", 42);
                      // back() is the folder real, added just before. With r.txt paired there,
                      // nothing asks for its deletion under that path.
                      add_file(remote->folders.back(), "r.txt", 43, md5_of("r"), 1);
                      // The remote alias is empty, so this r.txt is due for deletion.
                      // "alias/r.txt" is the same file as "real/r.txt", so deleting it would
                      // destroy a file that the platform still has.
                      add_file(add_folder(local, "alias", 0), "r.txt", 0, "", 1);
                      add_file(add_folder(local, "real", 0), "r.txt", 0, "", 1);
                  },
                  {"alias", "real/r.txt"},
                  {}},
        GuardCase{"FolderNamedDot",
                  [](Workspace&, const std::string&, FolderInfoCustom* local, FolderInfoCustom*) {
                      // Joined to the base path, this name is the task folder itself, so deleting
                      // the local-only folder would take everything with it.
                      add_folder(local, ".", 0);
                  },
                  {""},
                  {}},
        GuardCase{"FolderNamedDotDot",
                  [](Workspace&, const std::string&, FolderInfoCustom* local, FolderInfoCustom*) {
                      // Would resolve to the parent of the task folder.
                      add_folder(local, "..", 0);
                  },
                  {""},
                  {}},
        GuardCase{"FolderWithoutName",
                  [](Workspace&, const std::string&, FolderInfoCustom* local, FolderInfoCustom*) {
                      // Adds nothing to the base path, so the result is again the task folder.
                      add_folder(local, "", 0);
                  },
                  {""},
                  {}},
        GuardCase{"FileClimbingOut",
                  [](Workspace&, const std::string&, FolderInfoCustom* local, FolderInfoCustom*) {
                      // The name contains the climb itself, with no link involved. Both lists are
                      // empty because the common check on precious.txt covers this case.
                      add_file(local, "../outside/precious.txt", 0, "", 4);
                  },
                  {},
                  {}}),
    ruvedtest::CaseName());

TEST_F(FullSync, ARefusedDeletionKeepsTheRecord)
{
    // docs is in both trees but is a link on disk, so x.txt below it is due for deletion and
    // refused for its location. The file need not exist for that.
    std::filesystem::create_directory_symlink(w.home.root(), w.at("docs"));
    auto local = std::make_unique<FolderInfoCustom>();
    add_file(add_folder(local.get(), "docs", 0), "x.txt", 0, "", 1);
    auto remote = remote_root();
    add_folder(remote.get(), "docs", 40);

    make(FromServer, None).start_synchronizing(local.get(), remote.get(), &w.events, nullptr, nullptr);

    // The refused element keeps its node with id 0, and docs is still paired with 40. The tree
    // goes on listing what was not removed.
    EXPECT_EQ((V{"#1", "docs/#40", "docs/x.txt#0"}), Workspace::tree(local.get()));
}

} // namespace

} // namespace RUVED_UNITY_ID
