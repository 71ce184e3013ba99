// The first full synchronisation of a task: the remote tree read from the
// fake platform, the task folder a real temporary folder, one row per
// initial direction.
#include "engine/FullSyncManager.h"
#include "engine/executor_seams.h"
#include "model/local_listing.h"

#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/md5methods.h"
#include "api/serverconfig.h"
#include "engine/EventManager.h"
#include "engine/enginelog.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/foldersmanip.h"
#include "resources/resources_init.h"
#include "storage/databasesynchronisation.h"
#include "tests/engine/executor_seam_doubles.h"
#include "tests/engine/full_sync_tasks.h"
#include "tests/support/case_name.h"
#include "tests/support/fake_platform_client.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/temp_env.h"

#include <QDir>
#include <QFile>
#include <algorithm>
#include <gtest/gtest.h>
#include <mutex>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;
using enginetest::register_task;
using enginetest::unregister_task;

namespace {

constexpr int TASK = 7;

// One initial direction with the outcome expected of the walk over the tree built in the Row test:
// the queued events, the leaf names in the trash, the paths in the deleted-elements report and the
// return value of StartSync().
struct DirectionCase
{
    std::string name;
    SyncDirection direction;
    // In the text form made by run(): "R" or "L" with the event type, then the target's name or
    // the path inside the task, "C:" for a counter event, and "+cv" when the version must be
    // checked.
    std::vector<std::string> events; // sorted
    std::vector<std::string> trashed;
    std::vector<std::string> report;
    bool result;
};

// Local-only content that three directions (None, Local, Import) keep and announce. LocalDir and
// the file inside it each have their own event, whereas the removing directions treat the folder
// as one entry.
const std::vector<std::string> kept_local_adds = {
    "L0:/EmptyRemote/old.txt", "L0:/LocalDir", "L0:/LocalDir/x.txt", "L0:/localonly.txt", "L0:/naïve€.txt"};

// Takes the first list by value so that the shared constants stay as they are. The result is
// sorted because run() sorts too, and repeats are kept, so an event queued twice would not match a
// list that names it once.
std::vector<std::string> merged(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    std::sort(a.begin(), a.end());
    return a;
}

const std::vector<std::string> downloads = {"R17:Both", "R3:r.txt", "R3:top.txt", "R6:RemoteOnly"};
// The differing file leaves a counter event for its removal and a download with a version check.
// LocalDir stands for its content too, so x.txt is not listed. old.txt is trashed and reported but
// has no counter event here.
const std::vector<std::string> removed = {"C:/Both/diff.txt", "C:/LocalDir", "C:/localonly.txt",
                                          "C:/naïve€.txt", "R3:diff.txt+cv"};
// Leaf names, since the trash keeps its files in one flat folder; the report below lists the same
// five entries by their path inside the task.
const std::vector<std::string> trashed = {"LocalDir", "diff.txt", "localonly.txt", "naïve€.txt", "old.txt"};
const std::vector<std::string> trash_report = {"/Both/diff.txt", "/EmptyRemote/old.txt", "/LocalDir",
                                               "/localonly.txt", "/naïve€.txt"};

// Remote and Export expect the same outcome. None downloads diff.txt with a version check, while
// Local sends the local diff.txt instead. Import turns what only the platform has into L2 events,
// where /RemoteOnly covers r.txt as well; those two paths are reported although nothing reaches
// the local trash, so an empty trash does not imply an empty report.
const std::vector<DirectionCase> directions = {
    {"Remote", SyncDirectionRemote, merged(downloads, removed), trashed, trash_report, true},
    {"Export", SyncDirectionExport, merged(downloads, removed), trashed, trash_report, true},
    {"None", SyncDirectionNone, merged(merged(downloads, {"R3:diff.txt+cv"}), kept_local_adds), {}, {}, true},
    {"Local",
     SyncDirectionLocal,
     merged(merged(downloads, {"L0:/Both/diff.txt"}), kept_local_adds),
     {},
     {},
     true},
    {"Import",
     SyncDirectionImport,
     merged({"R17:Both", "L0:/Both/diff.txt", "L2:/RemoteOnly", "L2:/top.txt"}, kept_local_adds),
     {},
     {"/RemoteOnly", "/top.txt"},
     true},
};

// Hidden entries are included because the ".<id>.bcd_cache" markers start with a dot. A folder
// that does not exist gives an empty list, so a trash that was never made compares equal to an
// empty one.
std::vector<std::string> sorted_entries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const QString& name : QDir(QString::fromStdString(folder))
                                   .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot))
        names.push_back(name.toStdString());
    std::sort(names.begin(), names.end());
    return names;
}

// Holds a real EventManager over temporary folders. A test registers the task, prepares both trees
// and calls run(), which leaves the outcome in result, deleted and reportPath for the checks that
// follow.
class FullSyncTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        init_ruved_resources();
        internationalizationmanager::get_instance()->load_static_langs();
        // The observer captures this, so TearDown has to take it off before the fixture goes. It
        // appends under the same mutex that logged() takes to read.
        enginelog::set_observer([this](const std::string& text, LoggingLevel, guilogging::guilogging) {
            std::lock_guard<std::mutex> lock(log_mutex);
            log.push_back(text);
        });
        enginetest::useServerConfig(std::make_shared<const serverconfig>());
        dir = home.home() + "/task";
        outside = home.root() + "/outside";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
        // With a Desktop present the report is written there. It is made before a test takes its
        // first home_entries(), so its existence is not seen as a change.
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(home.home() + "/Desktop")));
        // Default neighbours: the test supplies no worker, transfers or scheduler, and reads the
        // events straight from the manager's queues.
        manager = std::make_unique<EventManager>(engine_neighbours{});
    }

    void TearDown() override
    {
        // The manager goes first, while the task, the configuration source and the databases it
        // may use are still in place.
        manager.reset();
        unregister_task(TASK);
        executor_seams::server_config_source_slot().install(nullptr);
        enginelog::set_observer({});
        // The databases are let go while the temporary home still exists, since home is destroyed
        // with the fixture, after TearDown.
        databasesynchronisation::dispose();
    }

    // The home folder less the program's own folder (made on first use of
    // the databases).
    std::vector<std::string> home_entries() const
    {
        // Without leaving that folder out, a before and after comparison could differ merely
        // because a database was opened in between.
        std::vector<std::string> names = sorted_entries(home.home());
        names.erase(std::remove(names.begin(), names.end(), ".Brindlecove Ruved"), names.end());
        return names;
    }

    bool logged(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(log_mutex);
        return std::any_of(log.begin(), log.end(),
                           [&](const std::string& line) { return line.find(part) != std::string::npos; });
    }

    std::string rel(const std::string& path) const
    {
        // A path outside the task keeps its full text behind "OUTSIDE:", so it cannot match an
        // expected event by accident. With dir "/h/task", "/h/task/Both/diff.txt" becomes
        // "/Both/diff.txt" and "/h/x" becomes "OUTSIDE:/h/x".
        return path.compare(0, dir.size(), dir) == 0 ? path.substr(dir.size()) : "OUTSIDE:" + path;
    }

    // Runs the walk; the events as sorted text.
    std::vector<std::string> run(FolderInfoCustom* local, FolderInfoCustom* remote, const apifunctions& api,
                                 const std::function<std::string(long long)>& nameOf)
    {
        // The manager gets the task folder with a trailing slash, while dir has none; rel()
        // therefore returns paths that begin with a slash.
        FullSyncManager sync(api, TASK, dir + "/", manager.get());
        result = sync.StartSync(local, remote);
        deleted = sync.hasElementDeleted();
        reportPath = sync.getFilePath();
        // The report is removed here when nothing was deleted, which lets a test demand that the
        // file exists exactly when the expected report has lines.
        if (!deleted)
            sync.removeFile();
        std::vector<std::string> seen;
        // Reading does not empty the queues, so queued_in_order() can read them again after run().
        // In a test that runs twice, the second list also holds what the first run queued.
        for (const remote_ptr& e : manager->newSyncRemoteEvents()) {
            EXPECT_TRUE(e->isInitEvent());
            EXPECT_EQ(e->getTaskId(), TASK);
            seen.push_back("R" + std::to_string(e->getEventType()) + ":" + nameOf(e->getTargetId()) +
                           (e->mustCheckVersion() ? "+cv" : ""));
        }
        for (const local_ptr& e : manager->newSyncLocalEvents())
            seen.push_back("L" + std::to_string(e->getEventType()) + ":" + rel(e->getSourcePath()));
        for (const local_ptr& e : manager->counterEvents())
            seen.push_back("C:" + rel(e->getSourcePath()));
        // Sorted because the callers of this list compare which events exist; their order is the
        // business of queued_in_order().
        std::sort(seen.begin(), seen.end());
        return seen;
    }

    // The queued events in queue order: remote, local, then counters.
    std::vector<std::string> queued_in_order() const
    {
        // Ids instead of names, with the parent after "<": "R3:13<12+cv" is type 3 on element 13
        // in folder 12, with a version check.
        std::vector<std::string> seen;
        for (const remote_ptr& e : manager->newSyncRemoteEvents())
            seen.push_back("R" + std::to_string(e->getEventType()) + ":" + std::to_string(e->getTargetId()) +
                           "<" + std::to_string(e->getParentId()) + (e->mustCheckVersion() ? "+cv" : ""));
        for (const local_ptr& e : manager->newSyncLocalEvents())
            seen.push_back("L" + std::to_string(e->getEventType()) + ":" + rel(e->getSourcePath()));
        for (const local_ptr& e : manager->counterEvents())
            seen.push_back("C:" + rel(e->getSourcePath()));
        return seen;
    }

    std::vector<std::string> report_lines() const
    {
        std::vector<std::string> lines;
        QFile file(reportPath);
        // A missing report reads as no lines, which is what the rows without deletions expect.
        if (!file.open(QIODevice::ReadOnly))
            return lines;
        // Splitting after a final newline leaves an empty piece, which is skipped. Report lines
        // are full paths and go through rel() like the events.
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty())
                lines.push_back(rel(line.toStdString()));
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // Declared first and so destroyed last, after the manager and the log.
    FakeHome home;
    std::string dir;
    std::string outside;
    std::unique_ptr<EventManager> manager;
    bool result = false;
    bool deleted = false;
    QString reportPath;
    std::mutex log_mutex;
    std::vector<std::string> log;
};

class DirectionMatrix : public FullSyncTest, public ::testing::WithParamInterface<DirectionCase>
{
};

} // namespace

// Builds a remote folder and a task folder that differ in one way per entry: equal file, differing
// file, present on one side only, no download right, unusable name, and a link. Both trees are
// then listed and walked, and the events, trash, report, markers and recorded ids are compared
// with the row.
TEST_P(DirectionMatrix, Row)
{
    const DirectionCase& c = GetParam();
    FakePlatform platform;
    FakeAccount wanted;
    wanted.login = "walker";
    wanted.password = "walker pass";
    FakePlatformClient client = sign_in_new_account(platform, wanted);
    PlatformTree& tree = platform.tree();
    const std::string owner = client.account.id;
    const std::uint64_t synced = tree.add_folder(client.account.roots.front(), "synced", owner);
    const std::uint64_t both = tree.add_folder(synced, "Both", owner);
    tree.add_file(both, "same.txt", "same", owner);
    tree.add_file(both, "diff.txt", "remote side", owner);
    // Only Both loses the write right. This is the source of R17:Both, which all five rows expect.
    NodeRights readOnly;
    readOnly.write = false;
    ASSERT_TRUE(tree.set_rights(both, owner, readOnly, owner));
    const std::uint64_t remoteOnly = tree.add_folder(synced, "RemoteOnly", owner);
    tree.add_file(remoteOnly, "r.txt", "r", owner);
    const std::uint64_t emptyRemote = tree.add_folder(synced, "EmptyRemote", owner);
    const std::uint64_t linkDir = tree.add_folder(synced, "LinkDir", owner);
    tree.add_file(linkDir, "l.txt", "l", owner);
    tree.add_file(synced, "top.txt", "top", owner);
    // A file that may not be downloaded: no row expects an event for nodl.txt, whatever the
    // direction.
    const std::uint64_t noDownload = tree.add_file(synced, "nodl.txt", "n", owner);
    NodeRights hidden;
    hidden.download = false;
    ASSERT_TRUE(tree.set_rights(noDownload, owner, hidden, owner));
    // Hostile names the platform may send: never a path element here.
    tree.add_folder(synced, "..", owner);
    tree.add_folder(synced, "a/b", owner);

    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/Both")));
    write_file(dir + "/Both/same.txt", "same");
    write_file(dir + "/Both/diff.txt", "local side");
    // A marker with an id that is not the one of Both. The walk must replace it, as the exact
    // listing of Both shows further down.
    write_file(dir + "/Both/.999.bcd_cache", "");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/EmptyRemote")));
    write_file(dir + "/EmptyRemote/old.txt", "o");
    write_file(dir + "/localonly.txt", "lo");
    // Carries a name outside ASCII through the events, the trash and the report, all of which must
    // give it back unchanged.
    write_file(dir + "/naïve€.txt", "utf8");
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/LocalDir")));
    write_file(dir + "/LocalDir/x.txt", "x");
    // A link named like a remote folder, to a folder outside the task.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(outside)));
    write_file(outside + "/victim.txt", "keep");
    // LinkDir exists remotely as a folder holding l.txt and locally as a link. No row expects an
    // event for either name, and victim.txt behind the link must stay alone in its folder.
    ASSERT_EQ(::symlink(outside.c_str(), (dir + "/LinkDir").c_str()), 0);

    // run() passes only the task id, so the direction reaches the walk through the registry and
    // the task has to be registered first.
    register_task(TASK, dir, c.direction);
    auto listed = client.api->get_folder_infos(static_cast<long long>(synced), -1, apifunctions::Minimal);
    // The listing comes back as a raw pointer; the unique_ptr takes it over so that an early
    // ASSERT return does not leak the tree.
    std::unique_ptr<FolderInfoCustom> remote(listed.first);
    ASSERT_TRUE(remote);
    std::unique_ptr<FolderInfoCustom> local(local_listing::get_folder_infos(dir));
    ASSERT_TRUE(local);
    local->name.clear();
    // A file on both sides that the local tree lacks: compared by its MD5 and
    // recorded, never handled as local-only.
    FolderInfoCustom* localBoth = foldersmanip::get_folder_by_name(local.get(), "Both", false, false);
    // The local tree was listed while same.txt was on disk. Removing only its node afterwards
    // gives a file that exists on both sides but is unknown to the tree.
    ASSERT_NE(localBoth, nullptr);
    FileInfoCustom* sameNode = foldersmanip::get_file_by_name(localBoth, "same.txt", false, false);
    ASSERT_NE(sameNode, nullptr);
    ASSERT_TRUE(foldersmanip::remove_file_from_parent_folder(localBoth, sameNode, true));

    // An id the fake platform does not hold is shown as its number, so an unexpected event still
    // appears readably in a failure.
    const auto nameOf = [&](long long id) {
        const auto node = tree.node(static_cast<std::uint64_t>(id));
        return node ? node->name : std::to_string(id);
    };
    // Taken after all the preparation, so a difference after run() can only come from the walk.
    const std::vector<std::string> homeBefore = home_entries();
    // Has to come before the other checks: run() fills result, deleted and reportPath, and the
    // walk changes the folders listed below.
    EXPECT_EQ(run(local.get(), remote.get(), *client.api, nameOf), c.events);
    EXPECT_EQ(result, c.result);
    // Every remote folder was counted and visited: the progress reached 100.
    EXPECT_TRUE(logged(enginelog::tr("TV_GUI_NEW_SYNC_STAGE_1") + " 100%"));
    EXPECT_EQ(sorted_entries(home.data() + "/Trash/files"), c.trashed);
    // Follows the report, not the trash: Import has two report lines and an empty trash, and must
    // still say that something was deleted.
    EXPECT_EQ(deleted, !c.report.empty());
    EXPECT_EQ(report_lines(), c.report);
    EXPECT_EQ(QFile::exists(reportPath), !c.report.empty());

    // Markers: kept in the folders on both sides, stale ones gone.
    const std::string bothMarker = "." + std::to_string(both) + ".bcd_cache";
    // In these directions the local diff.txt has gone to the trash and its replacement is only a
    // queued download, so the file is missing from the folder when the walk ends.
    const bool replaced = c.direction == SyncDirectionRemote || c.direction == SyncDirectionExport;
    const std::vector<std::string> bothNow =
        replaced ? std::vector<std::string>{bothMarker, "same.txt"}
                 : std::vector<std::string>{bothMarker, "diff.txt", "same.txt"};
    // An exact listing, so it also proves that the .999 marker is gone and that only one marker is
    // left.
    EXPECT_EQ(sorted_entries(dir + "/Both"), bothNow);
    EXPECT_TRUE(QFile::exists(
        QString::fromStdString(dir + "/EmptyRemote/." + std::to_string(emptyRemote) + ".bcd_cache")));
    // Nothing outside the task folder was touched through the link.
    EXPECT_EQ(sorted_entries(outside), (std::vector<std::string>{"victim.txt"}));
    EXPECT_EQ(home_entries(), homeBefore);
    // The local tree learnt the platform's ids for what both sides hold.
    EXPECT_EQ(local->id, static_cast<long long>(synced));
    EXPECT_EQ(localBoth->id, static_cast<long long>(both));
    // The earlier node was removed, so it is looked up anew: the walk must have added one with the
    // platform's id and MD5.
    const FileInfoCustom* recorded = foldersmanip::get_file_by_name(localBoth, "same.txt", false, false);
    ASSERT_NE(recorded, nullptr);
    EXPECT_EQ(recorded->id, static_cast<long long>(*tree.child_named(both, "same.txt")));
    EXPECT_EQ(recorded->hash, tree.node(*tree.child_named(both, "same.txt"))->md5());
    EXPECT_TRUE(QFile::exists(QString::fromStdString(dir + "/Both/same.txt")));
}

INSTANTIATE_TEST_SUITE_P(Directions, DirectionMatrix, ::testing::ValuesIn(directions), ruvedtest::CaseName());

// First two null trees, which must succeed without events or deletions, then a remote tree full of
// names that cannot be a single path element, with one good folder among them. The removing
// direction is used, so a badly resolved name would have something to destroy.
TEST_F(FullSyncTest, HostileRemoteNamesAndNullTreesTouchNothing)
{
    register_task(TASK, dir, SyncDirectionRemote);
    apifunctions api;
    const auto nameOf = [](long long id) { return std::to_string(id); };
    EXPECT_TRUE(run(nullptr, nullptr, api, nameOf).empty());
    EXPECT_TRUE(result);
    EXPECT_FALSE(deleted);

    FolderInfoCustom remote;
    remote.id = 1;
    FolderInfoCustom local;
    // The explicit length keeps the character after the embedded null; a plain literal would stop
    // at "nul". Three hundred characters exceed the 255 bytes that common file systems allow for a
    // name.
    for (const std::string& name : {std::string(".."), std::string("."), std::string("a/b"),
                                    std::string("nul\0x", 5), std::string(300, 'n'), std::string()}) {
        // Each name is tried both as a folder with a file in it and as a file. The ids 50 to 52
        // repeat on purpose of simplicity, since none of them may appear in the result.
        FolderInfoCustom* folder = ruvedtest::add_folder(&remote, name, 50);
        ruvedtest::add_file(folder, "f", 51);
        ruvedtest::add_file(&remote, name, 52, "h");
    }
    ruvedtest::add_folder(&remote, "fine", 60);
    // Lies beside the task folder, just where ".." taken as a path would lead.
    write_file(home.home() + "/sibling.txt", "s");
    const std::vector<std::string> homeBefore = home_entries();
    // The first run queued nothing, so this is the outcome of the second alone: the refused names
    // do not stop the walk from reaching "fine".
    EXPECT_EQ(run(&local, &remote, api, nameOf), (std::vector<std::string>{"R6:60"}));
    EXPECT_TRUE(logged("Nom distant refuse, element ignore"));
    EXPECT_EQ(home_entries(), homeBefore);
    // Even the accepted folder is only queued, not made, and no marker is written for it.
    EXPECT_TRUE(sorted_entries(dir).empty());
    EXPECT_TRUE(sorted_entries(home.data() + "/Trash/files").empty());
}

namespace {

// Remote tree of the absent-folder cases, ids in brackets, folders without
// write rights (a rights event for each one present on disk):
//   A[10]: a1.txt[11], B[12]: b1.txt[13], C[14] (empty)
const std::string content_a1 = "a1";
const std::string content_b1 = "b1";

// The hashes are computed from the contents above, so a case that writes the same bytes to disk
// has a file equal to the remote one. The root has id 1, which shows as the parent in "R6:10<1".
std::unique_ptr<FolderInfoCustom> absent_case_remote()
{
    auto remote = std::make_unique<FolderInfoCustom>();
    remote->id = 1;
    FolderInfoCustom* a = ruvedtest::add_folder(remote.get(), "A", 10);
    ruvedtest::add_file(a, "a1.txt", 11, md5methods::hash(content_a1.data(), content_a1.size()));
    FolderInfoCustom* b = ruvedtest::add_folder(a, "B", 12);
    ruvedtest::add_file(b, "b1.txt", 13, md5methods::hash(content_b1.data(), content_b1.size()));
    ruvedtest::add_folder(a, "C", 14);
    return remote;
}

struct WalkCase
{
    std::string name;
    // An ASSERT inside this callback returns from the callback only; the test body goes on after
    // it.
    std::function<void(const std::string& dir)> disk; // what the task folder holds
    std::vector<std::string> queued;                  // in queue order
};

// The order shows the walk: a folder, then its sub-folders with their content, then its own files.
// So A (10) is followed by B (12), b1.txt (13) and C (14), and a1.txt (11) comes last. When A is a
// file on disk, the remote events are those of a present folder and the file itself is queued as
// L0.
const std::vector<WalkCase> walk_cases = {
    {"AbsentFolderWithFilesAndSubFolders",
     [](const std::string&) {},
     {"R6:10<1", "R6:12<10", "R3:13<12", "R6:14<10", "R3:11<10"}},
    {"PresentFolder",
     [](const std::string& dir) { ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/A"))); },
     {"R17:10<10", "R6:12<10", "R3:13<12", "R6:14<10", "R3:11<10"}},
    {"PresentFolderWithSomeFilesPresent",
     [](const std::string& dir) {
         // a1.txt has the remote content, so id 11 gets no event. b1.txt differs and is downloaded
         // with a version check, C is absent and extra.txt is local only.
         ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/A/B")));
         write_file(dir + "/A/a1.txt", content_a1);
         write_file(dir + "/A/B/b1.txt", "changed here");
         write_file(dir + "/A/extra.txt", "x");
     },
     {"R17:10<10", "R17:12<12", "R3:13<12+cv", "R6:14<10", "L0:/A/extra.txt"}},
    {"FolderIsAFileOnDisk",
     [](const std::string& dir) { write_file(dir + "/A", "a file"); },
     {"R17:10<10", "R6:12<10", "R3:13<12", "R6:14<10", "R3:11<10", "L0:/A"}},
};

class AbsentFolderWalk : public FullSyncTest, public ::testing::WithParamInterface<WalkCase>
{
};

} // namespace

TEST_P(AbsentFolderWalk, QueuesTheSameEvents)
{
    const WalkCase& c = GetParam();
    // With this direction neither side is removed, so the queue shows the plain outcome of
    // comparing both trees.
    register_task(TASK, dir, SyncDirectionNone);
    c.disk(dir);
    std::unique_ptr<FolderInfoCustom> remote = absent_case_remote();
    std::unique_ptr<FolderInfoCustom> local(local_listing::get_folder_infos(dir));
    ASSERT_TRUE(local);
    local->name.clear();
    apifunctions api;
    // The returned list is ignored because it is sorted; the check reads the queues in their own
    // order.
    run(local.get(), remote.get(), api, [](long long id) { return std::to_string(id); });
    EXPECT_EQ(queued_in_order(), c.queued);
    EXPECT_TRUE(logged(enginelog::tr("TV_GUI_NEW_SYNC_STAGE_1") + " 100%"));
    // The walk makes no folder on disk.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(dir + "/A/C")));
}

INSTANTIATE_TEST_SUITE_P(Cases, AbsentFolderWalk, ::testing::ValuesIn(walk_cases), ruvedtest::CaseName());

TEST_F(FullSyncTest, EntriesBelowAnAbsentFolderAreTakenFromItsOwnLook)
{
    // A/B appears on disk after A was found absent, just as the walk reaches
    // B (its progress step): B and its file are still taken as absent.
    register_task(TASK, dir, SyncDirectionNone);
    std::unique_ptr<FolderInfoCustom> remote = absent_case_remote();
    FolderInfoCustom local;
    // The remote tree has three folders, A, B and C. B is the second one reached, and 200 / 3 is
    // cut to 66.
    const std::string progressOfB = enginelog::tr("TV_GUI_NEW_SYNC_STAGE_1") + " 66%";
    bool made = false;
    enginelog::set_observer([&](const std::string& text, LoggingLevel, guilogging::guilogging) {
        // Compares the whole text so that the folder appears at the step of B and not at that of A
        // (33%) or C (100%).
        if (text != progressOfB)
            return;
        made = QDir().mkpath(QString::fromStdString(dir + "/A/B"));
        write_file(dir + "/A/B/b1.txt", content_b1);
    });
    apifunctions api;
    run(&local, remote.get(), api, [](long long id) { return std::to_string(id); });
    // Proves that the observer met the step of B. Otherwise the list below would match without the
    // folder having appeared during the walk.
    ASSERT_TRUE(made);
    // The same list as for a task folder that is empty from start to end, although b1.txt is now
    // on disk with the remote content.
    EXPECT_EQ(queued_in_order(),
              (std::vector<std::string>{"R6:10<1", "R6:12<10", "R3:13<12", "R6:14<10", "R3:11<10"}));
    // Nothing was written in the folder the walk took for absent.
    EXPECT_EQ(sorted_entries(dir + "/A/B"), (std::vector<std::string>{"b1.txt"}));
}

} // namespace RUVED_UNITY_ID
