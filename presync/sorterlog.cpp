/*
 * Turns a text key and a local event into a translated log line. The line functions stay out of
 * the GUI, while lock_notice is sent with guilogging::LOCK; all of them end in write_sorter_line.
 */
#include "presync/sorterlog.h"

#include "MiscClasses/genericfilesystem.h"
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "model/rawevents.h"

namespace sorterlog {

namespace {

void write_sorter_line(const std::string& text, LoggingLevel level, guilogging::guilogging gui)
{
    logger::get_instance()->log(text, level, gui);
}

internationalizationmanager* sorter_texts()
{
    return internationalizationmanager::get_instance();
}

} // namespace

void event_line(const char* key, const rawlocalevent& event, LoggingLevel level)
{
    // The values go in as path, task, event number, so the key needs a text made for these three.
    write_sorter_line(sorter_texts()->get_translation_for(key, event.path, std::to_string(event.task_id),
                                                          std::to_string(event.event_id)),
                      level, guilogging::NO_GUI);
}

void event_line_unknown_folder(const char* key, const rawlocalevent& event, LoggingLevel level,
                               const std::string& path)
{
    // The path is the caller's, not event.path, and the text needs four values.
    write_sorter_line(sorter_texts()->get_translation_for(key, path, std::string("???"),
                                                          std::to_string(event.task_id),
                                                          std::to_string(event.event_id)),
                      level, guilogging::NO_GUI);
}

void path_line(const char* key, const rawlocalevent& event, LoggingLevel level)
{
    write_sorter_line(sorter_texts()->get_translation_for(key, event.path, std::to_string(event.event_id)),
                      level, guilogging::NO_GUI);
}

void lock_notice(const char* header, const char* reason, const rawlocalevent& event, bool automatic)
{
    if (automatic)
        return;
    // Header and reason are joined without a separator, so a space between them must come from the
    // texts. Only the file's name is shown, not its folder.
    write_sorter_line(
        sorter_texts()->get_translation_for(header, genericfilesystem::get_file_name(event.path)) +
            sorter_texts()->get_translation_for(reason),
        LoggingLevel::ALL, guilogging::LOCK);
}

} // namespace sorterlog
