#pragma once

#include "MiscClasses/serviceslot.h"

#include <cstdint>
#include <vector>

class blockactionbase; // one action of a delta upload, made by the block engine

// An inclusive byte interval [start, end] of a file.
struct blockinterval
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
};

// A byte block built for an upload (file header or copy requests); the
// block upload reads it and never frees it.
struct blockrequest
{
    unsigned char* data = nullptr;
    std::uint32_t size = 0;
};

// What the block upload needs of the block engine, which lives above this
// layer and installs its implementation at start-up (tests install a double).
class block_interval_source
{
public:
    virtual ~block_interval_source() = default;
    // A new vector of new intervals (owned by the caller), one per add action
    // in order, each at most 10 MiB long.
    virtual std::vector<blockinterval*>*
    get_intervals_from_add_blocks(std::vector<blockactionbase*> actions) = 0;
};

serviceslot<block_interval_source>& block_interval_source_slot();
