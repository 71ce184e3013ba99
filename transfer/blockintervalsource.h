#pragma once

#include "http/blockrecords.h"

// Hands the block upload client the data intervals of an action list.
// Registered once at start-up (register_block_interval_source).
class blockshandler_interval_source : public block_interval_source
{
public:
    std::vector<blockinterval*>*
    get_intervals_from_add_blocks(std::vector<blockactionbase*> actions) override;
};

void register_block_interval_source();
