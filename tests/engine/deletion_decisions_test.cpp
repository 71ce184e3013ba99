/*
 * Checks three decisions about deletions as tables: whether a deletion goes on when something is
 * back on disk at its path, what to do after the platform was read, and what follows the removal
 * from the trees. Each table pairs a row struct with a parameterised suite, whose single test
 * hands the row's inputs to the decision and compares the answer. The rows share no state, so a
 * new case is one more entry in its table.
 */
#include "engine/deletion_decisions.h"
#include "model/folders_results.h"

#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

namespace d = deletion_decisions;

struct DiskCase
{
    // Becomes the end of the test's name through the lambda below the table, so gtest needs it
    // unique within the table and made of letters, digits and underscores.
    std::string name;
    d::disk_inputs in;
    d::on_disk verdict;
    // True in the table for the two "replaced" verdicts alone. With both kinds known and a file on
    // disk, {true, true, true, false}, the folder counts: the row expects folder_replaced_by_file,
    // hence true.
    bool goes_on;
};

class DeletedPathBackOnDisk : public ::testing::TestWithParam<DiskCase>
{
};

TEST_P(DeletedPathBackOnDisk, GoesOnOnlyForAnElementOfTheOtherKind)
{
    const d::on_disk verdict = d::element_back_on_disk(GetParam().in);
    EXPECT_EQ(verdict, GetParam().verdict);
    // Asked of the computed verdict, not the row's, so that it still tells whether the deletion
    // would go on when the check above fails.
    EXPECT_EQ(d::goes_on(verdict), GetParam().goes_on);
}

// Inputs: file known, folder known, a file on disk, a folder on disk.
INSTANTIATE_TEST_SUITE_P(
    Table, DeletedPathBackOnDisk,
    ::testing::Values(
        DiskCase{"FileStillThere", {true, false, true, false}, d::on_disk::file_still_there, false},
        DiskCase{"FolderStillThere", {false, true, false, true}, d::on_disk::folder_still_there, false},
        DiskCase{"NothingKnownAnyMore", {false, false, true, false}, d::on_disk::already_replaced, false},
        DiskCase{
            "FolderReplacedByAFile", {false, true, true, false}, d::on_disk::folder_replaced_by_file, true},
        DiskCase{
            "FileReplacedByAFolder", {true, false, false, true}, d::on_disk::file_replaced_by_folder, true},
        DiskCase{
            "BothKnownIsTheFolders", {true, true, true, false}, d::on_disk::folder_replaced_by_file, true}),
    [](const ::testing::TestParamInfo<DiskCase>& info) { return info.param.name; });

struct PlatformCase
{
    std::string name;
    d::platform_inputs in;
    d::platform_act act;
};

class DeletionAfterThePlatformRead : public ::testing::TestWithParam<PlatformCase>
{
};

TEST_P(DeletionAfterThePlatformRead, KeepsWhatThePlatformChanged)
{
    EXPECT_EQ(d::after_platform_read(GetParam().in), GetParam().act);
}

// While the flag is false the content decides: unread waits, unseen keeps the folder, known
// removes. With known content, turning the flag to true changes remove into bring_file_back.
INSTANTIATE_TEST_SUITE_P(
    Table, DeletionAfterThePlatformRead,
    ::testing::Values(
        PlatformCase{
            "EditedFileComesBack", {true, d::platform_content::known}, d::platform_act::bring_file_back},
        PlatformCase{"UnreadFolderWaits", {false, d::platform_content::unread}, d::platform_act::try_later},
        PlatformCase{"FolderWithUnseenContentIsKept",
                     {false, d::platform_content::unseen},
                     d::platform_act::keep_folder},
        PlatformCase{"NothingNewIsRemoved", {false, d::platform_content::known}, d::platform_act::remove}),
    [](const ::testing::TestParamInfo<PlatformCase>& info) { return info.param.name; });

struct RemovalCase
{
    std::string name;
    d::removal_inputs in;
    d::after_removal next;
};

class DeletionAfterTheTrees : public ::testing::TestWithParam<RemovalCase>
{
};

TEST_P(DeletionAfterTheTrees, RestoresWhatCannotBeDeleted)
{
    EXPECT_EQ(d::after_tree_removal(GetParam().in), GetParam().next);
}

// After a forbidden removal the flags choose: {false, true} restores a folder, {true, true} a
// file, and {true, false} finishes with nothing restored. The other two failures expect try_later.
INSTANTIATE_TEST_SUITE_P(
    Table, DeletionAfterTheTrees,
    ::testing::Values(RemovalCase{"RemovedFinishes", {list_code::done, true, true}, d::after_removal::finish},
                      RemovalCase{"FailureIsTriedLater",
                                  {list_code::other_failure, false, true},
                                  d::after_removal::try_later},
                      RemovalCase{"NotInTreeIsTriedLater",
                                  {list_code::not_in_tree, true, true},
                                  d::after_removal::try_later},
                      RemovalCase{"ForbiddenFolderIsMadeAgain",
                                  {list_code::forbidden, false, true},
                                  d::after_removal::restore_folder},
                      RemovalCase{"ForbiddenFileIsDownloadedAgain",
                                  {list_code::forbidden, true, true},
                                  d::after_removal::restore_file},
                      RemovalCase{"ForbiddenWithoutReferenceFinishes",
                                  {list_code::forbidden, true, false},
                                  d::after_removal::finish}),
    [](const ::testing::TestParamInfo<RemovalCase>& info) { return info.param.name; });

} // namespace RUVED_UNITY_ID
