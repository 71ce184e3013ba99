#pragma once

#include "MiscClasses/serviceslot.h"
#include "transfer/blockactions.h"
#include "transfer/signaturetable.h"

#include <cstdint>
#include <memory>
#include <string>

class apifunctions;
class fileaccess;
class transfertimer;

// The block engine's download side (planning a rebuild from local blocks and
// writing the file), which the transfer subsystem installs at start-up; tests
// install a double. Without one no block download can be made.
class block_download_engine
{
public:
    // Results of build_file.
    enum build_result : int
    {
        Built = 0,
        InvalidArguments = 1,
        Md5Mismatch = 4,
        OpenFailure = 7,
        ReadFailure = 8,
        WriteFailure = 9,
        PartsMissing = 10,
        SimulationRefused = 11
    };

    virtual ~block_download_engine() = default;
    // Actions rebuilding the remote file from the file at `path` (a resumed
    // temporary file, or nothing: every block fetched). Null on failure.
    virtual blockactionlist* generate_download_actions(const md5hashlist& local, const md5hashlist& remote,
                                                       const std::string& path, std::uint64_t size,
                                                       long long file_id, const apifunctions& api) = 0;
    // The same from an older local version at `path`.
    virtual blockactionlist* generate_missing_parts_actions(const md5hashlist& remote,
                                                            const md5hashlist& local, const std::string& path,
                                                            std::uint64_t size, long long file_id,
                                                            const apifunctions& api) = 0;
    // Actions fetching every byte of a file of which nothing is held, or null
    // when the platform's block digests are still wanted (by default, and
    // while blocks may come from other clients). The rebuilt file's MD5 is
    // checked either way.
    virtual blockactionlist* whole_file_actions(std::uint64_t size);
    // Writes `destination` from `source` and the actions, fetching the add
    // ranges; checks the result's MD5.
    virtual int build_file(const std::string& source, const std::string& destination, const std::string& md5,
                           std::uint64_t size, const blockactionlist& actions, long long file_id,
                           const apifunctions& api, transfertimer* timer, bool hide_transfer) = 0;
    // The same into `target`, the destination this download has just created
    // and holds open for reading and writing; closed by the time it returns.
    // By default it is closed and the destination opened again by its path.
    virtual int build_new_file(fileaccess& target, const std::string& source, const std::string& destination,
                               const std::string& md5, std::uint64_t size, const blockactionlist& actions,
                               long long file_id, const apifunctions& api, transfertimer* timer,
                               bool hide_transfer);
};

// The seam's implementation, installed at start-up.
serviceslot<block_download_engine>& block_download_engine_slot();
