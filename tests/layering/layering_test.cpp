/*
 * Checks the graph functions on small graphs written inline, then applies them to the graph of the
 * real build. The build supplies RUVED_LIBRARY_GRAPH, the file to read, and RUVED_SOURCE_DIR, the
 * tree whose includes are scanned. The last two tests also ask for a minimum amount of data, since
 * an empty graph would satisfy their other checks.
 */
#include "tests/layering/layer_graph.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace {

library_graph graph_of(const std::string& text)
{
    std::istringstream in(text);
    return read_library_graph(in);
}

// An empty list gives an empty text, so "no cycle" can be compared with "".
std::string joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " -> ") + name;
    return text;
}

library_graph built_graph()
{
    std::ifstream in(RUVED_LIBRARY_GRAPH);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns one. An unreadable file therefore goes on as an empty graph.
    EXPECT_TRUE(in.good()) << "no library graph at " << RUVED_LIBRARY_GRAPH;
    return read_library_graph(in);
}

struct cycle_case
{
    const char* name;
    const char* graph;
    const char* cycle;
};

class FindCycle : public ::testing::TestWithParam<cycle_case>
{
};

TEST_P(FindCycle, NamesTheLibrariesOfTheFirstCycle)
{
    EXPECT_EQ(GetParam().cycle, joined(find_cycle(graph_of(GetParam().graph))));
}

// In ThroughALongerRoad, a leads to the cycle without being part of it, and c visits the dead end
// d before it finds b still open, so the answer starts at b. The names become parts of test names,
// so they keep to letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Table, FindCycle,
    ::testing::Values(cycle_case{"Layers", "top t: mid low\nmid m: low\nlow l:\n", ""},
                      cycle_case{"TwoLibrariesLinkingEachOther", "a fa: b\nb fb: a\n", "a -> b -> a"},
                      cycle_case{"ThroughALongerRoad", "a fa: b\nb fb: c\nc fc: d b\nd fd:\n", "b -> c -> b"},
                      cycle_case{"LinkToItself", "a fa: a\n", "a -> a"},
                      cycle_case{"LinkToAnUnknownLibrary", "a fa: outside\n", ""}),
    [](const ::testing::TestParamInfo<cycle_case>& info) { return std::string(info.param.name); });

TEST(LayerGraph, ReachesThroughLinksAndOwnsByTheDeepestFolder)
{
    // mid is built inside top's folder, so t/m/a.h lies in both and the deeper one must win, while
    // tm/a.h only shares the first letter with t.
    const library_graph graph = graph_of("top t: mid\nmid t/m: low\nlow l:\nlone x:\n");
    EXPECT_EQ((std::set<std::string>{"mid", "low"}), reachable(graph, "top"));
    EXPECT_TRUE(reachable(graph, "lone").empty());
    EXPECT_EQ("mid", owner(graph, "t/m/a.h"));
    EXPECT_EQ("top", owner(graph, "t/a.h"));
    EXPECT_EQ("", owner(graph, "tm/a.h"));
    EXPECT_EQ("", owner(graph, "elsewhere/a.h"));
}

// The libraries of the tree as built: no cycle, so each is a layer.
TEST(Layering, LibrariesFormNoCycle)
{
    const library_graph graph = built_graph();
    ASSERT_GT(graph.links.size(), 10u);
    EXPECT_EQ("", joined(find_cycle(graph))) << "libraries linking in a cycle";
}

// A source includes from another library only what its links reach, so the
// includes cannot form a cycle the links do not show.
TEST(Layering, IncludesAcrossFoldersFollowTheLinks)
{
    const library_graph graph = built_graph();
    std::map<std::string, std::set<std::string>> reach;
    std::size_t checked = 0;
    for (const crossing& include : crossings(graph, RUVED_SOURCE_DIR)) {
        ++checked;
        // Each including library is walked once, and its other includes reuse the result.
        if (!reach.count(include.from))
            reach[include.from] = reachable(graph, include.from);
        EXPECT_TRUE(reach[include.from].count(include.to))
            << include.file << " (" << include.from << ") includes " << include.included << " of "
            << include.to << ", which it does not link";
    }
    EXPECT_GT(checked, 100u);
}

} // namespace
