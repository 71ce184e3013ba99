// The download sequence and the block rebuild against the fake platform: a
// remote file reaches its folder with badge Ok, the rules that stop a
// download leave their error kinds, and a rebuild from an older copy asks
// the platform only for the sub-blocks it lacks.
#include "MiscClasses/appfilesystem.h"
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/internationalizationmanager.h"
#include "api/downloadresult.h"
#include "engine/workers/block_download.h"
#include "engine/workers/download_sequence.h"
#include "model/FileLockRecord.h"
#include "model/RemoteEventEntity.h"
#include "resources/resources_init.h"
#include "tests/engine/workers/worker_fixture.h"
#include "tests/support/case_name.h"

#include <QString>
#include <boost/regex.hpp>
#include <filesystem>
#include <sys/stat.h>

namespace workertest {
namespace RUVED_UNITY_ID {
namespace {

// The conflict word comes from the language files.
void load_languages()
{
    // The resources come first, then the languages read from them, then the choice of one. English
    // gives the word Conflict that the expected names below contain.
    init_ruved_resources();
    internationalizationmanager::get_instance()->load_static_langs();
    internationalizationmanager::get_instance()->set_language("en");
}

// Counts two of the notices a transfer sends to its services. The counters are atomic so that a
// notice may come from a worker's thread while the test holds the object.
class CountingServices : public RecordingServices
{
public:
    void hidden_download_finished() override { ++hidden_finished; }
    void insufficient_local_storage() override { ++space_lacking; }
    std::atomic<int> hidden_finished{0};
    std::atomic<int> space_lacking{0};
};

class DownloadTest : public WorkerTest
{
protected:
    // Fills the slots a worker takes its services, block engine and download sequence from. The
    // members counting and free_bytes have initialisers in the class, so they are ready before
    // this body runs.
    DownloadTest()
    {
        worker_services_slot().install(counting);
        block_download_engine_slot().install(std::make_shared<block_download_product>());
        // The sequence gets its free-space figure from this callback instead of the real disk. It
        // reads free_bytes at each call, so a test can change the space after the fixture is
        // built.
        worker_download_sequence_slot().install(
            std::make_shared<download_sequence>([this](const std::string&, std::uint64_t& bytes) {
                bytes = free_bytes.load();
                return true;
            }));
        load_languages();
    }
    ~DownloadTest() override
    {
        // The installed sequence holds a callback that points to this fixture, so it is taken out
        // before free_bytes goes away.
        worker_download_sequence_slot().install(nullptr);
        block_download_engine_slot().install(nullptr);
    }

    // Describes a file added at the task's root, without a target record. Tests that need a record
    // unlike the platform's build one with node_of and attach it with setTarget before the
    // download.
    QSharedPointer<RemoteEventEntity> event_for(std::uint64_t id, const std::string& name)
    {
        QSharedPointer<RemoteEventEntity> event(new RemoteEventEntity(RemoteEventEntity::Platform));
        event->setEventType(RemoteEventEntity::AddFile);
        event->setTaskId(block_task);
        event->setTargetId(static_cast<long long>(id));
        event->setParentId(root());
        event->setFileName(name);
        event->setParentFolderPath(base);
        event->setFullPath(base + "/" + name);
        return event;
    }

    // Runs one download on a worker; its result.
    bool download(const QSharedPointer<RemoteEventEntity>& event)
    {
        // Each call uses a worker of its own, while the caller keeps the event and can read its
        // error type and target after the worker is gone.
        FileTransferThread worker;
        EXPECT_TRUE(worker.setRemoteEvent(event));
        return run(worker);
    }

    // Copies what the platform holds now into a record the caller owns and may alter, for example
    // with a wrong hash or a lock. The id must be in the platform's tree, and the parent is set to
    // the root.
    std::unique_ptr<FileInfoCustom> node_of(std::uint64_t id)
    {
        auto file = std::make_unique<FileInfoCustom>();
        const ruvedtest::PlatformNode node = *platform.tree().node(id);
        file->id = static_cast<long long>(id);
        file->parent_id = root();
        file->name = node.name;
        file->size = node.size();
        file->hash = node.md5();
        return file;
    }

    // Ranged reads of the file and the number of intervals each asked for.
    std::vector<std::size_t> ranged_reads(std::uint64_t id) const
    {
        std::vector<std::size_t> out;
        for (const RecordedRequest& request :
             platform.requests_to("/api/file/" + std::to_string(id) + "/download"))
            if (request.method == "GET" && request.has_header("Range")) {
                // Intervals in a Range header are separated by commas, so one comma means two
                // intervals and none means one.
                const std::string range = request.header("Range");
                out.push_back(static_cast<std::size_t>(std::count(range.begin(), range.end(), ',')) + 1);
            }
        return out;
    }
    // Adds one for each HEAD on the download route; the comparison gives 0 or 1.
    std::size_t heads(std::uint64_t id) const
    {
        std::size_t n = 0;
        for (const RecordedRequest& request :
             platform.requests_to("/api/file/" + std::to_string(id) + "/download"))
            n += request.method == "HEAD";
        return n;
    }

    // The test keeps this handle to the same object that is installed in the slot, and reads the
    // counters through it.
    std::shared_ptr<CountingServices> counting = std::make_shared<CountingServices>();
    // One tebibyte by default, so that lack of space plays no part unless a test lowers the
    // figure.
    std::atomic<std::uint64_t> free_bytes{std::uint64_t{1} << 40};
};

TEST_F(DownloadTest, NewRemoteFileArrivesWithBadgeOkAndJoinsTheTrees)
{
    start_task();
    const std::string content = random_content(3 * MiB + 999, 3);
    const std::uint64_t id =
        platform.tree().add_file(account.roots.front(), "report.pdf", content, account.id);
    const auto event = event_for(id, "report.pdf");

    EXPECT_TRUE(download(event));

    const std::string path = base + "/report.pdf";
    EXPECT_EQ(read_file(path), content);
    EXPECT_EQ(badge(path), FileStatus::Ok);
    // The trees resolve the platform id to the local path, which shows that the file was recorded
    // and not merely written.
    EXPECT_EQ(
        folders_manager::get_instance()->get_file_absolute_path(block_task, static_cast<long long>(id), true),
        path);
    EXPECT_TRUE(free_path(path));
}

// The pool's turn is taken just before the bytes move and goes back as soon
// as they are in, before the temporary file is closed and checked and the
// file put in place and the trees brought up to date, so the next transfer
// overlaps that work.
TEST_F(DownloadTest, TheTurnCoversTheBytesAndEndsBeforeTheFileIsInPlace)
{
    start_task();
    const std::string content = random_content(70 * 1024, 4);
    const std::uint64_t id =
        platform.tree().add_file(account.roots.front(), "notes.txt", content, account.id);
    const std::string path = base + "/notes.txt";
    const std::string route = "/api/file/" + std::to_string(id) + "/download";
    int turn_begins = 0;
    int turn_ends = 0;
    std::size_t requests_at_turn_begin = 0;
    std::size_t requests_at_turn_end = 0;
    // This value and the two after it start as what the checks below reject, so a callback that
    // never ran cannot pass for a right answer.
    bool in_place_at_turn_end = true;
    bool temporary_free_at_turn_end = true;
    std::string known_at_turn_end = "not called";
    FileTransferThread worker;
    ASSERT_TRUE(worker.setRemoteEvent(event_for(id, "notes.txt")));
    worker.setTurn(
        [&] {
            ++turn_begins;
            // Counts the requests already made on the file's download route when the turn is
            // granted; the expected 0 means that nothing is asked of it beforehand.
            requests_at_turn_begin = platform.requests_to(route).size();
            return true;
        },
        [&] {
            ++turn_ends;
            requests_at_turn_end = platform.requests_to(route).size();
            in_place_at_turn_end = std::filesystem::exists(path);
            fileaccess other;
            // Tries to take the temporary file, which is named after the id, for exclusive use.
            // The attempt has to fail while the download still has it open; the handle is closed
            // at once so that the probe itself cannot stand in the download's way.
            temporary_free_at_turn_end =
                other.open(filesystem::get_downloads_tmp_folder() + std::to_string(id),
                           fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE, filecreatemode::OPEN_EXISTING);
            other.close();
            known_at_turn_end = folders_manager::get_instance()->get_file_absolute_path(
                block_task, static_cast<long long>(id), true);
        });

    EXPECT_TRUE(run(worker));

    EXPECT_EQ(turn_begins, 1);
    EXPECT_EQ(requests_at_turn_begin, 0u);
    EXPECT_EQ(turn_ends, 1);
    EXPECT_GE(requests_at_turn_end, 1u) << "the bytes travelled within the turn";
    EXPECT_FALSE(in_place_at_turn_end);
    EXPECT_FALSE(temporary_free_at_turn_end) << "the temporary file was still the download's";
    // An empty path means that the trees did not know the id yet, so they are updated after the
    // turn has been given back.
    EXPECT_EQ(known_at_turn_end, "");
    EXPECT_EQ(read_file(path), content);
    EXPECT_EQ(
        folders_manager::get_instance()->get_file_absolute_path(block_task, static_cast<long long>(id), true),
        path);
}

// The temporary file of a new download is made before the turn is waited
// for, private, and its download holds it from then until its bytes are in.
TEST_F(DownloadTest, TheNewTemporaryFileIsHeldByItsDownloadWhileTheTurnIsAwaited)
{
    start_task();
    const std::string content = random_content(70 * 1024, 7);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "held.txt", content, account.id);
    const std::string tmp = filesystem::get_downloads_tmp_folder() + std::to_string(id);
    bool present = false;
    unsigned int mode = 0;
    // Starts as true, the answer the test rejects, so the check also fails if the turn is never
    // asked for.
    bool taken_elsewhere = true;
    FileTransferThread worker;
    ASSERT_TRUE(worker.setRemoteEvent(event_for(id, "held.txt")));
    worker.setTurn(
        [&] {
            struct stat info = {};
            // lstat does not follow links, so a symbolic link under this name would not count as
            // the regular file expected here.
            present = ::lstat(tmp.c_str(), &info) == 0 && S_ISREG(info.st_mode);
            // Keeps the permission bits and drops the file type, so that the value can be compared
            // with 0600: read and write for the owner, nothing for others.
            mode = info.st_mode & 07777;
            fileaccess other;
            taken_elsewhere = other.open(tmp, fileopenmode::READ_WRITE, filesharemode::EXCLUSIVE,
                                         filecreatemode::OPEN_EXISTING);
            other.close();
            return true;
        },
        [] {});

    EXPECT_TRUE(run(worker));

    EXPECT_TRUE(present);
    EXPECT_EQ(mode, 0600u);
    EXPECT_FALSE(taken_elsewhere) << "the download holds its temporary file";
    EXPECT_EQ(read_file(base + "/held.txt"), content);
    // The temporary name is gone once the file is in place.
    EXPECT_FALSE(std::filesystem::exists(tmp));
}

// A download the platform refuses gives its turn back too.
TEST_F(DownloadTest, TheTurnEndsWhenTheTransferFails)
{
    start_task();
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "gone.txt", "bytes", account.id);
    // Every GET of the file's content is answered with 500, so the failure comes after the turn
    // was granted.
    platform.script_always("GET", "/api/file/{id}/download", FaultStep::answer(500));
    int turn_ends = 0;
    FileTransferThread worker;
    ASSERT_TRUE(worker.setRemoteEvent(event_for(id, "gone.txt")));
    worker.setTurn([] { return true; }, [&] { ++turn_ends; });

    EXPECT_FALSE(run(worker));

    // Exactly one: a missing end would keep the turn from the next transfer, and a second would
    // give back a turn that is not held.
    EXPECT_EQ(turn_ends, 1);
}

// A download interrupted while it waits for its turn moves no byte and
// leaves no badge.
TEST_F(DownloadTest, ATurnGivenUpEndsTheDownloadWithoutTransfer)
{
    start_task();
    const std::uint64_t id =
        platform.tree().add_file(account.roots.front(), "later.txt", "bytes", account.id);
    int turn_ends = 0;
    FileTransferThread worker;
    ASSERT_TRUE(worker.setRemoteEvent(event_for(id, "later.txt")));
    // The first callback refuses the turn. As none was taken, the second must not run, or it would
    // give back something the download never had.
    worker.setTurn([] { return false; }, [&] { ++turn_ends; });

    EXPECT_FALSE(run(worker));

    EXPECT_EQ(turn_ends, 0);
    EXPECT_TRUE(platform.requests_to("/api/file/" + std::to_string(id) + "/download").empty());
    EXPECT_FALSE(std::filesystem::exists(base + "/later.txt"));
    // The temporary file is made before the turn is awaited, so giving up has to remove it again.
    EXPECT_FALSE(std::filesystem::exists(filesystem::get_downloads_tmp_folder() + std::to_string(id)))
        << "no temporary file left behind";
    EXPECT_EQ(badge(base + "/later.txt"), 0);
}

TEST_F(DownloadTest, FileHeldNowhereLocallyTravelsInOneReadWithoutBlockDigests)
{
    start_task();
    const std::string content = random_content(3 * MiB + 7, 5);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "new.bin", content, account.id);

    EXPECT_TRUE(download(event_for(id, "new.bin")));

    EXPECT_EQ(read_file(base + "/new.bin"), content);
    // Every block travels: the platform's digests would not change that.
    EXPECT_TRUE(platform.requests_to("/api/hash/" + std::to_string(id)).empty());
    // One request with one interval carries all of the 3 MiB + 7 bytes.
    EXPECT_EQ(ranged_reads(id), std::vector<std::size_t>{1});
    EXPECT_EQ(badge(base + "/new.bin"), FileStatus::Ok);
}

TEST_F(DownloadTest, FileHeldNowhereLocallyIsStillCheckedByItsMd5)
{
    start_task();
    const std::string content = random_content(100, 6);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "odd.bin", content, account.id);
    auto node = node_of(id);
    // The bytes the platform sends are right; only the hash in the record is wrong. A mismatch can
    // then come from nothing but the final comparison.
    node->hash = md5_text("another content");

    // Calls the block download directly, without a worker, so that its own result can be checked.
    // The name must not appear in the folder, as the content failed its check.
    EXPECT_EQ(api->download_file_by_blocks(base + "/odd.bin", node.get(), block_task, false, true),
              downloadresult::ChecksumMismatch);
    EXPECT_FALSE(boost::filesystem::exists(base + "/odd.bin"));
}

TEST_F(DownloadTest, EventTargetIsCopiedNotHandedOver)
{
    start_task();
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "a.txt", "hello", account.id);
    const auto event = event_for(id, "a.txt");
    // The record passes from the unique pointer to the event, which is its only owner when the
    // download starts.
    event->setTarget(std::shared_ptr<BaseFileInfo>(node_of(id).release()));

    EXPECT_TRUE(download(event));

    // The event still owns a node of its own after the lists took theirs.
    ASSERT_NE(event->getFileTarget(), nullptr);
    EXPECT_EQ(event->getFileTarget()->name, "a.txt");
    EXPECT_EQ(read_file(base + "/a.txt"), "hello");
}

TEST_F(DownloadTest, LowFreeSpaceStopsBeforeAnyTransferWithErrorSixteen)
{
    start_task();
    const std::uint64_t id =
        platform.tree().add_file(account.roots.front(), "big.bin", random_content(2 * MiB, 4), account.id);
    // The free space equals the file's size exactly and is still refused, so the rule asks for
    // more room than the file alone takes.
    free_bytes = 2 * MiB;
    const auto event = event_for(id, "big.bin");

    EXPECT_FALSE(download(event));

    EXPECT_EQ(event->getErrorType(), 16);
    EXPECT_EQ(counting->space_lacking.load(), 1);
    // The refusal comes before any content is asked for, and the path is free again afterwards.
    EXPECT_TRUE(ranged_reads(id).empty());
    EXPECT_FALSE(boost::filesystem::exists(base + "/big.bin"));
    EXPECT_TRUE(free_path(base + "/big.bin"));
}

TEST_F(DownloadTest, BusyDestinationFailsWithErrorThirtyOneAndNoBadge)
{
    start_task();
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "held.txt", "x", account.id);
    const std::string path = base + "/held.txt";
    // Takes the lock an upload would hold on the destination, and keeps it until the download has
    // returned, so the worker finds the path busy throughout.
    ASSERT_TRUE(internal_locks::get_instance()->lock(path, internal_locks::upload));
    const auto event = event_for(id, "held.txt");

    EXPECT_FALSE(download(event));

    internal_locks::get_instance()->unlock(path);
    EXPECT_EQ(event->getErrorType(), 31);
    EXPECT_EQ(badge(path), 0);
}

// A file deleted on disk after it was synchronised, while an edit event
// of it is handled: only a new version on the platform brings it back.
struct EditOfADeletedFileCase
{
    const char* name;
    // Says whether the platform gets a second version between the local deletion and the edit
    // event; brought_back is whether the file must then exist again.
    bool platform_changed;
    bool brought_back;
};

class EditOfADeletedFile : public DownloadTest, public ::testing::WithParamInterface<EditOfADeletedFileCase>
{
};

TEST_P(EditOfADeletedFile, OnlyANewVersionComesBack)
{
    start_task();
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "report.txt", "v1", account.id);
    // A first real download puts version v1 in the trees and on disk. Without it the later removal
    // would not look like the deletion of a synchronised file.
    ASSERT_TRUE(download(event_for(id, "report.txt")));
    const std::string path = base + "/report.txt";
    ASSERT_TRUE(std::filesystem::remove(path));
    if (GetParam().platform_changed) {
        // Written after the first download, so the trees still hold v1 while the platform has v2;
        // that difference is what brings the file back.
        ASSERT_TRUE(platform.tree().write_file(id, "v2 from someone else", "someone else"));
    }
    const auto edit = event_for(id, "report.txt");
    edit->setEventType(RemoteEventEntity::ModFile);

    // True in both cases: leaving the file deleted is a finished event, not a failed one.
    EXPECT_TRUE(download(edit));

    EXPECT_EQ(std::filesystem::exists(path), GetParam().brought_back);
    if (GetParam().brought_back) {
        EXPECT_EQ(read_file(path), "v2 from someone else");
    } else {
        EXPECT_EQ(badge(path), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EditOfADeletedFile,
    ::testing::Values(EditOfADeletedFileCase{"SameVersionAsTheTreesHoldStaysDeleted", false, false},
                      EditOfADeletedFileCase{"NewVersionOnThePlatformComesBack", true, true}),
    ruvedtest::CaseName());

TEST_F(DownloadTest, UnreadableRemoteLockFinishesWithErrorTwenty)
{
    start_task();
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "locked.txt", "x", account.id);
    const auto event = event_for(id, "locked.txt");
    auto node = node_of(id);
    // Adds a lock that belongs to someone else and forbids reading. The record is attached to the
    // event, so the worker meets the lock there.
    node->lock = new FileLockRecord();
    node->lock->owner_id = "someone";
    node->lock->readable = false;
    event->setTarget(std::shared_ptr<BaseFileInfo>(node.release()));

    // The result is true although nothing is fetched: the event is finished, and error 20 on it
    // tells why there is no file.
    EXPECT_TRUE(download(event));

    EXPECT_EQ(event->getErrorType(), 20);
    EXPECT_FALSE(boost::filesystem::exists(base + "/locked.txt"));
}

TEST_F(DownloadTest, NameFromThePlatformThatLeavesItsFolderIsRefused)
{
    start_task();
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "ok.txt", "x", account.id);
    const auto event = event_for(id, "ok.txt");
    auto node = node_of(id);
    // The event itself still says ok.txt; only the record's name climbs out of the folder, so the
    // refusal has to come from looking at the record.
    node->name = "../escape.txt";
    event->setTarget(std::shared_ptr<BaseFileInfo>(node.release()));

    EXPECT_FALSE(download(event));

    EXPECT_FALSE(boost::filesystem::exists(folder.child("escape.txt")));
}

TEST_F(DownloadTest, LocalNameInAnotherNormalisationIsKeptAsAConflictCopy)
{
    const std::string nfd = "Cafe\xcc\x81.txt"; // "Café.txt", decomposed
    const std::string nfc = "Caf\xc3\xa9.txt";
    const std::string local_content = "edited here";
    // The recorded hash is that of another content than the one on disk, which marks the local
    // file as edited since it was synchronised. That edit must survive the download.
    start_task({{nfd, 999, md5_text("older")}});
    local(nfd, local_content);
    const std::uint64_t id =
        platform.tree().add_file(account.roots.front(), nfc, "from the platform", account.id);
    const auto event = event_for(id, nfc);

    EXPECT_TRUE(download(event));

    EXPECT_EQ(read_file(base + "/" + nfc), "from the platform");
    // The time of the conflict is not known to the test, so the pattern fixes only the shape of
    // the stamp: day, month and year, then hours, minutes and seconds, all with dots. The stem is
    // in the composed form, as the platform spells it.
    const boost::regex aside("Caf\xc3\xa9 Conflict \\d\\d\\.\\d\\d\\.\\d{4} \\d\\d\\.\\d\\d\\.\\d\\d\\.txt");
    bool found = false;
    // Goes through the folder because the exact name cannot be built beforehand; the copy found
    // must hold the local edit, not the platform's text.
    for (boost::filesystem::directory_iterator it(base), end; it != end; ++it)
        if (boost::regex_match(it->path().filename().string(), aside)) {
            found = true;
            EXPECT_EQ(read_file(it->path().string()), local_content);
        }
    EXPECT_TRUE(found);
    // The download succeeds and the error type still records that a copy was set aside.
    EXPECT_EQ(event->getErrorType(), 27);
}

// remote is the name on the platform, existing the full path of the local file, and expected the
// name that this file is given when it is set aside.
struct conflict_case
{
    std::string name;
    std::string remote;
    std::string existing;
    std::string expected;
};

class ConflictName : public ::testing::TestWithParam<conflict_case>
{
};

TEST_P(ConflictName, IsStemWordStampAndLocalExtension)
{
    load_languages();
    // The stamp is passed in, so the result does not depend on the clock.
    EXPECT_EQ(download_sequence::conflict_name(GetParam().remote, GetParam().existing, "03.04.2025 10.20.30"),
              GetParam().expected);
}

// The name is split at its last dot only: a.tar.gz gives the stem a.tar and the extension gz, so
// the word and the stamp go between them. README has no dot and ends with the stamp.
INSTANTIATE_TEST_SUITE_P(Names, ConflictName,
                         ::testing::Values(conflict_case{"WithExtension", "report.pdf", "/t/report.pdf",
                                                         "report Conflict 03.04.2025 10.20.30.pdf"},
                                           conflict_case{"WithoutDot", "README", "/t/README",
                                                         "README Conflict 03.04.2025 10.20.30"},
                                           conflict_case{"SeveralDots", "a.tar.gz", "/t/a.tar.gz",
                                                         "a.tar Conflict 03.04.2025 10.20.30.gz"}),
                         ruvedtest::CaseName());

// --- Rebuild ---

constexpr std::size_t SubBlock = 65536;

// Alters one byte in each listed sub-block, which is enough to change its digest. XOR with a value
// other than zero cannot leave the byte as it was, and the length stays the same. For sub-block 4
// the byte is at 4 * 65536 + 1000 = 263144, which must lie inside the content.
std::string with_changed_sub_blocks(std::string content, const std::vector<std::size_t>& blocks)
{
    for (const std::size_t b : blocks)
        content[b * SubBlock + 1000] ^= 0x33;
    return content;
}

// An older copy on disk, the newer version on the platform shifted by an
// insertion at the start, with some sub-blocks changed besides.
struct shifted
{
    std::string older;
    std::string newer;
};

// The insertion is 100 bytes and the older copy 16 MiB less 100, so the newer version is exactly
// 16 MiB, or 256 sub-blocks. Unchanged content sits 100 bytes further on than in the older copy,
// so it cannot be found by comparing equal offsets. The indices in changed refer to the newer
// version and must be below 256.
shifted shifted_versions(const std::vector<std::size_t>& changed, unsigned seed)
{
    shifted out;
    const std::size_t size = 16 * MiB;
    const std::string insertion = random_content(100, seed + 1);
    out.older = random_content(size - insertion.size(), seed);
    out.newer = with_changed_sub_blocks(insertion + out.older, changed);
    return out;
}

class RebuildTest : public DownloadTest
{
protected:
    // The older version known to both trees and on disk, the newer on the platform.
    std::uint64_t prepare(const shifted& versions, const std::string& name)
    {
        // The file is added with the older content and then overwritten, so that both versions
        // have the same id.
        const std::uint64_t id =
            platform.tree().add_file(account.roots.front(), name, versions.older, account.id);
        platform.tree().write_file(id, versions.newer, account.id);
        // The task starts with the id and the hash of the older version, and the same bytes go to
        // disk next; the local copy therefore counts as unedited and can serve as a source for the
        // rebuild.
        start_task({{name, id, md5_text(versions.older)}});
        local(name, versions.older);
        return id;
    }
};

TEST_F(RebuildTest, FortyFiveIsolatedMissingSubBlocksTakeThreeRequests)
{
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < 45; ++i)
        changed.push_back(i * 4); // sub-block 0 holds the insertion itself
    const shifted versions = shifted_versions(changed, 41);
    const std::uint64_t id = prepare(versions, "shifted.bin");

    EXPECT_TRUE(download(event_for(id, "shifted.bin")));

    EXPECT_EQ(read_file(base + "/shifted.bin"), versions.newer);
    // Every fourth sub-block is missing, so no two ranges touch and each needs an interval of its
    // own. A request carries at most 20 of them: 45 becomes 20, 20 and 5.
    EXPECT_EQ(ranged_reads(id), (std::vector<std::size_t>{20, 20, 5}));
    EXPECT_EQ(badge(base + "/shifted.bin"), FileStatus::Ok);
}

TEST_F(RebuildTest, OneHundredSixtyOneAdjacentMissingSubBlocksTakeTwoRequests)
{
    std::vector<std::size_t> changed;
    for (std::size_t i = 0; i < 161; ++i)
        changed.push_back(i);
    // Sub-blocks 0 to 160 are missing without a gap, so their ranges join into one run of 161 *
    // 65536 = 10551296 bytes.
    const shifted versions = shifted_versions(changed, 42);
    const std::uint64_t id = prepare(versions, "run.bin");

    EXPECT_TRUE(download(event_for(id, "run.bin")));

    EXPECT_EQ(read_file(base + "/run.bin"), versions.newer);
    EXPECT_EQ(ranged_reads(id), (std::vector<std::size_t>{1, 1}));
    const auto reads = platform.requests_to("/api/file/" + std::to_string(id) + "/download");
    std::vector<std::string> ranges;
    for (const RecordedRequest& r : reads)
        if (r.has_header("Range"))
            ranges.push_back(r.header("Range"));
    ASSERT_EQ(ranges.size(), 2u);
    EXPECT_EQ(ranges[0], "bytes=0-10485759");
    // The run is cut at 10 MiB: 160 sub-blocks end at byte 10485759, and the last one travels
    // alone as 65536 bytes. Range ends are inclusive, hence the 9 and the 5 at the end.
    EXPECT_EQ(ranges[1], "bytes=10485760-10551295");
}

TEST_F(RebuildTest, AllLocalRebuildSendsOneHeadAndNoRangedRead)
{
    // The newer version is the older one with its two halves swapped.
    shifted same;
    // Each half of 8 MiB is 128 whole sub-blocks, so sub-block 0 of the newer version is sub-block
    // 128 of the older. Everything needed is on disk, only elsewhere.
    same.older = random_content(16 * MiB, 43);
    same.newer = same.older.substr(8 * MiB) + same.older.substr(0, 8 * MiB);
    const std::uint64_t id = prepare(same, "swap.bin");

    EXPECT_TRUE(download(event_for(id, "swap.bin")));

    EXPECT_EQ(read_file(base + "/swap.bin"), same.newer);
    EXPECT_TRUE(ranged_reads(id).empty());
    EXPECT_EQ(heads(id), 1u);
}

TEST_F(RebuildTest, Md5MismatchGivesRebuildFourDownloadFiveAndErrorTwentyNine)
{
    start_task();
    const std::string content = random_content(2 * MiB + 5, 44);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "bad.bin", content, account.id);
    auto node = node_of(id);
    // The platform serves the right bytes, and only the record's hash is false. The same mismatch
    // is then followed through three levels: the rebuild, the block download and the worker.
    node->hash = md5_text("something else");

    // The rebuild itself.
    const std::string tmp = folder.child("rebuild.tmp");
    write_file(tmp, "");
    block_download_product product;
    // An empty local list means that no block is held here, so the plan has to obtain the whole
    // content.
    const md5hashlist none;
    std::unique_ptr<md5hashlist> remote(api->get_md5_hashes(static_cast<long long>(id)));
    ASSERT_TRUE(remote);
    // The plan is released through free_action_list rather than a plain delete, so the deleter
    // must go with the pointer.
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(
        product.generate_download_actions(none, *remote, tmp, content.size(), static_cast<long long>(id),
                                          *api),
        &free_action_list);
    ASSERT_TRUE(actions);
    // The temporary file is passed as both the first and the second path, and the expected hash as
    // text. The content is complete, so Md5Mismatch is about the hash and not about missing bytes.
    EXPECT_EQ(product.build_file(tmp, tmp, node->hash.str(), content.size(), *actions,
                                 static_cast<long long>(id), *api, nullptr, true),
              block_download_engine::Md5Mismatch);

    // The block download and the worker's sequence.
    EXPECT_EQ(api->download_file_by_blocks(base + "/bad.bin", node.get(), block_task, false, true),
              downloadresult::ChecksumMismatch);
    const auto event = event_for(id, "bad.bin");
    // The record moves to the event only here, after the direct call above has finished with it.
    // The worker thus meets the same false hash.
    event->setTarget(std::shared_ptr<BaseFileInfo>(node.release()));
    EXPECT_FALSE(download(event));
    EXPECT_EQ(event->getErrorType(), 29);
    EXPECT_EQ(event->getTarget(), nullptr) << "the retry reads the platform's record again";
    EXPECT_FALSE(boost::filesystem::exists(base + "/bad.bin"));
}

// The platform's record gives a size shorter than its block list: no action is
// planned past the end of the file.
TEST_F(RebuildTest, NoActionIsPlannedPastTheEndOfTheFile)
{
    start_task();
    const std::string content = random_content(2 * MiB + 5, 46);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "long.bin", content, account.id);
    const std::string tmp = folder.child("short.tmp");
    write_file(tmp, "");
    block_download_product product;
    std::unique_ptr<md5hashlist> remote(api->get_md5_hashes(static_cast<long long>(id)));
    ASSERT_TRUE(remote);
    // The claimed size is 65636 bytes, 100 into the second sub-block, while the platform's block
    // list covers 2 MiB + 5.
    const std::uint64_t size = SubBlock + 100;
    std::unique_ptr<blockactionlist, void (*)(blockactionlist*)> actions(
        product.generate_missing_parts_actions(*remote, md5hashlist(), tmp, size, static_cast<long long>(id),
                                               *api),
        &free_action_list);
    ASSERT_TRUE(actions);
    // Without this an empty plan would pass, as the loop below would have nothing to check.
    EXPECT_FALSE(actions->empty());
    for (const blockactionbase* action : *actions) {
        if (action->get_type() == blockactionbase::ADD) {
            const auto* add = static_cast<const baaddblock*>(action);
            EXPECT_LT(add->position, size);
            // An added block that starts at 65536 may be at most 100 bytes long; a full sub-block
            // would run past the size.
            EXPECT_LE(add->position + add->length, size);
        } else if (action->get_type() == blockactionbase::COPY_SUB) {
            // Only the start is checked for a copied sub-block: index 1 starts at 65536 and is
            // allowed, index 2 would start at 131072 and is not.
            EXPECT_LT(std::uint64_t{static_cast<const bacopysubblock*>(action)->index} * SubBlock, size);
        }
    }
}

TEST_F(RebuildTest, LongerLeftoverTemporaryFileIsCutToTheVersionSize)
{
    start_task();
    const std::string content = random_content(MiB + 10, 45);
    const std::uint64_t id =
        platform.tree().add_file(account.roots.front(), "short.bin", content, account.id);
    // An earlier attempt left a longer temporary file whose first block is right.
    write_file(filesystem::get_downloads_tmp_folder() + std::to_string(id),
               content + std::string(3 * MiB, 'z'));

    // The temporary file is named after the id, so this download meets the leftover of 4 MiB + 10
    // bytes. Only the first MiB + 10 are right, and the rest has to be cut off before the check
    // and the move.
    EXPECT_TRUE(download(event_for(id, "short.bin")));

    EXPECT_EQ(read_file(base + "/short.bin"), content);
}

// ranges holds pairs of first and last byte, both included. intervals has one entry per request,
// the number of intervals that request asks for once touching ranges are joined.
struct batch_case
{
    std::string name;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    std::vector<std::size_t> intervals; // per request
};

class Batches : public ::testing::TestWithParam<batch_case>
{
};

// Makes count ranges of one sub-block each. Step 1 makes them touch; step 2 leaves a sub-block
// between neighbours, so the second range is 131072 to 196607.
std::vector<std::pair<std::uint64_t, std::uint64_t>> sub_blocks(std::size_t count, std::size_t step)
{
    std::vector<std::pair<std::uint64_t, std::uint64_t>> out;
    for (std::size_t i = 0; i < count; ++i)
        out.emplace_back(i * step * SubBlock, i * step * SubBlock + SubBlock - 1);
    return out;
}

TEST_P(Batches, GroupRangesIntoRequests)
{
    std::vector<std::size_t> got;
    // The size of a batch is its number of intervals after joining, not the number of sub-blocks
    // in it.
    for (const auto& batch : block_download_product::batches(GetParam().ranges))
        got.push_back(batch.size());
    EXPECT_EQ(got, GetParam().intervals);
}

// The first two cases show the two limits apart: 45 separate ranges split by the count of 20, and
// 161 joined ones split by the length of 10 MiB. No ranges give no request, and twenty touching
// sub-blocks, 1.25 MiB, stay below the length limit and become a single interval.
INSTANTIATE_TEST_SUITE_P(Ranges, Batches,
                         ::testing::Values(batch_case{"Isolated45", sub_blocks(45, 2), {20, 20, 5}},
                                           batch_case{"Adjacent161", sub_blocks(161, 1), {1, 1}},
                                           batch_case{"None", {}, {}},
                                           batch_case{"Adjacent20ThenIsolated", sub_blocks(20, 1), {1}}),
                         ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace workertest
