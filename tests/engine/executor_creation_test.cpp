// The local creation road against the fake platform on real folders: the
// parent folder of a new file, the status tables of files and folders, the
// path repairs, the stale-event counts and the expansion of folders that
// arrived with content, office lock files and mail archives.
#include "engine/executor_seams.h"
#include "tests/engine/executor_road_fixture.h"
#include "tests/support/case_name.h"

#include "engine/FolderWatcher.h"

#include <QDir>
#include <set>
#include <sys/stat.h>

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using namespace enginetest;
using ruvedtest::FaultStep;
using ruvedtest::write_file;
using L = LocalEventEntity;

namespace {

// One platform answer to the folder creation and what the road makes of it.
struct StatusRow
{
    std::string name;
    // A value other than 0 is scripted as the HTTP status of the POST that creates the folder. 0
    // is no status: it sends scriptAnswer down the branch that changes the platform's tree.
    int http;           // 0: a folder of the same name in another case exists
    bool dropped;       // else retried
    int badge;          // 0: none set
    // Only the kind is stored here. The tests append "|" and the path they expect, so "case" in
    // the file table becomes "case|" plus the path of P.
    std::string record; // kind of the sync error recorded, "" for none
};

// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatusRow. Without it a failing row would be printed as raw bytes.
void PrintTo(const StatusRow& row, std::ostream* os)
{
    *os << row.name;
}

// The parameter comes in through WithParamInterface because ExecutorRoad is already a test
// fixture; TestWithParam would bring in a second testing::Test base.
class CreationStatuses : public ExecutorRoad, public ::testing::WithParamInterface<StatusRow>
{
protected:
    // The platform's answer to the creation of "P" below the root.
    void scriptAnswer(const StatusRow& row)
    {
        // The conflict comes from the tree's content and not from a scripted status: "p" stands
        // below the root while the disk has "P", so the two names differ in case alone.
        if (row.http == 0)
            platform.tree().add_folder(static_cast<std::uint64_t>(root), "p", account.id);
        else
            platform.script_always("POST", "/api/folder", FaultStep::answer(row.http));
    }
    // The one error recorded, "" for none.
    std::string recorded()
    {
        // A fatal ASSERT needs a void function, hence EXPECT here. With two errors the test fails,
        // but the first is still returned for the caller's comparison.
        const std::vector<std::string> all = takeRecordedErrors();
        EXPECT_LE(all.size(), 1u);
        return all.empty() ? "" : all.front();
    }
};

// A suite of its own, because an instantiation feeds its rows only to the TEST_Ps of the suite it
// names. The same platform answers lead to other verdicts for a file than for a folder.
class FileStatuses : public CreationStatuses
{
};

// The event is for the file, while the refused request is for its folder: P exists on disk but not
// on the platform, so it has to be created before the file can go on.
TEST_P(FileStatuses, ParentFolderRefusalGivesTheTabledBadgeRecordAndVerdict)
{
    const StatusRow& row = GetParam();
    fs::create_directories(base + "/P");
    const std::string file = base + "/P/f.txt";
    write_file(file, "twelve bytes");
    scriptAnswer(row);

    const local_ptr e = creation(file, true);
    e->setParentId(root);
    // The 507 alone does not make this row. The file holds 12 bytes and the quota is cut to 5, so
    // the file itself does not fit either. The account is changed as a copy and written back with
    // update.
    if (row.record == "storage") {
        // A user quota the file does not fit in.
        ruvedtest::FakeAccount small = *platform.accounts().find(account.id);
        small.quota = 5;
        ASSERT_TRUE(platform.accounts().update(small));
    }
    // The return value is false for a dropped event and for a retried one alike, so the verdict
    // has to be read from the event. The next two checks require exactly one of the two.
    EXPECT_FALSE(worker.processLocalEvent(e));
    EXPECT_EQ(row.dropped, dropped(e));
    EXPECT_EQ(!row.dropped, retried(e));
    EXPECT_EQ(row.badge, badge(file));
    // Rights name the file, case and name errors the parent folder.
    const std::string named = row.record == "right" ? file : base + "/P";
    // The condition of the ?: is the whole "empty or storage" test. Those rows are compared as
    // they stand, "storage" without a path; Forbidden, for example, expects "right|" followed by
    // the path of f.txt.
    EXPECT_EQ(row.record.empty() || row.record == "storage" ? row.record : row.record + "|" + named,
              recorded());
}

// For a file only the 403 is final; the other six answers leave the event to be retried.
// ServerError is the one row that sets no badge, so a passing fault of the platform does not mark
// the file.
INSTANTIATE_TEST_SUITE_P(Table, FileStatuses,
                         ::testing::Values(StatusRow{"Forbidden", 403, true, FileStatus::Offline, "right"},
                                           StatusRow{"InsufficientStorage", 507, false, FileStatus::Offline,
                                                     "storage"},
                                           StatusRow{"OtherCase", 0, false, FileStatus::Offline, "case"},
                                           StatusRow{"InvalidName", 422, false, FileStatus::Offline, "name"},
                                           StatusRow{"InvalidToken", 401, false, FileStatus::Offline, ""},
                                           StatusRow{"PaymentRequired", 402, false, FileStatus::Offline, ""},
                                           StatusRow{"ServerError", 500, false, 0, ""}),
                         ruvedtest::CaseName());

class FolderStatuses : public CreationStatuses
{
};

// Here the refused folder is the subject of the event itself, so badge and record are expected on
// the folder's own path.
TEST_P(FolderStatuses, RefusalGivesTheTabledBadgeRecordAndVerdict)
{
    const StatusRow& row = GetParam();
    const std::string folder = base + "/P";
    fs::create_directories(folder);
    // A badge from before: the rows that set none keep it.
    state_manager::get_instance()->set_state(task, folder, FileStatus::Synchronizing, false);
    scriptAnswer(row);

    const local_ptr e = creation(folder, false);
    EXPECT_FALSE(worker.processLocalEvent(e));
    EXPECT_EQ(row.dropped, dropped(e));
    EXPECT_EQ(!row.dropped, retried(e));
    // The badge set before the event makes "none set" visible: a row with 0 must still show
    // Synchronizing, whereas a road that cleared the badge would give 0 and fail.
    EXPECT_EQ(row.badge == 0 ? static_cast<int>(FileStatus::Synchronizing) : row.badge, badge(folder));
    EXPECT_EQ(row.record.empty() ? row.record : row.record + "|" + folder, recorded());
    EXPECT_TRUE(fs::is_directory(folder)) << "no platform configuration: the folder stays";
    // Marker names begin with a dot, so QDir::Hidden is needed. Without it the listing would leave
    // a marker out and the check would pass even if one had been written.
    EXPECT_TRUE(QDir(QString::fromStdString(folder)).entryList(QDir::Hidden | QDir::Files).isEmpty())
        << "no cache marker without a remote folder";
}

// Unlike in the file table, 507, the name in another case and 422 are final for a folder, and only
// the invalid name leaves a record. OtherCase also keeps the earlier badge instead of going
// Offline.
INSTANTIATE_TEST_SUITE_P(Table, FolderStatuses,
                         ::testing::Values(StatusRow{"Forbidden", 403, true, FileStatus::Offline, ""},
                                           StatusRow{"InsufficientStorage", 507, true, FileStatus::Offline,
                                                     ""},
                                           StatusRow{"OtherCase", 0, true, 0, ""},
                                           StatusRow{"InvalidName", 422, true, FileStatus::Offline, "name"},
                                           StatusRow{"InvalidToken", 401, false, FileStatus::Offline, ""},
                                           StatusRow{"PaymentRequired", 402, false, FileStatus::Offline, ""},
                                           StatusRow{"ServerError", 500, false, 0, ""}),
                         ruvedtest::CaseName());

TEST_F(ExecutorRoad, FolderRefusedForRightsGoesToTheTrashOnlyWhenThePlatformKeepsNoRights)
{
    // One scripted refusal serves both halves of the test, so the rights flag of the configuration
    // is what differs between the folder that stays and the one that goes.
    platform.script_always("POST", "/api/folder", FaultStep::answer(403));
    auto config = std::make_shared<serverconfig>();
    config->rights = true;
    useServerConfig(config);
    fs::create_directories(base + "/Kept");
    EXPECT_FALSE(worker.processLocalEvent(creation(base + "/Kept", false)));
    EXPECT_TRUE(fs::is_directory(base + "/Kept"));

    auto withoutRights = std::make_shared<serverconfig>();
    withoutRights->rights = false;
    useServerConfig(withoutRights);
    fs::create_directories(base + "/Trashed");
    // The folder is given content so that the move to the trash is shown for a folder that is not
    // empty.
    write_file(base + "/Trashed/inside.txt", "x");
    EXPECT_FALSE(worker.processLocalEvent(creation(base + "/Trashed", false)));
    EXPECT_FALSE(fs::exists(base + "/Trashed"));
    EXPECT_TRUE(takeRecordedErrors().empty()) << "moved to the trash: nothing to record";
}

TEST_F(ExecutorRoad, NewFileInANewFolderCreatesTheFolderAndGoesToUpload)
{
    // Two levels are missing on the platform and only the file's event is run, so the road has to
    // create Reports first and then 2026 below it.
    fs::create_directories(base + "/Reports/2026");
    const std::string file = base + "/Reports/2026/q1.txt";
    write_file(file, "numbers");
    const local_ptr e = creation(file, true);
    ASSERT_TRUE(worker.processLocalEvent(e));
    EXPECT_FALSE(e->getStatus()) << "left unprocessed: the thread puts it on the upload list";
    const long long reports = platformFolder("Reports");
    ASSERT_NE(0, reports);
    // The lookup starts from the id of Reports, which proves the nesting: a "2026" created
    // directly below the root would not be found.
    const std::optional<std::uint64_t> year = platform.tree().child_named(reports, "2026");
    ASSERT_TRUE(year);
    EXPECT_EQ(static_cast<long long>(*year), e->getParentId());
    EXPECT_EQ(static_cast<int>(FileStatus::Synchronizing), badge(file));
    // The local path table must hold the same id as the platform, so that later lookups of this
    // folder's path lead to the folder just created.
    EXPECT_EQ(static_cast<long long>(*year),
              folders_manager::get_instance()->get_path_id(task, base + "/Reports/2026", false, true, false));
}

TEST_F(ExecutorRoad, FolderCreationSetsOkAndReplacesTheCacheMarkerWithoutExpanding)
{
    const std::string folder = base + "/Plain";
    fs::create_directories(folder);
    // A marker left from another remote id. The name carries the id between the dot and
    // ".bcd_cache", so keeping this one beside the new one would give the folder two ids.
    write_file(folder + "/.999.bcd_cache", "");
    // The file gives the folder something to expand. In an empty folder the later check for no
    // batches would hold for the wrong reason.
    write_file(folder + "/a.txt", "a");
    const local_ptr e = creation(folder, false);
    ASSERT_TRUE(worker.processLocalEvent(e));
    const long long id = platformFolder("Plain");
    ASSERT_NE(0, id);
    EXPECT_EQ(static_cast<int>(FileStatus::Ok), badge(folder));
    EXPECT_FALSE(fs::exists(folder + "/.999.bcd_cache"));
    EXPECT_TRUE(fs::exists(folder + "/." + std::to_string(id) + ".bcd_cache"));
    EXPECT_TRUE(worker.batches.empty()) << "no stale events, no path correction";
    EXPECT_EQ(1u, folderCreations());
}

// A folder of 120 entries moved in after three stale file events.
class Expansion : public ExecutorRoad
{
protected:
    void SetUp() override
    {
        ExecutorRoad::SetUp();
        folder = base + "/Moved";
        // 20 subfolders with 5 files each make 100 files, and with the subfolders themselves 120
        // entries. The total is no multiple of 50, so the last batch is a partial one.
        for (int d = 0; d < 20; ++d) {
            const std::string sub = folder + "/d" + std::to_string(d);
            fs::create_directories(sub);
            for (int f = 0; f < 5; ++f)
                write_file(sub + "/f" + std::to_string(f) + ".txt", "x");
        }
        // One name for each rule of exclusion: hidden file, file in a hidden folder, ".sb-" in the
        // name, trailing "~", leading "~$", and a hidden file one level down. If one were let
        // through, the total of 120 would be off.
        for (const char* skipped :
             {"/.hidden", "/.hid/inner.txt", "/x.sb-1", "/backup~", "/~$doc.docx", "/d0/.also-hidden"})
            write_file(folder + skipped, "s");
        write_file(folder + "/.999.bcd_cache", "");
    }
    // One stale file event of the task: a file of a folder that is gone.
    void stale(const std::string& name)
    {
        // Neither Gone nor Sub exists, so no sibling of Sub can hold the file and the path cannot
        // be corrected. Each call therefore adds one to the task's stale count.
        EXPECT_FALSE(worker.processLocalEvent(creation(base + "/Gone/Sub/" + name, true)));
    }
    // Returned as one vector so that a single comparison checks the number, the sizes and the
    // order of the batches.
    std::vector<int> batchSizes() const
    {
        std::vector<int> sizes;
        for (const auto& batch : worker.batches)
            sizes.push_back(batch.size());
        return sizes;
    }
    std::string folder;
};

TEST_F(Expansion, AfterThreeStaleEventsInAMinuteTheContentIsQueuedInBatchesOfFifty)
{
    stale("f1");
    nowMs += 20000;
    stale("f2");
    nowMs += 20000;
    stale("f3");
    EXPECT_EQ(3, EventWorker::staleFileEventsOfTask(task).first);
    // The folder event now comes 20 seconds after the last stale event and 60 seconds after the
    // first, so the count of three is still valid when the folder is processed.
    nowMs += 20000;

    const local_ptr e = creation(folder, false);
    ASSERT_TRUE(worker.processLocalEvent(e));
    EXPECT_EQ((std::vector<int>{50, 50, 20}), batchSizes());
    int files = 0;
    for (const auto& batch : worker.batches)
        for (const LocalEventEntity& generated : batch) {
            const std::string path = generated.getSourcePath();
            EXPECT_EQ(L::Generated, generated.getSrcType());
            EXPECT_EQ(L::Add, generated.getEventType());
            EXPECT_EQ(task, generated.getTaskId());
            // The whole path is searched, so "/." also catches entries inside a hidden folder,
            // such as "/.hid/inner.txt". It also means that the test's base path must itself be
            // free of these patterns.
            EXPECT_EQ(path.find("/."), std::string::npos) << path;
            EXPECT_EQ(path.find(".sb-"), std::string::npos) << path;
            EXPECT_NE('~', path.back()) << path;
            EXPECT_EQ(path.find("~$"), std::string::npos) << path;
            files += generated.isFile() ? 1 : 0;
        }
    EXPECT_EQ(100, files);
    // The folder's own event was handed straight to the worker and is not in the list, so the 120
    // are the generated ones alone: 50 + 50 + 20.
    EXPECT_EQ(120, manager->getLocalEventListSize());
    EXPECT_TRUE(
        logged("[LclE] Folder CREATE (has content): generated 20 subfolders + 100 files for: " + folder));
    // The new marker replaced the old one, and the counts were consumed.
    EXPECT_FALSE(fs::exists(folder + "/.999.bcd_cache"));
    EXPECT_TRUE(fs::exists(folder + "/." + std::to_string(platformFolder("Moved")) + ".bcd_cache"));
    EXPECT_EQ(0, EventWorker::staleFileEventsOfTask(task).first);
}

// The expansion marks its own events as Generated. If a subfolder among them could expand in turn,
// its files would be queued a second time.
TEST_F(Expansion, FolderEventsNotFromTheWatcherNeverExpand)
{
    for (const L::Src src : {L::Generated, L::CacheCompare}) {
        SCOPED_TRACE(static_cast<int>(src));
        // The three events are repeated in each round because the folder event uses the count up.
        // Without them the second source would be tried with a count of 0 and prove nothing.
        stale("f1");
        stale("f2");
        stale("f3");
        ASSERT_TRUE(worker.processLocalEvent(creation(folder, false, src)));
        EXPECT_TRUE(worker.batches.empty());
        EXPECT_EQ(0, EventWorker::staleFileEventsOfTask(task).first) << "the count is consumed all the same";
    }
    EXPECT_FALSE(fs::exists(folder + "/.999.bcd_cache")) << "the marker is still replaced";
    EXPECT_TRUE(fs::exists(folder + "/." + std::to_string(platformFolder("Moved")) + ".bcd_cache"));
}

TEST_F(Expansion, TwoStaleEventsOrAStaleCountOlderThanAMinuteDoNotExpand)
{
    // Two events are one short of the three that the expansion needs, with no time passing, so
    // only the number can hold it back here.
    stale("f1");
    stale("f2");
    ASSERT_TRUE(worker.processLocalEvent(creation(folder, false)));
    EXPECT_TRUE(worker.batches.empty());

    // A second folder with a subfolder to expand. This time the number is reached and only the age
    // can hold the expansion back.
    fs::create_directories(base + "/Later/x");
    stale("f1");
    stale("f2");
    stale("f3");
    // One millisecond past the minute. A gap of exactly 60000 still counts, as the test of the
    // quiet minute shows.
    nowMs += 60001;
    ASSERT_TRUE(worker.processLocalEvent(creation(base + "/Later", false)));
    EXPECT_TRUE(worker.batches.empty());
}

TEST_F(ExecutorRoad, StaleCountsRestartAfterAQuietMinute)
{
    // The events fall at 0, 60000 and 120000 ms after the start. Each gap is exactly a minute and
    // does not restart the count, and the clock ends at 180000.
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(worker.processLocalEvent(creation(base + "/A/B/f" + std::to_string(i), true)));
        nowMs += 60000;
    }
    EXPECT_EQ(3, EventWorker::staleFileEventsOfTask(task).first);
    // The count by folder is kept under A, the parent of the missing folder B, and not under B
    // itself.
    EXPECT_EQ(3, EventWorker::staleFileEventsOfFolder(QString::fromStdString(base + "/A")).first);
    // The fourth event falls at 180001, which is 60001 ms after the third. The count restarts and
    // this event is the first of the new one, hence 1 and not 0 or 4.
    nowMs += 1;
    const local_ptr fourth = creation(base + "/A/B/f9", true);
    EXPECT_FALSE(worker.processLocalEvent(fourth));
    EXPECT_TRUE(dropped(fourth));
    EXPECT_EQ(1, EventWorker::staleFileEventsOfTask(task).first);
    EXPECT_TRUE(logged("[LclE] Dropping stale file event (path doesn't exist after correction): " + base +
                       "/A/B/f9"));
    EXPECT_EQ(0u, folderCreations());
}

TEST_F(ExecutorRoad, FileOfARenamedFolderIsFoundInASiblingFolder)
{
    // A sibling without the file: the search has to look for kept.txt itself and may not settle
    // for a folder that merely exists beside the missing one.
    fs::create_directories(base + "/Other");
    fs::create_directories(base + "/Renamed");
    write_file(base + "/Renamed/kept.txt", "k");
    const local_ptr e = creation(base + "/Original/kept.txt", true);
    ASSERT_TRUE(worker.processLocalEvent(e));
    EXPECT_EQ(base + "/Renamed/kept.txt", e->getSourcePath());
    // The bytes before the new path are a UTF-8 arrow. They are part of the logged text, so the
    // comparison depends on them.
    EXPECT_TRUE(logged("[LclE] Corrected file path (folder renamed): " + base +
                       "/Original/kept.txt \xE2\x86\x92 " + base + "/Renamed/kept.txt"));
    // The corrected path is used for the rest of the road: the folder created on the platform is
    // Renamed, and the file's parent is its id.
    EXPECT_EQ(platformFolder("Renamed"), e->getParentId());
    // An event whose path could be repaired is not stale. Counting it would bring a later folder
    // closer to an expansion it does not need.
    EXPECT_EQ(0, EventWorker::staleFileEventsOfTask(task).first);
}

TEST_F(ExecutorRoad, SiblingThatLeadsOutOfTheTaskFolderIsNotTaken)
{
    const std::string outside = home.tmp() + "/outside";
    fs::create_directories(outside);
    write_file(outside + "/kept.txt", "not ours");
    // Seen through the link, Link/kept.txt exists, so a plain existence check would accept it and
    // a file from outside the task folder would be uploaded. The candidate's real location has to
    // decide.
    fs::create_directory_symlink(outside, base + "/Link");
    const local_ptr e = creation(base + "/Original/kept.txt", true);
    EXPECT_FALSE(worker.processLocalEvent(e));
    EXPECT_TRUE(dropped(e));
    EXPECT_EQ(base + "/Original/kept.txt", e->getSourcePath());
    EXPECT_EQ(1, EventWorker::staleFileEventsOfTask(task).first);
}

TEST_F(ExecutorRoad, FolderNamedInAnotherCaseIsTakenAndExpanded)
{
    fs::create_directories(base + "/Photos/2025");
    write_file(base + "/Photos/2025/a.jpg", "a");
    // Only the last part of the path differs in case, and its parent is there. No stale event was
    // run before, so the correction alone has to trigger the expansion.
    const local_ptr e = creation(base + "/photos", false);
    ASSERT_TRUE(worker.processLocalEvent(e));
    EXPECT_EQ(base + "/Photos", e->getSourcePath());
    EXPECT_NE(0, platformFolder("Photos"));
    ASSERT_EQ(1u, worker.batches.size()) << "a corrected path means the folder came with content";
    // The two entries are the subfolder 2025 and the a.jpg inside it.
    EXPECT_EQ(2, worker.batches.front().size());
}

TEST_F(ExecutorRoad, FolderWhoseParentIsGoneIsDropped)
{
    // Gone does not exist, so there is no folder in which another spelling of Child could be
    // looked for.
    const local_ptr e = creation(base + "/Gone/Child", false);
    EXPECT_FALSE(worker.processLocalEvent(e));
    EXPECT_TRUE(dropped(e));
    EXPECT_TRUE(
        logged("[LclE] Dropping folder CREATE event (parent doesn't exist): " + base + "/Gone/Child"));
    EXPECT_EQ(0u, folderCreations());
}

TEST_F(ExecutorRoad, OfficeLockFileGivesALockOrderAtTheFrontWhenAutoLockIsOn)
{
    // The lock file gets its time from the real file system, while its age is measured against the
    // fixture's clock. The two must agree, or the fresh lock file could count as old.
    nowMs = QDateTime::currentMSecsSinceEpoch();
    write_file(base + "/report.docx", "doc");
    write_file(base + "/~$report.docx", "lock");
    // An event already waiting in the list, so that "at the front" can be told apart from "the
    // only one".
    manager->addLocalEvent(*creation(base + "/earlier.txt", true));

    configurationmanager::get_instance()->set_auto_lock(false);
    const local_ptr off = creation(base + "/~$report.docx", true);
    ASSERT_TRUE(worker.processLocalEvent(off));
    EXPECT_TRUE(off->getStatus()) << "a lock file is never uploaded";
    EXPECT_EQ(1, manager->getLocalEventListSize());

    configurationmanager::get_instance()->set_auto_lock(true);
    // A new event is needed: the one run with the setting off is already marked as processed.
    const local_ptr on = creation(base + "/~$report.docx", true);
    ASSERT_TRUE(worker.processLocalEvent(on));
    EXPECT_TRUE(on->getStatus());
    const QList<local_ptr> queued = manager->localEvents();
    ASSERT_EQ(2, queued.size());
    EXPECT_EQ(L::Lock, queued.front()->getEventType());
    // The order names the document, which is the lock file's path without the "~$". It is marked
    // as generated and not manual, so it can be told from a lock the user asked for.
    EXPECT_EQ(base + "/report.docx", queued.front()->getSourcePath());
    EXPECT_EQ(L::Generated, queued.front()->getSrcType());
    EXPECT_FALSE(queued.front()->isManualLock());
    EXPECT_EQ(0, badge(base + "/~$report.docx"));
    EXPECT_EQ(0u, folderCreations());
}

TEST_F(ExecutorRoad, OldOfficeLockFileWithoutAPlatformLockGivesNoOrder)
{
    nowMs = QDateTime::currentMSecsSinceEpoch();
    write_file(base + "/old.xlsx", "doc");
    write_file(base + "/~$old.xlsx", "lock");
    // Two days are 48 hours, well past the limit of 24 that the isOlder check below confirms
    // before the event is run.
    const std::time_t twoDaysAgo = static_cast<std::time_t>(nowMs / 1000) - 2 * 86400;
    fs::last_write_time(base + "/~$old.xlsx", twoDaysAgo);
    EXPECT_TRUE(worker.isOlder(base + "/~$old.xlsx", 24));
    ASSERT_TRUE(worker.processLocalEvent(creation(base + "/~$old.xlsx", true)));
    EXPECT_EQ(0, manager->getLocalEventListSize());
}

TEST_F(ExecutorRoad, OlderMeansStrictlyMoreThanTheHours)
{
    const std::string file = base + "/aged.txt";
    write_file(file, "x");
    const std::time_t changed = 1700000000;
    fs::last_write_time(file, changed);
    // The clock is set to exactly 24 hours after the change, still not older. One second more tips
    // it. The cast keeps the multiplication by 1000 in 64 bits, since the result is about 1.7
    // trillion.
    nowMs = (static_cast<qint64>(changed) + 24 * 3600) * 1000;
    EXPECT_FALSE(worker.isOlder(file, 24));
    nowMs += 1000;
    EXPECT_TRUE(worker.isOlder(file, 24));
    // A file that cannot be found is reported as not older, so a caller cannot take a missing file
    // for an old one.
    EXPECT_FALSE(worker.isOlder(base + "/missing.txt", 24));
}

class MailArchive : public ExecutorRoad
{
protected:
    // Puts both spellings on the remote side with the same modification time, so that the two
    // local files differ in nothing but the case of the name.
    void prepareRemote(FolderInfoCustom& remote) override
    {
        for (const char* name : {"mail.pst", "MAIL.PST"})
            ruvedtest::add_file(&remote, name, 4000 + std::string(name).size())
                ->modification.set("2026-03-02 09:00:00");
    }
    // Clock value in milliseconds, given as seconds after the remote copies' modification at 09:00
    // UTC. It must stay in step with the time set in prepareRemote.
    static qint64 at(qint64 seconds)
    {
        return QDateTime(QDate(2026, 3, 2), QTime(9, 0), Qt::UTC).toMSecsSinceEpoch() + seconds * 1000;
    }
};

TEST_F(MailArchive, UploadWaitsUntilTheRemoteCopyIsADayOld)
{
    write_file(base + "/mail.pst", "mail");
    write_file(base + "/MAIL.PST", "mail");
    // One second short of a day: 86400 - 1.
    nowMs = at(86399);
    const local_ptr young = creation(base + "/mail.pst", true);
    ASSERT_TRUE(worker.processLocalEvent(young));
    EXPECT_TRUE(young->getStatus()) << "finished without upload";
    EXPECT_TRUE(
        logged("vnement ignor : la dernire version du fichier .pst a moins de 24h (02/03/2026 09:00:00)"));

    const local_ptr capitals = creation(base + "/MAIL.PST", true);
    ASSERT_TRUE(worker.processLocalEvent(capitals));
    EXPECT_FALSE(capitals->getStatus()) << "the suffix is compared case-sensitively";

    // Exactly a day ends the wait, so this limit is inclusive, whereas isOlder asks for strictly
    // more than its hours.
    nowMs = at(86400);
    const local_ptr old = creation(base + "/mail.pst", true);
    ASSERT_TRUE(worker.processLocalEvent(old));
    EXPECT_FALSE(old->getStatus()) << "goes on to the upload";
    EXPECT_EQ(root, old->getParentId());
}

TEST_F(ExecutorRoad, ShortcutThatIsNoRegularFileIsMarkedAndNotFinished)
{
    const std::string link = base + "/broken.lnk";
    // A FIFO exists under the name but is no regular file. Opening one for reading blocks until a
    // writer comes, so the road has to look at the type before it touches the content.
    ASSERT_EQ(0, mkfifo(link.c_str(), 0600));
    const local_ptr e = creation(link, true);
    // The two results are to be read together: false says the event did not succeed, and the
    // status set to true says it is done with and will not go to upload.
    EXPECT_FALSE(worker.processLocalEvent(e));
    EXPECT_TRUE(e->getStatus());
    EXPECT_EQ(static_cast<int>(FileStatus::Offline), badge(link));
    EXPECT_TRUE(logged("[LclE] Abandon evenement, raccourci non valide, "));
}

TEST_F(ExecutorRoad, IgnoredPathIsDroppedWithoutBadge)
{
    write_file(base + "/Thumbs.db", "x");
    // The badge is set beforehand so that the 0 expected at the end shows it was removed, and not
    // merely that none was ever set.
    state_manager::get_instance()->set_state(task, base + "/Thumbs.db", FileStatus::Synchronizing, false);
    const local_ptr e = creation(base + "/Thumbs.db", true);
    EXPECT_FALSE(worker.processLocalEvent(e));
    EXPECT_TRUE(dropped(e));
    EXPECT_EQ(0, badge(base + "/Thumbs.db"));
    EXPECT_EQ(0u, folderCreations());
}

// The whole road: the watcher sees a new folder with a file, the coordinator
// queues the events, and each is run as the local process thread runs it.
TEST_F(ExecutorRoad, WatcherToPlatformNewFileInNewFolder)
{
    const std::string work = base + "/Work";
    LocalEventListener* listener = LocalEventListener::getInstance();
    useIntake([this](const L& e) { manager->addLocalEvent(e); });
    // The watcher has to be in place before the folder is made; what is created earlier would
    // cause no event.
    ASSERT_TRUE(listener->addWatcher(task, base));

    fs::create_directories(work + "/New");
    write_file(work + "/New/file.txt", "content");
    const auto queuedPath = [this](const std::string& path) {
        for (const local_ptr& e : manager->localEvents())
            if (e->getSourcePath() == path)
                return true;
        return false;
    };
    // Events arrive asynchronously, so the test waits until both paths are queued. Asking for only
    // one of them could start the run before the other was reported.
    ASSERT_TRUE(eventually([&] { return queuedPath(work + "/New") && queuedPath(work + "/New/file.txt"); }));
    // The watcher is stopped before the events are run, since the road writes a marker into the
    // watched folder and that could come back as a new event.
    LocalEventListener::dispose();

    std::vector<std::string> uploads;
    local_ptr fileEvent;
    for (const local_ptr& e : manager->localEvents()) {
        if (EventFilter::filterLocalEvent(e) != EventFilter::Accept)
            continue;
        e->addAttempt();
        const bool done = worker.processLocalEvent(e);
        const bool creationType =
            e->getEventType() == L::Add || e->getEventType() == L::ForceAdd || e->getEventType() == L::Modify;
        // Done but still unprocessed is the sign for the upload list. A folder is excluded by its
        // type on disk, so only files are collected.
        if (done && creationType && !e->getStatus() &&
            !QFileInfo(QString::fromStdString(e->getSourcePath())).isDir())
            uploads.push_back(e->getSourcePath());
        if (e->getSourcePath() == work + "/New/file.txt")
            fileEvent = e;
    }
    const std::optional<std::uint64_t> folder =
        platform.tree().child_named(static_cast<std::uint64_t>(workId), "New");
    ASSERT_TRUE(folder);
    const long long created = static_cast<long long>(*folder);
    // The events of the folder and of the file both need New on the platform. Whichever runs first
    // creates it, and the other must find it instead of creating a second one.
    EXPECT_EQ(1u, folderCreations());
    ASSERT_TRUE(fileEvent);
    EXPECT_EQ(created, fileEvent->getParentId());
    EXPECT_EQ(static_cast<int>(FileStatus::Synchronizing), badge(work + "/New/file.txt"));
    // The folder's own badge follows its synchronising file; its marker is there.
    EXPECT_TRUE(fs::exists(work + "/New/." + std::to_string(created) + ".bcd_cache"));
    // The watcher may report the file twice (created, then written): only the file goes to upload.
    EXPECT_EQ(std::set<std::string>{work + "/New/file.txt"},
              std::set<std::string>(uploads.begin(), uploads.end()));
}

} // namespace

namespace {

// "é" composed, and "e" with the combining acute accent.
const std::string composed_e = "\xC3\xA9";
// Both spellings look the same on screen but are different bytes, two for the composed letter and
// three here, so a file system that compares bytes can hold both names side by side.
const std::string decomposed_e = "e\xCC\x81";

// A new entry whose name is decomposed takes its composed name on disk, the
// one the trees and the platform keep; a name taken in the composed form, or
// a name that is not UTF-8, stays as it is.
struct SpellingRow
{
    std::string name;
    bool file;
    std::string created;       // the name made on disk
    bool composed_twin;        // the composed name exists already
    std::string expected_name; // the event's name afterwards
};

void PrintTo(const SpellingRow& row, std::ostream* os)
{
    *os << row.name;
}

// Runs one spelling per row through the creation road. The rows share their steps, and the
// expected name alone decides whether a rename has to have taken place.
class Spellings : public ExecutorRoad, public ::testing::WithParamInterface<SpellingRow>
{
};

TEST_P(Spellings, NewEntryTakesTheComposedName)
{
    const SpellingRow& row = GetParam();
    const std::string path = base + "/" + row.created;
    const std::string twin = base + "/caf" + composed_e;
    if (row.file)
        write_file(path, "content");
    else
        fs::create_directories(path + "/inside");
    // The twin's content differs from that of the new file, so a rename that overwrote it would
    // show when the twin is read again below.
    if (row.composed_twin)
        write_file(twin, "twin");
    const local_ptr e = creation(path, row.file);
    // The return value is left unchecked because the rows end differently: a name that is not
    // UTF-8 is refused, while the others may go on.
    worker.processLocalEvent(e);

    const std::string expected = base + "/" + row.expected_name;
    EXPECT_EQ(expected, e->getSourcePath());
    EXPECT_TRUE(fs::exists(expected));
    // If a rename was due, the old name must be gone. If the name stays, both sides are true and
    // the file must still be there.
    EXPECT_EQ(expected == path, fs::exists(path)) << "renamed, not copied";
    if (row.composed_twin) {
        EXPECT_EQ("twin", ruvedtest::read_file(twin));
    }
    if (!row.file) {
        EXPECT_TRUE(fs::exists(expected + "/inside")) << "the content moves with the folder";
        EXPECT_NE(0, platformFolder(row.expected_name));
    }
    // The rename is the client's own: its watcher events are announced.
    std::size_t announced = 0;
    // A rename reaches the watcher as a Delete of the old path and an Add of the new one. Both
    // must be announced, or the client would take its own change for the user's, hence 2 or 0 and
    // never 1.
    for (const local_ptr& c : manager->counterEvents())
        announced += (c->getEventType() == L::Delete && c->getSourcePath() == path) ||
                             (c->getEventType() == L::Add && c->getSourcePath() == expected)
                         ? 1
                         : 0;
    EXPECT_EQ(expected == path ? 0u : 2u, announced);
}

// In NotUtf8 the byte FF cannot occur in UTF-8, so the name is left alone although a decomposed
// letter follows it. ComposedTwinTaken keeps its spelling because the target name is in use.
INSTANTIATE_TEST_SUITE_P(
    Table, Spellings,
    ::testing::Values(
        SpellingRow{"DecomposedFile", true, "caf" + decomposed_e, false, "caf" + composed_e},
        SpellingRow{"DecomposedFolder", false, "caf" + decomposed_e, false, "caf" + composed_e},
        SpellingRow{"ComposedFile", true, "caf" + composed_e, false, "caf" + composed_e},
        SpellingRow{"ComposedTwinTaken", true, "caf" + decomposed_e, true, "caf" + decomposed_e},
        SpellingRow{"NotUtf8", true, "caf\xFF" + decomposed_e, false, "caf\xFF" + decomposed_e}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID

namespace RUVED_UNITY_ID {

namespace {

// Two files whose names differ only in bytes that are not UTF-8: made valid
// they would be one name, so each is refused with a record, sent nowhere and
// left on disk as it is.
TEST_F(ExecutorRoad, NamesThatAreNotUtf8AreRefusedNeverMergedNorRenamed)
{
    // The names differ in the last byte before ".txt", E0 against E1. Replacing invalid bytes by
    // U+FFFD would turn both into the same name.
    const std::vector<std::string> files = {base + "/d\xe9j\xe0.txt", base + "/d\xe9j\xe1.txt"};
    // Each file's content includes its own path, so a mix-up or an overwrite between the two would
    // be seen when they are read back.
    for (const std::string& file : files)
        write_file(file, "latin-1 name " + file);

    for (const std::string& file : files)
        EXPECT_FALSE(worker.processLocalEvent(creation(file, true)));

    EXPECT_EQ(2u, lines_with("nom qui n'est pas de l'UTF-8 valide, refuse").size());
    for (const std::string& file : files)
        EXPECT_EQ(ruvedtest::read_file(file), "latin-1 name " + file) << "left as it is";
    const std::vector<std::string> records = takeRecordedErrors();
    // Fatal on purpose, because the next line reads the first record and would go out of range on
    // an empty list.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].substr(0, 5), "name|");
    // The first name is the repaired form that both files would share, the other two are the raw
    // names. None of the three may have reached the platform.
    for (const char* name : {"d\xef\xbf\xbdj\xef\xbf\xbd.txt", "d\xe9j\xe0.txt", "d\xe9j\xe1.txt"})
        EXPECT_FALSE(platform.tree().child_named(static_cast<std::uint64_t>(root), name)) << "nothing sent";
}

} // namespace

} // namespace RUVED_UNITY_ID
