#pragma once

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace platform {
class inotify_event_stream;
}

// Watches the monitored folder and hands each changed path to `onChange`
// (the extension's "fileDidChange"), leaving out temporary files and the
// program's cache folder. Only changes made after start() are seen.
class FileChangeMonitor
{
public:
    FileChangeMonitor(std::vector<std::string> pathsToWatch,
                      std::function<void(const std::string&)> onChange);
    ~FileChangeMonitor();
    FileChangeMonitor(const FileChangeMonitor&) = delete;
    FileChangeMonitor& operator=(const FileChangeMonitor&) = delete;

    // False when no path could be watched.
    bool start();
    void stop();

    // Whether a changed path is left out.
    static bool ignored(const std::string& path);

private:
    void changed(const std::string& path) const;

    std::vector<std::string> pathsToWatch_;
    std::function<void(const std::string&)> onChange_;
    std::vector<std::unique_ptr<platform::inotify_event_stream>> streams_;
    std::vector<std::thread> threads_;
};
