// The resume caches of a block upload: private files, resumed bodies, and
// caches that do not add up thrown away for a fresh upload.

#include "MiscClasses/genericfilesystem.h"
#include "tests/support/temp_env.h"
#include "tests/transfer/delta_support.h"
#include "transfer/blockupload.h"
#include "transfer/uploadcache.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <list>
#include <sys/stat.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace deltatest;

namespace {

// Uses lstat so that a link is judged itself and not its target, and keeps only the permission
// bits: a private file gives 0600. When lstat fails, the zeroed struct gives 0, so the comparison
// in the caller fails as well.
mode_t mode_of(const std::string& path)
{
    struct stat info
    {
    };
    EXPECT_EQ(0, ::lstat(path.c_str(), &info)) << path;
    return info.st_mode & 07777;
}

class UploadCacheTest : public ::testing::Test
{
protected:
    // The key is built from the name, size, MD5 and the number 42 that upload() passes on. Change
    // one side alone and the two paths below name files the upload never touches, so the checks
    // that a cache is gone would pass for nothing.
    UploadCacheTest()
    {
        path = dir.child("file.bin");
        // 3 MiB + 777 is 3146505 bytes. The damaged-cache cases further down count on this size.
        content = random_bytes(3 * MiB + 777, 11);
        ruvedtest::write_file(path, content);
        key = uploadcache::upload_task_id("file.bin", content.size(), md5methods::hash(path), 42);
        header_cache = uploadcache::header_cache_path(key);
        offsets_cache = uploadcache::offsets_cache_path(key);
    }

    // Each call builds a new blockupload, so a second attempt can resume only from the cache files
    // and from what the fake platform kept.
    blockupload::result upload() { return blockupload(platform, 1).upload(path, 42); }

    // Applies the body the platform received to the file it held. The ASSERT leaves only this
    // helper, not the calling test. Comparing with == inside EXPECT_TRUE keeps megabytes of binary
    // out of a failure message.
    void expect_rebuilt()
    {
        const rebuilt r = rebuild(platform.old, platform.body);
        ASSERT_TRUE(r.ok) << r.why;
        EXPECT_TRUE(r.content == content);
    }

    // Declared first, so the home is in place before the constructor asks for the cache paths, and
    // it is the last member destroyed.
    ruvedtest::FakeHome home;
    ruvedtest::TempDir dir;
    fake_platform platform;
    std::string path, content, key, header_cache, offsets_cache;
};

TEST_F(UploadCacheTest, CachesLiveInThePrivateUploadsFolder)
{
    // find() returning 0 means the path starts with the cache folder; a path elsewhere gives npos
    // or a later position.
    EXPECT_EQ(0u, header_cache.find(home.cache())) << header_cache;
    EXPECT_EQ(key + "_h", genericfilesystem::get_file_name(header_cache));
    EXPECT_EQ(key + "_o", genericfilesystem::get_file_name(offsets_cache));
    // No upload has run in this test, so the folder must exist once the paths have been asked for.
    EXPECT_EQ(0700u, mode_of(genericfilesystem::get_parent(header_cache)));
}

// A new file cut 3 bytes into the prefix of its first data record resumes
// from there and the platform gets the whole body.
TEST_F(UploadCacheTest, CutInsideARecordPrefixResumes)
{
    // 33 + 8 = 41 bytes is the whole header, the size the cache must have below; the 3 bytes left
    // over belong to the first data record.
    platform.cut_after = 33 + 8 + 3;
    ASSERT_EQ(blockupload::KEPT_FOR_RESUME, upload());
    ASSERT_TRUE(genericfilesystem::exists(header_cache));
    EXPECT_EQ(0600u, mode_of(header_cache));
    EXPECT_EQ(0600u, mode_of(offsets_cache));
    EXPECT_EQ(41u, ruvedtest::read_file(header_cache).size());

    ASSERT_EQ(blockupload::UPLOADED, upload());
    // The offset counts from the end of the header: 44 bytes sent less 41 gives 3.
    EXPECT_EQ(3u, platform.resumed_offset);
    expect_rebuilt();
    EXPECT_FALSE(genericfilesystem::exists(header_cache));
    EXPECT_FALSE(genericfilesystem::exists(offsets_cache));
    // No deleted task shows that the second attempt continued the first one; a fresh start would
    // also have rebuilt the file.
    EXPECT_EQ(0, platform.deleted_tasks);
}

TEST_F(UploadCacheTest, DeltaCutInsideDataResumes)
{
    platform.has_file = true;
    // The two extra bytes shift the shared 2 MiB, so equal blocks sit at different offsets in the
    // two files. The random last mebibyte matches nothing, which leaves real data to send and to
    // be cut.
    platform.old = "zz" + content.substr(0, 2 * MiB) + random_bytes(MiB, 12);
    platform.cut_after = 29 + 5 * 13 + 40000;
    ASSERT_EQ(blockupload::KEPT_FOR_RESUME, upload());
    ASSERT_EQ(blockupload::UPLOADED, upload());
    expect_rebuilt();
}

TEST_F(UploadCacheTest, CacheFilesAreNotWrittenThroughALink)
{
    const std::string victim = dir.child("victim");
    ruvedtest::write_file(victim, "keep");
    ASSERT_EQ(0, ::symlink(victim.c_str(), header_cache.c_str()));
    // The send has to be cut: a finished upload removes its caches and would leave nothing to
    // inspect at the link's path.
    platform.cut_after = 100;
    ASSERT_EQ(blockupload::KEPT_FOR_RESUME, upload());
    EXPECT_EQ("keep", ruvedtest::read_file(victim));
    struct stat info
    {
    };
    // lstat again: stat would follow a surviving link to the victim and report a regular file.
    ASSERT_EQ(0, ::lstat(header_cache.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
}

TEST_F(UploadCacheTest, AnExceptionWhileSendingDropsCachesAndTask)
{
    // Unlike a cut, which keeps the caches for a resume, an exception must leave neither the
    // caches nor the task on the platform.
    platform.throw_on_send = true;
    EXPECT_THROW(upload(), tolvaneexception);
    EXPECT_FALSE(genericfilesystem::exists(header_cache));
    EXPECT_FALSE(genericfilesystem::exists(offsets_cache));
    EXPECT_EQ(1, platform.deleted_tasks);
}

TEST_F(UploadCacheTest, RefusedSignaturesArePassedOnWithTheEngineInTheTrail)
{
    platform.has_file = true;
    // The platform's file must differ from the local one; with equal content the upload would end
    // as ALREADY_THERE before any signatures were needed.
    platform.old = "zz" + content;
    platform.refuse_signatures = true;
    try {
        upload();
        FAIL() << "no exception";
    } catch (tolvaneexception& e) {
        EXPECT_EQ(6, e.get_type());
        std::list<std::string> trail;
        ASSERT_TRUE(e.get_data(containerkeys::EX_CALL_STACK, trail));
        EXPECT_NE(std::find(trail.begin(), trail.end(), "blockshandler::generate_upload_actions()"),
                  trail.end());
    }
    EXPECT_FALSE(genericfilesystem::exists(header_cache));
}

TEST_F(UploadCacheTest, ContentThePlatformHoldsIsNotSent)
{
    platform.has_file = true;
    platform.old = content;
    EXPECT_EQ(blockupload::ALREADY_THERE, upload());
    EXPECT_TRUE(platform.body.empty());
}

// One way of spoiling a kept upload. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores.
struct tamper_case
{
    std::string name;
    std::function<void(const std::string& header_cache, const std::string& offsets_cache, fake_platform&)>
        tamper;
};

// GoogleTest finds this through the argument's namespace and prints the case's name in place of
// the raw bytes of the struct.
void PrintTo(const tamper_case& c, std::ostream* out)
{
    *out << c.name;
}

class UntrustedCacheTest : public UploadCacheTest, public ::testing::WithParamInterface<tamper_case>
{
};

// Overwrites bytes in a copy and keeps the length. There is no bounds check: at plus the number of
// values must not exceed text.size().
std::string bytes_at(std::string text, std::size_t at, std::initializer_list<unsigned char> values)
{
    for (const unsigned char v : values)
        text[at++] = static_cast<char>(v);
    return text;
}

// The first send stops; the caches are then damaged. The next attempt must
// not trust them: it drops them and the platform's task and uploads afresh.
TEST_P(UntrustedCacheTest, DroppedAndUploadedAfresh)
{
    // Stops 20 bytes after the 41-byte header, so both caches exist and the platform holds part of
    // the data.
    platform.cut_after = 33 + 8 + 20;
    ASSERT_EQ(blockupload::KEPT_FOR_RESUME, upload());
    GetParam().tamper(header_cache, offsets_cache, platform);

    ASSERT_EQ(blockupload::UPLOADED, upload());
    // Counted over both uploads: the first deletes nothing, so the one deletion belongs to the
    // retry.
    EXPECT_EQ(1, platform.deleted_tasks);
    EXPECT_EQ(3, platform.checks);
    expect_rebuilt();
    EXPECT_FALSE(genericfilesystem::exists(header_cache));
}

using ruvedtest::read_file;
using ruvedtest::write_file;

INSTANTIATE_TEST_SUITE_P(
    Cases, UntrustedCacheTest,
    ::testing::Values(
        tamper_case{"HeaderCacheEmpty",
                    [](const std::string& h, const std::string&, fake_platform&) { write_file(h, ""); }},
        tamper_case{"OffsetsCacheMissing",
                    [](const std::string&, const std::string& o, fake_platform&) { ::unlink(o.c_str()); }},
        tamper_case{"NameLengthPastTheCache",
                    [](const std::string& h, const std::string&, fake_platform&) {
                        // Replaces bytes 5 to 8. Read high byte first they give 4294967280, so
                        // adding as little as 16 in 32 bits would wrap to 0 and slip past a
                        // careless bounds check.
                        write_file(h, bytes_at(read_file(h), 5, {0xff, 0xff, 0xff, 0xf0}));
                    }},
        tamper_case{"CopyRecordCut", [](const std::string& h, const std::string&,
                                        fake_platform&) { write_file(h, read_file(h) + "\x02xyz"); }},
        tamper_case{"UnknownHeaderType",
                    [](const std::string& h, const std::string&, fake_platform&) {
                        write_file(h, bytes_at(read_file(h), 0, {7}));
                    }},
        tamper_case{"SizeDiffersFromTheFile",
                    [](const std::string& h, const std::string&, fake_platform&) {
                        const std::string text = read_file(h);
                        // 3146505 is 0x300309; clearing its low byte makes the header claim
                        // 0x300300, or 3146496, while the cache keeps its length.
                        write_file(h, bytes_at(text, text.size() - 1, {0x00}));
                    }},
        tamper_case{"OffsetsNotJson", [](const std::string&, const std::string& o,
                                         fake_platform&) { write_file(o, "{ \"offsets\": [ {"); }},
        tamper_case{"OffsetsPastTheEnd",
                    [](const std::string&, const std::string& o, fake_platform&) {
                        // The range starts inside the file but ends at 3211536, past 3146505, so
                        // checking the position alone would not catch it.
                        write_file(o, "{ \"offsets\": [ { \"position\": 3146000, \"length\": 65536 } ] }");
                    }},
        tamper_case{"OffsetsOverlap",
                    [](const std::string&, const std::string& o, fake_platform&) {
                        // Ranges 0 to 9 and 5 to 14 each fit in the file; only comparing them
                        // shows that bytes 5 to 9 are claimed twice.
                        write_file(o,
                                   "{ \"offsets\": [ { \"position\": 0, \"length\": 10 }, { \"position\": 5, "
                                   "\"length\": 10 } ] }");
                    }},
        tamper_case{"ReceivedPastTheDataPart",
                    [](const std::string&, const std::string&,
                       fake_platform& p) { p.received.resize(p.received.size() + 4 * MiB, 'x'); }},
        tamper_case{"ReceivedShorterThanTheHeaderCache",
                    [](const std::string&, const std::string&, fake_platform& p) { p.received.resize(10); }}),
    [](const ::testing::TestParamInfo<tamper_case>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
