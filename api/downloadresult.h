#pragma once

// Result of a block download.
namespace downloadresult {
enum downloadresult : int
{
    Done = 0,
    Failed = 1,           // tried again later
    NotNeeded = 2,        // the destination already held the remote content
    TemporaryBusy = 3,    // another download of the same file holds the temporary file
    ConflictAtStart = 4,  // the destination may not be overwritten now
    ChecksumMismatch = 5, // the rebuilt file's MD5 differs; its temporary file is kept
    Interrupted = 6       // given up while waiting for the pool's turn: nothing travelled
};
} // namespace downloadresult
