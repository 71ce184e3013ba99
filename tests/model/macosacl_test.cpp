/*
 * Runs a table of add, remove and writing-rights calls on macosacl, once over the
 * extended-attribute store and once over the in-memory one. Each run seeds the starting list
 * directly in the inner store, wraps that store in a write counter, installs the wrapper and makes
 * a single call. It then compares the result, the list left behind and, unless the row opts out,
 * the number of writes. Seeding before wrapping keeps the setup out of that number. A separate
 * test pins the permission set and the conversion from rights bits.
 */
#include "model/macosacl.h"

#include "tests/model/acl_test_support.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <optional>

namespace RUVED_UNITY_ID {

using namespace platform;
using acltest::ace;
using acltest::everyone_deny;

namespace {

enum class start
{
    no_list,   // the item exists without a list
    missing,   // no item at the path
    no_xattrs, // the item lies on a volume that keeps no lists
    with_list  // the item carries `initial`
};

enum class op
{
    add,
    remove,
    writing_rights
};

// `entry`, `exact` and `index` reach the add and remove calls. A writing_rights row passes just
// the path, so the values it gives for these three have no effect.
struct acl_case
{
    const char* name;
    start state;
    std::vector<acl_ace> initial;
    op operation;
    aclentry entry;
    // With true, a row looks for an entry with equal rights. With false, add fills in missing
    // rights and remove strips the given rights from entries of the same owner and kind.
    bool exact;
    // -1 is the first place, -2 the last, -3 a search through the list, and 0 or more a position.
    // The rows expect -4 to be refused.
    int index;
    bool expected;
    // `{}` and `std::vector<acl_ace>{}` differ here: the first leaves the optional empty, so the
    // list must equal `initial`; the second demands that the list has become empty.
    std::optional<std::vector<acl_ace>> final_list; // none: as at the start
    // Tells a call that left the list alone from one that wrote an identical list back, which
    // comparing the lists can't show.
    int writes;                                     // -1: not checked
};

// Shows up in the expected lists as e6, a deny entry for everyone. folder14 shows up as e14, which
// also denies deleting children.
const aclentry lock6(1, "everyone", 1, aclentry::write_data | aclentry::delete_item);
const aclentry folder14 = aclentry::folder_write_protection();

// A bystander of another owner and kind: no row expects a call to change or remove it.
acl_ace root_read()
{
    return ace(ACL_EXTENDED_ALLOW, false, "root", ACL_READ_DATA);
}

// The rows without a list show that an empty list accepts a new entry at -1, -2, -3 and 0.
// Position 1 lies past the end, so that add fails without a write.
std::vector<acl_case> cases()
{
    // The place matters for adding: {root_read, e6} already holds e6, but not in front, so an add
    // at -1 gives {e6, root_read, e6}. With e6 already in front, or with an exact search at -3,
    // the same add succeeds without a write.
    const acl_ace e6 = everyone_deny(ACL_WRITE_DATA | ACL_DELETE);
    // Takes away writing rights even from second place, behind root_read. The same deny with
    // ACL_READ_DATA added is not taken for the folder protection, so has_writing_rights stays
    // true.
    const acl_ace e14 = everyone_deny(ACL_WRITE_DATA | ACL_DELETE | ACL_DELETE_CHILD);
    // e6 plus ACL_READ_DATA, which an exact remove must pass over: {e7, e6, root_read, e6} loses
    // its first e6 and becomes {e7, root_read, e6}.
    const acl_ace e7 = everyone_deny(ACL_READ_DATA | ACL_WRITE_DATA | ACL_DELETE);
    // Inexact rows count rights across entries. Adding folder14 to a deny of write and a deny of
    // delete-child lacks just delete, which joins the first entry. Removing write and delete-child
    // drops the entry that denied write alone and cuts read, write and delete-child down to read.
    // An entry left with nothing but ACL_SYNCHRONIZE is dropped too.
    return {
        {"NoListHasWritingRights", start::no_list, {}, op::writing_rights, folder14, true, 0, true, {}, 0},
        {"NoListRemoveFails", start::no_list, {}, op::remove, folder14, true, -3, false, {}, 0},
        {"NoListAddFirst", start::no_list, {}, op::add, lock6, true, -1, true, std::vector<acl_ace>{e6}, 1},
        {"NoListAddLast", start::no_list, {}, op::add, lock6, true, -2, true, std::vector<acl_ace>{e6}, 1},
        {"NoListAddOwner", start::no_list, {}, op::add, lock6, false, -3, true, std::vector<acl_ace>{e6}, 1},
        {"NoListAddZero", start::no_list, {}, op::add, lock6, true, 0, true, std::vector<acl_ace>{e6}, 1},
        {"NoListAddAtOneFails", start::no_list, {}, op::add, lock6, true, 1, false, {}, 0},
        {"AddPresentAtPositionWritesNothing",
         start::with_list,
         {e6, root_read()},
         op::add,
         lock6,
         true,
         -1,
         true,
         {},
         0},
        {"AddFirstGoesInFrontOfOtherEntry",
         start::with_list,
         {root_read(), e6},
         op::add,
         lock6,
         true,
         -1,
         true,
         std::vector<acl_ace>{e6, root_read(), e6},
         1},
        {"AddLastWhenLastDiffers",
         start::with_list,
         {e6},
         op::add,
         folder14,
         true,
         -2,
         true,
         std::vector<acl_ace>{e6, e14},
         1},
        {"MergeAddsMissingRightToFirstEntry",
         start::with_list,
         {everyone_deny(ACL_WRITE_DATA), everyone_deny(ACL_DELETE_CHILD)},
         op::add,
         folder14,
         false,
         -3,
         true,
         std::vector<acl_ace>{everyone_deny(ACL_WRITE_DATA | ACL_DELETE), everyone_deny(ACL_DELETE_CHILD)},
         1},
        {"MergeCoveredWritesNothing",
         start::with_list,
         {everyone_deny(ACL_WRITE_DATA | ACL_DELETE), everyone_deny(ACL_DELETE_CHILD)},
         op::add,
         folder14,
         false,
         -3,
         true,
         {},
         0},
        {"ExactOwnerAddFindsMatchFurtherDown",
         start::with_list,
         {root_read(), e6},
         op::add,
         lock6,
         true,
         -3,
         true,
         {},
         0},
        {"ExactRemoveIgnoresEntryWithReadData",
         start::with_list,
         {e7},
         op::remove,
         lock6,
         true,
         -3,
         false,
         {},
         0},
        {"ExactRemoveTakesFirstMatch",
         start::with_list,
         {e7, e6, root_read(), e6},
         op::remove,
         lock6,
         true,
         -3,
         true,
         std::vector<acl_ace>{e7, root_read(), e6},
         1},
        {"InexactRemoveStripsEveryEntryOfOwnerAndKind",
         start::with_list,
         {everyone_deny(ACL_WRITE_DATA), ace(ACL_EXTENDED_ALLOW, true, "everyone", ACL_WRITE_DATA),
          ace(ACL_EXTENDED_DENY, true, "root", ACL_WRITE_DATA),
          everyone_deny(ACL_READ_DATA | ACL_WRITE_DATA | ACL_DELETE_CHILD)},
         op::remove,
         aclentry(1, "everyone", 1, aclentry::write_data | aclentry::delete_child),
         false,
         -3,
         true,
         std::vector<acl_ace>{ace(ACL_EXTENDED_ALLOW, true, "everyone", ACL_WRITE_DATA),
                              ace(ACL_EXTENDED_DENY, true, "root", ACL_WRITE_DATA),
                              everyone_deny(ACL_READ_DATA)},
         1},
        {"SynchronizeOnlyEntryCountsAsEmpty",
         start::with_list,
         {everyone_deny(ACL_WRITE_DATA | ACL_SYNCHRONIZE)},
         op::remove,
         aclentry(1, "everyone", 1, aclentry::write_data),
         false,
         -3,
         true,
         std::vector<acl_ace>{},
         1},
        {"RemoveAtPosition",
         start::with_list,
         {e6, root_read()},
         op::remove,
         lock6,
         true,
         0,
         true,
         std::vector<acl_ace>{root_read()},
         1},
        {"RemoveAtLastNeedsExactMatch",
         start::with_list,
         {e6, root_read()},
         op::remove,
         lock6,
         true,
         -2,
         false,
         {},
         0},
        {"ProtectedFolderHasNoWritingRights",
         start::with_list,
         {root_read(), e14},
         op::writing_rights,
         folder14,
         true,
         0,
         false,
         {},
         0},
        {"DenyWithReadDataLeavesWritingRights",
         start::with_list,
         {everyone_deny(ACL_READ_DATA | ACL_WRITE_DATA | ACL_DELETE | ACL_DELETE_CHILD)},
         op::writing_rights,
         folder14,
         true,
         0,
         true,
         {},
         0},
        {"InvalidIndexAdd", start::no_list, {}, op::add, lock6, true, -4, false, {}, 0},
        {"InvalidIndexRemove", start::with_list, {e6}, op::remove, lock6, true, -4, false, {}, 0},
        {"UnknownOwnerAddFails",
         start::no_list,
         {},
         op::add,
         aclentry(1, "no-such-group-bc", 1, 2),
         true,
         -1,
         false,
         {},
         0},
        {"UnknownOwnerRemoveFindsNothing",
         start::with_list,
         {e6},
         op::remove,
         aclentry(0, "no-such-user-bc", 1, 6),
         false,
         -3,
         false,
         {},
         0},
        {"MissingItemAddFails", start::missing, {}, op::add, lock6, true, -1, false, {}, -1},
        {"MissingItemHasWritingRights",
         start::missing,
         {},
         op::writing_rights,
         folder14,
         true,
         0,
         true,
         {},
         0},
        {"MissingItemRemoveFails", start::missing, {}, op::remove, lock6, true, -3, false, {}, 0},
        {"NoXattrVolumeAddFails", start::no_xattrs, {}, op::add, lock6, true, -1, false, {}, -1},
        {"NoXattrVolumeHasWritingRights",
         start::no_xattrs,
         {},
         op::writing_rights,
         folder14,
         true,
         0,
         true,
         {},
         0},
    };
}

// Googletest finds this overload through the namespace of acl_case and prints the name in its
// messages instead of the bytes of the struct.
void PrintTo(const acl_case& c, std::ostream* os)
{
    *os << c.name;
}

enum class backend
{
    xattr,
    memory
};

void PrintTo(backend b, std::ostream* os)
{
    *os << (b == backend::xattr ? "xattr" : "memory");
}

class MacosAcl : public ::testing::TestWithParam<std::tuple<acl_case, backend>>
{
};

std::vector<acl_ace> read_list(acl_store& store, const std::string& path)
{
    std::vector<acl_ace> entries;
    // The result is ignored: for a missing item or a volume without lists, the rows expect the
    // vector to stay empty.
    store.read_acl(path, entries);
    return entries;
}

TEST_P(MacosAcl, Case)
{
    const acl_case& c = std::get<0>(GetParam());
    const bool on_disk = std::get<1>(GetParam()) == backend::xattr;
    ruvedtest::TempDir dir;
    std::string path = dir.child("item");
    // Declared after `dir` and so destroyed before it: the volume object goes before the directory
    // that holds its mount point.
    std::unique_ptr<acltest::volume_without_xattrs> volume;
    std::shared_ptr<acl_store> inner;
    if (on_disk) {
        inner = std::make_shared<xattr_acl_store>();
        if (c.state == start::no_xattrs) {
            volume = std::make_unique<acltest::volume_without_xattrs>(dir.child("ramfs"));
            if (!volume->ok()) {
                GTEST_SKIP() << "cannot mount a ramfs here";
            }
            path = dir.child("ramfs/item");
        }
        if (c.state != start::missing)
            ruvedtest::write_file(path, "x");
    } else {
        // In this branch the path is a mere key; no file is created at it.
        auto memory = std::make_shared<memory_acl_store>();
        if (c.state != start::missing)
            memory->add_item(path, memory_acl_store::kind::file);
        memory->set_lists_supported(c.state != start::no_xattrs);
        inner = memory;
    }
    if (c.state == start::with_list) {
        // Stops the run if seeding fails, as the later checks would then judge the call against
        // the wrong list.
        ASSERT_TRUE(inner->write_acl(path, c.initial));
    }
    auto counter = std::make_shared<acltest::counting_store>(inner);
    // The macosacl calls take no store argument and reach the counter through this installation,
    // so it has to outlive the call below.
    const acltest::scoped_store installed(counter);

    bool result = false;
    switch (c.operation) {
    case op::add:
        result = macosacl::add_acl_entry(c.entry, path, c.exact, c.index);
        break;
    case op::remove:
        result = macosacl::remove_acl_entry(c.entry, path, c.exact, c.index);
        break;
    case op::writing_rights:
        result = macosacl::has_writing_rights(path);
        break;
    }
    EXPECT_EQ(c.expected, result);
    const std::vector<acl_ace> expected_list = c.final_list ? *c.final_list : c.initial;
    EXPECT_EQ(expected_list, read_list(*inner, path));
    if (c.writes >= 0) {
        EXPECT_EQ(c.writes, counter->writes.load());
    }
}

std::vector<std::tuple<acl_case, backend>> all_cases()
{
    std::vector<std::tuple<acl_case, backend>> out;
    for (const auto& c : cases())
        for (const backend b : {backend::xattr, backend::memory})
            out.emplace_back(c, b);
    return out;
}

INSTANTIATE_TEST_SUITE_P(Edges, MacosAcl, ::testing::ValuesIn(all_cases()),
                         [](const ::testing::TestParamInfo<std::tuple<acl_case, backend>>& info) {
                             // Googletest wants unique names of letters, digits and underscores.
                             // The suffix separates just the backends, so two rows must not share
                             // a `name`.
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == backend::xattr ? "_Xattr" : "_Memory");
                         });

TEST(MacosAclPerms, FullSetIsThirteenDistinctValuesWithoutSynchronize)
{
    const auto all = macosacl::get_all_perms();
    ASSERT_EQ(13u, all.size());
    // 2 is 1 << 1 and 8192 is 1 << 13, so exactly thirteen single-bit values fit from the first to
    // the last.
    EXPECT_EQ(2u, all.front());
    EXPECT_EQ(8192u, all.back());
    EXPECT_EQ(all.end(), std::find(all.begin(), all.end(), ACL_SYNCHRONIZE));
    // Six bits go in and five permissions are expected, so a bit without a counterpart is left out
    // and doesn't fail the conversion.
    EXPECT_EQ((std::vector<acl_perm_t>{ACL_READ_DATA, ACL_WRITE_DATA, ACL_DELETE, ACL_DELETE_CHILD,
                                       ACL_APPEND_DATA}),
              macosacl::acerights_to_acl_perm_t(0x1F | 0x20));
    // 7 has three bits set, and 13 - 3 leaves 10.
    EXPECT_EQ(10u, macosacl::remaining_perms(macosacl::acerights_to_acl_perm_t(7)).size());
}

} // namespace

} // namespace RUVED_UNITY_ID
