#pragma once

#include "BCFinderExtension/FinderHost.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>

// A file manager that only records: the badges it was told to show, the
// folders it monitors and every call, in order. Tests and the command-line
// driver play the file manager with it.
class RecordingFinderHost : public FinderHost
{
public:
    void setDirectoryURLs(const std::set<std::string>& folders) override;
    bool imageExists(const std::string& name) const override;
    void setBadgeImage(const std::string& image, const std::string& label,
                       const std::string& identifier) override;
    void setBadgeIdentifier(const std::string& identifier, const std::string& path) override;
    std::optional<std::vector<std::string>> selectedItemURLs() const override;
    void noteFileSystemChanged(const std::string& path) override;

    void select(std::optional<std::vector<std::string>> paths);
    void setMissingImages(std::set<std::string> names);

    std::set<std::string> directories() const;
    // The badge shown now; empty when none.
    std::string badge(const std::string& path) const;
    std::vector<std::string> calls() const;
    std::vector<std::string> refreshed() const;
    std::vector<std::pair<std::string, std::string>> registeredBadges() const;
    void clearCalls();
    // Waits until `holds` is true of the host, or `limit` passes.
    bool waitFor(const std::function<bool(const RecordingFinderHost&)>& holds,
                 std::chrono::milliseconds limit) const;

private:
    void record(std::string call);

    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::set<std::string> directories_;
    std::map<std::string, std::string> badges_;
    std::vector<std::string> calls_;
    std::vector<std::string> refreshed_;
    std::vector<std::pair<std::string, std::string>> registered_;
    std::optional<std::vector<std::string>> selection_;
    std::set<std::string> missingImages_;
};
