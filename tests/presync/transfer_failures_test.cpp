// The ways an upload or a download ends without the file sent or fetched,
// each made by the fake platform's answers: what the handler returns, the
// badge it leaves, the event number it keeps, the error it records for the
// user and the follow-up it queues.

#include "MiscClasses/threadinterruptions.h"
#include "errors/error_manager.h"
#include "http/connectionspeedmanager.h"
#include "model/brindlecovelocks.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/presync/transfer_fixture.h"
#include "tests/scenarios/tree_snapshot.h"
#include "tests/support/case_name.h"

#include <filesystem>

namespace RUVED_UNITY_ID {

using namespace pipelinetest;
using ruvedtest::FaultStep;

namespace {

const boost::thread::id test_thread = boost::this_thread::get_id();

class TransferFailures : public PresyncTransfers
{
protected:
    void TearDown() override
    {
        threadinterruptions::get_instance()->clear_thread(test_thread);
        error_manager::dispose();
        PresyncTransfers::TearDown();
    }

    // Queued and taken as a handler thread takes it, so that the queue can
    // aim a stop request at this thread while it runs.
    template <typename Event> Event* take(Event* event)
    {
        typed()->add_event(event);
        eventbase* taken = typed()->get_event(test_thread);
        EXPECT_EQ(event, taken);
        return event;
    }

    static bool recorded(const std::string& fragment)
    {
        for (const std::string& line : error_manager::get_instance()->summaries())
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }

    static bool waits(eventbase* event)
    {
        return event->has_infos() && event->get_infos()->exists(eventcommonbase::WAIT_END_DATE_KEY);
    }

    // "type:path:number" of the raw events queued now, taken.
    static std::vector<std::string> queued_raw()
    {
        return take_raw([](raweventbase* e) {
            if (const auto* local = dynamic_cast<const rawlocalevent*>(e))
                return std::to_string(local->type) + ":" + local->path + ":" +
                       std::to_string(local->event_id);
            const auto* r = dynamic_cast<const rawremoteevent*>(e);
            return std::to_string(r->type) + ":" + std::to_string(r->target_id) + ":" +
                   std::to_string(r->parent_id) + ":" + std::to_string(r->event_id);
        });
    }
};

// ---- Uploads ----

enum class Upset
{
    none,
    interrupted,      // the queue stops the upload while the platform checks it
    file_removed,     // the file goes while the platform checks it
    foreign_lock,     // someone else's platform lock is recorded for the file
    destination_gone, // the destination folder is gone from the platform
    quota_full,       // the task's root folder has no room left
};

struct UploadCase
{
    std::string name;
    std::string content;
    std::string method; // the route that answers `status` ("" none)
    std::string route;
    int status;
    Upset upset;
    action_status::action_status result;
    bool keeps_number;
    std::optional<FileStatus::FileStatus> badge;
    std::string logged;
    std::string error; // the user's error record ("" none)
    bool restarts;     // a local creation of the file is queued again
    bool waits;        // tried again 10 seconds later
};

[[maybe_unused]] void PrintTo(const UploadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PresyncUploadFailure : public TransferFailures, public ::testing::WithParamInterface<UploadCase>
{
};

TEST_P(PresyncUploadFailure, EndsAsItsAnswerSays)
{
    const UploadCase& c = GetParam();
    std::int64_t folder = root;
    std::string relative = "a.txt";
    if (c.upset == Upset::destination_gone) {
        folder = static_cast<std::int64_t>(
            fake.tree().add_folder(static_cast<std::uint64_t>(root), "Gone", account.id));
        relative = "Gone/a.txt";
    }
    make_file(relative, c.content);
    start_task();
    const std::string path = at(relative);
    if (c.upset == Upset::destination_gone) {
        ASSERT_TRUE(fake.tree().remove(static_cast<std::uint64_t>(folder), account.id));
    }
    if (c.upset == Upset::quota_full) {
        ASSERT_TRUE(fake.tree().set_quota(static_cast<std::uint64_t>(root), 0));
    }
    if (c.upset == Upset::foreign_lock) {
        ASSERT_TRUE(brindlecovelocks::get_instance()->lock(path, false, "bob", false));
    }
    FaultStep step = FaultStep::answer(c.status);
    if (c.upset == Upset::interrupted)
        step.before = [this, path] { typed()->interrupt_upload_task(path); };
    if (c.upset == Upset::file_removed)
        step.before = [path] { std::filesystem::remove(path); };
    if (!c.method.empty())
        fake.script_always(c.method, c.route, step);
    else if (step.before)
        fake.script_always("POST", "/api/sync/check", step);

    evuploadfile* upload = take(new evuploadfile(81, folder, path, task));
    EXPECT_EQ(c.result, handler.handle_upload_file_event(upload));

    EXPECT_EQ(c.keeps_number ? 81u : 0u, upload->event_number);
    EXPECT_EQ(c.badge, badge(path));
    EXPECT_EQ(c.waits, waits(upload));
    typed()->mark_as_done(upload, true);
    EXPECT_NE(std::string::npos, log_text().find(c.logged)) << c.logged;
    if (c.error.empty()) {
        EXPECT_TRUE(error_manager::get_instance()->summaries().empty());
    } else {
        EXPECT_TRUE(recorded(c.error)) << c.error;
    }
    EXPECT_EQ(c.restarts ? std::vector<std::string>{"0:" + path + ":0"} : std::vector<std::string>{},
              queued_raw());
    EXPECT_FALSE(on_platform("a.txt"));
    EXPECT_TRUE(internal_locks::get_instance()->is_free(path)) << "released on every way out";
}

const std::string check_route = "/api/sync/check";
constexpr auto offline = FileStatus::Offline;
constexpr auto abandoned = action_status::abandoned;

INSTANTIATE_TEST_SUITE_P(
    Table, PresyncUploadFailure,
    ::testing::Values(
        UploadCase{"RightsRefused", "x", "POST", check_route, 403, Upset::none, abandoned, false, offline,
                   "Le fichier n'a pas été envoyé à distance : droits insuffisants.", "", false, false},
        UploadCase{"LockedOnThePlatform", "x", "POST", check_route, 423, Upset::none, abandoned, false,
                   offline, "car le fichier distant est verrouillé par quelqu'un d'autre.", "", false, false},
        UploadCase{"QuotaExceededByTheFile", "x", "", "", 0, Upset::quota_full, abandoned, false, offline,
                   "car un problème d'espace/quota a été rencontré.",
                   "the platform folder's quota is reached", false, false},
        // An empty file exceeds no quota: nothing for the user to act on.
        UploadCase{"QuotaRefusalOfAnEmptyFile", "", "POST", "/api/file", 507, Upset::none, abandoned, false,
                   offline, "car un problème d'espace/quota a été rencontré.", "", false, false},
        UploadCase{"NameRefused", "x", "POST", check_route, 422, Upset::none, abandoned, false, offline,
                   "car il contient des caractères invalides.", "name refused by the platform: ", false,
                   false},
        UploadCase{"InterruptedFileKept", "x", "", "", 0, Upset::interrupted, abandoned, true,
                   FileStatus::Synchronizing, "Upload du fichier interrompu.", "", false, false},
        UploadCase{"BlockSendRefused", "x", "PUT", "/api/sync/upload/{key}", 500, Upset::none, abandoned,
                   true, FileStatus::Synchronizing, "Upload interrompu pour une raison inconnue (", "", false,
                   false},
        UploadCase{"NoFileBackForAFileDeleted", "x", "POST", check_route, 500, Upset::file_removed, abandoned,
                   true, std::nullopt, "Impossible d'uploader le fichier - Remis en file d'attente.", "",
                   false, false},
        UploadCase{"NoFileBackForAFileLockedBySomeoneElse", "x", "POST", check_route, 500,
                   Upset::foreign_lock, abandoned, true, offline, "Impossible d'uploader le fichier", "",
                   false, false},
        UploadCase{"NoFileBackForAGoneDestination", "x", "POST", check_route, 500, Upset::destination_gone,
                   abandoned, true, FileStatus::Synchronizing,
                   "Le traitement de l'événement reprendra à zéro.", "", true, false},
        UploadCase{"NoFileBackOtherwise", "x", "POST", check_route, 500, Upset::none, action_status::failed,
                   true, FileStatus::Synchronizing, "Impossible d'uploader le fichier", "", false, true}),
    ruvedtest::CaseName());

// ---- Downloads ----

enum class Hitch
{
    interrupted,      // the queue stops the download while the platform sends it
    parent_gone,      // the receiving folder is gone from the disk
    disk_full,        // no room on the disk for the file
    unreadable_lock,  // someone else's platform lock forbids reading
    other_normalised, // the local file's name is the remote one in another normalisation
};

struct DownloadCase
{
    std::string name;
    Hitch hitch;
    action_status::action_status result;
    bool keeps_number;
    std::string logged;
    std::string error;                           // the user's error record ("" none)
    bool restarts;                               // a remote creation of the file is queued again
    std::string received;                        // the local file that holds the platform's content ("" none)
    std::optional<FileStatus::FileStatus> badge; // of the target
};

[[maybe_unused]] void PrintTo(const DownloadCase& c, std::ostream* os)
{
    *os << c.name;
}

class PresyncDownloadFailure : public TransferFailures, public ::testing::WithParamInterface<DownloadCase>
{
protected:
    void TearDown() override
    {
        platform::services().set_free_space(saved_space);
        // The full disk paused the transfers until the room comes back.
        ConnectionSpeedManager::get_instance()->unpause_transfers();
        TransferFailures::TearDown();
    }

    std::shared_ptr<platform::free_space_service> saved_space = platform::services().free_space();
};

// The same name in its decomposed form (as a Mac writes it) and its
// composed one (as the platform keeps it).
const std::string decomposed = "cafe\xcc\x81.txt";
const std::string composed = "caf\xc3\xa9.txt";

TEST_P(PresyncDownloadFailure, EndsAsItsAnswerSays)
{
    const DownloadCase& c = GetParam();
    const bool normalised = c.hitch == Hitch::other_normalised;
    const long long id = platform_file(normalised ? composed : "r.txt", "remote");
    if (normalised) {
        // An older version of the same file, as last synchronised.
        make_file(decomposed, "older");
        cachetest::file(id, decomposed, local_.get(), scenariotest::md5_hex("older"));
    }
    start_task();
    std::string folder = base_;
    const std::string download_route = "/api/file/{id}/download";
    switch (c.hitch) {
    case Hitch::interrupted:
        fake.script_always("GET", download_route,
                           FaultStep::held([this, id] { typed()->interrupt_download_task(id); }));
        break;
    case Hitch::parent_gone:
        folder = at("Gone");
        break;
    case Hitch::disk_full: {
        auto full = std::make_shared<platform::fixed_free_space>();
        full->bytes = 1;
        platform::services().set_free_space(full);
        fake.script_always("GET", download_route, FaultStep::answer(500));
        break;
    }
    case Hitch::unreadable_lock: {
        fake.set_locks_always_sent(true);
        ruvedtest::NodeLock lock;
        lock.owner_id = "other";
        lock.owner = "Bob";
        lock.readable = false;
        ASSERT_TRUE(fake.tree().lock(static_cast<std::uint64_t>(id), lock, "other"));
        break;
    }
    case Hitch::other_normalised:
        break;
    }

    evdownloadfile* download = take(new evdownloadfile(91, folder, id, root, task));
    EXPECT_EQ(c.result, handler.handle_download_file_event(download));

    EXPECT_EQ(c.keeps_number ? 91u : 0u, download->event_number);
    const std::string target = c.hitch == Hitch::parent_gone ? at("Gone/r.txt")
                               : normalised                  ? at(decomposed)
                                                             : at("r.txt");
    EXPECT_EQ(c.badge, badge(target));
    typed()->mark_as_done(download, true);
    const std::string log = log_text();
    EXPECT_NE(std::string::npos, log.find(c.logged)) << log;
    if (c.error.empty()) {
        EXPECT_TRUE(error_manager::get_instance()->summaries().empty());
    } else {
        EXPECT_TRUE(recorded(c.error)) << c.error;
    }
    const std::string again = "3:" + std::to_string(id) + ":" + std::to_string(root) + ":91";
    EXPECT_EQ(c.restarts ? std::vector<std::string>{again} : std::vector<std::string>{}, queued_raw());
    if (!c.received.empty()) {
        EXPECT_EQ(scenariotest::md5_hex("remote"), scenariotest::file_md5(at(c.received)));
    }
    EXPECT_FALSE(on_disk("r.txt") && c.received != "r.txt");
    EXPECT_FALSE(on_disk(composed));
}

INSTANTIATE_TEST_SUITE_P(
    Table, PresyncDownloadFailure,
    ::testing::Values(DownloadCase{"Interrupted", Hitch::interrupted, abandoned, true,
                                   "Téléchargement du fichier interrompu.", "", false, "", std::nullopt},
                      DownloadCase{"ReceivingFolderGone", Hitch::parent_gone, abandoned, false,
                                   "n'a pu être récupéré car son parent local n'existe plus", "", true, "",
                                   std::nullopt},
                      DownloadCase{"DiskFull", Hitch::disk_full, action_status::failed, true,
                                   "Evénément de téléchargement replacé en file d'attente",
                                   "the local disk is full", false, "", FileStatus::Synchronizing},
                      DownloadCase{"UnreadablePlatformLock", Hitch::unreadable_lock, abandoned, true,
                                   "Le fichier distant étant verrouillé", "", false, "", std::nullopt},
                      DownloadCase{"NameInAnotherNormalisation", Hitch::other_normalised, action_status::done,
                                   true, "Différence de normalisation", "", false, decomposed,
                                   FileStatus::Ok}),
    ruvedtest::CaseName());

} // namespace

} // namespace RUVED_UNITY_ID
