#pragma once

#include "api/blockdownloadengine.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class fileaccess;

namespace lan {
class manager;
}

// The product's download side of the block engine: which sub-blocks of the
// platform's version must travel, and the rebuild of the file from local
// copies and ranged reads, checked by its MD5.
class block_download_product : public block_download_engine
{
public:
    // The LAN exchange asked first: the process's own unless one is given.
    explicit block_download_product(lan::manager* lan = nullptr) : lan_(lan) {}

    // A ranged request carries at most this many intervals and bytes.
    static constexpr std::size_t batch_intervals = 20;
    static constexpr std::uint64_t batch_bytes = 10485760;

    blockactionlist* generate_download_actions(const md5hashlist& local, const md5hashlist& remote,
                                               const std::string& path, std::uint64_t size, long long file_id,
                                               const apifunctions& api) override;
    blockactionlist* generate_missing_parts_actions(const md5hashlist& remote, const md5hashlist& local,
                                                    const std::string& path, std::uint64_t size,
                                                    long long file_id, const apifunctions& api) override;
    blockactionlist* whole_file_actions(std::uint64_t size) override;
    int build_file(const std::string& source, const std::string& destination, const std::string& md5,
                   std::uint64_t size, const blockactionlist& actions, long long file_id,
                   const apifunctions& api, transfertimer* timer, bool hide_transfer) override;
    int build_new_file(fileaccess& target, const std::string& source, const std::string& destination,
                       const std::string& md5, std::uint64_t size, const blockactionlist& actions,
                       long long file_id, const apifunctions& api, transfertimer* timer,
                       bool hide_transfer) override;

    // Groups sorted inclusive ranges into requests: adjacent ranges merge,
    // each request holds at most batch_intervals intervals and batch_bytes bytes.
    static std::vector<std::vector<std::pair<std::uint64_t, std::uint64_t>>>
    batches(const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges);

private:
    // The rebuild into the open destination, which it closes.
    int build_into(fileaccess& target, const std::string& source, const std::string& destination,
                   const std::string& md5, std::uint64_t size, const blockactionlist& actions,
                   long long file_id, const apifunctions& api, transfertimer* timer, bool hide_transfer);

    lan::manager* lan_;
};
