// The platform's event stream: pages of events from an id on, the newest
// event id, and the error reading of the event polls.
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "MiscClasses/stoprequest.h"
#include "api/api_helpers.h"
#include "api/apifunctions.h"
#include "api/apimanager.h"
#include "api/eventpause.h"
#include "api/http_status_map.h"
#include "api/jsonparsing.h"
#include "api/raweventlist.h"

#include <limits>
#include <memory>

namespace {

using api_helpers::log_at;

// A long poll is held open by the platform: never shorter than this.
constexpr unsigned long long long_poll_timeout_s = 200;

// Share of the span already covered, as a whole percentage capped at 100. The caller passes a span
// above zero and an id that has not gone below the start. With start 1000 and span 400, id 1100
// gives 100 * 100 / 400 = 25.
int progress_percent(long long current, long long start, long long span)
{
    const long long done = current - start;
    // The second test keeps the multiplication by 100 below from overflowing a signed 64-bit
    // value; a distance that large is simply shown as complete.
    if (done >= span || done > std::numeric_limits<long long>::max() / 100)
        return 100;
    return static_cast<int>(done * 100 / span);
}

} // namespace

// The blocking form is the bare path, the other adds a suffix: id 42 gives /api/sync/event/42 or
// /api/sync/event/42/non-blocking.
std::string apifunctions::event_page_path(long long eventId, bool blocking)
{
    std::string path = "/api/sync/event/" + std::to_string(eventId);
    if (!blocking)
        path += "/non-blocking";
    return path;
}

// Fetches one page for both the entity reader and the raw reader. The method is const, yet it
// changes the timeouts of the client it gets from api_client while the request runs, and puts them
// back before leaving. The caller owns the returned response.
http_response* apifunctions::event_page_request(long long eventId, bool blocking) const
{
    http_client& client = api_client.get_client();
    unsigned long long start = 0;
    unsigned long long step = 0;
    long long maximum = 0;
    client.get_timeout(&start, &step, &maximum);
    // A start value of 0 is left alone, and so is one that is already long enough. The test
    // ignores the blocking flag, so non-blocking pages run under the raised limit too.
    if (start != 0 && start < long_poll_timeout_s)
        client.set_timeout(long_poll_timeout_s);
    const std::list<std::string> headers{language_header(language)};
    std::unique_ptr<http_response> response;
    try {
        response.reset(api_client.request(event_page_path(eventId, blocking), http_client::GET, &headers, "",
                                          nullptr, basic_http_client::JSON));
    } catch (...) {
        // Without this restore, a request that throws would leave the long timeout in place for
        // whatever uses the client next.
        client.set_adaptative_timeout(start, step, maximum);
        throw;
    }
    client.set_adaptative_timeout(start, step, maximum);
    return response.release();
}

// Returns true when the status is an error. errorText is written only in that case, so after a
// success it still holds what the caller had in it.
bool apifunctions::handleErrorCode(unsigned int status, const std::string& operation, const std::string& body,
                                   std::string& errorText) const
{
    if (status == 200 || status == 202)
        return false;
    errorText = jsonparsing::get_error_msg(body);
    log_at(status == 503 ? LoggingLevel::FATAL : LoggingLevel::ERROR,
           "[API] (" + operation + ") Code " + std::to_string(status) + " recu. " + errorText);
    // The session is dropped for code 0 as well as for 401, before the caller decides whether to
    // poll again.
    if (status == 0 || status == 401)
        apimanager::get_instance()->disconnect(false);
    return true;
}

// Reads a single page. statusCode is set from every response, and nextId becomes -1 on a 401.
// Other errors leave nextId as the caller passed it and return an empty list, so the caller has to
// look at statusCode.
QList<RemoteEventEntity> apifunctions::processGetEventSince(long long eventId, bool blocking,
                                                            long long& nextId, int& statusCode,
                                                            std::string& errorText) const
{
    log_at(LoggingLevel::INFO, "[EVT] Recuperation evenements, eventID=" + std::to_string(eventId) +
                                   (blocking ? " (bloquant)" : ""));
    std::unique_ptr<http_response> response(event_page_request(eventId, blocking));
    log_at(LoggingLevel::INFO, "[EVT] nouveaux evenements");
    statusCode = static_cast<int>(response->http_code);

    QList<RemoteEventEntity> page;
    if (handleErrorCode(response->http_code, "getEventSince", response->body, errorText)) {
        log_at(LoggingLevel::INFO, "[EVT] erreur " + std::to_string(statusCode) + " \"" + errorText + "\"");
        if (statusCode == 401) {
            nextId = -1;
            return page;
        }
    } else {
        page = jsonparsing::getEventList(response->body, nextId);
        log_at(LoggingLevel::INFO, "[API] Evenements distants recus, nbr=" + std::to_string(page.size()));
        // The mapping already wrote one line per event with its label; this
        // second one is kept for the most detailed level only, so a catch-up
        // of many events is not spent writing the log.
        if (logger::get_instance()->get_loggingLevel() <= LoggingLevel::ALL)
            for (const RemoteEventEntity& event : page)
                log_at(LoggingLevel::ALL, "[API] Evenement distant recu, " + event.toString());
    }
    log_at(LoggingLevel::INFO, "[EVT] " + std::to_string(page.size()) + " nouveaux evenements");
    return page;
}

// Follows the chain of pages and returns the events gathered so far, even when it stops early.
// nextId changes only when a page is accepted: 0 means the chain was read to its end, another
// value is the id of the page still to be read. An eventId of 0 sends no request and leaves the
// outputs untouched.
QList<RemoteEventEntity> apifunctions::getEventSince(long long eventId, bool blocking, long long& nextId,
                                                     int& statusCode, std::string& errorText,
                                                     long long latestId) const
{
    QList<RemoteEventEntity> result;
    const long long start = eventId;
    // Progress needs a known latest id beyond the start, which also guarantees a span above zero
    // for the division in progress_percent.
    const bool show_progress = latestId != 0 && latestId > start;
    const long long span = show_progress ? latestId - start : 0;
    int unreadable = 0;
    // A platform that never answers would keep a stopping program here.
    while (eventId != 0 && !stoprequest::instance().requested()) {
        if (show_progress)
            logger::get_instance()->log(
                internationalizationmanager::get_instance()->get_translation_for("TV_GUI_GENERATING_EVENTS") +
                    " " + std::to_string(progress_percent(eventId, start, span)) + "% (1/2)",
                LoggingLevel::INFO, guilogging::STATUS);
        // Preset to the current id, so that a page which yields no next id shows up below as one
        // that did not move forward.
        long long next = eventId;
        QList<RemoteEventEntity> page = processGetEventSince(eventId, blocking, next, statusCode, errorText);
        if (next == -1)
            break;
        if (statusCode == 200 || statusCode == 202) {
            // A page that could not be read leaves the id where it was; a
            // "resume" that does not move forward is no better. Either is
            // asked for again after a pause, a few times only.
            if (next != 0 && next <= eventId) {
                // The counter holds the retries already made, hence the + 1 in the message: with a
                // limit of 3, the page is requested four times before the loop gives up.
                if (unreadable == eventpause::unreadable_page_retries) {
                    log_at(LoggingLevel::ERROR,
                           "[EVT] page d'evenements illisible, eventID=" + std::to_string(eventId) +
                               ", abandon apres " + std::to_string(unreadable + 1) + " essais");
                    break;
                }
                ++unreadable;
                log_at(LoggingLevel::WARN, "[EVT] page d'evenements illisible, eventID=" +
                                               std::to_string(eventId) + ", nouvel essai");
                eventpause::wait(eventpause::retry_ms);
                continue;
            }
            // The limit counts failures in a row on one page, not over the whole catch-up.
            unreadable = 0;
            nextId = next;
            result.append(page);
            // A next id of 0 ends the loop through its condition. Starting at 100, a page giving
            // 150 and then one giving 0 make two requests, and the result holds both pages.
            eventId = next;
        } else if (statusCode != 0 || blocking) {
            break;
        } else {
            // Only a non-blocking poll with code 0 gets here. It is repeated without a count,
            // until another status arrives or a stop is requested.
            eventpause::wait(eventpause::retry_ms);
        }
    }
    return result;
}

// Success is reported apart from the value, so a failed read is not mistaken for an id of 0;
// latest is meaningful only when this returns true.
bool apifunctions::read_actual_event_id(long long& latest) const
{
    std::unique_ptr<http_response> response(
        api_client.request("/api/sync/", http_client::GET, nullptr, "", nullptr, basic_http_client::JSON));
    if (response->http_code != 200)
        return false;
    if (!jsonparsing::read_last_event_id(response->body, latest)) {
        log_at(LoggingLevel::ERROR, "[API] (get_actual_event_id) reponse illisible");
        return false;
    }
    return true;
}

// Folds a failed read into 0, the value that makes getEventSince skip its progress display when
// passed as latestId.
long long apifunctions::get_actual_event_id() const
{
    long long latest = 0;
    return read_actual_event_id(latest) ? latest : 0;
}

// Reads one raw page, which the caller then owns. A null result means an unreadable page or a
// refusal that was not thrown; nextId is changed only when a page is returned.
std::vector<rawremoteevent*>* apifunctions::pv_get_events_since(unsigned long long eventId, bool blocking,
                                                                unsigned long long& nextId) const
{
    static const char* const function = "apifunctions::pv_get_events_since";
    std::unique_ptr<http_response> response(event_page_request(static_cast<long long>(eventId), blocking));
    const unsigned int code = response->http_code;
    if (code == 200 || code == 202) {
        unsigned long long next = nextId;
        RawEventList page(jsonparsing::get_events_list(response->body, next));
        // A 202 page must name its successor: get_events_since takes 0 as the end and would hand
        // back a cut list as if it were complete.
        if (page && code == 202 && next == 0) {
            log_at(LoggingLevel::FATAL, "[API] (202) Impossible de recuperer le prochain eventid.");
            return nullptr;
        }
        if (page)
            nextId = next;
        return page.release();
    }
    // The type of the exception a refusal throws.
    const int refusal = read_status(
        code,
        {{0, 1, "[API] jsonparsing::pvget_events_since : Code 0 recu", status_line::fatal},
         {503, 2,
          "[API] jsonparsing::pvget_events_since : Code 503 recu. Nombre de connexion maximal atteint.",
          status_line::fatal},
         {401, 3,
          "[API] jsonparsing::pvget_events_since : Code 401 recu. L'utilisateur n'est pas authentifie",
          status_line::fatal},
         {402, 15, "TV2_PLATFORM_EXPIRED_PAYMENT_REQUIRED", status_line::debug_key}},
        0, std::to_string(code), "[API] jsonparsing::pvget_events_since : Code non g?r? recu : {}",
        status_line::fatal);
    // A long poll throws every refusal, a page only the platform's expiry.
    if (refusal == 15 || (blocking && refusal != 0))
        throw tolvaneexception(refusal,
                               refusal == 2 ? jsonparsing::get_error_msg(response->body)
                                            : "Code " + std::to_string(code) + " recu",
                               function);
    return nullptr;
}

// All or nothing, unlike getEventSince: one null page or a next id that does not advance gives
// null and drops the pages already read. The caller owns the list returned.
std::vector<rawremoteevent*>* apifunctions::get_events_since(unsigned long long eventId, bool blocking) const
{
    RawEventList result;
    try {
        while (true) {
            unsigned long long next = 0;
            RawEventList page(pv_get_events_since(eventId, blocking, next));
            if (!page)
                return nullptr;
            if (!result)
                result = std::move(page);
            else {
                // Room is made first, so the insertion of pointers cannot fail halfway with events
                // held by both lists.
                result->reserve(result->size() + page->size());
                result->insert(result->end(), page->begin(), page->end());
                // The pointers now belong to result; emptying the page leaves each event in a
                // single list when page is destroyed at the end of this pass.
                page->clear();
            }
            if (next == 0)
                return result.release();
            // A "resume" that does not move forward would ask for the same pages for ever.
            if (next <= eventId) {
                log_at(LoggingLevel::FATAL, "[API] apifunctions::get_events_since : eventid suivant " +
                                                std::to_string(next) + " non valide apres " +
                                                std::to_string(eventId));
                return nullptr;
            }
            eventId = next;
        }
    } catch (tolvaneexception& e) {
        // Adds this function to the exception on its way up; the pages gathered so far are not
        // returned.
        throw e.add_function_call("apifunctions::get_events_since");
    }
}
