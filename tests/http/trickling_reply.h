#pragma once

#include "tools/localplatform/https_test_server.h"

#include <cstddef>
#include <cstdint>

namespace ruvedtest {

// A body sent in pieces of `piece` bytes, `every_ms` apart.
inline ScriptedReply trickling(std::uint64_t size, std::size_t piece, int every_ms)
{
    ScriptedReply r;
    r.generated = true;
    r.generated_size = size;
    r.trickle_bytes = piece;
    r.trickle_ms = every_ms;
    return r;
}

} // namespace ruvedtest
