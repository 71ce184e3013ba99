#pragma once

#include <gtest/gtest.h>

#include <string>

namespace ruvedtest {

// Name generator for a table of cases: each case is called by the `name`
// field of its row, so a failure says which case broke and the names stay
// the same from build to build (unlike the default byte dump).
struct CaseName
{
    template <class Row> std::string operator()(const ::testing::TestParamInfo<Row>& info) const
    {
        return info.param.name;
    }
};

} // namespace ruvedtest
