/*
 * Checks a store that keeps access lists and an immutable flag in extended attributes of a file
 * and enforces them through its mode bits. List and flag share one saved copy of the original
 * mode, and the mode comes back when the last of the two goes. The tests look at both sides,
 * through the store's own calls and directly at the attributes and the mode. Refused changes, on
 * links or on volumes without such attributes, must leave the file as it was.
 */
#include "platform/xattr_acl_store.h"

#include "platform/acl_identity.h"
#include "platform/services.h"
#include "tests/support/file_mode.h"
#include "tests/support/temp_env.h"

#include <gtest/gtest.h>

#include <sys/mount.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace RUVED_UNITY_ID {

using namespace platform;
using ruvedtest::mode_of;

namespace {

// The tag is left at its default, which the tests below rely on as a denial; the allow case sets
// its own.
acl_ace everyone_deny(acl_perm_t perms)
{
    acl_ace entry;
    entry.perms = perms;
    EXPECT_TRUE(group_qualifier(everyone_group_name, entry.qualifier));
    return entry;
}

// With no buffer lgetxattr reports the value's size, so an empty value also counts as present. It
// looks at a link itself, not at its target.
bool has_attribute(const std::string& path, const char* name)
{
    return ::lgetxattr(path.c_str(), name, nullptr, 0) >= 0;
}

std::string attribute(const std::string& path, const char* name)
{
    // A value longer than 63 bytes does not fit and comes back as an empty string, the same as a
    // missing attribute.
    char value[64] = {};
    const ssize_t size = ::lgetxattr(path.c_str(), name, value, sizeof value - 1);
    return size < 0 ? std::string() : std::string(value, static_cast<std::size_t>(size));
}

class XattrAclStore : public ::testing::Test
{
protected:
    std::string file(const std::string& name, mode_t mode)
    {
        const std::string path = dir.child(name);
        ruvedtest::write_file(path, "x");
        EXPECT_EQ(0, chmod(path.c_str(), mode));
        return path;
    }

    ruvedtest::TempDir dir;
    xattr_acl_store store;
};

TEST_F(XattrAclStore, ListAndFlagShareTheKeptMode)
{
    const std::string f = file("f", 0750);
    ASSERT_TRUE(store.write_acl(f, {everyone_deny(ACL_WRITE_DATA)}));
    // 0750 without the write bits 0222 is 0550.
    EXPECT_EQ(0550u, mode_of(f));
    EXPECT_EQ("0750", attribute(f, xattr_acl_store::mode_attribute));
    ASSERT_TRUE(store.set_immutable_flag(f, true));
    ASSERT_TRUE(store.write_acl(f, {}));
    EXPECT_FALSE(has_attribute(f, xattr_acl_store::acl_attribute));
    EXPECT_EQ(0550u, mode_of(f)); // the flag still holds
    bool set = false;
    ASSERT_TRUE(store.has_immutable_flag(f, set));
    EXPECT_TRUE(set);
    // With the list already gone, this drops the last holder of the saved mode, so the mode
    // returns and its attribute goes too.
    ASSERT_TRUE(store.set_immutable_flag(f, false));
    EXPECT_EQ(0750u, mode_of(f));
    for (const char* name : {xattr_acl_store::acl_attribute, xattr_acl_store::immutable_attribute,
                             xattr_acl_store::mode_attribute})
        EXPECT_FALSE(has_attribute(f, name)) << name;
}

TEST_F(XattrAclStore, DeniedReadClearsReadBitsAndAllowEntriesChangeNothing)
{
    const std::string f = file("r", 0644);
    acl_ace allow = everyone_deny(ACL_WRITE_DATA | ACL_READ_DATA);
    allow.tag = ACL_EXTENDED_ALLOW;
    ASSERT_TRUE(store.write_acl(f, {allow}));
    EXPECT_EQ(0644u, mode_of(f));
    ASSERT_TRUE(store.write_acl(f, {allow, everyone_deny(ACL_READ_DATA)}));
    // 0644 without the read bits 0444 is 0200. The allow entry is stored and read back but takes
    // no part in the sum.
    EXPECT_EQ(0200u, mode_of(f));
    std::vector<acl_ace> entries;
    ASSERT_TRUE(store.read_acl(f, entries));
    EXPECT_EQ((std::vector<acl_ace>{allow, everyone_deny(ACL_READ_DATA)}), entries);
    ASSERT_TRUE(store.write_acl(f, {}));
    EXPECT_EQ(0644u, mode_of(f));
    EXPECT_FALSE(store.read_acl(f, entries));
}

TEST_F(XattrAclStore, LinksTakeNoChangeAndTheirTargetsStayAsTheyAre)
{
    const std::string target = file("target", 0644);
    const std::string link = dir.child("link");
    ASSERT_EQ(0, symlink(target.c_str(), link.c_str()));
    EXPECT_FALSE(store.write_acl(link, {everyone_deny(ACL_WRITE_DATA)}));
    EXPECT_FALSE(store.set_immutable_flag(link, true));
    std::vector<acl_ace> entries;
    EXPECT_FALSE(store.read_acl(link, entries));
    // Starts as true to show that the call writes false for a link rather than leaving the
    // variable alone.
    bool set = true;
    EXPECT_TRUE(store.has_immutable_flag(link, set));
    EXPECT_FALSE(set);
    EXPECT_EQ(0644u, mode_of(target));
    EXPECT_FALSE(has_attribute(target, xattr_acl_store::acl_attribute));
    EXPECT_FALSE(has_attribute(target, xattr_acl_store::immutable_attribute));
}

TEST_F(XattrAclStore, AVolumeWithoutUserAttributesAnswersLikeOneWithoutLists)
{
    const std::string where = dir.child("ramfs");
    ASSERT_EQ(0, mkdir(where.c_str(), 0755));
    // Mounting needs rights that a test run may lack, so a failure skips the test.
    if (::mount("none", where.c_str(), "ramfs", 0, "mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a ramfs here";
    const std::string f = where + "/f";
    ruvedtest::write_file(f, "x");
    ASSERT_EQ(0, chmod(f.c_str(), 0644));
    EXPECT_FALSE(store.write_acl(f, {everyone_deny(ACL_WRITE_DATA)}));
    EXPECT_FALSE(store.set_immutable_flag(f, true));
    bool set = false;
    EXPECT_FALSE(store.has_immutable_flag(f, set));
    std::vector<acl_ace> entries;
    EXPECT_FALSE(store.read_acl(f, entries));
    EXPECT_EQ(0644u, mode_of(f));
    ::umount2(where.c_str(), MNT_DETACH);
}

TEST_F(XattrAclStore, UnreadableListCountsAsNone)
{
    const std::string f = file("bad", 0644);
    const std::string junk = "not a list";
    // Written directly, past the store, to plant bytes that are no list.
    ASSERT_EQ(0, ::lsetxattr(f.c_str(), xattr_acl_store::acl_attribute, junk.data(), junk.size(), 0));
    std::vector<acl_ace> entries;
    EXPECT_FALSE(store.read_acl(f, entries));
    EXPECT_FALSE(store.read_acl(dir.child("missing"), entries));
    EXPECT_FALSE(store.write_acl(dir.child("missing"), {}));
}

TEST(AclIdentity, EveryoneHasAFixedIdOfItsOwn)
{
    acl_qualifier everyone{}, root_group{}, root_user{}, unknown{};
    ASSERT_TRUE(group_qualifier("everyone", everyone));
    ASSERT_TRUE(group_qualifier("root", root_group));
    ASSERT_TRUE(user_qualifier("root", root_user));
    EXPECT_NE(everyone, root_group);
    // A user and a group may share a name, as root does here, so the qualifier must also tell
    // which kind it is.
    EXPECT_NE(root_user, root_group);
    EXPECT_EQ(0xFE, everyone[15]);
    EXPECT_FALSE(group_qualifier("no-such-group-bc", unknown));
    EXPECT_FALSE(user_qualifier("", unknown));
}

TEST(AclService, DefaultsToTheAttributeStore)
{
    EXPECT_NE(nullptr, std::dynamic_pointer_cast<xattr_acl_store>(services().acl()));
}

} // namespace

} // namespace RUVED_UNITY_ID
