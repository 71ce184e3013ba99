/*
 * Pins down the rule of a store of verdicts kept by folder: the first one remembered wins, so task
 * 1 stays when task 2 answers for folder 500, until forget_all() makes room for a new one.
 */
#include "engine/relevance_verdicts.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

TEST(RelevanceVerdicts, TheFirstVerdictOfAFolderStaysUntilTheNextGeneration)
{
    relevance_verdicts verdicts;
    relevance_verdicts::verdict found;
    EXPECT_FALSE(verdicts.find(500, found));

    verdicts.remember(1, 500, true);
    verdicts.remember(2, 500, false);
    ASSERT_TRUE(verdicts.find(500, found));
    EXPECT_EQ(found.taskId, 1);
    EXPECT_EQ(found.folderId, 500);
    EXPECT_TRUE(found.relevant);

    verdicts.forget_all();
    EXPECT_FALSE(verdicts.find(500, found));
    verdicts.remember(2, 500, false);
    ASSERT_TRUE(verdicts.find(500, found));
    EXPECT_FALSE(found.relevant);
}

} // namespace RUVED_UNITY_ID
