#pragma once

#include "ipc/appgroupregion.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

// The extension's end of the shared-memory slot "IPC/shared_memory.dat".
// Every look at the slot holds the slot file's flock, which the program's
// side takes too, and a message the other side has not read is never
// replaced: a write into a busy slot is refused.
class MemoryMappedIPC
{
public:
    MemoryMappedIPC();
    ~MemoryMappedIPC();
    MemoryMappedIPC(const MemoryMappedIPC&) = delete;
    MemoryMappedIPC& operator=(const MemoryMappedIPC&) = delete;

    const std::string appGroupID = "Q7K2M4T8V1.com.Brindlecove.sharedGroup";
    const std::string sharedMemoryName = "BCRuvedSharedMemory";
    static constexpr std::int64_t memorySize = 65536;

    void initializeSharedMemory();
    bool isInitialized() const { return isInitialized_; }

    // Into a free slot only; false when uninitialised, too large or busy.
    bool writeData(const std::string& data);
    appgroupregion::put_result tryWrite(const std::string& data);
    // Takes a waiting message that is not one of our own request batches.
    std::optional<std::string> readData();
    // The self-test in one step under the lock: the data written, taken
    // back, and the slot as it was put back, so nothing waiting is lost.
    std::optional<std::string> roundTrip(const std::string& data);

private:
    bool usable();

    appgroupregion::mapping region_;
    bool isInitialized_ = false;
    // flock is per open file: the threads of this process also take turns.
    std::mutex mutex_;
};
