#pragma once

#include <string>

namespace ruvedtest {

class BlockStore;

// The upload tasks still open when the program stops, with the body bytes
// each has received, kept in the data folder ("open-uploads") for its next
// start: a client that was stopped in the middle of an upload goes on from
// there, as it would with a platform that stays up.
bool save_open_uploads(const BlockStore& blocks, const std::string& data_dir, std::string& why);
// Takes the saved tasks back (and removes them from the folder); false
// when a saved task cannot be read.
bool load_open_uploads(BlockStore& blocks, const std::string& data_dir, std::string& why);

} // namespace ruvedtest
