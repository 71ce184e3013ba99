#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <openssl/types.h>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace ruvedtest {

// The whole file's MD5 as it stands after each whole master block of a
// version, in order: a new version that keeps its first blocks in place
// goes on from the state after them instead of reading them again.
using Md5Progress = std::vector<std::shared_ptr<const EVP_MD_CTX>>;

// The platform's side of block transfers: block digests of stored versions
// (computed once per version) and the open upload tasks with the body bytes
// each has received.
class BlockStore
{
public:
    static constexpr std::uint64_t master_block = 1024 * 1024;
    static constexpr std::uint64_t sub_block = 64 * 1024;

    // What a check announced for a task key: where the upload goes.
    struct Task
    {
        std::uint64_t parent = 0;
        std::string name;
        std::string md5;
        std::uint64_t size = 0;
        std::uint64_t existing = 0; // the file a delta applies to (0: a new file)
        std::string received;       // body bytes held so far
    };

    // Key (XOR of the first eight big-endian words) and digest of a sub-block.
    struct SubSignature
    {
        std::uint32_t key = 0;
        std::string md5;
    };

    std::vector<std::string> master_digests(std::uint64_t id, std::uint32_t version,
                                            const std::string& content);
    // Digests known for a version without reading it; nullopt when not computed yet.
    std::optional<std::vector<std::string>> known_digests(std::uint64_t id, std::uint32_t version) const;
    void remember_digests(std::uint64_t id, std::uint32_t version, std::vector<std::string> digests);

    // The sub-block signatures of one master block of a version, kept once
    // computed as the master digests are; nullopt when not computed yet.
    std::optional<std::vector<SubSignature>> known_sub_signatures(std::uint64_t id, std::uint32_t version,
                                                                  std::uint64_t master) const;
    void remember_sub_signatures(std::uint64_t id, std::uint32_t version, std::uint64_t master,
                                 std::vector<SubSignature> signatures);

    // The MD5 progress of a version, when kept; nullopt otherwise.
    std::optional<Md5Progress> known_progress(std::uint64_t id, std::uint32_t version) const;
    void remember_progress(std::uint64_t id, std::uint32_t version, Md5Progress progress);

    void announce(const std::string& key, Task task);
    std::optional<Task> task(const std::string& key) const;
    // Appends body bytes; false when the key is unknown.
    bool receive(const std::string& key, const std::string& bytes);
    void drop(const std::string& key);
    std::size_t open_tasks() const;
    // Every open task with its key (a copy, bodies included).
    std::map<std::string, Task> tasks() const;

    // The next upload request keeps only its first `bytes` body bytes and
    // loses its answer, as when the connection breaks.
    void cut_next_upload(std::uint64_t bytes);
    std::optional<std::uint64_t> take_cut();

private:
    mutable std::mutex mutex_;
    std::map<std::pair<std::uint64_t, std::uint32_t>, std::vector<std::string>> digests_;
    std::map<std::pair<std::uint64_t, std::uint32_t>, Md5Progress> progress_;
    std::map<std::string, Task> tasks_;
    std::map<std::tuple<std::uint64_t, std::uint32_t, std::uint64_t>, std::vector<SubSignature>>
        sub_signatures_;
    std::optional<std::uint64_t> cut_;
};

// Writes at `out_path` (a new file) the file a block upload body describes,
// copies taken from the version at `old_path` ("" for none): the header's
// fields, the rebuilt file's MD5 and master-block digests; nullopt (with the
// reason, nothing left at `out_path`) for a body that does not follow the
// layout, reaches outside either file or does not give the declared MD5.
struct AppliedBody
{
    int type = -1;        // 0 new file, 1 new version
    std::uint32_t id = 0; // parent (new file) or file (new version) as the header carries it
    std::string name;
    std::string md5;
    std::uint64_t size = 0;
    std::vector<std::string> digests;
    Md5Progress progress;
};
// `old_digests`, when known, are the master-block digests of the version at
// `old_path`: a block copied whole from the same place keeps its digest.
// With `old_progress` as well, the MD5 of the first blocks kept in place is
// taken over and only the rest of the rebuilt file is read for it.
std::optional<AppliedBody> apply_block_body(const std::string& old_path, const std::string& body,
                                            const std::string& out_path, std::string& why,
                                            const std::vector<std::string>* old_digests = nullptr,
                                            const Md5Progress* old_progress = nullptr);

// Adds bytes to a running whole-file MD5 and records its progress after
// each master block.
class Md5Runner
{
public:
    // From the start of a file, or from the state after `from.size()` blocks.
    explicit Md5Runner(const Md5Progress& from = {});
    bool add(const char* bytes, std::size_t length);
    // Records the state: call after each whole master block.
    bool mark();
    // The digest as 32 lower-case hexadecimal digits; "" when it failed.
    std::string finish();
    Md5Progress take_progress() { return std::move(progress_); }

private:
    std::unique_ptr<EVP_MD_CTX, void (*)(EVP_MD_CTX*)> ctx_;
    Md5Progress progress_;
    bool usable_ = false;
};
// True when the body holds its end mark (a complete body).
bool block_body_complete(const std::string& body);

} // namespace ruvedtest
