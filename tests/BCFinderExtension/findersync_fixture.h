/*
 * Puts a real FinderSync between two doubles: a host that records the calls it gets and a scripted
 * program whose requests end in answer(). A test fills in folders and statuses, calls start(),
 * acts on the finder and then reads the host or the log. Time is split in two: now is the clock
 * the finder reads and moves only through advance(), while delayed work runs on the queues' shared
 * timeline. Call settle() before checking that something did not happen.
 */
#pragma once
// The extension driven by a recording file manager, against a program side
// that answers as the test sets: folder, statuses per path, menu, actions.
#include "BCFinderExtension/FinderSync.h"
#include "BCFinderExtension/RecordingFinderHost.h"
#include "ipc/appgrouplines.h"
#include "tests/BCFinderExtension/extension_log.h"
#include "tests/BCFinderExtension/scripted_program.h"
#include "tests/BCFinderExtension/silence_limits.h"
#include "tests/BCFinderExtension/skipping_queues.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <QDir>

#include <atomic>
#include <map>

namespace extensiontest {

class FinderSyncTest : public ::testing::Test
{
protected:
    using clock = FinderSync::clock;

    // Only the program is started here. The finder is left to start(), so a test can first set
    // statuses and lay out files for the first sweep.
    void SetUp() override
    {
        folder = home.home() + "/Sync";
        ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder)));
        programFolder = folder;
        program = std::make_unique<scripted_program>(
            [this](const QJsonObject& request) { return answer(request); });
    }
    // Lets go of the finder while the host, the queues and the program it uses are still there.
    void TearDown() override { finder.reset(); }

    // Runs for the program's side while the test may be changing the same fields, hence the mutex.
    std::string answer(const QJsonObject& request)
    {
        const std::string command = request.value("command").toString().toStdString();
        std::vector<std::string> paths;
        for (const QJsonValue path : request.value("paths").toArray())
            paths.push_back(appgrouplines::unescape_path(path.toString().toStdString()));
        std::lock_guard<std::mutex> guard(mutex);
        if (command == "getFolderToMonitor") {
            ++folderRequests;
            if (folderDelay.count() > 0) {
                // Answered late, to see requests overlap.
                mutex.unlock();
                // The mutex is free during the pause, so a second request can enter and be
                // counted. It must be locked again before the return, because the guard will
                // unlock it.
                std::this_thread::sleep_for(folderDelay);
                mutex.lock();
            }
            return programFolder;
        }
        if (command == "getFileStatus") {
            // Only the first path is looked at. A path without an entry of its own gets the
            // default status.
            const auto found = statuses.find(paths.at(0));
            return found == statuses.end() ? defaultStatus : found->second;
        }
        if (command == "getMenus")
            return menuReply;
        if (command == "sendAction") {
            // The action's whole argument arrives as a single path, for example "1|/a;/b", and is
            // kept in that form after unescaping.
            actions.push_back(paths.at(0));
            return "OK";
        }
        return "";
    }

    // Starts the extension and waits until it monitors the program's folder.
    void start(extension_time_limits limits = extension_time_limits())
    {
        finder = create(limits);
        finder->setClock([this] { return clock::time_point(clock::duration(now.load())); });
        ASSERT_TRUE(waitMonitoring(folder));
        // The sweep that follows a switch is over.
        settle();
    }
    std::shared_ptr<FinderSync> create(extension_time_limits limits)
    {
        return FinderSync::create(host, main, global, std::make_unique<CommunicationManager>(limits));
    }
    bool waitMonitoring(const std::string& wanted)
    {
        // Both sides must agree: the host was given exactly this one directory and the finder has
        // taken it as its folder. Either may come first.
        return host.waitFor(
            [&](const RecordingFinderHost& h) {
                return h.directories() == std::set<std::string>{wanted} &&
                       finder->monitoredFolder() == wanted;
            },
            std::chrono::seconds(5));
    }
    bool waitBadge(const std::string& path, const std::string& badge,
                   std::chrono::milliseconds limit = std::chrono::seconds(5))
    {
        return host.waitFor([&](const RecordingFinderHost& h) { return h.badge(path) == badge; }, limit);
    }
    void setStatus(const std::string& path, const std::string& reply)
    {
        std::lock_guard<std::mutex> guard(mutex);
        statuses[path] = reply;
    }
    // The step is converted to the clock's own ticks, the unit in which now is kept.
    void advance(std::chrono::milliseconds step) { now += clock::duration(step).count(); }
    std::vector<std::string> seenActions()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return actions;
    }
    // Everything queued so far has run (delayed work included).
    void settle()
    {
        // Each queue may post to the other: drain until both stay idle.
        for (int round = 0; round < 20; ++round) {
            ASSERT_TRUE(global.drain(std::chrono::seconds(10)));
            ASSERT_TRUE(main.drain(std::chrono::seconds(10)));
            // Draining main may have posted to global again, so both are asked once more without
            // waiting, and another round follows if either is busy. A failed assertion leaves only
            // settle(), not the test that called it.
            if (global.drain(std::chrono::milliseconds(0)) && main.drain(std::chrono::milliseconds(0)))
                return;
        }
        FAIL() << "the extension's queues never came to rest";
    }

    ruvedtest::FakeHome home;
    log_capture log;
    std::string folder;

    std::mutex mutex;
    std::string programFolder;
    std::map<std::string, std::string> statuses;
    // Status ok and no lock, which shows as setChecked for each path the test did not set.
    std::string defaultStatus = "1 1";
    std::string menuReply;
    std::vector<std::string> actions;
    int folderRequests = 0;
    std::chrono::milliseconds folderDelay{0};

    std::unique_ptr<scripted_program> program;
    // Starts at one hour and not at zero, so times a few seconds back stay positive.
    std::atomic<clock::rep> now{clock::duration(std::chrono::hours(1)).count()};
    RecordingFinderHost host;
    // The extension's delays pass at once while nothing else can happen.
    SkippingTimeline timeline;
    SkippingTimeline::Queue main{timeline, 1};
    SkippingTimeline::Queue global{timeline, 4};
    // Declared last and so destroyed first, before the queues and the host it was created with.
    std::shared_ptr<FinderSync> finder;
};

} // namespace extensiontest
