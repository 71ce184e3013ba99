#pragma once

#include <cstddef>
#include <mutex>
#include <vector>
#if defined(__has_feature) // GCC names its sanitizers with macros, clang through __has_feature
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
#define RUVED_NODE_POOL_SANITIZED 1
#endif
#endif
// Fixed-size slots for tree nodes, cut from 2 MiB huge-page blocks (node_pool.cpp tells why).
class node_pool
{
public:
    explicit node_pool(std::size_t slot_size);
    node_pool(const node_pool&) = delete;
    node_pool& operator=(const node_pool&) = delete;
    ~node_pool();

    void* allocate();
    void release(void* slot) noexcept;

    std::size_t block_count() const;
    // Gives back to the system every block none of whose slots is in use
    // (a tree freed after a start-up comparison leaves whole blocks free);
    // the number given back.
    std::size_t trim();

private:
    struct free_slot
    {
        free_slot* next;
    };
    void add_block();

    const std::size_t slot_size_;
    mutable std::mutex mutex_;
    free_slot* free_ = nullptr;
    char* cursor_ = nullptr;
    char* end_ = nullptr;
    std::vector<void*> blocks_;
};

// Class-level allocation through the pool for objects of exactly T's size;
// anything larger (a derived class) goes to the global heap. Sanitizer
// builds use the global heap throughout so that misuse stays visible.
template <typename T> struct pooled_node
{
    static void* operator new(std::size_t size);
    static void operator delete(void* pointer, std::size_t size) noexcept;

    // Never destroyed: nodes held by static objects may be freed after the
    // end of main.
    static node_pool& pool();
};

namespace node_pool_detail {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__) || defined(RUVED_NODE_POOL_SANITIZED)
constexpr bool enabled = false;
#else
constexpr bool enabled = true;
#endif
} // namespace node_pool_detail

template <typename T> void* pooled_node<T>::operator new(std::size_t size)
{
    if (size == sizeof(T) && node_pool_detail::enabled)
        return pool().allocate();
    return ::operator new(size);
}

template <typename T> void pooled_node<T>::operator delete(void* pointer, std::size_t size) noexcept
{
    if (pointer == nullptr)
        return;
    if (size == sizeof(T) && node_pool_detail::enabled)
        pool().release(pointer);
    else
        ::operator delete(pointer);
}

template <typename T> node_pool& pooled_node<T>::pool()
{
    alignas(node_pool) static unsigned char storage[sizeof(node_pool)];
    static node_pool* const instance = ::new (storage) node_pool(sizeof(T));
    return *instance;
}
