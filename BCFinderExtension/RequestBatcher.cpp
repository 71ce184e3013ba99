/*
 * Gathers requests into JSON batches, writes them to the shared slot and matches replies to
 * requests by id. A request waits in a pending list until the list is full or the timer thread
 * finds it due; sendBatch then takes the whole list and starts a thread that polls for the reply.
 * Since a poll may pick up another batch's reply, replies pass through an inbox keyed by batch id.
 * Three mutexes divide the state: one for pending requests and the timer, one for the poll threads
 * and one for the inbox.
 */
#include "BCFinderExtension/RequestBatcher.h"

#include "BCFinderExtension/NSLog.h"

#include <rapidjson/document.h>
#include <rapidjson/error/en.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <utility>

namespace {

// Seconds since the epoch with the fraction kept: 1500 ms becomes 1.5.
double seconds_of(std::chrono::system_clock::time_point at)
{
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

std::string batch_message(const BatchedRequest& batch)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    // The length is passed explicitly, so a zero byte inside a value does not cut it short.
    auto text = [&writer](const std::string& value) {
        writer.String(value.data(), static_cast<rapidjson::SizeType>(value.size()));
    };
    writer.StartObject();
    writer.Key("batchId");
    text(batch.batchId);
    writer.Key("timestamp");
    writer.Double(seconds_of(batch.timestamp));
    writer.Key("requests");
    writer.StartArray();
    for (const Request& request : batch.requests) {
        writer.StartObject();
        writer.Key("id");
        text(request.id);
        writer.Key("command");
        text(request.command);
        writer.Key("paths");
        writer.StartArray();
        for (const std::string& path : request.paths)
            text(path);
        writer.EndArray();
        writer.Key("timestamp");
        writer.Double(seconds_of(request.timestamp));
        writer.EndObject();
    }
    writer.EndArray();
    writer.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

// A reply: "batchId" a string and "responses" an object of strings only.
bool read_reply(const std::string& message, std::string& batchId, std::map<std::string, std::string>& replies)
{
    rapidjson::Document document;
    document.Parse(message.data(), message.size());
    if (document.HasParseError()) {
        NSLog(std::string("\xE2\x9D\x8C Failed to parse batch response: ") +
              rapidjson::GetParseError_En(document.GetParseError()));
        return false;
    }
    // FindMember may be used only on an object, so this test has to come first.
    if (!document.IsObject())
        return false;
    const auto id = document.FindMember("batchId");
    const auto responses = document.FindMember("responses");
    if (id == document.MemberEnd() || !id->value.IsString() || responses == document.MemberEnd() ||
        !responses->value.IsObject())
        return false;
    for (const auto& member : responses->value.GetObject()) {
        // Entries read before this one stay in `replies`, so the caller must ignore the map when
        // the result is false.
        if (!member.value.IsString())
            return false;
        replies[std::string(member.name.GetString(), member.name.GetStringLength())] =
            std::string(member.value.GetString(), member.value.GetStringLength());
    }
    batchId.assign(id->value.GetString(), id->value.GetStringLength());
    return true;
}

// A request whose id has no reply gets "", so its completion still runs. The callers hold none of
// the batcher's mutexes here, as completions are outside code that may take time or add requests.
void complete_all(const std::vector<Request>& requests, const std::map<std::string, std::string>& replies)
{
    for (const Request& request : requests) {
        const auto reply = replies.find(request.id);
        if (request.completion)
            request.completion(reply == replies.end() ? std::string() : reply->second);
    }
}

} // namespace

RequestBatcher::RequestBatcher(MemoryMappedIPC& memoryIPC, clock_fn now, std::chrono::milliseconds poll_limit)
    : memoryIPC_(memoryIPC), now_(std::move(now)), pollLimit_(poll_limit)
{
    // Started in the body, when every member is constructed, because timerLoop uses them at once.
    timer_ = std::thread([this] { timerLoop(); });
}

// The order matters. stopping_ is set first, so that no new request is queued and the polls end.
// The timer thread is joined next, because it may be inside sendBatch adding a poll. Only then is
// the list of polls final enough to be taken and joined.
RequestBatcher::~RequestBatcher()
{
    std::vector<Request> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        left.swap(pendingRequests_);
    }
    wake_.notify_all();
    timer_.join();
    complete_all(left, {});
    std::list<std::thread> polls;
    {
        std::lock_guard<std::mutex> lock(pollsMutex_);
        polls.swap(polls_);
    }
    // Joined without pollsMutex_, which each poll thread needs in order to record that it has
    // finished.
    for (std::thread& poll : polls)
        poll.join();
}

void RequestBatcher::addRequest(Request request)
{
    bool full = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (stopping_) {
            if (request.completion)
                request.completion(std::string());
            return;
        }
        pendingRequests_.push_back(std::move(request));
        // The tenth request sends the batch on the caller's own thread; with fewer, the timer is
        // started again.
        full = pendingRequests_.size() >= maxBatchSize;
    }
    if (full)
        sendBatch();
    else
        scheduleBatchTimer();
}

void RequestBatcher::scheduleBatchTimer()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Each request moves the due time, so the delay runs from the latest one: requests at 0, 6
        // and 12 ms leave together at about 22 ms.
        batchTimer_ = now_() + batchTimeout;
    }
    wake_.notify_all();
}

void RequestBatcher::timerLoop()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (!batchTimer_) {
            wake_.wait(lock);
            continue;
        }
        // A copy, since waiting releases mutex_ and a new request may move batchTimer_ meanwhile.
        // The loop then reads the new time.
        const auto due = *batchTimer_;
        if (now_() < due) {
            // Waited as a span, then looked at again: the timer's clock may
            // be another than the real one.
            wake_.wait_for(lock, due - now_());
            continue;
        }
        // sendBatch locks mutex_ itself. It also clears batchTimer_, without which this loop would
        // send again and again.
        lock.unlock();
        sendBatch();
        lock.lock();
    }
}

// The caller holds mutex_, which guards lastBatchMillis_.
std::string RequestBatcher::nextBatchId()
{
    // Two batches formed in one millisecond still get ids of their own.
    std::int64_t millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    // If the last id used 1000 and the clock still says 1000, this gives 1001. Ids also keep
    // rising when the system clock is set back.
    millis = std::max(millis, lastBatchMillis_ + 1);
    lastBatchMillis_ = millis;
    return "batch_" + std::to_string(millis);
}

void RequestBatcher::sendBatch()
{
    BatchedRequest batch;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A timer set after its requests left with a full batch ends here too.
        batchTimer_.reset();
        // A full batch and the timer can both lead here, and whichever comes second may find
        // nothing left.
        if (pendingRequests_.empty())
            return;
        batch.batchId = nextBatchId();
        batch.timestamp = std::chrono::system_clock::now();
        // Taken in one swap under the lock, so each request belongs to exactly one batch.
        batch.requests.swap(pendingRequests_);
    }
    const std::string message = batch_message(batch);
    const appgroupregion::put_result put = memoryIPC_.tryWrite(message);
    // Only an outright failure ends the batch here. A busy slot still gets a poll, which repeats
    // the write.
    if (put == appgroupregion::put_result::failed) {
        NSLog("\xE2\x9D\x8C Failed to send batch");
        complete_all(batch.requests, {});
        return;
    }
    const bool written = put == appgroupregion::put_result::written;
    if (written)
        NSLog("\xF0\x9F\x93\xA6 Sent batch of " + std::to_string(batch.requests.size()) +
              " requests (ID: " + batch.batchId + ")");
    {
        std::lock_guard<std::mutex> lock(inboxMutex_);
        openBatches_.insert(batch.batchId);
    }
    joinFinishedPolls();
    // Held while the thread is added, so even a poll that ends at once cannot report its id before
    // polls_ contains it.
    std::lock_guard<std::mutex> lock(pollsMutex_);
    polls_.emplace_back([this, batch = std::move(batch), message, written]() mutable {
        pollForBatchResponse(std::move(batch), message, written);
        // The id is recorded after the completions have run. A completion that adds a request, and
        // so reaches joinFinishedPolls on this thread, therefore cannot make the thread join
        // itself.
        std::lock_guard<std::mutex> done(pollsMutex_);
        finishedPolls_.push_back(std::this_thread::get_id());
    });
}

void RequestBatcher::joinFinishedPolls()
{
    std::list<std::thread> finished;
    {
        std::lock_guard<std::mutex> lock(pollsMutex_);
        for (auto it = polls_.begin(); it != polls_.end();) {
            if (std::find(finishedPolls_.begin(), finishedPolls_.end(), it->get_id()) !=
                finishedPolls_.end()) {
                // The id is removed with its thread, because the system may give the same id to a
                // later one.
                finishedPolls_.erase(std::find(finishedPolls_.begin(), finishedPolls_.end(), it->get_id()));
                // `it++` steps on before the node moves to the other list. Splicing moves the node
                // itself, so the thread object is neither copied nor moved.
                finished.splice(finished.end(), polls_, it++);
            } else {
                ++it;
            }
        }
    }
    for (std::thread& poll : finished)
        poll.join();
}

// Takes at most one message, whichever batch it belongs to. A message that is not a well-formed
// reply is consumed and dropped.
void RequestBatcher::collectReply()
{
    const std::optional<std::string> message = memoryIPC_.readData();
    if (!message)
        return;
    std::string batchId;
    std::map<std::string, std::string> replies;
    if (!read_reply(*message, batchId, replies))
        return;
    std::lock_guard<std::mutex> lock(inboxMutex_);
    // An id leaves openBatches_ when its poll ends, so the inbox gains no entry that nobody would
    // remove.
    if (openBatches_.count(batchId) != 0)
        inbox_[batchId] = std::move(replies);
}

std::optional<std::map<std::string, std::string>> RequestBatcher::takeFromInbox(const std::string& batchId)
{
    std::lock_guard<std::mutex> lock(inboxMutex_);
    const auto found = inbox_.find(batchId);
    if (found == inbox_.end())
        return std::nullopt;
    std::map<std::string, std::string> replies = std::move(found->second);
    inbox_.erase(found);
    // With the id closed, a second reply to the same batch is dropped by collectReply.
    openBatches_.erase(batchId);
    return replies;
}

// Each round checks for shutdown, repeats an unfinished write, empties the slot into the inbox and
// looks there for its own reply.
void RequestBatcher::pollForBatchResponse(BatchedRequest batch, std::string message, bool written)
{
    // The limit covers the time spent waiting for a free slot as well as the wait for the reply.
    const auto end = std::chrono::steady_clock::now() + pollLimit_;
    const std::string count = std::to_string(batch.requests.size());
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_)
                break;
        }
        if (!written) {
            // The slot held a message the program had not read yet.
            const appgroupregion::put_result put = memoryIPC_.tryWrite(message);
            written = put == appgroupregion::put_result::written;
            if (written)
                NSLog("\xF0\x9F\x93\xA6 Sent batch of " + count + " requests (ID: " + batch.batchId + ")");
        }
        // Done even while this batch is unwritten: taking a reply that occupies the slot can free
        // it for the next try.
        collectReply();
        if (std::optional<std::map<std::string, std::string>> replies = takeFromInbox(batch.batchId)) {
            complete_all(batch.requests, *replies);
            NSLog("\xF0\x9F\x93\xA5 Received batch response for " + count + " requests");
            return;
        }
        // Tested after the look, so there is one full round even with a limit of zero. With 3000
        // ms and pauses of 10 ms there are at most about 300.
        if (std::chrono::steady_clock::now() >= end)
            break;
        std::this_thread::sleep_for(pollInterval);
    }
    {
        // Both entries go under one lock, so no reply can slip into the inbox between the two
        // steps.
        std::lock_guard<std::mutex> lock(inboxMutex_);
        openBatches_.erase(batch.batchId);
        inbox_.erase(batch.batchId);
    }
    // Shutdown and the time limit both end here, and every request is answered with "".
    complete_all(batch.requests, {});
    NSLog("\xE2\x8F\xB0 Batch response timeout for " + count + " requests");
}
