#pragma once

#include <atomic>
#include <cstddef>

// Memory held without use once a large tree is freed (the disk listing a
// task's start compares with its caches): the node pools' wholly free blocks
// and the heap's free pages go back to the system. Nodes and heap blocks in
// use stay where they are.
struct released_memory
{
    std::size_t file_blocks = 0;   // 2 MiB blocks of file nodes
    std::size_t folder_blocks = 0; // 2 MiB blocks of folder nodes
};

released_memory release_unused_node_memory();

// The heap's free pages go back to the system (nodes and blocks in use stay).
void return_free_heap_pages();

constexpr int large_block_bytes = 128 * 1024;
constexpr int kept_top_bytes = 192 * 1024;

// How the heap grows and what it keeps, set once before the program's
// threads start. Blocks of 128 KiB and more get a mapping of their own, given
// back whole when freed: left to itself glibc raises that bound to the
// largest block freed so far, and such blocks (transfer, digest and log
// buffers) then come from the threads' arenas and leave pages there that no
// trim returns. An arena grows by what is asked only, without a margin: the
// top of a thread's arena is not given back by a trim, and two dozen
// threads' margins add up. The free room at an arena's top is kept up to
// 192 KiB: a transfer's buffers (64 to 100 KiB each, two at a time over TLS)
// come and go there, and giving the room back each time costs a fault per
// page when it is taken again (half as much CPU again per file over TLS at
// 128 KiB; none measurable at 192 KiB once SQLite's page-cache blocks are
// gone, see storage/sqlite_memory.h).
void set_heap_policy();

// Paces the return of free heap pages during a long stretch of work (the
// transfers of a first synchronisation): each thread's arena keeps the pages
// its bursts freed, and without a return now and then the process grows with
// every file handled although its live heap does not. Counted from any
// thread; asked on one.
class heap_return_pacer
{
public:
    explicit heap_return_pacer(int every) : every_(every) {}

    void set_every(int every) { every_.store(every, std::memory_order_relaxed); }
    void note_done() { done_.fetch_add(1, std::memory_order_relaxed); }
    // True once `every` units were done since it last said so; one return
    // covers all of them, however many more were done meanwhile.
    bool due()
    {
        const int done = done_.load(std::memory_order_relaxed);
        if (done < every_.load(std::memory_order_relaxed))
            return false;
        done_.fetch_sub(done, std::memory_order_relaxed);
        return true;
    }

private:
    std::atomic<int> every_;
    std::atomic<int> done_{0};
};
