/*
 * Gathers refused folder paths in one locked list and turns them into one logged message. The
 * first path put into an empty list has a 100 ms timer started on the application's thread; later
 * ones join the list without extending the wait. flush() takes the whole list, so the next path
 * added starts a new group.
 */
#include "engine/move_refusal_warnings.h"

#include "engine/enginelog.h"
#include "engine/executor_seams.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/locked_list.h"
#include "MiscClasses/presentationprobe.h"

#include <QCoreApplication>
#include <QTimer>
#include <vector>

namespace move_refusal_warnings {
namespace {

constexpr int GROUPING_MS = 100;

locked<std::vector<std::string>>& pending()
{
    static locked<std::vector<std::string>> paths;
    return paths;
}

class grouped_warning : public executor_seams::move_refused_warning
{
public:
    void warn(const std::string& path) override
    {
        // A line of the error log, that the windows list.
        if (presentationprobe::answered(presentationprobe::route::logged))
            return;
        add(path);
    }
};

} // namespace

void install()
{
    executor_seams::move_refused_warning_slot().install(std::make_shared<grouped_warning>());
}

void add(const std::string& path)
{
    bool first = false;
    {
        const auto paths = pending().lock();
        // Asked before the push and under the same lock, so that of two threads adding at once
        // just one starts the timer.
        first = paths->empty();
        paths->push_back(path);
    }
    if (!first)
        return;
    QCoreApplication* application = QCoreApplication::instance();
    // Without an application there is nothing to carry the timer, so the path is shown at once.
    if (application == nullptr) {
        flush();
        return;
    }
    // The timer runs on the application's thread, whatever thread adds.
    QMetaObject::invokeMethod(
        application, [application] { QTimer::singleShot(GROUPING_MS, application, &flush); },
        Qt::QueuedConnection);
}

void flush()
{
    std::vector<std::string> paths;
    // The swap empties the list under its lock, which is held for this statement only: add() is
    // not blocked while the text is built and logged.
    paths.swap(*pending().lock());
    if (paths.empty())
        return;
    internationalizationmanager* texts = internationalizationmanager::get_instance();
    std::string text;
    if (paths.size() == 1) {
        text = texts->get_translation_for("WARNING_FOLDER_MOVE_FORBIDDEN_BY_SERVER", paths.front());
    } else {
        std::string list;
        for (const std::string& path : paths)
            list += (list.empty() ? "" : "\n") + path;
        text = texts->get_translation_for("WARNING_FOLDER_MOVES_FORBIDDEN_BY_SERVER", list);
    }
    enginelog::info(text, guilogging::ERROR);
}

} // namespace move_refusal_warnings
