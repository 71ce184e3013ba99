#pragma once

#include "MiscClasses/BaseAggregator.h"

#include <QList>
#include <map>

// A debouncer that also collects the items of each id until they are taken.
template <typename T> class Aggregator : public BaseAggregator
{
public:
    explicit Aggregator(quint64 delay) : BaseAggregator(delay) {}

    void addItem(int id, const T& item)
    {
        items_[id].append(item);
        lauchTimer(id);
    }
    QList<T> getItemList(int id) const
    {
        const auto it = items_.find(id);
        return it == items_.end() ? QList<T>() : it->second;
    }
    void clearItemList(int id)
    {
        const auto it = items_.find(id);
        if (it != items_.end())
            it->second.clear();
    }

private:
    std::map<int, QList<T>> items_;
};
