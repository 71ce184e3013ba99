// The event filter's decision tables on a real folder cache: remote events,
// local events, the move rules, and an unreadable cache.
#include "engine/EventFilter.h"
#include "model/internal_locks.h"
#include "tests/engine/filter_fixture.h"
#include "tests/support/case_name.h"

namespace RUVED_UNITY_ID {

using namespace filtertest;
using E = RemoteEventEntity;
using R = EventFilter::Remote;

// Stands outside the unnamed namespace because GoogleTest looks it up in the namespace of the
// enum's class. Moved inside, it would not be found and failures would no longer show the answer
// by name.
void PrintTo(R answer, std::ostream* out)
{
    *out << (answer == R::Pass ? "Pass" : answer == R::Drop ? "Drop" : "Unknown");
}

namespace {

// Remote events ----------------------------------------------------------

struct RemoteCase
{
    std::string name;
    // The platform's numeric event type: 3, 4 and 5 create, modify and delete a file, 6, 7 and 8
    // do the same for a folder, and 11 and 12 lock and unlock.
    int type;
    long long target;
    long long parent;
    // Marks an event that stems from a change of synchronisation; such an event passes even under
    // a folder that would otherwise refuse it.
    bool fromChange;
    R answer;
    // The filter may rewrite the event it is given, so type and parent are checked after the
    // decision as well. Where nothing is rewritten, these repeat type and parent.
    int typeAfter;
    long long parentAfter;
    V changes; // "target|parent|type"
};

void PrintTo(const RemoteCase& c, std::ostream* out)
{
    *out << c.name;
}

class RemoteFilter : public FilterTest, public ::testing::WithParamInterface<RemoteCase>
{
};

// Checks the answer together with its side effects: the rewritten event, the stored changes in
// their order, and one raised synchronisation event for each stored change.
TEST_P(RemoteFilter, DecidesAndRepairsAsTabled)
{
    const RemoteCase& c = GetParam();
    const remote_ptr event = remote(c.type, c.target, c.parent, c.fromChange);
    EXPECT_EQ(c.answer, EventFilter::decideRemoteEvent(event));
    EXPECT_EQ(c.typeAfter, event->getEventType());
    EXPECT_EQ(c.parentAfter, event->getParentId());
    EXPECT_FALSE(event->getStatus()); // the caller drops, not the filter
    EXPECT_EQ(c.changes, changes());
    EXPECT_EQ(static_cast<int>(c.changes.size()), sync_change_events());
}

// File 101 is stored under the Full folder 10. When a type 4 event names the Partial folder 20 as
// its parent, the event passes as type 5, so the local copy is deleted. Folder 11 moved into 30 or
// 40 likewise turns from 7 into 8, and its parent goes back to the stored 10, where the local copy
// still lies. A dropped move can still store changes: folder 40 moved into 10 leaves "40|10|7".
const RemoteCase remoteCases[] = {
    // Files: creation, deletion, lock, unlock.
    {"AddFileUnderFull", 3, 900, 10, false, R::Pass, 3, 10, {}},
    {"AddFileUnderFilesOnly", 3, 900, 50, false, R::Pass, 3, 50, {}},
    {"DelFileUnderPartial", 5, 201, 20, false, R::Drop, 5, 20, {}},
    {"LockUnderPlaceHolder", 11, 900, 30, false, R::Drop, 11, 30, {}},
    {"UnlockUnderUnstoredFolder", 12, 900, 999, false, R::Drop, 12, 999, {}},
    {"FromSyncChangeNeverFiltered", 3, 900, 40, true, R::Pass, 3, 40, {}},
    // Folders: creation and deletion.
    {"AddDirUnderFull", 6, 900, 10, false, R::Pass, 6, 10, {}},
    {"AddDirUnderFoldersOnly", 6, 900, 60, false, R::Pass, 6, 60, {}},
    {"DelDirUnderFilesOnly", 8, 900, 50, false, R::Drop, 8, 50, {}},
    {"AddDirWithParentZero", 6, 900, 0, false, R::Pass, 6, 0, {}},
    {"AddDirUnderUnstoredFolder", 6, 900, 999, false, R::Drop, 6, 999, {}},
    // File modification.
    {"ModFileUnderFull", 4, 101, 10, false, R::Pass, 4, 10, {}},
    {"ModFileMovedFromFullToPartialBecomesDeletion", 4, 101, 20, false, R::Pass, 5, 20, {}},
    {"ModFileInPlaceUnderPartial", 4, 201, 20, false, R::Drop, 4, 20, {}},
    {"ModFileFromPartialToPlaceHolder", 4, 201, 30, false, R::Drop, 4, 30, {}},
    // Folder modification: not moved.
    {"RenameOfNoSyncFolder", 7, 40, -1, false, R::Drop, 7, -1, {}},
    {"RenameOfPlaceHolderFolder", 7, 30, -1, false, R::Pass, 7, -1, {}},
    // Moved into a Full folder.
    {"NoSyncFolderIntoFull", 7, 40, 10, false, R::Drop, 7, 10, {"40|10|7"}},
    {"PartialFolderIntoFull", 7, 20, 10, false, R::Pass, 7, 10, {"20|10|4"}},
    {"FullFolderIntoFull", 7, 11, -1, false, R::Pass, 7, -1, {}},
    // Moved into a Partial folder.
    {"NoSyncFolderIntoPartial", 7, 40, 20, false, R::Drop, 7, 20, {"40|20|1"}},
    {"FilesOnlyFolderIntoPartial", 7, 50, 20, false, R::Drop, 7, 20, {"50|20|1", "50|20|64"}},
    {"FullFolderIntoPartial", 7, 11, 20, false, R::Pass, 7, 20, {"11|20|32", "11|20|64"}},
    {"PlaceHolderFolderIntoPartial", 7, 30, 25, false, R::Pass, 7, 25, {}},
    // Moved anywhere else.
    {"FullFolderIntoPlaceHolderBecomesDeletion", 7, 11, 30, false, R::Pass, 8, 10, {}},
    {"FullFolderIntoNoSyncBecomesDeletion", 7, 11, 40, false, R::Pass, 8, 10, {}},
    {"NoSyncFolderIntoPlaceHolder", 7, 40, 30, false, R::Drop, 7, 30, {}},
    // Folders under the virtual roots.
    {"SharedFolderMovedIntoAFolder", 7, 70, 10, false, R::Drop, 7, 10, {}},
    {"CompanyFolderWithParentZeroIsInPlace", 7, 80, 0, false, R::Pass, 7, 0, {}},
    {"CompanyFolderMovedIntoPartial", 7, 80, 20, false, R::Pass, 7, 20, {"80|20|32", "80|20|64"}},
};

INSTANTIATE_TEST_SUITE_P(Table, RemoteFilter, ::testing::ValuesIn(remoteCases), ruvedtest::CaseName());

// Both target and parent are folder 40, which is not synchronised. A type that was checked at all
// would be dropped there, so passing shows that these types skip the check.
TEST_F(FilterTest, RemoteCommandAndRightsTypesAlwaysPass)
{
    for (int type = 9; type <= 36; ++type) {
        // Lock and unlock are checked against their parent folder, as the table above shows, and
        // so do not belong in this loop.
        if (type == 11 || type == 12)
            continue;
        SCOPED_TRACE(type);
        EXPECT_FALSE(EventFilter::filterRemoteEvent(remote(type, 40, 40)));
    }
    EXPECT_TRUE(changes().empty());
}

TEST_F(FilterTest, RemoteLogLinesNameTheParentTypeAndTheLabels)
{
    // Folder 999 is not stored. The log reports it with the same NoSYnc wording as a folder that
    // is not synchronised.
    EXPECT_TRUE(EventFilter::filterRemoteEvent(remote(3, 900, 999)));
    // Log texts are compared letter for letter, odd spelling included; editing a message in the
    // filter breaks these checks.
    EXPECT_EQ(1u,
              lines_with("[FLTR] event filtre, le dossier parent de synchronise pas les fichiers (NoSYnc), ")
                  .size());
    EXPECT_TRUE(EventFilter::filterRemoteEvent(remote(7, 40, 10)));
    const V added =
        lines_with("[FLTR] Ajout evenement de changement de synchro (+autosynchro, +dossiers, +fichiers), ");
    ASSERT_EQ(1u, added.size());
    // A second event built from the same values must print the same text, so toString() may not
    // include anything that differs from one object to the next.
    EXPECT_NE(std::string::npos, added[0].find(remote(7, 40, 10)->toString()));
    EXPECT_TRUE(logged("[FLTR] event ignore, dossier non synchro, "));
}

// Storing a change and raising its event are separate steps, and a failure of the first must not
// hold back the second.
TEST_F(FilterTest, RefusedSyncChangeIsStillFollowedByItsEvent)
{
    // Without its table every attempt to store a change fails, for the remote event as for the
    // local move below.
    ASSERT_EQ(SQLITE_OK, folders->exec("DROP TABLE Changes;"));
    EXPECT_TRUE(EventFilter::filterRemoteEvent(remote(7, 40, 10)));
    EXPECT_EQ(1, sync_change_events());
    EXPECT_EQ(EventFilter::Accept,
              EventFilter::filterLocalEvent(local(L::Move, at("nosync"), at("full/nosync"), false)));
    // The count runs on through the test: one event from the remote move, a second from the local
    // one.
    EXPECT_EQ(2, sync_change_events());
}

// Local events -----------------------------------------------------------

struct LocalCase
{
    std::string name;
    L::EventType type;
    std::string path; // relative to the task folder
    // Empty for everything but moves and renames.
    std::string dest;
    bool file;
    int answer;
    // Whether the source path carries the error badge afterwards, which tells the user that the
    // item is not synchronised.
    bool errorBadge;
    V changes;
};

void PrintTo(const LocalCase& c, std::ostream* out)
{
    *out << c.name;
}

class LocalFilter : public FilterTest, public ::testing::WithParamInterface<LocalCase>
{
protected:
    // Puts on disk the items that the creation rows name. The path full/gone.txt is left out on
    // purpose of its row: it is neither created here nor stored.
    void SetUp() override
    {
        FilterTest::SetUp();
        for (const char* name : {"full/new.txt", "full/.hidden", "full/.~lock.report.odt#", "partial/new.txt",
                                 "nosync/new.txt", "new.txt"})
            ruvedtest::write_file(at(name), "x");
        fs::create_directories(at("partial/newdir"));
    }
};

TEST_P(LocalFilter, DecidesAsTabled)
{
    const LocalCase& c = GetParam();
    // An empty destination is handed on as it is and not run through at(), so events other than
    // moves carry no destination path.
    const local_ptr event = local(c.type, at(c.path), c.dest.empty() ? "" : at(c.dest), c.file);
    EXPECT_EQ(c.answer, EventFilter::filterLocalEvent(event));
    EXPECT_EQ(c.errorBadge, badged_error(at(c.path)));
    // The filter only answers; marking the event as processed is left to its caller.
    EXPECT_FALSE(event->getStatus());
    EXPECT_EQ(c.changes, changes());
    EXPECT_EQ(static_cast<int>(c.changes.size()), sync_change_events());
}

constexpr int Accept = EventFilter::Accept;
constexpr int Cancel = EventFilter::Cancel;
constexpr int Ignore = EventFilter::Ignore;

// Ignore leaves the disk as it is, while Cancel asks for the change to be undone. A refused
// creation is ignored with a badge, but partial/psub is already stored and gets none. Office lock
// names are exempt from two rules: .~lock.report.odt# is accepted despite its leading dot, and
// ~$doc.docx may be deleted though it is not stored. A move can also change its destination:
// moving full/fsub into the place holder folder stores "30|-1|2", on folder 30 and not on the
// moved one.
const LocalCase localCases[] = {
    // Creation.
    {"AddHiddenFile", L::Add, "full/.hidden", "", true, Ignore, false, {}},
    {"AddOfficeLockWithHiddenName", L::Add, "full/.~lock.report.odt#", "", true, Accept, false, {}},
    {"AddUnderNoSync", L::Add, "nosync/new.txt", "", true, Ignore, true, {}},
    {"AddUnderFull", L::Add, "full/new.txt", "", true, Accept, false, {}},
    {"AddFileUnderPartial", L::Add, "partial/new.txt", "", true, Ignore, true, {}},
    {"AddStoredFolderUnderPartial", L::Add, "partial/psub", "", false, Ignore, false, {}},
    {"AddNewFolderUnderPartial", L::Add, "partial/newdir", "", false, Ignore, true, {}},
    {"AddInTheTaskFolderItself", L::Add, "new.txt", "", true, Accept, false, {}},
    // Deletion.
    {"DeleteUnstoredPath", L::Delete, "full/gone.txt", "", true, Ignore, false, {}},
    {"DeleteFileUnderPartial", L::Delete, "partial/p.txt", "", true, Cancel, false, {}},
    {"DeletePartialFolderUnderFull", L::Delete, "partial", "", false, Cancel, false, {}},
    {"DeleteFileUnderFull", L::Delete, "full/a.txt", "", true, Accept, false, {}},
    {"DeleteNoSyncFolder", L::Delete, "nosync", "", false, Ignore, false, {}},
    {"DeleteFileUnderNoSync", L::Delete, "nosync/n.txt", "", true, Ignore, false, {}},
    {"DeleteUnstoredOfficeLock", L::Delete, "full/~$doc.docx", "", true, Accept, false, {}},
    // Modification, lock, unlock.
    {"ModifyHiddenFile", L::Modify, "full/.hidden", "", true, Ignore, false, {}},
    {"ModifyUnstoredFile", L::Modify, "full/new.txt", "", true, Ignore, false, {}},
    {"ModifyUnderFull", L::Modify, "full/a.txt", "", true, Accept, false, {}},
    {"ModifyStoredFolderUnderFull", L::Modify, "full/fsub", "", false, Accept, false, {}},
    {"LockUnderPartial", L::Lock, "partial/p.txt", "", true, Cancel, false, {}},
    {"UnlockUnderNoSync", L::Unlock, "nosync/n.txt", "", true, Ignore, false, {}},
    // Renames.
    {"RenameInPlaceHolder", L::Move, "place/x", "place/y", true, Accept, false, {}},
    {"RenameInPartial", L::Move, "partial/p.txt", "partial/p2.txt", true, Accept, false, {}},
    {"RenameInFilesOnly", L::Move, "filesonly/x", "filesonly/y", true, Cancel, false, {}},
    {"RenameInNoSync", L::Move, "nosync/n.txt", "nosync/m.txt", true, Ignore, false, {}},
    {"RenameToHiddenName", L::Move, "full/a.txt", "full/.a.txt", true, Ignore, false, {}},
    // Moves of files.
    {"FileIntoNoSync", L::Move, "full/a.txt", "nosync/a.txt", true, Accept, false, {}},
    {"FileIntoUnstoredFolder", L::Move, "full/a.txt", "elsewhere/a.txt", true, Accept, false, {}},
    {"FileIntoFoldersOnly", L::Move, "full/a.txt", "foldersonly/a.txt", true, Cancel, false, {}},
    // Moves of folders.
    {"FullFolderIntoPlaceHolder", L::Move, "full/fsub", "place/fsub", false, Accept, false, {"30|-1|2"}},
    {"PartialFolderIntoFull", L::Move, "partial", "full/partial", false, Accept, false, {"20|10|4"}},
    {"NoSyncFolderIntoFull", L::Move, "nosync", "full/nosync", false, Accept, false, {"40|10|7"}},
    {"PartialFolderIntoPartial", L::Move, "partial", "partial2/partial", false, Cancel, false, {}},
    {"FullFolderIntoNoSync", L::Move, "full/fsub", "nosync/fsub", false, Ignore, false, {}},
    // Types that are never checked.
    {"IgnoredAdd", L::IgnoreAdd, "nosync/new.txt", "", true, Accept, false, {}},
    {"IgnoredDelete", L::IgnoreDelete, "nosync/n.txt", "", true, Accept, false, {}},
    {"ForcedAdd", L::ForceAdd, "nosync/new.txt", "", true, Accept, false, {}},
    {"UnknownType", L::Unknown, "nosync/new.txt", "", true, Accept, false, {}},
};

INSTANTIATE_TEST_SUITE_P(Table, LocalFilter, ::testing::ValuesIn(localCases), ruvedtest::CaseName());

// The event is for a file, yet the message speaks of a folder ("dossier"): the same text serves
// both kinds. The second half shows the other verb, "annule", which goes with Cancel where
// "ignore" goes with Ignore.
TEST_F(FilterTest, LocalDeletionOfAnUnstoredPathNamesAFolder)
{
    EXPECT_EQ(EventFilter::Ignore, EventFilter::filterLocalEvent(local(L::Delete, at("full/gone.txt"))));
    EXPECT_TRUE(logged("[FLTR] event ignore, dossier pas en BDD, "));
    EXPECT_EQ(EventFilter::Cancel, EventFilter::filterLocalEvent(local(L::Delete, at("partial/p.txt"))));
    EXPECT_TRUE(logged("[FLTR] event annule, dossier parent pas full synchro, "));
}

// A deletion of a path the trees do not hold yet, while the client's
// operation `held` (relative; "" for none) holds `held_for`.
struct UnstoredDeletionCase
{
    std::string name;
    std::string held;
    // Used only when `held` names a path; the row that holds nothing fills it in without effect.
    internal_locks::lock_reason reason;
    // Unknown means that no decision was made and the event has to be filtered again later.
    int answer;
    bool waits; // the event names its path as held
};

void PrintTo(const UnstoredDeletionCase& c, std::ostream* out)
{
    *out << c.name;
}

class UnstoredDeletion : public FilterTest, public ::testing::WithParamInterface<UnstoredDeletionCase>
{
protected:
    void TearDown() override
    {
        // The locks live in one process-wide instance, so a lock left by one case would still be
        // held in the next.
        internal_locks::dispose();
        FilterTest::TearDown();
    }
};

// The new file is not stored while its first upload runs. Ignoring the deletion at that moment
// would lose it, and the upload would leave a file on the platform that the user has removed.
TEST_P(UnstoredDeletion, WaitsOnlyForTheUploadOfItsOwnPath)
{
    const UnstoredDeletionCase& c = GetParam();
    if (!c.held.empty()) {
        ASSERT_TRUE(internal_locks::get_instance()->lock(at(c.held), c.reason));
    }
    const local_ptr event = local(L::Delete, at("full/new.txt"));

    EXPECT_EQ(c.answer, EventFilter::filterLocalEvent(event));
    // The held path is set only for a postponed event and stays empty for an ignored one.
    EXPECT_EQ(c.waits ? at("full/new.txt") : std::string(), event->getHeldPath());
    // Each case writes exactly one of these two messages, so the pair also shows that the two
    // outcomes exclude each other.
    EXPECT_EQ(c.waits, logged("[FLTR] event remis a plus tard, upload en cours sur le meme chemin, "));
    EXPECT_EQ(!c.waits, logged("[FLTR] event ignore, dossier pas en BDD, "));
}

// Path and reason must both match. An upload of full/a.txt does not delay the deletion of
// full/new.txt, and neither does a download of full/new.txt itself.
const UnstoredDeletionCase unstoredDeletionCases[] = {
    {"ItsFirstUploadRuns", "full/new.txt", internal_locks::upload, EventFilter::Unknown, true},
    {"NothingHoldsIt", "", internal_locks::upload, EventFilter::Ignore, false},
    {"AnotherFilesUploadRuns", "full/a.txt", internal_locks::upload, EventFilter::Ignore, false},
    {"ADownloadHoldsIt", "full/new.txt", internal_locks::download, EventFilter::Ignore, false},
};

INSTANTIATE_TEST_SUITE_P(Table, UnstoredDeletion, ::testing::ValuesIn(unstoredDeletionCases),
                         ruvedtest::CaseName());

// Move rules -------------------------------------------------------------

TEST(EventFilterRules, CanMoveFolderTable)
{
    // `none` is an empty set of flags and stands for a folder with neither Full nor Partial.
    const EventFilter::SyncTypes full = F::Full, partial = F::Partial, none;
    struct Row
    {
        const char* name;
        EventFilter::SyncTypes moved, destination;
        int answer;
    };
    // All nine pairings of the three states. The outcome is not symmetric: moved out to `none`, a
    // Full folder is ignored but a Partial one is put back, and only a Full destination accepts
    // every kind of folder.
    const Row rows[] = {
        {"FullToFull", full, full, EventFilter::Accept},
        {"FullToPartial", full, partial, EventFilter::Accept},
        {"FullToNone", full, none, EventFilter::Ignore},
        {"PartialToFull", partial, full, EventFilter::Accept},
        {"PartialToPartial", partial, partial, EventFilter::Cancel},
        {"PartialToNone", partial, none, EventFilter::Cancel},
        {"NoneToFull", none, full, EventFilter::Accept},
        {"NoneToPartial", none, partial, EventFilter::Ignore},
        {"NoneToNone", none, none, EventFilter::Ignore},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.answer, EventFilter::canMoveFolder(row.moved, row.destination)) << row.name;
}

// These forms judge a single folder. Without Full or Partial it may still be moved or moved out
// of, so the limits lie in what may be moved into it and in renaming.
TEST(EventFilterRules, SingleTypeRules)
{
    const EventFilter::SyncTypes none, self = F::PlaceHolder, files = F::Files, folders = F::Folders;
    for (const auto& type : {none, self, files, folders, EventFilter::SyncTypes(F::Virtual)}) {
        EXPECT_TRUE(EventFilter::canMoveFromFolder(type));
        EXPECT_TRUE(EventFilter::canMoveFolder(type));
    }
    EXPECT_TRUE(EventFilter::canMoveToFolder(none));
    EXPECT_TRUE(EventFilter::canMoveToFolder(self));
    // A folder with only Files or only Virtual set may not receive a move, while an empty set or
    // PlaceHolder may.
    EXPECT_FALSE(EventFilter::canMoveToFolder(files));
    EXPECT_FALSE(EventFilter::canMoveToFolder(EventFilter::SyncTypes(F::Virtual)));
    // Renaming inside a folder has three outcomes: ignored with no flags, accepted with
    // PlaceHolder, and canceled for a partly synchronised folder.
    EXPECT_EQ(EventFilter::Ignore, EventFilter::canRenameInFolder(none));
    EXPECT_EQ(EventFilter::Accept, EventFilter::canRenameInFolder(self));
    EXPECT_EQ(EventFilter::Cancel, EventFilter::canRenameFolder(folders));
}

// The same rules, reached through paths or ids that are first looked up in the folder cache. Here
// partial into partial2 is Partial to Partial, hence Cancel.
TEST_F(FilterTest, LookupFormsReadTheCache)
{
    EXPECT_EQ(EventFilter::Cancel, EventFilter::canMoveFolder(task, QString::fromStdString(at("partial")),
                                                              QString::fromStdString(at("partial2"))));
    // The task folder itself is the destination and counts as Full, the one kind of destination
    // that accepts a Partial folder.
    EXPECT_EQ(EventFilter::Accept, EventFilter::canMoveFolder(task, QString::fromStdString(at("partial")),
                                                              QString::fromStdString(base)));
    EXPECT_EQ(EventFilter::Ignore, EventFilter::canMoveFolder(task, 11LL, 40LL));
    ::testing::internal::CaptureStdout();
    // The refusal is also printed to standard output, which is why the call sits between starting
    // the capture and reading it.
    EXPECT_FALSE(EventFilter::canMoveToFolder(task, 50LL));
    // The program log may write to the console meanwhile.
    EXPECT_NE(std::string::npos,
              ::testing::internal::GetCapturedStdout().find("CAN NOT MOVE TO FOLDER #50\n"));
    EXPECT_TRUE(EventFilter::canMoveToFolder(task, QString::fromStdString(at("nosync"))));
    EXPECT_EQ(EventFilter::Cancel,
              EventFilter::canRenameInFolder(task, QString::fromStdString(at("filesonly"))));
}

// An unreadable folder cache ---------------------------------------------

TEST_F(FilterTest, UnreadableCacheLeavesEventsUndecidedUntilItCanBeReadAgain)
{
    // The events are made before the cache fails and decided twice, so anything the failed attempt
    // changed in them would show in the second round.
    const remote_ptr file = remote(3, 900, 40);  // filtered once readable
    const remote_ptr folder = remote(7, 11, 20); // two changes once readable
    const local_ptr deletion = local(L::Delete, at("partial/p.txt"));
    const local_ptr creation = local(L::Add, at("nosync/new.txt"));
    ruvedtest::write_file(at("nosync/new.txt"), "x");

    make_cache_unreadable();
    EXPECT_EQ(R::Unknown, EventFilter::decideRemoteEvent(file));
    // This form returns a bool and cannot express Unknown. A caller that has to postpone events
    // must use decideRemoteEvent() instead.
    EXPECT_FALSE(EventFilter::filterRemoteEvent(file)); // never taken for "filtered"
    EXPECT_EQ(R::Unknown, EventFilter::decideRemoteEvent(folder));
    EXPECT_EQ(EventFilter::Unknown, EventFilter::filterLocalEvent(deletion));
    EXPECT_EQ(EventFilter::Unknown, EventFilter::filterLocalEvent(creation));
    // Nothing was marked, rewritten, badged or queued.
    EXPECT_FALSE(file->getStatus());
    // Still 7: the rewriting of type and parent seen in the table must wait until the cache can be
    // read.
    EXPECT_EQ(7, folder->getEventType());
    EXPECT_FALSE(badged_error(at("nosync/new.txt")));
    EXPECT_EQ(0, sync_change_events());
    EXPECT_TRUE(logged("[FLTR] Cache des dossiers illisible, evenement remis a plus tard, "));
    // Types that are never checked still pass.
    EXPECT_EQ(EventFilter::Accept, EventFilter::filterLocalEvent(local(L::ForceAdd, at("nosync/new.txt"))));

    restore_cache();
    EXPECT_EQ(R::Drop, EventFilter::decideRemoteEvent(file));
    EXPECT_EQ(R::Pass, EventFilter::decideRemoteEvent(folder));
    // Exactly two changes, although the folder event was decided twice. The failed attempt stored
    // none, so the retry does not leave duplicates.
    EXPECT_EQ((V{"11|20|32", "11|20|64"}), changes());
    EXPECT_EQ(EventFilter::Cancel, EventFilter::filterLocalEvent(deletion));
    EXPECT_EQ(EventFilter::Ignore, EventFilter::filterLocalEvent(creation));
    EXPECT_TRUE(badged_error(at("nosync/new.txt")));
}

// A missing file must not be taken for an empty cache. No folder would then be known, and these
// events would be refused for good instead of being postponed.
TEST_F(FilterTest, MissingCacheIsUnreadableToo)
{
    const std::string path = db->folders_cache_path();
    ASSERT_EQ(0, std::rename(path.c_str(), (path + ".away").c_str()));
    EXPECT_EQ(R::Unknown, EventFilter::decideRemoteEvent(remote(5, 201, 20)));
    EXPECT_EQ(EventFilter::Unknown, EventFilter::filterLocalEvent(local(L::Modify, at("partial/p.txt"))));
    restore_cache();
    // The same deletion gets its ordinary answer as soon as the cache is back, so the failure is
    // not remembered.
    EXPECT_EQ(R::Drop, EventFilter::decideRemoteEvent(remote(5, 201, 20)));
}

// A creation under a folder whose own creation waits for its retry ---------

struct WaitingParentCase
{
    std::string name;
    std::string created;  // the new path, under "full"
    std::string queued;   // the folder creation in the local queue ("" none)
    bool queuedProcessed; // that creation is already done
    // A creation queued for another task must not count, even when its path fits.
    int queuedTask;       // its task
    int answer;
};

void PrintTo(const WaitingParentCase& c, std::ostream* out)
{
    *out << c.name;
}

class WaitingParent : public FilterTest, public ::testing::WithParamInterface<WaitingParentCase>
{
};

// The folders exist on disk but not in the cache. Whether a file in them waits or is refused
// depends only on a folder creation still pending in the local queue.
TEST_P(WaitingParent, WaitsForTheFolderOnlyWhileItsCreationIsQueued)
{
    const WaitingParentCase& c = GetParam();
    fs::create_directories(at("full/new/deeper"));
    fs::create_directories(at("full/newer"));
    ruvedtest::write_file(at(c.created), "x");
    if (!c.queued.empty()) {
        LocalEventEntity folder(L::Watcher);
        folder.setTaskId(c.queuedTask);
        folder.setEventType(L::Add);
        folder.setSourcePath(at(c.queued));
        folder.setIsFile(false);
        // A processed creation stays in the queue with its status set, so finding the entry is not
        // enough: the status decides too.
        folder.setStatus(c.queuedProcessed);
        coordinator->addLocalEvent(folder);
    }
    EXPECT_EQ(c.answer, EventFilter::filterLocalEvent(local(L::Add, at(c.created))));
    const bool waits = c.answer == EventFilter::Unknown;
    // Waiting and refusal each have their own message, and a case must write one and never the
    // other.
    EXPECT_EQ(waits, logged("[FLTR] event remis a plus tard, creation du dossier parent en attente, "));
    EXPECT_EQ(!waits, logged("[FLTR] event ignore, dossier parent pas synchro, "));
    // Only a refusal for good marks the path as not synchronised.
    EXPECT_EQ(!waits, badged_error(at(c.created)));
    // Removes by the row's own task, because one row queues its folder under task + 1.
    if (!c.queued.empty())
        coordinator->removeLocalEventInTask(c.queuedTask);
}

// The pending folder may be any ancestor: full/new holds back full/new/deeper/a.txt as well. It
// must be a whole path component, though. The path full/newer/a.txt begins with the text full/new
// but does not lie in that folder, so it is refused.
const WaitingParentCase waitingParentCases[] = {
    {"NothingQueuedIsLeftOut", "full/new/a.txt", "", false, task, EventFilter::Ignore},
    {"ParentCreationQueuedWaits", "full/new/a.txt", "full/new", false, task, EventFilter::Unknown},
    {"AncestorCreationQueuedWaits", "full/new/deeper/a.txt", "full/new", false, task, EventFilter::Unknown},
    {"ParentCreationDoneIsLeftOut", "full/new/a.txt", "full/new", true, task, EventFilter::Ignore},
    {"OtherTaskCreationIsLeftOut", "full/new/a.txt", "full/new", false, task + 1, EventFilter::Ignore},
    {"NamePrefixIsNoParent", "full/newer/a.txt", "full/new", false, task, EventFilter::Ignore},
};

INSTANTIATE_TEST_SUITE_P(Table, WaitingParent, ::testing::ValuesIn(waitingParentCases),
                         ruvedtest::CaseName());

// A platform creation under a folder the cache does not hold yet ------------

struct WaitingRemoteParentCase
{
    std::string name;
    int type;                // the creation filtered: 3 (file) or 6 (folder), under folder 999
    std::string where;       // where a creation of folder 999 waits: "queue", "first sync", "set aside", ""
    long long waitingFolder; // the folder that creation makes
    bool waitingProcessed;   // that creation is already done
    R answer;
};

void PrintTo(const WaitingRemoteParentCase& c, std::ostream* out)
{
    *out << c.name;
}

class WaitingRemoteParent : public FilterTest, public ::testing::WithParamInterface<WaitingRemoteParentCase>
{
protected:
    void TearDown() override
    {
        // What was set aside goes back to the queue, which the fixture empties.
        coordinator->runOnCoordinator([this] { coordinator->loadDelayedEventList(); });
        // Has to come after the reload above; otherwise events that were set aside would outlive
        // the emptied queue and reach the next case.
        FilterTest::TearDown();
    }
};

// The remote counterpart of the previous test: item 900 arrives under folder 999, which is not in
// the cache, and a pending creation of 999 is looked for in three separate places.
TEST_P(WaitingRemoteParent, WaitsForTheFolderOnlyWhileItsCreationIsNotProcessed)
{
    const WaitingRemoteParentCase& c = GetParam();
    if (!c.where.empty()) {
        // The pending creation is a type 6 event under the Full folder 10, so nothing about its
        // own parent affects the result.
        const remote_ptr creation = remote(6, c.waitingFolder, 10);
        if (c.where == "queue")
            coordinator->addRemoteEvent(creation);
        else if (c.where == "first sync")
            coordinator->addNewSyncEvent(creation);
        else
            coordinator->runOnCoordinator(
                [this, &creation] { coordinator->addDelayedRemoteEventList(creation); });
        // Set after queueing, so the processed row works only if the queue holds this same event
        // object and not an earlier copy.
        creation->setStatus(c.waitingProcessed);
    }
    const remote_ptr event = remote(c.type, 900, 999);
    EXPECT_EQ(c.answer, EventFilter::decideRemoteEvent(event));
    EXPECT_FALSE(event->getStatus());
    const bool waits = c.answer == R::Unknown;
    EXPECT_EQ(waits, logged("[FLTR] event remis a plus tard, creation du dossier parent en attente, "));
    // The text stops before the last word, which differs between files and folders, so one check
    // serves both types.
    EXPECT_EQ(!waits, logged("[FLTR] event filtre, le dossier parent de synchronise pas les "));
}

// The folder id and the status both matter. A queued creation of folder 998 does not help an item
// under 999, and a processed creation of 999 no longer does: since the folder is still not in the
// cache by then, waiting longer would be pointless and the event is dropped.
const WaitingRemoteParentCase waitingRemoteParentCases[] = {
    {"FileWithNothingWaitingIsDropped", 3, "", 999, false, R::Drop},
    {"FileUnderQueuedCreationWaits", 3, "queue", 999, false, R::Unknown},
    {"FileUnderFirstSyncCreationWaits", 3, "first sync", 999, false, R::Unknown},
    {"FileUnderSetAsideCreationWaits", 3, "set aside", 999, false, R::Unknown},
    {"FileUnderProcessedCreationIsDropped", 3, "queue", 999, true, R::Drop},
    {"FileUnderAnotherFolderCreationIsDropped", 3, "queue", 998, false, R::Drop},
    {"FolderWithNothingWaitingIsDropped", 6, "", 999, false, R::Drop},
    {"FolderUnderQueuedCreationWaits", 6, "queue", 999, false, R::Unknown},
    {"FolderUnderSetAsideCreationWaits", 6, "set aside", 999, false, R::Unknown},
};

INSTANTIATE_TEST_SUITE_P(Table, WaitingRemoteParent, ::testing::ValuesIn(waitingRemoteParentCases),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
