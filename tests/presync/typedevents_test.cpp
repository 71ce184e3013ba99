/*
 * Checks the typed events by themselves, with no queue or handler involved. A table of factories
 * builds one event per case, and a single parameterised test reads back its type number, from 0 to
 * 6, and its task id. Two plain tests then look at the fields straight after construction: the
 * mergeable events must start empty, and constructor arguments must land where they belong.
 */
#include "presync/typedevents.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>

namespace RUVED_UNITY_ID {

namespace {

struct TypeCase
{
    const char* name;
    // A factory rather than a ready event, so that the test makes its own and owns it through a
    // unique_ptr.
    std::function<eventbase*()> make;
    int type;
    int task;
};

// Lets GoogleTest print a failing case by its name instead of dumping the bytes of the struct.
std::ostream& operator<<(std::ostream& out, const TypeCase& c)
{
    return out << c.name;
}

class TypedEventTypes : public ::testing::TestWithParam<TypeCase>
{
};

TEST_P(TypedEventTypes, NumberAndTask)
{
    const std::unique_ptr<eventbase> e(GetParam().make());
    e->get_infos()->set("local_path", std::string("/base/a.txt")); // released with the event
    EXPECT_EQ(e->get_type(), GetParam().type);
    EXPECT_EQ(e->get_task_id(), GetParam().task);
}

INSTANTIATE_TEST_SUITE_P(
    Classes, TypedEventTypes,
    ::testing::Values(
        TypeCase{"UploadFile", [] { return new evuploadfile(1, 20, "/base/a.txt", 5); }, 0, 5},
        TypeCase{"UploadAskedByPlatform", [] { return new evuploadfile(1, 20, "/base/a.txt", -5); }, 0, -5},
        TypeCase{"DownloadFile", [] { return new evdownloadfile(1, "/base", 30, 20, 5); }, 1, 5},
        TypeCase{"DownloadFolder", [] { return new evdownloadfolder(1, 5, 20, 21, true); }, 2, 5},
        TypeCase{"UploadBugReport", [] { return new evuploadbugreport(1, "why", "text"); }, 3, 0},
        TypeCase{"Right", [] { return new evright(5); }, 4, 5},
        TypeCase{"PartialSync", [] { return new evpartialsync(5); }, 5, 5},
        TypeCase{"CleanRights",
                 [] {
                     // The constructor takes only the mode, so the task is set afterwards;
                     // get_task_id() must then answer with sync_dir_id, here 5.
                     auto* e = new ev_clean_rights(1);
                     e->sync_dir_id = 5;
                     return e;
                 },
                 6, 5}),
    [](const ::testing::TestParamInfo<TypeCase>& info) { return std::string(info.param.name); });

TEST(TypedEvents, NewMergeableEventsStartEmptyAndUndated)
{
    evright right(3);
    EXPECT_TRUE(right.changes.empty());
    EXPECT_TRUE(right.handled_folders.empty());
    // An undated event holds not_a_date_time, which is distinct from any real moment.
    EXPECT_TRUE(right.last_update.is_not_a_date_time());
    evpartialsync partial(3);
    EXPECT_TRUE(partial.folder_ids.empty());
    EXPECT_TRUE(partial.event_numbers.empty());
    EXPECT_TRUE(partial.last_update.is_not_a_date_time());
}

TEST(TypedEvents, ConstructorArgumentsLandInTheirFields)
{
    evuploadfile up(7, 20, "/base/a.txt", 5);
    EXPECT_EQ(up.event_number, 7u);
    EXPECT_EQ(up.folder_id, 20);
    EXPECT_EQ(up.local_path, "/base/a.txt");
    // The two ids differ (30 for the file, 21 for its parent folder), so swapping these
    // neighbouring arguments would fail the checks below.
    evdownloadfile down(8, "/base/d", 30, 21, 6);
    EXPECT_EQ(down.event_number, 8u);
    EXPECT_EQ(down.local_path, "/base/d");
    EXPECT_EQ(down.file_id, 30);
    EXPECT_EQ(down.parent_folder_id, 21);
    evuploadbugreport report(2, "reason", "text");
    EXPECT_EQ(report.kind, 2);
    EXPECT_EQ(report.reason, "reason");
    EXPECT_EQ(report.report_text, "text");
    ev_clean_rights clean(1);
    EXPECT_EQ(clean.mode, 1);
    EXPECT_EQ(clean.base_directory, "");
}

} // namespace

} // namespace RUVED_UNITY_ID
