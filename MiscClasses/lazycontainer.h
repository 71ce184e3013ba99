#pragma once

// Holder of a record created only when first asked for. Copies never share
// the record.

#include <QMutex>
#include <QMutexLocker>
#include <memory>

template <typename C> class lazycontainer
{
public:
    lazycontainer() = default;

    lazycontainer(const lazycontainer& other)
    {
        QMutexLocker lock(&other.mutex_);
        if (other.container_)
            container_ = std::make_unique<C>(*other.container_);
    }

    lazycontainer& operator=(const lazycontainer& other)
    {
        if (this == &other)
            return *this;
        QMutexLocker own(&mutex_);
        QMutexLocker theirs(&other.mutex_);
        container_.reset();
        if (other.container_)
            container_ = std::make_unique<C>(*other.container_);
        return *this;
    }

    ~lazycontainer() = default;

    bool is_initialised() const
    {
        QMutexLocker lock(&mutex_);
        return container_ != nullptr;
    }

    // The record, created empty on the first call. The holder keeps
    // ownership; the pointer lives as long as the holder is not assigned to.
    C* get()
    {
        QMutexLocker lock(&mutex_);
        if (!container_)
            container_ = std::make_unique<C>();
        return container_.get();
    }

private:
    mutable QMutex mutex_;
    std::unique_ptr<C> container_;
};
