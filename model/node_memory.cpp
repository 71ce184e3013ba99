#include "model/node_memory.h"

#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

released_memory release_unused_node_memory()
{
    released_memory released;
    if (node_pool_detail::enabled) {
        released.file_blocks = FileInfoCustom::pool().trim();
        released.folder_blocks = FolderInfoCustom::pool().trim();
    }
    // The freed nodes' names, paths and dates.
    return_free_heap_pages();
    return released;
}

void set_heap_policy()
{
#if defined(__GLIBC__)
    // Setting the bound also stops glibc from moving it.
    mallopt(M_MMAP_THRESHOLD, large_block_bytes);
    mallopt(M_TOP_PAD, 0);
    mallopt(M_TRIM_THRESHOLD, kept_top_bytes);
#endif
}

void return_free_heap_pages()
{
#if defined(__GLIBC__)
    // glibc keeps free pages in the middle of its arenas until asked.
    malloc_trim(0);
#endif
}
