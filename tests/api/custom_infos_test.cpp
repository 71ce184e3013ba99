/*
 * Checks how a list of field names chosen by the caller becomes a query on a folder or a file, and
 * how the answer is read back into a container of named values. The first tests run against the
 * tree the fixture adds to the platform's fake and compare both the request target and the values.
 * The later ones script a body or a status, so that wrong types and failures can be produced at
 * will. In every test the container's "return_value" entry carries the outcome.
 */
#include "tests/api/api_fixture.h"

#include <functional>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

using Container = genericcontainer<std::string>;

class CustomInfosTest : public PlatformTest
{
protected:
    // Under docs there are two folders, a and b, and one file. The asserted nb_folders of 2 and
    // the first sub-folder "a" rest on these entries, so another folder added here changes the
    // expected figures.
    CustomInfosTest()
    {
        root = account.roots.front();
        docs = platform.tree().add_folder(root, "docs", account.id);
        platform.tree().add_folder(docs, "a", account.id);
        platform.tree().add_folder(docs, "b", account.id);
        file = platform.tree().add_file(docs, "f.txt", "x", account.id);
    }
    std::uint64_t root = 0, docs = 0, file = 0;
};

TEST_F(CustomInfosTest, FolderFieldsAndSubFoldersFromTheFake)
{
    const Container result = api->get_custom_folder_infos(static_cast<long long>(docs), 1,
                                                          {"id", "name", "folders", "nb_folders"});
    // Each name gets the "folder." prefix and the order of the list is kept. The whole target is
    // compared, so a reordered list fails too.
    EXPECT_EQ(last_request().target,
              "/api/folder/" + std::to_string(docs) +
                  "?depth=1&_query=folder.id,folder.name,folder.folders,folder.nb_folders");
    ASSERT_EQ(result.get<ApiResponse>("return_value"), ApiResponse::Ok);
    EXPECT_EQ(result.get<unsigned int>("id"), docs);
    EXPECT_EQ(result.get<std::string>("name"), "docs");
    EXPECT_EQ(result.get<int>("nb_folders"), 2);
    const auto folders = result.get<std::list<Container>>("folders");
    ASSERT_EQ(folders.size(), 2u);
    EXPECT_EQ(folders.front().get<std::string>("name"), "a");
    // Only the outer container holds the outcome; a sub-folder's container holds its fields alone.
    EXPECT_FALSE(folders.front().exists("return_value"));
}

TEST_F(CustomInfosTest, FileParentOfTheLatestVersion)
{
    const Container result = api->get_custom_file_infos(static_cast<long long>(file), true, {"parent_id"});
    // The file query uses the "file." prefix, and the flag passed as true shows up as latest=true
    // after it.
    EXPECT_EQ(last_request().target,
              "/api/file/" + std::to_string(file) + "?_query=file.parent_id&latest=true");
    ASSERT_EQ(result.get<ApiResponse>("return_value"), ApiResponse::Ok);
    EXPECT_EQ(result.get<unsigned int>("parent_id"), docs);
}

struct BodyCase
{
    std::string name;
    std::list<std::string> fields;
    std::string body;
    ApiResponse expected;
    // May be null: then only the return code is compared.
    std::function<void(const Container&)> check;
};
API_CASE_PRINTER(BodyCase)

class CustomBodyTest : public PlatformTest, public ::testing::WithParamInterface<BodyCase>
{
};

TEST_P(CustomBodyTest, EveryFieldIsCheckedAgainstItsType)
{
    LogFile log;
    // The step sends the row's own body, which is valid JSON in every row but Truncated; what is
    // wrong elsewhere is the shape or a type.
    platform.script("GET", "/api/folder/{id}", {FaultStep::malformed(GetParam().body)});
    const Container result = api->get_custom_folder_infos(42, 1, GetParam().fields);
    EXPECT_EQ(result.get<ApiResponse>("return_value"), GetParam().expected);
    if (GetParam().check)
        GetParam().check(result);
}

// One bad field fails the whole answer, even a nested one such as a sub-folder without its id.
// 5000000000 is above 4294967295, the largest unsigned 32-bit number, and must be refused rather
// than wrapped to 705032704.
INSTANTIATE_TEST_SUITE_P(
    Bodies, CustomBodyTest,
    ::testing::Values(
        BodyCase{"EmptyFieldList", {}, "{}", ApiResponse::Ok, nullptr},
        BodyCase{"NoContentGivesEmptyFolders",
                 {"id", "folders"},
                 "{\"id\":5}",
                 ApiResponse::Ok,
                 [](const Container& c) {
                     EXPECT_EQ(c.get<unsigned int>("id"), 5u);
                     // The body has no "content" member, yet "folders" is there as an empty list
                     // and can be read without an exists() check.
                     EXPECT_TRUE(c.get<std::list<Container>>("folders").empty());
                 }},
        BodyCase{"SubFolderWithoutId",
                 {"id", "folders"},
                 "{\"id\":5,\"content\":{\"folders\":[{\"name\":\"x\"}]}}",
                 ApiResponse::OtherError,
                 nullptr},
        BodyCase{"NullOwner", {"owner_id"}, "{\"owner_id\":null}", ApiResponse::OtherError, nullptr},
        BodyCase{"NegativeId", {"id"}, "{\"id\":-3}", ApiResponse::OtherError, nullptr},
        BodyCase{"IdBeyond32Bits", {"id"}, "{\"id\":5000000000}", ApiResponse::OtherError, nullptr},
        BodyCase{"UnknownField", {"colour"}, "{\"colour\":1}", ApiResponse::OtherError, nullptr},
        BodyCase{"ArrayRoot", {"id"}, "[1]", ApiResponse::OtherError, nullptr},
        BodyCase{"Truncated", {"id"}, "{\"id\":", ApiResponse::OtherError, nullptr}),
    API_CASE_NAMES);

TEST_F(CustomInfosTest, StatusesGiveTheirCodes)
{
    for (const auto& row :
         {std::make_pair(404, ApiResponse::NotFound), std::make_pair(403, ApiResponse::Forbidden),
          std::make_pair(401, ApiResponse::OtherError)}) {
        // 404 and 403 have codes of their own and 401 falls under OtherError, the same for folders
        // and files.
        platform.script_statuses("GET", "/api/folder/{id}", {row.first});
        EXPECT_EQ(api->get_custom_folder_infos(1, 0, {"id"}).get<ApiResponse>("return_value"), row.second)
            << row.first;
        platform.script_statuses("GET", "/api/file/{id}", {row.first});
        EXPECT_EQ(api->get_custom_file_infos(1, false, {"id"}).get<ApiResponse>("return_value"), row.second)
            << row.first;
    }
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
