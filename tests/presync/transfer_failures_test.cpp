// The ways an upload or a download ends without the file sent or fetched,
// each made by the fake platform's answers: what the handler returns, the
// badge it leaves, the event number it keeps, the error it records for the
// user and the follow-up it queues.

#include "MiscClasses/threadinterruptions.h"
#include "errors/error_manager.h"
#include "model/brindlecovelocks.h"
#include "platform/recording_services.h"
#include "platform/services.h"
#include "tests/presync/transfer_fixture.h"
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

class UploadFailure : public TransferFailures, public ::testing::WithParamInterface<UploadCase>
{
};

TEST_P(UploadFailure, EndsAsItsAnswerSays)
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
    Table, UploadFailure,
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

} // namespace

} // namespace RUVED_UNITY_ID
