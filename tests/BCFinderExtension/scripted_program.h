/*
 * Plays the program for tests that need chosen answers: a background thread takes request batches
 * from the slot, passes each request to a callback and sends all the answers back as one reply
 * keyed by request id. The test's thread meanwhile reads the recorded requests through a mutex,
 * and destruction stops and joins the worker.
 */
#pragma once
// The program's end of the slot, answering each request as a test wants.
#include "tests/BCFinderExtension/slot_peer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace extensiontest {

// The program's end of the slot, answering every request with `answer`.
class scripted_program
{
public:
    explicit scripted_program(std::function<std::string(const QJsonObject&)> answer)
        : answer_(std::move(answer)), thread_([this] { run(); })
    {
    }
    // The worker notices the flag within about one 20 ms wait, unless the callback is still
    // running.
    ~scripted_program()
    {
        stop_ = true;
        thread_.join();
    }
    std::vector<QJsonObject> seen()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    void run()
    {
        while (!stop_) {
            const std::optional<std::string> batch = peer_.next_batch(std::chrono::milliseconds(20));
            if (!batch)
                continue;
            const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromStdString(*batch)).object();
            QJsonObject responses;
            for (const QJsonValue request : object.value("requests").toArray()) {
                {
                    // The lock covers only the recording, so the callback runs without it and may
                    // itself call seen().
                    std::lock_guard<std::mutex> lock(mutex_);
                    seen_.push_back(request.toObject());
                }
                responses.insert(request.toObject().value("id").toString(),
                                 QString::fromStdString(answer_(request.toObject())));
            }
            const std::string reply =
                QJsonDocument(QJsonObject{{"batchId", object.value("batchId")}, {"responses", responses}})
                    .toJson(QJsonDocument::Compact)
                    .toStdString();
            // A reply that cannot be written yet is retried each millisecond; checking stop_ keeps
            // the destructor from hanging when nobody empties the slot.
            while (!stop_ && !peer_.reply(reply))
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    extensiontest::slot_peer peer_;
    std::function<std::string(const QJsonObject&)> answer_;
    std::mutex mutex_;
    std::vector<QJsonObject> seen_;
    std::atomic<bool> stop_{false};
    // Declared last so that it starts after every member run() uses has been initialised.
    std::thread thread_;
};

} // namespace extensiontest
