/*
 * Passes messages between two processes through one mapped file. A writer puts the length and
 * payload in place and then raises the flag; a reader that sees the flag copies the payload out
 * and clears it, which frees the slot. store and take do no locking themselves; put and
 * take_locked run them under the file's flock. The server class at the end is the program's end of
 * the slot and behaves as if it were empty while nothing is mapped.
 */
#include "ipc/appgroupregion.h"

#include "ipc/appgroupbatch.h"
#include "ipc/appgroupcontainer.h"
#include "platform/fd_guard.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <sys/file.h>
#include <sys/mman.h>
#include <unistd.h>

namespace appgroupregion {

namespace {

std::uint32_t* flag_of(const std::uint8_t* base)
{
    return reinterpret_cast<std::uint32_t*>(const_cast<std::uint8_t*>(base) + flag_offset);
}

} // namespace

bool store(std::uint8_t* base, const std::string& payload)
{
    // The payload starts at offset 4, so the longest one, 65527 bytes, ends at offset 65530 and
    // cannot reach the flag at 65532.
    if (base == nullptr || payload.size() > max_payload)
        return false;
    const std::uint32_t length = static_cast<std::uint32_t>(payload.size());
    std::memcpy(base, &length, sizeof length);
    std::memcpy(base + 4, payload.data(), payload.size());
    // The other process reads the flag first: the message must be whole by then.
    __atomic_store_n(flag_of(base), 1u, __ATOMIC_RELEASE);
    return true;
}

bool waiting(const std::uint8_t* base)
{
    // The acquire load pairs with the release in store: whoever sees 1 here also sees the length
    // and payload written before it.
    return base != nullptr && __atomic_load_n(flag_of(base), __ATOMIC_ACQUIRE) == 1u;
}

bool take(std::uint8_t* base, side reader, std::string& payload)
{
    payload.clear();
    if (!waiting(base))
        return false;
    std::uint32_t length = 0;
    std::memcpy(&length, base, sizeof length);
    if (length == 0 || length > max_payload)
        return false;
    // The copy must be complete before the flag is cleared, because from then on the other side
    // may overwrite the slot.
    std::string copy(reinterpret_cast<const char*>(base) + 4, length);
    const char* own = reader == side::program ? "responses" : "requests";
    if (appgroupbatch::is_object_with(copy, own))
        return false;
    __atomic_store_n(flag_of(base), 0u, __ATOMIC_RELEASE);
    payload = std::move(copy);
    return true;
}

mapping::~mapping()
{
    unmap();
}

bool mapping::map(const std::string& path, std::string& why)
{
    unmap();
    // Cleared so that an error left by an earlier call is not reported as the reason; if it is
    // still 0 after a refusal, the file itself is blamed.
    errno = 0;
    const int fd = appgroupcontainer::open_file(path, O_RDWR | O_CREAT);
    if (fd < 0) {
        why = errno != 0 ? std::strerror(errno) : "not a regular file of ours";
        return false;
    }
    platform::fd_guard guard(fd);
    // A new file is extended with zero bytes, so its flag reads 0 and the slot starts free. A file
    // already of this size keeps its waiting message.
    if (ftruncate(fd, static_cast<off_t>(region_size)) != 0) {
        why = "size: " + std::string(std::strerror(errno));
        return false;
    }
    void* address = mmap(nullptr, region_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
        why = "map: " + std::string(std::strerror(errno));
        return false;
    }
    // The descriptor leaves the guard only now that the mapping stands; the error returns above
    // leave it to the guard.
    base_ = static_cast<std::uint8_t*>(address);
    fd_ = guard.release();
    return true;
}

void mapping::unmap()
{
    if (base_ != nullptr)
        munmap(base_, region_size);
    base_ = nullptr;
    if (fd_ >= 0)
        close(fd_);
    fd_ = -1;
}

slot_lock::slot_lock(const mapping& region) : fd_(region.descriptor())
{
    // A signal can interrupt the wait, so EINTR tries again. With no descriptor there is nothing
    // to lock and the destructor skips the unlock as well.
    if (fd_ >= 0)
        while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {
        }
}

slot_lock::~slot_lock()
{
    if (fd_ >= 0)
        flock(fd_, LOCK_UN);
}

put_result put(const mapping& region, const std::string& payload)
{
    if (region.data() == nullptr || payload.size() > max_payload)
        return put_result::failed;
    // The look at the flag and the write need one unbroken lock, or two writers could both find
    // the slot free and one message would be lost.
    slot_lock lock(region);
    if (waiting(region.data()))
        return put_result::busy;
    store(region.data(), payload);
    return put_result::written;
}

bool take_locked(const mapping& region, side reader, std::string& payload)
{
    slot_lock lock(region);
    return take(region.data(), reader, payload);
}

} // namespace appgroupregion

EnhancedMacAppGroupServer::~EnhancedMacAppGroupServer()
{
    cleanupSharedMemory();
}

bool EnhancedMacAppGroupServer::initializeSharedMemory(const std::string& container)
{
    if (container.empty()) {
        std::cout << "File-manager extension folder not found" << std::endl;
        return false;
    }
    const std::string path = appgroupcontainer::ipc_folder(container) + "/" + appgroupregion::file_name;
    std::string why;
    if (!region_.map(path, why)) {
        // map marks the failed step with a prefix that is cut off here, 6 characters for "size: "
        // and 5 for "map: "; the texts and numbers must change together.
        if (why.rfind("size: ", 0) == 0)
            std::cout << "Failed to set file size: " << why.substr(6) << std::endl;
        else if (why.rfind("map: ", 0) == 0)
            std::cout << "Failed to memory map file: " << why.substr(5) << std::endl;
        else
            std::cout << "Failed to open shared memory file: " << why << std::endl;
        return false;
    }
    initialised_ = true;
    std::cout << "Memory-mapped IPC initialized with " << appgroupregion::region_size << " bytes"
              << std::endl;
    return true;
}

bool EnhancedMacAppGroupServer::hasData() const
{
    return appgroupregion::waiting(region_.data());
}

std::string EnhancedMacAppGroupServer::readData()
{
    std::string payload;
    // The result can be ignored: payload stays empty whenever nothing is taken, and a taken
    // message has at least one byte.
    appgroupregion::take_locked(region_, appgroupregion::side::program, payload);
    return payload;
}

bool EnhancedMacAppGroupServer::writeData(const std::string& payload)
{
    if (region_.data() == nullptr)
        return false;
    if (payload.size() > appgroupregion::max_payload) {
        std::cout << "Data too large for shared memory" << std::endl;
        return false;
    }
    return appgroupregion::put(region_, payload) == appgroupregion::put_result::written;
}

void EnhancedMacAppGroupServer::cleanupSharedMemory()
{
    if (!initialised_)
        return;
    region_.unmap();
    initialised_ = false;
}
