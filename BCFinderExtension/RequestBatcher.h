#pragma once

#include "BCFinderExtension/MemoryMappedIPC.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

struct Request
{
    std::string id;
    std::string command;
    std::vector<std::string> paths;
    std::chrono::system_clock::time_point timestamp;
    // Called once, with the reply or with "".
    std::function<void(const std::string&)> completion;
};

struct BatchedRequest
{
    std::vector<Request> requests;
    std::string batchId;
    std::chrono::system_clock::time_point timestamp;
};

// Collects the requests made within 10 ms of one another (ten at most) into
// one JSON batch for the slot, and hands each request its part of the reply.
// Each batch has its own poll, for 3 s in the program; a reply taken by another batch's poll
// reaches its batch through the inbox, and a reply nobody waits for any more
// is dropped so that it cannot hold the slot.
class RequestBatcher
{
public:
    // The clock of the batch timer; the polls keep the real time.
    using clock_fn = std::function<std::chrono::steady_clock::time_point()>;

    // A batch's poll lasts poll_limit (tests that wait it out give a shorter one).
    explicit RequestBatcher(MemoryMappedIPC& memoryIPC, clock_fn now = std::chrono::steady_clock::now,
                            std::chrono::milliseconds poll_limit = pollLimit);
    // Completes what is still pending or polled with "" and joins its threads.
    ~RequestBatcher();
    RequestBatcher(const RequestBatcher&) = delete;
    RequestBatcher& operator=(const RequestBatcher&) = delete;

    void addRequest(Request request);

    static constexpr std::size_t maxBatchSize = 10;
    static constexpr std::chrono::milliseconds batchTimeout{10};
    static constexpr std::chrono::milliseconds pollLimit{3000};
    static constexpr std::chrono::milliseconds pollInterval{10};

private:
    void sendBatch();
    void scheduleBatchTimer();
    void timerLoop();
    void pollForBatchResponse(BatchedRequest batch, std::string message, bool written);
    // Takes a waiting reply from the slot into the inbox.
    void collectReply();
    std::optional<std::map<std::string, std::string>> takeFromInbox(const std::string& batchId);
    std::string nextBatchId();
    void joinFinishedPolls();

    MemoryMappedIPC& memoryIPC_;
    const clock_fn now_;
    const std::chrono::milliseconds pollLimit_;

    std::mutex mutex_;
    std::condition_variable wake_;
    std::vector<Request> pendingRequests_;
    std::optional<std::chrono::steady_clock::time_point> batchTimer_;
    bool stopping_ = false;
    std::int64_t lastBatchMillis_ = 0;
    std::thread timer_;

    std::mutex pollsMutex_;
    std::list<std::thread> polls_;
    std::vector<std::thread::id> finishedPolls_;

    std::mutex inboxMutex_;
    std::set<std::string> openBatches_;
    std::map<std::string, std::map<std::string, std::string>> inbox_;
};
