// The first-sync merge of a resuming task's local changes with the
// platform's events, one row per case: the two lists in, the merged list out
// (remote events by type and target, local events by type and path).

#include "model/rawevents.h"
#include "presync/presync_merge.h"
#include "presync/rawremotemaker.h"
#include "tests/support/case_name.h"
#include "tests/support/folder_tree_builders.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace RUVED_UNITY_ID {

using override_mode = brinx::override_mode::override_mode;
using V = std::vector<std::string>;

// Feeds hand-written lists of local and remote events to presync::merge_events and compares what
// survives, and in which order, with short strings. Local events carry paths under base while
// remote ones carry only ids, so the tree from remote_root is what lets the two meet: target 11
// and base/a.txt are the same file. Each MergeCase row is turned into heap events, merged,
// described and freed by the single test body, which also checks that both input lists were
// emptied.
const std::string base = "/home/u/Ruved";
// Here é is one code point, two bytes in UTF-8; in decomposed it is a plain e followed by a
// combining accent. The names look alike but differ as byte strings.
const std::string composed = "caf\xc3\xa9.txt";
const std::string decomposed = "cafe\xcc\x81.txt";

// The task's remote tree: a.txt (11), b.txt (12), c.txt (13), the composed
// café.txt (14) and the folder Docs (20) below the root.
std::unique_ptr<FolderInfoCustom> remote_root()
{
    // No node has id 99, which the rows use for a remote target that cannot be traced to a path.
    auto root = std::make_unique<FolderInfoCustom>();
    root->id = 1;
    root->name = "Ruved";
    ruvedtest::add_file(root.get(), "a.txt", 11);
    ruvedtest::add_file(root.get(), "b.txt", 12);
    ruvedtest::add_file(root.get(), "c.txt", 13);
    ruvedtest::add_file(root.get(), composed, 14);
    ruvedtest::add_folder(root.get(), "Docs", 20);
    return root;
}

struct local_spec
{
    int type;
    std::string relative;
};
struct remote_spec
{
    int type;
    long long target;
};

struct MergeCase
{
    std::string name;
    // Names the side that gives way when both changed the same path: OverrideLocal keeps the
    // remote event, OverrideRemote the local one.
    override_mode mode;
    std::vector<local_spec> local;
    // The order counts: survivors keep their places in this list, and the first event for a path
    // is the one that meets the local event.
    std::vector<remote_spec> remote;
    V expected;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure
// instead of the bytes of the struct.
[[maybe_unused]] void PrintTo(const MergeCase& c, std::ostream* os)
{
    *os << c.name;
}

std::string describe(raweventbase* e)
{
    if (auto* l = dynamic_cast<rawlocalevent*>(e))
        return "L" + std::to_string(l->type) + ":" + l->path.substr(base.size() + 1);
    auto* r = dynamic_cast<rawremoteevent*>(e);
    return "R" + std::to_string(r->type) + ":" + std::to_string(r->target_id);
}

class FirstSyncMerge : public ::testing::TestWithParam<MergeCase>
{
};

TEST_P(FirstSyncMerge, MergesByOverrideMode)
{
    const MergeCase& c = GetParam();
    const std::unique_ptr<FolderInfoCustom> root = remote_root();
    std::list<rawlocalevent*> local;
    for (const local_spec& l : c.local)
        local.push_back(new rawlocalevent(base + "/" + l.relative, l.type, 4));
    std::list<rawremoteevent*> remote;
    for (const remote_spec& r : c.remote)
        remote.push_back(make_remote_event(r.type, 0, r.target, 0, 4));

    // The unique_ptr frees only the list, not the events it points to, so the loop below deletes
    // each one after describing it.
    const std::unique_ptr<std::list<raweventbase*>> merged(
        presync::merge_events(&local, &remote, root.get(), base, c.mode));

    V got;
    for (raweventbase* e : *merged) {
        got.push_back(describe(e));
        delete e;
    }
    EXPECT_EQ(c.expected, got);
    EXPECT_TRUE(local.empty());
    EXPECT_TRUE(remote.empty());
}

constexpr override_mode None = brinx::override_mode::NoOverride;
constexpr override_mode Local = brinx::override_mode::OverrideLocal;
constexpr override_mode Remote = brinx::override_mode::OverrideRemote;
constexpr override_mode Auto = brinx::override_mode::OverrideAuto;
// The expected strings show these as plain numbers: 0, 1 and 2 for the local ones, 3 for new_file,
// 5 for changed_file and 11 for locked. Renumbering raweventtype breaks the strings even if the
// merge is unchanged.
constexpr int created = raweventtype::created_local;
constexpr int modified = raweventtype::modified_local;
constexpr int deleted = raweventtype::deleted_local;
constexpr int new_file = raweventtype::created_remote_file;
constexpr int changed_file = raweventtype::modified_remote_file;
constexpr int gone_file = raweventtype::deleted_remote_file;
constexpr int new_folder = raweventtype::created_remote_folder;
constexpr int locked = raweventtype::locked_remote_file;

// Outside Auto, unmatched local events follow the remote survivors. A creation or change beats a
// deletion whatever the mode, so OverrideLocal still yields L1 against gone_file. With NoOverride,
// the local creation and new_file for 11 cancel out, and the later changed_file finds nothing left
// to conflict with, giving R5:11. In the three-conflict row, 11 goes to the local event by mode,
// 12 and 13 go to whichever side did not delete, and 99 passes through.
INSTANTIATE_TEST_SUITE_P(
    Cases, FirstSyncMerge,
    ::testing::Values(
        MergeCase{"AutoKeepsEverythingLocalFirst",
                  Auto,
                  {{created, "a.txt"}, {modified, "b.txt"}},
                  {{new_file, 11}},
                  V{"L0:a.txt", "L1:b.txt", "R3:11"}},
        MergeCase{"RemoteEventOfAFileNotInTheTreeIsKept",
                  None,
                  {{created, "a.txt"}},
                  {{new_file, 99}},
                  V{"R3:99", "L0:a.txt"}},
        MergeCase{"LockEventAtALocalCreationKeepsBoth",
                  None,
                  {{created, "a.txt"}},
                  {{locked, 11}},
                  V{"R11:11", "L0:a.txt"}},
        MergeCase{"NoOverrideDropsBothCreations", None, {{created, "a.txt"}}, {{new_file, 11}}, V{}},
        MergeCase{"OverrideLocalKeepsTheRemoteChange",
                  Local,
                  {{modified, "a.txt"}},
                  {{changed_file, 11}},
                  V{"R5:11"}},
        MergeCase{"OverrideRemotePutsTheLocalEventAtTheRemotePlace",
                  Remote,
                  {{created, "a.txt"}},
                  {{new_file, 12}, {changed_file, 11}, {new_file, 13}},
                  V{"R3:12", "L0:a.txt", "R3:13"}},
        MergeCase{"LocalChangeWinsOverARemoteDeletion",
                  Local,
                  {{modified, "a.txt"}},
                  {{gone_file, 11}},
                  V{"L1:a.txt"}},
        MergeCase{"RemoteCreationWinsOverALocalDeletion",
                  Remote,
                  {{deleted, "a.txt"}},
                  {{new_file, 11}},
                  V{"R3:11"}},
        MergeCase{"TheFirstRemoteEventSettlesThePath",
                  None,
                  {{created, "a.txt"}},
                  {{new_file, 11}, {changed_file, 11}},
                  V{"R5:11"}},
        MergeCase{"ThreeConflictsAreSettledEachByItsRule",
                  Remote,
                  {{created, "a.txt"}, {deleted, "b.txt"}, {modified, "c.txt"}},
                  {{changed_file, 11}, {new_file, 12}, {gone_file, 13}, {new_file, 99}},
                  V{"L0:a.txt", "R3:12", "L1:c.txt", "R3:99"}},
        MergeCase{
            "AFolderEventMeetsTheLocalFolder", Remote, {{created, "Docs"}}, {{new_folder, 20}}, V{"L0:Docs"}},
        MergeCase{
            "ANameInAnotherCompositionIsTheSamePath", None, {{created, decomposed}}, {{new_file, 14}}, V{}},
        // Two local names that differ only in composition are two files:
        // neither is merged away by the remote event of one of them.
        MergeCase{"LocalTwinsInCompositionAreNeverMerged",
                  None,
                  {{created, composed}, {created, decomposed}},
                  {{new_file, 14}},
                  V{"R3:14", "L0:" + composed, "L0:" + decomposed}},
        MergeCase{"ALaterLocalEventAtThePathReplacesTheEarlier",
                  Local,
                  {{created, "b.txt"}, {deleted, "b.txt"}},
                  {},
                  V{"L2:b.txt"}}),
    ruvedtest::CaseName());

} // namespace RUVED_UNITY_ID
