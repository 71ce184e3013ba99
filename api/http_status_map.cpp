/*
 * Translates HTTP statuses into API results through a table, and writes the log lines that report
 * them. A line's kind decides both its level and whether its text is a translation key.
 */
#include "api/http_status_map.h"

#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"

ApiResponse usual_result(unsigned int status)
{
    static const std::initializer_list<status_case<ApiResponse>> usual_cases = {{200, Ok},
                                                                                {201, Ok},
                                                                                {204, Ok},
                                                                                {404, NotFound},
                                                                                {403, Forbidden},
                                                                                {423, Locked},
                                                                                {507, InsufficientStorage},
                                                                                {422, InvalidName},
                                                                                {402, PaymentRequired},
                                                                                {401, InvalidToken},
                                                                                {0, NoAnswer}};
    // A status missing from the table gives null and so OtherError: 404 becomes NotFound, while
    // 500 becomes OtherError.
    const status_case<ApiResponse>* listed = case_of(status, usual_cases);
    return listed ? listed->result : OtherError;
}

namespace {

LoggingLevel level_of(status_line kind)
{
    switch (kind) {
    case status_line::fatal:
        return LoggingLevel::FATAL;
    case status_line::error:
    case status_line::error_key:
        return LoggingLevel::ERROR;
    case status_line::info:
    case status_line::info_key:
        return LoggingLevel::INFO;
    // Takes in the debug kinds, with or without a key, and any kind not listed above.
    default:
        return LoggingLevel::DEBUG;
    }
}

} // namespace

void write_status_line(const char* line, status_line kind, const std::string& detail)
{
    std::string text = line;
    // Translation comes before the detail is filled in, because the key must be looked up
    // unchanged and the translated text brings its own placeholder.
    if (kind == status_line::error_key || kind == status_line::info_key || kind == status_line::debug_key)
        text = internationalizationmanager::get_instance()->get_translation_for(text);
    // Only the first "{}" is replaced: "status {}" with the detail "404" becomes "status 404". A
    // text without a placeholder is logged as it is, and the detail is dropped.
    const std::string::size_type slot = text.find("{}");
    if (slot != std::string::npos)
        text.replace(slot, 2, detail);
    logger::get_instance()->log(text, level_of(kind), guilogging::NO_GUI);
}
