// The sorter's handlers of folders created, moved or renamed, and deleted on
// the platform, one row per case: the event in, what became of it, the raw
// and typed events out, and the disk and caches afterwards.

#include "model/internal_locks.h"
#include "tests/presync/remote_sorter_fixture.h"

namespace RUVED_UNITY_ID {

using namespace remotesortertest;
using S = RemoteSorterScenario;
using V = std::vector<std::string>;

// Drives folder events through the sorter one at a time and compares their fate, their follow-ups
// and the state left behind. The rows differ mainly in who knows the folder beforehand:
// platform_folder() tells the platform alone, while known_folder() also fills both trees and the
// disk. Changes made on the platform after that are what the sorter has to discover. A fate of
// "done" means the event's number was counted, "retried" that the event waits in the raw queue,
// and "handed on" that neither holds, the number normally travelling in a follow-up.
class FolderSorter : public SorterTable
{
};

TEST_P(FolderSorter, FolderEvent)
{
    run_case();
}

INSTANTIATE_TEST_SUITE_P(
    RemoteFolders, FolderSorter,
    ::testing::Values(
        SorterCase{"CreatedFolderIsMadeOnDiskAndInBothTrees",
                   [](S& s) {
                       const long long album = s.platform_folder("Album");
                       return s.event(raweventtype::created_remote_folder, album, s.root_folder(), 11);
                   },
                   "done", V{}, V{},
                   [](S& s) {
                       EXPECT_TRUE(s.disk_has("Album"));
                       // Both trees have to learn the folder, since events whose parent is missing
                       // from them are dropped, as the next row shows.
                       EXPECT_TRUE(s.cached(s.ids.at("Album"), true, true));
                       EXPECT_TRUE(s.cached(s.ids.at("Album"), true, false));
                   }},
        SorterCase{"CreatedFolderUnderAnUnknownParentIsDropped",
                   [](S& s) {
                       const long long other = s.platform_folder("Other");
                       // Inner is created below Other, which no tree contains. The sorter is
                       // expected not to build the missing chain: neither Other on disk nor Inner
                       // in the remote tree may appear.
                       const long long inner = s.platform_folder("Inner", other);
                       return s.event(raweventtype::created_remote_folder, inner, other, 12);
                   },
                   "done", V{}, V{},
                   [](S& s) {
                       EXPECT_FALSE(s.disk_has("Other"));
                       EXPECT_FALSE(s.cached(s.ids.at("Inner"), true, false));
                   }},
        SorterCase{
            "CreatedFolderGoneFromThePlatformIsDropped",
            [](S& s) { return s.event(raweventtype::created_remote_folder, 987654321, s.root_folder(), 13); },
            "done", V{}, V{}},
        SorterCase{"RenamedFolderIsRenamedOnDiskWithItsContent",
                   [](S& s) {
                       const long long old = s.known_folder("Old");
                       // The folder must already be in both trees, because known_file() looks its
                       // parent up there by id. The last argument is the directory on disk, giving
                       // Old/f.txt.
                       s.known_file("f.txt", "x", old, "Old");
                       // Trees and disk still say Old at this point. Unlike a renamed file, which
                       // is fetched again, the folder ends as "done" with no typed event.
                       s.platform().tree().rename(static_cast<std::uint64_t>(old), "New", "2002");
                       return s.event(raweventtype::modified_remote_folder, old, s.root_folder(), 14);
                   },
                   "done", V{}, V{},
                   [](S& s) {
                       // The old file under the new name shows that the directory was moved with
                       // its content, not made afresh.
                       EXPECT_TRUE(s.disk_has("New/f.txt"));
                       EXPECT_FALSE(s.disk_has("Old"));
                   }},
        SorterCase{"FolderMovedOutOfTheTreesBecomesADeletionWithTheSameNumber",
                   [](S& s) {
                       const long long gone = s.known_folder("Gone");
                       const long long elsewhere = s.platform_folder("Elsewhere");
                       // Elsewhere is in no tree, so for the task the folder has left. The
                       // deletion expected as follow-up names {root}, the parent the trees know,
                       // and keeps number 15, which stays uncounted until that event is dealt
                       // with.
                       s.platform().tree().move(static_cast<std::uint64_t>(gone),
                                                static_cast<std::uint64_t>(elsewhere), "2002");
                       return s.event(raweventtype::modified_remote_folder, gone, elsewhere, 15);
                   },
                   "handed on", V{"raw 8:{Gone}:{root}:15"}, V{}},
        SorterCase{"MovedFolderTheTreesDoNotKnowYieldsAPartialSync",
                   [](S& s) {
                       // Known to the platform only, so its whole content may be missing here. In
                       // the expected text the folder id comes first and "#16" is the event number
                       // the partial synchronisation has taken over.
                       const long long unseen = s.platform_folder("Unseen");
                       return s.event(raweventtype::modified_remote_folder, unseen, s.root_folder(), 16);
                   },
                   "handed on", V{}, V{"partial {Unseen} #16"}},
        SorterCase{"MovedFolderGoneFromThePlatformLeavesTheDiskAndTheTrees",
                   [](S& s) {
                       const long long vanished = s.known_folder("Vanished");
                       // The event still says "modified", but the platform no longer has the
                       // folder. The outcome is that of a deletion, finished in this one step
                       // without a follow-up event.
                       s.platform().tree().remove(static_cast<std::uint64_t>(vanished), "2002");
                       return s.event(raweventtype::modified_remote_folder, vanished, s.root_folder(), 17);
                   },
                   "done", V{}, V{},
                   [](S& s) {
                       EXPECT_FALSE(s.disk_has("Vanished"));
                       EXPECT_FALSE(s.cached(s.ids.at("Vanished"), true, true));
                       EXPECT_FALSE(s.cached(s.ids.at("Vanished"), true, false));
                   }},
        SorterCase{"DeletedFolderLeavesTheDiskAndTheTrees",
                   [](S& s) {
                       const long long trip = s.known_folder("Trip");
                       // The file on disk matches the digest in the trees, so nothing local would
                       // be lost when the folder goes.
                       s.known_file("a.jpg", "jpeg", trip, "Trip");
                       return s.event(raweventtype::deleted_remote_folder, trip, s.root_folder(), 18);
                   },
                   "done", V{}, V{},
                   [](S& s) {
                       EXPECT_FALSE(s.disk_has("Trip"));
                       EXPECT_FALSE(s.cached(s.ids.at("Trip"), true, true));
                       EXPECT_FALSE(s.cached(s.ids.at("Trip"), true, false));
                   }},
        SorterCase{"DeletedFolderKeepsAFileEditedLocally",
                   [](S& s) {
                       const long long trip = s.known_folder("Trip");
                       s.known_file("a.jpg", "jpeg", trip, "Trip");
                       // Overwrites the copy after its digest was cached, so the disk no longer
                       // agrees with the trees. The folder still has to go, but these bytes exist
                       // nowhere else.
                       ruvedtest::write_file(s.path("Trip/a.jpg"), "edited here");
                       return s.event(raweventtype::deleted_remote_folder, trip, s.root_folder(), 19);
                   },
                   "done", V{}, V{},
                   [](S& s) {
                       // Not on the platform: it went to the trash, not away.
                       EXPECT_FALSE(s.disk_has("Trip"));
                       // Looks for the bare file name in the trash directory below XDG_DATA_HOME,
                       // so the file must arrive there on its own and not inside a trashed Trip.
                       // Without that variable the lookup returns false and the row fails.
                       EXPECT_TRUE(s.in_trash("a.jpg"));
                   }},
        SorterCase{"DeletedFolderOnABusyPathIsTriedAgain",
                   [](S& s) {
                       const long long busy = s.known_folder("Busy");
                       s.start();
                       // The lock is on a path below the folder, not on the folder itself, and
                       // x.txt need not exist. One busy path inside is enough to hold back the
                       // whole deletion.
                       EXPECT_TRUE(internal_locks::get_instance()->lock(s.path("Busy/x.txt"),
                                                                        internal_locks::download));
                       // The fate comes from the count of events waiting in the raw queue, while
                       // the raw list shows only what get_event() hands out. This row expects
                       // "retried" together with an empty list.
                       return s.event(raweventtype::deleted_remote_folder, busy, s.root_folder(), 20);
                   },
                   "retried", V{}, V{}, [](S& s) { EXPECT_TRUE(s.disk_has("Busy")); }}),
    ruvedtest::CaseName());

} // namespace RUVED_UNITY_ID
