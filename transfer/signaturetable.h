#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// The MD5 digests of a file's master blocks, entry i for master block i.
typedef std::vector<std::string> md5hashlist;

// One sub-block of the platform's file and where the search found it locally.
struct filepart
{
    filepart(const std::string& md5, std::uint32_t index) : md5(md5), index(index) {}

    std::string md5;
    std::uint64_t position = 0;
    bool found = false;
    std::uint32_t index = 0; // sub-block number in the platform's file
};

// The platform's sub-block signatures by XOR key, each list in the platform's
// order. Entries with key 0 are never kept. It also counts, per key, the
// entries not yet found, so a search can skip the digest of a window whose key
// has nothing left to find. The filter in front of the keys grows with them:
// a small file's table stays small (one is made for every block download).
class signaturetable
{
public:
    signaturetable();

    void add(std::uint32_t key, const filepart& part);

    // Cheap tests first: false means the key surely has no entry left to find.
    bool may_have_unfound(std::uint32_t key) const
    {
        const std::uint32_t slot = key & filter_mask_;
        return ((filter_[slot >> 6] >> (slot & 63)) & 1) != 0 && slot_unfound_[slot] != 0;
    }
    // Null when the key is absent.
    std::vector<filepart>* find(std::uint32_t key);
    std::size_t unfound(std::uint32_t key) const;
    void mark_found(std::uint32_t key, filepart& part, std::uint64_t position);

    std::size_t size() const { return count_; }
    // Slots of the filter in front of the keys.
    std::size_t filter_slots() const { return slot_unfound_.size(); }
    bool empty() const { return count_ == 0; }
    // False once every entry was found: a search can stop there.
    bool any_unfound() const { return unfound_total_ != 0; }
    // Every entry, found or not (key, part).
    template <typename F> void for_each(F&& visit) const
    {
        for (const auto& slot : entries_)
            for (const filepart& part : slot.second.parts)
                visit(slot.first, part);
    }

private:
    static constexpr std::uint32_t first_filter_bits = 1u << 12;
    static constexpr std::uint32_t max_filter_bits = 1u << 20;
    // Slots per entry kept while the filter may still grow: few false hits.
    static constexpr std::size_t slots_per_entry = 32;

    void grow_filter(std::uint32_t bits);

    struct slot
    {
        std::vector<filepart> parts;
        std::size_t unfound = 0;
    };

    std::unordered_map<std::uint32_t, slot> entries_;
    std::vector<std::uint64_t> filter_; // one bit per slot holding a key
    // Unfound entries per filter slot (keys sharing a slot add up).
    std::vector<std::uint32_t> slot_unfound_;
    std::uint32_t filter_mask_ = 0;
    std::size_t count_ = 0;
    std::size_t unfound_total_ = 0;
};

// The XOR key of the window at `window`: the XOR of its first eight
// big-endian 32-bit words.
std::uint32_t window_xor_key(const unsigned char* window);
