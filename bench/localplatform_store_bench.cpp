// How fast the local platform program accepts uploads with its state kept in
// its data folder: the state file rewritten whole after every change (the
// way of earlier versions, the peer of the same run) against the state
// database written change by change. Both start from the same tree of
// `nodes` files (some 8.8 MB of state file at 20,000) and take `files`
// uploads of a small file each (create, then content), one after the other,
// over HTTP as the client sends them.
//
// localplatform_store_bench [nodes] [files]
#include "api/apifunctions.h"
#include "tests/support/fake_platform_client.h"
#include "tests/support/temp_env.h"
#include "tools/localplatform/fake_platform.h"
#include "tools/localplatform/platform_state.h"
#include "tools/localplatform/state_database.h"

#include <QCoreApplication>
#include <boost/filesystem.hpp>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace ruvedtest;

namespace {

enum class Keeping
{
    Nothing, // the platform alone: the floor of both
    WholeFile,
    Database
};

// Files per second of one run, with the size of what the data folder holds.
double run(Keeping keeping, int nodes, int files, std::uintmax_t& state_bytes)
{
    TempDir data;
    FakePlatform::Options options;
    options.tls = false;
    options.data_dir = data.path();
    FakePlatform platform(options);
    FakeAccount wanted;
    wanted.login = "bench";
    wanted.password = "bench pass";
    FakePlatformClient client = sign_in_new_account(platform, wanted);
    const std::uint64_t root = client.account.roots.front();
    // Folders of 200 files, as a user's tree holds them; the uploads go to a folder of their own.
    std::vector<BulkNode> tree;
    for (int i = 0; i < nodes; ++i) {
        if (i % 200 == 0) {
            BulkNode folder;
            folder.parent = root;
            folder.name = "folder " + std::to_string(i / 200);
            tree.push_back(folder);
        }
        BulkNode file;
        file.parent_entry = static_cast<long long>(tree.size() - 1 - static_cast<std::size_t>(i % 200));
        file.folder = false;
        file.name = "existing file number " + std::to_string(i) + ".txt";
        file.size = 1000 + static_cast<std::uint64_t>(i);
        file.md5 = md5_hex(file.name);
        tree.push_back(file);
    }
    platform.tree().add_bulk(tree, client.account.id);
    const std::uint64_t uploads = platform.tree().add_folder(root, "uploads", client.account.id);

    const std::string json = platform_state::file_of(data.path());
    std::unique_ptr<StateDatabase> database;
    if (keeping == Keeping::Nothing) {
    } else if (keeping == Keeping::WholeFile) {
        platform_state::save(platform, json);
        platform.set_after_change([&platform, &json] { return platform_state::save(platform, json); });
    } else {
        std::string why;
        database = StateDatabase::open(data.path(), why);
        if (!database) {
            std::fprintf(stderr, "cannot open the state database: %s\n", why.c_str());
            std::exit(1);
        }
        database->follow(platform);
        database->store(platform, true);
        platform.events().publish_when_stored();
        platform.set_after_change([&platform, &database] { return database->store(platform); });
    }

    apifunctions& api = *client.api;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < files; ++i) {
        const std::string name = "upload " + std::to_string(i) + ".txt";
        const std::unique_ptr<http_response> created(api.get_api_client().request(
            "/api/file", http_client::POST, nullptr,
            "{\"name\":\"" + name + "\",\"hash\":\"0\",\"parent_id\":" + std::to_string(uploads) + "}",
            nullptr, basic_http_client::JSON));
        const std::string::size_type at = created->body.find("\"id\":");
        if (created->http_code != 201 || at == std::string::npos) {
            std::fprintf(stderr, "upload %d refused: %u %s\n", i, created->http_code, created->body.c_str());
            std::exit(1);
        }
        const std::string id = std::to_string(std::stoull(created->body.substr(at + 5)));
        const std::unique_ptr<http_response> sent(
            api.get_api_client().request("/api/file/" + id + "/upload", http_client::PUT, nullptr,
                                         "content of " + name, nullptr, basic_http_client::JSON));
        if (sent->http_code != 200) {
            std::fprintf(stderr, "content %d refused: %u\n", i, sent->http_code);
            std::exit(1);
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    platform.set_after_change(nullptr);
    state_bytes = 0;
    for (const char* name : {"/state.json", "/state.sqlite", "/state.sqlite-wal"}) {
        boost::system::error_code ignored;
        const std::uintmax_t size = boost::filesystem::file_size(data.path() + name, ignored);
        if (!ignored)
            state_bytes += size;
    }
    return files / seconds;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int nodes = argc > 1 ? std::atoi(argv[1]) : 20000;
    const int files = argc > 2 ? std::atoi(argv[2]) : 200;
    FakeHome home;
    std::uintmax_t whole_bytes = 0;
    std::uintmax_t database_bytes = 0;
    std::uintmax_t no_bytes = 0;
    const double alone = run(Keeping::Nothing, nodes, files, no_bytes);
    const double whole = run(Keeping::WholeFile, nodes, files, whole_bytes);
    const double database = run(Keeping::Database, nodes, files, database_bytes);
    std::printf("localplatform_store_bench: %d existing files, %d uploads (create + content) each way\n",
                nodes, files);
    std::printf("  no state kept (the floor):   %8.1f files/s\n", alone);
    std::printf("  state file rewritten whole:  %8.1f files/s (state %.1f MB)\n", whole, whole_bytes / 1e6);
    std::printf("  state database, per change:  %8.1f files/s (state %.1f MB)\n", database,
                database_bytes / 1e6);
    std::printf("  ratio: %.1f x\n", database / whole);
    return 0;
}
