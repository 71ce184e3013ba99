#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace platform {

// Enabling the file manager's extension at start. The Linux extension is
// driven through the app-group container and needs no enabling: the request
// is only recorded, for the entry to log.
class finder_extension_service
{
public:
    virtual ~finder_extension_service() = default;
    // False when nothing was enabled.
    virtual bool enable(const std::string& identifier) = 0;
    // The identifiers asked for, in order.
    virtual std::vector<std::string> asked() const = 0;
};

class recorded_finder_extension : public finder_extension_service
{
public:
    bool enable(const std::string& identifier) override;
    std::vector<std::string> asked() const override;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
};

} // namespace platform
