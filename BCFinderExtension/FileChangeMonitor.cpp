/*
 * Runs one event stream on its own thread for each path that can be watched and passes the
 * reported paths, after a filter, to the callback. The callback therefore runs on the stream
 * threads, at the same time for several watched paths. It must not call stop(), which joins those
 * threads.
 */
#include "BCFinderExtension/FileChangeMonitor.h"

#include "BCFinderExtension/NSLog.h"
#include "platform/fs_event_stream.h"

#include <chrono>
#include <iostream>

namespace {

bool ends_with(const std::string& text, const std::string& tail)
{
    // The size test comes first, as the subtraction would wrap around for a text shorter than the
    // tail.
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

} // namespace

FileChangeMonitor::FileChangeMonitor(std::vector<std::string> pathsToWatch,
                                     std::function<void(const std::string&)> onChange)
    : pathsToWatch_(std::move(pathsToWatch)), onChange_(std::move(onChange))
{
}

FileChangeMonitor::~FileChangeMonitor()
{
    stop();
}

bool FileChangeMonitor::ignored(const std::string& path)
{
    return ends_with(path, ".sb-") || path.find(".tolvane_cache") != std::string::npos;
}

void FileChangeMonitor::changed(const std::string& path) const
{
    if (ignored(path)) {
        NSLog("Ignoring temporary or cache file: " + path);
        return;
    }
    std::cout << "File or folder changed: " << path << std::endl;
    onChange_(path);
}

bool FileChangeMonitor::start()
{
    // Already running: a second call adds no streams.
    if (!streams_.empty())
        return true;
    for (const std::string& path : pathsToWatch_) {
        auto stream = std::make_unique<platform::inotify_event_stream>(
            path,
            [this](const platform::fs_event_batch& batch) {
                // One call per path and per report, in the order delivered.
                for (const platform::fs_event& event : batch)
                    changed(event.path);
            },
            std::chrono::milliseconds(500));
        // Watches are in place before start() returns: nothing made earlier
        // is replayed, nothing made later is missed.
        if (!stream->open())
            continue;
        // Moving the unique_ptr leaves the stream where it is, so the thread's pointer holds until
        // stop() clears streams_.
        platform::inotify_event_stream* const raw = stream.get();
        streams_.push_back(std::move(stream));
        threads_.emplace_back([raw] { raw->run(); });
    }
    return !streams_.empty();
}

void FileChangeMonitor::stop()
{
    // All streams are told to stop before the first join, and they are destroyed only after their
    // threads have ended.
    for (const auto& stream : streams_)
        stream->stop();
    for (std::thread& thread : threads_)
        thread.join();
    threads_.clear();
    streams_.clear();
}
