// Catching up 50,000 events of the fake platform's event log in pages, as a
// task start does, and where the time goes: the requests alone, the page
// reading alone (log off and log at the default level), the whole catch-up
// with the log off (the peer of the same run) and at the default level.
//
// event_catchup_bench [events] [page size] [repetitions]
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/apifunctions.h"
#include "api/jsonparsing.h"
#include "api/runtimecontext.h"
#include "http/trust_store.h"
#include "storage/configurationmanager.h"
#include "tests/support/fake_platform_client.h"
#include "tools/localplatform/fake_platform.h"
#include "tests/support/temp_env.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

using namespace ruvedtest;

namespace {

// Times each run on its own with the monotonic clock and returns the middle value after sorting,
// so one slow outlier doesn't move the figure. With 3 runs index 1 is taken; with 4 runs index 2,
// the upper of the two middle ones. At least one run is needed, as the middle element is read
// without a check for an empty list.
double median_seconds(int repetitions, const std::function<void()>& run)
{
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

// CPU seconds of the calling thread, for `repetitions` runs.
double thread_cpu_seconds(int repetitions, const std::function<void()>& run)
{
    timespec start{}, end{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &start);
    for (int i = 0; i < repetitions; ++i)
        run();
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &end);
    // The total of all repetitions, not an average: callers divide by the count themselves. The
    // nanosecond difference may be negative, which the sum absorbs: from 1 s 900,000,000 ns to 2 s
    // 100,000,000 ns gives 1 - 0.8 = 0.2 s.
    return static_cast<double>(end.tv_sec - start.tv_sec) +
           static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
}

// The pages of the chain, as the platform sends them.
std::vector<std::string> fetch_pages(apifunctions& api)
{
    std::vector<std::string> bodies;
    long long id = 1;
    // The chain starts at event 1 and each page's "resume" names the id to ask for next; 0 ends
    // it.
    while (id != 0) {
        std::unique_ptr<http_response> response(
            api.get_api_client().request(apifunctions::event_page_path(id, false), http_client::GET, nullptr,
                                         "", nullptr, basic_http_client::JSON));
        rapidjson::Document page;
        // Stays 0 unless the answer is a 200 with a JSON object holding an integer "resume", so a
        // failed or malformed page ends the loop instead of repeating the same request.
        long long next = 0;
        if (response->http_code == 200 && jsonparsing::parse(response->body, page) && page.IsObject() &&
            page.HasMember("resume") && page["resume"].IsInt64())
            next = page["resume"].GetInt64();
        // The body is moved out only after it has been parsed, and it is kept even when the page
        // was not usable, so the list has one entry per request made.
        bodies.push_back(std::move(response->body));
        id = next;
    }
    return bodies;
}

void report(const char* what, double seconds, int events)
{
    std::printf("%-46s %8.3f s  %10.0f events/s  %6.2f us/event\n", what, seconds, events / seconds,
                seconds * 1e6 / events);
}

} // namespace

// Fills the fake platform's event log, signs a client in, then measures from the parts to the
// whole: fetching, reading the fetched pages, and the full catch-up. The log-off figures are taken
// first and serve as the baseline for those at DEBUG. Wrong event counts are reported on stderr
// but don't change the exit code; only a log file that can't be opened does.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int event_count = argc > 1 ? std::atoi(argv[1]) : 50000;
    const int page_size = argc > 2 ? std::atoi(argv[2]) : 1000;
    const int repetitions = argc > 3 ? std::atoi(argv[3]) : 3;

    FakeHome home;
    TempDir logs;
    FakePlatform platform;
    FakeAccount wanted;
    wanted.login = "bench";
    wanted.password = "bench pass";
    // Declared after the platform, so it is destroyed before it. The account and api references
    // below point into this object, which therefore has to stay in scope for the whole of main.
    FakePlatformClient client = sign_in_new_account(platform, wanted);
    const FakeAccount& account = client.account;
    apifunctions& api = *client.api;
    internationalizationmanager::get_instance()->load_static_langs();

    // A realistic mix: mostly file changes, some folders, locks and rights, a few orders.
    static const char* const kinds[][2] = {{"NEW", "Fichier"},  {"EDIT", "Fichier"},  {"DELETE", "Fichier"},
                                           {"NEW", "Dossier"},  {"EDIT", "Dossier"},  {"NEW", "Lock"},
                                           {"DELETE", "Lock"},  {"NEW", "Droit"},     {"NEW", "Fichier"},
                                           {"EDIT", "Fichier"}, {"TOLVANE_PAUSE", ""}};
    // Derived from the table, so adding or removing a kind changes the mix without touching the
    // loop. With 11 entries, events 0, 11 and 22 are of the same kind.
    const std::size_t kind_count = sizeof kinds / sizeof kinds[0];
    for (int i = 0; i < event_count; ++i) {
        const char* const* kind = kinds[static_cast<std::size_t>(i) % kind_count];
        // The first id is distinct for each event, while the second cycles through 97 values, so
        // many events share it. Both start at 3,000,000,000, above the 2,147,483,647 a signed
        // 32-bit integer can hold, so the ids have to travel as wider numbers.
        platform.events().append(kind[0], kind[1], 3000000000ULL + static_cast<unsigned>(i),
                                 3000000000ULL + static_cast<unsigned>(i % 97), account.id);
    }
    platform.events().set_page_size(static_cast<std::size_t>(page_size));

    logger* log = logger::get_instance();
    const std::string log_path = logs.child("bench.log");
    if (!log->set_logging_to_file(log_path)) {
        std::fprintf(stderr, "cannot open %s\n", log_path.c_str());
        return 1;
    }

    std::printf("%d events, pages of %d, median of %d runs, TLS loopback, log file %s\n", event_count,
                page_size, repetitions, log_path.c_str());

    // Kept outside the lambda because each fetch replaces it and the last one's pages are what
    // read_all parses afterwards. The fetch has to run before any reading is measured.
    std::vector<std::string> bodies;
    const double fetch = median_seconds(repetitions, [&] { bodies = fetch_pages(api); });
    std::printf("%zu pages, %.1f KiB per page\n", bodies.size(),
                bodies.empty() ? 0.0 : static_cast<double>(bodies.front().size()) / 1024.0);

    // Parses the pages already in memory, without any request, so its time is the reading alone.
    // The sum over all pages has to equal the number of events appended, or the figure would stand
    // for a different amount of work.
    const auto read_all = [&] {
        long long next = 0;
        int read = 0;
        for (const std::string& body : bodies)
            read += jsonparsing::getEventList(body, next).size();
        if (read != event_count)
            std::fprintf(stderr, "read %d events instead of %d\n", read, event_count);
    };
    // Requests and reading together through the client's own call, starting at event 1 and with
    // event_count passed as the last argument. The count and the status are both checked, so a run
    // that stopped early shows up on stderr.
    const auto catch_up = [&] {
        long long next = 0;
        int status = 0;
        std::string error;
        const int read = api.getEventSince(1, false, next, status, error, event_count).size();
        if (read != event_count || status != 200)
            std::fprintf(stderr, "caught up %d events (status %d) instead of %d\n", read, status,
                         event_count);
    };

    log->set_loggingLevel(LoggingLevel::NONE);
    // CPU time and wall time are taken in separate passes, so read_all runs twice the repetition
    // count at each level: 6 times with the default of 3.
    const double read_quiet_cpu = thread_cpu_seconds(repetitions, read_all);
    const double read_quiet = median_seconds(repetitions, read_all);
    const double full_quiet = median_seconds(repetitions, catch_up);

    // The program's default level.
    log->set_loggingLevel(LoggingLevel::DEBUG);
    const double read_logged_cpu = thread_cpu_seconds(repetitions, read_all);
    const double read_logged = median_seconds(repetitions, read_all);
    const double full_logged = median_seconds(repetitions, catch_up);
    // The lines and bytes of one catch-up, in a fresh file (the runs above rotated theirs).
    const std::string one_run_path = logs.child("one-run.log");
    logger::dispose(); // the earlier runs' lines go to their own file
    // The old pointer must not be used after dispose, so the instance is fetched again, and its
    // level and file are set anew before the catch-up.
    log = logger::get_instance();
    log->set_loggingLevel(LoggingLevel::DEBUG);
    log->set_logging_to_file(one_run_path);
    catch_up();
    // Only the disposal is timed here, after catch_up has returned, so this shows what the logger
    // still had to finish by then.
    const auto flush_start = std::chrono::steady_clock::now();
    logger::dispose();
    const double flush =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - flush_start).count();
    // Read only after the logger is disposed of, so that the lines still pending at the end of the
    // catch-up are counted too.
    const std::string written = read_file(one_run_path);
    const long long lines = std::count(written.begin(), written.end(), '\n');
    // When the variable is set, its value is the path that receives a copy of this one run's log.
    if (const char* keep = std::getenv("EVENT_BENCH_KEEP_LOG"))
        write_file(keep, written);

    report("requests only (fetch the pages)", fetch, event_count);
    report("reading the pages, log off", read_quiet, event_count);
    report("reading the pages, log at DEBUG (default)", read_logged, event_count);
    report("whole catch-up, log off (peer)", full_quiet, event_count);
    report("whole catch-up, log at DEBUG (default)", full_logged, event_count);
    std::printf("log of one catch-up: %lld lines, %.1f MiB; writer's flush after it %.3f s\n", lines,
                static_cast<double>(written.size()) / (1024.0 * 1024.0), flush);
    // Each share is a separate measurement set against the same total, so they need not add up to
    // 100%. With 1.0 s of requests, 0.5 s of reading, 1.6 s log off and 2.0 s at DEBUG, they print
    // as 50%, 25% and 20%.
    std::printf("share of the default-level catch-up: requests %.0f%%, reading %.0f%%, logging %.0f%%\n",
                100.0 * fetch / full_logged, 100.0 * read_quiet / full_logged,
                100.0 * (full_logged - full_quiet) / full_logged);
    // The extra wall time spread over the lines written: 0.4 s more for 200,000 lines is 2 us a
    // line. An empty log prints 0 instead of dividing by zero.
    std::printf("log line, wall time of the whole catch-up: %.3f us (%lld lines a catch-up)\n",
                lines > 0 ? (full_logged - full_quiet) * 1e6 / static_cast<double>(lines) : 0.0, lines);
    // The CPU figures are totals over all repetitions, hence the extra factor in the divisor,
    // which the medians above don't need. Work done on another thread isn't in this number,
    // because the clock used counts the calling thread only.
    std::printf("log line, CPU time of the calling thread (page reading): %.3f us\n",
                lines > 0
                    ? (read_logged_cpu - read_quiet_cpu) * 1e6 / (static_cast<double>(lines) * repetitions)
                    : 0.0);
    // The target is only printed for the reader; a ratio above it still ends with exit code 0.
    std::printf("default level against log off: %.2fx (target: within 1.5x)\n", full_logged / full_quiet);
    return 0;
}
