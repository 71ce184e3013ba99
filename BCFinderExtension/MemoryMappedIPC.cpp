/*
 * Passes messages through a slot in a memory-mapped file in the App Group folder. The constructor
 * maps the file, and until that has succeeded writes fail and reads give nothing. Writes, reads
 * and the self-test take turns on one mutex, since the file lock alone does not separate the
 * threads of this process. The result of a write tells a failure apart from a slot that is merely
 * occupied, which lets a caller decide whether to try again.
 */
#include "BCFinderExtension/MemoryMappedIPC.h"

#include "BCFinderExtension/NSLog.h"
#include "ipc/appgroupcontainer.h"

#include <cstring>
#include <vector>

MemoryMappedIPC::MemoryMappedIPC()
{
    initializeSharedMemory();
}

MemoryMappedIPC::~MemoryMappedIPC()
{
    if (isInitialized_ && region_.data() != nullptr) {
        region_.unmap();
        isInitialized_ = false;
    }
}

// Each failure is logged and leaves isInitialized_ false, so construction itself does not fail.
void MemoryMappedIPC::initializeSharedMemory()
{
    std::string why;
    const std::string container = appgroupcontainer::prepare(&why);
    if (container.empty()) {
        NSLog("\xE2\x9D\x8C App Group container not found");
        return;
    }
    const std::string path = appgroupcontainer::ipc_folder(container) + "/" + appgroupregion::file_name;
    if (!region_.map(path, why)) {
        // The prefix names the step that failed and is cut from the log line: "size: " is 6
        // characters, "map: " is 5.
        if (why.rfind("size: ", 0) == 0)
            NSLog("\xE2\x9D\x8C Failed to set file size: " + why.substr(6));
        else if (why.rfind("map: ", 0) == 0)
            NSLog("\xE2\x9D\x8C Failed to memory map file: " + why.substr(5));
        else
            NSLog("\xE2\x9D\x8C Failed to open shared memory file: " + why);
        return;
    }
    isInitialized_ = true;
    NSLog("\xE2\x9C\x85 Memory-mapped IPC initialized with " + std::to_string(memorySize) + " bytes");
}

// Logs when the region is missing. readData makes the same test silently, and RequestBatcher's
// polls call that every 10 ms.
bool MemoryMappedIPC::usable()
{
    if (isInitialized_ && region_.data() != nullptr)
        return true;
    NSLog("\xE2\x9D\x8C Shared memory not initialized");
    return false;
}

appgroupregion::put_result MemoryMappedIPC::tryWrite(const std::string& data)
{
    if (!usable())
        return appgroupregion::put_result::failed;
    // Reported as failed and not as busy, because waiting cannot make the data fit.
    if (data.size() > appgroupregion::max_payload) {
        NSLog("\xE2\x9D\x8C Data too large for shared memory");
        return appgroupregion::put_result::failed;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    return appgroupregion::put(region_, data);
}

bool MemoryMappedIPC::writeData(const std::string& data)
{
    return tryWrite(data) == appgroupregion::put_result::written;
}

std::optional<std::string> MemoryMappedIPC::readData()
{
    if (!isInitialized_ || region_.data() == nullptr)
        return std::nullopt;
    std::lock_guard<std::mutex> lock(mutex_);
    std::string payload;
    if (!appgroupregion::take_locked(region_, appgroupregion::side::extension, payload))
        return std::nullopt;
    return payload;
}

std::optional<std::string> MemoryMappedIPC::roundTrip(const std::string& data)
{
    if (!usable())
        return std::nullopt;
    if (data.size() > appgroupregion::max_payload) {
        NSLog("\xE2\x9D\x8C Data too large for shared memory");
        return std::nullopt;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    // Held from the copy to the restore, so a side that honours the lock never sees the test data.
    appgroupregion::slot_lock slot(region_);
    std::uint8_t* base = region_.data();
    const std::vector<std::uint8_t> saved(base, base + appgroupregion::region_size);
    std::optional<std::string> back;
    // Whether or not the store or the take succeeds, the saved contents are put back below.
    if (appgroupregion::store(base, data)) {
        std::string payload;
        if (appgroupregion::take(base, appgroupregion::side::extension, payload))
            back = std::move(payload);
    }
    // The flag last, as every writer does.
    std::memcpy(base, saved.data(), appgroupregion::flag_offset);
    // The release store pairs with an acquiring reader: one that sees this flag also sees the
    // bytes copied back before it.
    std::uint32_t flag = 0;
    std::memcpy(&flag, saved.data() + appgroupregion::flag_offset, sizeof flag);
    __atomic_store_n(reinterpret_cast<std::uint32_t*>(base + appgroupregion::flag_offset), flag,
                     __ATOMIC_RELEASE);
    return back;
}
