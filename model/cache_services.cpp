#include "model/cache_services.h"

#include "model/FolderInfoCustom.h"

#include <mutex>

namespace {

std::mutex& slots_mutex()
{
    static std::mutex mutex;
    return mutex;
}

template <typename T> std::shared_ptr<T>& slot()
{
    static std::shared_ptr<T> value;
    return value;
}

template <typename T> void put(std::shared_ptr<T> implementation)
{
    std::lock_guard<std::mutex> lock(slots_mutex());
    slot<T>() = std::move(implementation);
}

template <typename T> std::shared_ptr<T> get()
{
    std::lock_guard<std::mutex> lock(slots_mutex());
    return slot<T>();
}

} // namespace

void folders_cache_store::install(std::shared_ptr<folders_cache_store> implementation)
{
    put(std::move(implementation));
}

cache_file_row cache_file_row::of(const FileInfoCustom& node, int task, bool local)
{
    cache_file_row row{node, task, local};
    if (node.parent != nullptr)
        row.file.parent_id = node.parent->id;
    row.file.parent = nullptr;
    return row;
}

std::uint64_t folders_cache_store::queue_files(std::vector<cache_file_row> rows)
{
    bool written = true;
    for (cache_file_row& row : rows)
        written = add_file(&row.file, row.task, row.local, true) && written;
    return written ? 0 : 1;
}

bool folders_cache_store::write_queued(std::uint64_t ticket)
{
    return ticket == 0;
}

bool folders_cache_store::hand_over_queued(std::uint64_t ticket)
{
    return write_queued(ticket);
}

std::shared_ptr<folders_cache_store> folders_cache_store::current()
{
    return get<folders_cache_store>();
}

void cache_engine_service::install(std::shared_ptr<cache_engine_service> implementation)
{
    put(std::move(implementation));
}

std::shared_ptr<cache_engine_service> cache_engine_service::current()
{
    return get<cache_engine_service>();
}
