// localplatform --port N --data DIR [--tls] [--login L] [--password P] [--version V] | --help
// Serves the fake platform on 127.0.0.1 until interrupted, for trying the
// client by hand. With --tls the per-run authority is written to DIR/ca.pem.
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/route_table.h"
#include "tools/localplatform/temp_dir.h"

#include <boost/filesystem.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <memory>
#include <string>

namespace {

int usage()
{
    std::fprintf(stderr, "usage: localplatform --port N --data DIR [--tls] [--login L] [--password P] "
                         "[--version V]\n       localplatform --help\n");
    return 2;
}

int help()
{
    std::printf("localplatform: a local Brindlecove platform for trying the client without an account.\n\n"
                "usage: localplatform --port N --data DIR [--tls] [--login L] [--password P] [--version V]\n"
                "  --port N      port on 127.0.0.1 (0: a free one, printed at start)\n"
                "  --data DIR    folder of the platform's data\n"
                "  --tls         serve HTTPS; the authority to trust is written to DIR/ca.pem\n"
                "  --login L, --password P   the demo account (default demo / demo)\n"
                "  --version V   the platform version it answers\n\n"
                "Signing in: point the client at the printed address. The demo account counts as\n"
                "signed in to the browser: the authorisation page (GET /oauth2/authorize) sends\n"
                "the browser straight back to the client's loopback listener with the code.\n\nRoutes:\n");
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
    if (text.empty() || text.size() > 5 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    port = std::stol(text);
    return port <= 65535;
}

} // namespace

int main(int argc, char** argv)
{
    ruvedtest::FakePlatform::Options options;
    options.tls = false;
    std::string login = "demo";
    std::string password = "demo";
    std::string version;
    long port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool has_value = i + 1 < argc;
        if (arg == "--help" || arg == "-h")
            return help();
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
        else
            return usage();
    }
    if (port < 0 || port > 65535 || options.data_dir.empty())
        return usage();
    options.port = static_cast<unsigned short>(port);
    boost::filesystem::create_directories(options.data_dir);

    // Signals are taken by sigwait below, not by the server threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    std::unique_ptr<ruvedtest::FakePlatform> started;
    try {
        started = std::make_unique<ruvedtest::FakePlatform>(options);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "localplatform: cannot listen on 127.0.0.1 port %ld: %s\n", port, error.what());
        return 2;
    }
    ruvedtest::FakePlatform& platform = *started;
    if (!version.empty())
        platform.set_version(version);
    ruvedtest::FakeAccount account;
    account.login = login;
    account.password = password;
    account.firstname = "Demo";
    account.lastname = "Account";
    account.email = login + "@example.invalid";
    account = platform.add_account(account);
    platform.tree().add_file(account.roots.front(), "welcome.txt", "Bienvenue\n", account.id);

    if (platform.ca())
        std::ofstream(options.data_dir + "/ca.pem", std::ios::binary | std::ios::trunc)
            << platform.ca()->ca_pem();
    std::printf("localplatform: %s (data in %s)\n", platform.base_url().c_str(), options.data_dir.c_str());
    if (platform.ca())
        std::printf("localplatform: trust %s/ca.pem\n", options.data_dir.c_str());
    std::printf("localplatform: account %s (login \"%s\", root %llu)\n", account.id.c_str(), login.c_str(),
                static_cast<unsigned long long>(account.roots.front()));
    std::fflush(stdout);

    int received = 0;
    sigwait(&signals, &received);
    platform.stop();
    return 0;
}
