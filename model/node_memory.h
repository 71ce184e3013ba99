#pragma once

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
