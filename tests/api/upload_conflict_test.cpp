// The conflict check before an upload and the whole-file upload, against the
// fake platform with a registered task and the event engine double.
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/tolvaneexception.h"
#include "tests/api/block_fixture.h"

#include <boost/regex.hpp>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

// Runs the conflict check on files in the task folder. The outcome depends on three contents: the
// hash recorded for the task, the platform's current version and the local file. Tests choose them
// through start_task, platform_file and local.
class UploadConflictTest : public BlockTransferTest
{
protected:
    // The language sits in a singleton that outlives the test. It is set to English before, so
    // that copy names contain "Conflict", and again afterwards, because one suite switches it to
    // French.
    UploadConflictTest() { internationalizationmanager::get_instance()->set_language("en"); }
    ~UploadConflictTest() override { internationalizationmanager::get_instance()->set_language("en"); }

    uploadconflict check(const std::string& path, bool check_version = false)
    {
        // The hash is an output of the check. Starting from a value that is no md5 lets a test
        // tell a computed hash from one left alone.
        md5 = "unchanged";
        return api->handle_upload_conflict(path, block_task, md5, check_version);
    }

    // Names in the task folder other than the given one.
    std::vector<std::string> others(const std::string& name) const
    {
        // Looks only at direct entries of the folder and compares leaf names, so an empty result
        // means that no conflict copy or other file was left beside the given one.
        std::vector<std::string> out;
        for (boost::filesystem::directory_iterator it(base), end; it != end; ++it)
            if (it->path().filename().string() != name)
                out.push_back(it->path().filename().string());
        return out;
    }

    // Creates the file with the first content and writes the others over it in order. With
    // {"first", "second"} the current content is "second" and "first" is an older version. The
    // list must not be empty, since its front is read unconditionally.
    std::uint64_t platform_file(const std::string& name, const std::vector<std::string>& versions)
    {
        const std::uint64_t id =
            platform.tree().add_file(account.roots.front(), name, versions.front(), account.id);
        for (std::size_t i = 1; i < versions.size(); ++i)
            platform.tree().write_file(id, versions[i], account.id);
        return id;
    }

    std::string md5;
};

TEST_F(UploadConflictTest, NewLocalFileEqualToThePlatformsIsNoConflict)
{
    platform_file("same.txt", {"same bytes"});
    start_task();
    const uploadconflict result = check(local("same.txt", "same bytes"));
    EXPECT_EQ(result.type, uploadconflicttype::None);
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(md5, md5_text("same bytes")); // computed once, for the upload to reuse
}

TEST_F(UploadConflictTest, NewLocalFileHoldingAnOlderVersionQueuesTheDownload)
{
    // The local content equals the older version, not the current one, so it holds nothing the
    // platform lacks. The check queues a download of the current version instead of making a
    // conflict copy.
    const std::uint64_t id = platform_file("report.txt", {"first", "second"});
    start_task();
    const std::string path = local("report.txt", "first");
    const uploadconflict result = check(path);
    EXPECT_EQ(result.type, uploadconflicttype::FileCreated);
    EXPECT_TRUE(result.handled);
    const std::vector<ruvedtest::queued_event> queued = engine->events_of_type(RemoteEventEntity::AddFile);
    ASSERT_EQ(queued.size(), 1u);
    // The event must name the platform file, its parent and the task. The local file keeps its old
    // bytes, as the check only queues the download.
    EXPECT_EQ(queued[0].target, static_cast<long long>(id));
    EXPECT_EQ(queued[0].parent, root());
    EXPECT_EQ(queued[0].task, block_task);
    EXPECT_EQ(read_file(path), "first");
    EXPECT_TRUE(others("report.txt").empty());
}

// A file changed on both sides moves aside to a conflict copy named in the
// interface language.
struct CopyNameCase
{
    std::string name;
    std::string language;
    std::string word;
};
API_CASE_PRINTER(CopyNameCase)

class ConflictCopyName : public UploadConflictTest, public ::testing::WithParamInterface<CopyNameCase>
{
};

// The recorded hash is that of "base", the platform has moved on to "theirs" and the local file
// says "mine". Neither side matches the record, which makes this a real conflict.
TEST_P(ConflictCopyName, FollowsTheDateFormat)
{
    internationalizationmanager::get_instance()->set_language(GetParam().language);
    const std::uint64_t id = platform_file("report.txt", {"base", "theirs"});
    start_task({{"report.txt", id, md5_text("base")}});
    const std::string path = local("report.txt", "mine");
    const uploadconflict result = check(path);
    EXPECT_EQ(result.type, uploadconflicttype::FileModified);
    EXPECT_TRUE(result.handled);
    // The file is moved, not copied: its path is free afterwards and "mine" is found under the new
    // name.
    EXPECT_FALSE(boost::filesystem::exists(path));
    const std::vector<std::string> copies = others("report.txt");
    ASSERT_EQ(copies.size(), 1u);
    // The copy keeps the stem and extension around the word and a date, as in "report Conflit
    // 01.02.2020 08.00.00.txt". The word is pasted into the pattern unescaped, so a new language
    // whose word holds regex characters would need escaping.
    const boost::regex form("report " + GetParam().word + R"( \d\d\.\d\d\.\d{4} \d\d\.\d\d\.\d\d\.txt)");
    EXPECT_TRUE(boost::regex_match(copies[0], form)) << copies[0];
    EXPECT_EQ(read_file(base + "/" + copies[0]), "mine");
    // Moving the file away registers exactly one deletion with the engine, under the original path
    // and not under the copy's.
    const std::vector<ruvedtest::counter_event> counters = engine->counters();
    ASSERT_EQ(counters.size(), 1u);
    EXPECT_EQ(counters[0].path, path);
    EXPECT_EQ(counters[0].type, static_cast<int>(cache_engine_service::deletion));
}

INSTANTIATE_TEST_SUITE_P(Languages, ConflictCopyName,
                         ::testing::Values(CopyNameCase{"english", "en", "Conflict"},
                                           CopyNameCase{"french", "fr", "Conflit"}),
                         API_CASE_NAMES);

TEST_F(UploadConflictTest, ConflictCopyWithEveryNameTakenLeavesTheFile)
{
    const std::uint64_t id = platform_file("a.txt", {"base", "theirs"});
    start_task({{"a.txt", id, md5_text("base")}});
    const std::string path = local("a.txt", "mine");
    // Every candidate of this second and the next two is taken.
    const std::time_t now = std::time(nullptr);
    // The copy's name depends on the second in which the check runs, which may be later than the
    // clock reading above. Three seconds with ten names each, 30 files in all, cover that delay.
    for (std::time_t t = now; t < now + 3; ++t) {
        std::tm tm = {};
        localtime_r(&t, &tm);
        char date[32];
        // The text is 19 characters long, so it fits the buffer with its terminator. It is local
        // time, in the same layout as the copy names.
        std::strftime(date, sizeof date, "%d.%m.%Y %H.%M.%S", &tm);
        write_file(base + "/a Conflict " + date + ".txt", "taken");
        // The name without a number counts as the first candidate, so numbering starts at 2 and
        // ends at 10.
        for (int n = 2; n <= 10; ++n)
            write_file(base + "/a Conflict " + date + " (" + std::to_string(n) + ").txt", "taken");
    }
    const uploadconflict result = check(path);
    EXPECT_EQ(result.type, uploadconflicttype::FileModified);
    // With no free name the conflict is still recognised but reported as not handled. The file
    // stays in place and no deletion is registered.
    EXPECT_FALSE(result.handled);
    EXPECT_EQ(read_file(path), "mine");
    EXPECT_TRUE(engine->counters().empty());
}

TEST_F(UploadConflictTest, UnreadableKnownFileIsAHashFailureNotAConflictCopy)
{
    const std::uint64_t id = platform_file("gone.txt", {"base", "theirs"});
    start_task({{"gone.txt", id, md5_text("base")}});
    const std::string path = base + "/gone.txt";
    // A link to a target that does not exist is a directory entry that cannot be opened, so
    // hashing fails. The platform version differs from the record, so a readable file here would
    // have led to a conflict copy.
    boost::filesystem::create_symlink(base + "/nowhere", path);
    const uploadconflict result = check(path);
    EXPECT_EQ(result.type, uploadconflicttype::HashFailed);
    EXPECT_FALSE(result.handled);
    // Tests the link itself; a plain existence test follows the link and would be false even with
    // the link still there.
    EXPECT_TRUE(boost::filesystem::is_symlink(path));
    EXPECT_TRUE(others("gone.txt").empty());
}

TEST_F(UploadConflictTest, KnownFileDeletedOnThePlatform)
{
    // The task has a record for old.txt, but its id names nothing on the platform, which is how a
    // remote deletion looks. The case counts as handled and the local content is left alone.
    start_task({{"old.txt", 999999, md5_text("base")}});
    const std::string path = local("old.txt", "mine");
    const uploadconflict result = check(path);
    EXPECT_EQ(result.type, uploadconflicttype::FileDeleted);
    EXPECT_TRUE(result.handled);
    EXPECT_EQ(read_file(path), "mine");
}

TEST_F(UploadConflictTest, VersionCheckOnAnUnchangedFileSearchesTheVersions)
{
    const std::uint64_t id = platform_file("v.txt", {"one", "two"});
    // The record matches the platform's current version, so nothing changed remotely; only the
    // local file differs. Without the version check that is no conflict. With it, the local "one"
    // is found among the older versions.
    start_task({{"v.txt", id, md5_text("two")}});
    const std::string path = local("v.txt", "one");
    EXPECT_EQ(check(path, false).type, uploadconflicttype::None);
    const uploadconflict forced = check(path, true);
    EXPECT_EQ(forced.type, uploadconflicttype::FileModified);
    EXPECT_TRUE(forced.handled);
    // The count covers both calls: together they queued a single download.
    EXPECT_EQ(engine->events_of_type(RemoteEventEntity::AddFile).size(), 1u);
}

TEST_F(UploadConflictTest, TheTaskFolderItselfIsRefused)
{
    start_task();
    EXPECT_EQ(check(base).type, uploadconflicttype::BaseFolder);
}

TEST_F(UploadConflictTest, BlockUploadAbandonsAModifiedConflictWithTypeSeventeen)
{
    const std::uint64_t id = platform_file("m.txt", {"base", "theirs"});
    start_task({{"m.txt", id, md5_text("base")}});
    try {
        // The upload returns a record its caller must free, hence the delete for the case where it
        // does not throw.
        delete api->upload_file_by_blocks(local("m.txt", "mine"), root(), block_task, false);
        ADD_FAILURE() << "no exception";
    } catch (const tolvaneexception& e) {
        EXPECT_EQ(e.get_type(), 17);
    }
    // The conflict ends the upload before a block of content is sent.
    EXPECT_TRUE(upload_bodies().empty());
}

TEST_F(UploadConflictTest, WholeFileUploadSendsTheContentOnce)
{
    start_task();
    const std::string content = random_content(300000, 11);
    const std::string path = local("whole.bin", content);
    std::unique_ptr<FileInfoCustom> file(api->upload_file(path, root(), false));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->hash, md5_text(content));
    // Compared through a boolean so that a failure does not print 300000 bytes.
    EXPECT_TRUE(platform.tree().content(static_cast<std::uint64_t>(file->id)) == content);
    EXPECT_EQ(requests_to_prefix("PUT", "/api/file/"), 1u);
    // A second upload of known content needs no content request.
    std::unique_ptr<FileInfoCustom> again(api->upload_file(local("again.bin", content), root(), false));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(requests_to_prefix("PUT", "/api/file/"), 1u);
}

// The platform already holds this content under another name, so an unforced upload would send
// none, as the test above shows. Forcing it sends the content once.
TEST_F(UploadConflictTest, ForcedWholeFileUploadFreesThePathItsCallerHeld)
{
    start_task();
    const std::string content = "forced";
    const std::string path = local("forced.txt", content);
    platform_file("elsewhere.txt", {content});
    // Plays the caller that holds the path's upload lock when it starts the upload.
    ASSERT_TRUE(internal_locks::get_instance()->lock(path, internal_locks::upload));
    std::unique_ptr<FileInfoCustom> file(api->upload_file(path, root(), true));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(requests_to_prefix("PUT", "/api/file/"), 1u); // forced: the content is sent anyway
    // Taking the lock again succeeds only if upload_file released it. It is then unlocked, because
    // the lock table is a singleton that outlives the test.
    EXPECT_TRUE(internal_locks::get_instance()->lock(path, internal_locks::upload));
    internal_locks::get_instance()->unlock(path);
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
