/*
 * Tests node_pool, which cuts fixed-size slots out of larger blocks, takes released slots back for
 * reuse and returns unused blocks on trim. Most tests drive a pool of their own, writing a mark
 * into slots and reading it back later, so that two owners of one slot would show. One test goes
 * through the tree's node classes instead, creating them in one thread and deleting them in
 * another. Block counts are checked against 4096-byte slots, of which 512 fill a block.
 */
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/node_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

// The extra bytes make this node larger than the FileInfoCustom it derives from, so a slot sized
// for the base class could not hold it.
struct wide_file : FileInfoCustom
{
    char extra[64] = {};
};

TEST(NodePool, SlotsAreAlignedDistinctAndReusedAfterRelease)
{
    node_pool pool(40);
    std::set<void*> seen;
    std::vector<void*> held;
    for (int i = 0; i < 1000; ++i) {
        void* slot = pool.allocate();
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(slot) % alignof(std::max_align_t));
        EXPECT_TRUE(seen.insert(slot).second) << "slot handed out twice";
        held.push_back(slot);
    }
    // The slot released last is the next one handed out, and no second block is needed for it.
    pool.release(held[10]);
    EXPECT_EQ(held[10], pool.allocate());
    EXPECT_EQ(1u, pool.block_count());
}

TEST(NodePool, GrowsByBlocksWhenOneIsFull)
{
    node_pool pool(4096);
    std::vector<void*> held;
    // 600 slots at 512 a block fill the first block and take 88 from a second.
    for (int i = 0; i < 600; ++i) {
        auto* slot = static_cast<unsigned char*>(pool.allocate());
        // Each slot is filled to its end with its number modulo 256, so slot 300 holds 44; an
        // overlap with a neighbour would change the last byte, which is read below.
        std::fill(slot, slot + 4096, static_cast<unsigned char>(i));
        held.push_back(slot);
    }
    EXPECT_EQ(2u, pool.block_count());
    for (std::size_t i = 0; i < held.size(); ++i)
        ASSERT_EQ(static_cast<unsigned char>(i), static_cast<unsigned char*>(held[i])[4095]) << i;
}

// Nodes are freed through base pointers and from other threads than the one
// that made them; a derived node of another size must not land in the pool.
TEST(NodePool, NodesOfEveryKindLiveAndDieThroughTheirOwnAllocator)
{
    std::vector<std::unique_ptr<BaseFileInfo>> nodes;
    for (int i = 0; i < 2000; ++i) {
        if (i % 3 == 0)
            nodes.push_back(std::make_unique<FolderInfoCustom>());
        else if (i % 3 == 1)
            nodes.push_back(std::make_unique<FileInfoCustom>());
        else
            nodes.push_back(std::make_unique<wide_file>());
        nodes.back()->id = i;
        nodes.back()->name = std::string(40, static_cast<char>('a' + i % 26));
    }
    for (std::size_t i = 0; i < nodes.size(); ++i)
        ASSERT_EQ(static_cast<long long>(i), nodes[i]->id);

    // The vector is cleared in a second thread, so each node's memory is released away from the
    // thread that took it; the join ends that before the next node is made.
    std::thread other([&nodes] { nodes.clear(); });
    other.join();
    auto again = std::make_unique<FileInfoCustom>();
    again->hash = "d41d8cd98f00b204e9800998ecf8427e";
    EXPECT_EQ(32u, again->hash.str().size());
}

TEST(NodePool, ThreadsAllocatingAndFreeingAtOnceNeverShareASlot)
{
    node_pool pool(64);
    constexpr int per_thread = 20000;
    // Sized before the threads start, so that each one appends to its own inner vector and needs
    // no lock.
    std::vector<std::vector<void*>> kept(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool, &kept, t] {
            for (int i = 0; i < per_thread; ++i) {
                void* slot = pool.allocate();
                *static_cast<int*>(slot) = t;
                // Even rounds release at once and odd rounds keep the slot, so reuse in one thread
                // runs against allocation in the others.
                if (i % 2 == 0)
                    pool.release(slot);
                else
                    kept[static_cast<std::size_t>(t)].push_back(slot);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    std::set<void*> all;
    for (int t = 0; t < 4; ++t) {
        for (void* slot : kept[static_cast<std::size_t>(t)]) {
            EXPECT_TRUE(all.insert(slot).second);
            // A slot given to two threads at once could carry the other thread's number here.
            EXPECT_EQ(t, *static_cast<int*>(slot));
        }
    }
    // Each thread keeps 10000 of its 20000 slots, which makes 40000 distinct ones.
    EXPECT_EQ(4u * per_thread / 2, all.size());
}

// A tree freed after the start-up's comparison leaves whole blocks unused:
// those go back to the system, blocks with a live slot stay, and the pool
// goes on handing out distinct slots.
TEST(NodePool, TrimGivesBackOnlyBlocksWithNoSlotInUse)
{
    node_pool pool(4096); // 512 slots a block
    std::vector<void*> kept;
    std::vector<void*> freed;
    for (int i = 0; i < 512; ++i)
        kept.push_back(pool.allocate()); // block 1, in use
    for (int i = 0; i < 1024 + 10; ++i)
        freed.push_back(pool.allocate()); // blocks 2 and 3, and 10 slots of block 4
    void* last = pool.allocate();         // block 4 stays in use through this one
    for (std::size_t i = 0; i < kept.size(); ++i)
        *static_cast<std::size_t*>(kept[i]) = i;
    ASSERT_EQ(4u, pool.block_count());
    for (void* slot : freed)
        pool.release(slot);
    // Leaves block 1 with 511 slots in use and one free: a partly free block has to survive the
    // trim.
    pool.release(kept[3]);

    EXPECT_EQ(2u, pool.trim());
    EXPECT_EQ(2u, pool.block_count());
    EXPECT_EQ(0u, pool.trim());

    // The free slots left are those of the kept blocks; then new blocks.
    std::set<void*> handed;
    // The two blocks left offer 512 slots: kept[3], the 10 released in block 4 and 501 there not
    // yet cut. The other 1488 need new blocks, so reused and fresh slots are both checked.
    for (int i = 0; i < 2000; ++i) {
        void* slot = pool.allocate();
        EXPECT_TRUE(handed.insert(slot).second) << "slot handed out twice";
        std::fill_n(static_cast<unsigned char*>(slot), 4096, static_cast<unsigned char>(i));
    }
    EXPECT_EQ(1u, handed.count(kept[3]));
    EXPECT_EQ(0u, handed.count(last));
    // Slot 3 is skipped because it was handed out again and overwritten; the others must still
    // hold their index after the trim.
    for (std::size_t i = 0; i < kept.size(); ++i)
        if (i != 3) {
            EXPECT_EQ(0u, handed.count(kept[i]));
            ASSERT_EQ(i, *static_cast<std::size_t*>(kept[i]));
        }
}

TEST(NodePool, TrimOfAPoolWhollyFreeGivesBackTheBlockBeingCut)
{
    node_pool pool(64);
    // A pool that has made no block has nothing to give back.
    EXPECT_EQ(0u, pool.trim());
    std::vector<void*> handed_out;
    for (int i = 0; i < 100; ++i)
        handed_out.push_back(pool.allocate());
    for (void* slot : handed_out)
        pool.release(slot);
    EXPECT_EQ(1u, pool.trim());
    EXPECT_EQ(0u, pool.block_count());
    // Allocating after the trim proves that the pool no longer cuts from the block it gave back: a
    // new one is counted.
    void* again = pool.allocate();
    *static_cast<long long*>(again) = 42;
    EXPECT_EQ(1u, pool.block_count());
}

} // namespace

} // namespace RUVED_UNITY_ID
