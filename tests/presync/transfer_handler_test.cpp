// The upload and download handlers of the handler threads, one event at a
// time on the test's thread against the fake platform: what each returns,
// what reached the platform or the disk, and the event number it keeps.

#include "model/internal_locks.h"
#include "tests/presync/transfer_fixture.h"
#include "tests/scenarios/tree_snapshot.h"

#include <filesystem>

namespace RUVED_UNITY_ID {

using namespace pipelinetest;

TEST_F(PresyncTransfers, AnUploadSendsTheFileAndRecordsItInBothCaches)
{
    make_file("a.txt", "hello");
    start_task();
    evuploadfile upload(61, root, at("a.txt"), task);
    EXPECT_EQ(action_status::done, handler.handle_upload_file_event(&upload));
    EXPECT_TRUE(on_platform("a.txt"));
    EXPECT_NE(0, caches()->get_path_id(task, at("a.txt"), true, false, true));
    // The handler sets the number to 0 on some of the ways it gives an upload up, so 61 still
    // being there shows that a finished upload keeps it.
    EXPECT_EQ(61u, upload.event_number);
}

TEST_F(PresyncTransfers, AnUploadOfABusyPathFailsAtOnceWithoutWaitTime)
{
    make_file("a.txt", "hello");
    start_task();
    // The test holds the path on the same thread that then runs the handler, so nothing could
    // release it during the call.
    ASSERT_TRUE(internal_locks::get_instance()->lock(at("a.txt"), internal_locks::download));
    evuploadfile upload(62, root, at("a.txt"), task);
    EXPECT_EQ(action_status::failed, handler.handle_upload_file_event(&upload));
    // An upload to be tried again later carries this key in its infos; an event without infos has
    // no wait either.
    EXPECT_FALSE(upload.has_infos() && upload.get_infos()->exists(eventcommonbase::WAIT_END_DATE_KEY));
    EXPECT_FALSE(on_platform("a.txt"));
}

// The platform asked for it: sent whole under the handler's own registration
// of the path, which the transfer releases.
TEST_F(PresyncTransfers, AForcedUploadSendsTheWholeFileAndReleasesThePath)
{
    make_file("a.txt", "hello");
    start_task();
    // The minus sign on the task id marks an upload the platform asked for.
    evuploadfile upload(0, root, at("a.txt"), -task);
    EXPECT_EQ(action_status::done, handler.handle_upload_file_event(&upload));
    EXPECT_TRUE(on_platform("a.txt"));
    // Taking the path succeeds only if it is free, which proves the transfer let go of it.
    EXPECT_TRUE(internal_locks::get_instance()->lock(at("a.txt"), internal_locks::upload));
}

TEST_F(PresyncTransfers, NothingOutsideTheTaskFolderIsSent)
{
    start_task();
    const std::string outside = home_.root() + "/secret.txt";
    ruvedtest::write_file(outside, "not yours");
    evuploadfile asked(0, root, outside, -task);
    EXPECT_EQ(action_status::abandoned, handler.handle_upload_file_event(&asked));
    // The link leads back to the home folder, so link/secret.txt lies under the task folder by its
    // path yet is the same outside file. Comparing only the start of the path would let it
    // through.
    std::filesystem::create_directory_symlink(home_.root(), at("link"));
    evuploadfile through_link(63, root, at("link/secret.txt"), task);
    EXPECT_EQ(action_status::abandoned, handler.handle_upload_file_event(&through_link));
    EXPECT_FALSE(on_platform("secret.txt"));
}

TEST_F(PresyncTransfers, ADownloadWritesTheFileIntoItsFolder)
{
    const long long id = platform_file("r.txt", "remote");
    start_task();
    evdownloadfile download(64, base_, id, root, task);
    EXPECT_EQ(action_status::done, handler.handle_download_file_event(&download));
    EXPECT_EQ(scenariotest::md5_hex("remote"), scenariotest::file_md5(at("r.txt")));
    EXPECT_EQ(id, caches()->get_path_id(task, at("r.txt"), true, false, false));
}

TEST_F(PresyncTransfers, ALocalCopyAlreadyOfThatVersionCountsAsDone)
{
    const long long id = platform_file("r.txt", "remote");
    make_file("r.txt", "remote");
    start_task();
    evdownloadfile download(65, base_, id, root, task);
    EXPECT_EQ(action_status::done, handler.handle_download_file_event(&download));
    // A needless transfer would also end as done; only the absence of a download request shows
    // that the copy on disk was accepted as it stood.
    EXPECT_EQ(0u, requests_to("/api/file/" + std::to_string(id) + "/download"));
}

TEST_F(PresyncTransfers, ADownloadOfAFileGoneFromThePlatformIsGivenUp)
{
    start_task();
    // The test adds no file with this id, which stands for one deleted before its event is
    // handled.
    evdownloadfile download(66, base_, 987654321, root, task);
    EXPECT_EQ(action_status::abandoned, handler.handle_download_file_event(&download));
}

TEST_F(PresyncTransfers, AFilteredFileTypeIsNotDownloaded)
{
    // The file exists on the platform, so it is given up for its name: Office starts its temporary
    // owner files with ~$.
    const long long id = platform_file("~$report.docx", "office");
    start_task();
    evdownloadfile download(67, base_, id, root, task);
    EXPECT_EQ(action_status::abandoned, handler.handle_download_file_event(&download));
    EXPECT_FALSE(on_disk("~$report.docx"));
}

} // namespace RUVED_UNITY_ID
