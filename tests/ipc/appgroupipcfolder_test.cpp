/*
 * Checks how the IPC folder is kept ready over repeated passes, in a temporary container. The
 * folder object gets two callbacks: one only says where the container is, the other creates and
 * checks it and answers with an empty string on refusal. Each counts its calls, so a test can tell
 * a mere look from a full preparation. Flags in the fixture move or refuse the container between
 * calls of ready().
 */
#include "ipc/appgroupcontainer.h"
#include "ipc/appgroupipcfolder.h"
#include "tools/localplatform/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace RUVED_UNITY_ID {

using ruvedtest::TempDir;

class IpcFolderTest : public ::testing::Test
{
protected:
    std::string container() const { return dir.child("container"); }
    std::string ipc() const { return appgroupcontainer::ipc_folder(container()); }
    // Prepares the container as the server does, counting the preparations.
    appgroupipcfolder folder{[this] {
                                 ++lookups;
                                 return moved ? dir.child("elsewhere") : container();
                             },
                             [this] {
                                 // Counted before the refusal, so that failed attempts show up in
                                 // the number too.
                                 ++preparations;
                                 if (refuse)
                                     return std::string();
                                 // The order matters: the IPC folder lies inside the container,
                                 // which must exist first.
                                 return appgroupcontainer::private_folder(container()) &&
                                                appgroupcontainer::private_folder(ipc())
                                            ? container()
                                            : std::string();
                             }};

    // The callbacks use these members, which are constructed after folder, so they may run only
    // once the whole fixture exists.
    TempDir dir;
    int lookups = 0;
    int preparations = 0;
    bool refuse = false;
    bool moved = false;
};

TEST_F(IpcFolderTest, PreparedOnceThenOnlyLookedAt)
{
    for (int pass = 0; pass < 5; ++pass) {
        EXPECT_EQ(folder.ready(), ipc());
        // A rename that fails for want of a file is an ordinary idle pass and must not cause a new
        // preparation.
        EXPECT_FALSE(folder.rename("requests.txt", "requests.taken")) << "no request yet";
    }
    EXPECT_EQ(preparations, 1);
    EXPECT_EQ(lookups, 5) << "the container is asked for on every pass";
    // The temporary stream is closed at the end of the statement, so the file is complete before
    // it is renamed.
    std::ofstream(ipc() + "/requests.txt") << "1|cmd|arg\n";
    EXPECT_EQ(folder.ready(), ipc());
    EXPECT_TRUE(folder.rename("requests.txt", "requests.taken"));
    EXPECT_TRUE(std::filesystem::exists(ipc() + "/requests.taken"));
    EXPECT_FALSE(std::filesystem::exists(ipc() + "/requests.txt"));
    EXPECT_EQ(preparations, 1);
}

TEST_F(IpcFolderTest, RemovedFolderIsPreparedAgain)
{
    ASSERT_EQ(folder.ready(), ipc());
    // The whole container goes, so the second preparation has to create both folders again.
    std::filesystem::remove_all(container());
    EXPECT_EQ(folder.ready(), ipc());
    EXPECT_EQ(preparations, 2);
    EXPECT_TRUE(std::filesystem::is_directory(ipc()));
    std::ofstream(ipc() + "/requests.txt") << "1|cmd|arg\n";
    EXPECT_TRUE(folder.rename("requests.txt", "requests.taken"));
}

TEST_F(IpcFolderTest, RemovedIpcFolderIsMadeAgainAtTheNextPass)
{
    ASSERT_EQ(folder.ready(), ipc());
    std::filesystem::remove_all(ipc());
    EXPECT_EQ(folder.ready(), ipc());
    EXPECT_TRUE(std::filesystem::is_directory(ipc()));
    EXPECT_EQ(std::filesystem::status(ipc()).permissions(), std::filesystem::perms::owner_all);
    EXPECT_EQ(preparations, 2) << "the new folder is checked and held in place of the removed one";
    std::ofstream(ipc() + "/requests.txt") << "1|cmd|arg\n";
    EXPECT_TRUE(folder.rename("requests.txt", "requests.taken"));
    EXPECT_TRUE(std::filesystem::exists(ipc() + "/requests.taken"));
}

TEST_F(IpcFolderTest, ContainerAnsweredElsewhereIsPreparedAgain)
{
    ASSERT_EQ(folder.ready(), ipc());
    // Only the lookup changes its answer; the preparation still returns the old container. The
    // path therefore stays the same, and the counter alone shows that the change was noticed.
    moved = true;
    EXPECT_EQ(folder.ready(), ipc());
    EXPECT_EQ(preparations, 2);
}

TEST_F(IpcFolderTest, UnusableContainerIsAskedForAtEachPass)
{
    refuse = true;
    EXPECT_EQ(folder.ready(), "");
    // With no folder held, rename() just fails. It does not prepare anything itself: the count of
    // 2 below comes from the two calls of ready().
    EXPECT_FALSE(folder.rename("requests.txt", "requests.taken"));
    EXPECT_EQ(folder.ready(), "");
    EXPECT_EQ(preparations, 2);
    refuse = false;
    // An earlier refusal is not remembered: the next pass succeeds as soon as the container can be
    // used.
    EXPECT_EQ(folder.ready(), ipc());
}

} // namespace RUVED_UNITY_ID
