/*
 * Keeps file parts grouped by 32-bit key, behind a one-hash bit filter and per-slot counts of
 * parts still to be found. add() and mark_found() move three counts together (per key, per slot
 * and in total), and may_have_unfound() relies on them to rule a key out without a map lookup.
 */
#include "transfer/signaturetable.h"

signaturetable::signaturetable()
{
    grow_filter(first_filter_bits);
}

void signaturetable::grow_filter(std::uint32_t bits)
{
    // `bits` must be a power of two for the mask to work: 4096 gives mask 0xFFF and 64 filter
    // words.
    filter_mask_ = bits - 1;
    filter_.assign(bits / 64, 0);
    slot_unfound_.assign(bits, 0);
    // A key's slot depends on the mask, so both arrays are rebuilt from the entries.
    for (const auto& entry : entries_) {
        const std::uint32_t slot = entry.first & filter_mask_;
        filter_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
        slot_unfound_[slot] += static_cast<std::uint32_t>(entry.second.unfound);
    }
}

void signaturetable::add(std::uint32_t key, const filepart& part)
{
    if (key == 0)
        return;
    const std::uint32_t bits = filter_mask_ + 1;
    // With 4096 slots, 128 entries fit (128 * 32 = 4096); the 129th needs 4128 and doubles the
    // filter.
    if (bits < max_filter_bits && (count_ + 1) * slots_per_entry > bits)
        grow_filter(bits * 2);
    slot& entry = entries_[key];
    entry.parts.push_back(part);
    if (!part.found) {
        ++entry.unfound;
        ++slot_unfound_[key & filter_mask_];
        ++unfound_total_;
    }
    const std::uint32_t slot = key & filter_mask_;
    filter_[slot >> 6] |= std::uint64_t{1} << (slot & 63);
    ++count_;
}

std::vector<filepart>* signaturetable::find(std::uint32_t key)
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : &it->second.parts;
}

std::size_t signaturetable::unfound(std::uint32_t key) const
{
    const auto it = entries_.find(key);
    return it == entries_.end() ? 0 : it->second.unfound;
}

void signaturetable::mark_found(std::uint32_t key, filepart& part, std::uint64_t position)
{
    if (part.found)
        return;
    part.found = true;
    part.position = position;
    // `part` should be the element stored under `key`: marking a copy would lower the counts and
    // leave the stored one unfound.
    const auto it = entries_.find(key);
    if (it != entries_.end() && it->second.unfound > 0) {
        --it->second.unfound;
        --slot_unfound_[key & filter_mask_];
        --unfound_total_;
    }
}

std::uint32_t window_xor_key(const unsigned char* window)
{
    std::uint32_t key = 0;
    for (int word = 0; word < 8; ++word) {
        const unsigned char* w = window + 4 * word;
        // Equal words cancel in pairs, so 32 identical bytes give key 0, which add() refuses.
        key ^= (static_cast<std::uint32_t>(w[0]) << 24) | (static_cast<std::uint32_t>(w[1]) << 16) |
               (static_cast<std::uint32_t>(w[2]) << 8) | static_cast<std::uint32_t>(w[3]);
    }
    return key;
}
