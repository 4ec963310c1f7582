#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

using quillory::Error;
using quillory::Result;

namespace {
Result<int> half(int n) {
    if (n % 2) return Error{"odd number: " + std::to_string(n)};
    return n / 2;
}
}  // namespace

TEST(Result, CarriesValueOrPlainEnglishError) {
    auto good = half(8);
    ASSERT_TRUE(good);
    EXPECT_EQ(*good, 4);
    auto bad = half(3);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), "odd number: 3");
    EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
    ASSERT_TRUE(r);
    std::unique_ptr<int> taken = std::move(r).value();
    EXPECT_EQ(*taken, 7);
}

TEST(Result, VoidSuccessIsDefault) {
    Result<void> done;
    EXPECT_TRUE(done);
    Result<void> failed = Error{"disk full"};
    EXPECT_EQ(failed.error(), "disk full");
}
