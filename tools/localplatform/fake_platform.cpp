/*
 * Answers requests from the platform's state and lets scripted faults bend the answers. The server
 * calls dispatch, which takes the store gate when a change hook is set, times the work and calls
 * compose_reply. That one matches the route, draws at most one fault, runs the route unless the
 * fault gives a status, then applies the fault to the reply. mutex_ guards the settings and faults
 * and is free while a route handler runs, so handlers may call the getters and setters.
 */
#include "tools/localplatform/fake_platform.h"

#include "tools/localplatform/sharing_book.h"
#include "tools/localplatform/temp_dir.h"

#include <boost/filesystem.hpp>
#include <exception>

namespace ruvedtest {

namespace {

// One authority for every platform of the process: a client trusts it once,
// instead of gathering its trusted authorities again for each new platform.
const TestCertificateAuthority& process_authority()
{
    static const TestCertificateAuthority authority;
    return authority;
}

const char* const default_public_config =
    "{\"features\":{\"lock_read\":true,\"watermark\":false},"
    "\"tolvane\":{\"rights\":true,\"server\":true,\"init_thread\":2,\"presync_thread\":2,\"sync_thread\":2,"
    "\"forced_depth\":-1},"
    "\"config\":{\"dlink_min_length\":32}}";

// The client identifier registered for the desktop client.
const char* const desktop_client_id = "3fa9c07e52b1d84f6e0a97c3b25d18e4f7a06c9d3b8e21f5a4c7d09e6b1f2a38";

// The match is exact in case and spacing: "Bearer abc" gives "abc", while "bearer abc" gives an
// empty string, which run_route refuses.
std::string bearer_of(const RecordedRequest& request)
{
    const std::string value = request.header("Authorization");
    static const std::string prefix = "Bearer ";
    if (value.compare(0, prefix.size(), prefix) != 0)
        return "";
    return value.substr(prefix.size());
}

} // namespace

// The body is set even when it is empty, so it replaces whatever the reply held. With status 0 the
// route still runs and its body is swapped.
FaultStep FaultStep::answer(int status, const std::string& body)
{
    FaultStep step;
    step.status = status;
    step.body = body;
    return step;
}

FaultStep FaultStep::malformed(const std::string& body)
{
    return answer(200, body);
}

FaultStep FaultStep::delayed(int ms)
{
    FaultStep step;
    step.delay_ms = ms;
    return step;
}

FaultStep FaultStep::cut(long long bytes)
{
    FaultStep step;
    step.cut_after = bytes;
    return step;
}

FaultStep FaultStep::held(std::function<void()> hook)
{
    FaultStep step;
    step.before = std::move(hook);
    return step;
}

FaultStep FaultStep::held_for(std::function<void(const std::string&)> hook)
{
    FaultStep step;
    step.before_target = std::move(hook);
    return step;
}

FaultStep FaultStep::answer_for(std::function<int(const std::string&)> status)
{
    FaultStep step;
    step.status_for = std::move(status);
    return step;
}

FaultStep FaultStep::rewritten(std::function<std::string(const std::string&, const std::string&)> how)
{
    FaultStep step;
    step.rewrite = std::move(how);
    return step;
}

FakePlatform::FakePlatform() : FakePlatform(Options()) {}

// Members are built in the order of their declaration, and this list relies on it: own_dir_ comes
// before data_dir_, which takes its path, and data_dir_ and events_ come before tree_, which is
// given both.
FakePlatform::FakePlatform(const Options& options)
    : own_dir_(options.data_dir.empty() ? new TempDir() : nullptr),
      data_dir_(options.data_dir.empty() ? own_dir_->path() : options.data_dir),
      ca_(options.tls ? new TestCertificateAuthority(process_authority()) : nullptr),
      tree_(data_dir_, events_), sharing_(std::make_unique<SharingBook>()),
      public_config_(default_public_config), client_id_(desktop_client_id),
      authorization_password_(PlatformAccounts::random_token(16))
{
    langs_["en"] = "{\"TV_GUI_OK\":\"OK\",\"TV_GUI_CANCEL\":\"Cancel\"}";
    langs_["fr"] = "{\"TV_GUI_OK\":\"OK\",\"TV_GUI_CANCEL\":\"Annuler\"}";
    add_account_routes(routes_);
    add_auth_routes(routes_);
    add_listing_routes(routes_);
    add_operation_routes(routes_);
    add_event_routes(routes_);
    add_sharing_routes(routes_);
    add_block_routes(routes_);
    add_upload_routes(routes_);
    add_update_routes(routes_);
    server_.reset(new LoopbackHttpsServer(ca_.get(), options.port));
    server_->set_handler([this](const RecordedRequest& request) { return dispatch(request); });
    server_->set_cut_handler([this](const RecordedRequest& request) { keep_cut_upload(*this, request); });
}

FakePlatform::~FakePlatform()
{
    // Long polls asleep in the event log are woken first, so that the stop need not sit out their
    // hold.
    events().end_holds();
    server_->stop();
}

void FakePlatform::start_pause(const std::string& account_id)
{
    // The account travels as the event's target id, so its id must be a decimal number; stoull
    // throws on text it cannot read as one.
    events_.append("TOLVANE_PAUSE", "", std::stoull(account_id), 0, "");
}

void FakePlatform::end_pause(const std::string& account_id)
{
    events_.append("TOLVANE_PAUSE", "END", std::stoull(account_id), 0, "");
}

FakeAccount FakePlatform::add_account(FakeAccount account)
{
    {
        // The numbering needs mutex_, but the block ends before tree_ and accounts_ are called.
        // The first account without an id gets "1001", the next "1002".
        std::lock_guard<std::mutex> lock(mutex_);
        if (account.id.empty())
            account.id = std::to_string(next_account_++);
    }
    if (account.roots.empty())
        account.roots.push_back(
            tree_.add_root(account.id, account.login.empty() ? account.id : account.login));
    accounts_.add(account);
    return account;
}

std::string FakePlatform::sign_in(const std::string& account_id)
{
    return accounts_.issue_access_token(account_id);
}

void FakePlatform::set_version(const std::optional<std::string>& version)
{
    std::lock_guard<std::mutex> lock(mutex_);
    version_ = version;
}

std::optional<std::string> FakePlatform::version() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return version_;
}

void FakePlatform::set_public_config(const std::string& json)
{
    std::lock_guard<std::mutex> lock(mutex_);
    public_config_ = json;
}

std::string FakePlatform::public_config() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return public_config_;
}

void FakePlatform::set_platform_space(std::optional<std::uint64_t> bytes)
{
    std::lock_guard<std::mutex> lock(mutex_);
    platform_space_ = bytes;
}

std::optional<std::uint64_t> FakePlatform::platform_space() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return platform_space_;
}

void FakePlatform::set_langs(const std::string& code, const std::string& json)
{
    std::lock_guard<std::mutex> lock(mutex_);
    langs_[code] = json;
}

std::string FakePlatform::langs(const std::string& code) const
{
    std::lock_guard<std::mutex> lock(mutex_);
    auto at = langs_.find(code);
    // An unknown code falls back to English: "de" gets the "en" texts until it is given its own.
    if (at == langs_.end())
        at = langs_.find("en");
    return at == langs_.end() ? "{}" : at->second;
}

std::string FakePlatform::client_id() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return client_id_;
}

void FakePlatform::set_authorization_password(const std::string& password)
{
    std::lock_guard<std::mutex> lock(mutex_);
    authorization_password_ = password;
}

std::string FakePlatform::authorization_password() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return authorization_password_;
}

std::string FakePlatform::browser_account() const
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!browser_account_.empty())
            return browser_account_;
    }
    const std::vector<FakeAccount> all = accounts_.all();
    return all.empty() ? std::string() : all.front().id;
}

void FakePlatform::script(const std::string& method, const std::string& pattern,
                          const std::vector<FaultStep>& steps)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The key must be the method, one blank and the pattern as the route was added, since
    // compose_reply builds it that way: "GET /api/account". Steps of a second call queue behind
    // those still waiting.
    FaultScript& script = faults_[method + " " + pattern];
    script.steps.insert(script.steps.end(), steps.begin(), steps.end());
}

void FakePlatform::script_always(const std::string& method, const std::string& pattern, const FaultStep& step)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // Steps queued for the same route are used up before this one applies; a later call replaces
    // it.
    faults_[method + " " + pattern].always = step;
}

void FakePlatform::script_statuses(const std::string& method, const std::string& pattern,
                                   const std::vector<int>& statuses)
{
    std::vector<FaultStep> steps;
    // For 500 and 503, one request gets 500 and the next 503, and neither reaches the route.
    for (const int status : statuses)
        steps.push_back(FaultStep::answer(status));
    script(method, pattern, steps);
}

void FakePlatform::clear_faults()
{
    std::lock_guard<std::mutex> lock(mutex_);
    faults_.clear();
    fault_source_ = nullptr;
}

std::optional<FaultStep> FakePlatform::next_fault(const std::string& key)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto at = faults_.find(key);
    // The fault source runs while mutex_ is locked, so it must not call methods of this class that
    // take mutex_, such as version or script: that would deadlock.
    if (at == faults_.end())
        return fault_source_ ? fault_source_(key) : std::nullopt;
    if (!at->second.steps.empty()) {
        FaultStep step = at->second.steps.front();
        at->second.steps.pop_front();
        return step;
    }
    return at->second.always;
}

void FakePlatform::set_fault_source(fault_source source)
{
    std::lock_guard<std::mutex> lock(mutex_);
    fault_source_ = std::move(source);
}

std::vector<RecordedRequest> FakePlatform::requests_to(const std::string& path) const
{
    std::vector<RecordedRequest> out;
    // Without a '?', find gives npos and substr keeps the whole target, so "/api/account" and
    // "/api/account?x=1" both count for "/api/account".
    for (const RecordedRequest& request : server_->requests())
        if (request.target.substr(0, request.target.find('?')) == path)
            out.push_back(request);
    return out;
}

ScriptedReply FakePlatform::run_route(const Route& route, RouteCall& call)
{
    // Handlers of Bearer routes can rely on a non-empty call.account_id; for other routes the
    // token and the account are left empty here.
    if (route.access == RouteAccess::Bearer) {
        call.token = bearer_of(call.request);
        call.account_id = call.token.empty() ? std::string() : accounts_.account_of_access(call.token);
        if (call.account_id.empty())
            return error_reply(401, "invalid_token");
    }
    try {
        return route.handler(call);
    } catch (const std::exception&) {
        // A handler may throw after it has changed something; dispatch still runs the change hook,
        // as it does not look at the status.
        return error_reply(500, "internal_error");
    }
}

ScriptedReply FakePlatform::dispatch(const RecordedRequest& request)
{
    const bool changing = request.method != "GET" && request.method != "HEAD";
    std::function<bool()> hook;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The copy lets the hook run with mutex_ free, and keeps one hook for the whole request
        // even if set_after_change replaces it meanwhile.
        hook = after_change_;
    }
    // A long poll waits without the gate: the log shows only published events.
    const bool polls_events = request.target.rfind("/api/sync/event/", 0) == 0;
    std::unique_lock<std::shared_mutex> changing_alone(store_gate_, std::defer_lock);
    std::shared_lock<std::shared_mutex> reading(store_gate_, std::defer_lock);
    // A change holds the gate alone from before its route until its hook has returned; a read
    // shares it. If a long poll shared it too, a change that would append the awaited event could
    // not start until the poll ended.
    if (hook && changing)
        changing_alone.lock();
    else if (hook && !polls_events)
        reading.lock();
    const auto start = std::chrono::steady_clock::now();
    std::chrono::nanoseconds waited{0};
    ScriptedReply reply = compose_reply(request, waited);
    const auto spent = std::chrono::steady_clock::now() - start;
    // A poll that took 150 ms and waited 120 of them adds 30 here and 120 to the waiting time.
    handling_ns_ += std::chrono::duration_cast<std::chrono::nanoseconds>(spent - waited).count();
    waiting_ns_ += waited.count();
    // The gate is still held here. When the hook fails, the composed reply is dropped, along with
    // any delay or cut a fault gave it.
    if (hook && changing && !hook())
        return error_reply(503, "state_not_stored");
    return reply;
}

void FakePlatform::set_after_change(std::function<bool()> hook)
{
    std::lock_guard<std::mutex> lock(mutex_);
    after_change_ = std::move(hook);
}

ScriptedReply FakePlatform::compose_reply(const RecordedRequest& request, std::chrono::nanoseconds& waited)
{
    RouteCall call{request, *this, request.target.substr(0, request.target.find('?')), {}, {}, "", "", {}};
    const auto question = request.target.find('?');
    if (question != std::string::npos)
        call.query = parse_form(request.target.substr(question + 1));

    ScriptedReply reply;
    const Route* route = routes_.match(request.method, call.path, call.params);
    std::optional<FaultStep> fault;
    // Drawing a scripted step uses it up, so this is done once per request, and an unknown path
    // spends none.
    if (route)
        fault = next_fault(request.method + " " + route->pattern);
    // The hooks run with mutex_ free but inside the gate: while a change hook is set, a changing
    // request held here also keeps back other changes and all reads but event polls.
    if (fault && fault->before)
        fault->before();
    if (fault && fault->before_target)
        fault->before_target(request.target);
    // status_for, when set, is asked in place of the fixed status. Anything but 0 answers at once,
    // before the token check, so the route changes nothing.
    if (!route)
        reply = routes_.has_path(call.path) ? error_reply(405, "method_not_allowed")
                                            : error_reply(404, "not_found");
    else if (const int status = !fault              ? 0
                                : fault->status_for ? fault->status_for(request.target)
                                                    : fault->status)
        reply = json_reply(status, "");
    else
        reply = run_route(*route, call);
    if (fault) {
        if (fault->body) {
            reply.body = *fault->body;
            // With the pieces gone the new body stands alone, and a rewrite below gets that body;
            // a reply still in pieces is not rewritten.
            reply.pieces.clear();
        }
        if (fault->rewrite && reply.pieces.empty())
            reply.body = fault->rewrite(request.target, reply.body);
        reply.delay_ms = fault->delay_ms;
        reply.cut_after = fault->cut_after;
        reply.headers.insert(reply.headers.end(), fault->headers.begin(), fault->headers.end());
    }
    // Read after the route and the fault's hooks have run, so a version they set already shows in
    // this answer.
    if (const std::optional<std::string> value = version())
        reply.headers.emplace_back("X-Brindlecove-Version", *value);
    waited = call.waited;
    return reply;
}

} // namespace ruvedtest
