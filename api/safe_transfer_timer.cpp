/*
 * Serialises the base timer's calls under one mutex and turns a refused progress report into a
 * wait. Base methods are called by qualified name, since the overrides would lock the same
 * non-recursive mutex again.
 */
#include "api/safe_transfer_timer.h"

#include "MiscClasses/tolvaneexception.h"

#include <QMutexLocker>
#include <chrono>
#include <thread>

void safe_transfer_timer::start()
{
    QMutexLocker lock(&mutex_);
    transfertimer::start();
}

void safe_transfer_timer::progress(unsigned long bytes, bool wait)
{
    if (!wait) {
        // Without waiting, an exception from the base timer reaches the caller; the locker
        // releases the mutex on the way out.
        QMutexLocker lock(&mutex_);
        transfertimer::progress(bytes, false);
        return;
    }
    {
        QMutexLocker lock(&mutex_);
        try {
            transfertimer::progress(bytes, true);
            return;
        } catch (tolvaneexception&) {
        }
    }
    // The lock is dropped before each sleep, so another thread can use the timer meanwhile.
    for (;;) {
        {
            QMutexLocker lock(&mutex_);
            if (!transfertimer::is_paused())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
}

void safe_transfer_timer::stop()
{
    QMutexLocker lock(&mutex_);
    transfertimer::stop();
}

bool safe_transfer_timer::is_paused()
{
    QMutexLocker lock(&mutex_);
    return transfertimer::is_paused();
}
