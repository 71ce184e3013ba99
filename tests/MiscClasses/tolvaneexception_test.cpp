/*
 * Exercises an exception that carries a numeric type, a message, a trail of function names and
 * optional typed data. The trail lives in a container that appears only once there is something to
 * store. Adding a name changes the object itself and also returns an exception holding the trail
 * as it stands at that moment, after which the two grow apart.
 */
#include "MiscClasses/containerkeys.h"
#include "MiscClasses/tolvaneexception.h"

#include <gtest/gtest.h>
#include <list>
#include <string>

namespace RUVED_UNITY_ID {

using trail = std::list<std::string>;

namespace {
trail trail_of(tolvaneexception& e)
{
    // Reads the trail without checking the container, so the exception must already hold at least
    // one non-empty function name.
    return e.get_container().get()->get<trail>(containerkeys::EX_CALL_STACK);
}
} // namespace

TEST(TolvaneException, DefaultIsEmpty)
{
    tolvaneexception e;
    EXPECT_EQ(e.get_type(), 0);
    EXPECT_STREQ(e.what(), "");
    EXPECT_EQ(e.get_msg(), "");
    EXPECT_FALSE(e.get_container().is_initialised());
}

TEST(TolvaneException, TrailGrowsInCallOrder)
{
    tolvaneexception e(6, "403", "f()");
    EXPECT_EQ(e.get_type(), 6);
    EXPECT_STREQ(e.what(), "403");
    // g keeps f(), g() although h() is added to e afterwards. trail_of needs a non-const object,
    // hence g_copy below.
    const tolvaneexception g = e.add_function_call("g()");
    tolvaneexception h = e.add_function_call("h()");
    EXPECT_EQ(trail_of(e), (trail{"f()", "g()", "h()"}));
    EXPECT_EQ(trail_of(h), (trail{"f()", "g()", "h()"}));
    tolvaneexception g_copy(g);
    EXPECT_EQ(trail_of(g_copy), (trail{"f()", "g()"}));
}

TEST(TolvaneException, EmptyFunctionNameCreatesNoContainer)
{
    tolvaneexception e(5, "", "");
    EXPECT_FALSE(e.get_container().is_initialised());
    tolvaneexception copy(e);
    EXPECT_FALSE(copy.get_container().is_initialised());
    e.add_function_call("only()");
    EXPECT_EQ(trail_of(e), trail{"only()"});
}

TEST(TolvaneException, CopiesHaveTheirOwnTrail)
{
    tolvaneexception e(1, "m", "f()");
    tolvaneexception copy(e);
    copy.add_function_call("g()");
    EXPECT_EQ(trail_of(e), trail{"f()"});
    EXPECT_EQ(trail_of(copy), (trail{"f()", "g()"}));

    tolvaneexception assigned;
    assigned = copy;
    EXPECT_EQ(assigned.get_type(), 1);
    EXPECT_EQ(trail_of(assigned), (trail{"f()", "g()"}));
    // Self-assignment must not clear the source before copying from it.
    assigned = assigned;
    EXPECT_EQ(assigned.get_msg(), "m");
    EXPECT_EQ(trail_of(assigned), (trail{"f()", "g()"}));
}

TEST(TolvaneException, FileSizeData)
{
    tolvaneexception quota = tolvaneexception(10, "", "apifunctions::upload()")
                                 .add_data<unsigned long>(containerkeys::EX_FILE_SIZE, 123456789ul);
    unsigned long size = 0;
    EXPECT_TRUE(quota.get_data<unsigned long>(containerkeys::EX_FILE_SIZE, size));
    EXPECT_EQ(size, 123456789ul);

    // Failed lookups leave the caller's value alone, and a lookup on a bare exception creates no
    // container.
    unsigned long untouched = 77;
    tolvaneexception other(6, "", "f()");
    EXPECT_FALSE(other.get_data<unsigned long>(containerkeys::EX_FILE_SIZE, untouched));
    tolvaneexception bare;
    EXPECT_FALSE(bare.get_data<unsigned long>(containerkeys::EX_FILE_SIZE, untouched));
    EXPECT_FALSE(bare.get_container().is_initialised());
    EXPECT_EQ(untouched, 77ul);
}

} // namespace RUVED_UNITY_ID
