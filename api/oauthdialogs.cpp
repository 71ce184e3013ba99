/*
 * Keeps one shared dialogs object for the process behind a mutex; a caller's copy stays alive even
 * when another is installed meanwhile.
 */
#include "api/oauthdialogs.h"

#include <mutex>

namespace {
std::mutex dialogs_mutex;
std::shared_ptr<oauthdialogs> installed;
} // namespace

std::shared_ptr<oauthdialogs> oauthdialogs::instance()
{
    const std::lock_guard<std::mutex> lock(dialogs_mutex);
    return installed;
}

void oauthdialogs::set_instance(std::shared_ptr<oauthdialogs> dialogs)
{
    const std::lock_guard<std::mutex> lock(dialogs_mutex);
    installed = std::move(dialogs);
}
