#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Nodes by a 64-bit key, several nodes a key allowed: one open-addressed
// table of {key, node} pairs (16 bytes, some 24 with its free room, against
// 40 for a node-based multimap's entry and bucket). Null nodes are not held.
template <typename Node> class node_multimap
{
public:
    void emplace(std::uint64_t key, Node* node)
    {
        if ((size_ + 1) * 5 > slots_.size() * 4)
            grow();
        place(slot{key, node});
        ++size_;
    }

    // Removes one entry holding both; false when there is none.
    bool erase(std::uint64_t key, const Node* node)
    {
        if (slots_.empty())
            return false;
        for (std::size_t at = home(key);; at = next(at)) {
            const slot& current = slots_[at];
            if (current.node == nullptr)
                return false;
            if (current.key == key && current.node == node) {
                remove_at(at);
                return true;
            }
        }
    }

    // Calls visit(node) for each node of `key` until it returns false.
    template <typename Visit> void visit(std::uint64_t key, Visit&& visit) const
    {
        if (slots_.empty())
            return;
        for (std::size_t at = home(key); slots_[at].node != nullptr; at = next(at))
            if (slots_[at].key == key && !visit(slots_[at].node))
                return;
    }

    std::size_t size() const { return size_; }
    void clear()
    {
        std::vector<slot>().swap(slots_);
        size_ = 0;
    }

private:
    struct slot
    {
        std::uint64_t key = 0;
        Node* node = nullptr;
    };

    // Ids follow each other: the key is mixed before it picks a slot.
    std::size_t home(std::uint64_t key) const
    {
        const std::uint64_t mixed = key * 0x9e3779b97f4a7c15ULL;
        return static_cast<std::size_t>((static_cast<unsigned __int128>(mixed) * slots_.size()) >> 64);
    }
    std::size_t next(std::size_t at) const { return at + 1 == slots_.size() ? 0 : at + 1; }

    void place(const slot& entry)
    {
        std::size_t at = home(entry.key);
        while (slots_[at].node != nullptr)
            at = next(at);
        slots_[at] = entry;
    }

    // Moves back the entries after the hole that may take it, so that every
    // entry stays reachable from its home without gaps.
    void remove_at(std::size_t hole)
    {
        for (std::size_t at = next(hole);; at = next(at)) {
            if (slots_[at].node == nullptr)
                break;
            const std::size_t wanted = home(slots_[at].key);
            // The entry stays when its home lies cyclically within (hole, at].
            const bool stays = hole <= at ? (hole < wanted && wanted <= at) : (hole < wanted || wanted <= at);
            if (!stays) {
                slots_[hole] = slots_[at];
                hole = at;
            }
        }
        slots_[hole] = slot{};
        --size_;
    }

    // Half as large again: between 53% and 80% of the slots in use.
    void grow()
    {
        std::vector<slot> old;
        old.swap(slots_);
        slots_.assign(old.size() < 16 ? 16 : old.size() + old.size() / 2, slot{});
        for (const slot& entry : old)
            if (entry.node != nullptr)
                place(entry);
    }

    std::vector<slot> slots_;
    std::size_t size_ = 0;
};
