// The local platform's read of a file record named by its guid: found
// through the id the guid holds, and only a file answers to its own guid.
#include "tests/api/api_fixture.h"
#include "tests/support/case_name.h"

#include <functional>
#include <memory>
#include <string>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

struct GuidCase
{
    std::string name;
    // The guid asked for, from the ids of a file and a folder.
    std::function<std::string(std::uint64_t file, std::uint64_t folder)> guid;
    bool found;
};

class GuidRead : public PlatformTest, public ::testing::WithParamInterface<GuidCase>
{
};

} // namespace

TEST_P(GuidRead, AnswersOnlyTheFileOfThatGuid)
{
    const GuidCase& c = GetParam();
    const std::uint64_t folder = platform.tree().add_folder(account.roots.front(), "docs", account.id);
    const std::uint64_t file = platform.tree().add_file(folder, "a.txt", "hello", account.id);
    const auto answer = api->getFileInfos(QString::fromStdString(c.guid(file, folder)));
    const std::unique_ptr<FileInfoCustom> record(answer.first);
    if (!c.found) {
        EXPECT_EQ(answer.second, ApiResponse::NotFound);
        return;
    }
    ASSERT_EQ(answer.second, ApiResponse::Ok);
    ASSERT_TRUE(record);
    EXPECT_EQ(record->id, static_cast<long long>(file));
    EXPECT_EQ(record->name, "a.txt");
}

INSTANTIATE_TEST_SUITE_P(
    Table, GuidRead,
    ::testing::Values(
        GuidCase{"TheFilesOwnGuid",
                 [](std::uint64_t file, std::uint64_t) { return "guid-" + std::to_string(file); }, true},
        GuidCase{"AnUnknownId",
                 [](std::uint64_t file, std::uint64_t) { return "guid-" + std::to_string(file + 50); },
                 false},
        GuidCase{"TheFoldersId",
                 [](std::uint64_t, std::uint64_t folder) { return "guid-" + std::to_string(folder); }, false},
        GuidCase{"NoDigitsAfterThePrefix",
                 [](std::uint64_t, std::uint64_t) { return std::string("guid-x1"); }, false},
        GuidCase{"AnIdTooLongForANumber",
                 [](std::uint64_t, std::uint64_t) { return "guid-" + std::string(40, '9'); }, false}),
    ruvedtest::CaseName());

} // namespace RUVED_UNITY_ID
