// Memory left behind by a burst of work (a first synchronisation, a stream
// of transfers): once the engine is idle and the last announcements
// have outlived their life, the announcements, the writes recorded for them
// and the swallowed events go, then the node pools' free blocks and the
// heap's free pages are given back to the system. Without it they stay
// until the next local change, and the allocator keeps the pages the
// burst's threads freed.
#include "engine/EventManager.h"

#include "MiscClasses/logger.h"
#include "model/node_memory.h"

#include <QMutexLocker>
#include <QString>

void EventManager::scheduleTidy()
{
    if (tidyScheduled.exchange(true))
        return;
    neighbours_.scheduler->after(TIDY_AFTER_IDLE_MS, this, [this] {
        tidyScheduled.store(false);
        // Safe while busy as well: only what outlived its life goes.
        tidyAfterWork();
    });
}

void EventManager::tidyAfterWork()
{
    {
        QMutexLocker lock(&counterEventListMutex);
        expireCounterEvents(nowMs());
    }
    const released_memory released = release_unused_node_memory();
    // An idle client tidies at each of its rounds: only a change is told.
    if (released.file_blocks == 0 && released.folder_blocks == 0)
        return;
    logger::dbg_log(QStringLiteral("[EM] Memoire de travail rendue au repos, blocs fichiers=%1 dossiers=%2")
                        .arg(released.file_blocks)
                        .arg(released.folder_blocks));
}

void EventManager::returnHeapWhenDue()
{
    if (!heapPacer_.due())
        return;
    return_free_heap_pages();
    ++heapReturns_;
    logger::dbg_log(QStringLiteral("[EM] Pages libres du tas rendues pendant les transferts, fois=%1")
                        .arg(heapReturns_.load()));
}
