// The event stream against the fake platform: the page chain, its failures
// (no answer, 401, unreadable pages) on an injected clock, the long poll,
// the newest event id and the first-generation reader.
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/stoprequest.h"
#include "api/apimanager.h"
#include "api/eventpause.h"
#include "api/raweventlist.h"
#include "tests/api/api_fixture.h"
#include "tests/api/event_log_support.h"
#include "tests/support/case_name.h"

#include <chrono>
#include <memory>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace apitest;

// The {id} part matches whatever start id is asked for, so one scripted list of answers is used up
// in order by the successive pages of a chain, whichever ids they resume at.
const char* const catch_up_route = "/api/sync/event/{id}/non-blocking";

// Composes one page of the event stream. A resume of 0 is left out of the JSON, and that is how a
// test marks the last page: page({40, 41}, 50) ends in "resume":50, while page({60}, 0) has the
// events array alone.
std::string page(const std::vector<long long>& ids, long long resume)
{
    std::string body = "{\"events\":[";
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (i > 0)
            body += ",";
        body += "{\"id\":" + std::to_string(ids[i]) +
                ",\"action\":\"NEW\",\"type\":\"Fichier\",\"id_cible\":10,\"id_parent\":20,\"auteur\":\"a\"}";
    }
    body += "]";
    if (resume != 0)
        body += ",\"resume\":" + std::to_string(resume);
    return body + "}";
}

std::vector<long long> ids_of(const QList<RemoteEventEntity>& events)
{
    std::vector<long long> ids;
    for (const RemoteEventEntity& event : events)
        ids.push_back(event.getEventId());
    return ids;
}

std::vector<std::string> targets_of(const std::vector<RecordedRequest>& requests)
{
    std::vector<std::string> targets;
    for (const RecordedRequest& request : requests)
        targets.push_back(request.target);
    return targets;
}

// The catch_up helper hands next_id, status and error_text to the client by reference, so a second
// call in the same test starts from what the first one left there.
class EventStreamTest : public PlatformTest
{
protected:
    EventStreamTest()
    {
        // Pauses are recorded in milliseconds instead of being slept, which keeps the retry tests
        // fast and lets them compare the exact list of waits. The lambda captures this fixture, so
        // it must not stay installed after it.
        eventpause::set_sleeper([this](int ms) { sleeps.push_back(ms); });
        // The manager is a singleton. Disposing of it first gives the test a new one, without the
        // account or connection state that an earlier test left.
        apimanager::dispose();
        manager = apimanager::get_instance();
        // A state other than disconnected, so a disconnection shows.
        manager->set_never_connected();
        // The account has an owner here until its id is set; release() then gives that ownership
        // up as the pointer goes to the manager, and nothing in the fixture frees it.
        std::unique_ptr<accountinfos> signed_in(new accountinfos());
        signed_in->id = account.id;
        manager->setAccount(signed_in.release());
        // Long polls of a quiet log end soon.
        platform.events().set_poll_hold(std::chrono::milliseconds(200));
    }
    ~EventStreamTest() override
    {
        // The installed sleeper, this fixture's or one a test put in its place, captures this, so
        // it has to go before the object does.
        eventpause::set_sleeper(nullptr);
        apimanager::dispose();
    }
    // Appends `count` file creations to the platform's event log.
    void add_events(int count)
    {
        // Both ids are too large for 32 bits on purpose. Cut to 32 bits, the parent 4294967297
        // would read as 1 and the first target 5000000000 as 705032704, so a narrowing anywhere on
        // the way shows in the comparisons.
        for (int i = 0; i < count; ++i)
            platform.events().append("NEW", "Fichier", 5000000000ULL + static_cast<unsigned>(i),
                                     4294967297ULL, account.id);
    }
    // Keeps only targets that begin with the event route: rfind with position 0 can match nowhere
    // but at the start. Reads of the newest id on /api/sync/ and other calls therefore don't
    // disturb the counts.
    std::vector<RecordedRequest> event_requests() const
    {
        std::vector<RecordedRequest> out;
        for (const RecordedRequest& request : platform.requests())
            if (request.target.rfind("/api/sync/event/", 0) == 0)
                out.push_back(request);
        return out;
    }
    // The false asks for the non-blocking route. With latest at 0 there is no newest id to measure
    // progress against.
    QList<RemoteEventEntity> catch_up(long long from, long long latest = 0)
    {
        return api->getEventSince(from, false, next_id, status, error_text, latest);
    }

    LogFile log;
    apimanager* manager = nullptr;
    std::vector<int> sleeps;
    long long next_id = 0;
    // No HTTP status is -1, and 0 already means that no answer came, so a status the client never
    // wrote can be told from both.
    int status = -1;
    std::string error_text;
};

TEST_F(EventStreamTest, CatchUpFollowsThePagesOfTheEventLog)
{
    add_events(5);
    // Five events in pages of two make three requests: from 1 (events 1 and 2, resume 3), from 3
    // (events 3 and 4, resume 5) and from 5 (event 5, no resume).
    platform.events().set_page_size(2);
    const QList<RemoteEventEntity> events = catch_up(1);
    EXPECT_EQ(ids_of(events), (std::vector<long long>{1, 2, 3, 4, 5}));
    EXPECT_EQ(events[0].getTargetId(), 5000000000LL);
    EXPECT_EQ(events[0].getParentId(), 4294967297LL);
    EXPECT_EQ(events[0].getAuthorId(), account.id);
    EXPECT_EQ(targets_of(event_requests()),
              (std::vector<std::string>{"/api/sync/event/1/non-blocking", "/api/sync/event/3/non-blocking",
                                        "/api/sync/event/5/non-blocking"}));
    EXPECT_EQ(event_requests()[0].header("Accept-Language"), "en");
    // The last page carries no resume, and the client reports that as 0.
    EXPECT_EQ(next_id, 0);
    EXPECT_EQ(status, 200);
    // Pauses belong to retries; good pages follow one another without one.
    EXPECT_TRUE(sleeps.empty());
    const std::string text = log.text();
    EXPECT_TRUE(has_level(line_with(text, "[API] Evenement distant recu, id=1 type=add_file cible=5000000000 "
                                          "parent=4294967297"),
                          "ALL"))
        << text;
    // These counts are per page, not for the whole chain: 2 for a full page and 1 for the last.
    EXPECT_NE(line_with(text, "[API] Evenements distants recus, nbr=2"), "");
    EXPECT_NE(line_with(text, "[EVT] 1 nouveaux evenements"), "");
}

// At the program's default level a catch-up writes one line per event.
TEST_F(EventStreamTest, DefaultLevelWritesOneLinePerEvent)
{
    add_events(5);
    // The [API] line of an event is written at level ALL, as the test above checks, so raising the
    // level to DEBUG drops it and leaves the [EVT] line alone.
    logger::get_instance()->set_loggingLevel(LoggingLevel::DEBUG);
    catch_up(1);
    const std::string text = log.text();
    EXPECT_EQ(apitest::count_of(text, "[EVT] nouveau evenement id="), 5u);
    EXPECT_EQ(apitest::count_of(text, "[API] Evenement distant recu,"), 0u);
}

TEST_F(EventStreamTest, Pages200Then202Then200AreOneListInStreamOrder)
{
    // A 202 that has a resume is read like a 200. The resume ids leave gaps (41 is followed by
    // 50), so the next request must take the id from resume and not compute it as the last event's
    // id plus one.
    platform.script("GET", catch_up_route,
                    {FaultStep::answer(200, page({40, 41}, 50)), FaultStep::answer(202, page({50, 55}, 60)),
                     FaultStep::answer(200, page({60}, 0))});
    const QList<RemoteEventEntity> events = catch_up(40);
    EXPECT_EQ(ids_of(events), (std::vector<long long>{40, 41, 50, 55, 60}));
    EXPECT_EQ(targets_of(event_requests()),
              (std::vector<std::string>{"/api/sync/event/40/non-blocking", "/api/sync/event/50/non-blocking",
                                        "/api/sync/event/60/non-blocking"}));
    EXPECT_EQ(next_id, 0);
    EXPECT_EQ(status, 200);
}

TEST_F(EventStreamTest, Unauthorized401StopsTheChainAndDisconnects)
{
    // The third answer is there to stay unused. If the chain went on after the 401, event 9 would
    // be in the list and the request count would be 3.
    platform.script("GET", catch_up_route,
                    {FaultStep::answer(200, page({7, 8}, 9)),
                     FaultStep::answer(401, "{\"error\":\"invalid_token\"}"),
                     FaultStep::answer(200, page({9}, 0))});
    const QList<RemoteEventEntity> events = catch_up(7);
    // Events read before the failure are still returned; the caller learns of the failure from
    // status and error_text.
    EXPECT_EQ(ids_of(events), (std::vector<long long>{7, 8}));
    EXPECT_EQ(event_requests().size(), 2u);
    EXPECT_EQ(status, 401);
    EXPECT_EQ(error_text, "invalid_token");
    EXPECT_EQ(next_id, 9) << "the last good resume";
    EXPECT_EQ(manager->get_connection_state(), static_cast<unsigned>(brinx::connectionstate::disconnected));
    EXPECT_TRUE(manager->get_account().id.empty()) << "the account is forgotten";
    EXPECT_TRUE(sleeps.empty());
    const std::string text = log.text();
    EXPECT_TRUE(has_level(line_with(text, "[API] (getEventSince) Code 401 recu. invalid_token"), "ERROR"))
        << text;
    EXPECT_NE(line_with(text, "[EVT] erreur 401 \"invalid_token\""), "");
}

TEST_F(EventStreamTest, NoAnswerWhileCatchingUpIsRetriedEveryFiveSeconds)
{
    add_events(3);
    // Cutting the connection after 5 bytes leaves no complete status line, which the client
    // reports as code 0. Three cuts are queued; the fourth request meets the platform's normal
    // answer.
    platform.script("GET", catch_up_route, {FaultStep::cut(5), FaultStep::cut(5), FaultStep::cut(5)});
    const QList<RemoteEventEntity> events = catch_up(1);
    EXPECT_EQ(ids_of(events), (std::vector<long long>{1, 2, 3}));
    EXPECT_EQ(sleeps, (std::vector<int>{5000, 5000, 5000}));
    // A retry repeats the same start id, so the three lost answers lose no events.
    EXPECT_EQ(targets_of(event_requests()), std::vector<std::string>(4, "/api/sync/event/1/non-blocking"));
    EXPECT_EQ(status, 200);
    // The state is still disconnected after the fourth try has succeeded: a page that arrives
    // later does not set it back.
    EXPECT_EQ(manager->get_connection_state(), static_cast<unsigned>(brinx::connectionstate::disconnected))
        << "a missing answer disconnects";
    const std::string text = log.text();
    EXPECT_TRUE(has_level(line_with(text, "[API] (getEventSince) Code 0 recu. "), "ERROR")) << text;
}

TEST_F(EventStreamTest, StopRequestEndsACatchUpThatGetsNoAnswer)
{
    add_events(3);
    platform.script_always("GET", catch_up_route, FaultStep::cut(5));
    // The program is asked to stop during the second pause; the loop must not
    // go on asking a platform that never answers.
    eventpause::set_sleeper([this](int ms) {
        sleeps.push_back(ms);
        if (sleeps.size() == 2)
            stoprequest::instance().request();
        // A guard for the test itself. If the stop were ignored, the scripted cuts would keep the
        // loop going for ever, since the pauses take no time; the throw breaks it after the
        // eleventh.
        if (sleeps.size() > 10)
            throw std::runtime_error("still asking after the stop");
    });
    const QList<RemoteEventEntity> events = catch_up(1);
    // The stop request is shared by the whole process, so it is cleared before the checks; left
    // set, it would also stop the catch-ups of later tests.
    stoprequest::instance().reset();
    EXPECT_TRUE(events.isEmpty());
    // The request comes during the second pause and is seen right after it: two requests, two
    // pauses and no third try.
    EXPECT_EQ(sleeps, (std::vector<int>{5000, 5000}));
    EXPECT_EQ(event_requests().size(), 2u);
}

TEST_F(EventStreamTest, NoAnswerToALongPollReturnsAtOnce)
{
    platform.script("GET", "/api/sync/event/{id}", {FaultStep::cut(5)});
    // Any value other than 0 will do. It shows that a poll without an answer leaves next_id alone
    // instead of clearing it, so the caller can ask again from the same place.
    next_id = 33;
    const QList<RemoteEventEntity> events = api->getEventSince(12, true, next_id, status, error_text, 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(status, 0);
    EXPECT_EQ(next_id, 33) << "left as it was";
    EXPECT_EQ(event_requests().size(), 1u);
    // Unlike a catch-up, a long poll does not retry by itself when no answer comes; it goes back
    // to its caller with status 0.
    EXPECT_TRUE(sleeps.empty());
}

TEST_F(EventStreamTest, OtherFailureEndsTheChainWithoutDisconnecting)
{
    // A 500 is an answer, so it is neither retried like a cut connection nor taken for a lost
    // session like a 401. The chain ends with the events and the resume read so far.
    platform.script("GET", catch_up_route,
                    {FaultStep::answer(200, page({3}, 4)), FaultStep::answer(500, "{\"error\":\"boom\"}")});
    const QList<RemoteEventEntity> events = catch_up(3);
    EXPECT_EQ(ids_of(events), (std::vector<long long>{3}));
    EXPECT_EQ(status, 500);
    EXPECT_EQ(error_text, "boom");
    EXPECT_EQ(next_id, 4);
    EXPECT_EQ(event_requests().size(), 2u);
    EXPECT_EQ(manager->get_connection_state(),
              static_cast<unsigned>(brinx::connectionstate::never_connected));
}

struct UnreadableCase
{
    const char* name;
    std::string body;
};
API_CASE_PRINTER(UnreadableCase)

class UnreadablePageTest : public EventStreamTest, public ::testing::WithParamInterface<UnreadableCase>
{
};

// A page that cannot be read is asked for again after a pause, a few times
// only: the requests are counted, so a spin would show.
TEST_P(UnreadablePageTest, IsRetriedABoundedNumberOfTimesWithAPause)
{
    // The queued good page is used first; the answer scripted for always takes over when the queue
    // is empty. The bad body is therefore met at start id 3, on the second request.
    platform.script("GET", catch_up_route, {FaultStep::answer(200, page({1, 2}, 3))});
    platform.script_always("GET", catch_up_route, FaultStep::answer(200, GetParam().body));
    const QList<RemoteEventEntity> events = catch_up(1);
    EXPECT_EQ(ids_of(events), (std::vector<long long>{1, 2}));
    EXPECT_EQ(event_requests().size(), 5u) << "one good page, then four tries of the bad one";
    // Four tries have three pauses between them; there is none after the last, when the client
    // gives up.
    EXPECT_EQ(sleeps, (std::vector<int>{5000, 5000, 5000}));
    EXPECT_EQ(next_id, 3);
    // The HTTP exchange itself went well, so status stays 200. An abandoned page shows in next_id,
    // still 3, and in the error line of the log.
    EXPECT_EQ(status, 200);
    const std::string text = log.text();
    EXPECT_TRUE(has_level(
        line_with(text, "[EVT] page d'evenements illisible, eventID=3, abandon apres 4 essais"), "ERROR"))
        << text;
}

// The bad page is asked for from id 3. A resume of 3 would ask for the same page again without
// end, and 2 would go back over events already read. In NoEventsArray the resume of 9 does move
// on, so the absent array alone makes that page unreadable.
const UnreadableCase unreadable_cases[] = {
    {"NotJson", "{\"events\":["},
    {"NoEventsArray", "{\"resume\":9}"},
    {"ResumeThatDoesNotMoveOn", page({}, 3)},
    {"ResumeThatGoesBack", page({}, 2)},
};

INSTANTIATE_TEST_SUITE_P(Bodies, UnreadablePageTest, ::testing::ValuesIn(unreadable_cases),
                         ruvedtest::CaseName());

TEST_F(EventStreamTest, UnreadablePageThatHealsIsReadOnTheNextTry)
{
    // The fault is used up by the first request, so the retry reads the two real events of the
    // log.
    platform.script("GET", catch_up_route, {FaultStep::answer(200, "garbage")});
    add_events(2);
    EXPECT_EQ(ids_of(catch_up(1)), (std::vector<long long>{1, 2}));
    EXPECT_EQ(sleeps, (std::vector<int>{5000}));
    EXPECT_EQ(event_requests().size(), 2u);
}

TEST_F(EventStreamTest, ProgressIsShownFromTheStartIdToTheNewestId)
{
    // Progress runs from the start id 40 to the newest id 100. The resume of 70 gives (70 - 40) /
    // (100 - 40), or 50%. The resume of 130 lies past the newest id and would give 150%, but the
    // line expected is 100%.
    platform.script("GET", catch_up_route,
                    {FaultStep::answer(200, page({40}, 70)), FaultStep::answer(200, page({70}, 130)),
                     FaultStep::answer(200, page({130}, 0))});
    catch_up(40, 100);
    const std::string progress =
        internationalizationmanager::get_instance()->get_translation_for("TV_GUI_GENERATING_EVENTS");
    const std::string text = log.text();
    EXPECT_NE(line_with(text, "[GUI] " + progress + " 0% (1/2)"), "") << text;
    EXPECT_NE(line_with(text, "[GUI] " + progress + " 50% (1/2)"), "") << text;
    EXPECT_NE(line_with(text, "[GUI] " + progress + " 100% (1/2)"), "") << text;
}

TEST_F(EventStreamTest, NoProgressWithoutANewestIdAboveTheStart)
{
    // Either call would have a range of -1: 0 - 1 for the first and 2 - 3 for the second. No
    // percentage can be worked out from that, so no progress line is written.
    add_events(3);
    catch_up(1, 0);
    catch_up(3, 2);
    EXPECT_EQ(apitest::count_of(log.text(), "(1/2)"), 0u);
}

TEST_F(EventStreamTest, StartIdZeroSendsNothing)
{
    // Event ids start at 1 in the platform's log, so 0 names no event to start from, and the call
    // returns before any request.
    EXPECT_TRUE(catch_up(0).isEmpty());
    EXPECT_TRUE(event_requests().empty());
}

TEST_F(EventStreamTest, LongPollWaitsForTheNextEvent)
{
    // With two events in the log, id 3 does not exist yet and the poll has to wait. The writer
    // appends it after about 100 ms, far below the 20 second hold, so the answer comes from the
    // new event and not from the hold running out.
    add_events(2);
    platform.events().set_poll_hold(std::chrono::milliseconds(20000));
    std::thread writer([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        platform.events().append("RESTART_TV", "", 0, 0, "platform");
    });
    const QList<RemoteEventEntity> events = api->getEventSince(3, true, next_id, status, error_text, 0);
    // The join has to come before the ASSERT below. A failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the whole program.
    writer.join();
    ASSERT_EQ(ids_of(events), (std::vector<long long>{3}));
    EXPECT_EQ(events[0].getEventType(), RemoteEventEntity::Restart);
    EXPECT_EQ(events[0].getTaskId(), 0);
    EXPECT_EQ(targets_of(event_requests()), (std::vector<std::string>{"/api/sync/event/3"}));
    EXPECT_EQ(status, 200);
    EXPECT_EQ(next_id, 0);
    const std::string text = log.text();
    EXPECT_NE(line_with(text, "[EVT] Recuperation evenements, eventID=3 (bloquant)"), "");
    EXPECT_NE(
        line_with(text, "[EVT] nouveau evenement id=3 cible=0 parent=0 auteur=platform type=redemarrage"),
        "");
}

TEST_F(EventStreamTest, QuietLongPollEndsEmptyAfterTheHold)
{
    add_events(2);
    platform.events().set_poll_hold(std::chrono::milliseconds(150));
    // An empty events array is a good answer to a long poll: status is 200, and the client doesn't
    // ask again or pause.
    const QList<RemoteEventEntity> events = api->getEventSince(3, true, next_id, status, error_text, 0);
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(status, 200);
    EXPECT_EQ(next_id, 0);
    EXPECT_EQ(event_requests().size(), 1u);
}

TEST_F(EventStreamTest, LongPollRestoresTheAdaptiveTimeOut)
{
    add_events(1);
    // Event 1 is already in the log, so the poll is answered without waiting. The three values are
    // set before it and must read the same afterwards, whatever limits the poll itself ran under.
    api->get_api_client().get_client().set_adaptative_timeout(30, 10, 120);
    api->getEventSince(1, true, next_id, status, error_text, 0);
    unsigned long long start = 0;
    unsigned long long step = 0;
    long long maximum = 0;
    api->get_api_client().get_client().get_timeout(&start, &step, &maximum);
    EXPECT_EQ(start, 30u);
    EXPECT_EQ(step, 10u);
    EXPECT_EQ(maximum, 120);
}

TEST_F(EventStreamTest, NewestEventIdOfAQuietAccountIsZeroAndRead)
{
    // Starting at -1 separates a 0 that was really read from a variable nobody wrote.
    long long latest = -1;
    EXPECT_TRUE(api->read_actual_event_id(latest));
    EXPECT_EQ(latest, 0);
    EXPECT_EQ(platform.requests_to("/api/sync/").size(), 1u);
    add_events(4);
    EXPECT_EQ(api->get_actual_event_id(), 4);
}

TEST_F(EventStreamTest, NewestEventIdFailuresAreToldApart)
{
    // A 503 and a "latest" given as a string instead of a number both return false and leave the
    // caller's variable alone, so a failure is not mistaken for an account without events.
    platform.script("GET", "/api/sync/",
                    {FaultStep::answer(503), FaultStep::answer(200, "{\"latest\":\"5\"}")});
    long long latest = -1;
    EXPECT_FALSE(api->read_actual_event_id(latest));
    EXPECT_FALSE(api->read_actual_event_id(latest));
    EXPECT_EQ(latest, -1);
    // Both scripted answers are used up by now; this call reads the platform's own empty log.
    EXPECT_EQ(api->get_actual_event_id(), 0);
}

// One status and what handleErrorCode must make of it: the value it returns, the level of its log
// line, and whether the manager ends up disconnected.
struct ErrorCodeCase
{
    const char* name;
    unsigned int status;
    bool error;
    const char* level; // null: nothing logged
    bool disconnects;
};
API_CASE_PRINTER(ErrorCodeCase)

class ErrorCodeTest : public EventStreamTest, public ::testing::WithParamInterface<ErrorCodeCase>
{
};

TEST_P(ErrorCodeTest, LogsAndDisconnectsBySatus)
{
    const ErrorCodeCase& c = GetParam();
    std::string text_out = "before";
    EXPECT_EQ(api->handleErrorCode(c.status, "op", "{\"error\":\"why\"}", text_out), c.error);
    // The output text is written only for an error, so on 200 and 202 the caller's text survives.
    EXPECT_EQ(text_out, c.error ? "why" : "before");
    EXPECT_EQ(manager->get_connection_state(),
              static_cast<unsigned>(c.disconnects ? brinx::connectionstate::disconnected
                                                  : brinx::connectionstate::never_connected));
    const std::string line =
        line_with(log.text(), "[API] (op) Code " + std::to_string(c.status) + " recu. why");
    if (c.level) {
        EXPECT_TRUE(has_level(line, c.level)) << line;
    } else {
        // line_with gives an empty string when no line matches, so this says that nothing was
        // logged for the status.
        EXPECT_EQ(line, "");
    }
}

// Only 0 and 401 disconnect. A busy or failing server (503, 500) and a missing payment (402) are
// logged and leave the connection state as it was, with 503 alone at level FATAL.
const ErrorCodeCase error_code_cases[] = {
    {"Ok200", 200, false, nullptr, false},     {"Accepted202", 202, false, nullptr, false},
    {"Server500", 500, true, "ERROR", false},  {"Busy503", 503, true, "FATAL", false},
    {"NoAnswer0", 0, true, "ERROR", true},     {"Unauthorized401", 401, true, "ERROR", true},
    {"Payment402", 402, true, "ERROR", false},
};

INSTANTIATE_TEST_SUITE_P(Statuses, ErrorCodeTest, ::testing::ValuesIn(error_code_cases),
                         ruvedtest::CaseName());

// First generation: raw events for the presync pipeline.

TEST_F(EventStreamTest, FirstGenerationReadsEveryPage)
{
    // Four events in pages of two take two requests. The fourth event gives no record, which is
    // why three are expected below.
    platform.events().set_page_size(2);
    add_events(2);
    platform.events().append("UPLOAD_FILE_REQUEST", "Fichier", 9, 8, account.id);
    platform.events().append("RESTART_TV", "", 0, 0, account.id); // no first-generation record
    RawEventList events(api->get_events_since(1, false));
    ASSERT_NE(events, nullptr);
    ASSERT_EQ(events->size(), 3u);
    EXPECT_EQ((*events)[0]->event_id, 1u);
    EXPECT_EQ((*events)[0]->target_id, 5000000000LL);
    EXPECT_EQ((*events)[2]->type, raweventtype::file_upload_request);
    // For an upload request the record's author comes from the event's type field, here "Fichier",
    // and not from its auteur field, which holds the account id.
    EXPECT_EQ((*events)[2]->author, "Fichier");
    EXPECT_EQ(event_requests().size(), 2u);
}

TEST_F(EventStreamTest, FirstGeneration202WithoutResumeFailsTheChain)
{
    // The second page is a 202 without a resume, which leaves the client no id to go on from. The
    // result is null for the whole chain, so event 1 of the good first page is not returned
    // either.
    platform.script("GET", catch_up_route,
                    {FaultStep::answer(200, page({1}, 2)), FaultStep::answer(202, page({2}, 0))});
    EXPECT_EQ(RawEventList(api->get_events_since(1, false)), nullptr);
    EXPECT_NE(line_with(log.text(), "[API] (202) Impossible de recuperer le prochain eventid."), "");
}

TEST_F(EventStreamTest, FirstGenerationResumeThatDoesNotMoveOnFails)
{
    // The resume equals the start id, so following it would repeat the same request for ever. This
    // reader fails on the first such page, where getEventSince tries four times.
    platform.script_always("GET", catch_up_route, FaultStep::answer(200, page({1}, 1)));
    EXPECT_EQ(RawEventList(api->get_events_since(1, false)), nullptr);
    EXPECT_EQ(event_requests().size(), 1u);
}

struct FirstGenerationStatusCase
{
    const char* name;
    int status;
    bool blocking;
    int thrown;           // 0: null returned
    const char* log_text; // null: the payment line
};
API_CASE_PRINTER(FirstGenerationStatusCase)

class FirstGenerationStatusTest : public EventStreamTest,
                                  public ::testing::WithParamInterface<FirstGenerationStatusCase>
{
};

TEST_P(FirstGenerationStatusTest, FailsByStatus)
{
    const FirstGenerationStatusCase& c = GetParam();
    const std::string route = c.blocking ? "/api/sync/event/{id}" : catch_up_route;
    // Status 0 is no HTTP answer, so it is produced by cutting the connection instead of by a
    // scripted status.
    if (c.status == 0)
        platform.script("GET", route, {FaultStep::cut(5)});
    else
        platform.script("GET", route, {FaultStep::answer(c.status, "{\"error\":\"plein\"}")});
    int thrown = 0;
    try {
        // The comparison counts only when the call returns. If it throws, the catch block records
        // the exception's type; otherwise thrown stays 0, the value the table uses for a null
        // result.
        EXPECT_EQ(RawEventList(api->get_events_since(1, c.blocking)), nullptr);
    } catch (tolvaneexception& e) {
        thrown = e.get_type();
        std::list<std::string> trail;
        ASSERT_TRUE(e.get_data(containerkeys::EX_CALL_STACK, trail));
        // The exception carries the names of the functions it passed through, and the reader's own
        // name must be the last.
        EXPECT_EQ(trail.back(), "apifunctions::get_events_since");
        if (c.status == 503) {
            EXPECT_EQ(e.get_msg(), "plein");
        }
    }
    EXPECT_EQ(thrown, c.thrown);
    // The payment line is the translated text of its key.
    const std::string expected = c.log_text
                                     ? c.log_text
                                     : internationalizationmanager::get_instance()->get_translation_for(
                                           "TV2_PLATFORM_EXPIRED_PAYMENT_REQUIRED");
    const std::string text = log.text();
    EXPECT_NE(line_with(text, expected), "") << text;
}

// A failed blocking read throws a type that depends on the status (1, 2 or 3), while the same
// failure in a catch-up returns null. 402 is the exception: it throws 15 in both modes.
const FirstGenerationStatusCase first_generation_status_cases[] = {
    {"NoAnswerBlocking", 0, true, 1, "Code 0 recu"},
    {"NoAnswerCatchUp", 0, false, 0, "Code 0 recu"},
    {"Busy503Blocking", 503, true, 2, "Nombre de connexion maximal atteint."},
    {"Busy503CatchUp", 503, false, 0, "Nombre de connexion maximal atteint."},
    {"Unauthorized401Blocking", 401, true, 3, "L'utilisateur n'est pas authentifie"},
    {"Unauthorized401CatchUp", 401, false, 0, "L'utilisateur n'est pas authentifie"},
    {"Payment402Blocking", 402, true, 15, nullptr},
    {"Payment402CatchUp", 402, false, 15, nullptr},
    {"Other500", 500, false, 0, "Code non g?r? recu : 500"},
};

INSTANTIATE_TEST_SUITE_P(Statuses, FirstGenerationStatusTest,
                         ::testing::ValuesIn(first_generation_status_cases), ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
