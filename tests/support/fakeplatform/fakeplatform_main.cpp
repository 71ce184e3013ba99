// fakeplatform --port N --data DIR [--tls] [--login L] [--password P] [--version V]
// Serves the fake platform on 127.0.0.1 until interrupted, for trying the
// client by hand. With --tls the per-run authority is written to DIR/ca.pem.
#include "tests/support/fakeplatform/fake_platform.h"
#include "tests/support/temp_env.h"

#include <boost/filesystem.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Returns the exit status, so that main can print the help and leave in one statement.
int usage()
{
    std::fprintf(stderr, "usage: fakeplatform --port N --data DIR [--tls] [--login L] [--password P] "
                         "[--version V]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    ruvedtest::FakePlatform::Options options;
    options.tls = false;
    std::string login = "demo";
    std::string password = "demo";
    std::string version;
    // -1 stands for "not given" and fails the range check below, which makes --port required.
    long port = -1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option that needs a value but stands last matches no branch and ends in usage(). The
        // ++i in the branches steps over the value so that it is not read as an option.
        const bool has_value = i + 1 < argc;
        if (arg == "--tls")
            options.tls = true;
        else if (arg == "--port" && has_value)
            port = std::strtol(argv[++i], nullptr, 10);
        else if (arg == "--data" && has_value)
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
    // Checked while the port is still a long, because the cast below would cut a larger number
    // down to 16 bits.
    if (port < 0 || port > 65535 || options.data_dir.empty())
        return usage();
    options.port = static_cast<unsigned short>(port);
    boost::filesystem::create_directories(options.data_dir);

    // Signals are taken by sigwait below, not by the server threads.
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGINT);
    sigaddset(&signals, SIGTERM);
    // Must come before the platform is built: new threads inherit the mask of the thread that
    // starts them, and sigwait needs the signals blocked.
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    ruvedtest::FakePlatform platform(options);
    if (!version.empty())
        platform.set_version(version);
    ruvedtest::FakeAccount account;
    account.login = login;
    account.password = password;
    account.firstname = "Demo";
    account.lastname = "Account";
    account.email = login + "@example.invalid";
    // The returned record replaces the local one because the id and the roots used below come from
    // it.
    account = platform.add_account(account);
    platform.tree().add_file(account.roots.front(), "welcome.txt", "Bienvenue\n", account.id);

    if (platform.ca())
        ruvedtest::write_file(options.data_dir + "/ca.pem", platform.ca()->ca_pem());
    std::printf("fakeplatform: %s (data in %s)\n", platform.base_url().c_str(), options.data_dir.c_str());
    if (platform.ca())
        std::printf("fakeplatform: trust %s/ca.pem\n", options.data_dir.c_str());
    std::printf("fakeplatform: account %s (login \"%s\", root %llu)\n", account.id.c_str(), login.c_str(),
                static_cast<unsigned long long>(account.roots.front()));
    // The program now waits for a signal, and output sent to a pipe or file would otherwise sit in
    // the buffer until it ends.
    std::fflush(stdout);

    int received = 0;
    // Blocks the main thread until SIGINT or SIGTERM arrives; the server is then stopped in order
    // instead of being killed.
    sigwait(&signals, &received);
    platform.stop();
    return 0;
}
