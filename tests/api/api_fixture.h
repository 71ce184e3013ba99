#pragma once

// Shared by the API client tests: a fake platform on loopback (TLS with the
// per-run authority), a signed-in account, an API client pointed at it, and
// the program log captured in a file.
#include "MiscClasses/internationalizationmanager.h"
#include "MiscClasses/logger.h"
#include "api/apifunctions.h"
#include "api/runtimecontext.h"
#include "http/trust_store.h"
#include "storage/configurationmanager.h"
#include "storage/userconfig.h"
#include "tests/support/fake_platform_client.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/fake_platform.h"

#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

// Failure messages name a table case by its name, not by a dump of its bytes.
#define API_CASE_PRINTER(Type)                                                                               \
    [[maybe_unused]] void PrintTo(const Type& c, std::ostream* os)                                           \
    {                                                                                                        \
        *os << c.name;                                                                                       \
    }

// Test names of a table: the name of each case.
#define API_CASE_NAMES [](const auto& info) { return info.param.name; }

namespace apitest {

using namespace ruvedtest;

inline std::string host_name()
{
    char name[256] = {0};
    gethostname(name, sizeof name - 1);
    return name;
}

// The program log of one test, read back after the writer has flushed.
class LogFile
{
public:
    LogFile()
    {
        EXPECT_TRUE(logger::get_instance()->set_logging_to_file(dir_.child("log.txt")));
        logger::get_instance()->set_loggingLevel(LoggingLevel::ALL);
        internationalizationmanager::get_instance()->load_static_langs();
    }
    ~LogFile() { logger::dispose(); }
    // Stops the writer (every line reaches the file) and returns the file.
    // The logger itself stays: the client's threads may still hold it.
    std::string text()
    {
        logger::stop_writing();
        return read_file(dir_.child("log.txt"));
    }
    // The file as the writer has left it so far (the writer keeps running).
    std::string path() const { return dir_.child("log.txt"); }

private:
    TempDir dir_;
};

// The folder of that id in a tree, the tree itself included; null when absent.
inline const FolderInfoCustom* find_folder(const FolderInfoCustom* tree, long long id)
{
    if (tree == nullptr || tree->id == id)
        return tree;
    for (const FolderInfoCustom* sub : tree->folders)
        if (const FolderInfoCustom* found = find_folder(sub, id))
            return found;
    return nullptr;
}

class PlatformTest : public ::testing::Test
{
protected:
    explicit PlatformTest(bool tls = true) : platform(options(tls))
    {
        FakeAccount wanted;
        wanted.login = "alice";
        wanted.password = "s3cret pass";
        wanted.firstname = "Alice";
        wanted.lastname = "Martin";
        wanted.email = "alice@example.invalid";
        FakePlatformClient client = sign_in_new_account(platform, wanted);
        account = client.account;
        token = client.token;
        api = std::move(client.api);
    }
    ~PlatformTest() override { runtimecontext::reset(); }

    // The client's stored configuration, signed in to this account here.
    userconfig signed_in_config() const
    {
        userconfig stored;
        stored.apiHost = platform.host();
        stored.port = platform.port();
        stored.useSsl = platform.tls();
        stored.accountid = account.id;
        stored.username = account.login;
        stored.access_token = token;
        return stored;
    }

    static FakePlatform::Options options(bool tls)
    {
        FakePlatform::Options o;
        o.tls = tls;
        return o;
    }

    RecordedRequest last_request() const
    {
        const std::vector<RecordedRequest> all = platform.requests();
        return all.empty() ? RecordedRequest() : all.back();
    }

    // "<path>?depth=<n>" of every folder listing, in order.
    std::vector<std::string> listings() const
    {
        std::vector<std::string> out;
        for (const RecordedRequest& request : platform.requests())
            if (request.target.rfind("/api/folder", 0) == 0)
                out.push_back(request.target.substr(0, request.target.find("&_query")));
        return out;
    }

    static std::string folder(std::uint64_t id, int depth)
    {
        return "/api/folder/" + std::to_string(id) + "?depth=" + std::to_string(depth);
    }

    static long long id(std::uint64_t value) { return static_cast<long long>(value); }

    FakeHome home;
    FakePlatform platform;
    FakeAccount account;
    std::string token;
    std::unique_ptr<apifunctions> api;
};

} // namespace apitest
