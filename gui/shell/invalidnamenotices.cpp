#include "gui/shell/invalidnamenotices.h"

invalidnamenotices* invalidnamenotices::instance()
{
    // Lives until the process ends: popups come and go.
    static invalidnamenotices* const kept = new invalidnamenotices();
    return kept;
}

void invalidnamenotices::add(const QString& name, const QString& path)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const notice& kept : notices_)
            if (kept.path == path)
                return;
        notices_.push_back({name, path});
    }
    emit added(name, path);
}

QVector<invalidnamenotices::notice> invalidnamenotices::all() const
{
    const std::lock_guard<std::mutex> lock(mutex_);
    return notices_;
}

void invalidnamenotices::clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    notices_.clear();
}
