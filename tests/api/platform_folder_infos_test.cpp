/*
 * Asks for folder rights through the source and checks the answers against the fake platform's
 * tree. The source is built with a factory for API clients, not with a client: each query calls it
 * once, sends one request and returns a container with return_value beside the named rights. The
 * status has to be read first, since a failed query leaves the rights out.
 */
#include "api/platform_folder_infos.h"
#include "tests/api/api_fixture.h"

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

class PlatformFolderInfosTest : public PlatformTest
{
};

TEST_F(PlatformFolderInfosTest, RightsOfAFolderReadOnAFreshClientPerCall)
{
    const std::uint64_t root = account.roots.front();
    const std::uint64_t docs = platform.tree().add_folder(root, "docs", account.id);
    NodeRights rights;
    // Write alone is withdrawn, so can_delete must stay true: the two rights are answered
    // separately.
    rights.write = false;
    platform.tree().set_rights(docs, account.id, rights, account.id);
    int copies = 0;
    platform_folder_infos source([this, &copies] {
        ++copies;
        return apifunctions(*api);
    });
    custom_folder_infos_source& seam = source;

    const genericcontainer<std::string> first =
        seam.get_custom_folder_infos(static_cast<long long>(docs), 1, {"can_write", "can_delete"});
    EXPECT_EQ(first.get<ApiResponse>("return_value"), ApiResponse::Ok);
    EXPECT_FALSE(first.get<bool>("can_write"));
    EXPECT_TRUE(first.get<bool>("can_delete"));

    const genericcontainer<std::string> second =
        seam.get_custom_folder_infos(static_cast<long long>(root), 1, {"can_write"});
    EXPECT_TRUE(second.get<bool>("can_write"));
    EXPECT_EQ(copies, 2);
    EXPECT_EQ(platform.requests().size(), 2u);
}

TEST_F(PlatformFolderInfosTest, AFolderTheClientCannotReadHasNoRights)
{
    platform_folder_infos source([this] { return apifunctions(*api); });
    const genericcontainer<std::string> answer = source.get_custom_folder_infos(424242, 1, {"can_write"});
    EXPECT_EQ(answer.get<ApiResponse>("return_value"), ApiResponse::NotFound);
    EXPECT_FALSE(answer.exists("can_write"));
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
