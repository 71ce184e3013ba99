/*
 * Checks how own_process_cases matches a suite and case name against a pattern list, one table row
 * for each rule. Each row builds a fresh object, so the splitting of the list is exercised along
 * with the matching; no filter is changed and no process started.
 */
#include "tests/support/case_name.h"
#include "tests/support/own_process_cases.h"

#include <gtest/gtest.h>
#include <string>

namespace RUVED_UNITY_ID {

using namespace ruvedtest;

struct OwnCase
{
    std::string name;
    const char* patterns;
    const char* suite;
    const char* test;
    bool named;
};

class OwnProcessNames : public ::testing::TestWithParam<OwnCase>
{
};

TEST_P(OwnProcessNames, MatchWholeSuitesOrSingleCases)
{
    const OwnCase& c = GetParam();
    EXPECT_EQ(own_process_cases(c.patterns).names(c.suite, c.test), c.named);
}

// Patterns are compared as whole strings: in SuiteNameIsWhole, "Suite.*" is held against
// "SuiteTwo.*" and "SuiteTwo.Case" and equals neither.
INSTANTIATE_TEST_SUITE_P(
    Patterns, OwnProcessNames,
    ::testing::Values(OwnCase{"None", "", "Suite", "Case", false},
                      OwnCase{"SingleCase", "A.B:Suite.Case", "Suite", "Case", true},
                      OwnCase{"OtherCaseOfTheSuite", "Suite.Case", "Suite", "Other", false},
                      OwnCase{"WholeSuite", "Other.*:Suite.*", "Suite", "Any", true},
                      OwnCase{"ParameterisedSuite", "Table/Suite.*", "Table/Suite", "Row/1", true},
                      OwnCase{"EveryCase", "*", "Suite", "Case", true},
                      OwnCase{"SuiteNameIsWhole", "Suite.*", "SuiteTwo", "Case", false},
                      OwnCase{"EmptyEntriesSkipped", "::Suite.Case::", "Suite", "Case", true}),
    CaseName());

} // namespace RUVED_UNITY_ID
