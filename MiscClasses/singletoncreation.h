#pragma once

// Race-free creation of the singletons that keep their instance in a public
// atomic pointer (`me`): the first caller creates the instance under the
// class's creation mutex, later callers only read the pointer.

#include <atomic>
#include <mutex>

namespace singletoncreation {

// One creation mutex per singleton class.
template <typename T> std::mutex& creation_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// make() builds the instance; `me` owns it until dispose.
template <typename T, typename Make> T* get_or_create(std::atomic<T*>& me, Make make)
{
    T* instance = me.load(std::memory_order_acquire);
    if (instance != nullptr)
        return instance;
    std::lock_guard<std::mutex> lock(creation_mutex<T>());
    instance = me.load(std::memory_order_relaxed);
    if (instance == nullptr) {
        instance = make();
        me.store(instance, std::memory_order_release);
    }
    return instance;
}

// Frees the instance, if any, and clears the pointer.
template <typename T> void dispose(std::atomic<T*>& me)
{
    std::lock_guard<std::mutex> lock(creation_mutex<T>());
    delete me.exchange(nullptr);
}

} // namespace singletoncreation
