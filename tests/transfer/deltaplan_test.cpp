// The upload plan of a table of contents is the plan of the plain window
// search (every start in order, a digest wherever the key has an entry left,
// past each window found), whether the search reads the file or the master
// blocks kept from the digest pass.

#include "tests/support/case_name.h"
#include "tests/support/temp_env.h"
#include "tests/transfer/delta_support.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <sstream>
#include <unordered_map>

namespace RUVED_UNITY_ID {

using namespace deltatest;

namespace {

using action_list = std::unique_ptr<blockactionlist, void (*)(blockactionlist*)>;

// Reference search over the bytes from start up to end. It returns nothing: each hit is recorded
// in the table itself, as a found entry with the window's offset, and plain_plan reads the hits
// back through for_each.
void plain_search(const std::string& content, signaturetable& table, std::uint64_t start, std::uint64_t end)
{
    const std::size_t window = blockshandler::sub_block_size;
    // Callers pass whole multiples of the master size, so the range of a short last block must be
    // cut to the content; without the cut the windows would read past the buffer.
    end = std::min<std::uint64_t>(end, content.size());
    const auto* bytes = reinterpret_cast<const unsigned char*>(content.data());
    // A window has to fit wholly before end, and one that ends exactly there still counts. A range
    // shorter than a window, such as a file of 1000 bytes, gives no start at all.
    for (std::uint64_t q = start; q + window <= end;) {
        const std::uint32_t key = window_xor_key(bytes + q);
        std::vector<filepart>* parts = table.unfound(key) > 0 ? table.find(key) : nullptr;
        bool found = false;
        if (parts != nullptr) {
            const std::string digest = md5methods::hash(bytes + q, window);
            for (filepart& part : *parts)
                if (!part.found && part.md5 == digest) {
                    // One window settles one entry. Leaving the loop here keeps a second entry
                    // with the same digest, if there is one, open for a later window.
                    table.mark_found(key, part, q);
                    found = true;
                    break;
                }
        }
        // Hits never overlap: after one at 1001 the next start is 1001 + 65536 = 66537. After a
        // miss the search moves by a single byte.
        q += found ? window : 1;
    }
}

// The planner's rules, with the plain search.
action_list plain_plan(const std::string& old, const std::string& now)
{
    // Kept in 64 bits because 32-bit block numbers are multiplied by it below; with blocks of 1
    // MiB, number 4096 already starts at 4 GiB.
    const std::uint64_t master = blockshandler::master_block_size;
    action_list actions(new blockactionlist(), &free_action_list);
    const md5hashlist local = master_digests(now);
    const md5hashlist remote = master_digests(old);
    std::vector<blockinterval> covered;
    std::vector<std::uint32_t> missing;
    std::unordered_map<std::string, std::uint32_t> lowest;
    // Walks backwards so that the last write for a repeated digest is its lowest index: for
    // digests A, B, A the entry of A is first 2, then 0.
    for (std::size_t j = remote.size(); j-- > 0;)
        lowest[remote[j]] = static_cast<std::uint32_t>(j);
    for (std::size_t i = 0; i < local.size(); ++i) {
        const auto found = lowest.find(local[i]);
        if (found == lowest.end()) {
            missing.push_back(static_cast<std::uint32_t>(i));
            continue;
        }
        actions->push_back(new bacopymasterblock(i * master, found->second));
        // The end is inclusive and taken as a full block even for a short last one. It may lie
        // past the end of the file, which only makes the final tail check below add nothing.
        covered.push_back(blockinterval{i * master, i * master + master - 1});
    }
    if (missing.empty())
        return actions;
    std::vector<std::uint32_t> lacking;
    // Only old blocks whose digest occurs nowhere in the new file are searched for, so a shifted
    // piece of an old block that is also copied whole goes as data.
    for (std::size_t j = 0; j < remote.size(); ++j)
        if (std::find(local.begin(), local.end(), remote[j]) == local.end())
            lacking.push_back(static_cast<std::uint32_t>(j));
    // No old block is left to search in, so each changed block becomes data by itself. The list
    // needs no sort here: the copies were pushed in file order and the adds follow them.
    if (lacking.empty()) {
        for (const std::uint32_t i : missing)
            blockshandler::append_adds(*actions, i * master,
                                       std::min<std::uint64_t>(now.size(), i * master + master));
        return actions;
    }
    std::unique_ptr<signaturetable> table(platform_signatures(old, lacking));
    // A run of consecutive changed masters is searched as one range.
    for (std::size_t run = 0; run < missing.size();) {
        std::size_t last = run;
        // Joining neighbours lets a window straddle their border. With blocks 2, 3 and 5 missing,
        // the ranges are 2 to 4 MiB and 5 to 6 MiB.
        while (last + 1 < missing.size() && missing[last + 1] == missing[last] + 1)
            ++last;
        plain_search(now, *table, missing[run] * master, (missing[last] + 1ull) * master);
        run = last + 1;
    }
    table->for_each([&](std::uint32_t, const filepart& part) {
        if (!part.found)
            return;
        actions->push_back(new bacopysubblock(part.position, part.index));
        covered.push_back(blockinterval{part.position, part.position + blockshandler::sub_block_size - 1});
    });
    // Master copies were pushed first and sub-blocks in the table's own order, while the walk
    // below finds gaps only if starts ascend.
    std::sort(covered.begin(), covered.end(),
              [](const blockinterval& a, const blockinterval& b) { return a.start < b.start; });
    // First byte no copy has reached yet. If copies cover the first MiB and then start again at 1
    // MiB + 777, the gap between them becomes one add range of 777 bytes.
    std::uint64_t cursor = 0;
    for (const blockinterval& interval : covered) {
        if (interval.start > cursor)
            blockshandler::append_adds(*actions, cursor, interval.start);
        cursor = std::max(cursor, interval.end + 1);
    }
    if (cursor < now.size())
        blockshandler::append_adds(*actions, cursor, now.size());
    std::sort(actions->begin(), actions->end(), &actionsorter::action_sorter);
    return actions;
}

// Turns the actions into text so that two lists compare by value and order instead of by pointer,
// and a mismatch prints readably.
std::vector<std::string> described(const blockactionlist& actions)
{
    std::vector<std::string> out;
    for (const blockactionbase* action : actions) {
        std::ostringstream line;
        switch (action->get_type()) {
        case blockactionbase::ADD: {
            const auto* add = static_cast<const baaddblock*>(action);
            line << "add " << add->position << " +" << add->length;
            break;
        }
        case blockactionbase::COPY_MASTER: {
            const auto* copy = static_cast<const bacopymasterblock*>(action);
            line << "master " << copy->index << " -> " << copy->position;
            break;
        }
        // Whatever is neither an add nor a master copy is cast to a sub-block copy, so a new
        // action type would need its own case above.
        default: {
            const auto* copy = static_cast<const bacopysubblock*>(action);
            line << "sub " << copy->index << " -> " << copy->position;
            break;
        }
        }
        out.push_back(line.str());
    }
    return out;
}

// As 65536 leaves 4 when divided by 12, successive sub-blocks begin at phases 0, 4 and 8 and then
// repeat: the 16 sub-blocks of 1 MiB have just three different contents.
std::string periodic(std::size_t size)
{
    std::string out;
    while (out.size() < size)
        out += "0123456789ab";
    out.resize(size);
    return out;
}

// The contents come from a function, so they are built when a case runs and not when the table is
// set up.
struct plan_case
{
    const char* name;
    std::function<std::pair<std::string, std::string>()> make; // old, new
};

void PrintTo(const plan_case& c, std::ostream* os)
{
    *os << c.name;
}

const plan_case plan_cases[] = {
    {"ChangedMiddle",
     [] {
         const std::string old = random_bytes(6 * MiB, 1);
         std::string now = old;
         // The edit stays inside master block 2. Its sub-blocks 0 to 6 end before the edit and 13
         // to 15 start after it, leaving 393216 bytes of data between them.
         now.replace(2 * MiB + 500000, 300000, random_bytes(300000, 2));
         return std::make_pair(old, now);
     }},
    {"RandomWithoutAnyMatch",
     [] { return std::make_pair(random_bytes(3 * MiB, 3), random_bytes(3 * MiB, 4)); }},
    {"TwelveBytePeriod", [] { return std::make_pair(periodic(MiB), "x" + periodic(4 * MiB)); }},
    {"InsertAtTheStart",
     [] {
         const std::string old = random_bytes(4 * MiB + 1000, 5);
         return std::make_pair(old, "xyz" + old);
     }},
    {"ScatteredEdits",
     [] {
         const std::string old = random_bytes(4 * MiB, 6);
         std::string now = old;
         std::mt19937_64 engine(7);
         for (int i = 0; i < 20; ++i)
             now[engine() % now.size()] ^= 0x5a;
         return std::make_pair(old, now);
     }},
    {"MovedAndRepeatedBlocks",
     [] {
         const std::string old = random_bytes(3 * MiB, 8);
         // Old master 2 is copied whole to the front. Each 200000-byte piece holds old sub-blocks
         // 17 and 18 complete, but their entries are used up by the first piece.
         const std::string now = old.substr(2 * MiB) + old.substr(MiB + 100, 200000) + old.substr(0, MiB) +
                                 old.substr(MiB + 100, 200000);
         return std::make_pair(old, now);
     }},
    {"SmallerThanAWindow", [] { return std::make_pair(random_bytes(MiB, 9), random_bytes(1000, 10)); }},
    {"ShortLastBlockChanged",
     [] {
         const std::string old = random_bytes(2 * MiB + 70000, 11);
         std::string now = old;
         // The tail's only full sub-block contains the changed byte and the remaining 4464 bytes
         // are too few for a window, so all 70000 bytes are data.
         now[2 * MiB + 3] ^= 1;
         return std::make_pair(old, now);
     }},
    {"SameContent",
     [] {
         const std::string old = random_bytes(2 * MiB, 12);
         return std::make_pair(old, old);
     }},
    {"BeyondTheKeptBytes",
     [] {
         // More changed master blocks than are kept from the digest pass:
         // the last ones are searched on the file, old windows included.
         const std::string old = random_bytes(2 * MiB, 13);
         std::string now = random_bytes(blockshandler::held_bytes_limit + 2 * MiB, 14);
         now.replace(now.size() - MiB + 12345, MiB - 12345, old.substr(0, MiB - 12345));
         now.replace(MiB + 777, 200000, old.substr(MiB, 200000));
         return std::make_pair(old, now);
     }},
    {"WindowAtTheFileEnd",
     [] {
         // The last start of the file holds an old sub-block.
         const std::string old = random_bytes(MiB, 15);
         return std::make_pair(old, random_bytes(MiB + 4321, 16) + old.substr(5 * 65536, 65536));
     }},
    {"RepeatedSubBlocks",
     [] {
         // The old version holds one sub-block twice; the new one holds it
         // three times, at uneven offsets.
         const std::string block = random_bytes(65536, 17);
         const std::string old = random_bytes(3 * 65536, 18) + block + random_bytes(5 * 65536, 19) + block +
                                 random_bytes(6 * 65536, 20);
         const std::string now = random_bytes(1001, 21) + block + random_bytes(70000, 22) + block +
                                 random_bytes(3, 23) + block + random_bytes(MiB, 24);
         return std::make_pair(old, now);
     }},
};

class PlanOfContents : public ::testing::TestWithParam<plan_case>
{
protected:
    ruvedtest::TempDir dir;
};

TEST_P(PlanOfContents, IsThePlainSearchsPlan)
{
    const auto contents = GetParam().make();
    const std::string& old = contents.first;
    const std::string& now = contents.second;
    const std::string path = dir.child("file.bin");
    ruvedtest::write_file(path, now);
    fake_platform platform;
    platform.old = old;
    const md5hashlist remote = master_digests(old);

    // The temporary list lives until the end of this full expression, long enough for described to
    // read it.
    const std::vector<std::string> expected = described(*plain_plan(old, now));
    // Keeps the comparisons below from passing on two empty plans.
    ASSERT_FALSE(expected.empty());

    md5hashlist local;
    action_list planned(blockshandler::plan_upload(path, remote, now.size(), 77, &platform, local),
                        &free_action_list);
    ASSERT_TRUE(planned);
    EXPECT_EQ(master_digests(now), local);
    EXPECT_EQ(expected, described(*planned)) << "searched in the kept bytes";

    // Takes the digests the first call put in local, so the two calls must stay in this order.
    action_list two_steps(
        blockshandler::generate_upload_actions(local, remote, path, now.size(), 77, &platform),
        &free_action_list);
    ASSERT_TRUE(two_steps);
    EXPECT_EQ(expected, described(*two_steps)) << "searched on the file";
}

INSTANTIATE_TEST_SUITE_P(Contents, PlanOfContents, ::testing::ValuesIn(plan_cases), ruvedtest::CaseName());

TEST(PlanUpload, UnreadableFileGivesNoPlan)
{
    ruvedtest::TempDir dir;
    fake_platform platform;
    md5hashlist local;
    EXPECT_EQ(nullptr,
              blockshandler::plan_upload(dir.child("missing"), md5hashlist{"x"}, 10, 77, &platform, local));
    EXPECT_TRUE(local.empty());
}

} // namespace

} // namespace RUVED_UNITY_ID
