#pragma once

#include "tools/localplatform/block_store.h"
#include "tools/localplatform/event_log.h"
#include "tools/localplatform/https_test_server.h"
#include "tools/localplatform/platform_accounts.h"
#include "tools/localplatform/platform_tree.h"
#include "tools/localplatform/route_table.h"
#include "tools/localplatform/test_ca.h"
#include "tools/localplatform/update_server.h"

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

namespace ruvedtest {

class SharingBook;
class TempDir;

// One scripted misbehaviour of a route, used by one request.
struct FaultStep
{
    int status = 0;                  // answer this status without running the route (0: run it)
    std::optional<std::string> body; // replaces the body (malformed answers)
    int delay_ms = 0;                // wait before answering
    long long cut_after = -1;        // close the connection after this many response bytes
    std::vector<std::pair<std::string, std::string>> headers; // added to the answer
    std::function<void()> before; // runs before the route (a test holds the answer back)
    // The same, given the request's target (one item's answer held back).
    std::function<void(const std::string& target)> before_target;
    // Rewrites the route's answer body, given the request's target (a
    // hostile platform's answer about one item).
    std::function<std::string(const std::string& target, const std::string& body)> rewrite;
    // The status to answer, given the request's target (0: run the route):
    // a platform that refuses one item and serves the others.
    std::function<int(const std::string& target)> status_for;

    static FaultStep answer(int status, const std::string& body = "");
    // A 200 answer with this body, whatever the route would have said.
    static FaultStep malformed(const std::string& body);
    static FaultStep delayed(int ms);
    // The route runs (its change is made) and its answer is cut.
    // Note: a client retries once, on a new connection, a request whose reused
    // connection closed before the first answer byte; cut after a few bytes to
    // give the client no answer at all.
    static FaultStep cut(long long bytes);
    // The route runs normally once the hook has returned.
    static FaultStep held(std::function<void()> hook);
    static FaultStep held_for(std::function<void(const std::string& target)> hook);
    static FaultStep answer_for(std::function<int(const std::string& target)> status);
    static FaultStep rewritten(std::function<std::string(const std::string&, const std::string&)> how);
};

// A stateful stand-in of the Brindlecove platform on a loopback address:
// accounts with their roots, the folder and file tree (contents on disk),
// the event log, OAuth codes with PKCE and tokens, password sign-in, all
// served through one route table. Every answer carries the version header;
// every request is logged; each route can be given scripted faults.
class FakePlatform
{
public:
    struct Options
    {
        bool tls = true;
        unsigned short port = 0; // 0: any free port
        std::string data_dir;    // "" : a temporary folder of its own
    };

    FakePlatform();
    explicit FakePlatform(const Options& options);
    ~FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    bool tls() const { return server_->tls(); }
    unsigned short port() const { return server_->port(); }
    std::string host() const { return "127.0.0.1"; }
    std::string base_url() const { return server_->base_url(); }
    // The per-run authority of the TLS certificate (null without TLS).
    const TestCertificateAuthority* ca() const { return ca_.get(); }
    const std::string& data_dir() const { return data_dir_; }

    PlatformTree& tree() { return tree_; }
    EventLog& events() { return events_; }
    PlatformAccounts& accounts() { return accounts_; }
    RouteTable& routes() { return routes_; }
    BlockStore& blocks() { return blocks_; }
    UpdateServer& updates() { return updates_; }
    // Share links, upload links and the e-mails sent for shares.
    SharingBook& sharing() { return *sharing_; }

    // The platform's order to an account's clients to pause their
    // synchronisation, and its end: events of the stream aimed at the account.
    void start_pause(const std::string& account_id);
    void end_pause(const std::string& account_id);

    // A new account (id given by the platform when empty) with one root folder.
    FakeAccount add_account(FakeAccount account);
    // A fresh access token of the account, as after a sign-in.
    std::string sign_in(const std::string& account_id);

    // The "X-Brindlecove-Version" value; nullopt sends no header at all.
    void set_version(const std::optional<std::string>& version);
    std::optional<std::string> version() const;
    void set_public_config(const std::string& json);
    std::string public_config() const;
    // The texts served by /api/lang for a language code.
    void set_langs(const std::string& code, const std::string& json);
    std::string langs(const std::string& code) const;
    // The OAuth client identifier the platform accepts.
    std::string client_id() const;
    // The account that approves on the authorisation page ("" : the first one).
    std::string browser_account() const;
    // The password the authorisation page asks for before it approves: random
    // per platform unless set (the program reads it from its data folder).
    void set_authorization_password(const std::string& password);
    std::string authorization_password() const;
    // The space of the whole platform in bytes (nullopt: no limit, the default).
    void set_platform_space(std::optional<std::uint64_t> bytes);
    std::optional<std::uint64_t> platform_space() const;
    // A platform that sends a file's lock in every answer about the file,
    // whether the request asked for it or not (off: only when asked).
    void set_locks_always_sent(bool on) { locks_always_sent_ = on; }
    bool locks_always_sent() const { return locks_always_sent_; }

    // Faults of one route, "GET" + "/api/account" as the route was added (HEAD
    // requests use "HEAD"). Each request takes the next step; once the steps
    // run out the route behaves normally again.
    void script(const std::string& method, const std::string& pattern, const std::vector<FaultStep>& steps);
    // The same step for every request until the faults are cleared.
    void script_always(const std::string& method, const std::string& pattern, const FaultStep& step);
    // A status sequence: one request per status.
    void script_statuses(const std::string& method, const std::string& pattern,
                         const std::vector<int>& statuses);
    void clear_faults();

    // Faults drawn per request (random faults of a soak): asked, with the
    // route's key, for every request no scripted step claims; nullopt lets
    // the request through. An empty function removes the source.
    using fault_source = std::function<std::optional<FaultStep>(const std::string& key)>;
    void set_fault_source(fault_source source);

    std::vector<RecordedRequest> requests() const { return server_->requests(); }
    // How many requests arrived so far (counted as they arrive).
    std::size_t request_count() const { return server_->request_count(); }
    // Time spent composing answers so far (routes and faults, not the transport,
    // nor long polls waiting for events): lets a benchmark tell the fake's own
    // work from the client's.
    std::chrono::nanoseconds handling_time() const { return std::chrono::nanoseconds(handling_ns_.load()); }
    // Time long polls have waited for events so far.
    std::chrono::nanoseconds waiting_time() const { return std::chrono::nanoseconds(waiting_ns_.load()); }
    // Requests whose path (target without query) is the given one.
    std::vector<RecordedRequest> requests_to(const std::string& path) const;

    // Runs after every request that may have changed the state (any method
    // but GET and HEAD), before its answer: the program stores the change
    // there, and answers 503 when the hook says it could not. While a hook is
    // set, such requests run one at a time and other reads wait for the
    // store, so that nothing not stored is ever shown (the event stream shows
    // what the event log has published).
    void set_after_change(std::function<bool()> hook);

    void stop() { server_->stop(); }

private:
    struct FaultScript
    {
        std::deque<FaultStep> steps;
        std::optional<FaultStep> always;
    };

    ScriptedReply dispatch(const RecordedRequest& request);
    // `waited`: the part of its time the request spent waiting for events.
    ScriptedReply compose_reply(const RecordedRequest& request, std::chrono::nanoseconds& waited);
    std::optional<FaultStep> next_fault(const std::string& key);
    ScriptedReply run_route(const Route& route, RouteCall& call);

    std::unique_ptr<TempDir> own_dir_;
    std::string data_dir_;
    std::unique_ptr<TestCertificateAuthority> ca_;
    EventLog events_;
    PlatformTree tree_;
    PlatformAccounts accounts_;
    RouteTable routes_;
    BlockStore blocks_;
    UpdateServer updates_;
    // Behind a pointer: its Qt types stay out of this header.
    std::unique_ptr<SharingBook> sharing_;

    mutable std::mutex mutex_;
    std::atomic<long long> handling_ns_{0};
    std::atomic<long long> waiting_ns_{0};
    std::optional<std::string> version_ = std::string("7.1.0");
    std::string public_config_;
    std::map<std::string, std::string> langs_;
    std::string client_id_;
    std::string browser_account_;
    std::string authorization_password_;
    std::optional<std::uint64_t> platform_space_;
    std::atomic<bool> locks_always_sent_{false};
    std::map<std::string, FaultScript> faults_;
    fault_source fault_source_;
    unsigned long long next_account_ = 1001;

    std::function<bool()> after_change_;
    std::shared_mutex store_gate_;

    // Last: stopped and destroyed first, while the state it serves still exists.
    std::unique_ptr<LoopbackHttpsServer> server_;
};

// The route groups of each topic (routes_<topic>.cpp).
void add_account_routes(RouteTable& table);
void add_auth_routes(RouteTable& table);
void add_listing_routes(RouteTable& table);
void add_operation_routes(RouteTable& table);
void add_event_routes(RouteTable& table);
void add_sharing_routes(RouteTable& table);

void add_block_routes(RouteTable& table);
void add_upload_routes(RouteTable& table);

// Shared by the file routes: a file's JSON answer; a child by name (case of
// ASCII letters ignored); the name rule of new entries; a folder id as the
// client sends it (0: the account's first root).
ScriptedReply file_answer(int status, const RouteCall& call, std::uint64_t id);
std::optional<PlatformNode> named_child(const PlatformTree& tree, std::uint64_t parent,
                                        const std::string& name);
bool valid_entry_name(const std::string& name);
std::optional<std::uint64_t> client_folder_id(const RouteCall& call, std::uint64_t id);

// The fake's JSON of an account, as GET /api/account answers it.
std::string account_json(const FakeAccount& account);

} // namespace ruvedtest
