/*
 * Puts the extension's questions to the main program and keeps the answers for a while. Folder,
 * status, menu and command calls all go through sendRequestAndWait, which spaces requests out,
 * makes an id and uses the channel the constructor picked, shared memory or files. An empty string
 * stands for no answer as well as for an empty one, and callers turn it into a fallback, a neutral
 * status or an empty menu. mutex_ guards the caches and the time of the last answer and is not
 * held while waiting for a reply; prefetchMutex_ guards the background fetches.
 */
#include "BCFinderExtension/CommunicationManager.h"

#include "BCFinderExtension/FileIPC.h"
#include "BCFinderExtension/NSLog.h"
#include "BCFinderExtension/extensionpaths.h"
#include "BCFinderExtension/utf8text.h"
#include "ipc/appgroupcontainer.h"
#include "ipc/appgrouplines.h"
#include "platform/paths.h"

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <sstream>
#include <thread>

namespace {

const char* const fallback_folder = "~/Brindlecove";

std::int64_t seconds_since_epoch()
{
    // Wall-clock time, because it goes into the request ids: the counter starts again in each new
    // manager, and the seconds keep its ids apart from those of one that ran at another time.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// A decimal integer with an optional sign; anything else reads as 0.
long long number_of(const std::string& text)
{
    std::size_t i = (!text.empty() && (text[0] == '+' || text[0] == '-')) ? 1 : 0;
    // A lone sign, like an empty text, has no digits and reads as 0. At most 18 characters keep
    // the value below 10^18, so std::stoll cannot throw for range; "-12" gives -12, "12x" gives 0.
    if (i == text.size() || text.find_first_not_of("0123456789", i) != std::string::npos || text.size() > 18)
        return 0;
    return std::stoll(text);
}

std::vector<std::string> escaped(const std::vector<std::string>& paths)
{
    std::vector<std::string> out;
    for (const std::string& path : paths)
        out.push_back(appgrouplines::escape_path(path));
    return out;
}

} // namespace

CommunicationManager::CommunicationManager(extension_time_limits limits) : limits_(limits)
{
    NSLog("\xF0\x9F\x9A\x80 Enhanced CommunicationManager initializing...");
    // The batcher is handed *memoryIPC_, so the channel must exist first; by the order of the
    // members it is also destroyed after the batcher.
    memoryIPC_ = std::make_unique<MemoryMappedIPC>();
    requestBatcher_ =
        std::make_unique<RequestBatcher>(*memoryIPC_, std::chrono::steady_clock::now, limits_.batchPoll);
    // Settles useMemoryMappedIPC_ before a request can run. Nothing writes it later, which is why
    // requests read it without a lock.
    testMemoryMappedIPC();
    const std::string container = platform::app_group_container();
    const std::string folder = appgroupcontainer::ipc_folder(container);
    std::string why;
    // The && stops at the first failure, so the logged reason belongs to that folder. A failure is
    // only logged and construction goes on.
    if (appgroupcontainer::private_folder(container, &why) && appgroupcontainer::private_folder(folder, &why))
        NSLog("\xE2\x9C\x85 Created IPC directory: " + folder);
    else
        NSLog("\xE2\x9D\x8C Failed to create IPC directory: " + why);
    NSLog("\xE2\x9C\x85 Enhanced CommunicationManager initialized");
}

CommunicationManager::~CommunicationManager()
{
    // The fetches use this object, so it may not go before they end. They take mutex_ but not
    // prefetchMutex_, so holding the latter here cannot block them.
    std::lock_guard<std::mutex> lock(prefetchMutex_);
    for (std::future<void>& prefetch : prefetches_)
        prefetch.wait();
}

void CommunicationManager::testMemoryMappedIPC()
{
    // An initialized mapping is not enough: the text must come back unchanged, and any other
    // outcome selects the files.
    const std::optional<std::string> back =
        memoryIPC_->isInitialized() ? memoryIPC_->roundTrip("test") : std::optional<std::string>();
    if (!memoryIPC_->isInitialized()) {
        NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Memory-mapped IPC not available, using file-based");
        useMemoryMappedIPC_ = false;
    } else if (back && *back == "test") {
        NSLog("\xE2\x9C\x85 Memory-mapped IPC test successful");
        useMemoryMappedIPC_ = true;
    } else {
        NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Memory-mapped IPC test failed, falling back to file-based");
        useMemoryMappedIPC_ = false;
    }
}

void CommunicationManager::answered()
{
    // Called only once an answer has come, so a request that timed out does not hold the next one
    // back.
    std::lock_guard<std::mutex> lock(mutex_);
    lastRequestTime_ = clock::now();
}

std::string CommunicationManager::sendRequestAndWait(const std::string& command,
                                                     const std::vector<std::string>& paths, double timeout)
{
    const std::int64_t started = seconds_since_epoch();
    std::optional<clock::time_point> last;
    {
        // Copied out under the lock so that the sleep below runs without it and other threads can
        // still reach the caches.
        std::lock_guard<std::mutex> lock(mutex_);
        last = lastRequestTime_;
    }
    if (last) {
        // The pause counts from the last answer: if that came 4 ms ago, the 10 ms cooldown leaves
        // 6 ms to sleep. Before the first answer there is no pause.
        const seconds passed = clock::now() - *last;
        if (passed < requestCooldown) {
            const seconds wait = requestCooldown - passed;
            std::ostringstream text;
            text << wait.count();
            NSLog("\xE2\x8F\xB0 Rate limiting: waiting " + text.str() + "s before sending command " +
                  command);
            std::this_thread::sleep_for(wait);
        }
    }
    // The atomic increment gives each calling thread its own number, so the third request may be
    // "3_1700000000". The "_" matters: the file channel tells the start of another entry by it.
    const std::string id = std::to_string(++requestCounter_) + "_" + std::to_string(started);
    if (useMemoryMappedIPC_)
        return sendRequestWithMemoryMappedIPC(id, command, paths, timeout);
    return sendRequestWithFileIPC(id, command, paths, timeout);
}

std::string CommunicationManager::sendRequestWithMemoryMappedIPC(const std::string& requestId,
                                                                 const std::string& command,
                                                                 const std::vector<std::string>& paths,
                                                                 double timeout)
{
    // Shared with the completion, which may come after we gave up.
    struct holder
    {
        std::mutex mutex;
        std::condition_variable signalled;
        bool done = false;
        std::string reply;
    };
    auto shared = std::make_shared<holder>();
    Request request;
    request.id = requestId;
    request.command = command;
    request.paths = paths;
    request.timestamp = std::chrono::system_clock::now();
    request.completion = [shared](const std::string& reply) {
        {
            std::lock_guard<std::mutex> lock(shared->mutex);
            shared->reply = reply;
            shared->done = true;
        }
        shared->signalled.notify_all();
    };
    // Taken before the request is queued, so time spent in addRequest counts towards the timeout.
    const auto deadline = clock::now() + std::chrono::duration_cast<clock::duration>(seconds(timeout));
    requestBatcher_->addRequest(std::move(request));
    std::unique_lock<std::mutex> lock(shared->mutex);
    // The predicate covers a reply that came before the wait began, and wake-ups without a reply.
    if (!shared->signalled.wait_until(lock, deadline, [&] { return shared->done; })) {
        NSLog("\xE2\x8F\xB0 Memory-mapped IPC timeout for request: " + requestId);
        return std::string();
    }
    const std::string reply = shared->reply;
    // Released before answered() takes mutex_, so the two locks are not held together.
    lock.unlock();
    answered();
    return reply;
}

std::string CommunicationManager::sendRequestWithFileIPC(const std::string& requestId,
                                                         const std::string& command,
                                                         const std::vector<std::string>& paths,
                                                         double timeout)
{
    bool got = false;
    const std::string reply =
        fileipc::sendRequestWithFileIPC(requestId, command, paths, seconds(timeout), got);
    // An empty reply still counts as an answer; only a missing one leaves the cooldown time alone.
    if (got)
        answered();
    return reply;
}

std::optional<std::string> CommunicationManager::getFolderToMonitor()
{
    {
        // The lock must end before the request below: sendRequestAndWait takes the same mutex,
        // which is not recursive.
        std::lock_guard<std::mutex> lock(mutex_);
        if (cachedFolderPath_) {
            NSLog("Using cached folder path: " + *cachedFolderPath_);
            return cachedFolderPath_;
        }
    }
    const std::string reply = sendRequestAndWait("getFolderToMonitor", {}, limits_.request);
    // The fallback is not stored, so the next call asks the program again, while a real answer
    // stays until forgetFolderToMonitor.
    if (reply.empty()) {
        NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Using fallback folder path: ~/Brindlecove");
        return std::string(fallback_folder);
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        cachedFolderPath_ = reply;
    }
    NSLog("\xE2\x9C\x85 Got folder path from main app: " + reply);
    return reply;
}

void CommunicationManager::forgetFolderToMonitor()
{
    std::lock_guard<std::mutex> lock(mutex_);
    cachedFolderPath_.reset();
}

bool CommunicationManager::getDocumentStatus(const std::string& path, FileStatusType& fileStatusType,
                                             FileLockType& fileLockType)
{
    NSLog("\xF0\x9F\x94\x8D Getting document status for: " + path);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The key is the path exactly as given, so forgetStatus must get the same spelling. An
        // entry younger than cacheTTL answers without the folder check.
        const auto cached = statusCache_.find(path);
        if (cached != statusCache_.end() && clock::now() - cached->second.at < cacheTTL) {
            fileStatusType = cached->second.status;
            fileLockType = cached->second.lock;
            NSLog("\xF0\x9F\x93\xA6 Using cached status for: " + path);
            return true;
        }
    }
    const std::optional<std::string> folder = getFolderToMonitor();
    if (folder && !folder->empty()) {
        // Both sides get the same normalisation before they are compared; the request and the
        // cache keep the caller's spelling.
        const std::string root = extensionpaths::normalised(*folder);
        const std::string asked = extensionpaths::normalised(path);
        if (!extensionpaths::inside(asked, root)) {
            NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Not in monitored folder after normalization: " + asked +
                  " !\xE2\x88\x88 " + root);
        } else {
            NSLog("\xE2\x9C\x85 Path is in monitored folder: " + root);
            const std::string reply =
                sendRequestAndWait("getFileStatus", {appgrouplines::escape_path(path)}, limits_.request);
            // Any non-empty reply counts, even one that parses to none and noLock: it is cached
            // and gives true. Without a reply nothing is cached, so the next call asks again.
            if (!reply.empty()) {
                const auto parsed = parseStatusResponse(reply);
                fileStatusType = parsed.first;
                fileLockType = parsed.second;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    statusCache_[path] = {parsed.first, parsed.second, clock::now()};
                }
                NSLog("\xF0\x9F\x93\xA4 Got real file status from main app: " +
                      std::to_string(static_cast<int>(parsed.first)) + " " +
                      std::to_string(static_cast<int>(parsed.second)) + " for: " + path);
                return true;
            }
            NSLog("\xE2\x9A\xA0\xEF\xB8\x8F No response from main app - not setting badge for: " + path);
        }
    }
    // Reached for a path outside the folder and for a missing reply. The outputs still get neutral
    // values, and false tells the caller that they did not come from the program.
    fileStatusType = FileStatusType::none;
    fileLockType = FileLockType::noLock;
    return false;
}

std::pair<FileStatusType, FileLockType> CommunicationManager::parseStatusResponse(const std::string& reply)
{
    if (reply.empty()) {
        NSLog("\xF0\x9F\x93\x9D Empty status response");
        return {FileStatusType::none, FileLockType::noLock};
    }
    const std::vector<std::string> parts = utf8text::fields(reply, ' ');
    if (parts.size() < 2) {
        NSLog("\xF0\x9F\x93\x9D Invalid status response format: " + reply);
        return {FileStatusType::none, FileLockType::noLock};
    }
    // "2 3" gives synchronizing and lockedBySomeoneElse, "9 x" gives none and noLock. The range
    // check keeps numbers without an enumerator out of the enum; fields after the second are
    // ignored.
    const long long status_number = number_of(parts[0]);
    const FileStatusType status = status_number >= 1 && status_number <= 6
                                      ? static_cast<FileStatusType>(status_number)
                                      : FileStatusType::none;
    const long long lock_number = number_of(parts[1]);
    const FileLockType lock = lock_number == 3   ? FileLockType::lockedBySomeoneElse
                              : lock_number == 2 ? FileLockType::lockedByMe
                                                 : FileLockType::noLock;
    NSLog("\xF0\x9F\x93\x9D Parsed status: " + std::to_string(static_cast<int>(status)) +
          " lock: " + std::to_string(static_cast<int>(lock)));
    return {status, lock};
}

std::vector<MenuItem> CommunicationManager::getMenusSync(const std::vector<std::string>& paths,
                                                         double timeout)
{
    const std::string key = cacheKey(paths);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // An empty list in the cache is not served, so a fetch that timed out does not hide the
        // menu until the entry expires.
        const auto cached = menusCache_.find(key);
        if (cached != menusCache_.end() && clock::now() - cached->second.at < cacheTTL &&
            !cached->second.items.empty()) {
            NSLog("\xF0\x9F\x93\xA6 Using cached menu items for: " + utf8text::quoted_list(paths));
            return cached->second.items;
        }
    }
    // No lock is held here, so a prefetch and a menu call for the same key may both ask; the one
    // that finishes last sets the entry.
    const std::string reply = sendRequestAndWait("getMenus", escaped(paths), timeout);
    std::vector<MenuItem> items = parseMenuResponse(reply);
    std::lock_guard<std::mutex> lock(mutex_);
    menusCache_[key] = {items, clock::now()};
    return items;
}

void CommunicationManager::prefetchMenus(const std::vector<std::string>& paths)
{
    const std::string key = cacheKey(paths);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        const auto cached = menusCache_.find(key);
        if (cached != menusCache_.end() && clock::now() - cached->second.at < cacheTTL &&
            !cached->second.items.empty())
            return;
    }
    std::lock_guard<std::mutex> lock(prefetchMutex_);
    // Finished futures are dropped so that the list does not grow with each call. Running ones
    // must stay: destroying a future from std::async blocks until its task ends.
    prefetches_.erase(std::remove_if(prefetches_.begin(), prefetches_.end(),
                                     [](const std::future<void>& prefetch) {
                                         return prefetch.wait_for(std::chrono::seconds(0)) ==
                                                std::future_status::ready;
                                     }),
                      prefetches_.end());
    // The paths are captured by value, as the caller's vector may be gone when the thread reads
    // them. The returned items are dropped because getMenusSync leaves them in menusCache_.
    prefetches_.push_back(
        std::async(std::launch::async, [this, paths] { getMenusSync(paths, limits_.prefetch); }));
}

std::string CommunicationManager::cacheKey(const std::vector<std::string>& paths)
{
    std::vector<std::string> resolved;
    for (const std::string& path : paths) {
        std::error_code error;
        // Resolves links and accepts a path whose last parts do not exist; on an error the given
        // spelling serves as the key.
        const std::filesystem::path real = std::filesystem::weakly_canonical(path, error);
        resolved.push_back(error ? path : real.string());
    }
    // Makes the order of the selection irrelevant: {"/b", "/a"} and {"/a", "/b"} both give
    // "/a\n/b". Duplicates stay, so {"/a", "/a"} and {"/a"} have different keys.
    std::sort(resolved.begin(), resolved.end());
    std::string key;
    for (std::size_t i = 0; i < resolved.size(); ++i)
        key += (i == 0 ? "" : "\n") + resolved[i];
    return key;
}

std::vector<MenuItem> CommunicationManager::parseMenuResponse(const std::string& reply)
{
    std::vector<MenuItem> items;
    if (reply.empty()) {
        NSLog("\xF0\x9F\x93\x9D Empty menu response");
        return items;
    }
    for (const std::string& raw : utf8text::fields(reply, '\n')) {
        const std::string line = utf8text::trimmed(raw);
        if (line.empty() || line == "---")
            continue;
        // "open|Open file|folder" gives the command "open", the title "Open file" and the icon
        // "folder"; a missing or empty third field leaves iconName unset. A line with fewer than
        // two fields is skipped alone and the rest of the menu survives.
        const std::vector<std::string> fields = utf8text::fields(line, '|');
        if (fields.size() < 2) {
            NSLog("\xE2\x9A\xA0\xEF\xB8\x8F Invalid menu line format: " + line);
            continue;
        }
        MenuItem item;
        item.command = fields[0];
        item.title = fields[1];
        if (fields.size() >= 3 && !fields[2].empty())
            item.iconName = fields[2];
        NSLog("\xF0\x9F\x93\x9D Parsed menu item: " + item.title + " (cmd: " + item.command +
              ", icon: " + item.iconName.value_or("nil") + ")");
        items.push_back(std::move(item));
    }
    NSLog("\xF0\x9F\x93\x9D Parsed " + std::to_string(items.size()) + " menu items from response");
    return items;
}

void CommunicationManager::sendCommand(const std::string& command, const std::vector<std::string>& paths)
{
    NSLog("\xF0\x9F\x93\xA4 Sending command to main app: command='" + command +
          "', paths=" + utf8text::quoted_list(paths));
    // Blocks for up to limits_.request, plus any cooldown. The reply is only logged, so the caller
    // does not learn whether the program answered.
    const std::string reply = sendRequestAndWait(command, paths, limits_.request);
    NSLog("\xF0\x9F\x93\xA5 Command response: '" + reply + "'");
}

void CommunicationManager::forgetStatus(const std::string& path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    statusCache_.erase(path);
}

void CommunicationManager::clearCaches()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The folder path is kept; forgetFolderToMonitor drops that one.
    statusCache_.clear();
    menusCache_.clear();
}

std::string CommunicationManager::actionArgument(int action, const std::vector<std::string>& paths)
{
    // Action and paths form a single argument, so requestLine puts no ";" of its own between them.
    return std::to_string(action) + "|" + appgrouplines::join_paths(paths);
}
