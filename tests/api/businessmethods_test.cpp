#include "MiscClasses/containerkeys.h"
#include "MiscClasses/msgdispatch.h"
#include "api/apimanager.h"
#include "api/businessmethods.h"
#include "ipc/externalconfig.h"
#include "model/FileInfoCustom.h"
#include "model/FolderInfoCustom.h"
#include "model/folders_manager.h"
#include "model/rawevents.h"
#include "storage/configurationmanager.h"
#include "tests/support/folder_tree_builders.h"
#include "tests/support/loopback_listener.h"
#include "tests/support/temp_env.h"

#include <atomic>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>

namespace RUVED_UNITY_ID {

namespace {

using namespace std::chrono_literals;
using message = genericcontainer<std::string>;

// ---- The running instance's command server ----

class BringToFrontTest : public ::testing::Test
{
protected:
    ruvedtest::FakeHome home;
};

TEST_F(BringToFrontTest, RunningInstanceReceivesExactlyTheShowLine)
{
    ruvedtest::LoopbackListener listener;
    ASSERT_TRUE(listener.listening());
    // The method learns the port from this setting, so it has to be written before the call, with
    // the listener already accepting.
    ASSERT_TRUE(externalconfig::set_tcp_server_port(listener.port()));
    businessmethods::bring_other_instance_to_front();
    ASSERT_TRUE(listener.wait_for(1, 5s));
    // Compares the whole list: one message, ended by a newline, and nothing before or after it.
    EXPECT_EQ(listener.received(), std::vector<std::string>{"b|\n"});
}

TEST_F(BringToFrontTest, WithoutPortFileNoConnectionIsMade)
{
    ruvedtest::LoopbackListener listener;
    ASSERT_TRUE(listener.listening());
    // The listener stays up, so a connection made in spite of the missing port would be seen.
    externalconfig::delete_tcp_server_port();
    businessmethods::bring_other_instance_to_front();
    // That nothing arrives can only be shown by waiting; the 300 ms are spent in full whenever the
    // test passes.
    EXPECT_FALSE(listener.wait_for(1, 300ms));
}

TEST_F(BringToFrontTest, NobodyListeningEndsQuietly)
{
    // A port is on record but nobody accepts on it, as when an instance ended without removing its
    // entry.
    ASSERT_TRUE(externalconfig::set_tcp_server_port(ruvedtest::unused_loopback_port()));
    const auto start = std::chrono::steady_clock::now();
    businessmethods::bring_other_instance_to_front();
    // The refused connection must end the call soon, since it runs while the second instance is
    // starting; an exception would fail the test as well.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
}

// ---- The password-reset exchange ----

class PasswordResetTest : public ::testing::Test
{
protected:
    // The bus outlives each test, so a message left there would be taken for a request or an
    // answer of the next one. Passing true takes the messages off the bus, after which they have
    // to be deleted here.
    ~PasswordResetTest() override
    {
        msgdispatch* bus = msgdispatch::get_instance();
        for (message* m : bus->get(containerkeys::MSG_RESET_PASSWD, true))
            delete m;
        for (message* m : bus->get(containerkeys::MSG_RESET_PASSWD_RESP, true))
            delete m;
    }

    // Plays the GUI: takes the request off the bus and answers it.
    static std::thread gui_answering(bool answer, bool echo_id = true)
    {
        // Both flags are captured by value because the thread goes on running after this function
        // has returned.
        return std::thread([answer, echo_id] {
            msgdispatch* bus = msgdispatch::get_instance();
            std::list<message*> requests = bus->take_waiting(containerkeys::MSG_RESET_PASSWD, 10s);
            // In a thread, ASSERT leaves just this lambda. No reply is then posted, and the asking
            // side runs into its own time limit.
            ASSERT_EQ(requests.size(), 1u);
            auto* reply = new message();
            reply->set(containerkeys::MSG_RESET_PASSWD_RESP, answer);
            if (echo_id)
                reply->set(businessmethods::reset_request_id_key,
                           requests.front()->get<unsigned long long>(businessmethods::reset_request_id_key));
            // The request is read for the last time here; its id was copied into the reply before
            // the delete that follows.
            EXPECT_EQ(requests.front()->get<int>(containerkeys::MSG_RESET_PASSWD), 1);
            delete requests.front();
            bus->add(reply);
        });
    }

    // Posts an answer without a request to go with it. With nullopt the id is left out altogether,
    // which differs from sending the id 0.
    static void post_answer(bool answer, std::optional<unsigned long long> id)
    {
        auto* reply = new message();
        reply->set(containerkeys::MSG_RESET_PASSWD_RESP, answer);
        if (id)
            reply->set(businessmethods::reset_request_id_key, *id);
        msgdispatch::get_instance()->add(reply);
    }
};

TEST_F(PasswordResetTest, EndsOnTheAnswer)
{
    for (const bool answer : {true, false}) {
        std::thread gui = gui_answering(answer);
        EXPECT_EQ(businessmethods::ask_password_reset(10s), answer);
        // Joined in each round: destroying a std::thread that is still joinable ends the program,
        // and the next round starts a new one.
        gui.join();
    }
}

TEST_F(PasswordResetTest, AnswerWithoutRequestIdIsAccepted)
{
    std::thread gui = gui_answering(true, false);
    EXPECT_TRUE(businessmethods::ask_password_reset(10s));
    gui.join();
}

TEST_F(PasswordResetTest, AnswerLeftBeforeTheRequestIsDiscarded)
{
    // The leftover says yes and the GUI says no, so a result of true would betray that the old
    // answer had been used.
    post_answer(true, std::nullopt);
    std::thread gui = gui_answering(false);
    EXPECT_FALSE(businessmethods::ask_password_reset(10s));
    gui.join();
    EXPECT_TRUE(msgdispatch::get_instance()->get(containerkeys::MSG_RESET_PASSWD_RESP, false).empty());
}

TEST_F(PasswordResetTest, LateAnswerToAnEarlierRequestIsDiscarded)
{
    std::thread gui([] {
        msgdispatch* bus = msgdispatch::get_instance();
        std::list<message*> requests = bus->take_waiting(containerkeys::MSG_RESET_PASSWD, 10s);
        ASSERT_EQ(requests.size(), 1u);
        const auto id = requests.front()->get<unsigned long long>(businessmethods::reset_request_id_key);
        delete requests.front();
        // Again the wrong answer is the opposite of the right one: taking the stale yes would make
        // the result true.
        post_answer(true, id - 1); // stale: meant for the request before
        // Gives the waiting thread time to wake for the stale answer alone, so that it has to go
        // back to waiting instead of finding both at once.
        std::this_thread::sleep_for(50ms);
        post_answer(false, id);
    });
    EXPECT_FALSE(businessmethods::ask_password_reset(10s));
    gui.join();
}

TEST_F(PasswordResetTest, EndsOnTheTimeLimitAndWithdrawsTheRequest)
{
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(businessmethods::ask_password_reset(200ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, 200ms);
    // Far above the 200 ms limit, to leave room for a slow machine while still catching a wait
    // that does not end.
    EXPECT_LT(waited, 5s);
    // A request that timed out must not stay on the bus, or a GUI looking later would ask the user
    // about something nobody waits for.
    EXPECT_TRUE(msgdispatch::get_instance()->get(containerkeys::MSG_RESET_PASSWD, false).empty());
}

TEST_F(PasswordResetTest, TwoThreadsAskingTogetherEachGetTheirOwnAnswer)
{
    // Both requests are on the bus before the GUI looks, as within one
    // refresh; the GUI answers each by its id.
    std::atomic<int> results[2] = {{-1}, {-1}};
    std::thread askers[2];
    // The index is captured by value because the loop changes it while the first thread is
    // starting. Each thread writes its own slot: 1 for yes, 0 for no or for the time limit.
    for (int i = 0; i < 2; ++i)
        askers[i] =
            std::thread([&results, i] { results[i] = businessmethods::ask_password_reset(3s) ? 1 : 0; });
    msgdispatch* bus = msgdispatch::get_instance();
    std::list<message*> requests;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // One call may bring a single request or both, so they are collected until two are there. The
    // short wait of 100 ms lets the 10 s deadline be looked at in between.
    while (requests.size() < 2 && std::chrono::steady_clock::now() < deadline) {
        for (message* m : bus->take_waiting(containerkeys::MSG_RESET_PASSWD, 100ms))
            requests.push_back(m);
    }
    ASSERT_EQ(requests.size(), 2u);
    std::vector<unsigned long long> ids;
    for (message* m : requests) {
        ids.push_back(m->get<unsigned long long>(businessmethods::reset_request_id_key));
        delete m;
    }
    // Both answers wait on the bus together: the thread that wakes first
    // must leave the other's.
    post_answer(true, ids[1]);
    // The answers are posted in the reverse order of the requests, so the first one on the bus may
    // well belong to the other thread.
    post_answer(true, ids[0]);
    for (std::thread& asker : askers)
        asker.join();
    // Needs a yes. A thread whose answer had been taken or dropped by the other would run into its
    // 3 s limit and store 0.
    EXPECT_EQ(results[0].load(), 1);
    EXPECT_EQ(results[1].load(), 1);
    EXPECT_TRUE(bus->get(containerkeys::MSG_RESET_PASSWD_RESP, false).empty()) << "nothing left behind";
}

TEST_F(PasswordResetTest, OnlyStaleAnswersStillEndOnTheLimit)
{
    std::thread gui([] {
        // Five answers at 20 ms intervals spread over about 100 ms, well inside the 300 ms limit.
        // Each says yes, so accepting one would give true, and none of them may start the waiting
        // time anew.
        for (int i = 0; i < 5; ++i) {
            post_answer(true, 0); // no request ever has id 0
            std::this_thread::sleep_for(20ms);
        }
    });
    EXPECT_FALSE(businessmethods::ask_password_reset(300ms));
    gui.join();
}

// ---- Pruning trees by raw events ----

FolderInfoCustom* add_folder(FolderInfoCustom* parent, long long id, const std::string& name)
{
    // The shared builder takes the name before the id; this wrapper turns the two round so that
    // the trees below read as id, then name.
    return ruvedtest::add_folder(parent, name, id);
}

FileInfoCustom* add_file(FolderInfoCustom* parent, long long id, const std::string& name)
{
    return ruvedtest::add_file(parent, name, id);
}

class PruneTest : public ::testing::Test
{
protected:
    PruneTest()
    {
        // Both roots have the same id, as the two views of one folder. The member initialisers
        // below have already created the trees when this body runs.
        local->id = 1;
        remote->id = 1;
    }
    // Takes ownership of the event and frees it after the call, so the method may neither delete
    // the event nor keep a pointer to it. "/base" is the path that both roots stand for.
    void run(raweventbase* event)
    {
        std::unique_ptr<raweventbase> owned(event);
        businessmethods::remove_elements_existing_in_events("/base", local.get(), remote.get(), {event});
    }
    static rawremoteevent* remote_event(int type, long long target)
    {
        auto* event = new rawremoteevent();
        event->type = type;
        event->target_id = target;
        return event;
    }

    std::unique_ptr<FolderInfoCustom> local = std::make_unique<FolderInfoCustom>();
    std::unique_ptr<FolderInfoCustom> remote = std::make_unique<FolderInfoCustom>();
};

TEST_F(PruneTest, LocalCreationUnderAFolderKnownOnlyLocally)
{
    FolderInfoCustom* b = add_folder(add_folder(local.get(), 10, "a"), 11, "b");
    add_file(b, 12, "c.txt");
    add_file(b, 13, "d.txt");
    // A file of the same name in an unrelated remote folder. It must survive, which shows that the
    // event is matched by its path and not by the name alone.
    add_file(add_folder(remote.get(), 20, "other"), 21, "c.txt");
    run(new rawlocalevent("/base/a/b/c.txt", raweventtype::created_local, 1));
    ASSERT_EQ(b->files.size(), 1u);
    EXPECT_EQ(b->files[0]->name, "d.txt");
    EXPECT_EQ(remote->folders[0]->files.size(), 1u);
}

TEST_F(PruneTest, LocalCreationOfAFolderRemovesItFromBothTrees)
{
    add_folder(add_folder(local.get(), 10, "a"), 11, "new");
    add_folder(add_folder(remote.get(), 10, "a"), 11, "new");
    // The event does not say whether its path is a file or a folder, and although it is a local
    // one, the remote tree loses the folder too.
    run(new rawlocalevent("/base/a/new", raweventtype::created_local, 1));
    EXPECT_TRUE(local->folders[0]->folders.empty());
    EXPECT_TRUE(remote->folders[0]->folders.empty());
}

TEST_F(PruneTest, RemoteCreationsAreFoundByIdInBothTrees)
{
    // The id is larger than 32 bits can hold: cut to 32 bits, 5000000001 would become 705032705
    // and the file would not be found.
    add_file(add_folder(remote.get(), 10, "a"), 5000000001LL, "f");
    add_file(add_folder(local.get(), 10, "a"), 5000000001LL, "f");
    // This folder exists in the remote tree alone; its absence from the local one must not stop
    // the removal.
    add_folder(add_folder(remote.get(), 30, "x"), 31, "y");
    run(remote_event(raweventtype::created_remote_file, 5000000001LL));
    run(remote_event(raweventtype::created_remote_folder, 31));
    EXPECT_TRUE(remote->folders[0]->files.empty());
    EXPECT_TRUE(local->folders[0]->files.empty());
    EXPECT_TRUE(remote->folders[1]->folders.empty());
}

TEST_F(PruneTest, UnknownTargetsAndOtherTypesChangeNothing)
{
    add_file(add_folder(remote.get(), 10, "a"), 12, "f");
    run(remote_event(raweventtype::created_remote_file, 999));
    // Names a file that does exist, so the type of the event is all that keeps it in the tree.
    run(remote_event(raweventtype::deleted_remote_file, 12));
    run(remote_event(raweventtype::created_remote_folder, 1)); // the root itself stays
    ASSERT_EQ(remote->folders.size(), 1u);
    EXPECT_EQ(remote->folders[0]->files.size(), 1u);
}

TEST(PruneNullTrees, EitherTreeMayBeMissing)
{
    FolderInfoCustom local;
    local.id = 1;
    add_file(&local, 12, "f");
    // The event lives on the stack, which is why this test calls the method itself and does not go
    // through a helper that frees it.
    rawlocalevent event("/base/f", raweventtype::created_local, 1);
    businessmethods::remove_elements_existing_in_events("/base", &local, nullptr, {&event});
    EXPECT_TRUE(local.files.empty());
    // With both trees null there is nothing to prune, and the call must simply return.
    businessmethods::remove_elements_existing_in_events("/base", nullptr, nullptr, {&event});
}

// ---- Disconnection ----

TEST(Disconnection, DropsTheConnectionAndRefreshesTheCallersCopy)
{
    ruvedtest::FakeHome home;
    apimanager* manager = apimanager::get_instance();
    apifunctions api;
    // A token that the manager does not have, so the comparison below shows that the caller's copy
    // was overwritten; the account id above serves the same purpose.
    api.set_token("stale-token");
    accountinfos account;
    account.id = "someone";
    businessmethods::handle_disconnection(*manager, *configurationmanager::get_instance(), api, &account);
    EXPECT_EQ(manager->get_connection_state(),
              static_cast<unsigned int>(brinx::connectionstate::disconnected));
    EXPECT_EQ(api.get_token(), manager->get_api().get_token());
    EXPECT_EQ(account.id, manager->get_account().id);
    // The account is optional: a caller without a copy of its own passes null.
    businessmethods::handle_disconnection(*manager, *configurationmanager::get_instance(), api, nullptr);
    apimanager::dispose();
}

} // namespace

// ---- Link preparations from local paths ----

class LinkPreparationTest : public ::testing::Test
{
protected:
    LinkPreparationTest()
    {
        // Disk and trees agree: doc.txt is file 501 and Folder is folder 502 in both trees. They
        // are filled before the manager takes them over, because the move leaves the pointers here
        // empty.
        ruvedtest::write_file(base.child("doc.txt"), "content");
        boost_create(base.child("Folder"));
        auto local = std::make_unique<FolderInfoCustom>();
        auto remote = std::make_unique<FolderInfoCustom>();
        local->id = remote->id = 500;
        add_file(local.get(), 501, "doc.txt");
        add_file(remote.get(), 501, "doc.txt");
        add_folder(local.get(), 502, "Folder");
        add_folder(remote.get(), 502, "Folder");
        folders_manager::get_instance()->add_manager(task, base.path(), std::move(local), std::move(remote));
    }
    ~LinkPreparationTest() override
    {
        // The manager entry and the installed reader are global, so both are taken back here, even
        // when a test stopped at a failed ASSERT.
        folders_manager::get_instance()->remove_manager(task);
        businessmethods::file_versions_reader_slot().install(nullptr);
    }
    // A function of its own because ASSERT returns from the function it stands in, which a
    // constructor does not allow.
    static void boost_create(const std::string& path) { ASSERT_EQ(::mkdir(path.c_str(), 0700), 0); }

    const int task = 77;
    ruvedtest::TempDir base;
    apifunctions api;
};

TEST_F(LinkPreparationTest, VersionMatchingTheLocalFileIsFoundButNoLinkIsMade)
{
    std::vector<long long> asked;
    class recorded_versions : public businessmethods::file_versions_reader
    {
    public:
        explicit recorded_versions(std::vector<long long>& asked) : asked(asked) {}
        std::list<FileInfoCustom*>* read(apifunctions&, long long id) override
        {
            asked.push_back(id);
            auto* versions = new std::list<FileInfoCustom*>();
            // Version 9002 has the hash of the text that the fixture wrote to doc.txt and 9001 has
            // another, so exactly one version matches the local file.
            for (const auto& [version, hash] : {std::pair<long long, std::string>{9001, "other"},
                                                {9002, "9a0364b9e99bb480dd25e1f0284c8555"}}) {
                auto* file = new FileInfoCustom();
                file->id = version;
                file->hash = hash;
                versions->push_back(file);
            }
            return versions;
        }
        std::vector<long long>& asked;
    };
    businessmethods::file_versions_reader_slot().install(std::make_shared<recorded_versions>(asked));
    std::list<dlinkinfos*> links;
    // A known file, a folder and a path that does not exist, in one call. Just the first leads to
    // a request for versions, and without any link made the result is false.
    EXPECT_FALSE(businessmethods::generate_dlink_from_local_files(
        {base.child("doc.txt"), base.child("Folder"), base.child("missing.txt")}, task, api, "", "", "", 0,
        links));
    EXPECT_EQ(asked, std::vector<long long>{501}); // only the regular file known on the platform
    EXPECT_TRUE(links.empty());
}

TEST_F(LinkPreparationTest, UnknownTaskOrFolderGivesFalse)
{
    ulink_infos* link = nullptr;
    // Three calls: a folder that both trees know, a task number that was not registered, and a
    // regular file in place of a folder. All of them give false, and the pointer has to stay null
    // throughout.
    EXPECT_FALSE(
        businessmethods::generate_ulink_from_local_folder(base.child("Folder"), task, api, "", "", &link));
    EXPECT_FALSE(
        businessmethods::generate_ulink_from_local_folder(base.child("Folder"), 999, api, "", "", &link));
    EXPECT_FALSE(
        businessmethods::generate_ulink_from_local_folder(base.child("doc.txt"), task, api, "", "", &link));
    EXPECT_EQ(link, nullptr);
    std::list<dlinkinfos*> links;
    EXPECT_FALSE(businessmethods::generate_dlink_from_local_files({base.child("doc.txt")}, 999, api, "", "",
                                                                  "", 0, links));
}

} // namespace RUVED_UNITY_ID
