/*
 * Keeps the callbacks of the announced errors in a map by error id, under one mutex. The updater's
 * signals fill and empty the map on the emitting thread, while retry() and hide() look an id up
 * from whichever thread calls them and share run() to do it.
 */
#include "gui/shell/erroractions.h"

#include "gui/shell/guiupdater.h"

erroractions* erroractions::instance()
{
    // Never deleted, so the pointer held by the lambdas in follow() stays valid until the process
    // ends.
    static erroractions* const kept = new erroractions();
    return kept;
}

void erroractions::follow(GuiUpdater* updater)
{
    // Shared by the three signals that carry an id, one path and the callbacks; the others need
    // lambdas of their own shape.
    const auto with_path = [this](unsigned int id, const std::string&, const error_callback& callbacks) {
        added(id, callbacks);
    };
    // A direct connection updates the map before the emit returns, on the emitting thread, which
    // is why the map needs the mutex. The updater is also the context object, so the connections
    // end with it.
    QObject::connect(
        updater, &GuiUpdater::notifyPathTooLongError, updater,
        [this](unsigned int id, const std::string&, const std::string&, const error_callback& c) {
            added(id, c);
        },
        Qt::DirectConnection);
    QObject::connect(updater, &GuiUpdater::notifyInvalidCaseError, updater, with_path, Qt::DirectConnection);
    QObject::connect(updater, &GuiUpdater::notifyInvalidRemoteName, updater, with_path, Qt::DirectConnection);
    QObject::connect(updater, &GuiUpdater::notifyInsufficientRemoteRight, updater, with_path,
                     Qt::DirectConnection);
    QObject::connect(
        updater, &GuiUpdater::notifyInsufficientRemoteStorage, updater,
        [this](unsigned int id, remote_storage_error_type::remote_storage_error_type, const std::string&,
               const std::string&, std::uint64_t, std::uint64_t, const error_callback& c) { added(id, c); },
        Qt::DirectConnection);
    QObject::connect(
        updater, &GuiUpdater::notifyInsufficientLocalStorage, updater,
        [this](unsigned int id, const error_callback& c) { added(id, c); }, Qt::DirectConnection);
    QObject::connect(
        updater, &GuiUpdater::notifyErrorDeleted, updater, [this](unsigned int id) { removed(id); },
        Qt::DirectConnection);
}

void erroractions::added(unsigned int id, const error_callback& callbacks)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // An id announced again replaces its earlier callbacks.
    actions_[id] = callbacks;
}

void erroractions::removed(unsigned int id)
{
    const std::lock_guard<std::mutex> lock(mutex_);
    // Withdrawing an unknown id does nothing.
    actions_.erase(id);
}

std::vector<unsigned int> erroractions::ids() const
{
    // The copy is in ascending order, as the map is. An id in it may be withdrawn before it is
    // used, and run() then returns false.
    const std::lock_guard<std::mutex> lock(mutex_);
    std::vector<unsigned int> ids;
    for (const auto& entry : actions_)
        ids.push_back(entry.first);
    return ids;
}

// The member pointer chooses between retry and hide, so both share the same lookup and locking.
bool erroractions::run(unsigned int id, error_callback::action error_callback::*which)
{
    error_callback::action action;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        const auto found = actions_.find(id);
        if (found == actions_.end())
            return false;
        // Copied so that it outlives the entry. The mutex is not recursive: an action that led
        // back to added() or removed() on this thread would block if the lock were still held.
        action = found->second.*which;
    }
    // Run outside the lock: an action may announce a change at once.
    if (!action || !*action)
        return false;
    (*action)();
    // True means that the action was called, not that it succeeded. The entry stays until
    // removed() takes it out, so it can be run again.
    return true;
}

bool erroractions::retry(unsigned int id)
{
    return run(id, &error_callback::retry);
}

bool erroractions::hide(unsigned int id)
{
    return run(id, &error_callback::hide);
}
