// Repairs of the folder caches after a folder's rights changed on the
// platform, and the normalisation checks, on a real task folder and a real
// folderscache.db.

#include "MiscClasses/folderrights.h"
#include "MiscClasses/md5methods.h"
#include "model/acl_folder_rights.h"
#include "model/local_cache_comparison.h"
#include "model/rawevents.h"
#include "model/tree_platform_client.h"
#include "platform/xattr_acl_store.h"
#include "tests/storage/cache_scenario_fixture.h"
#include "tests/support/case_name.h"
#include "tests/support/recording_sync_engine.h"
#include "tests/support/tree_platform_double.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace RUVED_UNITY_ID {

using cachetest::file;
using cachetest::folder;

namespace {

constexpr long long docs_id = 10;
// The two forms look the same but differ as bytes: the first takes two, the second three. A plain
// string comparison therefore sees two different names.
const std::string nfc_e = "\xc3\xa9";  // é
const std::string nfd_e = "e\xcc\x81"; // e + combining acute

// Gives a folder one file for each state that matters when its rights change: unchanged, edited,
// unknown to the cache, and unchanged in a subfolder. Tests set the platform's answer on the
// double, make one call, then look at the disk, the local tree, the trash and the deletion
// counters.
class RightsChange : public cachetest::CacheScenario
{
protected:
    void SetUp() override
    {
        CacheScenario::SetUp();
        engine = std::make_unique<ruvedtest::ScopedSyncEngine>();
        // Ruved/docs: same.txt (unchanged since the last synchronisation),
        // edited.txt (changed locally), new.txt (not in the cache), and
        // sub/deep.txt (unchanged).
        make_file("docs/same.txt", "same");
        make_file("docs/edited.txt", "edited locally");
        make_file("docs/new.txt", "new");
        make_file("docs/sub/deep.txt", "deep");
        FolderInfoCustom* docs = folder(docs_id, "docs", local_.get());
        // Hashed from the file just written, so the cached hash matches the disk and the file
        // counts as synchronised.
        file(11, "same.txt", docs, md5methods::hash(at("docs/same.txt")));
        // A fixed hash that isn't the one of the text on disk, which is what makes this file look
        // edited.
        file(12, "edited.txt", docs, "5d41402abc4b2a76b9719d911017c592");
        FolderInfoCustom* sub = folder(13, "sub", docs);
        file(14, "deep.txt", sub, md5methods::hash(at("docs/sub/deep.txt")));
        // The remote tree gets the folder alone, without its files.
        folder(docs_id, "docs", remote_.get());
        start_task();
    }
    void TearDown() override
    {
        // The engine goes before the base fixture shuts down, the reverse of the order in which
        // they were set up.
        engine.reset();
        // The protection tests change this setting outside the fixture's own objects, so it is put
        // back here and can't carry over into the next test.
        brinx::ntfs::set_server_rights(brinx::ntfs::server_rights::unknown);
        CacheScenario::TearDown();
    }

    bool in_local_cache(const std::string& relative)
    {
        // Accepts a file or a folder, and looks in the local tree only.
        return caches()->get_path_id(task, at(relative), true, true, false) != 0;
    }
    bool in_trash(const std::string& name) const
    {
        // Looks the file up by its bare name, without its folder, so the names in the fixture have
        // to differ from each other.
        return std::filesystem::exists(home_.data() + "/Trash/files/" + name);
    }
    std::vector<std::string> deletion_counters() const
    {
        // Keeps the deletions of this task only and sorts them, so the expected lists don't depend
        // on the order in which the tree is walked.
        std::vector<std::string> out;
        for (const auto& c : (*engine)->counters())
            if (c.task == task && c.type == cache_engine_service::deletion)
                out.push_back(c.path);
        std::sort(out.begin(), out.end());
        return out;
    }

    std::unique_ptr<ruvedtest::ScopedSyncEngine> engine;
    ruvedtest::TreePlatformDouble api;
};

TEST_F(RightsChange, LosingDownloadRightsDeletesOnlyTheDirectFilesWhoseHashMatches)
{
    // Status 0 is a usable answer, and the first flag is the download right. Only that one is
    // withdrawn here.
    api.set_rights(0, false, true, true);
    EXPECT_TRUE(caches()->delete_local_elements_on_right_change(task, docs_id, api, false));

    EXPECT_FALSE(on_disk("docs/same.txt"));
    EXPECT_TRUE(on_disk("docs/edited.txt")) << "edited locally: kept on disk";
    EXPECT_FALSE(in_local_cache("docs/same.txt"));
    // The edited file leaves the cache although it stays on disk: without download rights it is no
    // longer followed, but the local work isn't destroyed.
    EXPECT_FALSE(in_local_cache("docs/edited.txt"));
    EXPECT_TRUE(on_disk("docs/sub/deep.txt")) << "sub-folders stay";
    EXPECT_TRUE(in_local_cache("docs/sub/deep.txt"));
    // A deletion counter is no proof that the disk file is gone: edited.txt is counted and kept,
    // and new.txt is counted without ever having had a node. Nothing below sub is counted.
    EXPECT_EQ((std::vector<std::string>{at("docs/edited.txt"), at("docs/new.txt"), at("docs/same.txt")}),
              deletion_counters());
    // A single request, for the folder itself; the subfolder's rights aren't asked for.
    EXPECT_EQ(std::vector<std::string>{"rights:10"}, api.calls());
}

TEST_F(RightsChange, ForbiddenRemovesTheFolderButKeepsUnsynchronisedWorkInTheTrash)
{
    // Status 2 means that access to the folder is refused. The whole branch goes, subfolders
    // included, whereas the loss of the download right alone spares them.
    api.set_rights(2, false, false, false);
    EXPECT_TRUE(caches()->delete_local_elements_on_right_change(task, docs_id, api, false));

    EXPECT_FALSE(on_disk("docs"));
    EXPECT_FALSE(in_local_cache("docs"));
    EXPECT_EQ(0, caches()->get_path_id(task, at("docs/sub/deep.txt"), true, false, false));
    EXPECT_TRUE(in_trash("edited.txt")) << "changed since the last synchronisation";
    EXPECT_TRUE(in_trash("new.txt")) << "never synchronised";
    // Files whose hash matches are deleted outright; only content that exists nowhere else in the
    // caches' view goes to the trash.
    EXPECT_FALSE(in_trash("same.txt"));
    EXPECT_FALSE(in_trash("deep.txt"));
    // Everything that left the folder is counted, the folders and the trashed files included.
    EXPECT_EQ((std::vector<std::string>{at("docs"), at("docs/edited.txt"), at("docs/new.txt"),
                                        at("docs/same.txt"), at("docs/sub"), at("docs/sub/deep.txt")}),
              deletion_counters());
    const std::string log = log_text();
    // The log has to name the files put in the trash, so the user can find them again. The
    // unchanged file must not be reported as lost.
    EXPECT_NE(std::string::npos, log.find("fina=\"" + at("docs/edited.txt") + "\" Accès au dossier perdu"));
    EXPECT_NE(std::string::npos, log.find("fina=\"" + at("docs/new.txt") + "\" Accès au dossier perdu"));
    EXPECT_EQ(std::string::npos, log.find("fina=\"" + at("docs/same.txt") + "\" Accès au dossier perdu"));
}

// Pairs the setting for server rights with whether the folder ends up protected.
struct protection_case
{
    std::string name;
    brinx::ntfs::server_rights flag;
    bool protected_after;
};

class RightsChangeProtection : public RightsChange, public ::testing::WithParamInterface<protection_case>
{
};

TEST_P(RightsChangeProtection, KeepingDownloadRightsOnlyChangesTheProtection)
{
    // Has to be set before the call, which consults it to decide whether to apply the rights to
    // the disk.
    brinx::ntfs::set_server_rights(GetParam().flag);
    api.set_rights(0, true, false, false);
    EXPECT_TRUE(caches()->delete_local_elements_on_right_change(task, docs_id, api, false));

    std::vector<platform::acl_ace> entries;
    // Reads the entries stored on the folder itself; an empty list means that no protection was
    // applied.
    platform::xattr_acl_store().read_acl(at("docs"), entries);
    EXPECT_EQ(GetParam().protected_after, !entries.empty());
    EXPECT_TRUE(on_disk("docs/same.txt"));
    EXPECT_TRUE(in_local_cache("docs/same.txt"));
    EXPECT_TRUE(deletion_counters().empty());
    // The message belongs to the protection: with the setting off, neither the entries nor the log
    // line appear.
    const bool logged =
        log_text().find("\" Les droits du dossier ont changé sur la plateforme... write=false "
                        "delete=false") != std::string::npos;
    EXPECT_EQ(GetParam().protected_after, logged);
    // Gives the folder its rights back before the fixture tears down, since the first case leaves
    // it protected.
    brinx::ntfs::set_fs_rights(at("docs"), true, true, true, false);
}

INSTANTIATE_TEST_SUITE_P(Flag, RightsChangeProtection,
                         ::testing::Values(protection_case{"RightsOn", brinx::ntfs::server_rights::on, true},
                                           protection_case{"RightsOff", brinx::ntfs::server_rights::off,
                                                           false}),
                         ruvedtest::CaseName());

// An answer that must leave disk and cache alone, with the result expected from the call.
struct answer_case
{
    std::string name;
    int status;
    bool known_folder;
    bool result;
};

class RightsChangeAnswers : public RightsChange, public ::testing::WithParamInterface<answer_case>
{
};

TEST_P(RightsChangeAnswers, ChangeNothing)
{
    // All rights are withdrawn in every case, so reading the flags despite the status would delete
    // files and fail the checks below.
    api.set_rights(GetParam().status, false, false, false);
    const long long id = GetParam().known_folder ? docs_id : 999;
    EXPECT_EQ(GetParam().result, caches()->delete_local_elements_on_right_change(task, id, api, false));
    EXPECT_TRUE(on_disk("docs/same.txt"));
    EXPECT_TRUE(in_local_cache("docs/same.txt"));
    EXPECT_TRUE(deletion_counters().empty());
}

// The result tells a failure from a case with nothing to do. Only the unusable answer gives false;
// a missing folder, a payment refusal and a folder outside the local tree give true. The last case
// uses status 2, which would remove a known folder.
INSTANTIATE_TEST_SUITE_P(Cases, RightsChangeAnswers,
                         ::testing::Values(answer_case{"NoUsableAnswer", 11, true, false},
                                           answer_case{"FolderGoneOnThePlatform", 1, true, true},
                                           answer_case{"PaymentRequired", 8, true, true},
                                           answer_case{"FolderNotInTheLocalTree", 2, false, true}),
                         ruvedtest::CaseName());

TEST_F(RightsChange, FolderMissingOnDiskChangesNothing)
{
    // The access is refused, but with the folder already missing on disk the call succeeds and
    // leaves the nodes as they are. An unknown task gives false.
    std::filesystem::remove_all(at("docs"));
    api.set_rights(2, false, false, false);
    EXPECT_TRUE(caches()->delete_local_elements_on_right_change(task, docs_id, api, false));
    EXPECT_TRUE(in_local_cache("docs"));
    EXPECT_FALSE(caches()->delete_local_elements_on_right_change(task + 1, docs_id, api, false))
        << "no record";
}

// ---- normalisation ---------------------------------------------------------

class Normalisation : public cachetest::CacheScenario
{
protected:
    // Builds nodes only, with nothing on disk. It reads fillers_, so a derived fixture has to set
    // the number before calling this.
    void SetUp() override
    {
        CacheScenario::SetUp();
        // Local tree: "caf<NFD é>" holding "r<NFD é>sum<NFD é>.txt" and
        // "plain.txt"; "d<NFC é>j<NFC à>"; each folder with `fillers_` more
        // entries of other names first.
        for (int i = 0; i < fillers_; ++i)
            folder(2000 + i, "filler " + std::to_string(i), local_.get());
        FolderInfoCustom* cafe = folder(20, "caf" + nfd_e, local_.get());
        for (int i = 0; i < fillers_; ++i)
            file(1000 + i, "filler " + std::to_string(i) + ".txt", cafe);
        file(21, "r" + nfd_e + "sum" + nfd_e + ".txt", cafe);
        file(22, "plain.txt", cafe);
        // The same visible name in both forms, side by side. A request for either one has an exact
        // match, so no correction may be offered.
        file(23, "n" + nfc_e + ".txt", cafe);
        file(24, "n" + nfd_e + ".txt", cafe);
        folder(30, "d" + nfc_e + "j" + "\xc3\xa0", local_.get());
        start_task();
    }

    int fillers_ = 0;
};

// The same among enough entries for the folders' name index to answer.
class NormalisationAmongMany : public Normalisation
{
protected:
    void SetUp() override
    {
        // Set before the base SetUp, which creates the entries; afterwards it would have no
        // effect. Folders then take ids 2000 to 2039 and files 1000 to 1039, clear of the ids the
        // tests use.
        fillers_ = 40;
        Normalisation::SetUp();
    }
};

struct duplicate_case
{
    std::string name;
    std::string relative;
    bool duplicate;
};

// A parameterised test belongs to one fixture class, so the small and the large tree each need
// their own class and test body while sharing the table of cases.
class NormalisationDuplicates : public Normalisation, public ::testing::WithParamInterface<duplicate_case>
{
};

class NormalisationDuplicatesAmongMany : public NormalisationAmongMany,
                                         public ::testing::WithParamInterface<duplicate_case>
{
};

TEST_P(NormalisationDuplicates, AreFoundOnlyForAnotherSpelling)
{
    // True means that the path is in the tree under another Unicode form, not merely that it
    // exists.
    EXPECT_EQ(GetParam().duplicate, caches()->check_normalization_duplicate(task, at(GetParam().relative)));
}

TEST_P(NormalisationDuplicatesAmongMany, AreFoundOnlyForAnotherSpelling)
{
    EXPECT_EQ(GetParam().duplicate, caches()->check_normalization_duplicate(task, at(GetParam().relative)));
}

// An exact match gives false, and so does a path with no match at all. In the third case the
// folder is given as stored and only the file name differs: the request has composed letters, the
// node decomposed ones, so the result is true.
const duplicate_case duplicate_cases[] = {
    duplicate_case{"FolderSpelledTheSame", "d" + nfc_e + "j\xc3\xa0", false},
    duplicate_case{"FolderInAnotherForm", "caf" + nfc_e, true},
    duplicate_case{"FileInAnotherFormBelowAnExactFolder",
                   "caf" + nfd_e + "/r" + nfc_e + "sum" + nfc_e + ".txt", true},
    duplicate_case{"FileSpelledTheSame", "caf" + nfd_e + "/plain.txt", false},
    duplicate_case{"FileNotCached", "caf" + nfd_e + "/other.txt", false},
    duplicate_case{"FolderMissing", "nowhere/plain.txt", false},
    duplicate_case{"TheTaskFolderItself", "", false}};

INSTANTIATE_TEST_SUITE_P(Paths, NormalisationDuplicates, ::testing::ValuesIn(duplicate_cases),
                         ruvedtest::CaseName());
INSTANTIATE_TEST_SUITE_P(Paths, NormalisationDuplicatesAmongMany, ::testing::ValuesIn(duplicate_cases),
                         ruvedtest::CaseName());

// Shared by both fixtures, so a small folder and one large enough for the name index have to give
// the same answers. The result is the name as stored, or an empty string when there is nothing to
// correct.
void expect_file_name_corrections(folders_manager* caches, int task)
{
    EXPECT_EQ("r" + nfd_e + "sum" + nfd_e + ".txt",
              caches->correct_file_name_normalization(task, 20, "r" + nfc_e + "sum" + nfc_e + ".txt"));
    EXPECT_EQ("", caches->correct_file_name_normalization(task, 20, "n" + nfc_e + ".txt"))
        << "a file of exactly that name exists";
    EXPECT_EQ("", caches->correct_file_name_normalization(task, 20, "missing.txt"));
    // The file exists in folder 20, but the lookup is tied to the given folder id, and 999 is in
    // no tree.
    EXPECT_EQ("", caches->correct_file_name_normalization(task, 999, "plain.txt"));
}

TEST_F(Normalisation, FileNameCorrection)
{
    expect_file_name_corrections(caches(), task);
}

TEST_F(NormalisationAmongMany, FileNameCorrection)
{
    expect_file_name_corrections(caches(), task);
}

TEST_F(Normalisation, FolderPathCorrection)
{
    // The path is relative to the task folder, and the result is the whole path in its stored
    // spelling.
    EXPECT_EQ("/caf" + nfd_e, caches()->pcorrect_folder_path_normalization(task, "/caf" + nfc_e));
    EXPECT_EQ("", caches()->pcorrect_folder_path_normalization(task, "/caf" + nfd_e)) << "already as stored";
    EXPECT_EQ("", caches()->pcorrect_folder_path_normalization(task, "d" + nfc_e + "j\xc3\xa0"));
    // The first part could be corrected, but the second has no node. A partly corrected path isn't
    // returned.
    EXPECT_EQ("", caches()->pcorrect_folder_path_normalization(task, "/caf" + nfc_e + "/nowhere"))
        << "leaves the tree";
    EXPECT_EQ("", caches()->pcorrect_folder_path_normalization(task + 1, "/caf" + nfc_e));
}

// Keeps what it was asked and answers one event for the listing's path.
class RecordingComparison : public local_cache_comparison
{
public:
    // The list and its events are allocated here and belong to the caller, which has to delete
    // both.
    std::list<rawlocalevent*>* compare_local_cache(int task, const std::string& base_directory, bool flag,
                                                   FolderInfoCustom* cached, FolderInfoCustom* listing,
                                                   const std::string& path) override
    {
        // Joins all the arguments in one string, so a single comparison checks what was passed and
        // in which position. An empty string means that no call was made.
        asked = std::to_string(task) + "|" + base_directory + "|" + (flag ? "flag" : "noflag") + "|" +
                std::to_string(cached->id) + ":" + cached->name + "|" + listing->name + "|" + path;
        auto* events = new std::list<rawlocalevent*>;
        events->push_back(new rawlocalevent(path + "/new.txt", 1, task));
        return events;
    }
    std::string asked;
};

class LocalCacheComparison : public Normalisation
{
protected:
    void SetUp() override
    {
        Normalisation::SetUp();
        comparison = std::make_shared<RecordingComparison>();
        local_cache_comparison_slot().install(comparison);
        // Has the cached folder's id but another name, so the recorded string shows which of the
        // two was passed as the listing.
        listing.reset(folder(20, "listed", nullptr));
    }
    void TearDown() override
    {
        local_cache_comparison_slot().install(nullptr);
        Normalisation::TearDown();
    }
    std::shared_ptr<RecordingComparison> comparison;
    std::unique_ptr<FolderInfoCustom> listing;
};

TEST_F(LocalCacheComparison, HandsTheCachedFolderAndTheListingToTheComparison)
{
    // The smart pointer frees the list but not the events it points to; the loop at the end
    // deletes those.
    std::unique_ptr<std::list<rawlocalevent*>> events(
        caches()->compare_local_cache(task, 20, at("caf" + nfd_e), listing.get(), true));

    ASSERT_TRUE(events);
    // The second field is the task's base folder, filled in by the manager, since the call itself
    // passes only the path of the listed folder.
    EXPECT_EQ(std::to_string(task) + "|" + base_ + "|flag|20:caf" + nfd_e + "|listed|" + at("caf" + nfd_e),
              comparison->asked);
    ASSERT_EQ(1u, events->size());
    EXPECT_EQ(at("caf" + nfd_e) + "/new.txt", events->front()->path);
    for (rawlocalevent* event : *events)
        delete event;
}

TEST_F(LocalCacheComparison, NothingWithoutTaskListingCachedFolderOrComparison)
{
    // One argument is made unusable at a time: the task, the listing, then the folder id. The
    // comparison must not be reached, because it reads both folders without checking them.
    EXPECT_EQ(nullptr, caches()->compare_local_cache(task + 1, 20, at("x"), listing.get(), false));
    EXPECT_EQ(nullptr, caches()->compare_local_cache(task, 20, at("x"), nullptr, false));
    EXPECT_EQ(nullptr, caches()->compare_local_cache(task, 999, at("x"), listing.get(), false));
    EXPECT_EQ("", comparison->asked) << "not asked in any of these";
    // The arguments below are valid, so the null result comes from the empty slot alone.
    local_cache_comparison_slot().install(nullptr);
    EXPECT_EQ(nullptr, caches()->compare_local_cache(task, 20, at("x"), listing.get(), false));
}

} // namespace

} // namespace RUVED_UNITY_ID
