#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The shared-memory slot "IPC/shared_memory.dat": a 32-bit length at offset
// 0, the payload from offset 4, a 32-bit unread flag at offset 65532. One
// message at a time carries both directions.
namespace appgroupregion {

constexpr std::size_t region_size = 65536;
constexpr std::size_t flag_offset = 65532;
constexpr std::size_t max_payload = 65527;
const char* const file_name = "shared_memory.dat";

// Whose messages a reader leaves waiting: the program leaves response
// batches for the extension, the extension request batches for the program.
enum class side
{
    program,
    extension
};

// Length, payload, then the flag (with release ordering); false when the
// payload is too long.
bool store(std::uint8_t* base, const std::string& payload);
bool waiting(const std::uint8_t* base);
// Takes a waiting message of the other side: true with its payload, the
// flag cleared. A length out of bounds or a message of the reader's own
// side stays as it is.
bool take(std::uint8_t* base, side reader, std::string& payload);

// The file mapped shared and read-write, unmapped by the destructor. The
// file is opened as the container's files are (no link, 0600, ours).
class mapping
{
public:
    mapping() = default;
    ~mapping();
    mapping(const mapping&) = delete;
    mapping& operator=(const mapping&) = delete;

    // False (and why) when the file cannot be opened, sized or mapped.
    bool map(const std::string& path, std::string& why);
    void unmap();
    std::uint8_t* data() const { return base_; }
    // The file stays open: both sides take its flock around every look at
    // the slot, and a process that dies lets go of it.
    int descriptor() const { return fd_; }

private:
    std::uint8_t* base_ = nullptr;
    int fd_ = -1;
};

// The slot's flock, held for one check-and-write or one take.
class slot_lock
{
public:
    explicit slot_lock(const mapping& region);
    ~slot_lock();
    slot_lock(const slot_lock&) = delete;
    slot_lock& operator=(const slot_lock&) = delete;

private:
    int fd_;
};

// Under the slot's lock: writes only into a free slot, so a message the
// other side has not read yet is never replaced.
enum class put_result
{
    written,
    busy,
    failed
};
put_result put(const mapping& region, const std::string& payload);
bool take_locked(const mapping& region, side reader, std::string& payload);

} // namespace appgroupregion

// The program's mapped slot. Owned by the app-group server, whose monitor
// thread is joined before the slot is unmapped.
class EnhancedMacAppGroupServer
{
public:
    EnhancedMacAppGroupServer() = default;
    ~EnhancedMacAppGroupServer();
    EnhancedMacAppGroupServer(const EnhancedMacAppGroupServer&) = delete;
    EnhancedMacAppGroupServer& operator=(const EnhancedMacAppGroupServer&) = delete;

    // Maps "IPC/shared_memory.dat" of the container (already prepared).
    bool initializeSharedMemory(const std::string& container);
    bool hasData() const;
    // The payload of a waiting request message; "" when nothing was taken.
    std::string readData();
    bool writeData(const std::string& payload);
    void resetSleepDuration() { sleep_ms_ = 50; }
    int getSleepDuration() const { return sleep_ms_; }
    void cleanupSharedMemory();
    bool initialised() const { return initialised_; }

private:
    appgroupregion::mapping region_;
    bool initialised_ = false;
    int sleep_ms_ = 50;
};
