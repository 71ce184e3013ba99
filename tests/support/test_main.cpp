#include "tests/support/own_process_cases.h"
#include "tests/support/temp_env.h"

#include <QApplication>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

// The tests' temporary folders (homes, caches, synchronised folders) live in
// memory unless RUVED_TEST_TMP says otherwise: every SQLite commit syncs its
// file, and on a disk shared with builds a sync takes tens of milliseconds,
// most of a case's time. A small /dev/shm (containers give 64 MB) would fill
// up under parallel runs, so the disk stays the place there.
bool roomy_memory_folder(const char* path)
{
    constexpr unsigned long long enough = 4ULL << 30;
    struct statvfs fs;
    return ::access(path, W_OK | X_OK) == 0 && ::statvfs(path, &fs) == 0 &&
           static_cast<unsigned long long>(fs.f_bavail) * fs.f_frsize >= enough;
}

void temporary_folders_in_memory()
{
    constexpr const char* memory = "/dev/shm";
    if (std::getenv("RUVED_TEST_TMP") == nullptr && roomy_memory_folder(memory))
        setenv("RUVED_TEST_TMP", memory, 0);
}

} // namespace

// The program's cases that need a process of their own, written by the build
// for each test program (":"-separated); absent in a program without any.
extern const char* const ruved_own_process_cases __attribute__((weak));

// Every test program runs inside a Qt application on the offscreen platform,
// so Qt objects (timers, event loops, widgets) behave as in the program.
int main(int argc, char** argv)
{
    // OpenSSL set up before any thread or pool: its end at exit comes after
    // the pools that statics join, so their threads' state is freed.
    OPENSSL_init_ssl(0, nullptr);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    temporary_folders_in_memory();
    // A private runtime folder (0700, as Qt requires): the tests never touch
    // the user's, and Qt has nothing to warn about.
    const ruvedtest::TempDir runtime;
    const ruvedtest::ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.path());
    // Nor the user's session bus: saved tokens never reach the user's own
    // keyring (the keyring tests start one of their own). A test program that
    // a test started on a private bus of its own (RUVED_TEST_OWN_BUS) keeps it.
    const bool own_bus = std::getenv("RUVED_TEST_OWN_BUS") != nullptr;
    const ruvedtest::ScopedEnv no_session_bus(
        "DBUS_SESSION_BUS_ADDRESS",
        own_bus ? std::optional<std::string>(
                      std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "")
                : std::nullopt);
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    const ruvedtest::own_process_cases own(&ruved_own_process_cases != nullptr ? ruved_own_process_cases
                                                                               : "");
    const std::vector<std::string> apart = own.take_out_of_whole_run();
    int result = RUN_ALL_TESTS();
    if (apart.empty())
        return result;
    std::printf("[----------] %zu cases in processes of their own\n", apart.size());
    const std::vector<std::string> failed = ruvedtest::own_process_cases::run_apart(apart);
    for (const std::string& name : failed)
        std::printf("[  FAILED  ] %s (in a process of its own)\n", name.c_str());
    std::printf("[==========] %zu of %zu cases in processes of their own passed\n",
                apart.size() - failed.size(), apart.size());
    return failed.empty() ? result : 1;
}
