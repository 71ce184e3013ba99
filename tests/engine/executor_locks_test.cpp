// Platform locks mirrored on the client and local lock requests carried to
// the platform, against the fake platform on real files: the lock-state
// table, a change of holder, the Finder notification and the user notices.
#include "tests/engine/localops_fixture.h"

#include "MiscClasses/macoswrapper.h"
#include "platform/notifications.h"
#include "tests/support/case_name.h"
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <chrono>
#include <tuple>
#include <vector>

namespace RUVED_UNITY_ID {

namespace fs = boost::filesystem;
using namespace enginetest;
using ruvedtest::FaultStep;
using L = LocalEventEntity;

namespace {

// Every test here works on the single file Work/doc.txt: it sets a lock on the fake platform or in
// the client's record, hands an event to ops, then reads back what the client kept through
// recorded(), lockBadge() and immutable().
class Locks : public LocalOpsRoad
{
protected:
    void SetUp() override
    {
        LocalOpsRoad::SetUp();
        build({"doc.txt"});
        file = work("doc.txt");
        // Read only after build(), which creates the file and gives it its id.
        node = static_cast<std::uint64_t>(ids["doc.txt"]);
    }

    // The platform gives every version an id of its own; the local tree
    // knows the file by its latest one, a later version than the event names.
    void knowFileByLatestVersion()
    {
        // The second write gives the file a newer version, so the id stored in the local tree
        // below no longer equals node, the id that lockEvent() puts in its events.
        ASSERT_TRUE(platform.tree().write_file(node, "doc.txt, second version", account.id));
        const auto latest = static_cast<long long>(platform.tree().node(node)->versions.back().id);
        ASSERT_NE(latest, static_cast<long long>(node));
        // The trees registered by SetUp are dropped first, so that the task is served by the pair
        // built here.
        folders_manager::get_instance()->remove_manager(task);
        auto local = std::make_unique<FolderInfoCustom>();
        local->id = -1;
        FolderInfoCustom* w = ruvedtest::new_folder(workId, "Work", local.get(), FolderInfoCustom::Full);
        // The two trees differ on purpose: the local one holds the latest version's id, the remote
        // one the id the event names. Looking up the event's target directly in the local tree
        // therefore finds nothing.
        ruvedtest::add_file(w, "doc.txt", latest);
        auto remote = std::make_unique<FolderInfoCustom>();
        remote->id = root;
        FolderInfoCustom* rw = ruvedtest::new_folder(workId, "Work", remote.get(), FolderInfoCustom::Full);
        ruvedtest::add_file(rw, "doc.txt", static_cast<long long>(node));
        folders_manager::get_instance()->add_manager(task, base, std::move(local), std::move(remote));
    }

    // Makes owner the holder whatever the state before. It returns void because gtest's ASSERT
    // macros need that; a failed ASSERT ends this helper, not the calling test.
    void lockOnPlatform(const std::string& owner)
    {
        // The result is ignored because there may be no lock to release; only the lock taken below
        // has to succeed.
        platform.tree().unlock(node, owner);
        ruvedtest::NodeLock lock;
        lock.owner_id = owner;
        // This display name, not the id, is what get_lock_info later returns as the owner of
        // someone else's lock.
        lock.owner = owner == account.id ? "Me" : "Someone Else";
        ASSERT_TRUE(platform.tree().lock(node, lock, owner));
    }

    // Builds an event that names the file but not the holder, so the handler has to learn the
    // holder from the platform.
    remote_ptr lockEvent(int type)
    {
        remote_ptr e(new RemoteEventEntity(RemoteEventEntity::Platform));
        // UnlockOfTheLatestVersionQueuesItsDownload expects this same 900 on the download it finds
        // queued.
        e->setEventId(900);
        e->setEventType(static_cast<RemoteEventEntity::EventType>(type));
        e->setTargetId(static_cast<long long>(node));
        e->setParentId(workId);
        e->setTaskId(task);
        return e;
    }

    // The client's own record, looked up by path; the platform is not asked.
    int recorded() { return brindlecovelocks::get_instance()->get_lock_info(file); }

    bool immutable()
    {
        bool set = false;
        // Checking the read itself keeps a failed read, which could leave set at false, from
        // passing as "not protected".
        EXPECT_TRUE(macoswrapper::has_immutable_flag(file, set));
        return set;
    }

    // The manual flag decides the outcome: a manual lock request goes to the platform and shows a
    // notice when refused, while an automatic one for a writable file ends without a call.
    local_ptr request(L::EventType type, bool manual)
    {
        local_ptr e = localEvent(type, file, true);
        e->setIsManualLock(manual);
        return e;
    }

    // Lock notices shown to the user.
    std::vector<std::string> notices() const
    {
        std::vector<std::string> found;
        // The log is walked under its mutex and the texts are copied out, so callers can compare
        // them after the lock is released.
        std::lock_guard<std::mutex> lock(log_mutex);
        for (const LogLine& line : log)
            if (line.gui == guilogging::LOCK)
                found.push_back(line.text);
        return found;
    }

    std::string file;
    std::uint64_t node = 0;
    // Any id different from account.id will do; lockOnPlatform() then names the holder "Someone
    // Else".
    const std::string other = "someone-else";
};

// One row of the lock-state table: the platform's lock before the remote
// event (none, mine, another's, or a refused read) and what it leaves.
struct LockRow
{
    std::string name;
    std::string before; // "" none, "me", "other"
    std::string now;    // "" unlocked, "me", "other"
    // Record and badge are separate expectations because they are read from different places, even
    // though the rows give them the same value.
    int recorded;
    int badge;
};

// gtest finds this by argument-dependent lookup, so it must stay in the namespace of LockRow;
// without it a failing row would be printed as raw bytes.
void PrintTo(const LockRow& row, std::ostream* os)
{
    *os << row.name;
}

class LockTable : public Locks, public ::testing::WithParamInterface<LockRow>
{
};

// In the row MineToOther, for example, the client first records the user's lock, the platform then
// passes it to the other holder, and even an Unlock event must leave LockedBySomeoneElse.
TEST_P(LockTable, RemoteEventLeavesTheRecordAndBadgeOfThePlatformsLock)
{
    const LockRow& row = GetParam();
    knowFileByLatestVersion();
    if (!row.before.empty()) {
        lockOnPlatform(row.before == "me" ? account.id : other);
        // The earlier state goes through the handler too, so the client really holds the old
        // record and badge before the change.
        ASSERT_TRUE(ops.remoteLockUnlock(lockEvent(RemoteEventEntity::Lock)));
    }
    // In the row OtherUnlocked the user's account releases the other holder's lock; the NoLock
    // expectations below depend on that release taking effect.
    if (row.now.empty())
        platform.tree().unlock(node, account.id);
    else
        lockOnPlatform(row.now == "me" ? account.id : other);

    // A lock event and an unlock event end alike: the platform's state counts.
    for (const int type : {RemoteEventEntity::Unlock, RemoteEventEntity::Lock}) {
        // Each pass needs a new event, since the handler may write to the one it gets, such as its
        // error type or its id. The second pass also runs on the state the first one left.
        const remote_ptr e = lockEvent(type);
        EXPECT_TRUE(ops.remoteLockUnlock(e));
        EXPECT_EQ(row.recorded, recorded());
        EXPECT_EQ(row.badge, lockBadge(file));
        // The internal lock on the path must not outlive the handler's return.
        EXPECT_FALSE(internal_locks::get_instance()->is_locked(file));
    }
    std::string owner;
    brindlecovelocks::get_instance()->get_lock_info(file, owner);
    // A holder's name is kept only for someone else's lock. For the user's own lock the platform
    // says "Me", yet the recorded name must be empty.
    EXPECT_EQ(row.recorded == LockType::LockedBySomeoneElse ? "Someone Else" : "", owner);
}

// The six rows are the six possible changes between no lock, the user's lock and another's lock.
INSTANTIATE_TEST_SUITE_P(
    LocksFollowThePlatform, LockTable,
    ::testing::Values(
        LockRow{"NoneToOther", "", "other", LockType::LockedBySomeoneElse, LockType::LockedBySomeoneElse},
        LockRow{"NoneToMine", "", "me", LockType::LockedByMe, LockType::LockedByMe},
        LockRow{"MineToOther", "me", "other", LockType::LockedBySomeoneElse, LockType::LockedBySomeoneElse},
        LockRow{"OtherToMine", "other", "me", LockType::LockedByMe, LockType::LockedByMe},
        LockRow{"OtherUnlocked", "other", "", LockType::NoLock, LockType::NoLock},
        LockRow{"MineUnlocked", "me", "", LockType::NoLock, LockType::NoLock}),
    ruvedtest::CaseName());

TEST_F(Locks, SomeoneElsesLockProtectsTheFileAndTellsTheExtension)
{
    knowFileByLatestVersion();
    // Opened before the event is handled, so the notification cannot be sent before anyone
    // listens.
    platform::notification_listener extension("extension");
    ASSERT_TRUE(extension.is_open());
    lockOnPlatform(other);
    EXPECT_TRUE(ops.remoteLockUnlock(lockEvent(RemoteEventEntity::Lock)));

    EXPECT_TRUE(immutable()) << "protected on disk";
    platform::notification note;
    ASSERT_TRUE(extension.receive(note, std::chrono::milliseconds(5000)));
    EXPECT_EQ("BCFinderStatusChanged", note.name);
    const QJsonDocument payload = QJsonDocument::fromJson(QByteArray::fromStdString(note.payload));
    // The whole array is compared, so a second path in the payload would fail as well.
    EXPECT_EQ(QJsonArray{QString::fromStdString(file)}, payload.object().value("paths").toArray());

    // The holder switches to the user: recorded for the user in the same run,
    // the protection lifted.
    lockOnPlatform(account.id);
    // Again a Lock event with no Unlock in between: one event must replace the holder and lift the
    // protection.
    EXPECT_TRUE(ops.remoteLockUnlock(lockEvent(RemoteEventEntity::Lock)));
    EXPECT_EQ(LockType::LockedByMe, recorded());
    EXPECT_EQ(LockType::LockedByMe, lockBadge(file));
    EXPECT_FALSE(immutable()) << "the user's own lock is only recorded";
}

TEST_F(Locks, RefusedVersionsReadForgetsTheLock)
{
    // The local tree knows the file by the id the event names.
    ASSERT_TRUE(brindlecovelocks::get_instance()->lock(file, false, "Someone Else", false));
    // With the versions refused, the holder cannot be read. The file itself is still found,
    // because this test keeps the trees from SetUp, where the local id equals the event's target.
    platform.script_always("GET", "/api/file/{id}/versions", FaultStep::answer(404));
    const remote_ptr e = lockEvent(RemoteEventEntity::Lock);
    EXPECT_TRUE(ops.remoteLockUnlock(e));
    // The handler returns true and still marks the event with error type 2, so the return value
    // alone does not tell that the read failed.
    EXPECT_EQ(2, e->getErrorType());
    EXPECT_EQ(LockType::NoLock, recorded());
    EXPECT_EQ(LockType::NoLock, lockBadge(file));
    EXPECT_FALSE(immutable());
}

// The same lock event is handled twice; the only difference is the AddFile queued in between for
// the same target, which turns error type 0 into 2.
TEST_F(Locks, UnknownFileEndsWithoutErrorUnlessADownloadIsPending)
{
    // Neither found through its versions nor in the local tree.
    ASSERT_EQ(
        0, folders_manager::get_instance()
               ->remove_file_from_local_list(task, static_cast<long long>(node), delete_option::keep_on_disk)
               .code);
    lockOnPlatform(other);
    const remote_ptr alone = lockEvent(RemoteEventEntity::Lock);
    EXPECT_TRUE(ops.remoteLockUnlock(alone));
    EXPECT_EQ(0, alone->getErrorType());

    RemoteEventEntity pending(RemoteEventEntity::Platform);
    // Differs from the 900 of lockEvent(), so the queued download and the lock event stay two
    // distinct events.
    pending.setEventId(901);
    pending.setEventType(RemoteEventEntity::AddFile);
    pending.setTargetId(static_cast<long long>(node));
    pending.setTaskId(task);
    manager->addRemoteEvent(pending, false);
    const remote_ptr waiting = lockEvent(RemoteEventEntity::Lock);
    EXPECT_TRUE(ops.remoteLockUnlock(waiting));
    EXPECT_EQ(2, waiting->getErrorType());
}

// Follows a manual request both ways and checks the platform's lock, the client's record and the
// badge after each step, since the three have to change together.
TEST_F(Locks, LocalLockAndUnlockReachThePlatform)
{
    EXPECT_TRUE(ops.processLocalEvent(request(L::Lock, true)));
    ASSERT_TRUE(platform.tree().node(node)->lock);
    EXPECT_EQ(account.id, platform.tree().node(node)->lock->owner_id);
    EXPECT_EQ(LockType::LockedByMe, recorded());
    EXPECT_EQ(LockType::LockedByMe, lockBadge(file));
    EXPECT_TRUE(logged("[LclE] Fichier verrouill"));

    EXPECT_TRUE(ops.processLocalEvent(request(L::Unlock, true)));
    EXPECT_FALSE(platform.tree().node(node)->lock);
    EXPECT_EQ(LockType::NoLock, recorded());
    EXPECT_EQ(LockType::NoLock, lockBadge(file));
    // A success shows no lock notice, even for manual requests.
    EXPECT_TRUE(notices().empty());
}

// A refusal of the platform: the notice a manual request shows, none for an
// automatic one, and the file left unlocked.
struct RefusalRow
{
    std::string name;
    int http;
    // A translation key, not the text; the test translates it before comparing.
    std::string reason;
};

void PrintTo(const RefusalRow& row, std::ostream* os)
{
    *os << row.name;
}

class LockRefusals : public Locks, public ::testing::WithParamInterface<RefusalRow>
{
};

TEST_P(LockRefusals, ManualRequestShowsTheReasonAndChangesNothing)
{
    const RefusalRow& row = GetParam();
    platform.script_always("PUT", "/api/lock/{id}", FaultStep::answer(row.http));
    // True although the platform refused: the refusal ends the event.
    EXPECT_TRUE(ops.processLocalEvent(request(L::Lock, true)));
    EXPECT_EQ(LockType::NoLock, recorded());
    // Exactly one notice is expected: the header with its two characters %s replaced by the file
    // name, directly followed by the reason. The header translation must contain %s, otherwise
    // find() gives npos and replace() throws.
    EXPECT_EQ(
        std::vector<std::string>{
            enginelog::tr("TV_GUI_NOTIFICATION_LOCK_ERROR_HEADER")
                .replace(enginelog::tr("TV_GUI_NOTIFICATION_LOCK_ERROR_HEADER").find("%s"), 2, "doc.txt") +
            enginelog::tr(row.reason)},
        notices());
}

// Each status has a reason text of its own, so a mix-up between two statuses fails.
INSTANTIATE_TEST_SUITE_P(
    PlatformAnswers, LockRefusals,
    ::testing::Values(RefusalRow{"Forbidden", 403, "TV_GUI_NOTIFICATION_REMOTE_LOCK_NO_PERMISSION_ERROR"},
                      RefusalRow{"LockedByOther", 423,
                                 "TV_GUI_NOTIFICATION_FILE_ALREADY_LOCKED_BY_SOMEONE_ELSE"},
                      RefusalRow{"PaymentRequired", 402, "TV_GUI_CONNECTION_ERROR_PAYMENT_REQUIRED"},
                      RefusalRow{"ServerError", 500, "TV_GUI_NOTIFICATION_REMOTE_LOCK_ERROR"}),
    ruvedtest::CaseName());

// The file is writable and the request automatic; the same request made manually does reach the
// platform in LocalLockAndUnlockReachThePlatform.
TEST_F(Locks, AutomaticRequestForAWritableFileEndsWithoutAPlatformCall)
{
    EXPECT_TRUE(ops.processLocalEvent(request(L::Lock, false)));
    EXPECT_EQ(0u, requestsOf("PUT", "/api/lock/"));
    EXPECT_EQ(LockType::NoLock, recorded());
}

TEST_F(Locks, UnlockOfSomeoneElsesLockShowsTheNoticeAndKeepsIt)
{
    // The lock is set only in the client's record and not on the platform, so the refusal has to
    // come from that record. The absence of a DELETE request below confirms it.
    ASSERT_TRUE(brindlecovelocks::get_instance()->lock(file, false, "Someone Else", false));
    EXPECT_TRUE(ops.processLocalEvent(request(L::Unlock, true)));
    EXPECT_EQ(LockType::LockedBySomeoneElse, recorded());
    // An ASSERT, because notices()[0] below needs an element.
    ASSERT_EQ(1u, notices().size());
    EXPECT_NE(std::string::npos,
              notices()[0].find(enginelog::tr("TV_GUI_NOTIFICATION_FILE_ALREADY_LOCKED_BY_SOMEONE_ELSE")));
    EXPECT_EQ(0u, requestsOf("DELETE", "/api/lock/"));
}

// The end of someone else's lock: an edit of the disk that the platform
// could not take meanwhile goes up; a disk holding what was last transferred,
// or what the platform holds now, sends nothing.
struct LockEndRow
{
    std::string name;
    std::string platform_content; // "" unchanged
    std::string disk_content;     // "" unchanged
    // Counts the Add events queued for the file, not requests sent to the platform.
    std::size_t uploads;
};

void PrintTo(const LockEndRow& row, std::ostream* os)
{
    *os << row.name;
}

class LockEnd : public Locks, public ::testing::WithParamInterface<LockEndRow>
{
};

TEST_P(LockEnd, AnEditRefusedDuringTheLockIsSentAtItsEnd)
{
    const LockEndRow& row = GetParam();
    lockOnPlatform(other);
    ASSERT_TRUE(ops.remoteLockUnlock(lockEvent(RemoteEventEntity::Lock)));
    if (!row.platform_content.empty()) {
        // Written as the holder of the lock, while the lock is still in place.
        ASSERT_TRUE(platform.tree().write_file(node, row.platform_content, other));
    }
    if (!row.disk_content.empty()) {
        // The owner of the file writes through the advisory protection.
        brindlecovelocks::get_instance()->clear_fs_lock(file);
        ruvedtest::write_file(file, row.disk_content);
    }
    // Released before the event is handled, because the handler goes by the platform's state.
    ASSERT_TRUE(platform.tree().unlock(node, other));
    EXPECT_TRUE(ops.remoteLockUnlock(lockEvent(RemoteEventEntity::Unlock)));

    std::size_t uploads = 0;
    // Only Add events for this very file count, so other queued events do not change the result.
    for (const local_ptr& e : manager->localEvents())
        uploads += e->getEventType() == L::Add && e->getSourcePath() == file && e->isFile() ? 1 : 0;
    EXPECT_EQ(row.uploads, uploads);
    EXPECT_EQ(LockType::NoLock, recorded());
    // An untouched file holds its own name as content, hence "doc.txt" when the row leaves the
    // disk alone.
    EXPECT_EQ(row.disk_content.empty() ? "doc.txt" : row.disk_content, ruvedtest::read_file(file))
        << "the disk keeps its content";
}

// A lock on a file whose download waited for it: the disk and the local tree
// hold an older content than the platform's latest version, which the
// unlock event names. The event hands its id to a download of that version.
TEST_F(Locks, UnlockOfTheLatestVersionQueuesItsDownload)
{
    // The trees from SetUp go first; the new local tree has to carry the hash and size of the
    // older content.
    folders_manager::get_instance()->remove_manager(task);
    const std::string older = "doc.txt, before the lock";
    ruvedtest::write_file(file, older);
    auto local = std::make_unique<FolderInfoCustom>();
    local->id = -1;
    FolderInfoCustom* w = ruvedtest::new_folder(workId, "Work", local.get(), FolderInfoCustom::Full);
    // Hash and size match what is on disk, so the file does not look edited by the user. The id is
    // the platform's latest version, since no second version is written here.
    ruvedtest::add_file(w, "doc.txt", static_cast<long long>(node),
                        md5methods::hash(older.data(), older.size()), older.size());
    auto remote = std::make_unique<FolderInfoCustom>();
    remote->id = root;
    FolderInfoCustom* rw = ruvedtest::new_folder(workId, "Work", remote.get(), FolderInfoCustom::Full);
    ruvedtest::add_file(rw, "doc.txt", static_cast<long long>(node));
    folders_manager::get_instance()->add_manager(task, base, std::move(local), std::move(remote));
    lockOnPlatform(other);
    // The client must first know the lock, so that the later unlock really ends one.
    ASSERT_TRUE(ops.remoteLockUnlock(lockEvent(RemoteEventEntity::Lock)));
    ASSERT_TRUE(platform.tree().unlock(node, other));

    const remote_ptr unlock = lockEvent(RemoteEventEntity::Unlock);
    EXPECT_TRUE(ops.remoteLockUnlock(unlock));

    std::vector<std::tuple<int, long long, long long, long long>> queued;
    for (const remote_ptr& e : manager->remoteEvents())
        queued.emplace_back(e->getEventType(), e->getEventId(), e->getTargetId(), e->getParentId());
    const std::vector<std::tuple<int, long long, long long, long long>> expected{
        {RemoteEventEntity::AddFile, 900, static_cast<long long>(node), workId}};
    // Comparing the whole list also rules out a second queued event; the 900 is the id the unlock
    // event had before it was handled.
    EXPECT_EQ(expected, queued);
    EXPECT_EQ(0, unlock->getEventId()) << "the download took over the event's id";
    EXPECT_EQ(older, ruvedtest::read_file(file)) << "the download brings the new content, not this event";
}

// In the last row the disk differs from the "doc.txt" last transferred but equals the platform's
// "same text", so nothing is sent. In BothEdited it equals neither, so one upload is queued.
INSTANTIATE_TEST_SUITE_P(
    LockEnds, LockEnd,
    ::testing::Values(LockEndRow{"NothingChanged", "", "", 0}, LockEndRow{"DiskEdited", "", "edited", 1},
                      LockEndRow{"BothEdited", "new on the platform", "edited", 1},
                      LockEndRow{"DiskEditedLikeThePlatform", "same text", "same text", 0}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
