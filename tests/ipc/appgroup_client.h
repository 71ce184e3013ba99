/*
 * Plays the extension's end of two channels in the container's IPC folder. In the shared-memory
 * slot a message is a length, a payload and a flag word: the writer sets the flag last, and the
 * reader copies the payload out before clearing it. send_batch() and take() work on that mapping,
 * so map() must have succeeded first. send_lines() needs no mapping: it renames a request file
 * into place and polls a response file. Both senders draw ids from one counter and match replies
 * to requests by id.
 */
#pragma once
// A stand-in for the file-manager extension, written from the channel's
// description alone: it maps the slot and writes the request file itself
// instead of calling the program's own readers and writers.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace appgrouptest {

// Carries no id, because the senders number each request as they send it; the same value can
// therefore be sent again.
struct request
{
    std::string command;
    std::vector<std::string> paths;
};

class client
{
public:
    explicit client(std::string container) : container_(std::move(container)) {}
    ~client()
    {
        // base_ stays null until map() succeeds, so a client that used only the file channel has
        // nothing to unmap.
        if (base_ != nullptr)
            munmap(base_, size);
    }
    // A copy would hold the same address and unmap it a second time.
    client(const client&) = delete;
    client& operator=(const client&) = delete;

    static constexpr std::size_t size = 65536;
    // The flag fills the last four bytes, 65536 - 4. The payload starts at 4, which leaves 65528
    // bytes before the flag, one more than the longest length take() accepts.
    static constexpr std::size_t flag_at = 65532;

    std::string ipc() const { return container_ + "/IPC"; }

    bool map()
    {
        // Opened without O_CREAT: the slot file has to exist already, and false tells the test
        // that it does not or cannot be opened.
        const int fd = ::open((ipc() + "/shared_memory.dat").c_str(), O_RDWR);
        if (fd < 0)
            return false;
        // MAP_SHARED makes stores here visible to other mappings of the file. The mapping outlives
        // the descriptor, so that is closed at once, whether or not mmap() succeeded.
        void* address = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        ::close(fd);
        if (address == MAP_FAILED)
            return false;
        base_ = static_cast<std::uint8_t*>(address);
        return true;
    }

    // Raw slot access, for messages the extension would not send.
    void write_message(const std::string& payload, std::uint32_t length)
    {
        // The length is given apart from the payload so that a test can announce a wrong one, such
        // as 0. The payload itself must fit in the 65528 bytes before the flag.
        std::memcpy(base_, &length, 4);
        std::memcpy(base_ + 4, payload.data(), payload.size());
        // The release store comes last: a reader that sees 1 through an acquire load also sees the
        // length and payload written above.
        __atomic_store_n(reinterpret_cast<std::uint32_t*>(base_ + flag_at), 1u, __ATOMIC_RELEASE);
    }
    void write_message(const std::string& payload)
    {
        write_message(payload, static_cast<std::uint32_t>(payload.size()));
    }
    std::uint32_t flag() const
    {
        // The acquire load pairs with the release stores on the flag, so the bytes read after it
        // are those written before it.
        return __atomic_load_n(reinterpret_cast<const std::uint32_t*>(base_ + flag_at), __ATOMIC_ACQUIRE);
    }
    // Takes a message that is not a request batch.
    std::optional<std::string> take()
    {
        if (flag() != 1)
            return std::nullopt;
        std::uint32_t length = 0;
        std::memcpy(&length, base_, 4);
        // An impossible length leaves the flag set, so the message stays in the slot instead of
        // being consumed.
        if (length == 0 || length > 65527)
            return std::nullopt;
        // Copied before the flag is cleared, since from then on the other side may write over
        // these bytes.
        std::string payload(reinterpret_cast<const char*>(base_) + 4, length);
        const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(payload));
        // Without this test send_batch() would take back its own request at the first poll. Text
        // that is not JSON, such as "test", gives a document that is no object and so passes
        // through.
        if (doc.isObject() && doc.object().contains("requests"))
            return std::nullopt;
        __atomic_store_n(reinterpret_cast<std::uint32_t*>(base_ + flag_at), 0u, __ATOMIC_RELEASE);
        return payload;
    }

    // The extension's self-test: "test" written and taken straight back.
    bool self_test()
    {
        // This holds only while nobody else reads the slot between the write and the take.
        write_message("test");
        const std::optional<std::string> back = take();
        return back && *back == "test";
    }

    // The counter keeps ids apart within one client even in the same second, for example
    // 1_1700000000 and 2_1700000000. The underscore matters too: find_entry() knows the start of
    // an entry by it.
    std::string next_id()
    {
        const long long seconds = std::chrono::duration_cast<std::chrono::seconds>(
                                      std::chrono::system_clock::now().time_since_epoch())
                                      .count();
        return std::to_string(++counter_) + "_" + std::to_string(seconds);
    }

    // ids and requests run in parallel, so ids needs at least as many elements as requests.
    static std::string batch_text(const std::string& batch_id, const std::vector<std::string>& ids,
                                  const std::vector<request>& requests)
    {
        QJsonArray list;
        for (std::size_t i = 0; i < requests.size(); ++i) {
            QJsonArray paths;
            for (const std::string& path : requests[i].paths)
                paths.append(QString::fromStdString(path));
            list.append(QJsonObject{{"id", QString::fromStdString(ids[i])},
                                    {"command", QString::fromStdString(requests[i].command)},
                                    {"paths", paths},
                                    {"timestamp", 1.5}});
        }
        return QJsonDocument(QJsonObject{{"batchId", QString::fromStdString(batch_id)},
                                         {"timestamp", 1.5},
                                         {"requests", list}})
            .toJson(QJsonDocument::Compact)
            .toStdString();
    }

    // One batch through the slot; the replies in request order, "" for a
    // request the answer lacks; nullopt when no answer came in time.
    std::optional<std::vector<std::string>>
    send_batch(const std::vector<request>& requests,
               std::chrono::milliseconds limit = std::chrono::seconds(3))
    {
        std::vector<std::string> ids;
        for (std::size_t i = 0; i < requests.size(); ++i)
            ids.push_back(next_id());
        // A first batch of two requests is named batch_12: batch number 1, then the id counter,
        // which stands at 2.
        const std::string batch_id = "batch_" + std::to_string(++batches_) + std::to_string(counter_);
        write_message(batch_text(batch_id, ids, requests));
        // The steady clock keeps the limit right even if the system time is changed during the
        // wait.
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (const std::optional<std::string> payload = take()) {
                const QJsonObject answer =
                    QJsonDocument::fromJson(QByteArray::fromStdString(*payload)).object();
                // An answer to another batch, say one whose wait ran out earlier, has already been
                // taken from the slot and is dropped here; polling goes on until the limit.
                if (answer.value("batchId").toString().toStdString() != batch_id)
                    continue;
                const QJsonObject responses = answer.value("responses").toObject();
                std::vector<std::string> replies;
                // toString() turns a missing or non-text value into an empty string, so replies
                // always has one element per id.
                for (const std::string& id : ids)
                    replies.push_back(responses.value(QString::fromStdString(id)).toString().toStdString());
                return replies;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return std::nullopt;
    }

    // Replaces the request file with the given text (as one atomic write).
    void write_request_file(const std::string& content)
    {
        // The temporary file lies in the same folder as the target, so the rename stays within one
        // file system and a reader finds either the old file or the whole new one.
        const std::string temporary = ipc() + "/.request.tmp";
        {
            // The inner block closes the stream, and so flushes it, before the rename.
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << content;
        }
        ::rename(temporary.c_str(), (ipc() + "/bcdrive_requests.txt").c_str());
    }

    static std::string join(const std::vector<std::string>& paths)
    {
        std::string text;
        // Nothing is escaped: /a and /b become /a;/b, and a path that itself holds a semicolon
        // looks like two.
        for (std::size_t i = 0; i < paths.size(); ++i)
            text += (i == 0 ? "" : ";") + paths[i];
        return text;
    }

    // Requests through the file channel, all in one request file; each
    // reply found in the response file by the reader's rule.
    std::optional<std::vector<std::string>>
    send_lines(const std::vector<request>& requests,
               std::chrono::milliseconds limit = std::chrono::seconds(3))
    {
        std::vector<std::string> ids;
        std::string content;
        for (const request& r : requests) {
            ids.push_back(next_id());
            content += ids.back() + "|" + r.command + "|" + join(r.paths) + "\n";
        }
        write_request_file(content);
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            // Collected afresh in each pass, because the whole response file is read again.
            std::vector<std::string> replies;
            const std::string responses = read_responses();
            for (const std::string& id : ids) {
                std::optional<std::string> reply = find_entry(responses, id);
                // One missing reply ends the pass; the size check below then fails and the file is
                // read again later.
                if (!reply)
                    break;
                replies.push_back(*reply);
            }
            if (replies.size() == ids.size())
                return replies;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return std::nullopt;
    }

    std::string read_responses() const
    {
        // A file that is not there yet reads as empty text, which the caller treats as no reply so
        // far.
        std::ifstream in(ipc() + "/bcdrive_responses.txt", std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    static std::optional<std::string> find_entry(const std::string& content, const std::string& id)
    {
        std::vector<std::string> lines;
        std::stringstream in(content);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        for (std::size_t i = 0; i < lines.size(); ++i) {
            // The bar belongs to the prefix, so that 1_9 does not match a line of 1_99.
            if (lines[i].rfind(id + "|", 0) != 0)
                continue;
            std::vector<std::string> taken{lines[i].substr(id.size() + 1)};
            for (std::size_t j = i + 1; j < lines.size(); ++j) {
                const std::string::size_type bar = lines[j].find('|');
                // Ids have an underscore before the first bar and menu numbers do not: 6_7|OK ends
                // the entry, 3|Share|icon continues it.
                if (bar != std::string::npos && lines[j].substr(0, bar).find('_') != std::string::npos)
                    break;
                taken.push_back(lines[j]);
            }
            std::string reply;
            // Empty lines are left out, and line breaks go only between lines, so the reply has
            // none at its end.
            for (const std::string& line : taken)
                if (!line.empty())
                    reply += (reply.empty() ? "" : "\n") + line;
            return reply;
        }
        return std::nullopt;
    }

private:
    std::string container_;
    std::uint8_t* base_ = nullptr;
    int counter_ = 0;
    int batches_ = 0;
};

} // namespace appgrouptest
