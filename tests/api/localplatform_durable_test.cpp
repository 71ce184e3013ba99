// The local platform program stores each change before it answers it or
// shows it in the event stream: killed at any moment (kill -9), it comes back
// with every id and event it had shown, and never hands one out again for
// another object. A data folder of an earlier version (state.json) is carried
// over at the first start.
#include "tests/api/api_fixture.h"
#include "tests/api/platform_process.h"
#include "tools/localplatform/platform_state.h"

#include <rapidjson/document.h>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <thread>

namespace RUVED_UNITY_ID {

using namespace apitest;

namespace {

// What an event id stood for when it was shown. Comparing both members later reveals an id that
// came back with another meaning.
struct SeenEvent
{
    std::string action;
    std::uint64_t target = 0;
    bool operator==(const SeenEvent& other) const { return action == other.action && target == other.target; }
};

// The events of a page ({"events":[{"id":..,"action":..,"id_cible":..}],"resume":..}).
std::map<std::uint64_t, SeenEvent> events_of(const std::string& body, std::uint64_t& resume)
{
    std::map<std::uint64_t, SeenEvent> events;
    rapidjson::Document page;
    page.Parse(body.c_str(), body.size());
    // Set before any early return, so an unreadable page gives no events and a resume of 0, which
    // also ends the paging loop in all_events.
    resume = 0;
    if (page.HasParseError() || !page.IsObject() || !page.HasMember("events") || !page["events"].IsArray())
        return events;
    for (const auto& event : page["events"].GetArray())
        events[event["id"].GetUint64()] = {event["action"].GetString(), event["id_cible"].GetUint64()};
    if (page.HasMember("resume") && page["resume"].IsUint64())
        resume = page["resume"].GetUint64();
    return events;
}

// Every event the platform holds.
std::map<std::uint64_t, SeenEvent> all_events(apifunctions& api)
{
    std::map<std::uint64_t, SeenEvent> events;
    // Paging starts at event 1 and continues from each page's resume value; 0 means there is no
    // further page.
    std::uint64_t from = 1;
    while (from != 0) {
        const auto page =
            send_json(api, "/api/sync/event/" + std::to_string(from) + "/non-blocking", http_client::GET);
        std::uint64_t resume = 0;
        const auto read = events_of(page->body, resume);
        events.insert(read.begin(), read.end());
        from = resume;
    }
    return events;
}

// Takes the first "id" member by text search and gives 0 when there is none. In
// {"id":42,"name":"x"} the number starts 5 characters after the match and stoull stops at the
// comma, giving 42. The opening quote in the pattern keeps "parent_id" from matching.
std::uint64_t id_in(const std::string& body)
{
    const std::string::size_type at = body.find("\"id\":");
    return at == std::string::npos ? 0 : std::stoull(body.substr(at + 5));
}

// What one run of the program showed before it was killed.
struct Shown
{
    // Guards both maps while the four writers and the reader fill them.
    std::mutex mutex;
    std::map<std::uint64_t, SeenEvent> events;
    std::map<std::uint64_t, std::string> files; // id -> name, as answered
};

// Writers create files while a reader follows the event stream; the program
// is killed as soon as the reader has seen `events` new events.
void run_until_killed(PlatformProcess& program, const std::string& token, int round, std::size_t events,
                      std::uint64_t from, Shown& shown)
{
    std::atomic<bool> stop{false};
    std::vector<std::thread> writers;
    // `writer` is captured by value because the loop changes it while threads start. The rest is
    // captured by reference and stays alive until the joins below.
    for (int writer = 0; writer < 4; ++writer)
        writers.emplace_back([&, writer] {
            // Each thread has a client of its own, so requests really overlap on the platform.
            apifunctions api(false, "127.0.0.1", program.port());
            api.set_token(token);
            for (int i = 0; !stop; ++i) {
                // Round, writer and counter make each name unique over all runs, for example
                // "r2-w0-17.txt", so a name identifies one creation.
                const std::string name = "r" + std::to_string(round) + "-w" + std::to_string(writer) + "-" +
                                         std::to_string(i) + ".txt";
                const auto created = send_json(api, "/api/file", http_client::POST,
                                               "{\"name\":\"" + name + "\",\"hash\":\"0\",\"parent_id\":0}");
                // Only an answered creation counts as shown. A request cut off by the kill
                // promises nothing and is not recorded.
                if (created->http_code == 201) {
                    const std::lock_guard<std::mutex> lock(shown.mutex);
                    shown.files[id_in(created->body)] = name;
                }
            }
        });
    apifunctions api(false, "127.0.0.1", program.port());
    api.set_token(token);
    std::size_t seen = 0;
    // The limit keeps a stalled stream from looping forever; the kill and the joins still follow.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (seen < events && std::chrono::steady_clock::now() < limit) {
        const auto page = send_json(api, "/api/sync/event/" + std::to_string(from), http_client::GET);
        std::uint64_t resume = 0;
        const auto read = events_of(page->body, resume);
        const std::lock_guard<std::mutex> lock(shown.mutex);
        for (const auto& event : read) {
            shown.events[event.first] = event.second;
            // The map is sorted by id, so after the loop `from` lies just past the newest event.
            // An empty page leaves it unchanged and the same place is asked again.
            from = event.first + 1;
            ++seen;
        }
    }
    // The kill comes before `stop`, so the writers are still sending when the program dies. The
    // other order would let them finish and spare the program the hard case.
    program.kill();
    stop = true;
    for (std::thread& writer : writers)
        writer.join();
}

} // namespace

TEST(LocalPlatformProgram, AKillAtAnyMomentLosesNothingItShowedAndReissuesNoId)
{
    FakeHome home;
    // Declared before the programs so that the folder outlives each of them; every start below
    // works on what the previous run left there.
    TempDir data;
    std::string token;
    {
        // A first run that ends normally provides the token. The later runs use it without signing
        // in again, so the session has to survive the kills too.
        PlatformProcess first(data.path());
        ASSERT_NE(first.port(), 0u);
        apifunctions api(false, "127.0.0.1", first.port());
        ASSERT_EQ(api.authenticate("", "demo", "demo"), 0);
        token = api.get_token();
        ASSERT_EQ(first.stop(), 0);
    }
    Shown shown;
    for (int round = 1; round <= 4; ++round) {
        PlatformProcess program(data.path());
        ASSERT_NE(program.port(), 0u) << "round " << round;
        std::uint64_t from = 1;
        {
            const std::lock_guard<std::mutex> lock(shown.mutex);
            // Starts past the newest event of earlier rounds, so that the 150 counted in this
            // round are new ones.
            if (!shown.events.empty())
                from = shown.events.rbegin()->first + 1;
        }
        run_until_killed(program, token, round, 150, from, shown);
    }

    PlatformProcess after(data.path());
    ASSERT_NE(after.port(), 0u);
    apifunctions api(false, "127.0.0.1", after.port());
    api.set_token(token);
    const std::map<std::uint64_t, SeenEvent> kept = all_events(api);
    std::size_t lost = 0;
    for (const auto& event : shown.events) {
        const auto at = kept.find(event.first);
        // An event counts as lost when its id is gone and also when the id now has another action
        // or target.
        if (at == kept.end() || !(at->second == event.second))
            ++lost;
    }
    EXPECT_EQ(lost, 0u) << "of " << shown.events.size() << " events shown by the killed runs";
    std::uint64_t newest = 0;
    std::size_t misplaced = 0;
    for (const auto& file : shown.files) {
        newest = std::max(newest, file.first);
        const auto read = send_json(api, "/api/file/" + std::to_string(file.first), http_client::GET);
        // The quotes around the name demand the full name, so another file answering under this id
        // is counted as misplaced.
        if (read->http_code != 200 || read->body.find("\"" + file.second + "\"") == std::string::npos)
            ++misplaced;
    }
    EXPECT_EQ(misplaced, 0u) << "of " << shown.files.size() << " files answered by the killed runs";
    const auto created = send_json(api, "/api/file", http_client::POST,
                                   "{\"name\":\"last.txt\",\"hash\":\"0\",\"parent_id\":0}");
    ASSERT_EQ(created->http_code, 201u) << created->body;
    // The new id must exceed the highest one answered before any kill, not merely differ from the
    // ids still present.
    EXPECT_GT(id_in(created->body), newest) << "an id handed out again";
}

TEST(LocalPlatformProgram, ADataFolderOfAnEarlierVersionIsCarriedOverOnce)
{
    FakeHome home;
    TempDir data;
    std::uint64_t file = 0;
    std::string token;
    {
        // The data an earlier version left: its state file and contents.
        ruvedtest::FakePlatform::Options options;
        options.tls = false;
        options.data_dir = data.path();
        ruvedtest::FakePlatform earlier(options);
        ruvedtest::FakeAccount account;
        account.login = "demo";
        account.password = "demo";
        // The returned copy carries the id and the roots that the next lines need.
        account = earlier.add_account(account);
        file = earlier.tree().add_file(account.roots.front(), "kept.txt", "carried over\n", account.id);
        token = earlier.sign_in(account.id);
        // The platform is stopped before its state is saved, so the file describes a state that no
        // longer changes.
        earlier.stop();
        ASSERT_TRUE(
            ruvedtest::platform_state::save(earlier, ruvedtest::platform_state::file_of(data.path())));
    }
    std::uint64_t latest = 0;
    {
        PlatformProcess first(data.path());
        ASSERT_NE(first.port(), 0u);
        EXPECT_NE(first.account_line().find("resumed from the data folder"), std::string::npos);
        apifunctions api(false, "127.0.0.1", first.port());
        api.set_token(token);
        // Reading the file with the old token checks the session, the file entry and its stored
        // contents together.
        EXPECT_EQ(send_json(api, "/api/file/" + std::to_string(file) + "/download", http_client::GET)->body,
                  "carried over\n");
        // Noted after the carry-over, as the value the second start is measured against.
        latest = static_cast<std::uint64_t>(api.get_actual_event_id());
        EXPECT_EQ(first.stop(), 0);
    }
    // The old state file is renamed, not deleted, so the next start finds no state.json to carry
    // over again.
    EXPECT_FALSE(std::filesystem::exists(data.child("state.json")));
    EXPECT_TRUE(std::filesystem::exists(data.child("state.json.migrated")));
    EXPECT_TRUE(std::filesystem::exists(data.child("state.sqlite")));
    PlatformProcess second(data.path());
    ASSERT_NE(second.port(), 0u);
    apifunctions api(false, "127.0.0.1", second.port());
    api.set_token(token);
    EXPECT_EQ(send_json(api, "/api/file/" + std::to_string(file) + "/download", http_client::GET)->body,
              "carried over\n");
    // An unchanged event id shows that the second start added no events, as a repeated carry-over
    // could have done.
    EXPECT_EQ(static_cast<std::uint64_t>(api.get_actual_event_id()), latest);
}

} // namespace RUVED_UNITY_ID
