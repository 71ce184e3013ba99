/*
 * Wraps the engine's interval list in a heap vector that the caller must free.
 */
#include "transfer/blockintervalsource.h"

#include "transfer/blockshandler.h"

std::vector<blockinterval*>*
blockshandler_interval_source::get_intervals_from_add_blocks(std::vector<blockactionbase*> actions)
{
    return new std::vector<blockinterval*>(blockshandler::get_intervals_from_add_blocks(actions));
}
