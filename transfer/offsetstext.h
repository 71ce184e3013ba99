#pragma once

#include "transfer/blockactions.h"

#include <string>

// The offsets text kept beside an upload so it can resume: the add actions
// of the list as {"offsets": [{"position", "length"}...]}.
namespace offsetstext {

std::string generate_json_from_add_blocks(const blockactionlist& actions);
// A new list of add actions (empty digests); null when the text is not an
// object with an "offsets" array of objects with unsigned "position" and
// "length" (a length must fit in 32 bits).
blockactionlist* generate_add_blocks_from_json(const std::string& text);

} // namespace offsetstext
