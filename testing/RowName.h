#pragma once

#include <gtest/gtest.h>

#include <string>

namespace testing_support {

// Names the rows of a table-driven test after the case's `name` member:
// INSTANTIATE_TEST_SUITE_P(Cases, SomeTest, ::testing::ValuesIn(kCases), testing_support::RowName());
struct RowName {
    template <class Param> std::string operator()(const ::testing::TestParamInfo<Param>& row) const {
        return std::string(row.param.name);
    }
};

} // namespace testing_support
