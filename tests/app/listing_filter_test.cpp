// The scan's filter of the program: a name that is not UTF-8 is left out of
// the listing of a task folder and the user gets the task's error record.
#include "app/startup/productservices.h"
#include "errors/error_manager.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/local_listing.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "tests/support/temp_env.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

namespace RUVED_UNITY_ID {

namespace {

using namespace ruvedtest;

// Stores a configuration with one task on a real folder and installs the program's filter, so that
// listing the folder goes through it. Filter slot and singletons outlive a test, hence the
// destructor resets them.
class ScanFilter : public ::testing::Test
{
protected:
    ScanFilter()
    {
        std::filesystem::create_directories(folder + "/sub");
        userconfig stored;
        stored.apiHost = "files.example";
        stored.username = "alice";
        EXPECT_TRUE(databasesynchronisation::get_instance()->set_config(&stored));
        syncjob task;
        task.local_folder = folder;
        task.remote_folder_id = 1;
        EXPECT_GT(databasesynchronisation::get_instance()->addTask(task), 0);
        // Dropping both singletons makes their next use start afresh, with the task just stored
        // and without earlier error records.
        configurationmanager::dispose();
        error_manager::dispose();
        listing_filter_slot().install(std::make_shared<sync_filter_listing>());
    }
    ~ScanFilter() override
    {
        // The filter is taken out before the singletons go, so no later listing can run through
        // it.
        listing_filter_slot().install(nullptr);
        error_manager::dispose();
        configurationmanager::dispose();
        databasesynchronisation::dispose();
    }

    // Must stay declared before folder, whose initialiser uses it. Being a member, it is also
    // destroyed only after the destructor body has closed the database.
    FakeHome home;
    std::string folder = home.root() + "/Sync";
};

TEST_F(ScanFilter, NamesThatAreNotUtf8AreLeftOutWithARecordEach)
{
    write_file(folder + "/plain.txt", "fine");
    // E9 opens a three-byte sequence in UTF-8, but the "j" after it is no continuation byte, so
    // the name is invalid.
    write_file(folder + "/d\xe9j\xe0.txt", "latin-1 file");
    std::filesystem::create_directories(folder + "/sub/caf\xe9");

    // Checks the setup first: without the task on this folder, the expected records would have no
    // task to belong to.
    ASSERT_EQ(configurationmanager::get_instance()->get_config().tasks.size(), 1u);
    ASSERT_EQ(configurationmanager::get_instance()->get_config().tasks.front().local_folder, folder);
    const std::unique_ptr<FolderInfoCustom> listed(local_listing::get_folder_infos(folder));
    ASSERT_NE(listed, nullptr);
    ASSERT_EQ(listed->files.size(), 1u);
    EXPECT_EQ(listed->files.front()->name, "plain.txt");
    ASSERT_EQ(listed->folders.size(), 1u);
    // "sub" itself stays in the listing and only its badly named child is missing, so the filter
    // also works below the top level.
    EXPECT_TRUE(listed->folders.front()->folders.empty());
    // One record for the file and one for the folder in "sub".
    EXPECT_EQ(error_manager::get_instance()->summaries().size(), 2u);

    // A second scan finds the same names: no new record.
    const std::unique_ptr<FolderInfoCustom> again(local_listing::get_folder_infos(folder));
    EXPECT_EQ(error_manager::get_instance()->summaries().size(), 2u)
        << ::testing::PrintToString(error_manager::get_instance()->summaries());
}

TEST_F(ScanFilter, AnIgnoredNameThatIsUtf8GetsNoRecord)
{
    write_file(folder + "/.DS_Store", "x");
    write_file(folder + "/~$report.docx", "x");
    const std::unique_ptr<FolderInfoCustom> listed(local_listing::get_folder_infos(folder));
    ASSERT_NE(listed, nullptr);
    EXPECT_TRUE(error_manager::get_instance()->summaries().empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
