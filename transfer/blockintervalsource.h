#pragma once

#include "http/blockrecords.h"

// Hands the block upload client the data intervals of an action list.
// Installed at start-up in block_interval_source_slot().
class blockshandler_interval_source : public block_interval_source
{
public:
    std::vector<blockinterval*>*
    get_intervals_from_add_blocks(std::vector<blockactionbase*> actions) override;
};
