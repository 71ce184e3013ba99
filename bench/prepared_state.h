#pragma once

// A large synchronised state made without a first synchronisation: the files
// on the platform and on the disk, and the client's caches, event number and
// task status written through the client's own listing and storage code as
// its first synchronisation of identical sides would leave them. The client
// started on it has nothing to transfer.
#include "bench/client_process.h"

#include <string>
#include <vector>

namespace clientbench {

// `client` must be configured and not started. False (with the reason on
// stderr) when a step failed.
bool prepare_synchronised(client_process& client, const std::vector<bench_file>& files);

// The requests from number `first` on that change anything (uploads,
// creations, moves, deletions; sign-ins aside) or are about one file
// (downloads, hashes, a file's details), as "METHOD target" lines; empty when
// there is none.
std::vector<std::string> file_work_requests(client_process& client, std::size_t first);

} // namespace clientbench
