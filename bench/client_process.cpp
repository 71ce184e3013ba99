/*
 * Prepares a local platform and a home folder with a ready configuration, runs the client on them
 * as a child process and measures it from outside. The constructor writes the account, token and
 * task into the client's databases and closes them; add_files then fills the platform before start
 * launches the program. Progress is read from the disk and from /proc. synchronise_and_restart
 * strings these steps together, using the polling and CPU functions further down.
 */
#include "bench/client_process.h"

#include "MiscClasses/appfilesystem.h"
#include "storage/configurationmanager.h"
#include "storage/databasesynchronisation.h"
#include "storage/userconfig.h"

#include <QProcessEnvironment>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <signal.h>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace clientbench {

namespace {

// Builds the options inside one expression, so that the constructor's initialiser list can pass
// them to platform_.
ruvedtest::FakePlatform::Options served(bool tls)
{
    ruvedtest::FakePlatform::Options options;
    options.tls = tls;
    return options;
}

// Where the program finds the platform's per-run authority.
const char* const authority_file = "platform-ca.pem";

constexpr int files_per_folder = 1000;

} // namespace

// The same arguments give the same bytes on each run. One generator serves all files in turn, so
// another size also changes the content of the later files. With 2,500 files the last one is
// d2/f2499.bin.
std::vector<bench_file> numbered_files(int count, std::size_t size, unsigned seed)
{
    std::mt19937_64 random(seed);
    std::vector<bench_file> files;
    files.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        bench_file file;
        file.path = "d" + std::to_string(i / files_per_folder) + "/f" + std::to_string(i) + ".bin";
        file.content.resize(size);
        for (std::size_t at = 0; at < size; at += 8) {
            const std::uint64_t value = random();
            // Each draw fills eight bytes, lowest first; the second bound cuts the last draw
            // short. A size of 10 takes two draws and uses two bytes of the second.
            for (std::size_t j = 0; j < 8 && at + j < size; ++j)
                file.content[at + j] = static_cast<char>(value >> (8 * j));
        }
        files.push_back(std::move(file));
    }
    return files;
}

// Leaves the object constructed even when the configuration could not be written; configured()
// tells, and has to be asked before start.
client_process::client_process(int transfers, bool tls) : platform_(served(tls))
{
    platform_.events().set_poll_hold(ruvedtest::EventLog::platform_poll_hold);
    if (platform_.ca())
        ruvedtest::write_file(scratch(authority_file), platform_.ca()->ca_pem());
    ruvedtest::FakeAccount wanted;
    wanted.login = "bench";
    wanted.password = "bench pass";
    const ruvedtest::FakeAccount account = platform_.add_account(wanted);
    author_ = account.id;
    language_ = account.language;
    const std::uint64_t root = account.roots.front();
    work_ = platform_.tree().add_folder(root, "Work", account.id);
    task_folder_ = home_.root() + "/Ruved";
    const std::string& task_folder = task_folder_;
    // wait_all_present looks for the files under this path, so it must match the layout the
    // program creates inside the task folder, including the name of the account's first root.
    sync_folder_ = task_folder + "/Espace entreprise/" + platform_.tree().node(root)->name + "/Work";
    std::filesystem::create_directories(task_folder);
    const std::string threads = std::to_string(transfers);
    // One count feeds both thread settings: 4 transfers give "presync_thread":4 and
    // "sync_thread":4.
    platform_.set_public_config("{\"features\":{\"lock_read\":false},\"tolvane\":{\"rights\":false,"
                                "\"presync_thread\":" +
                                threads + ",\"sync_thread\":" + threads + "},\"config\":{}}");

    configurationmanager::dispose();
    userconfig stored;
    stored.apiHost = platform_.host();
    stored.port = platform_.port();
    stored.useSsl = platform_.tls();
    stored.accountid = account.id;
    stored.username = account.login;
    token_ = platform_.sign_in(account.id);
    stored.access_token = token_;
    stored.helper = false;
    databasesynchronisation* facade = databasesynchronisation::get_instance();
    syncjob task;
    task.local_folder = task_folder;
    task.remote_folder_id = static_cast<long long>(root);
    if (!facade->set_config(&stored))
        std::fprintf(stderr, "the client's configuration could not be written\n");
    else {
        task_id_ = facade->addTask(task);
        // The folders need the id that addTask returned, and an id of 0 or less skips them, so
        // configured_ becomes true only when both writes worked.
        configured_ = task_id_ > 0 && facade->addSyncFolders(task_id_, {static_cast<long long>(work_)});
        if (!configured_)
            std::fprintf(stderr, "the client's task could not be written\n");
    }
    // The program opens the databases itself.
    databasesynchronisation::dispose();
    configurationmanager::dispose();
}

// Members are destroyed after this body, so the program is ended while its platform and home
// folder still exist.
client_process::~client_process()
{
    stop();
}

// Turns the paths into one flat list in which a file names its folder by position. "d0/f0.bin" and
// "d0/f1.bin" give the entries d0, f0.bin, f1.bin, both files with parent_entry 0. Each path needs
// a slash, and a folder always comes before its files.
bool client_process::add_files(const std::vector<bench_file>& files)
{
    std::vector<ruvedtest::BulkNode> nodes;
    std::map<std::string, long long> folders; // name -> entry
    for (const bench_file& file : files) {
        const auto slash = file.path.find('/');
        const std::string folder = file.path.substr(0, slash);
        if (!folders.count(folder)) {
            ruvedtest::BulkNode entry;
            entry.parent = work_;
            entry.name = folder;
            // The size before push_back is the index the folder is about to get.
            folders[folder] = static_cast<long long>(nodes.size());
            nodes.push_back(entry);
        }
        ruvedtest::BulkNode entry;
        entry.parent_entry = folders[folder];
        entry.folder = false;
        entry.name = file.path.substr(slash + 1);
        entry.content = file.content;
        nodes.push_back(std::move(entry));
    }
    const std::vector<std::uint64_t> ids = platform_.tree().add_bulk(nodes, author_);
    // An id of 0 marks an entry that was not created; a single one makes the whole call fail.
    return std::find(ids.begin(), ids.end(), 0u) == ids.end();
}

bool client_process::wait_all_present(const std::vector<bench_file>& files, std::chrono::milliseconds limit)
{
    // A pass stops at the first file still missing: the files come roughly
    // in their order, and looking at all of them every 20 ms would take a
    // core of its own at 10,000 files.
    std::size_t arrived = 0;
    // Also true once the program is no longer running, so that a crash does not use up the whole
    // limit. The return below therefore checks the count again. The counter is captured by
    // reference and keeps its place between polls.
    const auto present = [&] {
        while (arrived < files.size()) {
            std::error_code error;
            const bench_file& file = files[arrived];
            const auto size = std::filesystem::file_size(sync_folder_ + "/" + file.path, error);
            // A file still being written may exist with a smaller size, so existence alone is not
            // enough. The content is not compared.
            if (error || size != file.content.size())
                break;
            ++arrived;
        }
        return arrived == files.size() || !running();
    };
    return wait_until(present, limit) && arrived == files.size();
}

bool client_process::start()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    if (platform_.ca())
        environment.insert("SSL_CERT_FILE", QString::fromStdString(scratch(authority_file)));
    program_.setProcessEnvironment(environment);
    program_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    program_.setStandardOutputFile(QProcess::nullDevice());
    // A tool that runs the program in its own process ("valgrind --tool=massif")
    // may be put in front of it, for looking at where its memory goes.
    QStringList command =
        QString::fromLocal8Bit(std::getenv("RUVED_BENCH_WRAPPER") ? std::getenv("RUVED_BENCH_WRAPPER") : "")
            .split(' ', Qt::SkipEmptyParts);
    command << RUVED_APP_PATH;
    // Without a wrapper the list holds just the program, and no arguments remain. With "valgrind
    // --tool=massif", valgrind is started with "--tool=massif" and the program's path as
    // arguments. The list is passed by reference, so the call sees it after takeFirst.
    program_.start(command.takeFirst(), command);
    return program_.waitForStarted(30000);
}

pid_t client_process::pid() const
{
    const auto started = static_cast<pid_t>(program_.processId());
    if (!std::getenv("RUVED_BENCH_WRAPPER") || started <= 0)
        return started;
    // A wrapper that runs the program in its own process (valgrind) has no child.
    const std::string children = ruvedtest::read_file("/proc/" + std::to_string(started) + "/task/" +
                                                      std::to_string(started) + "/children");
    // The file lists child ids separated by spaces; strtol takes the first and gives 0 for an
    // empty text, which falls back to the started process.
    const long child = std::strtol(children.c_str(), nullptr, 10);
    return child > 0 ? static_cast<pid_t>(child) : started;
}

// A program that is not running counts as ended and gives true. After 60 s without an end it is
// killed, and the result stays false even though it is gone by then.
bool client_process::stop()
{
    bool ended = true;
    if (running()) {
        ::kill(pid(), SIGTERM);
        ended = program_.waitForFinished(60000);
        if (!ended) {
            program_.kill();
            program_.waitForFinished(30000);
        }
    }
    // The program's log outlives the home folder when asked for.
    if (const char* keep_to = std::getenv("RUVED_BENCH_LOG"))
        ruvedtest::write_file(keep_to, ruvedtest::read_file(filesystem::get_default_log_file_location()));
    return ended;
}

// Requests are grouped by method and path, without the query and with each run of digits replaced
// by N: "/api/file/12/download?a=1" and "/api/file/345/download" count as one kind. A first past
// the end gives an empty text.
std::string client_process::request_summary(std::size_t first, std::size_t kinds) const
{
    std::map<std::string, std::size_t> counts;
    const std::vector<ruvedtest::RecordedRequest> all = platform_.requests();
    for (std::size_t i = first; i < all.size(); ++i) {
        std::string kind = all[i].method + " " + all[i].target.substr(0, all[i].target.find('?'));
        // Ids and event numbers counted together.
        for (std::size_t at = kind.find_first_of("0123456789"); at != std::string::npos;
             at = kind.find_first_of("0123456789", at + 1)) {
            const std::size_t end = kind.find_first_not_of("0123456789", at);
            kind.replace(at, (end == std::string::npos ? kind.size() : end) - at, "N");
        }
        ++counts[kind];
    }
    std::vector<std::pair<std::size_t, std::string>> sorted;
    for (const auto& entry : counts)
        sorted.emplace_back(entry.second, entry.first);
    // Reverse iterators sort the largest count first; equal counts come in reverse order of name.
    std::sort(sorted.rbegin(), sorted.rend());
    std::string out;
    for (std::size_t i = 0; i < sorted.size() && i < kinds; ++i)
        out += (i ? ", " : "") + sorted[i].second + " x" + std::to_string(sorted[i].first);
    return out;
}

double synchronise_and_restart(client_process& client, const std::vector<bench_file>& files,
                               std::chrono::minutes limit)
{
    if (!client.configured() || !client.add_files(files))
        return -1;
    const auto start = std::chrono::steady_clock::now();
    if (!client.start() || !client.wait_all_present(files, limit)) {
        std::fprintf(stderr, "the first synchronisation did not end in time\n");
        return -1;
    }
    // Taken before the settling and the restart, so neither is part of the result.
    const double seconds = seconds_since(start);
    // Its last records written, the client stops as a user would stop it.
    if (wait_settled(client.pid(), std::chrono::seconds(5), 0.05, limit) < 0 || !client.stop() ||
        !client.start())
        return -1;
    return seconds;
}

// Compares the CPU time at both ends of a window and repeats until one is quiet. The result
// includes that last window, so it is never shorter than one. The deadline is checked only between
// windows, and the wait may pass it by up to a window.
double wait_settled(pid_t pid, std::chrono::seconds window, double share, std::chrono::minutes limit)
{
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        const double before = cpu_seconds(pid);
        std::this_thread::sleep_for(window);
        const double after = cpu_seconds(pid);
        if (before < 0 || after < 0)
            return -1;
        if (after - before < share * static_cast<double>(window.count()))
            return seconds_since(start);
    }
    return -1;
}

bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit,
                std::chrono::milliseconds step)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // The condition comes before the deadline, so one that already holds succeeds even with a
    // limit of zero, and it gets a last look after the final sleep.
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(step);
    }
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double cpu_seconds(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(in, line))
        return -1;
    // The command name may hold spaces: fields are counted after its ')'.
    const auto close = line.rfind(')');
    if (close == std::string::npos)
        return -1;
    // Skipping ") " makes the first word field 3, hence the start of index. Fields 14 and 15 are
    // clock ticks: 250 + 50 at 100 ticks a second give 3.0 s.
    std::istringstream fields(line.substr(close + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    for (int index = 3; fields >> field; ++index) {
        if (index == 14)
            user = std::stoull(field);
        else if (index == 15) {
            system = std::stoull(field);
            return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
        }
    }
    return -1;
}

long status_kib(pid_t pid, const std::string& key)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return std::strtol(line.c_str() + key.size() + 1, nullptr, 10);
    return -1;
}

void run_probe(pid_t pid, const char* moment)
{
    const char* probe = std::getenv("RUVED_BENCH_PROBE");
    if (!probe)
        return;
    std::fprintf(stderr, "probe %s\n", moment);
    const std::string command = std::string(probe) + " " + std::to_string(pid) + " " + moment;
    // system returns when the command has ended, so the benchmark stands still during the probe
    // while the client runs on.
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "the probe failed: %s\n", command.c_str());
}

double percentile(std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    // Rounds to the nearest rank without interpolating: for 10 values, 0.99 gives 0.99 * 9 + 0.5 =
    // 9.41, so index 9, the largest. The values are a copy, so sorting leaves the caller's order
    // alone.
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

} // namespace clientbench
