// localplatform --port N --data DIR [--tls] [--login L] [--password P] [--version V] [--first-id N] | --help
// Serves the local platform on 127.0.0.1 until interrupted, for trying the
// client by hand. Its state is kept in DIR across restarts. With --tls the
// per-run authority is written to DIR/ca.pem.
#include "tools/localplatform/authorization_visit.h"
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/open_uploads.h"
#include "tools/localplatform/platform_state.h"
#include "tools/localplatform/route_table.h"
#include "tools/localplatform/state_database.h"

#include <boost/filesystem.hpp>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <sys/stat.h>

namespace {

// Goes to stderr and returns 2, the exit code main also gives for a bad value or a failed start; 1
// is kept for a failed save at the end.
int usage()
{
    std::fprintf(stderr, "usage: localplatform --port N --data DIR [--tls] [--login L] [--password P] "
                         "[--version V] [--first-id N]\n       localplatform --help\n");
    return 2;
}

int help()
{
    std::printf("localplatform: a local Brindlecove platform for trying the client without an account.\n\n"
                "usage: localplatform --port N --data DIR [--tls] [--login L] [--password P] [--version V]\n"
                "                     [--first-id N]\n"
                "  --port N      port on 127.0.0.1 (0: a free one, printed at start)\n"
                "  --data DIR    folder of the platform's data: accounts, tokens, tree, file contents and\n"
                "                events are kept there (state.sqlite), each change stored before it is\n"
                "                answered; a later start with the same folder goes on with them (same\n"
                "                account, ids and files; event numbers continue). A state.json of an\n"
                "                earlier version is carried over at the first start\n"
                "  --tls         serve HTTPS; the authority to trust is written to DIR/ca.pem\n"
                "  --login L, --password P   the demo account made at the first start (default demo / demo)\n"
                "  --version V   the platform version it answers\n"
                "  --first-id N  at a first start, the first id of its folders and files (e.g. 4294967296,\n"
                "                ids that do not fit in 32 bits, as a large platform's do)\n\n"
                "Signing in: point the client at the printed address (scripts/run.sh does it all).\n"
                "The demo account counts as signed in to the browser, but the authorisation page\n"
                "(/oauth2/authorize) approves only with the platform's password, made at random per\n"
                "data folder (DIR/authorization-password, 0600, printed at start) and posted by the\n"
                "page's form; it then redirects to the client's callback\n"
                "(bc-drive://oauth?code=...&state=...), which the client's second process hands to\n"
                "its loopback listener. Scripts and curl sign in with the account's password:\n"
                "  curl -d '{\"user\":\"demo\",\"password\":\"demo\"}' http://127.0.0.1:N/api/auth\n"
                "and send the token it answers as \"Authorization: Bearer <token>\".\n"
                "The account's root is the user's private space; it cannot be renamed, moved or deleted.\n\n"
                "Routes:\n");
    // The list is built by registering the routes in a table and describing it, so no server is
    // started and the text follows what the add functions register.
    ruvedtest::RouteTable table;
    ruvedtest::add_auth_routes(table);
    ruvedtest::add_account_routes(table);
    ruvedtest::add_listing_routes(table);
    ruvedtest::add_operation_routes(table);
    ruvedtest::add_event_routes(table);
    ruvedtest::add_sharing_routes(table);
    ruvedtest::add_block_routes(table);
    ruvedtest::add_upload_routes(table);
    for (const std::string& line : table.describe())
        std::printf("  %s\n", line.c_str());
    return 0;
}

// A port: decimal digits only, 0 to 65535.
bool parse_port(const std::string& text, long& port)
{
    // Five digits at most keep stol far from overflow. "65536" passes this check and is refused by
    // the range test below, with port already overwritten.
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stol(text);
    return port <= 65535;
}

// A node id: decimal digits only, from 1 up to what 64 bits hold.
bool parse_id(const std::string& text, std::uint64_t& id)
{
    // Checking for digits first matters because strtoull would skip leading spaces and accept a
    // minus sign.
    if (text.empty() || text.size() > 20 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    // strtoull reports overflow only through errno, which it does not clear on success, so a stale
    // ERANGE would reject a good id. A 20-digit text can still overflow: 18446744073709551615
    // passes, 18446744073709551616 does not.
    errno = 0;
    char* end = nullptr;
    const unsigned long long value = std::strtoull(text.c_str(), &end, 10);
    if (errno == ERANGE || *end != '\0' || value == 0)
        return false;
    id = value;
    return true;
}

// The demo account of a first start: its root is the user's private space,
// with one file to see at once.
ruvedtest::FakeAccount make_demo_account(ruvedtest::FakePlatform& platform, const std::string& login,
                                         const std::string& password)
{
    ruvedtest::FakeAccount account;
    account.login = login;
    account.password = password;
    account.firstname = "Demo";
    account.lastname = "Account";
    account.email = login + "@example.invalid";
    // The account is replaced by the one add_account returns, because the lines below need its id
    // and its root, which were not set here.
    account = platform.add_account(account);
    platform.tree().set_flags(account.roots.front(), 6);
    platform.tree().add_file(account.roots.front(), "welcome.txt", "Bienvenue\n", account.id);
    return account;
}

} // namespace

int main(int argc, char** argv)
{
    ruvedtest::FakePlatform::Options options;
    options.tls = false;
    std::string login = "demo";
    std::string password = "demo";
    std::string version;
    std::uint64_t first_id = 0;
    // -1 means no --port was given, which the check after the loop turns into the usage text; 0 is
    // a real choice, asking for a free port.
    long port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but comes last matches no branch and ends in usage(). The
        // value itself is not examined for dashes: "--login --tls" sets the login to "--tls".
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h")
            return help();
        // Arguments are handled from left to right, so a mistake before --help is reported instead
        // of the help.
        if (arg == "--tls")
            options.tls = true;
        else if (arg == "--port" && has_value) {
            if (!parse_port(argv[++i], port)) {
                std::fprintf(stderr, "localplatform: invalid port \"%s\" (0 to 65535)\n", argv[i]);
                return 2;
            }
        } else if (arg == "--data" && has_value)
            options.data_dir = argv[++i];
        else if (arg == "--login" && has_value)
            login = argv[++i];
        else if (arg == "--password" && has_value)
            password = argv[++i];
        else if (arg == "--version" && has_value)
            version = argv[++i];
        else if (arg == "--first-id" && has_value) {
            if (!parse_id(argv[++i], first_id)) {
                std::fprintf(stderr, "localplatform: invalid first id \"%s\" (a number from 1)\n", argv[i]);
                return 2;
            }
        } else
            return usage();
    }
    // Both --port and --data are required.
    if (port < 0 || port > 65535 || options.data_dir.empty())
        return usage();
    options.port = static_cast<unsigned short>(port);
    boost::system::error_code made;
    // An existing folder is no error here; made is set only on a real failure.
    boost::filesystem::create_directories(options.data_dir, made);
    if (made) {
        std::fprintf(stderr, "localplatform: cannot create the data folder %s: %s\n",
                     options.data_dir.c_str(), made.message().c_str());
        return 2;
    }
    // Its tokens, contents and password are the user's alone.
    if (::chmod(options.data_dir.c_str(), 0700) != 0) {
        std::fprintf(stderr, "localplatform: cannot make the data folder %s private\n",
                     options.data_dir.c_str());
        return 2;
    }

    // Signals are taken by sigwait below, not by the server threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before the platform is built: new threads inherit the mask of the thread that
    // makes them. A server thread with these signals unblocked could take SIGINT and end the
    // process before the final save.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    // Held by pointer so that it can be built inside the try and still outlive it.
    std::unique_ptr<ruvedtest::FakePlatform> started;
    try {
        started = std::make_unique<ruvedtest::FakePlatform>(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "localplatform: cannot listen on 127.0.0.1 port %ld: %s\n", port, error.what());
        return 2;
    }
    ruvedtest::FakePlatform& platform = *started;
    platform.events().set_poll_hold(ruvedtest::EventLog::platform_poll_hold);
    if (!version.empty())
        platform.set_version(version);

    std::string why;
    // Declared after the platform, so it is destroyed first; the callback set below refers to it
    // and is cleared before main returns.
    const std::unique_ptr<ruvedtest::StateDatabase> state =
        ruvedtest::StateDatabase::open(options.data_dir, why);
    if (!state) {
        std::fprintf(stderr, "localplatform: %s: %s\n",
                     ruvedtest::StateDatabase::file_of(options.data_dir).c_str(), why.c_str());
        return 2;
    }
    // Only the user who can read the data folder's password approves a sign-in.
    const std::string authorization_password =
        ruvedtest::load_or_make_authorization_password(options.data_dir, why);
    if (authorization_password.empty()) {
        std::fprintf(stderr, "localplatform: %s\n", why.c_str());
        return 2;
    }
    platform.set_authorization_password(authorization_password);
    const std::string legacy_file = ruvedtest::platform_state::file_of(options.data_dir);
    bool resumed = false;
    bool migrated = false;
    // The database comes first: once it holds a state, an old state file is not read, even if it
    // is still in the folder.
    if (!state->empty()) {
        resumed = state->load(platform, why);
        // A state that cannot be loaded ends the start; going on would risk replacing the user's
        // data with a fresh platform.
        if (!resumed) {
            std::fprintf(stderr, "localplatform: %s: %s\n",
                         ruvedtest::StateDatabase::file_of(options.data_dir).c_str(), why.c_str());
            return 2;
        }
    } else if (boost::filesystem::exists(legacy_file)) {
        // The state file of an earlier version: carried over once, then kept aside.
        migrated = resumed = ruvedtest::platform_state::load(platform, legacy_file, why);
        if (!resumed) {
            std::fprintf(stderr, "localplatform: %s: %s\n", legacy_file.c_str(), why.c_str());
            return 2;
        }
    } else {
        // A resumed platform keeps the ids it handed out.
        if (first_id != 0 && first_id < platform.tree().next_id()) {
            std::fprintf(stderr, "localplatform: the first id must be at least %llu\n",
                         static_cast<unsigned long long>(platform.tree().next_id()));
            return 2;
        }
        // Set before the demo account is made, so that its root and welcome file already take
        // their ids from here.
        if (first_id != 0)
            platform.tree().set_next_id(first_id);
        // The login and password options matter only here; a resumed platform keeps its stored
        // accounts.
        make_demo_account(platform, login, password);
    }
    // Unlike the state itself, a lost upload is no reason to refuse the start, so this only warns.
    if (!ruvedtest::load_open_uploads(platform.blocks(), options.data_dir, why))
        std::fprintf(stderr, "localplatform: %s (that upload starts again)\n", why.c_str());
    // Follows only after the state is loaded or made, just before the first store.
    state->follow(platform);
    // A first start or a carried-over file: the whole state at once.
    if (!state->store(platform, state->empty())) {
        std::fprintf(stderr, "localplatform: cannot write %s\n",
                     ruvedtest::StateDatabase::file_of(options.data_dir).c_str());
        return 2;
    }
    // The old file is moved aside only after its content is stored in the database, so a failed
    // store leaves it in place for another try. A failed rename is ignored, because the next start
    // looks at the database first.
    if (migrated) {
        boost::system::error_code renamed;
        boost::filesystem::rename(legacy_file, legacy_file + ".migrated", renamed);
    }
    // Nothing is answered or shown before it is stored.
    platform.events().publish_when_stored();
    // The result tells the platform whether the change was stored. Both captures are references to
    // locals of main, so the callback has to be removed before they go.
    platform.set_after_change([&platform, &state] {
        if (state->store(platform))
            return true;
        std::fprintf(stderr, "localplatform: cannot write %s\n",
                     ruvedtest::StateDatabase::file_of(platform.data_dir()).c_str());
        return false;
    });
    // Whichever way the state came about, the first account is the one shown.
    const ruvedtest::FakeAccount account = platform.accounts().all().front();

    // Written again at each start with TLS, replacing the earlier file, because the authority is
    // made per run.
    if (platform.ca())
        std::ofstream(options.data_dir + "/ca.pem", std::ios::binary | std::ios::trunc)
            << platform.ca()->ca_pem();
    std::printf("localplatform: %s (data in %s)\n", platform.base_url().c_str(), options.data_dir.c_str());
    if (platform.ca())
        std::printf("localplatform: trust %s/ca.pem\n", options.data_dir.c_str());
    std::printf("localplatform: account %s (login \"%s\", root %llu)%s\n", account.id.c_str(),
                account.login.c_str(), static_cast<unsigned long long>(account.roots.front()),
                resumed ? ", resumed from the data folder" : "");
    std::printf("localplatform: authorisation page password %s (in %s)\n", authorization_password.c_str(),
                ruvedtest::authorization_password_file(options.data_dir).c_str());
    // When stdout is a pipe or a file it is buffered in full, and a script waiting for the address
    // would see nothing while main sits in sigwait.
    std::fflush(stdout);

    int received = 0;
    // Returns once SIGINT or SIGTERM is pending, including one that arrived during the start,
    // since both have been blocked since before the platform was built.
    sigwait(&signals, &received);
    // Stopped first, so that the callback is not removed and the uploads are not saved while
    // requests are still being served.
    platform.stop();
    platform.set_after_change(nullptr);
    if (!ruvedtest::save_open_uploads(platform.blocks(), options.data_dir, why)) {
        std::fprintf(stderr, "localplatform: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
