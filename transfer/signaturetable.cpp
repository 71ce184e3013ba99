#include "transfer/signaturetable.h"

signaturetable::signaturetable() : filter_(filter_bits / 64, 0), slot_unfound_(filter_bits, 0) {}

void signaturetable::add(std::uint32_t key, const filepart& part)
{
    if (key == 0)
        return;
    slot& entry = entries_[key];
    entry.parts.push_back(part);
    if (!part.found) {
        ++entry.unfound;
        ++slot_unfound_[key & filter_mask];
        ++unfound_total_;
    }
    const std::uint32_t slot = key & filter_mask;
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
    const auto it = entries_.find(key);
    if (it != entries_.end() && it->second.unfound > 0) {
        --it->second.unfound;
        --slot_unfound_[key & filter_mask];
        --unfound_total_;
    }
}

std::uint32_t window_xor_key(const unsigned char* window)
{
    std::uint32_t key = 0;
    for (int word = 0; word < 8; ++word) {
        const unsigned char* w = window + 4 * word;
        key ^= (static_cast<std::uint32_t>(w[0]) << 24) | (static_cast<std::uint32_t>(w[1]) << 16) |
               (static_cast<std::uint32_t>(w[2]) << 8) | static_cast<std::uint32_t>(w[3]);
    }
    return key;
}
