// Block uploads through the API client to the fake platform: only what the
// platform lacks travels, the platform's new version equals the local file,
// and an interrupted upload resumes where the platform stopped receiving.
#include "MiscClasses/tolvaneexception.h"
#include "tests/api/block_fixture.h"
#include "transfer/md5resume.h"
#include "transfer/uploadcache.h"

#include <functional>
#include <optional>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

// A test registers block_task with start_task() before it calls upload(), naming there the files
// the client should already know. Each test then judges by what reached the platform: the stored
// content, the size of the request bodies and the cache files left on disk.
class ApiBlockUploadTest : public BlockTransferTest
{
protected:
    // The client returns a raw pointer that is owned from here on. Null means that no file came of
    // the upload; exceptions pass through to the test.
    std::unique_ptr<FileInfoCustom> upload(const std::string& path)
    {
        return std::unique_ptr<FileInfoCustom>(api->upload_file_by_blocks(path, root(), block_task, false));
    }

    std::string stored(const FileInfoCustom& file)
    {
        return platform.tree().content(static_cast<std::uint64_t>(file.id)).value_or("<none>");
    }
};

TEST_F(ApiBlockUploadTest, SmallInsertIntoALargeFileSendsLittleAndRebuildsTheSameFile)
{
    const std::string old = random_content(20 * MiB, 1);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "big.bin", old, account.id);
    start_task({{"big.bin", id, md5_text(old)}});
    std::string now = old;
    // Three bytes in the middle move all that follows, so the blocks after this point no longer
    // match at their old offsets. Little can travel only if they are found again at the shifted
    // ones.
    now.insert(10 * MiB + 12345, "abc");
    const std::string path = local("big.bin", now);

    const std::unique_ptr<FileInfoCustom> file = upload(path);
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->id, static_cast<long long>(id));
    EXPECT_EQ(file->hash, md5_text(now));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print both 20 MiB strings on a mismatch.
    EXPECT_TRUE(stored(*file) == now) << "the platform's new version differs from the local file";
    // The version made by add_file and the one made by the upload: the file gains a version and is
    // not replaced by a new file.
    EXPECT_EQ(platform.tree().node(id)->versions.size(), 2u);
    const std::vector<std::size_t> bodies = upload_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // A block is 1,048,576 bytes, so a body under 300,000 rules out that even the one changed
    // block travelled whole.
    EXPECT_LT(bodies[0], 300u * 1000u);
    EXPECT_TRUE(upload_cache_files().empty());
}

// Successive versions of one file: the platform's rebuilt version and the
// block digests it keeps for the next upload (some taken over from the old
// version, where a block was copied in place) match its content each time.
TEST_F(ApiBlockUploadTest, SuccessiveChangesKeepThePlatformsBlockDigestsTrue)
{
    struct change
    {
        const char* name;
        std::function<void(std::string&)> apply;
    };
    // The changes add up in the same string. The first starts 700,000 bytes into block 3 (counted
    // from 0) and is 600,000 long, so it runs 251,424 bytes into block 4. The size goes from
    // 6,295,777 to 6,595,784 and at last to 6,195,784 bytes, which takes the file from seven
    // blocks down to six.
    const std::vector<change> changes = {
        {"overwrite across two blocks",
         [](std::string& text) { text.replace(3 * MiB + 700000, 600000, random_content(600000, 21)); }},
        {"overwrite inside one block",
         [](std::string& text) { text.replace(MiB + 1000, 5000, random_content(5000, 22)); }},
        {"insert shifting the blocks after it",
         [](std::string& text) { text.insert(2 * MiB + 17, "shifted"); }},
        {"tail grown", [](std::string& text) { text += random_content(300000, 23); }},
        {"tail cut", [](std::string& text) { text.resize(text.size() - 400000); }},
    };
    std::string now = random_content(6 * MiB + 4321, 20);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "big.bin", now, account.id);
    for (const change& step : changes) {
        SCOPED_TRACE(step.name);
        // The task is registered anew in every round, since its trees must name the version that
        // the previous round left on the platform.
        folders_manager::get_instance()->remove_manager(block_task);
        // Must come before the change is applied: the hash given here is that of the version the
        // platform still holds.
        start_task({{"big.bin", id, md5_text(now)}});
        step.apply(now);
        const std::unique_ptr<FileInfoCustom> file = upload(local("big.bin", now));
        ASSERT_NE(file, nullptr);
        // Ends the test on a mismatch, because the following rounds build on this version.
        ASSERT_TRUE(stored(*file) == now) << "the platform's new version differs from the local file";
        const std::optional<std::vector<std::string>> kept =
            platform.blocks().known_digests(id, platform.tree().node(id)->versions.back().number);
        ASSERT_TRUE(kept.has_value());
        std::vector<std::string> expected;
        // The last block may be shorter than the others: substr stops at the end of the text, and
        // the digest covers just the bytes that are there.
        for (std::size_t at = 0; at < now.size(); at += MiB)
            expected.push_back(md5_text(now.substr(at, MiB)));
        EXPECT_EQ(*kept, expected);
    }
    // Looks at the last round, the cut tail. Its final block still has 952,904 bytes, so a body
    // under 300,000 shows that what was left of it did not travel again in full.
    EXPECT_LT(upload_bodies().back(), 300u * 1000u);
}

// A large file uploaded again and again: the client's MD5 goes on from its
// last upload where the first blocks stayed, and what it declares is still
// the MD5 of the whole file (the platform checks it against its rebuild).
TEST_F(ApiBlockUploadTest, SuccessiveVersionsOfALargeFileDeclareTheirWholeMd5)
{
    struct change
    {
        const char* name;
        std::function<void(std::string&)> apply;
    };
    // Each change leaves a different run of leading blocks intact: six for "middle", none for
    // "start", eleven for "end", all twelve for "grown". Flipping a bit with ^ 1 is sure to change
    // the byte, which writing a fixed value would not be.
    const std::vector<change> changes = {
        {"middle", [](std::string& text) { text.replace(6 * MiB + 5, 4000, random_content(4000, 31)); }},
        {"start", [](std::string& text) { text[0] = static_cast<char>(text[0] ^ 1); }},
        {"end", [](std::string& text) { text.back() = static_cast<char>(text.back() ^ 1); }},
        {"grown", [](std::string& text) { text += random_content(MiB + 3, 32); }},
        {"truncated", [](std::string& text) { text.resize(text.size() - 2 * MiB - 9); }},
    };
    std::string now = random_content(12 * MiB, 30);
    const std::uint64_t id = platform.tree().add_file(account.roots.front(), "big.bin", now, account.id);
    const std::string path = local("big.bin", now);
    md5resume::store& kept = md5resume::shared_store();
    // Clears what the shared store may hold for this path, so that the states the first round
    // starts from are those of the hash computed just below.
    kept.forget(path);
    md5hashlist masters;
    // Called as much for its effect as for its result: it leaves the record for this path in the
    // store, and the first upload can go on from there.
    ASSERT_EQ(md5_text(now), md5resume::hash(path, kept, masters)); // as an earlier upload left it
    for (const change& step : changes) {
        SCOPED_TRACE(step.name);
        folders_manager::get_instance()->remove_manager(block_task);
        start_task({{"big.bin", id, md5_text(now)}});
        step.apply(now);
        // Rewrites the file in place. The path has to stay the same because the store finds its
        // records by path.
        local("big.bin", now);
        const std::unique_ptr<FileInfoCustom> file = upload(path);
        ASSERT_NE(file, nullptr);
        EXPECT_EQ(file->hash, md5_text(now));
        ASSERT_TRUE(stored(*file) == now) << "the platform's new version differs from the local file";
        const std::shared_ptr<const md5resume::record> record = kept.find(path);
        ASSERT_NE(record, nullptr) << "the upload kept no MD5 states for the next version";
        // One state for each full block, none for a partial tail. After "truncated" the file has
        // 11 MiB less 6 bytes, so ten states are expected.
        EXPECT_EQ(record->after.size(), now.size() / MiB);
    }
    // The store is shared, so the record is removed before other tests use it.
    kept.forget(path);
}

TEST_F(ApiBlockUploadTest, NewFileTravelsWhole)
{
    // No files are named, so the client has no earlier version to compare with and takes the file
    // for a new one.
    start_task();
    const std::string content = random_content(2 * MiB + 333, 2);
    const std::unique_ptr<FileInfoCustom> file = upload(local("new.bin", content));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->name, "new.bin");
    EXPECT_EQ(platform.tree().node(static_cast<std::uint64_t>(file->id))->parent_id, account.roots.front());
    EXPECT_TRUE(stored(*file) == content);
    const std::vector<std::size_t> bodies = upload_bodies();
    ASSERT_EQ(bodies.size(), 1u);
    // The two bounds together say that all of the content travels once, with less than 200 bytes
    // added around it.
    EXPECT_GE(bodies[0], content.size());
    EXPECT_LT(bodies[0], content.size() + 200);
}

TEST_F(ApiBlockUploadTest, EmptyFileIsCreatedWithoutABlockUpload)
{
    start_task();
    const std::unique_ptr<FileInfoCustom> file = upload(local("empty.txt", ""));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->size, 0u);
    EXPECT_EQ(stored(*file), "");
    // The file is made by one plain creation request; with no content there are no blocks to check
    // or send.
    EXPECT_EQ(requests_to_prefix("POST", "/api/file"), 1u);
    EXPECT_EQ(requests_to_prefix("POST", "/api/sync/check"), 0u);
    EXPECT_TRUE(upload_bodies().empty());
}

TEST_F(ApiBlockUploadTest, ContentThePlatformKnowsByItsMd5SendsNothing)
{
    const std::string content = random_content(MiB + 5, 3);
    // The known file has another name and lies in another folder, so the content is all that the
    // two have in common. The parent checked below shows that the copy lands in the root and not
    // beside the original.
    const std::uint64_t folder = platform.tree().add_folder(account.roots.front(), "elsewhere", account.id);
    platform.tree().add_file(folder, "original.bin", content, account.id);
    start_task();
    const std::unique_ptr<FileInfoCustom> file = upload(local("copy.bin", content));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(platform.tree().node(static_cast<std::uint64_t>(file->id))->parent_id, account.roots.front());
    EXPECT_EQ(file->hash, md5_text(content));
    EXPECT_TRUE(stored(*file) == content);
    EXPECT_TRUE(upload_bodies().empty());
}

TEST_F(ApiBlockUploadTest, CutUploadResumesWhereThePlatformStopped)
{
    start_task();
    const std::string content = random_content(3 * MiB, 4);
    const std::string path = local("cut.bin", content);
    // Falls inside the second MiB of the body, so the resume point is not on a block boundary.
    const std::uint64_t kept = 1500000;
    platform.blocks().cut_next_upload(kept);

    // A cut connection gives null rather than an exception, and the cache files stay on disk for
    // the next try.
    EXPECT_EQ(upload(path), nullptr);
    EXPECT_EQ(upload_cache_files().size(), 2u);
    // The same path with unchanged content: the upload's key is derived from name, size, hash and
    // folder, so this call finds the cache of the first one.
    const std::unique_ptr<FileInfoCustom> file = upload(path);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(stored(*file) == content);
    const std::vector<std::size_t> bodies = upload_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    // The second request carries exactly what the platform had not received.
    EXPECT_EQ(bodies[1], bodies[0] - kept);
    EXPECT_TRUE(upload_cache_files().empty());
    EXPECT_EQ(platform.blocks().open_tasks(), 0u);
}

TEST_F(ApiBlockUploadTest, DamagedCacheStartsTheUploadAfresh)
{
    start_task();
    const std::string content = random_content(3 * MiB, 5);
    const std::string path = local("damaged.bin", content);
    platform.blocks().cut_next_upload(1000000);
    EXPECT_EQ(upload(path), nullptr);
    // Rebuilds the key from the same four values as the upload: file name, size, MD5 and target
    // folder. A change to any of them here would damage a file that the upload does not look at.
    const std::string key =
        uploadcache::upload_task_id("damaged.bin", content.size(), md5_text(content), root());
    write_file(uploadcache::header_cache_path(key), "not a header");

    const std::unique_ptr<FileInfoCustom> file = upload(path);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(stored(*file) == content);
    // The unfinished upload is withdrawn from the platform under its key, once, before the content
    // is sent from the start.
    EXPECT_EQ(requests_to_prefix("DELETE", "/api/sync/upload/" + key), 1u);
    const std::vector<std::size_t> bodies = upload_bodies();
    ASSERT_EQ(bodies.size(), 2u);
    EXPECT_EQ(bodies[1], bodies[0]); // the whole body again
}

// Refusals of the check end the upload with the matching exception.
struct RefusalCase
{
    std::string name;
    int status;
    int type;
};
API_CASE_PRINTER(RefusalCase)

class BlockUploadRefusal : public ApiBlockUploadTest, public ::testing::WithParamInterface<RefusalCase>
{
};

TEST_P(BlockUploadRefusal, ThrowsItsType)
{
    start_task();
    const std::string content = random_content(100000, 6);
    const std::string path = local("refused.bin", content);
    platform.script_statuses("POST", "/api/sync/check", {GetParam().status});
    try {
        upload(path);
        // Reached when upload() returns normally; without it a refusal that throws nothing would
        // pass the test.
        ADD_FAILURE() << "no exception";
    } catch (tolvaneexception& e) {
        EXPECT_EQ(e.get_type(), GetParam().type);
        // Type 10, the answer to 507, also carries the size of the refused file, here 100,000. The
        // variable starts at 0, so a value that was not filled in fails the comparison.
        if (GetParam().type == 10) {
            unsigned long size = 0;
            EXPECT_TRUE(e.get_data<unsigned long>("ex_file_size", size));
            EXPECT_EQ(size, content.size());
        }
    }
    EXPECT_TRUE(upload_bodies().empty());
    // A refused upload has nothing to resume, so it must leave no cache files behind.
    EXPECT_TRUE(upload_cache_files().empty());
}

INSTANTIATE_TEST_SUITE_P(Check, BlockUploadRefusal,
                         ::testing::Values(RefusalCase{"forbidden", 403, 6}, RefusalCase{"locked", 423, 9},
                                           RefusalCase{"no_space", 507, 10},
                                           RefusalCase{"bad_name", 422, 11}),
                         API_CASE_NAMES);

// A check answer whose file has no id (or, for a file the platform already
// holds, no name) names no file: refused, as the listings refuse such nodes,
// and nothing is sent.
struct ForgedCheckCase
{
    std::string name;
    bool other_version; // 210: another version of the same file; else 200: content already known
    std::string member; // the member the platform leaves out
};
API_CASE_PRINTER(ForgedCheckCase)

class ForgedCheckAnswer : public ApiBlockUploadTest, public ::testing::WithParamInterface<ForgedCheckCase>
{
};

TEST_P(ForgedCheckAnswer, IsNoFileAndNothingIsSent)
{
    const ForgedCheckCase& c = GetParam();
    const std::string old = random_content(100000, 21);
    // For the 200 case the content equals the stored file while the name differs (copy.bin against
    // kept.bin), so the platform answers from its own copy. For the 210 case the name is the same
    // and the content differs.
    const std::string content = c.other_version ? random_content(100000, 22) : old;
    const std::uint64_t id = platform.tree().add_file(
        account.roots.front(), c.other_version ? "same.bin" : "kept.bin", old, account.id);
    if (c.other_version)
        start_task({{"same.bin", id, md5_text(old)}});
    else
        start_task();
    // Copied into the lambda by value, as the platform runs it later, when it answers the request.
    const std::string key = c.member;
    platform.script(
        "POST", "/api/sync/check", {FaultStep::rewritten([key](const std::string&, const std::string& body) {
            // The member renamed: the JSON stays whole, the value is gone.
            std::string out = body;
            // The opening quote and the colon belong to the search: "id": is found, while
            // "parent_id": is left alone. The replacement has the same length, so "id":7 becomes
            // "xx":7 and the search can go on from the next character.
            const std::string member = "\"" + key + "\":";
            for (auto at = out.find(member); at != std::string::npos; at = out.find(member, at + 1))
                out.replace(at + 1, key.size(), std::string(key.size(), 'x'));
            return out;
        })});
    const std::unique_ptr<FileInfoCustom> file =
        upload(local(c.other_version ? "same.bin" : "copy.bin", content));
    EXPECT_EQ(file, nullptr);
    EXPECT_TRUE(upload_bodies().empty());
    // The unusable answer is taken as final; the check is not asked a second time.
    EXPECT_EQ(requests_to_prefix("POST", "/api/sync/check"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Check, ForgedCheckAnswer,
                         ::testing::Values(ForgedCheckCase{"known_content_without_id", false, "id"},
                                           ForgedCheckCase{"known_content_without_name", false, "name"},
                                           ForgedCheckCase{"other_version_without_id", true, "id"}),
                         API_CASE_NAMES);

// An upload that gives no file says why, so that its next try is spaced out
// only when the platform failed or did not answer.
struct FailureCase
{
    std::string name;
    std::string method;
    std::string route;
    FaultStep fault;
    // Held as an int and compared with the enum directly, which works because ApiResponse converts
    // implicitly.
    int failure; // ApiResponse
};
API_CASE_PRINTER(FailureCase)

class BlockUploadFailure : public ApiBlockUploadTest, public ::testing::WithParamInterface<FailureCase>
{
};

TEST_P(BlockUploadFailure, GivesNoFileAndSaysWhy)
{
    const FailureCase& c = GetParam();
    start_task();
    const std::string path = local("failed.bin", random_content(100000, 10));
    // Twice: the transport asks a request cut before its answer once more.
    platform.script(c.method, c.route, {c.fault, c.fault});
    // Starts as Ok, so an upload that gives no file and forgets to write the reason fails the
    // comparison below.
    ApiResponse failure = ApiResponse::Ok;
    EXPECT_EQ(std::unique_ptr<FileInfoCustom>(
                  api->upload_file_by_blocks(path, root(), block_task, false, &failure)),
              nullptr);
    EXPECT_EQ(failure, c.failure);
}

// A complete 5xx answer counts as ServerError and a connection closed early as NoAnswer, at the
// check as well as at the send. A 206 whose task is empty has a success status but cannot be used,
// hence OtherError.
INSTANTIATE_TEST_SUITE_P(
    Upload, BlockUploadFailure,
    ::testing::Values(
        FailureCase{"check_500", "POST", "/api/sync/check", FaultStep::answer(500), ApiResponse::ServerError},
        FailureCase{"check_503", "POST", "/api/sync/check", FaultStep::answer(503), ApiResponse::ServerError},
        // A few bytes, then the connection closes: no answer.
        FailureCase{"check_cut", "POST", "/api/sync/check", FaultStep::cut(12), ApiResponse::NoAnswer},
        FailureCase{"send_cut", "PUT", "/api/sync/upload/{key}", FaultStep::cut(12), ApiResponse::NoAnswer},
        FailureCase{"check_unreadable", "POST", "/api/sync/check", FaultStep::answer(206, R"({"task":{}})"),
                    ApiResponse::OtherError}),
    API_CASE_NAMES);

// The send's own failure throws, with the status the platform gave.
TEST_F(ApiBlockUploadTest, SendThePlatformFailsThrowsWithItsStatus)
{
    start_task();
    const std::string path = local("failed.bin", random_content(100000, 11));
    platform.script("PUT", "/api/sync/upload/{key}", {FaultStep::answer(500)});
    try {
        upload(path);
        ADD_FAILURE() << "no exception";
    } catch (tolvaneexception& e) {
        unsigned int status = 0;
        EXPECT_TRUE(e.get_data<unsigned int>(containerkeys::EX_HTTP_CODE, status));
        // Compares the kind of failure derived from the status, the same kind that the cases above
        // receive through the output parameter.
        EXPECT_EQ(transfer_failure_for_status(status), ApiResponse::ServerError);
    }
}

TEST_F(ApiBlockUploadTest, UnreadableCheckAnswerGivesNoRecordAndSendsNothing)
{
    start_task();
    const std::string path = local("x.bin", random_content(1000, 8));
    // Valid JSON with a success status, but the task has no members, so there is nothing to tell
    // the client what to send.
    platform.script("POST", "/api/sync/check", {FaultStep::answer(206, R"({"task":{}})")});
    EXPECT_EQ(upload(path), nullptr);
    EXPECT_TRUE(upload_bodies().empty());
}

TEST_F(ApiBlockUploadTest, CacheHeldByAnotherUploadIsRefused)
{
    start_task();
    const std::string content = random_content(1000, 9);
    const std::string path = local("held.bin", content);
    const std::string key =
        uploadcache::upload_task_id("held.bin", content.size(), md5_text(content), root());
    // The test plays the other upload by holding the lock on the header file. ASSERT, because
    // without the lock the rest would prove nothing.
    ASSERT_TRUE(
        internal_locks::get_instance()->lock(uploadcache::header_cache_path(key), internal_locks::upload));
    EXPECT_EQ(upload(path), nullptr);
    // The lock is tried before the platform is asked, so the refused upload causes no check at
    // all.
    EXPECT_EQ(requests_to_prefix("POST", "/api/sync/check"), 0u);
    // The lock table is a singleton that outlives this test. The checks above are EXPECTs, so this
    // line is reached even when one of them fails.
    internal_locks::get_instance()->unlock(uploadcache::header_cache_path(key));
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
