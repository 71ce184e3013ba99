/*
 * Keeps the list of sync errors and announces changes to it on the message bus. A report that
 * replaces older records goes through supersede, which drops them, appends the new one and posts
 * both changes. The interface answers through the callables built in post_added, which name a
 * record by id: retry repairs a copy without holding errors_mutex, and remove_error erases the
 * record. retry_mutex guards the ids under repair; it may be taken while errors_mutex is held, so
 * errors_mutex must not be taken while holding it.
 */
#include "errors/error_manager.h"

#include "MiscClasses/containerkeys.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/msgdispatch.h"
#include "MiscClasses/singletoncreation.h"
#include "errors/async_exec.h"
#include "errors/error_callback.h"
#include "storage/configurationmanager.h"

#include <algorithm>
#include <exception>
#include <memory>

std::atomic<error_manager*> error_manager::me{nullptr};

error_manager* error_manager::get_instance()
{
    return singletoncreation::get_or_create(me, [] { return new error_manager(); });
}

void error_manager::dispose()
{
    singletoncreation::dispose(me);
}

error_manager::~error_manager() = default;

unsigned int error_manager::take_id()
{
    // Ids count up from 0 and are not handed back when a record goes, so an action the interface
    // kept does not reach a later record.
    return next_error_id++;
}

void error_manager::notify_deleted(std::list<unsigned int>& ids)
{
    for (const unsigned int id : ids) {
        auto message = std::make_unique<genericcontainer<std::string>>();
        message->set(containerkeys::ERROR_NOTIF_ID, id);
        message->set(containerkeys::ERROR_NOTIF_ADDED, false);
        msgdispatch::get_instance()->add_to_group(message.release(), containerkeys::ERROR_NOTIF_GROUP);
    }
}

void error_manager::post_added(error_type::error_type kind, unsigned int id,
                               genericcontainer<std::string>* message, bool with_retry, bool with_hide)
{
    std::unique_ptr<genericcontainer<std::string>> owned(message);
    owned->set(containerkeys::ERROR_NOTIF_ID, id);
    owned->set(containerkeys::ERROR_NOTIF_ADDED, true);
    owned->set(containerkeys::ERROR_NOTIF_TYPE, kind);
    if (kind != error_type::path2long_at_init) {
        error_callback actions;
        if (with_retry) {
            // The repair gets a thread of its own, so the interface's call returns at once; the
            // hide action below erases the record on the calling thread. Both capture the id, not
            // the record: once the record is gone, retry returns false and remove_error does
            // nothing.
            actions.retry = std::make_shared<const std::function<void()>>(
                [id] { async_exec<void>::run([id] { error_manager::get_instance()->retry(id, true); }); });
        }
        if (with_hide) {
            actions.hide = std::make_shared<const std::function<void()>>(
                [id] { error_manager::get_instance()->remove_error(id, true); });
        }
        owned->set(containerkeys::ERROR_NOTIF_CALLBCKS, actions);
    }
    msgdispatch::get_instance()->add_to_group(owned.release(), containerkeys::ERROR_NOTIF_GROUP);
}

void error_manager::post_retry_failed(unsigned int id)
{
    auto message = std::make_unique<genericcontainer<std::string>>();
    message->set(containerkeys::ERROR_NOTIF_ID, id);
    message->set(containerkeys::ERROR_NOTIF_RETRY_SUCCESS, false);
    msgdispatch::get_instance()->add_to_group(message.release(), containerkeys::ERROR_NOTIF_GROUP);
}

std::list<error_base*> error_manager::records_of(error_type::error_type kind) const
{
    // The pointers stay owned by errors: use them while errors_mutex is held and before the record
    // is dropped.
    std::list<error_base*> found;
    for (const auto& record : errors) {
        if (record->get_type() == kind)
            found.push_back(record.get());
    }
    return found;
}

void error_manager::drop_records(const std::list<error_base*>& superseded, std::list<unsigned int>& ids)
{
    for (error_base* record : superseded) {
        // The id is read before remove_if destroys the record. A pointer may stand in the list
        // once, as a second pass would read a freed record.
        ids.push_back(record->get_id());
        errors.remove_if([record](const std::unique_ptr<error_base>& held) { return held.get() == record; });
    }
}

void error_manager::supersede(const std::list<error_base*>& superseded,
                              const std::function<std::unique_ptr<error_base>(unsigned int)>& make,
                              genericcontainer<std::string>* message, bool with_retry, bool with_hide)
{
    std::unique_ptr<genericcontainer<std::string>> owned(message);
    // Deleted messages go out before the Added one: with records 3 and 5 superseded and 7 as the
    // next id, 3 and 5 go, then 7 arrives. After drop_records the superseded pointers dangle, so
    // make must not use them.
    std::list<unsigned int> ids;
    drop_records(superseded, ids);
    notify_deleted(ids);
    const unsigned int id = take_id();
    std::unique_ptr<error_base> record = make(id);
    const error_type::error_type kind = record->get_type();
    errors.push_back(std::move(record));
    post_added(kind, id, owned.release(), with_retry, with_hide);
}

std::string error_manager::folder_link(long long folder_id)
{
    std::string link = configurationmanager::get_instance()->get_config().platform_url(false);
    // Folder 42 gives a link ending in /#docs/42, whether or not the configured address ends in a
    // slash.
    if (link.empty() || link.back() != '/')
        link += "/";
    return link + "#docs/" + std::to_string(folder_id);
}

bool error_manager::is_error_retried(unsigned int id)
{
    std::lock_guard<std::mutex> lock(retry_mutex);
    return std::find(retried_ids.begin(), retried_ids.end(), id) != retried_ids.end();
}

bool error_manager::repair(error_base* copy)
{
    // The casts rely on get_type naming the record's real class. A new repairable kind needs a
    // case here and a copy branch in retry.
    switch (copy->get_type()) {
    case error_type::path2long:
        return retry_path2long_error(static_cast<path2long_error*>(copy));
    case error_type::insufficient_remote_storage:
        return retry_insufficient_remote_storage_error(static_cast<insufficient_remote_storage_error*>(copy));
    case error_type::insufficient_local_storage:
        return retry_insufficient_local_storage_error(static_cast<insufficient_local_storage_error*>(copy));
    default:
        return false;
    }
}

bool error_manager::retry(unsigned int id, bool notify)
{
    {
        // Claims the id, so that a second retry of it returns false while this one runs. The scope
        // closes before errors_mutex is taken, since handle_path2long_error locks the two in the
        // other order.
        std::lock_guard<std::mutex> lock(retry_mutex);
        if (std::find(retried_ids.begin(), retried_ids.end(), id) != retried_ids.end())
            return false;
        retried_ids.push_back(id);
    }
    // The repair runs without errors_mutex, so the record may be hidden or superseded meanwhile;
    // the copy outlives that. For an unknown id or a kind without a branch here it stays null: no
    // message is posted and the result is false.
    std::unique_ptr<error_base> copy;
    {
        std::lock_guard<std::mutex> lock(errors_mutex);
        for (const auto& record : errors) {
            if (record->get_id() != id)
                continue;
            if (auto* p2l = dynamic_cast<path2long_error*>(record.get()))
                copy = std::make_unique<path2long_error>(*p2l);
            else if (auto* remote = dynamic_cast<insufficient_remote_storage_error*>(record.get()))
                copy = std::make_unique<insufficient_remote_storage_error>(*remote);
            else if (auto* local = dynamic_cast<insufficient_local_storage_error*>(record.get()))
                copy = std::make_unique<insufficient_local_storage_error>(*local);
            break;
        }
    }
    bool solved = false;
    if (copy) {
        // A repair that throws failed: the record stays and can be retried.
        try {
            solved = repair(copy.get());
        } catch (const std::exception& e) {
            logger::error_log(std::string("[ERROR] echec de la nouvelle tentative id=") + std::to_string(id) +
                              " : " + e.what());
        }
        if (solved)
            remove_error(id, notify);
        else if (notify)
            post_retry_failed(id);
    }
    copy.reset();
    std::lock_guard<std::mutex> lock(retry_mutex);
    retried_ids.remove(id);
    return solved;
}

void error_manager::remove_error(unsigned int id, bool notify)
{
    std::lock_guard<std::mutex> lock(errors_mutex);
    const auto found =
        std::find_if(errors.begin(), errors.end(),
                     [id](const std::unique_ptr<error_base>& record) { return record->get_id() == id; });
    // Already hidden, superseded or solved: returning here keeps a second Deleted message from
    // being posted for the same record.
    if (found == errors.end())
        return;
    errors.erase(found);
    if (notify) {
        std::list<unsigned int> ids{id};
        notify_deleted(ids);
    }
}
