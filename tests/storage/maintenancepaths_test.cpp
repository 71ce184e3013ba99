/*
 * Runs a table of path and base pairs through the check for removable folders, which accepts only
 * an absolute path strictly inside the base.
 */
#include "storage/maintenancepaths.h"

#include <gtest/gtest.h>

namespace RUVED_UNITY_ID {

namespace {

struct PathCase
{
    std::string name;
    std::string path;
    std::string base;
    bool removable;
};

std::ostream& operator<<(std::ostream& out, const PathCase& c)
{
    // GoogleTest prints parameters through this operator, so a failure shows the case name.
    return out << c.name;
}

class ResetFolder : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(ResetFolder, OnlyAbsoluteFoldersInsideTheApplicationFolder)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(maintenancepaths::removable_inside(c.path, c.base), c.removable);
}

// In SiblingWithTheSamePrefix the base has no trailing slash: "/home/a/.ruved-old/Config" starts
// with "/home/a/.ruved", so a plain prefix comparison would wrongly accept it. The case names
// become test names, so they must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ResetFolder,
    ::testing::Values(PathCase{"ConfigFolder", "/home/a/.ruved/Config/", "/home/a/.ruved/", true},
                      PathCase{"WithoutTrailingSlashes", "/home/a/.ruved/Config", "/home/a/.ruved", true},
                      PathCase{"Empty", "", "/home/a/.ruved/", false},
                      PathCase{"Relative", "Config", "/home/a/.ruved/", false},
                      PathCase{"TheApplicationFolderItself", "/home/a/.ruved/", "/home/a/.ruved/", false},
                      PathCase{"DotDotEscapes", "/home/a/.ruved/../Documents", "/home/a/.ruved/", false},
                      PathCase{"SiblingWithTheSamePrefix", "/home/a/.ruved-old/Config", "/home/a/.ruved",
                               false},
                      PathCase{"Root", "/", "/home/a/.ruved/", false},
                      PathCase{"EmptyBase", "/home/a/.ruved/Config", "", false},
                      PathCase{"RootBase", "/home", "/", false}),
    [](const ::testing::TestParamInfo<PathCase>& info) { return info.param.name; });

} // namespace

} // namespace RUVED_UNITY_ID
