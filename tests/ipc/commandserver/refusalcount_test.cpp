// The log lines of refused connections: the first at once, then one count
// per interval, whatever the number refused.
#include "ipc/commandserver/refusalcount.h"

#include <gtest/gtest.h>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

using std::chrono::seconds;
const refusalcount::clock::time_point start{};
const std::string first = refusalcount::first_line;

std::string counted(int n)
{
    return "[TCP] " + std::to_string(n) +
           " connexion(s) refusee(s) de plus : elles viennent d'un autre utilisateur";
}

TEST(RefusalCount, AFloodWritesTheFirstThenOneCountPerInterval)
{
    refusalcount refusals(seconds(60));
    std::vector<std::string> lines;
    // A thousand refusals a second for three minutes.
    for (int ms = 0; ms < 180000; ++ms) {
        const std::string line = refusals.refused(start + std::chrono::milliseconds(ms));
        if (!line.empty())
            lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{first, counted(60000), counted(60000)}));
    EXPECT_EQ(refusals.pending(), 59999u);
    EXPECT_EQ(refusals.due(start + seconds(170)), "");
    EXPECT_EQ(refusals.due(start + seconds(180)), counted(59999));
    EXPECT_EQ(refusals.pending(), 0u);
    EXPECT_EQ(refusals.due(start + seconds(400)), "") << "nothing left to write";
}

TEST(RefusalCount, ARefusalLongAfterTheLastLineIsWrittenAtOnce)
{
    refusalcount refusals(seconds(60));
    EXPECT_EQ(refusals.refused(start), first);
    EXPECT_EQ(refusals.refused(start + seconds(1)), "");
    EXPECT_EQ(refusals.refused(start + seconds(3600)), counted(2));
    EXPECT_EQ(refusals.refused(start + seconds(3601)), "");
}

} // namespace

} // namespace RUVED_UNITY_ID
