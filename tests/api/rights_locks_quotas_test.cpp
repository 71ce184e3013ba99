/*
 * Checks how the client reads folder rights, takes and releases file locks, lists locks and
 * fetches quotas. Tests built on PlatformTest send real calls through api to a fake platform, then
 * compare the result with the recorded requests, the tree and the log. Where an answer has to be
 * wrong, a scripted step is queued before the call and takes the place of the platform's own
 * reply. The lock list and quota readers are also fed JSON text directly, without a platform.
 * Records come back as raw pointers, so each test frees them or hands them to a unique_ptr.
 */
#include "api/jsonparsing.h"
#include "tests/api/api_fixture.h"

#include <functional>
#include <memory>

namespace apitest {
namespace RUVED_UNITY_ID {
namespace {

// The caller owns the nodes that the lock list calls return. Clearing the vector after the deletes
// leaves no dangling pointers in it, so the same variable can take the next result.
void free_nodes(std::vector<FileInfoCustom*>& nodes)
{
    for (FileInfoCustom* node : nodes)
        delete node;
    nodes.clear();
}

// Builds one small tree for all the tests below: docs holds a.txt (5 bytes) and sub, sub holds
// b.txt (6 bytes), and c.txt (1 byte) lies beside docs. The quota test depends on these sizes and
// the lock list test on this nesting.
class RightsLocksTest : public PlatformTest
{
protected:
    RightsLocksTest()
    {
        // Has to come before the nodes are added. Ids from 7000000000 up do not fit in 32 bits, so
        // a narrowing anywhere on the way would change them (7000000000 would become 2705032704)
        // and the tests would notice.
        platform.tree().set_next_id(7000000000ULL);
        root = account.roots.front();
        docs = platform.tree().add_folder(root, "docs", account.id);
        sub = platform.tree().add_folder(docs, "sub", account.id);
        file = platform.tree().add_file(docs, "a.txt", "hello", account.id);
        deep_file = platform.tree().add_file(sub, "b.txt", "world!", account.id);
        outside = platform.tree().add_file(root, "c.txt", "c", account.id);
    }
    // The tree counts ids as unsigned 64-bit values while the api takes signed ones; the ids used
    // here are far below the signed limit, so the cast keeps their value.
    static long long as_id(std::uint64_t id) { return static_cast<long long>(id); }

    std::uint64_t root = 0, docs = 0, sub = 0, file = 0, deep_file = 0, outside = 0;
};

TEST_F(RightsLocksTest, FolderRightsFromThePlatform)
{
    // Only write and share are switched off. Read keeps its default, which the first expectation
    // below needs to be true.
    NodeRights rights;
    rights.write = false;
    rights.share = false;
    platform.tree().set_rights(docs, account.id, rights, account.id);
    EXPECT_TRUE(api->getFolderRightById(as_id(docs), BaseFileInfo::Read));
    EXPECT_FALSE(api->getFolderRightById(as_id(docs), BaseFileInfo::Write));
    EXPECT_FALSE(api->getFolderRightById(as_id(docs), BaseFileInfo::Share));
    // The rights were set on docs alone, and sub, although inside it, still reports write: the
    // restriction does not pass down to the child.
    EXPECT_TRUE(api->getFolderRightById(as_id(sub), BaseFileInfo::Write));
    EXPECT_EQ(platform.requests().back().target, "/api/rights/" + std::to_string(sub));
}

TEST_F(RightsLocksTest, CombinedRightsAreNotAskedFor)
{
    // 3 has two bits set (1 + 2), so it stands for no single permission. The answer is a plain
    // false, given without a request.
    EXPECT_FALSE(api->getFolderRightById(as_id(docs), static_cast<BaseFileInfo::Permission>(3)));
    EXPECT_TRUE(platform.requests().empty());
}

TEST_F(RightsLocksTest, RightsOfAVirtualFolderAreAskedUnchanged)
{
    // The result is ignored because only the target matters. ROOT goes out as -1 here, whereas the
    // lock list further down asks for 0 in its place.
    api->getFolderRightById(ROOT, BaseFileInfo::Read);
    ASSERT_EQ(platform.requests().size(), 1u);
    EXPECT_EQ(platform.requests()[0].target, "/api/rights/-1");
}

// The body is sent back word for word as the platform's answer, and expected is what the call must
// return for the given permission.
struct RightsCase
{
    std::string name;
    BaseFileInfo::Permission permission;
    std::string body;
    bool expected;
};
API_CASE_PRINTER(RightsCase)

class RightsBodyTest : public PlatformTest, public ::testing::WithParamInterface<RightsCase>
{
};

TEST_P(RightsBodyTest, OnlyTheFirstElementsBoolCounts)
{
    // The scripted step replaces the platform's own answer, so folder 12 need not exist. The count
    // of one request below also shows that an unreadable body is not asked for again.
    platform.script("GET", "/api/rights/{id}", {FaultStep::malformed(GetParam().body)});
    EXPECT_EQ(api->getFolderRightById(12, GetParam().permission), GetParam().expected);
    EXPECT_EQ(platform.requests().size(), 1u);
}

// The result is true only if the root is an array, its first element is an object and the member
// named after the permission is the JSON value true. With [{"Edit":false},{"Edit":true}] the
// second element is not consulted, and the text "true" does not pass for a bool.
INSTANTIATE_TEST_SUITE_P(
    Bodies, RightsBodyTest,
    ::testing::Values(RightsCase{"NoneIsAskedToo", BaseFileInfo::None, "[{\"None\":true}]", true},
                      RightsCase{"WriteTrue", BaseFileInfo::Write, "[{\"Write\":true,\"Read\":false}]", true},
                      RightsCase{"ObjectInsteadOfArray", BaseFileInfo::Write, "{\"Write\":true}", false},
                      RightsCase{"EmptyArray", BaseFileInfo::Write, "[]", false},
                      RightsCase{"MemberMissing", BaseFileInfo::Write, "[{\"Read\":true}]", false},
                      RightsCase{"TrueOnlyInTheSecondElement", BaseFileInfo::Edit,
                                 "[{\"Edit\":false},{\"Edit\":true}]", false},
                      RightsCase{"NotABool", BaseFileInfo::Delete, "[{\"Delete\":\"true\"}]", false},
                      RightsCase{"NullMember", BaseFileInfo::Delete, "[{\"Delete\":null}]", false},
                      RightsCase{"FirstElementNotAnObject", BaseFileInfo::Share, "[1,{\"Share\":true}]",
                                 false},
                      RightsCase{"Truncated", BaseFileInfo::Share, "[{\"Share\":tr", false}),
    API_CASE_NAMES);

TEST_F(RightsLocksTest, LockTakenReleasedAndRefusedToAnother)
{
    EXPECT_EQ(api->lock_file(as_id(file)), lockreturntype::Locked);
    ASSERT_TRUE(platform.tree().node(file)->lock);
    EXPECT_EQ(platform.tree().node(file)->lock->owner_id, account.id);

    // A second account with its own client and token works on the same platform, and so on the
    // same tree. That is what lets it run into the lock that api has just taken.
    FakeAccount other_account;
    other_account.login = "bob";
    other_account.firstname = "Bob";
    const FakeAccount bob = platform.add_account(other_account);
    apifunctions other(platform.tls(), platform.host(), platform.port());
    other.set_token(platform.sign_in(bob.id));
    // Created just before the refused call, whose message is then looked up in it.
    LogFile log;
    EXPECT_EQ(other.lock_file(as_id(file)), lockreturntype::AlreadyLocked);
    EXPECT_NE(
        log.text().find("[API] (423) Le fichier n'a pas pu etre verouille car il est deja verrouille par "
                        "quelqu'un d'autre"),
        std::string::npos);

    // The first client still holds the lock, so its release succeeds after the other's refusal.
    // The node's lock is checked too, since the return value alone would not show that the
    // platform dropped it.
    EXPECT_TRUE(api->unlock_file(as_id(file)));
    EXPECT_EQ(platform.requests().back().method, "DELETE");
    EXPECT_EQ(platform.requests().back().target, "/api/lock/" + std::to_string(file) + "?all");
    EXPECT_FALSE(platform.tree().node(file)->lock);
}

// One status answered to a lock request, with the result it must become and the message it must
// leave in the log.
struct LockStatusCase
{
    std::string name;
    int status; // 0: no answer
    lockreturntype::lockreturntype expected;
    std::string log; // "" : no line at all
};
API_CASE_PRINTER(LockStatusCase)

class LockStatusTest : public PlatformTest, public ::testing::WithParamInterface<LockStatusCase>
{
};

TEST_P(LockStatusTest, StatusGivesItsResult)
{
    const LockStatusCase& c = GetParam();
    LogFile log;
    // Status 0 is no HTTP status, so it is turned into a connection cut short. The call must then
    // report Failed, just as it does for a 500.
    if (c.status == 0)
        platform.script("PUT", "/api/lock/{id}", {FaultStep::cut(5)});
    else
        platform.script_statuses("PUT", "/api/lock/{id}", {c.status});
    // 3000000000 is above 2147483647, the largest signed 32-bit value, so the target below shows
    // that the id is written out whole. The file need not exist because the answer is scripted.
    EXPECT_EQ(api->lock_file(3000000000LL), c.expected);
    EXPECT_EQ(platform.requests().back().target, "/api/lock/3000000000");
    const std::string text = log.text();
    // An empty text needs its own branch: find("") succeeds at position 0, so the other check
    // would pass whatever the log held. Here the word "verrouille", common to the expected
    // messages, must be absent.
    if (c.log.empty()) {
        EXPECT_EQ(text.find("verrouille"), std::string::npos) << text;
    } else {
        EXPECT_NE(text.find(c.log), std::string::npos);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, LockStatusTest,
    ::testing::Values(
        LockStatusCase{"Locked200", 200, lockreturntype::Locked, ""},
        LockStatusCase{"Forbidden403", 403, lockreturntype::Forbidden,
                       "[API] (403) Le fichier n'a pas pu etre verrouille. Droits insuffisants."},
        LockStatusCase{
            "Payment402", 402, lockreturntype::PaymentRequired,
            "[API] (402) Le fichier n'a pas pu etre verrouille. La plateforme a expire, paiement requis."},
        LockStatusCase{"Taken423", 423, lockreturntype::AlreadyLocked,
                       "deja verrouille par quelqu'un d'autre"},
        LockStatusCase{"Server500", 500, lockreturntype::Failed, ""},
        LockStatusCase{"NoAnswer", 0, lockreturntype::Failed, ""}),
    API_CASE_NAMES);

// Pairs a status answered to the release with the bool that unlock_file must return.
struct UnlockCase
{
    std::string name;
    int status;
    bool expected;
};
API_CASE_PRINTER(UnlockCase)

class UnlockStatusTest : public PlatformTest, public ::testing::WithParamInterface<UnlockCase>
{
};

// 204 alone counts as released. Even a 200 gives false, so a caller cannot take false to mean that
// the request failed with an error status.
TEST_P(UnlockStatusTest, OnlyNoContentReleases)
{
    platform.script_statuses("DELETE", "/api/lock/{id}", {GetParam().status});
    EXPECT_EQ(api->unlock_file(5), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Statuses, UnlockStatusTest,
                         ::testing::Values(UnlockCase{"NoContent204", 204, true},
                                           UnlockCase{"Ok200", 200, false},
                                           UnlockCase{"NotFound404", 404, false},
                                           UnlockCase{"Server500", 500, false}),
                         API_CASE_NAMES);

TEST_F(RightsLocksTest, LockedFilesOfAWholeSubtree)
{
    // The same lock goes on b.txt, two levels below docs, and on c.txt beside docs. Asking for
    // docs must therefore find the first and leave out the second.
    NodeLock lock;
    lock.owner_id = "other";
    lock.owner = "Bartholomew Montgomery-Featherstonehaugh";
    lock.readable = true;
    lock.writeable = false;
    platform.tree().lock(deep_file, lock, "other");
    platform.tree().lock(outside, lock, "other");
    std::vector<FileInfoCustom*> locks = api->get_locked_files(as_id(docs));
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0]->id, as_id(deep_file));
    ASSERT_TRUE(locks[0]->lock);
    EXPECT_EQ(locks[0]->lock->owner_id, "other");
    EXPECT_EQ(locks[0]->lock->owner, "Bartholomew Montgomery-Featherstonehaugh") << "kept whole";
    EXPECT_TRUE(locks[0]->lock->readable);
    EXPECT_FALSE(locks[0]->lock->writeable);
    // An entry of the list brings the id and the lock but no name, so the node's name stays empty.
    EXPECT_EQ(locks[0]->name, "");
    // Must happen before locks is assigned again, or the pointers to the first result would be
    // lost.
    free_nodes(locks);

    // ROOT is turned into 0 in the target, and the list then covers the whole tree: both locked
    // files come back.
    locks = api->get_locked_files(ROOT);
    EXPECT_EQ(platform.requests().back().target, "/api/locks/0");
    EXPECT_EQ(locks.size(), 2u);
    free_nodes(locks);
}

TEST_F(RightsLocksTest, LockListRefusedIsEmptyAndLogged)
{
    LogFile log;
    // None of the nodes added by the fixture has id 42, so the platform refuses. The caller sees
    // only an empty list, the same as for a folder without locks; the log line is what tells the
    // two apart.
    const std::vector<FileInfoCustom*> locks = api->get_locked_files(42);
    EXPECT_TRUE(locks.empty());
    EXPECT_NE(log.text().find("[API] (404||403) get_lock_files."), std::string::npos);
}

// The member readable is the expected return value of the reader, not the flag of the same name
// inside a lock entry. ids lists the entries that must survive, in order.
struct LockListCase
{
    std::string name;
    std::string body;
    bool readable;
    std::vector<long long> ids;
    std::string log; // "" : nothing checked
};
API_CASE_PRINTER(LockListCase)

class LockListReaderTest : public ::testing::TestWithParam<LockListCase>
{
};

TEST_P(LockListReaderTest, WellFormedEntriesOnly)
{
    const LockListCase& c = GetParam();
    LogFile log;
    std::vector<FileInfoCustom*> locks{new FileInfoCustom()}; // entries are appended
    // Marks the node that was there before the read. The loop below starts at index 1 to step over
    // it: a reader that replaced the list would make {5, 6} come out as {6} and fail the
    // comparison.
    locks[0]->id = 1;
    EXPECT_EQ(jsonparsing::generate_locks_from_json(c.body, locks), c.readable);
    std::vector<long long> ids;
    for (std::size_t i = 1; i < locks.size(); ++i)
        ids.push_back(locks[i]->id);
    EXPECT_EQ(ids, c.ids);
    free_nodes(locks);
    if (!c.log.empty()) {
        EXPECT_NE(log.text().find(c.log), std::string::npos) << c.log;
    }
}

// file is inserted as raw JSON, so the caller chooses its type: entry("5") gives a number,
// entry("\"5\"") a text and entry("null") a null. The other members are well formed, which leaves
// file as the only possible reason to skip the entry.
std::string entry(const std::string& file, const std::string& rest = "")
{
    return "{\"file\":" + file + ",\"owner_id\":\"u\",\"owner\":\"U\",\"readable\":true,\"writeable\":false" +
           rest + "}";
}

// Start of the message logged for a skipped entry. Cases add the quoted member name when they
// check which member was at fault.
const std::string skipped = "[API] JSON generate_locks_from_json : verrou ignore, membre ";

// A bad entry costs only itself: the read still returns true and keeps its neighbours, as in
// [7,null,{6}], which yields 6. A root that is no array, or text cut short, returns false and adds
// nothing, not even the complete entry 5 of the truncated case.
INSTANTIATE_TEST_SUITE_P(
    Bodies, LockListReaderTest,
    ::testing::Values(
        LockListCase{"TwoEntries", "[" + entry("5") + "," + entry("6") + "]", true, {5, 6}, ""},
        LockListCase{"EmptyArray", "[]", true, {}, ""},
        LockListCase{"IdAbove32Bits", "[" + entry("9000000000") + "]", true, {9000000000LL}, ""},
        LockListCase{"FileAsStringSkipped",
                     "[" + entry("\"5\"") + "," + entry("6") + "]",
                     true,
                     {6},
                     skipped + "\"file\""},
        LockListCase{
            "FileNullSkipped", "[" + entry("null") + "," + entry("6") + "]", true, {6}, skipped + "\"file\""},
        LockListCase{"NegativeFileSkipped", "[" + entry("-5") + "," + entry("6") + "]", true, {6}, skipped},
        LockListCase{"ZeroFileSkipped", "[" + entry("0") + "]", true, {}, skipped},
        LockListCase{"FractionSkipped", "[" + entry("5.5") + "]", true, {}, skipped},
        LockListCase{"OwnerMissingSkipped",
                     "[{\"file\":5,\"owner_id\":\"u\",\"readable\":true,\"writeable\":false}," + entry("6") +
                         "]",
                     true,
                     {6},
                     skipped + "\"owner\""},
        LockListCase{
            "ReadableNullSkipped",
            "[{\"file\":5,\"owner_id\":\"u\",\"owner\":\"U\",\"readable\":null,\"writeable\":false}]",
            true,
            {},
            skipped + "\"readable\""},
        LockListCase{"OwnerIdNumberSkipped",
                     "[{\"file\":5,\"owner_id\":3,\"owner\":\"U\",\"readable\":true,\"writeable\":false}]",
                     true,
                     {},
                     skipped + "\"owner_id\""},
        LockListCase{
            "EntryNotAnObjectSkipped", "[7,null," + entry("6") + "]", true, {6}, skipped + "\"entry\""},
        LockListCase{"RootObject",
                     "{\"file\":5}",
                     false,
                     {},
                     "[API] JSON generate_locks_from_json : reponse illisible"},
        LockListCase{"Truncated", "[" + entry("5"), false, {}, ""}, LockListCase{"Empty", "", false, {}, ""}),
    API_CASE_NAMES);

// check receives a null pointer when the body is refused, so each function has to deal with null
// before reading a field.
struct QuotaCase
{
    std::string name;
    std::string body;
    std::function<void(const quotainfos*)> check;
};
API_CASE_PRINTER(QuotaCase)

class QuotaReaderTest : public ::testing::TestWithParam<QuotaCase>
{
};

TEST_P(QuotaReaderTest, ReadsOrRefusesWhole)
{
    // The reader hands over a record that the test must delete. The check only borrows the
    // pointer.
    std::unique_ptr<quotainfos> quotas(jsonparsing::get_quota_infos(GetParam().body));
    GetParam().check(quotas.get());
}

const auto refused = [](const quotainfos* q) { EXPECT_EQ(q, nullptr); };

// Both parts come without outer braces or commas, so cases can join them or leave one out. The
// user quota of 5000000000 does not fit in 32 bits.
const std::string platform_part = "\"platform\":{\"quota\":null,\"used\":100}";
const std::string user_part = "\"user\":{\"quota\":5000000000,\"used\":20}";

// An empty argument leaves the folder member out, which is accepted. Passing "null" writes
// "folder":null instead, and that body is refused.
std::string quota_body(const std::string& folder)
{
    return "{" + platform_part + "," + user_part + (folder.empty() ? "" : ",\"folder\":" + folder) + "}";
}

// A limit or carrier given as null is valid and becomes a null pointer, but a missing one refuses
// the whole record. For the folder part, {"quota":null,"used":7,"folder":null} is read while
// {"quota":null,"used":7} is not. Negative, fractional or text values refuse it as well; no partly
// filled record is returned.
INSTANTIATE_TEST_SUITE_P(
    Bodies, QuotaReaderTest,
    ::testing::Values(
        QuotaCase{"AllLevels", quota_body("{\"quota\":300,\"used\":30,\"folder\":9000000000}"),
                  [](const quotainfos* q) {
                      // On failure the ASSERT returns from this lambda, which keeps the lines
                      // below from reading through a null pointer.
                      ASSERT_NE(q, nullptr);
                      EXPECT_EQ(q->platform_used, 100u);
                      EXPECT_EQ(q->platform_quota, nullptr);
                      EXPECT_EQ(q->user_used, 20u);
                      ASSERT_NE(q->user_quota, nullptr);
                      EXPECT_EQ(*q->user_quota, 5000000000ULL);
                      EXPECT_EQ(q->folder_used, 30u);
                      ASSERT_NE(q->folder_quota, nullptr);
                      EXPECT_EQ(*q->folder_quota, 300u);
                      ASSERT_NE(q->quota_folder_id, nullptr);
                      EXPECT_EQ(*q->quota_folder_id, 9000000000ULL);
                  }},
        QuotaCase{"NoFolder", quota_body(""),
                  [](const quotainfos* q) {
                      ASSERT_NE(q, nullptr);
                      // Without a folder part the usage is 0 and both pointers are null. As a
                      // usage of 0 could also be real, the pointers say more about the missing
                      // part.
                      EXPECT_EQ(q->folder_used, 0u);
                      EXPECT_EQ(q->folder_quota, nullptr);
                      EXPECT_EQ(q->quota_folder_id, nullptr);
                  }},
        QuotaCase{"FolderQuotaAndCarrierNull", quota_body("{\"quota\":null,\"used\":7,\"folder\":null}"),
                  [](const quotainfos* q) {
                      ASSERT_NE(q, nullptr);
                      EXPECT_EQ(q->folder_used, 7u);
                      EXPECT_EQ(q->folder_quota, nullptr);
                      EXPECT_EQ(q->quota_folder_id, nullptr);
                  }},
        QuotaCase{"FolderNull", quota_body("null"), refused},
        QuotaCase{"FolderCarrierMissing", quota_body("{\"quota\":null,\"used\":7}"), refused},
        QuotaCase{"FolderCarrierText", quota_body("{\"quota\":null,\"used\":7,\"folder\":\"9\"}"), refused},
        QuotaCase{"FolderUsedNegative", quota_body("{\"quota\":null,\"used\":-7,\"folder\":null}"), refused},
        QuotaCase{"UserWithoutUsed", "{" + platform_part + ",\"user\":{\"quota\":null}}", refused},
        QuotaCase{"UserUsedText", "{" + platform_part + ",\"user\":{\"quota\":null,\"used\":\"20\"}}",
                  refused},
        QuotaCase{"UserQuotaMissing", "{" + platform_part + ",\"user\":{\"used\":20}}", refused},
        QuotaCase{"UserNull", "{" + platform_part + ",\"user\":null}", refused},
        QuotaCase{"PlatformMissing", "{" + user_part + "}", refused},
        QuotaCase{"PlatformQuotaFraction", "{\"platform\":{\"quota\":1.5,\"used\":1}," + user_part + "}",
                  refused},
        QuotaCase{"RootArray", "[" + quota_body("") + "]", refused},
        QuotaCase{"Truncated", "{" + platform_part, refused}, QuotaCase{"Empty", "", refused}),
    API_CASE_NAMES);

TEST_F(RightsLocksTest, QuotasOfTheUserAndOfAFolder)
{
    // The quota sits on docs but is asked for through sub, so the answer must name docs as the
    // carrier. Its usage is 5 + 6 = 11 bytes, while the user's total adds c.txt and reaches 12.
    platform.tree().set_quota(docs, 1000000);
    const auto result = api->get_quota_infos(as_id(sub));
    // Takes ownership before the first ASSERT, which may leave the test early.
    std::unique_ptr<quotainfos> quotas(result.second);
    ASSERT_EQ(result.first, ApiResponse::Ok);
    EXPECT_EQ(platform.requests().back().target, "/api/quotas?folder=" + std::to_string(sub));
    EXPECT_EQ(quotas->platform_quota, nullptr);
    EXPECT_EQ(quotas->user_used, 12u);
    ASSERT_NE(quotas->folder_quota, nullptr);
    EXPECT_EQ(*quotas->folder_quota, 1000000u);
    EXPECT_EQ(quotas->folder_used, 11u) << "the bytes below the folder that carries the quota";
    ASSERT_NE(quotas->quota_folder_id, nullptr);
    EXPECT_EQ(*quotas->quota_folder_id, docs);
}

struct QuotaTargetCase
{
    std::string name;
    long long folder;
};
API_CASE_PRINTER(QuotaTargetCase)

class QuotaTargetTest : public PlatformTest, public ::testing::WithParamInterface<QuotaTargetCase>
{
};

// 0, ROOT, SHARED and COMPANY are not sent as a folder: the target has no query part, and the
// answer then names no carrier.
TEST_P(QuotaTargetTest, NoFolderAskedForTheRootOrAVirtualFolder)
{
    const auto result = api->get_quota_infos(GetParam().folder);
    std::unique_ptr<quotainfos> quotas(result.second);
    EXPECT_EQ(result.first, ApiResponse::Ok);
    ASSERT_EQ(platform.requests().size(), 1u);
    EXPECT_EQ(platform.requests()[0].target, "/api/quotas");
    ASSERT_NE(quotas, nullptr);
    EXPECT_EQ(quotas->quota_folder_id, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Folders, QuotaTargetTest,
                         ::testing::Values(QuotaTargetCase{"Zero", 0}, QuotaTargetCase{"Root", ROOT},
                                           QuotaTargetCase{"Shared", SHARED},
                                           QuotaTargetCase{"Company", COMPANY}),
                         API_CASE_NAMES);

TEST_F(RightsLocksTest, QuotaFailuresGiveNoRecord)
{
    // One step for each turn of the loop: first an error status, then JSON that parses but lacks
    // the required members. Callers get OtherError and a null record in both cases.
    platform.script("GET", "/api/quotas",
                    {FaultStep::answer(500, "{}"), FaultStep::malformed("{\"platform\":{},\"user\":{}}")});
    for (int i = 0; i < 2; ++i) {
        const auto result = api->get_quota_infos(as_id(docs));
        EXPECT_EQ(result.first, ApiResponse::OtherError);
        EXPECT_EQ(result.second, nullptr);
    }
}

} // namespace

} // namespace RUVED_UNITY_ID
} // namespace apitest
