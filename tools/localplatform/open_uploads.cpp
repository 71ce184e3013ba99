/*
 * Writes each open upload that has received bytes as two files named after its key, .body for the
 * raw bytes and .task for a small JSON record, and hands the pairs back to a BlockStore at the
 * next load. Saving stops at the first failure. Loading passes over a pair it cannot read, goes on
 * with the others, and removes the folder at the end.
 */
#include "tools/localplatform/open_uploads.h"

#include "tools/localplatform/block_store.h"

#include <rapidjson/document.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ruvedtest {

namespace {

std::string folder_of(const std::string& data_dir)
{
    return data_dir + "/open-uploads";
}

// Task keys become file names: only what a client's key holds.
bool plain_key(const std::string& key)
{
    // The key must have 1 to 128 characters. Without slashes or dots it stays a single file name
    // inside the folder, and the suffix added to it starts at the only dot.
    if (key.empty() || key.size() > 128)
        return false;
    for (const char c : key)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_'))
            return false;
    return true;
}

bool write_private(const std::string& path, const std::string& content)
{
    // O_TRUNC empties a file left by an earlier save, so no old bytes stay behind shorter new
    // content.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    std::size_t written = 0;
    while (written < content.size()) {
        // write may take only a part of the bytes; the next round goes on from there.
        const ssize_t now = ::write(fd, content.data() + written, content.size() - written);
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0)
            break;
        written += static_cast<std::size_t>(now);
    }
    // close stands first so that the descriptor is released even after a short write, and an error
    // it reports fails the save too.
    return ::close(fd) == 0 && written == content.size();
}

bool read_whole(const std::string& path, std::string& content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    content.clear();
    char buffer[1 << 16];
    for (;;) {
        const ssize_t now = ::read(fd, buffer, sizeof buffer);
        if (now < 0 && errno == EINTR)
            continue;
        if (now <= 0) {
            ::close(fd);
            // Zero is the end of the file, a negative value a read error; in that case content
            // holds only what came before it.
            return now == 0;
        }
        content.append(buffer, static_cast<std::size_t>(now));
    }
}

std::string task_json(const BlockStore::Task& task)
{
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> out(buffer);
    out.StartObject();
    out.Key("parent");
    out.Uint64(task.parent);
    out.Key("name");
    out.String(task.name.c_str(), static_cast<rapidjson::SizeType>(task.name.size()));
    out.Key("md5");
    out.String(task.md5.c_str(), static_cast<rapidjson::SizeType>(task.md5.size()));
    out.Key("size");
    out.Uint64(task.size);
    out.Key("existing");
    out.Uint64(task.existing);
    out.EndObject();
    return std::string(buffer.GetString(), buffer.GetSize());
}

bool read_task(const std::string& text, BlockStore::Task& task)
{
    rapidjson::Document json;
    json.Parse(text.c_str(), text.size());
    if (json.HasParseError() || !json.IsObject())
        return false;
    // Types are checked before any getter is called, because rapidjson asserts on a getter of the
    // wrong type. The task is not touched until all five fields have passed; its received bytes
    // are not in the JSON but come from the .body file.
    for (const char* number : {"parent", "size", "existing"})
        if (!json.HasMember(number) || !json[number].IsUint64())
            return false;
    for (const char* string : {"name", "md5"})
        if (!json.HasMember(string) || !json[string].IsString())
            return false;
    task.parent = json["parent"].GetUint64();
    task.name = json["name"].GetString();
    task.md5 = json["md5"].GetString();
    task.size = json["size"].GetUint64();
    task.existing = json["existing"].GetUint64();
    return true;
}

} // namespace

bool save_open_uploads(const BlockStore& blocks, const std::string& data_dir, std::string& why)
{
    const std::string folder = folder_of(data_dir);
    for (const auto& [key, task] : blocks.tasks()) {
        // A task with nothing received is announced again by the client's next check.
        if (task.received.empty() || !plain_key(key))
            continue;
        // Made only when there is a task to write; from the second task on, EEXIST is the normal
        // answer.
        if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
            why = folder + ": " + std::strerror(errno);
            return false;
        }
        // The body goes first because loading starts from the .task files: a .body left alone by a
        // failure here is passed over there.
        if (!write_private(folder + "/" + key + ".body", task.received) ||
            !write_private(folder + "/" + key + ".task", task_json(task))) {
            why = "cannot write the open upload " + key;
            return false;
        }
    }
    return true;
}

bool load_open_uploads(BlockStore& blocks, const std::string& data_dir, std::string& why)
{
    const std::string folder = folder_of(data_dir);
    std::error_code error;
    // No folder means that nothing was saved, which is a success.
    if (!std::filesystem::is_directory(folder, error))
        return true;
    bool read = true;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        if (entry.path().extension() != ".task")
            continue;
        // 5 is the length of ".task": "abc.task" has 8 characters and gives the key "abc".
        const std::string key = name.substr(0, name.size() - 5);
        std::string text;
        BlockStore::Task task;
        if (!plain_key(key) || !read_whole(entry.path().string(), text) || !read_task(text, task) ||
            !read_whole(folder + "/" + key + ".body", task.received)) {
            // With several bad tasks, why names the last one met.
            why = "unreadable open upload " + name;
            read = false;
            continue;
        }
        blocks.announce(key, std::move(task));
    }
    std::filesystem::remove_all(folder, error);
    return read;
}

} // namespace ruvedtest
