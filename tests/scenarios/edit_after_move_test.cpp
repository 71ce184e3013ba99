// A file the client moved because the platform renamed it (or moved its
// folder), edited by the user as soon as the engine has nothing left to do
// (the life of the client's announcements of its own changes not waited
// out): the watcher reported the move as a move, so the announcement of the
// file's new place stands, and the edit must not be taken for its echo.
#include "tests/scenarios/scenario_fixture.h"

namespace RUVED_UNITY_ID {

namespace {

using namespace scenariotest;

class EditAfterMove : public ScenarioTest
{
protected:
    // The platform's change has reached the disk and the engine is idle;
    // then the user edits the file at its new place.
    void edit_once_moved(const tree_snapshot& moved, const std::string& path)
    {
        ASSERT_TRUE(within(
            std::chrono::seconds(90), [&] { return disk() == moved && engine_idle(); },
            "the platform's change never settled on disk"));
        const std::string edit = "edited by the user right after the move";
        local_file(path, edit);

        EXPECT_TRUE(within(
            std::chrono::seconds(60), [&] { return on_platform(path, edit); },
            "the edit never reached the platform"));
        ASSERT_TRUE(wait_idle());
        EXPECT_TRUE(converged());
    }
};

TEST_F(EditAfterMove, FileRenamedOnThePlatformAndEditedAtOnceKeepsTheEdit)
{
    remote_folder("Docs");
    remote_file("Docs/draft.txt", "first words");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    remote_rename("Docs/draft.txt", "final.txt");
    ASSERT_NO_FATAL_FAILURE(edit_once_moved(
        {{"Docs", folder_mark}, {"Docs/final.txt", md5_hex("first words")}}, "Docs/final.txt"));
}

TEST_F(EditAfterMove, FileOfAFolderMovedOnThePlatformAndEditedAtOnceKeepsTheEdit)
{
    remote_folder("Box");
    remote_file("Box/inside.txt", "inside");
    remote_folder("Shelf");
    ASSERT_TRUE(start_client());
    ASSERT_TRUE(wait_idle());

    remote_move("Box", "Shelf");
    ASSERT_NO_FATAL_FAILURE(edit_once_moved(
        {{"Shelf", folder_mark}, {"Shelf/Box", folder_mark}, {"Shelf/Box/inside.txt", md5_hex("inside")}},
        "Shelf/Box/inside.txt"));
}

} // namespace

} // namespace RUVED_UNITY_ID
