#pragma once

#include "MiscClasses/containers.h"

#include <memory>
#include <vector>

class heapitembase
{
public:
    virtual ~heapitembase() = default;
};

// One object allocated with new.
template <typename T> class heapitem : public heapitembase
{
public:
    explicit heapitem(T* p) : p_(p) {}
    heapitem(const heapitem&) = delete;
    heapitem& operator=(const heapitem&) = delete;
    ~heapitem() override { delete p_; }

private:
    T* p_;
};

// An array allocated with new[].
template <typename T> class heaparrayitem : public heapitembase
{
public:
    explicit heaparrayitem(T* p) : p_(p) {}
    heaparrayitem(const heaparrayitem&) = delete;
    heaparrayitem& operator=(const heaparrayitem&) = delete;
    ~heaparrayitem() override { delete[] p_; }

private:
    T* p_;
};

// A heap-allocated container of owned pointers: its elements, then itself.
template <typename C> class heapcontaineritem : public heapitembase
{
public:
    explicit heapcontaineritem(C* p) : p_(p) {}
    heapcontaineritem(const heapcontaineritem&) = delete;
    heapcontaineritem& operator=(const heapcontaineritem&) = delete;
    ~heapcontaineritem() override
    {
        containers::free_container(*p_);
        delete p_;
    }

private:
    C* p_;
};

// Scope guard: frees every registered object, in registration order, when
// it goes out of scope (also when an exception passes).
class heapfree
{
public:
    heapfree() = default;
    heapfree(const heapfree&) = delete;
    heapfree& operator=(const heapfree&) = delete;
    ~heapfree()
    {
        for (auto& item : items_)
            item.reset();
    }

    // Kept with the array and container forms for freeing at scope end; nothing calls them today.
    template <typename T> void register_ptr(T* p)
    {
        if (p != nullptr)
            items_.push_back(std::unique_ptr<heapitembase>(new heapitem<T>(p)));
    }
    template <typename T> void register_array_ptr(T* p)
    {
        if (p != nullptr)
            items_.push_back(std::unique_ptr<heapitembase>(new heaparrayitem<T>(p)));
    }
    template <typename C> void register_container_ptr(C* p)
    {
        if (p != nullptr)
            items_.push_back(std::unique_ptr<heapitembase>(new heapcontaineritem<C>(p)));
    }

private:
    std::vector<std::unique_ptr<heapitembase>> items_;
};
