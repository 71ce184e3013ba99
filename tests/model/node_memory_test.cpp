#include "model/node_memory.h"

#include "model/node_pool.h"

#include <gtest/gtest.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

namespace RUVED_UNITY_ID {

namespace {

TEST(HeapReturnPacer, DueOnceEverySoManyUnits)
{
    heap_return_pacer pacer(3);
    EXPECT_FALSE(pacer.due());
    pacer.note_done();
    pacer.note_done();
    EXPECT_FALSE(pacer.due());
    pacer.note_done();
    EXPECT_TRUE(pacer.due());
    EXPECT_FALSE(pacer.due()) << "one return per stretch";
    for (int i = 0; i < 2; ++i)
        pacer.note_done();
    EXPECT_FALSE(pacer.due()) << "the count starts again after a return";
    pacer.note_done();
    EXPECT_TRUE(pacer.due());
}

TEST(HeapReturnPacer, ABacklogIsCoveredByOneReturn)
{
    heap_return_pacer pacer(2);
    for (int i = 0; i < 7; ++i)
        pacer.note_done();
    EXPECT_TRUE(pacer.due());
    EXPECT_FALSE(pacer.due());
    pacer.set_every(1);
    pacer.note_done();
    EXPECT_TRUE(pacer.due());
}

TEST(HeapReturnPacer, UnitsCountedFromSeveralThreadsAreAllSeen)
{
    heap_return_pacer pacer(4000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&pacer] {
            for (int i = 0; i < 1000; ++i)
                pacer.note_done();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(pacer.due());
    EXPECT_FALSE(pacer.due());
}

#if defined(__GLIBC__)
// Kept where the compiler cannot see it unused, so that the blocks are made.
void* volatile kept_block = nullptr;

std::size_t mapped_blocks()
{
    return mallinfo2().hblks;
}

// glibc's own rule would serve the second block from an arena once a larger
// one was freed; with the bound set it gets a mapping, as the first did.
TEST(LargeBlocks, StayMappedApartAfterALargerOneWasFreed)
{
    if (!node_pool_detail::enabled)
        GTEST_SKIP() << "the sanitizers bring their own allocator";
    set_heap_policy();
    const std::size_t before = mapped_blocks();
    void* first = std::malloc(std::size_t(4) << 20);
    ASSERT_NE(first, nullptr);
    std::memset(first, 1, 4096);
    kept_block = first;
    EXPECT_EQ(mapped_blocks(), before + 1);
    std::free(first);
    void* second = std::malloc(std::size_t(1) << 20);
    ASSERT_NE(second, nullptr);
    kept_block = second;
    EXPECT_EQ(mapped_blocks(), before + 1) << "a freed large block moved the bound";
    std::free(second);
    void* small = std::malloc(large_block_bytes / 2);
    kept_block = small;
    EXPECT_EQ(mapped_blocks(), before) << "a small block comes from the heap";
    std::free(small);
}

// The heap grows by what a block needs, without glibc's 128 KiB margin.
TEST(LargeBlocks, TheHeapGrowsByWhatIsAskedOnly)
{
    if (!node_pool_detail::enabled)
        GTEST_SKIP() << "the sanitizers bring their own allocator";
    set_heap_policy();
    constexpr std::size_t block = 96 * 1024;
    std::vector<void*> blocks;
    std::size_t growth = 0;
    for (int i = 0; i < 64 && growth == 0; ++i) {
        const std::size_t before = mallinfo2().arena;
        void* taken = std::malloc(block);
        ASSERT_NE(taken, nullptr);
        blocks.push_back(taken);
        kept_block = taken;
        growth = mallinfo2().arena - before;
    }
    for (void* taken : blocks)
        std::free(taken);
    ASSERT_GT(growth, 0u) << "the heap never grew";
    EXPECT_LE(growth, block + 8192);
}

// Room freed at the top of the heap stays for the next buffers while it is
// under the kept bound, and goes back above it.
TEST(LargeBlocks, FreedRoomAtTheTopIsKeptUpToTheBound)
{
    if (!node_pool_detail::enabled)
        GTEST_SKIP() << "the sanitizers bring their own allocator";
    set_heap_policy();
    constexpr std::size_t block = 64 * 1024;
    const auto top_after_taking = [](std::size_t count) {
        std::vector<void*> blocks;
        for (std::size_t i = 0; i < count; ++i) {
            blocks.push_back(std::malloc(block));
            kept_block = blocks.back();
        }
        for (auto it = blocks.rbegin(); it != blocks.rend(); ++it)
            std::free(*it);
        return mallinfo2().keepcost;
    };
    // As many buffers as fit under the bound, with their headers.
    const std::size_t under = static_cast<std::size_t>(kept_top_bytes) / block - 1;
    ASSERT_GE(under, 1u);
    EXPECT_GE(top_after_taking(under), under * block) << "room under the bound was given back";
    EXPECT_LT(top_after_taking(8), static_cast<std::size_t>(kept_top_bytes) + block)
        << "room above the bound was kept";
}
#endif

} // namespace

} // namespace RUVED_UNITY_ID
