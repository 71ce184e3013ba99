// The task-start comparison of the cached local tree with the tree listed
// from disk, on small trees and real files of a temporary task folder.
#include "engine/cache_compare.h"
#include "engine/cache_comparison_service.h"
#include "model/folders_manager.h"
#include "model/rawevents.h"
#include "tests/engine/engine_fixture.h"
#include "tests/support/case_name.h"

#include <QDir>
#include <boost/date_time/posix_time/posix_time.hpp>
#include <functional>

namespace RUVED_UNITY_ID {

using namespace enginetest;
namespace pt = boost::posix_time;

namespace {

// Shared default date: two nodes built by file() without a date of their own compare as equal in
// time, so a case differs only in what it passes explicitly.
const pt::ptime day(boost::gregorian::date(2024, 3, 5), pt::hours(14));
// MD5 of "hello".
const std::string hello_md5 = "5d41402abc4b2a76b9719d911017c592";

// Adds a file node with id 0, as the local comparison matches by name, and sets the date
// afterwards because add_file takes none. An empty hash stands for a node whose content was never
// hashed.
FileInfoCustom* file(FolderInfoCustom* parent, const std::string& name, unsigned long long size,
                     const pt::ptime& date = day, const std::string& hash = "")
{
    FileInfoCustom* node = ruvedtest::add_file(parent, name, 0, hash, size);
    node->modification = date;
    return node;
}

// What a case's build function fills. Both trees live on the stack of the test body, so the
// pointers are good only while that test runs.
struct Trees
{
    FolderInfoCustom* cached;
    FolderInfoCustom* current;
    std::string dir; // the task folder on disk
};

// One row of the table. The events must match in order as well as in content. A row with neither
// events nor a log line also demands that nothing was logged under [CCL].
struct CompareCase
{
    std::string name;
    bool secure;
    std::function<void(Trees&)> build;
    std::vector<std::string> events; // "type kind relative-path [folder id]"
    std::string log;                 // a line that must have been written ("" none)
};

// Turns an event into the text the table uses, cutting the base folder off but keeping the slash
// after it. The path must start with base: one shorter than it would make substr throw. A folder
// id of 0 is left out, so a deleted cached folder with id 42 reads "Delete D /gone 42".
std::string describe(const LocalEventEntity& e, const std::string& base)
{
    std::string text = e.getEventType() == LocalEventEntity::Add ? "Add" : "Delete";
    text += e.isFile() ? " F " : " D ";
    text += e.getSourcePath().substr(base.size());
    if (e.getFolderId() != 0)
        text += " " + std::to_string(e.getFolderId());
    return text;
}

const std::vector<CompareCase> cases = {
    {"IdenticalTreesGiveNothing",
     false,
     [](Trees& t) {
         file(t.cached, "a.txt", 5);
         file(t.current, "a.txt", 5);
         // The ids differ (3 in the cache, 0 from the disk listing) and still no event is
         // expected: local folders are paired by name, not by id.
         ruvedtest::add_folder(t.cached, "sub", 3);
         ruvedtest::add_folder(t.current, "sub", 0);
     },
     {},
     ""},
    {"SizeDiffers",
     false,
     [](Trees& t) {
         file(t.cached, "a.txt", 5);
         // A changed file gives a single Add, with no Delete before it. The log names the local
         // size first (6), then the cached one (5).
         file(t.current, "a.txt", 6);
     },
     {"Add F /a.txt"},
     "la taille du fichier local (6) est different de celle enregistree dans le cache (5)"},
    {"DateDiffers",
     false,
     [](Trees& t) {
         file(t.cached, "a.txt", 5);
         // One second is enough to count as a change, even with equal sizes, so no tolerance is
         // applied to the dates.
         file(t.current, "a.txt", 5, day + pt::seconds(1));
     },
     {"Add F /a.txt"},
     "Date locale de modification differente du cache."},
    {"CachedDateNotADateTime",
     false,
     [](Trees& t) {
         // A default ptime is not_a_date_time. A cached file without a usable date is taken as
         // changed, although its size matches.
         file(t.cached, "a.txt", 5, pt::ptime());
         file(t.current, "a.txt", 5);
     },
     {"Add F /a.txt"},
     "Modif date == not a date time"},
    {"SameSizeAndDateOtherContentNotChecked",
     false,
     [](Trees& t) {
         // The cached hash is not that of the content on disk, yet no event comes: without the
         // secure flag, equal size and date settle the matter for an ordinary extension.
         file(t.cached, "a.txt", 5, day, "00000000000000000000000000000000");
         file(t.current, "a.txt", 5);
         ruvedtest::write_file(t.dir + "/a.txt", "hello");
     },
     {},
     ""},
    {"MaeFileIsHashedAndDiffers",
     false,
     [](Trees& t) {
         // Same setup as the .txt case before, but a .mae file is checked by content even when
         // secure is false. The current node carries no hash, so the value compared has to come
         // from the file written below.
         file(t.cached, "plan.mae", 5, day, "00000000000000000000000000000000");
         file(t.current, "plan.mae", 5);
         ruvedtest::write_file(t.dir + "/plan.mae", "hello");
     },
     {"Add F /plan.mae"},
     "hash different cache fina=\"plan.mae\""},
    {"MaeFileIsHashedAndMatches",
     false,
     [](Trees& t) {
         // The cached hash is the MD5 of the content written, so no event is expected. The log
         // line proves that the hash was really checked and the file not merely skipped.
         file(t.cached, "plan.mae", 5, day, hello_md5);
         file(t.current, "plan.mae", 5);
         ruvedtest::write_file(t.dir + "/plan.mae", "hello");
     },
     {},
     "Verification du md5 pour le fichier .mae"},
    {"CapitalMaeIsAnyExtension",
     false,
     [](Trees& t) {
         // The extension test is case-sensitive: .MAE gets the ordinary treatment, and the
         // differing hash goes unnoticed.
         file(t.cached, "plan.MAE", 5, day, "00000000000000000000000000000000");
         file(t.current, "plan.MAE", 5);
         ruvedtest::write_file(t.dir + "/plan.MAE", "hello");
     },
     {},
     ""},
    {"SecureCompareWithoutCachedHash",
     true,
     [](Trees& t) {
         // In secure mode a missing cached hash cannot confirm anything, so the file is announced
         // again although size and date agree.
         file(t.cached, "a.txt", 5);
         file(t.current, "a.txt", 5);
     },
     {"Add F /a.txt"},
     "Pas md5 fichier dans le cache fina=\"a.txt\""},
    {"SecureCompareHashesBothGiven",
     true,
     [](Trees& t) {
         // Both nodes bring a hash and nothing is written to disk, so the difference is found from
         // the two given values alone.
         file(t.cached, "a.txt", 5, day, hello_md5);
         file(t.current, "a.txt", 5, day, "ffffffffffffffffffffffffffffffff");
     },
     {"Add F /a.txt"},
     "md5 fichier different entre local distant"},
    {"SecureCompareUnreadableFileCountsAsChanged",
     true,
     [](Trees& t) {
         // The file is never written to disk and the current node has no hash, so none can be
         // computed. The comparison then leans towards sending the file again rather than taking
         // it as unchanged.
         file(t.cached, "gone.txt", 5, day, hello_md5);
         file(t.current, "gone.txt", 5);
     },
     {"Add F /gone.txt"},
     "hash different cache fina=\"gone.txt\""},
    {"NewFile", false, [](Trees& t) { file(t.current, "new.txt", 3); }, {"Add F /new.txt"}, ""},
    {"DeletedFileAndDeletedFolder",
     false,
     [](Trees& t) {
         file(t.cached, "old.txt", 3);
         // The same name is skipped as a folder in a later case, but a cached file that is no
         // longer listed is still reported as deleted.
         file(t.cached, "Thumbs.db", 3);
         // A vanished folder gives one Delete with its cached id, 42. Its content is covered by
         // that event, so inside.txt gets none of its own.
         FolderInfoCustom* gone = ruvedtest::add_folder(t.cached, "gone", 42);
         file(gone, "inside.txt", 1);
     },
     {"Delete F /old.txt", "Delete F /Thumbs.db", "Delete D /gone 42"},
     "Le sous dossier a ete supprime"},
    {"CaseChangeIsDeleteAndAdd",
     false,
     [](Trees& t) {
         // Names are compared with their case, so a rename that changes only the case is two
         // unrelated files. The Add comes before the Delete.
         file(t.cached, "Report.txt", 3);
         file(t.current, "report.txt", 3);
     },
     {"Add F /report.txt", "Delete F /Report.txt"},
     ""},
    {"IgnoredFolderIsNotCompared",
     false,
     [](Trees& t) {
         // The folder is present on both sides with different content, x and y, and neither the
         // folder nor its files give an event: the comparison does not descend into it.
         FolderInfoCustom* cachedIgnored = ruvedtest::add_folder(t.cached, "Thumbs.db", 7);
         file(cachedIgnored, "x", 1);
         FolderInfoCustom* ignored = ruvedtest::add_folder(t.current, "Thumbs.db", 0);
         file(ignored, "y", 1);
         // This one exists only in the cache. Being an ignored name does not spare it the Delete,
         // which carries its id 8.
         ruvedtest::add_folder(t.cached, "desktop.ini", 8);
     },
     {"Delete D /desktop.ini 8"},
     ""},
    {"HostileCachedNamesAreLeftOut",
     false,
     [](Trees& t) {
         // Three names that cannot be a plain path element: the parent folder, one with a slash,
         // and one of 300 characters. None is on disk, so each would otherwise look deleted and
         // give a Delete on a path built from that name.
         file(t.cached, "..", 3);
         ruvedtest::add_folder(t.cached, "a/b", 9);
         ruvedtest::add_folder(t.cached, std::string(300, 'n'), 10);
     },
     {},
     "Nom refuse, element ignore"},
    {"DepthFirstOrder",
     false,
     [](Trees& t) {
         // Fixes the whole order. The files of a level come first, additions before deletions
         // (top, gone). Then each listed folder is finished before the next one starts (one/x,
         // then new and new/f). Cached folders that have vanished come last (three). Folder two is
         // equal on both sides and gives nothing.
         FolderInfoCustom* c1 = ruvedtest::add_folder(t.cached, "one", 1);
         file(c1, "x", 1);
         ruvedtest::add_folder(t.cached, "two", 2);
         ruvedtest::add_folder(t.cached, "three", 3);
         file(t.cached, "gone", 1);
         FolderInfoCustom* n1 = ruvedtest::add_folder(t.current, "one", 0);
         file(n1, "x", 2);
         FolderInfoCustom* nn = ruvedtest::add_folder(t.current, "new", 0);
         file(nn, "f", 1);
         ruvedtest::add_folder(t.current, "two", 0);
         file(t.current, "top", 1);
     },
     {"Add F /top", "Delete F /gone", "Add F /one/x", "Add D /new", "Add F /new/f", "Delete D /three 3"},
     ""},
};

class CacheComparison : public EngineTest, public ::testing::WithParamInterface<CompareCase>
{
};

} // namespace

TEST_P(CacheComparison, Case)
{
    const CompareCase& c = GetParam();
    const std::string dir = home.home() + "/task1";
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir)));
    FolderInfoCustom cached;
    FolderInfoCustom current;
    Trees trees{&cached, &current, dir};
    // The trees must be complete before the comparison, and the task folder must exist by now,
    // since some cases write real files into it.
    c.build(trees);
    EventManager& m = make_manager();
    cache_compare comparer(1, dir, c.secure, &m);
    // With an empty third argument the event paths start at the comparer's own task folder. A
    // later test passes a subfolder there instead.
    const QList<QSharedPointer<LocalEventEntity>> events = comparer.compareLocalCache(&cached, &current, "");
    std::vector<std::string> seen;
    for (const auto& e : events) {
        EXPECT_EQ(e->getSrcType(), LocalEventEntity::CacheCompare);
        EXPECT_EQ(e->getTaskId(), 1);
        seen.push_back(describe(*e, dir));
    }
    EXPECT_EQ(seen, c.events);
    if (!c.log.empty()) {
        EXPECT_TRUE(logged(c.log)) << c.log;
    }
    // Rows that expect nothing at all must also be silent. Rows without events but with a log line
    // are left out here, because they do expect a message.
    if (c.events.empty() && c.log.empty()) {
        EXPECT_TRUE(lines_with("[CCL]").empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Table, CacheComparison, ::testing::ValuesIn(cases), ruvedtest::CaseName());

// Runs one comparer several times: each call returns just the events it found, while the byte
// totals add up over the calls.
TEST_F(EngineTest, ComparisonHandsOutOnlyItsOwnEventsAndKeepsTotals)
{
    const std::string dir = home.home() + "/task1";
    EventManager& m = make_manager();
    cache_compare comparer(1, dir, false, &m);
    FolderInfoCustom cached;
    FolderInfoCustom current;
    file(&current, "a", 10);
    ASSERT_EQ(comparer.compareLocalCache(&cached, &current, "").size(), 1);
    FolderInfoCustom current2;
    file(&current2, "b", 5);
    // The third argument replaces the task folder as the start of the paths, so "b" becomes
    // /sub/b. The list holds one event, so "a" from the first call is not handed out again.
    const auto second = comparer.compareLocalCache(&cached, &current2, dir + "/sub");
    ASSERT_EQ(second.size(), 1);
    EXPECT_EQ(second.front()->getSourcePath(), dir + "/sub/b");
    std::uint64_t up = 0, down = 0;
    comparer.get_total_bytes_to_transfer(up, down);
    // 10 bytes from the first comparison plus 5 from the second. Nothing is to be downloaded in a
    // local comparison.
    EXPECT_EQ(up, 15u);
    EXPECT_EQ(down, 0u);
    EXPECT_TRUE(m.checkPathHasAddFile(dir + "/a"));
    // Without a cached tree the answer is an empty list, even though current holds a file that
    // would otherwise count as new.
    EXPECT_TRUE(comparer.compareLocalCache(nullptr, &current, "").isEmpty());
}

TEST_F(EngineTest, NewFolderEventsCarryTheMarkerIdAndListTheFolderOnce)
{
    const std::string dir = home.home() + "/task1";
    // Marker files are looked up on disk, so the new folders have to exist there and not just in
    // the listing.
    ASSERT_TRUE(QDir().mkpath(QString::fromStdString(dir + "/N/empty")));
    // Above 2^31: marker ids are 64-bit.
    ruvedtest::write_file(dir + "/N/.4294967297.bcd_cache", "");
    // Twenty digits exceed what 64 bits can hold, so this marker yields no id, and the event for
    // "empty" is expected without one.
    ruvedtest::write_file(dir + "/N/empty/.99999999999999999999.bcd_cache", "");
    FolderInfoCustom cached;
    FolderInfoCustom current;
    FolderInfoCustom* n = ruvedtest::add_folder(&current, "N", 0);
    file(n, "one", 2);
    // Neither this file nor the marker below may give an event or add bytes: the total stays at 2
    // + 3 = 5, without the 1 byte of .DS_Store.
    file(n, ".DS_Store", 1);
    file(n, ".4294967297.bcd_cache", 0);
    file(n, "two", 3);
    ruvedtest::add_folder(n, "empty", 0);
    ruvedtest::add_folder(&current, "Thumbs.db", 0);
    EventManager& m = make_manager();
    cache_compare comparer(1, dir, false, &m);
    const auto events = comparer.compareLocalCache(&cached, &current, "");
    std::vector<std::string> seen;
    for (const auto& e : events)
        seen.push_back(describe(*e, dir));
    // The marker's id goes on the folder event and also on the files directly inside it. The
    // subfolder does not inherit it.
    EXPECT_EQ(seen, (std::vector<std::string>{"Add D /N 4294967297", "Add F /N/one 4294967297",
                                              "Add F /N/two 4294967297", "Add D /N/empty"}));
    // One listing for N and one for N/empty. The id found for N is used for three events without
    // listing the folder again for each file.
    EXPECT_EQ(comparer.directory_listings(), 2u);
    std::uint64_t up = 0, down = 0;
    comparer.get_total_bytes_to_transfer(up, down);
    EXPECT_EQ(up, 5u);
}

TEST_F(EngineTest, RemoteModeComparesIdsAndCountsDownloads)
{
    EventManager& m = make_manager();
    // The remote comparison works on ids from the two trees alone, so the task folder need not
    // exist.
    cache_compare comparer(1, "/unused", false, &m);
    FolderInfoCustom cached;
    cached.id = 10;
    FolderInfoCustom current;
    current.id = 10;
    ruvedtest::add_file(&cached, "gone", 21);
    ruvedtest::add_folder(&cached, "oldDir", 22);
    FolderInfoCustom* fresh = ruvedtest::add_folder(&current, "newDir", 30);
    ruvedtest::add_file(fresh, "inside", 31, "", 7);
    ruvedtest::add_file(&current, ".DS_Store", 32);
    const QList<RemoteEventEntity> events = comparer.compareRemoteCache(&cached, &current);
    std::vector<std::string> seen;
    for (const RemoteEventEntity& e : events)
        seen.push_back(std::to_string(e.getEventType()) + ":" + std::to_string(e.getTargetId()) + ":" +
                       std::to_string(e.getParentId()));
    // Each entry is type, target id and parent id. In order: file 21 deleted, folder 30 created,
    // file 31 created inside it, folder 22 deleted. A new folder precedes its content, and
    // .DS_Store (32) is left out.
    EXPECT_EQ(seen, (std::vector<std::string>{"5:21:10", "6:30:10", "3:31:30", "8:22:10"}));
    std::uint64_t up = 0, down = 0;
    comparer.get_total_bytes_to_transfer(up, down);
    EXPECT_EQ(down, 7u);
}

TEST_F(EngineTest, ComparisonSeamAnswersRawEventsOnceInstalled)
{
    // The slot is shared by the whole process, so this test counts on finding it empty and has to
    // empty it again at the end.
    EXPECT_FALSE(local_cache_comparison_slot().installed());
    cache_comparison_service::install();
    EXPECT_TRUE(local_cache_comparison_slot().installed());
    const std::string dir = home.home() + "/task1";
    auto cachedRoot = ruvedtest::root_with_child(55, "F");
    folders_manager::get_instance()->add_manager(1, dir, std::move(cachedRoot), nullptr);
    FolderInfoCustom listing;
    file(&listing, "n.txt", 1);
    // The caller owns the list and the events in it. The unique_ptr frees just the list, hence the
    // loop that deletes each event.
    std::unique_ptr<std::list<rawlocalevent*>> raw(
        folders_manager::get_instance()->compare_local_cache(1, 55, dir + "/F", &listing, false));
    ASSERT_TRUE(raw);
    ASSERT_EQ(raw->size(), 1u);
    EXPECT_EQ(raw->front()->path, dir + "/F/n.txt");
    EXPECT_EQ(raw->front()->type, raweventtype::created_local);
    for (rawlocalevent* e : *raw)
        delete e;
    cache_comparison_service::uninstall();
    folders_manager::get_instance()->remove_manager(1);
    EXPECT_FALSE(local_cache_comparison_slot().installed());
}

TEST_F(EngineTest, PlatformSideOnlyElementsBecomeRemoteCreationsOfTheTask)
{
    // Task 1's remote side holds a folder and two files its local side lacks;
    // task 2's remote side holds a folder of its own.
    auto remote1 = std::make_unique<FolderInfoCustom>();
    remote1->id = 100;
    FolderInfoCustom* only = ruvedtest::add_folder(remote1.get(), "only", 600);
    ruvedtest::add_file(only, "r.txt", 601);
    ruvedtest::add_file(only, ".DS_Store", 602);
    // The trees are stored in the database first, because add_manager below takes both over and
    // leaves these pointers empty.
    ASSERT_TRUE(db->add_folder(remote1.get(), 1, false, true, false));
    auto local1 = std::make_unique<FolderInfoCustom>();
    local1->id = 100;
    ASSERT_TRUE(db->add_folder(local1.get(), 1, true, true, false));
    auto remote2 = std::make_unique<FolderInfoCustom>();
    remote2->id = 200;
    ruvedtest::add_folder(remote2.get(), "other", 700);
    // Task 2's tree is in the database only. Its folder 700 must not turn up among the events
    // queued for task 1.
    ASSERT_TRUE(db->add_folder(remote2.get(), 2, false, true, false));
    folders_manager::get_instance()->add_manager(1, home.home() + "/task1", std::move(local1),
                                                 std::move(remote1));

    EventManager& m = make_manager();
    m.setEventManagerStatus(EventManager::Generating);
    cache_compare comparer(1, home.home() + "/task1", false, &m);
    comparer.compareCaches();
    std::vector<std::string> queued;
    for (const remote_ptr& e : m.remoteEvents())
        queued.push_back(std::to_string(e->getEventType()) + ":" + std::to_string(e->getTargetId()) + ":" +
                         std::to_string(e->getParentId()) + ":" + std::to_string(e->getTaskId()));
    // Each entry is type, target, parent and task: folder 600 under root 100, then file 601 inside
    // it. The .DS_Store entry, 602, is left out here too.
    EXPECT_EQ(queued, (std::vector<std::string>{"6:600:100:1", "3:601:600:1"}));
    // The manager registry is a singleton that outlives the test, so task 1 must be taken out
    // again.
    folders_manager::get_instance()->remove_manager(1);
}

} // namespace RUVED_UNITY_ID
