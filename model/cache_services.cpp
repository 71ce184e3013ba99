/*
 * Holds the slots for the cache store and the event engine, and the store's default queueing,
 * which writes rows at once and uses the ticket to carry the result.
 */
#include "model/cache_services.h"

#include "model/FolderInfoCustom.h"

serviceslot<folders_cache_store>& folders_cache_store_slot()
{
    static serviceslot<folders_cache_store> slot;
    return slot;
}

cache_file_row cache_file_row::of(const FileInfoCustom& node, int task, bool local)
{
    cache_file_row row{node, task, local};
    if (node.parent != nullptr)
        row.file.parent_id = node.parent->id;
    // The copy may outlive the trees' lock, so it keeps no pointer into them.
    row.file.parent = nullptr;
    return row;
}

std::uint64_t folders_cache_store::queue_files(std::vector<cache_file_row> rows)
{
    bool written = true;
    // add_file stands first so that a failed row doesn't stop the later ones.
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

serviceslot<cache_engine_service>& cache_engine_service_slot()
{
    static serviceslot<cache_engine_service> slot;
    return slot;
}
