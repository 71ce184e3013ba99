// The context menu the extension builds from the program's answer, and the
// actions sent back.
#include "tests/BCFinderExtension/findersync_fixture.h"

namespace {

using namespace extensiontest;
using namespace std::chrono_literals;

// Flattens the submenu under the first top-level item into (tag, title) pairs, in menu order, so
// that a test can compare them whole. A separator becomes {-1, "---"} whatever its tag, and an
// entry without a tag gets -2, so a lost tag shows up as a mismatch. No menu and an empty menu
// both give an empty list, so a test that must tell them apart checks the menu itself first.
std::vector<std::pair<int, std::string>> entries(const std::optional<FinderMenu>& menu)
{
    std::vector<std::pair<int, std::string>> out;
    if (!menu || menu->items.empty())
        return out;
    for (const FinderMenuItem& entry : menu->items.front().submenu)
        out.emplace_back(entry.separator ? -1 : entry.tag.value_or(-2),
                         entry.separator ? "---" : entry.title);
    return out;
}

struct menu_case
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores.
    const char* name;
    // One entry per line, as number|title|icon; the icon may be empty.
    std::string reply;
    std::vector<std::pair<int, std::string>> entries;
};

class MenuFromAnswer : public FinderSyncTest, public ::testing::WithParamInterface<menu_case>
{
};

TEST_P(MenuFromAnswer, KeepsActionsZeroToSixAndTidiesSeparators)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        menuReply = GetParam().reply;
    }
    start();
    ruvedtest::write_file(folder + "/a.txt", "a");
    host.select(std::vector<std::string>{folder + "/a.txt"});
    const std::optional<FinderMenu> menu = finder->menuForMenuKind(FinderMenuKind::contextualMenuForItems);
    // Fatal, like the size check after it, because the next lines dereference the menu and its
    // first item.
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.size(), 1u);
    EXPECT_EQ(menu->items.front().title, "Brindlecove");
    EXPECT_EQ(entries(menu), GetParam().entries);
}

// In the first case 3 and 1 stay in the answer's order, unsorted, while "x", "9" and the missing
// number drop their lines. In the second, six lines hold four separators: the first leads, the
// last trails and the middle two merge, which leaves Lock, one separator, Unlock. Separators carry
// the number 0 as well, so only the title tells them apart.
INSTANTIATE_TEST_SUITE_P(
    Answers, MenuFromAnswer,
    ::testing::Values(menu_case{"OnlyNumbersZeroToSix",
                                "3|Share|dlink_icon\n1|Lock|lock_icon\nx|Bad|\n9|Nine|\n|Empty|",
                                {{3, "Share"}, {1, "Lock"}}},
                      menu_case{"SeparatorsNeverLeadDoubleOrTrail",
                                "0|separator|\n1|Lock|\n0|separator|\n0|separator|\n2|Unlock|\n0|separator|",
                                {{1, "Lock"}, {-1, "---"}, {2, "Unlock"}}}),
    [](const ::testing::TestParamInfo<menu_case>& info) { return std::string(info.param.name); });

TEST_F(FinderSyncTest, NoMenuForOtherKindsOrASelectionReachingOutside)
{
    {
        std::lock_guard<std::mutex> guard(mutex);
        // A usable answer is ready throughout, so a refused menu comes from the kind or the
        // selection, not from an empty reply.
        menuReply = "1|Lock|lock_icon";
    }
    start();
    host.select(std::vector<std::string>{folder + "/a.txt"});
    for (FinderMenuKind kind : {FinderMenuKind::contextualMenuForContainer,
                                FinderMenuKind::contextualMenuForSidebar, FinderMenuKind::toolbarItemMenu})
        EXPECT_FALSE(finder->menuForMenuKind(kind));
    // One path outside is enough to refuse the menu, although the other alone would qualify.
    host.select(std::vector<std::string>{folder + "/a.txt", home.home() + "/elsewhere.txt"});
    EXPECT_FALSE(finder->menuForMenuKind(FinderMenuKind::contextualMenuForItems));
    host.select(std::vector<std::string>{});
    EXPECT_FALSE(finder->menuForMenuKind(FinderMenuKind::contextualMenuForItems));
    // The monitored folder itself may be selected.
    host.select(std::vector<std::string>{folder});
    EXPECT_EQ(entries(finder->menuForMenuKind(FinderMenuKind::contextualMenuForItems)),
              (std::vector<std::pair<int, std::string>>{{1, "Lock"}}));
}

TEST_F(FinderSyncTest, UnansweredMenuShowsLoadingAndFetchesInTheBackground)
{
    // The program must be there for the start and gone afterwards: the folder is then monitored,
    // but the menu request finds nobody to answer it.
    start(silence_limits());
    program.reset();
    host.select(std::vector<std::string>{folder + "/a.txt"});
    const auto asked = std::chrono::steady_clock::now();
    const std::optional<FinderMenu> menu = finder->menuForMenuKind(FinderMenuKind::contextualMenuForItems);
    // Bounds the call itself, which has to return without waiting for an answer.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 800ms);
    ASSERT_TRUE(menu);
    ASSERT_EQ(menu->items.front().submenu.size(), 1u);
    const FinderMenuItem& loading = menu->items.front().submenu.front();
    EXPECT_EQ(loading.title, "Loading\xE2\x80\xA6");
    EXPECT_FALSE(loading.enabled);
    // Without a tag the placeholder has no action number that could be sent.
    EXPECT_FALSE(loading.tag);
}

TEST_F(FinderSyncTest, ShareLinkReappliesOnlyACachedBadge)
{
    start();
    const std::string plain = folder + "/plain.txt";
    const std::string known = folder + "/known.txt";
    ruvedtest::write_file(plain, "p");
    ruvedtest::write_file(known, "k");
    // Puts a badge for known.txt in the cache; plain.txt is never asked for, and that is the only
    // difference between the two.
    finder->requestBadgeIdentifierForURL(known);
    ASSERT_EQ(host.badge(known), "setChecked");
    host.clearCalls();
    host.select(std::vector<std::string>{plain, known});
    finder->menuItemSelected(3);
    // The whole selection travels as one action, its paths joined in the order they were selected.
    EXPECT_EQ(seenActions(), std::vector<std::string>{"3|" + plain + ";" + known});
    EXPECT_EQ(host.badge(plain), "");
    EXPECT_TRUE(log.has("\xF0\x9F\x95\x92 Recorded optimistic badge timestamp for known.txt: setChecked"));
    // Matched without the badge's name, so a timestamp recorded with whatever badge would fail
    // here.
    EXPECT_FALSE(log.has_prefix("\xF0\x9F\x95\x92 Recorded optimistic badge timestamp for plain.txt"));
}

// A name holding ";" stays one path on the program's side.
TEST_F(FinderSyncTest, ActionOnANameWithSeparatorsNamesThatItemOnly)
{
    start();
    // Holds both characters the action text uses: "|" after the number and ";" between paths.
    const std::string odd = folder + "/a;b|c.txt";
    ruvedtest::write_file(odd, "o");
    host.select(std::vector<std::string>{odd});
    finder->menuItemSelected(5);
    EXPECT_EQ(seenActions(), std::vector<std::string>{"5|" + odd});
    // The test requested no badge for this file beforehand, so unlike known.txt above it gets one
    // without a cached badge to reapply.
    EXPECT_EQ(host.badge(odd), "setChecked");
}

} // namespace
