// The sorter's handlers of remote locks and unlocks, rights changes and the
// platform's requests to the user, one row per case: the event in, what
// became of it, the raw and typed events out, and the local lock and badge.

#include "model/brindlecovelocks.h"
#include "model/state_manager.h"
#include "tests/presync/remote_sorter_fixture.h"

namespace RUVED_UNITY_ID {

using namespace remotesortertest;
using S = RemoteSorterScenario;
using V = std::vector<std::string>;

// Covers events that ask something of this user or change rights and locks, rather than moving
// content. to_me() builds the requests, upload_data() their payload, rights() whole rows, and
// expect_lock() reads the result of lock events. Requests leave typed events or nothing and end as
// "done", whereas rights changes are handed on with their number. Several rows spoil exactly one
// part of a valid request, such as the digest, an id or the stream mark, so that this part alone
// explains why nothing is queued.
class RequestSorter : public SorterTable
{
};

TEST_P(RequestSorter, RequestEvent)
{
    run_case();
}

// Addresses the event to the account's own user id, with no parent. With from_stream false the
// event lacks the mark set under FROM_EVENT_STREAM_KEY, and the rows that do so expect the request
// to be counted but not acted on.
rawremoteevent* to_me(S& s, int type, std::uint64_t number, const std::string& data = "",
                      bool from_stream = true)
{
    rawremoteevent* e = s.event(type, s.ids.at("me"), 0, number, from_stream);
    // The request's payload travels in the author field; the upload rows put folder id, file id
    // and digest there.
    e->author = data;
    return e;
}

// The request data of an upload request for the file.
std::string upload_data(S& s, const std::string& file, const std::string& content, const std::string& glue)
{
    return std::to_string(s.root_folder()) + glue + std::to_string(s.ids.at(file)) + "?" +
           ruvedtest::md5_hex(content);
}

// Compares two separate records: the lock stored for the path and the badge kept with the file's
// state. Both must follow a lock event, so a row passes only if they were updated together.
void expect_lock(S& s, const std::string& file, int recorded, LockType::LockType badge)
{
    EXPECT_EQ(recorded, brindlecovelocks::get_instance()->get_lock_info(s.path(file)));
    FileStatus::FileStatus state = FileStatus::NotComputed;
    LockType::LockType lock = LockType::Unset;
    // If the state is not found, the assertion leaves this helper only, so the badge is not
    // compared with its Unset start value.
    ASSERT_TRUE(state_manager::get_instance()->getState(S::task_id, s.path(file), state, lock));
    EXPECT_EQ(badge, lock);
}

SorterCase rights(int type, std::uint64_t number)
{
    // The type in the name keeps the three rows apart. Type and number are captured by value
    // because build runs long after this function has returned.
    return SorterCase{"RightsChange" + std::to_string(type),
                      [type, number](S& s) {
                          const long long shared = s.known_folder("Shared");
                          // The changed folder is passed as the parent and the target is 0, so the
                          // folder id in "rights {Shared}#40" has to come from the parent id.
                          return s.event(type, 0, shared, number);
                      },
                      "handed on", V{}, V{"rights {Shared}#" + std::to_string(number)}};
}

INSTANTIATE_TEST_SUITE_P(
    RemoteRequests, RequestSorter,
    ::testing::Values(
        rights(raweventtype::created_rights, 40), rights(raweventtype::modified_rights, 41),
        rights(raweventtype::deleted_rights, 42),
        SorterCase{"ReportAskedOfMe", [](S& s) { return to_me(s, raweventtype::bug_report_request, 43); },
                   "done", V{}, V{"report 2::"}},
        SorterCase{"ReportAskedOfSomeoneElse",
                   [](S& s) {
                       rawremoteevent* e = to_me(s, raweventtype::bug_report_request, 44);
                       // One more than the account's own id, so the request is for another user.
                       // Its number is still counted, but no report is queued.
                       e->target_id += 1;
                       return e;
                   },
                   "done", V{}, V{}},
        SorterCase{"ReportAskedOutsideTheEventListIsIgnored",
                   [](S& s) { return to_me(s, raweventtype::bug_report_request, 45, "", false); }, "done",
                   V{}, V{}},
        SorterCase{"UploadAskedOfTheSameContentIsForcedWithoutNumber",
                   [](S& s) {
                       s.known_file("up.txt", "up");
                       // The digest matches the local content and the empty field is tolerated.
                       // The upload carries number 0, since 46 is already counted as done, and the
                       // task id with a minus sign, which is how the expected text tells a forced
                       // upload.
                       return to_me(s, raweventtype::file_upload_request, 46,
                                    upload_data(s, "up.txt", "up", "??"));
                   },
                   "done", V{}, V{"upload /up.txt:{root}:0:-{task}"}},
        SorterCase{"UploadAskedOfOtherContentIsDropped",
                   [](S& s) {
                       s.known_file("up.txt", "up");
                       // Ids and layout are valid; only the digest, taken from "other" while the
                       // file holds "up", differs. The request is for a content this disk does not
                       // have.
                       return to_me(s, raweventtype::file_upload_request, 47,
                                    upload_data(s, "up.txt", "other", "?"));
                   },
                   "done", V{}, V{}},
        SorterCase{"UploadAskedWithTwoFieldsIsDropped",
                   [](S& s) {
                       s.known_file("up.txt", "up");
                       // Folder id and file id without a digest: two fields where three are
                       // needed, so the content cannot be compared.
                       return to_me(s, raweventtype::file_upload_request, 48,
                                    std::to_string(s.root_folder()) + "?" +
                                        std::to_string(s.ids.at("up.txt")));
                   },
                   "done", V{}, V{}},
        SorterCase{"UploadAskedWithANonNumericIdIsDropped",
                   [](S& s) {
                       s.known_file("up.txt", "up");
                       // The file id and the digest are right, which leaves "x1" in place of the
                       // folder id as the only reason for the drop.
                       return to_me(s, raweventtype::file_upload_request, 49,
                                    "x1?" + std::to_string(s.ids.at("up.txt")) + "?" +
                                        ruvedtest::md5_hex("up"));
                   },
                   "done", V{}, V{}},
        SorterCase{"UploadAskedOutsideTheEventListIsIgnored",
                   [](S& s) {
                       s.known_file("up.txt", "up");
                       // The payload is complete and the digest matches, so the missing stream
                       // mark alone decides.
                       return to_me(s, raweventtype::file_upload_request, 50,
                                    upload_data(s, "up.txt", "up", "?"), false);
                   },
                   "done", V{}, V{}},
        SorterCase{"CleanRights", [](S& s) { return to_me(s, raweventtype::clean_rights, 51); }, "done", V{},
                   V{"clean 0::{task}"}},
        SorterCase{"ResetRights", [](S& s) { return to_me(s, raweventtype::reset_rights, 52); }, "done", V{},
                   V{"clean 1::{task}"}},
        SorterCase{"UserDeletedNotice", [](S& s) { return to_me(s, raweventtype::delete_user, 53); }, "done",
                   V{}, V{}},
        SorterCase{"UserContentDeletedNotice",
                   [](S& s) { return to_me(s, raweventtype::delete_user_content, 54); }, "done", V{}, V{}},
        SorterCase{"LockOfSomeoneElseProtectsTheLocalCopy",
                   [](S& s) {
                       const long long file = s.known_file("l.txt", "l");
                       // The holder is set on the platform because the event carries only ids and
                       // a number; who owns the lock has to be learned there.
                       s.platform().tree().lock(static_cast<std::uint64_t>(file),
                                                {"2002", "Bob", true, false}, "2002");
                       return s.event(raweventtype::locked_remote_file, file, s.root_folder(), 55);
                   },
                   "done", V{}, V{},
                   [](S& s) {
                       expect_lock(s, "l.txt", LockType::LockedBySomeoneElse, LockType::LockedBySomeoneElse);
                   }},
        SorterCase{"MyLockIsRecorded",
                   [](S& s) {
                       const long long file = s.known_file("m.txt", "m");
                       // Same event type as in the row before, but the holder is the account's own
                       // id. That comparison is what turns the result into LockedByMe.
                       s.platform().tree().lock(static_cast<std::uint64_t>(file),
                                                {std::to_string(s.ids.at("me")), "Alice", true, true},
                                                std::to_string(s.ids.at("me")));
                       return s.event(raweventtype::locked_remote_file, file, s.root_folder(), 56);
                   },
                   "done", V{}, V{},
                   [](S& s) { expect_lock(s, "m.txt", LockType::LockedByMe, LockType::LockedByMe); }},
        SorterCase{"UnlockOfTheLatestVersionFetchesTheFileAgain",
                   [](S& s) {
                       const long long file = s.known_file("n.txt", "n");
                       // No lock was ever set here, so both records must read NoLock. Number 57
                       // moves on to the raw event that fetches the file and is not counted yet.
                       return s.event(raweventtype::unlocked_remote_file, file, s.root_folder(), 57);
                   },
                   "handed on", V{"raw 3:{n.txt}:{root}:57"}, V{},
                   [](S& s) { expect_lock(s, "n.txt", LockType::NoLock, LockType::NoLock); }},
        SorterCase{"LockOfAFileStillToComeIsTriedAgain",
                   [](S& s) {
                       // On the platform only: there is no local copy the lock could be applied
                       // to.
                       const long long file = s.platform_file("c.txt", "c");
                       s.platform().tree().lock(static_cast<std::uint64_t>(file),
                                                {"2002", "Bob", true, false}, "2002");
                       s.start();
                       // A download of the same file is already waiting, so the lock event is kept
                       // for later instead of being dropped. The download has number 0 and must
                       // still be in the typed queue afterwards, while the lock event returns to
                       // the raw list with its own number, 58.
                       eventsmanager::get_instance()->add_event(
                           new evdownloadfile(0, s.folder_of_task(), file, s.root_folder(), S::task_id));
                       return s.event(raweventtype::locked_remote_file, file, s.root_folder(), 58);
                   },
                   "retried", V{"raw 11:{c.txt}:{root}:58"}, V{"download :{c.txt}:{root}:0"}}),
    ruvedtest::CaseName());

} // namespace RUVED_UNITY_ID
