// The sorter's handlers of files created, moved or renamed, and deleted on
// the platform, one row per case: the event in, what became of it, the raw
// and typed events out, and the disk and caches afterwards.

#include "model/internal_locks.h"
#include "tests/presync/remote_sorter_fixture.h"

namespace RUVED_UNITY_ID {

using namespace remotesortertest;
using S = RemoteSorterScenario;
using V = std::vector<std::string>;

// Checks what sorting a single remote file event does to the queues, the disk and the caches. A
// row's build function prepares the platform, the trees and the disk and returns the event;
// run_case() gives it to sort(), which registers its number, starts the task, sorts it and drains
// both queues into texts. The expected texts are expanded after that, because the ids behind marks
// such as {new.txt} exist only once build has run. The row's check then reads the disk and caches.
// Follow-up events are read but not sorted, so a row covers one step.
class FileSorter : public SorterTable
{
};

TEST_P(FileSorter, FileEvent)
{
    run_case();
}

INSTANTIATE_TEST_SUITE_P(
    RemoteFiles, FileSorter,
    ::testing::Values(
        SorterCase{"CreatedFileBecomesADownloadIntoItsFolder",
                   [](S& s) {
                       // The file exists on the platform alone; parent 0 means the root. The
                       // expected text reads folder, file id, parent id, event number, so
                       // "download :{new.txt}:{root}:21" has an empty folder part: the target is
                       // the task folder itself.
                       const long long made = s.platform_file("new.txt", "n");
                       return s.event(raweventtype::created_remote_file, made, s.root_folder(), 21);
                   },
                   "handed on", V{}, V{"download :{new.txt}:{root}:21"}},
        SorterCase{"CreatedFileKeepsTheVersionCheck",
                   [](S& s) {
                       const long long made = s.platform_file("new.txt", "n");
                       rawremoteevent* e =
                           s.event(raweventtype::created_remote_file, made, s.root_folder(), 22);
                       // The flag has to survive the step from raw to typed event: ":force" is
                       // added to the text only if the download's own infos hold this key.
                       e->get_infos()->set("force_versions_check", true);
                       return e;
                   },
                   "handed on", V{}, V{"download :{new.txt}:{root}:22:force"}},
        SorterCase{"CreatedFileInAFolderNotYetOnDiskMakesTheFolder",
                   [](S& s) {
                       const long long docs = s.platform_folder("Docs");
                       // Docs enters the remote tree but neither the local tree nor the disk, so
                       // the parent is known while its directory is missing. The download needs
                       // that directory, which the check expects to find.
                       cachetest::folder(docs, "Docs", s.remote_tree());
                       const long long made = s.platform_file("a.txt", "a", docs);
                       return s.event(raweventtype::created_remote_file, made, docs, 23);
                   },
                   "handed on", V{}, V{"download /Docs:{a.txt}:{Docs}:23"},
                   [](S& s) { EXPECT_TRUE(s.disk_has("Docs")); }},
        SorterCase{"CreatedFileUnderAnUnknownFolderIsDropped",
                   [](S& s) {
                       // No tree learns of Other, although the platform has it. The event ends as
                       // "done" with nothing queued, so number 24 is counted and does not stay
                       // pending.
                       const long long other = s.platform_folder("Other");
                       const long long made = s.platform_file("o.txt", "o", other);
                       return s.event(raweventtype::created_remote_file, made, other, 24);
                   },
                   "done", V{}, V{}, [](S& s) { EXPECT_FALSE(s.disk_has("Other")); }},
        SorterCase{"RenamedFileIsMovedOnDiskAndFetchedAgain",
                   [](S& s) {
                       const long long file = s.known_file("old.txt", "o");
                       // Only the platform changes its name; trees and disk still say old.txt. The
                       // mark {old.txt} stays valid afterwards because it stands for the id, which
                       // the rename keeps.
                       s.platform().tree().rename(static_cast<std::uint64_t>(file), "new.txt", "2002");
                       return s.event(raweventtype::modified_remote_file, file, s.root_folder(), 25);
                   },
                   "handed on", V{}, V{"download :{old.txt}:{root}:25"},
                   [](S& s) {
                       EXPECT_TRUE(s.disk_has("new.txt"));
                       EXPECT_FALSE(s.disk_has("old.txt"));
                   }},
        SorterCase{"MovedFileTheTreesDoNotKnowBecomesANewFile",
                   [](S& s) {
                       // Neither tree has the file, so there is nothing on disk to move. The
                       // follow-up raw event carries number 26 on, which is why the fate is
                       // "handed on" and not "done".
                       const long long file = s.platform_file("u.txt", "u");
                       return s.event(raweventtype::modified_remote_file, file, s.root_folder(), 26);
                   },
                   "handed on", V{"raw 3:{u.txt}:{root}:26"}, V{}},
        SorterCase{"FileMovedOutOfTheTreesBecomesADeletion",
                   [](S& s) {
                       const long long file = s.known_file("out.txt", "o");
                       const long long elsewhere = s.platform_folder("Elsewhere");
                       // The new parent is on the platform but in no tree. The event names
                       // Elsewhere as parent, yet the expected deletion names {root}, the folder
                       // where the trees still hold the file. The file is still on disk afterwards
                       // because that deletion is only queued here.
                       s.platform().tree().move(static_cast<std::uint64_t>(file),
                                                static_cast<std::uint64_t>(elsewhere), "2002");
                       return s.event(raweventtype::modified_remote_file, file, elsewhere, 27);
                   },
                   "handed on", V{"raw 7:{out.txt}:{root}:27"}, V{},
                   [](S& s) { EXPECT_TRUE(s.disk_has("out.txt")); }},
        SorterCase{"DeletedFileLeavesTheDiskAndTheTrees",
                   [](S& s) {
                       const long long file = s.known_file("d.txt", "d");
                       s.platform().tree().remove(static_cast<std::uint64_t>(file), "2002");
                       return s.event(raweventtype::deleted_remote_file, file, s.root_folder(), 28);
                   },
                   "done", V{}, V{},
                   [](S& s) {
                       EXPECT_FALSE(s.disk_has("d.txt"));
                       // The last argument picks the tree: true for the local one, false for the
                       // remote one. The file must be gone from both.
                       EXPECT_FALSE(s.cached(s.ids.at("d.txt"), false, true));
                       EXPECT_FALSE(s.cached(s.ids.at("d.txt"), false, false));
                   }},
        SorterCase{"DeletedFileEditedLocallyStaysOnDisk",
                   [](S& s) {
                       const long long file = s.known_file("e.txt", "e");
                       // Written after known_file(), so the trees keep the digest and size of "e"
                       // (1 byte) while the disk holds 11 other bytes. That difference is what
                       // marks the copy as edited.
                       ruvedtest::write_file(s.path("e.txt"), "edited here");
                       return s.event(raweventtype::deleted_remote_file, file, s.root_folder(), 29);
                   },
                   // Kept as local work: no longer cached, it is new to the next comparison.
                   "done", V{}, V{},
                   [](S& s) {
                       EXPECT_TRUE(s.disk_has("e.txt"));
                       EXPECT_FALSE(s.cached(s.ids.at("e.txt"), false, true));
                   }},
        SorterCase{"DeletedFileUnderAnUnknownFolderIsLeftAlone",
                   [](S& s) {
                       const long long file = s.known_file("k.txt", "k");
                       // The file itself is known; only the parent id, a literal that no call in
                       // this row returned, is not. The event is counted as done without touching
                       // the file.
                       return s.event(raweventtype::deleted_remote_file, file, 5555555, 30);
                   },
                   "done", V{}, V{}, [](S& s) { EXPECT_TRUE(s.disk_has("k.txt")); }},
        SorterCase{
            "DeletedFileOnABusyPathIsTriedAgain",
            [](S& s) {
                const long long file = s.known_file("b.txt", "b");
                // Starts the task before the path is locked; the later call in sort() then returns
                // at once.
                s.start();
                // Stays held while the event is sorted, as build returns without releasing it. The
                // expectation matters: if the lock were refused, the row would no longer be
                // testing a busy path.
                EXPECT_TRUE(internal_locks::get_instance()->lock(s.path("b.txt"), internal_locks::download));
                return s.event(raweventtype::deleted_remote_file, file, s.root_folder(), 31);
            },
            "retried", V{"raw 7:{b.txt}:{root}:31"}, V{}, [](S& s) { EXPECT_TRUE(s.disk_has("b.txt")); }}),
    ruvedtest::CaseName());

} // namespace RUVED_UNITY_ID
