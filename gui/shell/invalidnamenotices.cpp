/*
 * Keeps a list of refused names with their paths, shared between threads under one mutex. Adding
 * and listing both first drop the entries whose file is gone or now has an accepted name, so no
 * timer or file watcher is needed.
 */
#include "gui/shell/invalidnamenotices.h"

#include <QFileInfo>
#include <algorithm>

namespace {

bool still_stands(const invalidnamenotices::notice& kept)
{
    // exists() follows links and is false for a broken one, hence the second test.
    const QFileInfo info(kept.path);
    return (info.exists() || info.isSymLink()) && invalidnamenotices::is_refused_name(info.fileName());
}

} // namespace

invalidnamenotices* invalidnamenotices::instance()
{
    // Lives until the process ends: popups come and go.
    static invalidnamenotices* const kept = new invalidnamenotices();
    return kept;
}

bool invalidnamenotices::is_refused_name(const QString& name)
{
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    for (const QChar c : name)
        if (forbidden.contains(c))
            return true;
    const auto blank = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    // The empty test must come first, as front() and back() need a character. "a " is refused, "a
    // b" is not.
    return !name.isEmpty() && (blank(name.front()) || blank(name.back()));
}

void invalidnamenotices::forget_settled()
{
    notices_.erase(std::remove_if(notices_.begin(), notices_.end(),
                                  [](const notice& kept) { return !still_stands(kept); }),
                   notices_.end());
}

void invalidnamenotices::add(const QString& name, const QString& path)
{
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        // The new notice is shown at least once, whatever its file holds by now.
        forget_settled();
        // The path alone identifies a notice: a repeat is neither stored nor signalled.
        for (const notice& kept : notices_)
            if (kept.path == path)
                return;
        notices_.push_back({name, path});
    }
    // Emitted after the lock is released, so a directly connected receiver may call all() without
    // blocking on the mutex.
    emit added(name, path);
}

QVector<invalidnamenotices::notice> invalidnamenotices::all()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    forget_settled();
    return notices_;
}

void invalidnamenotices::clear()
{
    const std::lock_guard<std::mutex> lock(mutex_);
    notices_.clear();
}
