// Fixed-size slots for tree nodes, cut from 2 MiB blocks that ask the kernel
// for huge pages. A task's caches hold 100,000 nodes and more; faulting them
// in 4 KiB at a time is most of the cost of loading a tree, and on virtual
// machines each fault is expensive. Freed slots are reused by later nodes;
// the blocks stay with the process.
#include "model/node_pool.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdint>
#include <new>

namespace {

constexpr std::size_t block_size = std::size_t(2) << 20;

// A block aligned on its own size, so that the kernel can back it with one
// huge page; when it will not, it is an ordinary mapping.
void* map_block()
{
    void* raw = mmap(nullptr, 2 * block_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + block_size - 1) & ~(block_size - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    const std::uintptr_t tail = aligned + block_size;
    const std::uintptr_t raw_end = start + 2 * block_size;
    if (raw_end > tail)
        munmap(reinterpret_cast<void*>(tail), raw_end - tail);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    madvise(block, block_size, MADV_HUGEPAGE);
#endif
    return block;
}

std::size_t rounded(std::size_t size)
{
    const std::size_t align = alignof(std::max_align_t);
    const std::size_t at_least = size < sizeof(void*) ? sizeof(void*) : size;
    return (at_least + align - 1) / align * align;
}

} // namespace

node_pool::node_pool(std::size_t slot_size) : slot_size_(rounded(slot_size)) {}

node_pool::~node_pool()
{
    for (void* block : blocks_)
        munmap(block, block_size);
}

std::size_t node_pool::block_count() const
{
    const std::lock_guard<std::mutex> guard(mutex_);
    return blocks_.size();
}

void node_pool::add_block()
{
    blocks_.reserve(blocks_.size() + 1);
    char* block = static_cast<char*>(map_block());
    blocks_.push_back(block);
    cursor_ = block;
    end_ = block + block_size / slot_size_ * slot_size_;
}

void* node_pool::allocate()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    if (free_ != nullptr) {
        free_slot* slot = free_;
        free_ = slot->next;
        return slot;
    }
    if (cursor_ == end_)
        add_block();
    void* slot = cursor_;
    cursor_ += slot_size_;
    return slot;
}

void node_pool::release(void* slot) noexcept
{
    const std::lock_guard<std::mutex> guard(mutex_);
    auto* entry = static_cast<free_slot*>(slot);
    entry->next = free_;
    free_ = entry;
}

std::size_t node_pool::trim()
{
    const std::lock_guard<std::mutex> guard(mutex_);
    if (blocks_.empty())
        return 0;
    std::vector<char*> sorted;
    sorted.reserve(blocks_.size());
    for (void* block : blocks_)
        sorted.push_back(static_cast<char*>(block));
    std::sort(sorted.begin(), sorted.end());
    const auto block_of = [&sorted](const void* slot) {
        const auto above = std::upper_bound(sorted.begin(), sorted.end(), static_cast<const char*>(slot));
        return static_cast<std::size_t>(above - sorted.begin()) - 1;
    };
    // Unused slots per block: those on the free list, and in the block being
    // cut those past the cursor, never handed out.
    std::vector<std::size_t> unused(sorted.size(), 0);
    for (const free_slot* slot = free_; slot != nullptr; slot = slot->next)
        ++unused[block_of(slot)];
    char* const current = static_cast<char*>(blocks_.back());
    unused[block_of(current)] += static_cast<std::size_t>(end_ - cursor_) / slot_size_;
    const std::size_t per_block = block_size / slot_size_;
    std::vector<bool> release(sorted.size(), false);
    std::size_t released = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        release[i] = unused[i] == per_block;
        released += release[i] ? 1 : 0;
    }
    if (released == 0)
        return 0;

    // The free list keeps its order without the slots of released blocks.
    free_slot** link = &free_;
    while (*link != nullptr) {
        if (release[block_of(*link)])
            *link = (*link)->next;
        else
            link = &(*link)->next;
    }
    if (release[block_of(current)])
        cursor_ = end_ = nullptr; // the next allocation cuts a new block
    std::vector<void*> kept;
    kept.reserve(blocks_.size() - released);
    for (void* block : blocks_) {
        if (release[block_of(block)])
            munmap(block, block_size);
        else
            kept.push_back(block);
    }
    blocks_.swap(kept);
    return released;
}
