// What the event sorter does with a local creation or deletion the platform
// refuses, each refusal made by the fake platform: the event finished or
// waiting in the queue, the badge, the error recorded for the user, and what
// stays on the platform.

#include "errors/error_manager.h"
#include "model/state_manager.h"
#include "tests/presync/sorter_fixture.h"
#include "tests/support/case_name.h"

#include <filesystem>

namespace RUVED_UNITY_ID {

using namespace pipelinetest;
using ruvedtest::FaultStep;

namespace {

class SorterRefusals : public PresyncSorter
{
protected:
    // The summaries of one case must not reach the next, because rows without an expected error
    // assert that there are none.
    void TearDown() override
    {
        error_manager::dispose();
        PresyncSorter::TearDown();
    }

    static bool recorded(const std::string& fragment)
    {
        for (const std::string& line : error_manager::get_instance()->summaries())
            if (line.find(fragment) != std::string::npos)
                return true;
        return false;
    }
    // Counts requests whose target starts with prefix, as rfind(prefix, 0) can match at position 0
    // alone. Deletions need a prefix, since the file's id follows /api/file/.
    std::size_t requests(const std::string& method, const std::string& prefix)
    {
        std::size_t n = 0;
        for (const auto& request : fake.requests())
            if (request.method == method && request.target.rfind(prefix, 0) == 0)
                ++n;
        return n;
    }
    static std::size_t queued() { return raw()->get_events_number(true, true, true); }
};

// ---- Creations ----

enum class Refusal
{
    rights,      // 403
    quota,       // 507, the task's root over its quota
    letter_case, // the platform has the folder under another case
    name,        // 422
    payment,     // 402
};

struct CreationCase
{
    std::string name;
    bool file; // a file whose parent folder is refused, else the folder itself
    Refusal refusal;
    bool deletion_queued; // a local deletion of the other case's name still waits
    bool finished;
    int waits_seconds; // before the event is handed out again (when not finished)
    std::string logged;
    std::string error; // the user's error record ("" none)
};

[[maybe_unused]] void PrintTo(const CreationCase& c, std::ostream* os)
{
    *os << c.name;
}

class CreationRefused : public SorterRefusals, public ::testing::WithParamInterface<CreationCase>
{
};

// Sorts one creation and checks how it ended; for an event that waits, it then moves the clock to
// either side of the delay.
TEST_P(CreationRefused, EndsOrWaitsAsTheRefusalSays)
{
    const CreationCase& c = GetParam();
    // In the file rows the platform has no folder named exactly Docs, so the sorter has to create
    // it first and the refusal meets the parent, not the file.
    const std::string relative = c.file ? "Docs/a.txt" : "Docs";
    if (c.file)
        make_file(relative, "hello");
    else
        make_dir(relative);
    const auto r = static_cast<std::uint64_t>(root);
    switch (c.refusal) {
    case Refusal::rights:
        fake.script_always("POST", "/api/folder", FaultStep::answer(403));
        break;
    case Refusal::quota:
        // Ten bytes stored against a space of 5 put the root over its quota, so the platform's
        // figures agree with the scripted 507.
        fake.tree().add_file(r, "big.bin", "0123456789", account.id);
        fake.set_platform_space(5);
        fake.script_always("POST", "/api/folder", FaultStep::answer(507));
        break;
    case Refusal::letter_case:
        // No answer is scripted here: the refusal comes from the fake platform's own tree, which
        // holds docs while the sorter asks for Docs.
        fake.tree().add_folder(r, "docs", account.id);
        break;
    case Refusal::name:
        fake.script_always("POST", "/api/folder", FaultStep::answer(422));
        break;
    case Refusal::payment:
        fake.script_always("POST", "/api/folder", FaultStep::answer(402));
        break;
    }
    start_task();
    const std::string path = at(relative);
    if (c.deletion_queued) {
        rawlocalevent* deletion = local("docs", raweventtype::deleted_local);
        // Long enough to stay queued to the end: the rows that use it wait 2 seconds, so the clock
        // moves 1 second and then 2, which makes 3 against 600.
        deletion->set_wait_time(600);
        raw()->add_event(deletion);
    }
    raw()->add_event(local(relative, raweventtype::created_local, 0));

    sort_all();

    // The waiting deletion is counted by queued() too. With it and an unfinished creation the
    // count is 1 + 1 = 2; a finished creation without it leaves 0.
    const std::size_t left = c.deletion_queued ? 1u : 0u;
    EXPECT_EQ(c.finished ? left : left + 1, queued());
    EXPECT_EQ(c.finished, state_manager::get_instance()->has_state(task, path, FileStatus::Offline));
    EXPECT_TRUE(take_typed().empty()) << "no upload";
    EXPECT_NE(std::string::npos, log_text().find(c.logged)) << c.logged;
    if (c.error.empty()) {
        EXPECT_TRUE(error_manager::get_instance()->summaries().empty());
    } else {
        EXPECT_TRUE(recorded(c.error)) << c.error;
    }
    if (c.finished)
        return;
    const std::size_t asked = requests("POST", "/api/folder");
    // With a wait of 60 the clock stands at 59 seconds here and at 61 after the next move, so the
    // retry must fall between the two.
    clock.advance(boost::posix_time::seconds(c.waits_seconds - 1));
    sort_all();
    EXPECT_EQ(asked, requests("POST", "/api/folder")) << "still waiting";
    fake.clear_faults();
    clock.advance(boost::posix_time::seconds(2));
    sort_all();
    // Counts requests rather than success, because the letter case rows have no fault to clear:
    // docs is still on the platform at the retry.
    EXPECT_LT(asked, requests("POST", "/api/folder")) << "tried again";
}

constexpr bool file = true;
constexpr bool folder = false;
// The French texts are searched for in the log, the English ones in the error summaries. Both are
// matched as fragments, so whatever surrounds them is free.
const std::string denied = "n'a pas été envoyé à distance : droits insuffisants.";
const std::string quota = "n'a pas été créé à distance : problème de quota/espace.";
const std::string folder_case = "car un dossier avec une casse différente existe déjà.";
const std::string file_case = "car son dossier parent existe déjà mais avec une casse différente.";
const std::string bad_name = "n'a pas été créé à distance : caractères invalides.";
const std::string case_error = "another item differs only in letter case: ";
const std::string name_error = "name refused by the platform: ";
const std::string quota_error = "the platform has no space left";

// Each refusal is tried on the folder itself and on the parent of a file, payment on the folder
// alone. The same letter case conflict ends the event at once, or puts it off by 2 seconds while a
// deletion of docs is queued, since that deletion would take the conflicting name away.
INSTANTIATE_TEST_SUITE_P(
    Table, CreationRefused,
    ::testing::Values(
        CreationCase{"FolderRights", folder, Refusal::rights, false, true, 0, denied, ""},
        CreationCase{"FolderQuota", folder, Refusal::quota, false, true, 0, quota, quota_error},
        CreationCase{"FolderCase", folder, Refusal::letter_case, false, true, 0, folder_case, case_error},
        CreationCase{"FolderCaseWhileADeletionWaits", folder, Refusal::letter_case, true, false, 2,
                     folder_case, ""},
        CreationCase{"FolderName", folder, Refusal::name, false, true, 0, bad_name, name_error},
        CreationCase{"FolderPayment", folder, Refusal::payment, false, false, 60, "Paiement requis", ""},
        CreationCase{"FileParentRights", file, Refusal::rights, false, true, 0, denied, ""},
        CreationCase{"FileParentQuota", file, Refusal::quota, false, true, 0, quota, quota_error},
        CreationCase{"FileParentCase", file, Refusal::letter_case, false, true, 0, file_case, case_error},
        CreationCase{"FileParentCaseWhileADeletionWaits", file, Refusal::letter_case, true, false, 2,
                     file_case, ""},
        CreationCase{"FileParentName", file, Refusal::name, false, true, 0, bad_name, name_error}),
    ruvedtest::CaseName());

// ---- Deletions ----

class DeletionRefusals : public SorterRefusals
{
protected:
    // Docs/a.txt on the platform, in both trees and on disk.
    void known_docs()
    {
        // The ids come from the platform's tree and are reused in both cached trees, so an element
        // is the same one on each side.
        docs = static_cast<long long>(
            fake.tree().add_folder(static_cast<std::uint64_t>(root), "Docs", account.id));
        file_id = static_cast<long long>(
            fake.tree().add_file(static_cast<std::uint64_t>(docs), "a.txt", "content", account.id));
        cachetest::file(file_id, "a.txt", cachetest::folder(docs, "Docs", local_.get()));
        cachetest::file(file_id, "a.txt", cachetest::folder(docs, "Docs", remote_.get()));
        make_file("Docs/a.txt", "content");
    }
    bool on_the_platform(long long id)
    {
        return fake.tree().node(static_cast<std::uint64_t>(id)).has_value();
    }

    long long docs = 0;
    long long file_id = 0;
};

// On a disk that tells letter cases apart, a parent renamed in case only is
// a parent gone: the deletion stays on the file as well.
TEST_F(DeletionRefusals, AFolderGoneAltogetherLeavesTheDeletionOnTheFile)
{
    known_docs();
    start_task();
    std::filesystem::remove_all(at("Docs"));
    raw()->add_event(local("Docs/a.txt", raweventtype::deleted_local));

    sort_all();

    EXPECT_FALSE(on_the_platform(file_id));
    // The folder is gone from disk too, but no event asked for its deletion.
    EXPECT_TRUE(on_the_platform(docs));
    EXPECT_EQ(0u, queued());
}

TEST_F(DeletionRefusals, ARefusalForRightsFinishesTheEventAndForgetsTheLocksBelow)
{
    known_docs();
    start_task();
    // Without a recorded lock the NoLock check at the end would hold whatever the sorter did.
    ASSERT_TRUE(brindlecovelocks::get_instance()->lock(at("Docs/a.txt"), true, "", false));
    // The file has to be off the disk, since a deletion event for a path that exists again deletes
    // nothing on the platform.
    std::filesystem::remove(at("Docs/a.txt"));
    fake.script_always("DELETE", "/api/file/{id}", FaultStep::answer(403));
    raw()->add_event(local("Docs/a.txt", raweventtype::deleted_local));

    sort_all();

    // A 403 is final, so the event does not stay queued as it does for a 402.
    EXPECT_EQ(0u, queued());
    EXPECT_TRUE(on_the_platform(file_id)) << "the platform keeps it";
    EXPECT_EQ(LockType::NoLock, brindlecovelocks::get_instance()->get_lock_info(at("Docs/a.txt")));
}

TEST_F(DeletionRefusals, ARefusalForPaymentComesBackTenSecondsLater)
{
    known_docs();
    start_task();
    std::filesystem::remove(at("Docs/a.txt"));
    fake.script_always("DELETE", "/api/file/{id}", FaultStep::answer(402));
    raw()->add_event(local("Docs/a.txt", raweventtype::deleted_local));

    sort_all();
    EXPECT_EQ(1u, queued());
    EXPECT_TRUE(on_the_platform(file_id));
    const std::size_t asked = requests("DELETE", "/api/file/");

    // 9 seconds fall short of the delay of 10, and the 2 added later make 11.
    clock.advance(boost::posix_time::seconds(9));
    sort_all();
    EXPECT_EQ(asked, requests("DELETE", "/api/file/")) << "still waiting";
    // Lifted before the delay runs out, so that the retry meets a platform that accepts the
    // deletion.
    fake.clear_faults();
    clock.advance(boost::posix_time::seconds(2));
    sort_all();
    EXPECT_FALSE(on_the_platform(file_id));
    EXPECT_EQ(0u, queued());
}

} // namespace

} // namespace RUVED_UNITY_ID
