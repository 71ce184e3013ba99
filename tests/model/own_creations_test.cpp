// The registry of what the client itself created on the platform: each
// record is the echo of one report of that creation, and only for a while.
#include "model/own_creations.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

// The registry reads time through a lambda on now, so a test ages its records by adding to now
// instead of waiting. now is declared first and therefore has its value before made is built.
class OwnCreations : public ::testing::Test
{
protected:
    std::int64_t now = 1000;
    own_creations made{[this] { return now; }};
};

TEST_F(OwnCreations, ARecordIsTheEchoOfOneReportOnly)
{
    made.record(own_creations::folder, 42);
    EXPECT_TRUE(made.take_report(own_creations::folder, 42));
    EXPECT_FALSE(made.take_report(own_creations::folder, 42)) << "a later report is news";
}

TEST_F(OwnCreations, FoldersAndFilesOfTheSameIdAreApart)
{
    made.record(own_creations::file, 7);
    // The failed take for a folder leaves the file's record in place for the next line.
    EXPECT_FALSE(made.take_report(own_creations::folder, 7));
    EXPECT_TRUE(made.take_report(own_creations::file, 7));
}

TEST_F(OwnCreations, ARecordNoReportTookIsForgottenAfterItsLifetime)
{
    made.record(own_creations::folder, 1);
    made.record(own_creations::folder, 2);
    now += own_creations::LIFETIME_MS;
    EXPECT_TRUE(made.take_report(own_creations::folder, 1)) << "still within its lifetime";
    // At an age of exactly LIFETIME_MS a record still counts; one millisecond more and it is gone.
    now += 1;
    EXPECT_FALSE(made.take_report(own_creations::folder, 2));
}

TEST_F(OwnCreations, ARecordMadeAgainLivesFromTheNewRecord)
{
    made.record(own_creations::file, 5);
    now += own_creations::LIFETIME_MS - 10;
    made.record(own_creations::file, 5);
    // The first record would now be LIFETIME_MS + 10 old, but the second is only 20 old.
    now += 20;
    EXPECT_TRUE(made.take_report(own_creations::file, 5));
}

TEST_F(OwnCreations, NoIdIsNoRecord)
{
    // Zero and negative ids are dropped on recording, so no report can match them.
    made.record(own_creations::folder, 0);
    made.record(own_creations::folder, -3);
    EXPECT_FALSE(made.take_report(own_creations::folder, 0));
    EXPECT_FALSE(made.take_report(own_creations::folder, -3));
}

} // namespace

} // namespace RUVED_UNITY_ID
