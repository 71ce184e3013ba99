// The engine's messages of one refresh: every group and loose message the
// windows listen to leaves the bus and is freed once its signal is out.
#include "gui/shell/guiupdater.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/msgdispatch.h"
#include "api/businessmethods.h"

#include "gui/shell/takenrecords.h"

#include <memory>

namespace {

namespace keys = containerkeys;
using bus_record = taken_records::bus_record;

taken_records group(const std::string& name)
{
    return taken_records(msgdispatch::get_instance()->get_group(name, true));
}

taken_records loose(const std::string& key)
{
    return taken_records(msgdispatch::get_instance()->get(key, true));
}

// Runs one record's handling; a record without a key its kind needs is
// logged and skipped.
template <typename Handle>
void each_readable(const taken_records& taken, const std::string& where, Handle handle)
{
    // The try sits inside the loop, so a throw costs one record and not the batch: if the second
    // of three lacks a key, the first and the third are still handled.
    for (const bus_record* message : taken.all()) {
        try {
            handle(*message);
        } catch (const std::exception& e) {
            log_unreadable_record(where, e);
        }
    }
}

} // namespace

// The order matters at the end: the loose messages come last, so the signals for links, moves,
// errors and tasks of this refresh are out before a request to quit is passed on. Each block
// closes before the next group is taken, which ends the life of its records first.
void GuiUpdater::handle_dispatched_msgs()
{
    {
        const taken_records updates = loose(keys::UPDATE_NOTIFICATION);
        if (!updates.all().empty()) {
            // The front record alone is announced; further update notifications taken with it go
            // away at the end of the block without a signal.
            const bus_record& first = *updates.all().front();
            try {
                // Both values are read as arguments, before the signal runs, so a record that
                // lacks its path or its comment is logged and announces nothing.
                emit launchUpdate(first.get<std::string>(keys::UPDATE_PATH),
                                  first.get<std::string>(keys::UPDATE_COMMENT));
            } catch (const std::exception& e) {
                log_unreadable_record(keys::UPDATE_NOTIFICATION, e);
            }
        }
    }
    handle_link_and_move_groups();
    {
        const taken_records errors = group(keys::ERROR_NOTIF_GROUP);
        each_readable(errors, keys::ERROR_NOTIF_GROUP,
                      [this](const bus_record& r) { handle_error_record(r); });
    }
    {
        const taken_records tasks = group(keys::TASK_OP_GROUP);
        each_readable(tasks, keys::TASK_OP_GROUP, [this](const bus_record& r) { handle_task_record(r); });
    }
    handle_loose_messages();
}

void GuiUpdater::handle_link_and_move_groups()
{
    {
        const taken_records links = group(keys::DLINK_GROUP);
        // A missing path list or task id throws while the arguments are built, so listeners don't
        // get half a request.
        each_readable(links, keys::DLINK_GROUP, [this](const bus_record& r) {
            emit notifyDlinkAsked(r.get<std::list<std::string>>(keys::DLINK_PATHS),
                                  r.get<int>(keys::DLINK_TASKID));
        });
    }
    {
        const taken_records links = group(keys::ULINK_GROUP);
        each_readable(links, keys::ULINK_GROUP, [this](const bus_record& r) {
            emit notifyUlinkAsked(r.get<std::string>(keys::ULINK_PATHS), r.get<int>(keys::ULINK_TASKID));
        });
    }
    // One row per kind of move: the group to take, the two keys to read in its records and the
    // signal to emit. A new kind with the same payload needs a new row and no new loop.
    struct move_group
    {
        const std::string& name;
        const std::string& paths;
        const std::string& task;
        void (GuiUpdater::*signal)(const std::list<std::string>&, int);
    };
    const move_group moves[] = {
        {keys::OMOVE_GROUP, keys::OMOVE_PATHS, keys::OMOVE_TASKID, &GuiUpdater::notifyOMoveAsked},
        {keys::IMOVE_GROUP, keys::IMOVE_PATHS, keys::IMOVE_TASKID, &GuiUpdater::notifyIMoveAsked},
        {keys::RMOVE_GROUP, keys::RMOVE_PATHS, keys::RMOVE_TASKID, &GuiUpdater::notifyRMoveAsked},
    };
    for (const move_group& move : moves) {
        const taken_records records = group(move.name);
        // The row is captured by reference, which holds because each_readable runs the handler
        // before it returns and the table outlives the loop.
        each_readable(records, move.name, [this, &move](const bus_record& r) {
            (this->*move.signal)(r.get<std::list<std::string>>(move.paths), r.get<int>(move.task));
        });
    }
}

void GuiUpdater::handle_error_record(const record& message)
{
    // The presence of the ADDED key selects the kind of record: without it, the record can only
    // report the outcome of a retry. With neither key it is ignored and nothing is logged.
    if (!message.exists(keys::ERROR_NOTIF_ADDED)) {
        if (message.exists(keys::ERROR_NOTIF_RETRY_SUCCESS))
            emit notifyErrorRetryStatus(message.get<unsigned int>(keys::ERROR_NOTIF_ID),
                                        message.get<bool>(keys::ERROR_NOTIF_RETRY_SUCCESS));
        return;
    }
    // A false value means that the error is gone, and its id is then the sole other key needed.
    if (!message.get<bool>(keys::ERROR_NOTIF_ADDED)) {
        emit notifyErrorDeleted(message.get<unsigned int>(keys::ERROR_NOTIF_ID));
        return;
    }
    const auto kind = message.get<error_type::error_type>(keys::ERROR_NOTIF_TYPE);
    // Handled ahead of the range test and of the reads of id and callbacks, so this kind needs
    // neither. Its second object is a list of strings, where path2long reads a single string under
    // the same key.
    if (kind == error_type::path2long_at_init) {
        emit notifyPathTooLongAtInit(message.get<std::string>(keys::ERROR_NOTIF_OBJ),
                                     message.get<std::list<std::string>>(keys::ERROR_NOTIF_OBJ2));
        return;
    }
    // The test relies on the order of the enumerators: the kinds of the switch must lie between
    // these two bounds to be reached. A kind outside them is dropped before its id and callbacks
    // are read, so their absence is not logged.
    if (kind < error_type::path2long || kind > error_type::insufficient_remote_right)
        return;
    const unsigned int id = message.get<unsigned int>(keys::ERROR_NOTIF_ID);
    const error_callback callbacks = message.get<error_callback>(keys::ERROR_NOTIF_CALLBCKS);
    switch (kind) {
    case error_type::path2long:
        emit notifyPathTooLongError(id, message.get<std::string>(keys::ERROR_NOTIF_OBJ),
                                    message.get<std::string>(keys::ERROR_NOTIF_OBJ2), callbacks);
        break;
    case error_type::invalid_case:
        emit notifyInvalidCaseError(id, message.get<std::string>(keys::ERROR_NOTIF_OBJ), callbacks);
        break;
    case error_type::insufficient_remote_storage:
        // The object keys have no fixed type across kinds: here the first one is read as a storage
        // error type, while the neighbouring cases read a string from it.
        emit notifyInsufficientRemoteStorage(
            id, message.get<remote_storage_error_type::remote_storage_error_type>(keys::ERROR_NOTIF_OBJ),
            message.get<std::string>(keys::ERROR_NOTIF_OBJ2),
            message.get<std::string>(keys::ERROR_NOTIF_OBJ3),
            message.get<unsigned long>(keys::ERROR_NOTIF_OBJ4),
            message.get<unsigned long>(keys::ERROR_NOTIF_OBJ5), callbacks);
        break;
    case error_type::invalid_remote_name:
        emit notifyInvalidRemoteName(id, message.get<std::string>(keys::ERROR_NOTIF_OBJ), callbacks);
        break;
    case error_type::insufficient_local_storage:
        emit notifyInsufficientLocalStorage(id, callbacks);
        break;
    case error_type::insufficient_remote_right:
        emit notifyInsufficientRemoteRight(id, message.get<std::string>(keys::ERROR_NOTIF_OBJ), callbacks);
        break;
    // A kind inside the bounds but without a case of its own emits nothing.
    default:
        break;
    }
}

void GuiUpdater::handle_task_record(const record& message)
{
    const int task = message.get<int>(keys::TASK_OP_TASKID);
    // The persist flag is read for a stopped task only, so a record that adds a task may omit it.
    if (message.get<bool>(keys::TASK_OP_ADDED))
        emit taskAdded(task);
    else
        emit taskStopped(task, message.get<bool>(keys::TASK_OP_PERSIST));
}

void GuiUpdater::handle_loose_messages()
{
    // Presence is what counts: several such messages give one signal, and their content is not
    // read. The temporary ends with the condition, so the records are gone before the signal is
    // emitted.
    if (!loose(keys::MSG_BRING_FRONT).all().empty())
        emit showLastWindow();
    if (!loose(keys::MSG_CLOSE_APP).all().empty())
        emit askAppToQuit();
    {
        const taken_records requests = loose(keys::MSG_RESET_PASSWD);
        std::list<unsigned long long> ids;
        // The ids are gathered first so that one signal covers the whole refresh. A request
        // without an id counts as 0 and an unreadable one is skipped: records holding 5, no id and
        // a bad value give the list 5, 0.
        for (const bus_record* request : requests.all()) {
            unsigned long long id = 0;
            try {
                if (request->exists(businessmethods::reset_request_id_key))
                    id = request->get<unsigned long long>(businessmethods::reset_request_id_key);
            } catch (const std::exception& e) {
                log_unreadable_record(keys::MSG_RESET_PASSWD, e);
                continue;
            }
            ids.push_back(id);
        }
        if (!ids.empty())
            emit askUsrPasswordReset(ids);
    }
    {
        const taken_records paused = loose(keys::MSG_SYNC_PAUSED);
        // The flag drops after a successful read, since a throw leaves the lambda before that
        // line. The first readable record therefore wins, and later ones are not read. The same
        // copy of the lambda serves the whole loop, which is what lets the flag persist.
        each_readable(paused, keys::MSG_SYNC_PAUSED, [this, first = true](const bus_record& r) mutable {
            if (first)
                emit notifySyncIsPaused(r.get<bool>(keys::MSG_SYNC_PAUSED));
            first = false;
        });
    }
    {
        const taken_records mutes = loose(keys::MSG_DIS_NOTIFS);
        // Same rule as for the pause, but the value is stored in a member instead of being
        // emitted; with no readable record the previous date stays.
        each_readable(mutes, keys::MSG_DIS_NOTIFS, [this, first = true](const bus_record& r) mutable {
            if (first)
                notifications_muted_until_ = r.get<QDateTime>(keys::MSG_DIS_NOTIFS);
            first = false;
        });
    }
}
