// The event sorter on a real task folder against the fake platform: local
// creations become platform folders and upload events, deletions reach the
// platform, lock requests become platform locks, Office lock files ask for
// automatic locks of their document.

#include "tests/presync/sorter_fixture.h"

namespace RUVED_UNITY_ID {

using namespace pipelinetest;

TEST_F(PresyncSorter, ACreatedFileBecomesAnUploadThatCarriesTheEventNumber)
{
    make_file("Docs/a.txt", "hello");
    start_task();
    // Registered as not yet handled, so that the check at the end can see it turn to true.
    register_number(77);
    raw()->add_event(local("Docs/a.txt", raweventtype::created_local, 77));

    sort_all();

    // Docs was on disk alone; the sorter has to create it on the platform first, because the
    // upload event carries the parent's id.
    const long long docs = platform_child("Docs");
    ASSERT_NE(0, docs);
    // take_typed() also finishes the upload, and that is what reports number 77, so it has to come
    // before the last check.
    EXPECT_EQ(std::vector<std::string>{"upload:" + at("Docs/a.txt") + ":" + std::to_string(docs) + ":77"},
              take_typed());
    EXPECT_EQ(0u, raw()->get_events_number(true, true, true));
    // Reported once, when the upload finished, not when the raw event did.
    EXPECT_TRUE(numbers().at(task).at(77));
}

TEST_F(PresyncSorter, ACreatedFolderIsMadeOnThePlatformAndInTheLocalTree)
{
    make_dir("Photos");
    start_task();
    raw()->add_event(local("Photos", raweventtype::created_local));

    sort_all();

    const long long photos = platform_child("Photos");
    EXPECT_NE(0, photos);
    EXPECT_EQ(photos, folders_manager::get_instance()->get_path_id(task, at("Photos"), false, true, false));
    EXPECT_TRUE(take_typed().empty());
}

TEST_F(PresyncSorter, AnElementGoneBeforeItIsSortedIsFinishedWithoutWork)
{
    start_task();
    raw()->add_event(local("gone.txt", raweventtype::created_local));
    sort_all();
    EXPECT_EQ(0u, raw()->get_events_number(true, true, true));
    EXPECT_TRUE(take_typed().empty());
    EXPECT_EQ(0, platform_child("gone.txt"));
    // The log line shows that the missing path was noticed; the empty queue alone would look the
    // same for an event that was merely dropped.
    EXPECT_NE(std::string::npos, log_text().find("le fichier ou le dossier n'existe pas"));
}

TEST_F(PresyncSorter, AnOfficeTemporaryFileIsPutOffOnceThenUploaded)
{
    make_file("A1B2C3D4", "tmp");
    start_task();
    raw()->add_event(local("A1B2C3D4", raweventtype::created_local));

    sort_all();
    EXPECT_EQ(1u, raw()->get_events_number(false, true, false));
    EXPECT_TRUE(take_typed().empty());

    // 16 seconds take the clock past the delay. The name, eight hexadecimal digits without an
    // extension, is still that of a temporary file, so the second pass must not put the event off
    // again.
    clock.advance(boost::posix_time::seconds(16));
    sort_all();
    const auto queued = take_typed();
    ASSERT_EQ(1u, queued.size());
    EXPECT_EQ(0u, queued[0].rfind("upload:" + at("A1B2C3D4"), 0));
}

TEST_F(PresyncSorter, AnOfficeLockFileLocksItsDocumentOnThePlatform)
{
    const long long document = known_file("report.docx");
    // Office names its lock file after the document with ~$ in front; the sorter has to get from
    // one name to the other.
    make_file("~$report.docx", "owner");
    start_task();
    raw()->add_event(local("~$report.docx", raweventtype::created_local));

    sort_all();

    EXPECT_TRUE(platform_locked(document));
    EXPECT_EQ(LockType::LockedByMe, brindlecovelocks::get_instance()->get_lock_info(at("report.docx")));
    // Automatic: no notice for the user.
    EXPECT_EQ(std::string::npos, log_text().find("Unable to lock file"));
}

TEST_F(PresyncSorter, AnOldLockFileOfADocumentLockedByMeUnlocksIt)
{
    const long long document = known_file("report.docx");
    make_file("~$report.docx", "owner");
    start_task();
    // The lock has to exist on both sides, on the platform through the API and in the local
    // record, since the test expects both to be cleared.
    ASSERT_EQ(0, static_cast<int>(apimanager::get_instance()->get_api().lock_file(document)));
    ASSERT_TRUE(brindlecovelocks::get_instance()->lock(at("report.docx"), true, "", false));
    // Moves the write time back by 25 * 3600 = 90000 seconds, counted from the system clock and
    // not from the fake one. It comes after make_file(), which would give the file a new time.
    age(at("~$report.docx"), 25);
    raw()->add_event(local("~$report.docx", raweventtype::created_local));

    sort_all();

    EXPECT_FALSE(platform_locked(document));
    EXPECT_EQ(LockType::NoLock, brindlecovelocks::get_instance()->get_lock_info(at("report.docx")));
}

TEST_F(PresyncSorter, ALockRequestLocksThePlatformFileAndAnUnlockRequestReleasesIt)
{
    const long long id = known_file("doc.txt");
    start_task();
    raw()->add_event(local("doc.txt", raweventtype::locked_local_file));
    sort_all();
    EXPECT_TRUE(platform_locked(id));
    EXPECT_EQ(LockType::LockedByMe, brindlecovelocks::get_instance()->get_lock_info(at("doc.txt")));

    // Already mine: no second request to the platform.
    raw()->add_event(local("doc.txt", raweventtype::locked_local_file));
    sort_all();
    // Counts from the start of the test, so the 1 is the request made for the first lock.
    EXPECT_EQ(1u, lock_requests("PUT"));

    raw()->add_event(local("doc.txt", raweventtype::unlocked_local_file));
    sort_all();
    EXPECT_FALSE(platform_locked(id));
    EXPECT_EQ(LockType::NoLock, brindlecovelocks::get_instance()->get_lock_info(at("doc.txt")));
    // Nothing recorded: nothing to release.
    raw()->add_event(local("doc.txt", raweventtype::unlocked_local_file));
    sort_all();
    // Still the one DELETE of the first unlock; with no lock recorded the second request ends
    // without asking the platform.
    EXPECT_EQ(1u, lock_requests("DELETE"));
    EXPECT_EQ(0u, raw()->get_events_number(true, true, true));
}

struct RefusedLock
{
    std::string name;
    int platform_status; // 0: no fault
    bool in_tree;
    bool automatic;
    std::string notice; // "" when none is expected
};
[[maybe_unused]] void PrintTo(const RefusedLock& c, std::ostream* os)
{
    *os << c.name;
}

class PresyncSorterRefusedLock : public PresyncSorter, public ::testing::WithParamInterface<RefusedLock>
{
};

// Whatever the reason for the refusal, the event leaves the queue and no lock is recorded. A 402
// is final here, while for a folder creation or a file deletion it brings the event back later.
TEST_P(PresyncSorterRefusedLock, IsFinishedWithItsNoticeAndNothingRecorded)
{
    const RefusedLock& c = GetParam();
    if (c.in_tree)
        known_file("doc.txt");
    else
        make_file("doc.txt", "content");
    start_task();
    if (c.platform_status != 0)
        fake.script_always("PUT", "/api/lock/{id}", ruvedtest::FaultStep::answer(c.platform_status));
    rawlocalevent* request = local("doc.txt", raweventtype::locked_local_file);
    // Set before add_event(), because the flag must be on the event by the time the sorter takes
    // it.
    if (c.automatic)
        request->get_infos()->set("lock_is_auto", true);
    raw()->add_event(request);

    sort_all();

    EXPECT_EQ(0u, raw()->get_events_number(true, true, true));
    EXPECT_EQ(LockType::NoLock, brindlecovelocks::get_instance()->get_lock_info(at("doc.txt")));
    const std::string log = log_text();
    // With no notice expected, the title alone must be missing, so a notice with another reason
    // fails the test too.
    if (c.notice.empty())
        EXPECT_EQ(std::string::npos, log.find("Unable to lock file \"doc.txt\""));
    else
        // One log line: the message's line break is written escaped.
        EXPECT_NE(std::string::npos, log.find("Unable to lock file \"doc.txt\":\\n- " + c.notice)) << log;
}

// The last row repeats the 402 of PaymentRequired with the automatic flag set, so the flag alone
// accounts for the missing notice.
INSTANTIATE_TEST_SUITE_P(Cases, PresyncSorterRefusedLock,
                         ::testing::Values(RefusedLock{"NotInTheRemoteTree", 0, false, false,
                                                       "The remote file is not found."},
                                           RefusedLock{"PaymentRequired", 402, true, false,
                                                       "The platform has expired and must be renewed."},
                                           RefusedLock{"NoRight", 403, true, false, "Insufficient rights."},
                                           RefusedLock{"AutomaticSendsNoNotice", 402, true, true, ""}),
                         [](const auto& info) { return info.param.name; });

TEST_F(PresyncSorter, ALocalDeletionDeletesOnThePlatformAndForgetsTheElement)
{
    const long long id = known_file("old.txt");
    start_task();
    std::filesystem::remove(at("old.txt"));
    raw()->add_event(local("old.txt", raweventtype::deleted_local));

    sort_all();

    EXPECT_FALSE(fake.tree().node(static_cast<std::uint64_t>(id)).has_value());
    EXPECT_EQ(0, folders_manager::get_instance()->get_path_id(task, at("old.txt"), true, false, false));
    EXPECT_EQ(0u, raw()->get_events_number(true, true, true));
    EXPECT_TRUE(internal_locks::get_instance()->is_free(at("old.txt")));
}

TEST_F(PresyncSorter, ADeletionOfAFileThatIsThereAgainDeletesNothing)
{
    const long long id = known_file("back.txt");
    start_task();
    // The file was never removed, which is how a path deleted and then created again looks by the
    // time its deletion is sorted.
    raw()->add_event(local("back.txt", raweventtype::deleted_local));

    sort_all();

    EXPECT_TRUE(fake.tree().node(static_cast<std::uint64_t>(id)).has_value());
    EXPECT_TRUE(on_disk("back.txt"));
    EXPECT_TRUE(internal_locks::get_instance()->is_free(at("back.txt")));
}

TEST_F(PresyncSorter, ADeletionOfABusyPathWaitsInTheQueueInsteadOfSleeping)
{
    known_file("busy.txt");
    start_task();
    std::filesystem::remove(at("busy.txt"));
    // Plays an upload that still holds the path, so the deletion cannot go ahead.
    ASSERT_TRUE(internal_locks::get_instance()->lock(at("busy.txt"), internal_locks::upload));
    raw()->add_event(local("busy.txt", raweventtype::deleted_local));

    // Real time, because a sleep inside the sorter would not move the fake clock and has to be
    // measured here.
    const auto began = std::chrono::steady_clock::now();
    sort_all();
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(2));
    EXPECT_EQ(1u, raw()->get_events_number(false, true, false));

    internal_locks::get_instance()->unlock(at("busy.txt"));
    // The path is free by now, yet the event keeps its delay: at 9 seconds it still waits, at 9 +
    // 2 = 11 it is handed out.
    clock.advance(boost::posix_time::seconds(9));
    sort_all();
    EXPECT_EQ(1u, raw()->get_events_number(false, true, false));
    clock.advance(boost::posix_time::seconds(2));
    sort_all();
    EXPECT_EQ(0u, raw()->get_events_number(true, true, true));
    EXPECT_EQ(0, platform_child("busy.txt"));
}

TEST_F(PresyncSorter, AnEventOfATypeWithoutHandlerIsDroppedNotLeft)
{
    start_task();
    // No handler takes this type. The event must still be finished, or it would stay counted in
    // the queue.
    raw()->add_event(local("x.txt", raweventtype::modified_local));
    sort_all();
    EXPECT_EQ(0u, raw()->get_events_number(true, true, true));
}

} // namespace RUVED_UNITY_ID
