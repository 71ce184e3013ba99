// Block downloads from the fake platform: only the blocks the client lacks
// are fetched, the destination is replaced only after a last conflict check,
// and a file changed locally is kept as a conflict copy.
#include "MiscClasses/fileaccess.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/tolvaneexception.h"
#include "model/placed_file.h"
#include "tests/api/block_fixture.h"
#include "tests/api/reference_download_engine.h"

#include <boost/regex.hpp>
#include <functional>
#include <string>
#include <sys/stat.h>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

// Common ground for the download tests: it installs a reference engine, describes remote files as
// the client would receive them, and offers views of the requests, the temporary file and the task
// folder.
class BlockDownloadTest : public BlockTransferTest
{
protected:
    // The engine goes into a slot shared beyond this object, and the language is fixed because the
    // names of conflict copies are translated.
    BlockDownloadTest() : engine_double(std::make_shared<ReferenceDownloadEngine>())
    {
        block_download_engine_slot().install(engine_double);
        internationalizationmanager::get_instance()->set_language("en");
    }
    ~BlockDownloadTest() override
    {
        // Undoes the constructor's shared settings. A test may have switched the language, and an
        // engine left in the slot would serve tests that did not ask for it.
        block_download_engine_slot().install(nullptr);
        internationalizationmanager::get_instance()->set_language("en");
    }

    // Reads the node at the moment of the call, so size and hash describe the newest version
    // written. The id must exist in the tree, as the lookup is dereferenced unchecked.
    std::unique_ptr<FileInfoCustom> remote(std::uint64_t id)
    {
        auto file = std::make_unique<FileInfoCustom>();
        const PlatformNode node = *platform.tree().node(id);
        file->id = static_cast<long long>(id);
        file->name = node.name;
        file->size = node.size();
        file->hash = node.md5();
        return file;
    }

    int download(const std::string& path, std::uint64_t id, bool check_version = false)
    {
        // The temporary returned by remote lives until the end of this full expression, so the raw
        // pointer stays valid for the whole download and must not be kept beyond it.
        return api->download_file_by_blocks(path, remote(id).get(), block_task, check_version, false);
    }

    // Matches on the path alone, so HEAD requests are returned along with ranged GETs. Tests that
    // care look at the method.
    std::vector<RecordedRequest> ranged_reads(std::uint64_t id) const
    {
        return platform.requests_to("/api/file/" + std::to_string(id) + "/download");
    }

    // The temporary file is named after the remote id alone, not after the destination, so two
    // downloads of one file meet at the same path.
    std::string temporary(std::uint64_t id) const
    {
        return filesystem::get_downloads_tmp_folder() + std::to_string(id);
    }

    std::vector<std::string> names() const
    {
        std::vector<std::string> out;
        for (boost::filesystem::directory_iterator it(base), end; it != end; ++it)
            out.push_back(it->path().filename().string());
        // Directory iteration has no defined order, so the names are sorted to allow comparison
        // with a fixed list.
        std::sort(out.begin(), out.end());
        return out;
    }

    // Kept alongside the slot so that tests can ask how many bytes were really fetched.
    std::shared_ptr<ReferenceDownloadEngine> engine_double;
};

// Changes one byte in each listed 1 MiB block and keeps the length. XOR with a nonzero value
// cannot leave the byte as it was. Blocks 2 and 5 are touched at offsets 2097229 and 5242957, and
// a listed block must hold at least 78 bytes.
std::string changed_blocks(std::string content, std::initializer_list<std::size_t> blocks)
{
    for (const std::size_t block : blocks)
        content[block * MiB + 77] ^= 0x5a;
    return content;
}

TEST_F(BlockDownloadTest, OlderLocalVersionFetchesOnlyTheChangedBlocks)
{
    const std::string older = random_content(8 * MiB + 4321, 21);
    const std::string newer = changed_blocks(older, {2, 5});
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "doc.bin", older, account.id);
    platform.tree().write_file(id, newer, account.id);
    // Records the older hash as the version last synchronised, so the local file counts as
    // outdated rather than as a local change.
    start_task({{"doc.bin", id, md5_text(older)}});
    const std::string path = local("doc.bin", older);

    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_TRUE(read_file(path) == newer);
    const std::vector<RecordedRequest> reads = ranged_reads(id);
    ASSERT_EQ(reads.size(), 1u);
    // Blocks count from zero and ranges include both ends: block 2 runs from 2 x 1048576 = 2097152
    // to 3145727, block 5 from 5242880 to 6291455. Both go into a single request.
    EXPECT_EQ(reads[0].header("Range"), "bytes=2097152-3145727,5242880-6291455");
    EXPECT_EQ(engine_double->fetched(), 2 * MiB);
    EXPECT_FALSE(boost::filesystem::exists(temporary(id)));
    const std::vector<ruvedtest::counter_event> counters = engine->counters();
    EXPECT_FALSE(counters.empty());
    // Progress is reported against the destination, not against the temporary file the bytes are
    // written to.
    for (const ruvedtest::counter_event& counter : counters)
        EXPECT_EQ(counter.path, path);
}

// With neither a local copy nor a temporary file to start from, every byte has to travel,
// including the final block of only 10 bytes.
TEST_F(BlockDownloadTest, NewFileIsFetchedWhole)
{
    const std::string content = random_content(3 * MiB + 10, 22);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "new.bin", content, account.id);
    start_task();
    const std::string path = base + "/new.bin";
    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_TRUE(read_file(path) == content);
    EXPECT_EQ(engine_double->fetched(), content.size());
}

TEST_F(BlockDownloadTest, DestinationAlreadyHoldingTheContentIsNotNeededAndDropsTheTemporaryFile)
{
    const std::string content = random_content(MiB + 1, 23);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "same.bin", content, account.id);
    start_task({{"same.bin", id, md5_text(content)}});
    // Leftover of an interrupted attempt. The matching destination makes it useless, so it has to
    // go even though nothing is downloaded.
    write_file(temporary(id), "half");
    EXPECT_EQ(download(local("same.bin", content), id), downloadresult::NotNeeded);
    EXPECT_FALSE(boost::filesystem::exists(temporary(id)));
    EXPECT_TRUE(ranged_reads(id).empty());
}

// A caller that resolved the temporary folder already hands it over: the
// download's temporary file is the one in that folder.
TEST_F(BlockDownloadTest, TemporaryFolderHandedOverIsTheOneUsed)
{
    const std::string content = random_content(MiB + 1, 24);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "same.bin", content, account.id);
    start_task({{"same.bin", id, md5_text(content)}});
    // The trailing slash is needed because the id is appended directly to the folder string.
    const std::string handed = folder.child("handed") + "/";
    ASSERT_EQ(::mkdir(handed.c_str(), 0700), 0);
    write_file(handed + std::to_string(id), "half");
    // A second leftover in the usual folder acts as a marker: if the download looked there as
    // well, this file would be gone.
    write_file(temporary(id), "half");

    EXPECT_EQ(api->download_file_by_blocks(local("same.bin", content), remote(id).get(), block_task, false,
                                           false, handed),
              downloadresult::NotNeeded);

    EXPECT_FALSE(boost::filesystem::exists(handed + std::to_string(id)));
    EXPECT_EQ(read_file(temporary(id)), "half") << "the usual folder is not looked at";
}

TEST_F(BlockDownloadTest, RangeAnswerThatDiffersIsRefusedAndNothingChanges)
{
    const std::string older = random_content(4 * MiB, 24);
    const std::string newer = changed_blocks(older, {1});
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "r.bin", older, account.id);
    platform.tree().write_file(id, newer, account.id);
    start_task({{"r.bin", id, md5_text(older)}});
    const std::string path = local("r.bin", older);
    // Block 1 is the one that differs, so bytes 1048576 to 2097151 are needed, yet this answer
    // brings block 0. The status, length and total of 4194304 are all plausible, leaving the range
    // as the sign that the data must not be used.
    FaultStep wrong = FaultStep::answer(206, std::string(MiB, 'x'));
    wrong.headers = {{"Content-Range", "bytes 0-1048575/4194304"}};
    platform.script("GET", "/api/file/{id}/download", {wrong});

    EXPECT_EQ(download(path, id), downloadresult::Failed);
    EXPECT_TRUE(read_file(path) == older);
    EXPECT_TRUE(engine->counters().empty());             // every announced change withdrawn
    // The single scripted answer is spent, so the fake now serves the real bytes.
    EXPECT_EQ(download(path, id), downloadresult::Done); // the next attempt resumes
    EXPECT_TRUE(read_file(path) == newer);
}

TEST_F(BlockDownloadTest, FetchingOnThePlatformLeavesWithTypeNineteenAndNoTemporaryFile)
{
    const std::string content = random_content(2 * MiB, 25);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "f.bin", content, account.id);
    start_task();
    const std::string path = base + "/f.bin";
    // One 409 stands for a platform that is still fetching the file itself. It leaves as an
    // exception rather than a result, so the caller can tell it from a failed transfer.
    platform.script_statuses("GET", "/api/file/{id}/download", {409});
    try {
        download(path, id);
        // Reached only if download returns normally. Without it, a missing exception would let the
        // test pass this point unnoticed.
        ADD_FAILURE() << "no exception";
    } catch (const tolvaneexception& e) {
        EXPECT_EQ(e.get_type(), 19);
    }
    EXPECT_FALSE(boost::filesystem::exists(temporary(id)));
    EXPECT_FALSE(boost::filesystem::exists(path));
    EXPECT_TRUE(engine->counters().empty());
    // The refused attempt left nothing behind, so the same call succeeds once the platform answers
    // normally.
    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_TRUE(read_file(path) == content);
}

// A local file the platform does not know is kept as a conflict copy.
struct DownloadConflictCase
{
    std::string name;
    // The language set before the download, and below it the word expected in the conflict copy's
    // name.
    std::string language;
    std::string word;
};
API_CASE_PRINTER(DownloadConflictCase)

class DownloadConflictName : public BlockDownloadTest,
                             public ::testing::WithParamInterface<DownloadConflictCase>
{
};

TEST_P(DownloadConflictName, FollowsTheDateFormat)
{
    // Overrides the English set by the fixture's constructor; its destructor sets English again.
    internationalizationmanager::get_instance()->set_language(GetParam().language);
    const std::uint64_t id =
        platform.tree().add_file(account.roots.front(), "report.txt", "theirs", account.id);
    start_task();
    const std::string path = local("report.txt", "mine");
    // The text "mine" was never a version of this file on the platform, so it must not be
    // overwritten. This attempt only moves it aside and reports the conflict, without placing the
    // remote file.
    EXPECT_EQ(download(path, id), downloadresult::ConflictAtStart);
    const std::vector<std::string> all = names();
    ASSERT_EQ(all.size(), 1u);
    // The word and the time go between the stem and the extension, so the copy still opens as a
    // .txt file. Dots separate the digits of the time, where a colon would not be allowed in names
    // on every system.
    const boost::regex form("report " + GetParam().word + R"( \d\d\.\d\d\.\d{4} \d\d\.\d\d\.\d\d\.txt)");
    EXPECT_TRUE(boost::regex_match(all[0], form)) << all[0];
    // The next attempt finds the path free.
    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_EQ(read_file(path), "theirs");
}

INSTANTIATE_TEST_SUITE_P(Languages, DownloadConflictName,
                         ::testing::Values(DownloadConflictCase{"english", "en", "Conflict"},
                                           DownloadConflictCase{"french", "fr", "Conflit"}),
                         API_CASE_NAMES);

// The task has no record of the local file, but its content "first" is an earlier version on the
// platform. Nothing would be lost, so it is replaced without a conflict copy.
TEST_F(BlockDownloadTest, LocalFileHoldingAnOlderVersionIsOverwritten)
{
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "v.txt", "first", account.id);
    platform.tree().write_file(id, "second", account.id);
    start_task();
    const std::string path = local("v.txt", "first");
    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_EQ(read_file(path), "second");
    EXPECT_EQ(names(), std::vector<std::string>{"v.txt"});
}

TEST_F(BlockDownloadTest, LocalDuplicateIsCopiedWithASimulatedDownload)
{
    const std::string content = random_content(MiB + 99, 26);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "dup.bin", content, account.id);
    // Another file of the task, under a different id, is recorded with the same hash, so its bytes
    // can be copied instead of fetched.
    start_task({{"other.bin", 4242, md5_text(content)}});
    local("other.bin", content);
    const std::string path = base + "/dup.bin";
    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_TRUE(read_file(path) == content);
    const std::vector<RecordedRequest> reads = ranged_reads(id);
    ASSERT_EQ(reads.size(), 1u);
    // The platform still hears of the download through a HEAD request, while no content travels.
    EXPECT_EQ(reads[0].method, "HEAD");
}

// The record still promises the right hash, but the file on disk has changed since. Trusting the
// record would install the wrong bytes under the new name, so the download has to fall back to
// fetching all of them.
TEST_F(BlockDownloadTest, LocalDuplicateChangedSinceItWasRecordedIsNotInstalled)
{
    const std::string content = random_content(MiB + 99, 27);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "dup.bin", content, account.id);
    start_task({{"other.bin", 4242, md5_text(content)}});
    local("other.bin", "changed meanwhile");
    const std::string path = base + "/dup.bin";
    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_TRUE(read_file(path) == content);
    EXPECT_EQ(engine_double->fetched(), content.size()); // the block path fetched it
}

// An empty file has no blocks to fetch or build, so the destination is emptied directly and the
// platform sees just one HEAD request.
TEST_F(BlockDownloadTest, EmptyRemoteFileEmptiesTheDestinationWithoutATemporaryFile)
{
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "e.txt", "", account.id);
    start_task({{"e.txt", id, md5_text("old")}});
    const std::string path = local("e.txt", "old");
    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_EQ(read_file(path), "");
    EXPECT_FALSE(boost::filesystem::exists(temporary(id)));
    ASSERT_EQ(ranged_reads(id).size(), 1u);
    EXPECT_EQ(ranged_reads(id)[0].method, "HEAD");
}

TEST_F(BlockDownloadTest, SecondDownloadOfTheSameFileWaits)
{
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "b.bin", "bytes", account.id);
    start_task();
    // Takes the lock a running download would hold on the temporary file. The second download has
    // to report that it is busy instead of waiting inside the call.
    ASSERT_TRUE(internal_locks::get_instance()->lock(temporary(id), internal_locks::download));
    EXPECT_EQ(download(base + "/b.bin", id), downloadresult::TemporaryBusy);
    // The lock belongs to a shared instance and would outlive the test. The check above is an
    // EXPECT, so this line runs even when it fails.
    internal_locks::get_instance()->unlock(temporary(id));
}

TEST_F(BlockDownloadTest, WriteOfTheFileIsRecordedOnceAsTheClientsOwn)
{
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "own.bin", "bytes", account.id);
    start_task();
    const std::string path = base + "/own.bin";
    EXPECT_EQ(download(path, id), downloadresult::Done);
    // An exact list of one entry catches both a missing record, which would make the client's own
    // write look like a user's change, and a double one.
    EXPECT_EQ(engine->own_writes(), std::vector<std::string>{path});
}

// The duplicate is copied rather than fetched, which is another way for a file to be placed, and
// it must leave the same single record.
TEST_F(BlockDownloadTest, CopyOfALocalDuplicateIsRecordedOnceAsTheClientsOwn)
{
    const std::string content = random_content(4096, 28);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "dup.bin", content, account.id);
    start_task({{"other.bin", 4242, md5_text(content)}});
    local("other.bin", content);
    const std::string path = base + "/dup.bin";
    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_EQ(engine->own_writes(), std::vector<std::string>{path});
}

// The downloads folder is checked in full once; what is done to it between
// two downloads is seen at the next one: it is a private folder of its own
// again, and a link in its place is not followed.
struct DownloadsFolderChange
{
    // Becomes the test's name in the suite, so it has to be unique and made of letters and digits.
    const char* name;
    // Given the downloads folder (no trailing slash) and a folder elsewhere.
    std::function<void(const std::string& folder, const std::string& elsewhere)> change;
};

class DownloadsFolderBetweenDownloads : public BlockDownloadTest,
                                        public ::testing::WithParamInterface<DownloadsFolderChange>
{
};

TEST_P(DownloadsFolderBetweenDownloads, IsAPrivateFolderAgainAtTheNextDownload)
{
    const std::uint64_t first = platform.tree().add_file(account.roots.front(), "a.txt", "a", account.id);
    const std::uint64_t second = platform.tree().add_file(account.roots.front(), "b.txt", "b", account.id);
    start_task();
    // The first download gets the folder created and checked. Only then does a change to it test
    // what the next download notices.
    ASSERT_EQ(download(base + "/a.txt", first), downloadresult::Done);
    std::string downloads = filesystem::get_downloads_tmp_folder();
    downloads.pop_back(); // so that lstat does not follow a link put there
    const std::string elsewhere = folder.child("elsewhere");
    boost::filesystem::create_directories(elsewhere);
    GetParam().change(downloads, elsewhere);
    EXPECT_EQ(download(base + "/b.txt", second), downloadresult::Done);
    EXPECT_EQ(read_file(base + "/b.txt"), "b");
    // With a link in place of the folder, a download that followed it would have left traces here.
    EXPECT_TRUE(boost::filesystem::is_empty(elsewhere));
    struct stat info = {};
    ASSERT_EQ(::lstat(downloads.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    // The mask 07777 also covers the setuid, setgid and sticky bits, so the mode has to be exactly
    // 0700.
    EXPECT_EQ(info.st_mode & 07777, 0700u);
}

INSTANTIATE_TEST_SUITE_P(
    Changes, DownloadsFolderBetweenDownloads,
    ::testing::Values(DownloadsFolderChange{"Removed",
                                            [](const std::string& downloads, const std::string&) {
                                                boost::filesystem::remove_all(downloads);
                                            }},
                      DownloadsFolderChange{"ReplacedByALink",
                                            [](const std::string& downloads, const std::string& elsewhere) {
                                                // The real folder must go first, since a link cannot
                                                // be created over an existing name.
                                                boost::filesystem::remove_all(downloads);
                                                boost::filesystem::create_directory_symlink(elsewhere,
                                                                                            downloads);
                                            }},
                      DownloadsFolderChange{"Loosened",
                                            [](const std::string& downloads, const std::string&) {
                                                // Opens the folder to every user, without changing
                                                // what is in it, so only a look at the mode can
                                                // reveal it.
                                                ASSERT_EQ(::chmod(downloads.c_str(), 0777), 0);
                                            }}),
    [](const ::testing::TestParamInfo<DownloadsFolderChange>& info) { return std::string(info.param.name); });

// A folder of the task swapped for a link out of it after the event was read:
// neither the file nor an empty file is placed through it, and a conflict copy
// is not made there either.
TEST_F(BlockDownloadTest, AFolderSwappedForALinkOutOfTheTaskReceivesNothing)
{
    const std::string outside = folder.child("outside");
    boost::filesystem::create_directory(outside);
    // Shares its name with one of the remote files, so that the conflict path is tempted to rename
    // or replace it through the link.
    write_file(outside + "/kept.bin", "someone else's");
    const std::uint64_t full =
        platform.tree().add_file(account.roots.front(), "full.bin", random_content(MiB + 3, 25), account.id);
    const std::uint64_t empty = platform.tree().add_file(account.roots.front(), "empty.bin", "", account.id);
    const std::uint64_t kept =
        platform.tree().add_file(account.roots.front(), "kept.bin", "platform", account.id);
    start_task();
    // Made after the task has started, so what was known of the folder then no longer holds.
    boost::filesystem::create_directory_symlink(outside, base + "/Docs");
    // The three files take different routes: blocks with a temporary file, the direct creation of
    // an empty file, and a name already taken at the destination. Each route has to notice the
    // link for itself.
    for (const auto& [name, id] : {std::pair<std::string, std::uint64_t>{"full.bin", full},
                                   std::pair<std::string, std::uint64_t>{"empty.bin", empty},
                                   std::pair<std::string, std::uint64_t>{"kept.bin", kept}}) {
        EXPECT_EQ(download(base + "/Docs/" + name, id), downloadresult::Failed) << name;
    }
    std::vector<std::string> there;
    for (boost::filesystem::directory_iterator it(outside), end; it != end; ++it)
        there.push_back(it->path().filename().string());
    EXPECT_EQ(there, std::vector<std::string>{"kept.bin"});
    EXPECT_EQ(read_file(outside + "/kept.bin"), "someone else's");
}

// Swapped while the bytes travel: the last step, which places the file,
// looks again and leaves the temporary file where it is.
TEST_F(BlockDownloadTest, AFolderSwappedDuringTheTransferReceivesNothingAtTheEnd)
{
    // Calls the last step directly with a prepared temporary file, so the swap falls between the
    // transfer and the placing without any need for timing.
    const std::string outside = folder.child("outside");
    boost::filesystem::create_directory(outside);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "late.bin", "bytes", account.id);
    start_task();
    boost::filesystem::create_directory(base + "/Docs");
    const std::string tmp = temporary(id);
    write_file(tmp, "bytes");
    boost::filesystem::remove(base + "/Docs");
    boost::filesystem::create_directory_symlink(outside, base + "/Docs");
    // The hash matches the temporary file, so the refusal comes from where the destination leads
    // and not from the content.
    EXPECT_FALSE(api->finalize_download(block_task, static_cast<long long>(id), tmp, base + "/Docs/late.bin",
                                        md5_text("bytes"), false));
    EXPECT_TRUE(boost::filesystem::is_empty(outside));
    // The fetched bytes are kept, so a later attempt need not transfer them again.
    EXPECT_EQ(read_file(tmp), "bytes");
}

// A link planted where the temporary file should be: the mode the download
// gives is not carried through it to the file it names.
TEST_F(BlockDownloadTest, ALinkAtTheTemporaryPathPassesNoModeOn)
{
    const std::string outside = folder.child("outside.bin");
    write_file(outside, "bytes");
    // Sets a known, narrow mode first, so that any widening through the link can be seen
    // afterwards.
    ASSERT_EQ(::chmod(outside.c_str(), 0600), 0);
    const std::uint64_t id =
        platform.tree().add_file(account.roots.front(), "planted.bin", "bytes", account.id);
    start_task();
    const std::string tmp = temporary(id);
    boost::filesystem::create_symlink(outside, tmp);
    // The result is deliberately not checked: whether the file is placed matters less here than
    // what happens to the mode of the link's target.
    api->finalize_download(block_task, static_cast<long long>(id), tmp, base + "/planted.bin",
                           md5_text("bytes"), false);
    struct stat info
    {
    };
    // Looks at the outside file by its own path, which still has to carry the 0600 given above.
    ASSERT_EQ(::stat(outside.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A link that stays inside the task still leads to the folder it names.
TEST_F(BlockDownloadTest, ALinkToAFolderOfTheTaskStillReceivesTheFile)
{
    // The counterpart to the refusals above: what counts is where the link leads, not that it is a
    // link. The file is asked for through Alias and must turn up in Real.
    const std::string content = random_content(MiB + 5, 26);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "in.bin", content, account.id);
    start_task();
    boost::filesystem::create_directory(base + "/Real");
    boost::filesystem::create_directory_symlink(base + "/Real", base + "/Alias");
    EXPECT_EQ(download(base + "/Alias/in.bin", id), downloadresult::Done);
    EXPECT_TRUE(read_file(base + "/Real/in.bin") == content);
}

TEST_F(BlockDownloadTest, FolderStandingAtTheDestinationIsLeftAsItIs)
{
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "d", "bytes", account.id);
    start_task();
    const std::string path = base + "/d";
    boost::filesystem::create_directories(path + "/inner");
    // Any result but Done will do, since the point is that a folder and its contents are not
    // removed to make way for a file.
    EXPECT_NE(download(path, id), downloadresult::Done);
    EXPECT_TRUE(boost::filesystem::is_directory(path + "/inner"));
}

// What stands at the destination when the bytes are in: a free name takes
// the file with a new file's mode; a taken one goes through the conflict
// check first, and keeps a replaced file's mode. The caller learns what was
// placed only when the file is there.
struct LastStepCase
{
    // One situation at the destination and its outcome. The mode is compared only when the file is
    // placed, so rows that are refused can leave it 0.
    std::string name;
    // Puts what appeared at the destination during the transfer.
    std::function<void(const std::string& path)> appear;
    bool placed;
    mode_t mode; // of the destination afterwards, when placed
    std::size_t conflict_copies;
};
API_CASE_PRINTER(LastStepCase)

class DestinationAtTheLastStep : public BlockDownloadTest, public ::testing::WithParamInterface<LastStepCase>
{
};

TEST_P(DestinationAtTheLastStep, IsReplacedOnlyAfterItsCheck)
{
    const LastStepCase& c = GetParam();
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "late.bin", "first", account.id);
    // Two versions are written so that "first" is known to the platform as an older one while
    // "second" is current. Any other content at the destination belongs to someone else.
    platform.tree().write_file(id, "second", account.id);
    start_task();
    const std::string path = base + "/late.bin";
    const std::string tmp = temporary(id);
    write_file(tmp, "second");
    // Runs after the temporary file is complete and before the last step, as if another program
    // had written there during the transfer.
    c.appear(path);
    placed_file placed;
    EXPECT_EQ(api->finalize_download(block_task, static_cast<long long>(id), tmp, path, md5_text("second"),
                                     false, &placed),
              c.placed);
    std::size_t copies = 0;
    for (const std::string& name : names())
        copies += name.rfind("late Conflict ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(copies, c.conflict_copies);
    // On refusal the out argument stays empty and the write is not recorded, so the caller cannot
    // take the file for placed. The temporary file keeps its bytes for the next attempt.
    if (!c.placed) {
        EXPECT_TRUE(placed.base.empty());
        EXPECT_FALSE(placed.plain_file());
        EXPECT_EQ(read_file(tmp), "second");
        EXPECT_TRUE(engine->own_writes().empty());
        return;
    }
    EXPECT_EQ(read_file(path), "second");
    EXPECT_FALSE(boost::filesystem::exists(tmp));
    struct stat info
    {
    };
    // Uses lstat so that a link left at the destination would show its own mode instead of that of
    // its target.
    ASSERT_EQ(::lstat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.mode);
    EXPECT_EQ(placed.base, base);
    EXPECT_EQ(placed.path, path);
    ASSERT_TRUE(placed.plain_file());
    // The description handed to the caller must be of the very file now on disk, hence the inode.
    // The size is the 6 bytes of "second".
    EXPECT_EQ(placed.look.inode, info.st_ino);
    EXPECT_EQ(placed.look.size, 6u);
    EXPECT_EQ(engine->own_writes(), std::vector<std::string>{path});
}

// Asks the same helper as the program instead of fixing a number, and keeps only the permission
// bits for comparison with those read from disk.
mode_t new_file_mode()
{
    return static_cast<mode_t>(fileaccess::new_file_mode()) & 0777;
}

// A replaced file passes on its mode, so 0750 survives, while a free name gets the mode of a new
// file. A dangling link counts as free: it is replaced by a real file and nothing appears at the
// missing target. Unknown content is refused and leaves one conflict copy.
INSTANTIATE_TEST_SUITE_P(
    Cases, DestinationAtTheLastStep,
    ::testing::Values(LastStepCase{"Nothing", [](const std::string&) {}, true, new_file_mode(), 0},
                      LastStepCase{"AnOlderVersionThatIsExecutable",
                                   [](const std::string& path) {
                                       write_file(path, "first");
                                       ASSERT_EQ(::chmod(path.c_str(), 0750), 0);
                                   },
                                   true, 0750, 0},
                      LastStepCase{"SomeoneElsesFile",
                                   [](const std::string& path) { write_file(path, "theirs"); }, false, 0, 1},
                      LastStepCase{"ALinkLeadingNowhere",
                                   [](const std::string& path) {
                                       boost::filesystem::create_symlink(path + ".missing", path);
                                   },
                                   true, new_file_mode(), 0}),
    API_CASE_NAMES);

// A download stopped before its bytes are built leaves no temporary file: the
// next attempt starts as the first did (from the old local content where
// there is one), instead of resuming from an empty file.
struct EarlyStopCase
{
    std::string name;
    // Decides whether the attempt starts from an outdated local copy or from nothing.
    bool older_local_version;
};
API_CASE_PRINTER(EarlyStopCase)

class DownloadStoppedEarly : public BlockDownloadTest, public ::testing::WithParamInterface<EarlyStopCase>
{
};

TEST_P(DownloadStoppedEarly, LeavesNoTemporaryFile)
{
    const std::string older = random_content(4 * MiB + 17, 29);
    const std::string newer = changed_blocks(older, {3});
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "s.bin", older, account.id);
    platform.tree().write_file(id, newer, account.id);
    std::string path = base + "/s.bin";
    if (GetParam().older_local_version) {
        start_task({{"s.bin", id, md5_text(older)}});
        path = local("s.bin", older);
    } else {
        start_task();
    }
    // Fails the request for the hashes, which comes before the client can know which blocks to
    // fetch, so the stop falls before any content is built.
    platform.script("GET", "/api/hash/{id}", {FaultStep::answer(500)});
    EXPECT_EQ(download(path, id), downloadresult::Failed);
    EXPECT_FALSE(boost::filesystem::exists(temporary(id)));
    EXPECT_TRUE(engine->counters().empty());

    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_TRUE(read_file(path) == newer);
    // With the older copy only block 3 differs, so 1 MiB travels; without it the whole 4 MiB and
    // 17 bytes do. An empty temporary file left by the failed attempt would have been resumed
    // instead, and the older copy's blocks fetched again.
    EXPECT_EQ(engine_double->fetched(), GetParam().older_local_version ? MiB : newer.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, DownloadStoppedEarly,
                         ::testing::Values(EarlyStopCase{"NewFile", false},
                                           EarlyStopCase{"OlderLocalVersion", true}),
                         API_CASE_NAMES);

// What an earlier attempt left is resumed: only the blocks it lacks travel.
TEST_F(BlockDownloadTest, TemporaryFileOfAnEarlierAttemptIsResumed)
{
    const std::string content = random_content(3 * MiB + 5, 30);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "r.bin", content, account.id);
    start_task();
    // Holds the first two blocks complete and correct, so the download has only the third block
    // and the 5 bytes after it to fetch, 1048581 bytes in all.
    write_file(temporary(id), content.substr(0, 2 * MiB));
    const std::string path = base + "/r.bin";
    EXPECT_EQ(download(path, id), downloadresult::Done);
    EXPECT_TRUE(read_file(path) == content);
    EXPECT_EQ(engine_double->fetched(), content.size() - 2 * MiB);
    EXPECT_FALSE(boost::filesystem::exists(temporary(id)));
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
