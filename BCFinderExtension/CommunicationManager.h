#pragma once

#include "BCFinderExtension/MemoryMappedIPC.h"
#include "BCFinderExtension/RequestBatcher.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

enum class FileStatusType
{
    ok = 1,
    synchronizing = 2,
    none = 3,
    offline = 4,
    online = 5,
    error = 6
};

enum class FileLockType
{
    noLock = 1,
    lockedByMe = 2,
    lockedBySomeoneElse = 3
};

struct MenuItem
{
    std::string title;
    std::string command;
    std::optional<std::string> iconName;
    bool operator==(const MenuItem& other) const
    {
        return title == other.title && command == other.command && iconName == other.iconName;
    }
};

// How long the extension waits for the program: the program's values by
// default; tests that wait a silent program out give shorter ones.
struct extension_time_limits
{
    double request = 3.0;
    double prefetch = 2.0;
    std::chrono::milliseconds batchPoll = RequestBatcher::pollLimit;
};

// The extension's questions to the program, each a blocking call with its
// timeout. The channel (shared memory or files) is chosen once, at creation.
// Paths leave escaped, so a name holding ";" or "|" stays one path.
class CommunicationManager
{
public:
    using clock = std::chrono::steady_clock;
    using seconds = std::chrono::duration<double>;

    explicit CommunicationManager(extension_time_limits limits = extension_time_limits());
    // Waits for the menu fetches still running in the background.
    ~CommunicationManager();
    CommunicationManager(const CommunicationManager&) = delete;
    CommunicationManager& operator=(const CommunicationManager&) = delete;

    static constexpr double menuTimeout = 0.4;
    static constexpr seconds cacheTTL{30.0};
    static constexpr seconds requestCooldown{0.01};

    std::optional<std::string> getFolderToMonitor();
    // The next getFolderToMonitor asks the program again.
    void forgetFolderToMonitor();
    bool getDocumentStatus(const std::string& path, FileStatusType& fileStatusType,
                           FileLockType& fileLockType);
    std::vector<MenuItem> getMenusSync(const std::vector<std::string>& paths, double timeout);
    void prefetchMenus(const std::vector<std::string>& paths);
    // The caller's arguments go as they are: an action's comes from
    // actionArgument.
    void sendCommand(const std::string& command, const std::vector<std::string>& paths);
    // Emptied after every context-menu action.
    void clearCaches();
    // The next status request for the path asks the program: it told us the
    // status changed.
    void forgetStatus(const std::string& path);

    // "<action>|<paths escaped and joined with ';'>".
    static std::string actionArgument(int action, const std::vector<std::string>& paths);
    static std::pair<FileStatusType, FileLockType> parseStatusResponse(const std::string& reply);
    static std::vector<MenuItem> parseMenuResponse(const std::string& reply);
    static std::string cacheKey(const std::vector<std::string>& paths);

    bool useMemoryMappedIPC() const { return useMemoryMappedIPC_; }
    std::string sendRequestAndWait(const std::string& command, const std::vector<std::string>& paths,
                                   double timeout);

private:
    struct status_entry
    {
        FileStatusType status;
        FileLockType lock;
        clock::time_point at;
    };
    struct menu_entry
    {
        std::vector<MenuItem> items;
        clock::time_point at;
    };

    void testMemoryMappedIPC();
    std::string sendRequestWithMemoryMappedIPC(const std::string& requestId, const std::string& command,
                                               const std::vector<std::string>& paths, double timeout);
    std::string sendRequestWithFileIPC(const std::string& requestId, const std::string& command,
                                       const std::vector<std::string>& paths, double timeout);
    void answered();

    const extension_time_limits limits_;
    std::mutex mutex_;
    std::optional<std::string> cachedFolderPath_;
    std::atomic<std::int64_t> requestCounter_{0};
    std::map<std::string, status_entry> statusCache_;
    std::map<std::string, menu_entry> menusCache_;
    std::unique_ptr<MemoryMappedIPC> memoryIPC_;
    std::unique_ptr<RequestBatcher> requestBatcher_;
    bool useMemoryMappedIPC_ = true;
    std::optional<clock::time_point> lastRequestTime_;

    std::mutex prefetchMutex_;
    std::vector<std::future<void>> prefetches_;
};
