/*
 * Covers path states, operating system and helper checks, and the overlay queue. The state tests
 * build a small folder tree by hand and turn it, or a list of events about it, into states by
 * path. The other tests replace process-wide parts, such as the version source, the launcher and
 * std::cout's buffer, and put them back so that later tests are not affected.
 */
#include "model/pathstatemethods.h"

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/OverlayManager.h"
#include "model/helpermethods.h"
#include "model/rawevents.h"
#include "platform/recording_services.h"
#include "platform/services.h"

#include <gtest/gtest.h>

#include <iostream>
#include <memory>
#include <ostream>
#include <sstream>

namespace RUVED_UNITY_ID {

namespace {

// Links both ways, parent pointer and child list: a walk down finds the node by name, and a walk
// up can spell its path.
FolderInfoCustom* add_folder(FolderInfoCustom& parent, std::string const& name)
{
    auto* folder = new FolderInfoCustom();
    folder->name = name;
    folder->parent = &parent;
    parent.folders.push_back(folder);
    return folder;
}

FileInfoCustom* add_file(FolderInfoCustom& parent, std::string const& name, long long id)
{
    auto* file = new FileInfoCustom();
    file->name = name;
    file->id = id;
    file->parent = &parent;
    parent.files.push_back(file);
    return file;
}

// root "Ruved": d/{f(11), e/{g(12)}}, top(13)
std::unique_ptr<FolderInfoCustom> sample_tree()
{
    auto root = std::make_unique<FolderInfoCustom>();
    root->name = "Ruved";
    FolderInfoCustom* d = add_folder(*root, "d");
    add_file(*d, "f", 11);
    add_file(*add_folder(*d, "e"), "g", 12);
    add_file(*root, "top", 13);
    return root;
}

TEST(GenerateStates, FillsEveryNodeAndKeepsUnnamedChildren)
{
    const auto root = sample_tree();
    path_state node;
    // "gone" has no counterpart in the tree and "d" already carries a lock, so the call must merge
    // into the node it is given instead of rebuilding it. It replaces the state of what the tree
    // names and leaves locks and other children alone.
    node.children["gone"].state = FileStatus::Offline;
    node.children["d"].lock_state = LockType::LockedByMe;
    pathstatemethods::generate_states(root.get(), FileStatus::NotComputed, node);
    EXPECT_EQ(FileStatus::NotComputed, node.state);
    EXPECT_EQ(FileStatus::NotComputed, node.children.at("top").state);
    EXPECT_EQ(FileStatus::NotComputed, node.children.at("d").children.at("e").children.at("g").state);
    EXPECT_EQ(LockType::LockedByMe, node.children.at("d").lock_state);
    EXPECT_EQ(FileStatus::Offline, node.children.at("gone").state);
    EXPECT_FALSE(node.children.at("top").is_saved);
}

TEST(GenerateStates, EmptyFolderGivesOneNodeAndNullNothing)
{
    FolderInfoCustom empty;
    path_state node;
    pathstatemethods::generate_states(&empty, FileStatus::Ok, node);
    EXPECT_EQ(FileStatus::Ok, node.state);
    EXPECT_TRUE(node.children.empty());
    path_state untouched;
    // A null folder leaves the node as it was, so the state is still the None it started with.
    pathstatemethods::generate_states(nullptr, FileStatus::Ok, untouched);
    EXPECT_EQ(FileStatus::None, untouched.state);
}

TEST(GenerateStatesFromEvents, LocalAndRemoteCreationsOfOnePathGiveOneEntry)
{
    const auto root = sample_tree();
    rawlocalevent local("/base/d/e/g", 0, 1);
    rawremoteevent remote_g;
    remote_g.type = 3;
    remote_g.target_id = 12;
    rawremoteevent missing;
    missing.type = 3;
    missing.target_id = 99;
    rawremoteevent folder;
    folder.type = 4;
    folder.target_id = 11;
    rawlocalevent deletion("/base/x", 2, 1);
    rawremoteevent remote_top;
    remote_top.type = 3;
    remote_top.target_id = 13;
    std::list<raweventbase*> events{&local, &remote_g, &missing, &folder, &deletion, &remote_top};
    // Of six events, two paths remain. The local event and target 12 both lead to /base/d/e/g, and
    // target 13 leads to /base/top. Target 99 is not in the tree, and neither the event of type 4
    // nor the deletion adds an entry. The returned map belongs to the caller, hence the
    // unique_ptr.
    std::unique_ptr<pathstatemap> states(
        pathstatemethods::generate_states_from_events(&events, root.get(), "/base"));
    ASSERT_EQ(2u, states->size());
    EXPECT_EQ(FileStatus::Synchronizing, states->at("/base/d/e/g").get<0>());
    EXPECT_EQ(LockType::NoLock, states->at("/base/d/e/g").get<1>());
    EXPECT_EQ(1u, states->count("/base/top"));
}

struct version_case
{
    const char* name;
    int major, minor, patch;
    bool supported;
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, version_case const& c)
{
    return out << c.name;
}

class OsVersion : public ::testing::TestWithParam<version_case>
{
protected:
    // An empty source removes the one set by the test, also when an assertion has failed, so that
    // no later test sees a made-up version.
    void TearDown() override { helpermethods::set_version_source({}); }
};

TEST_P(OsVersion, IsSupportedFromTenNine)
{
    const version_case c = GetParam();
    // c is captured by value because the source stays installed until TearDown, after the test
    // body's locals are gone.
    helpermethods::set_version_source([c](int& major, int& minor, int& patch) {
        major = c.major;
        minor = c.minor;
        patch = c.patch;
    });
    std::ostringstream printed;
    // std::cout writes into printed only during the call. Its own buffer is put back before the
    // checks, since printed is destroyed at the end of the test and std::cout must not keep
    // pointing at it.
    std::streambuf* kept = std::cout.rdbuf(printed.rdbuf());
    const bool supported = helpermethods::is_os_supported();
    std::cout.rdbuf(kept);
    EXPECT_EQ(c.supported, supported);
    EXPECT_EQ("OS Version is: " + std::to_string(c.major) + "." + std::to_string(c.minor) + "." +
                  std::to_string(c.patch) + "\n",
              printed.str());
}

// 10.8.5 and 10.9.0 lie on either side of the limit. 11.0.0 shows that the minor number counts
// only within major 10, as 0 is below 9 there. 0.0.0 is what an unknown version gives, and it is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, OsVersion,
    ::testing::Values(version_case{"TenEightFive", 10, 8, 5, false}, version_case{"TenNine", 10, 9, 0, true},
                      version_case{"TenFifteenSeven", 10, 15, 7, true},
                      version_case{"Eleven", 11, 0, 0, true}, version_case{"Unknown", 0, 0, 0, false}),
    [](const ::testing::TestParamInfo<version_case>& info) { return std::string(info.param.name); });

TEST(HelperMethods, LinuxHasTheHelperAndASupportedSystemWithoutRunningAnything)
{
    // With no source set the system counts as supported, unlike a source that reports 0.0.0.
    helpermethods::set_version_source({});
    const auto previous = platform::services().launcher();
    auto launcher = std::make_shared<platform::recording_launcher>();
    // The recording launcher takes the place of the shared one, so an empty call list at the end
    // shows that none of the helper functions started a program through it.
    platform::services().set_launcher(launcher);
    bool installed = false;
    bool loaded = false;
    EXPECT_TRUE(helpermethods::helper_status(installed, loaded));
    EXPECT_TRUE(installed && loaded);
    EXPECT_TRUE(helpermethods::is_os_supported());
    EXPECT_TRUE(helpermethods::load_helper());
    EXPECT_TRUE(helpermethods::unload_helper());
    EXPECT_TRUE(helpermethods::install_or_update_helper(true));
    EXPECT_TRUE(launcher->calls().empty());
    platform::services().set_launcher(previous);
}

TEST(OverlayManagerQueue, KeepsWhatIsQueuedSinceItsThreadNeverRuns)
{
    OverlayManager* manager = OverlayManager::getInstance();
    EXPECT_EQ(manager, OverlayManager::getInstance());
    // The manager is shared by the whole process and may already hold entries, so the new one is
    // counted against this number.
    const int before = manager->pendingCount();
    OverlayManager::setState("C:\\a\\b", OverlayState{});
    EXPECT_EQ(before + 1, manager->pendingCount());
    // Applies the queue in the calling thread and empties it, earlier entries included, which is
    // why the count is compared with 0 and not with before.
    manager->applyPendingStates();
    EXPECT_EQ(0, manager->pendingCount());
}

} // namespace

} // namespace RUVED_UNITY_ID
