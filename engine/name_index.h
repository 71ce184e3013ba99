#pragma once

#include "MiscClasses/conversions.h"

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Tree children by name, the first of each name winning (as a scan of the
// list in order would find it): one hash per lookup instead of a scan.
template <typename Node>
std::unordered_map<std::string_view, Node*> index_by_name(const std::vector<Node*>& nodes)
{
    std::unordered_map<std::string_view, Node*> index;
    index.reserve(nodes.size());
    for (Node* node : nodes)
        if (node != nullptr)
            index.emplace(node->name, node);
    return index;
}

// The same by the names brought to NFC.
template <typename Node>
std::unordered_map<std::string, Node*> index_by_nfc_name(const std::vector<Node*>& nodes)
{
    std::unordered_map<std::string, Node*> index;
    index.reserve(nodes.size());
    for (Node* node : nodes)
        if (node != nullptr)
            index.emplace(conversions::utf8_to_utf8formc(node->name), node);
    return index;
}

template <typename Map> typename Map::mapped_type find_by_name(const Map& index, const std::string& name)
{
    const auto found = index.find(name);
    return found == index.end() ? nullptr : found->second;
}
