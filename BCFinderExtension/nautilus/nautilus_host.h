#pragma once

#include "BCFinderExtension/FinderHost.h"

#include <map>
#include <memory>
#include <mutex>

typedef struct _NautilusFileInfo NautilusFileInfo;

// Nautilus as the extension's file manager: badges become emblems of the
// files it shows, a refresh asks it to read a file's extension info again.
// File infos are only touched on the main loop's thread.
class NautilusFinderHost : public FinderHost
{
public:
    NautilusFinderHost();
    ~NautilusFinderHost() override;
    NautilusFinderHost(const NautilusFinderHost&) = delete;
    NautilusFinderHost& operator=(const NautilusFinderHost&) = delete;

    void setDirectoryURLs(const std::set<std::string>& folders) override;
    bool imageExists(const std::string& name) const override;
    void setBadgeImage(const std::string& image, const std::string& label,
                       const std::string& identifier) override;
    void setBadgeIdentifier(const std::string& identifier, const std::string& path) override;
    std::optional<std::vector<std::string>> selectedItemURLs() const override;
    void noteFileSystemChanged(const std::string& path) override;

    // The emblem's icon name for a badge; empty for none.
    static std::string emblemFor(const std::string& identifier);

    // Main loop only: Nautilus shows `file` at `path`; its emblem is added.
    void fileShown(const std::string& path, NautilusFileInfo* file);
    bool monitors(const std::string& path) const;
    void select(std::vector<std::string> paths);

private:
    static void fileGone(void* data, struct _GObject* gone);
    void invalidateLater(const std::string& path);

    mutable std::mutex mutex_;
    std::set<std::string> folders_; // normalised
    std::map<std::string, std::string> badges_;
    std::set<std::string> registered_;
    std::optional<std::vector<std::string>> selection_;
    // Main loop only.
    std::map<std::string, NautilusFileInfo*> shown_;
    std::shared_ptr<bool> alive_;
};
