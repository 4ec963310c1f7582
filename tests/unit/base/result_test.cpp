/*
 * Tests for Result, which holds either a value or an Error with a text and a kind. half() and the
 * chain nonzero, quarter_text and check_quarter make failures happen at chosen steps. The cases
 * then check that TRY passes the first failure's text and kind on unchanged between result types
 * and moves move-only values out.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>

using quillory::Error;
using quillory::ErrorKind;
using quillory::Result;

namespace {
Result<int> half(int n) {
    // Negative odd numbers fail too, since their remainder is -1, which is nonzero.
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
    // value_or returns the fallback only because the result holds an error.
    EXPECT_EQ(bad.value_or(-1), -1);
}

TEST(Result, HoldsMoveOnlyValues) {
    Result<std::unique_ptr<int>> r = std::make_unique<int>(7);
    ASSERT_TRUE(r);
    // Calling value() on the moved result hands out the unique_ptr itself.
    std::unique_ptr<int> taken = std::move(r).value();
    EXPECT_EQ(*taken, 7);
}

TEST(Result, VoidSuccessIsDefault) {
    // A default-constructed Result<void> counts as success.
    Result<void> done;
    EXPECT_TRUE(done);
    Result<void> failed = Error{"disk full"};
    EXPECT_EQ(failed.error(), "disk full");
}

namespace {
// Three steps of different result types; each stops at the first failure.
Result<void> nonzero(int n) {
    if (n == 0) return Error{"zero"};
    return {};
}
// For 8, nonzero passes, h is 4 and half(4) gives 2, so the text is "2". For 6, h is 3 and half(3)
// fails with "odd number: 3".
Result<std::string> quarter_text(int n) {
    TRY(nonzero(n));
    const int h = TRY(half(n));
    return std::to_string(TRY(half(h)));
}
// *out is assigned only when quarter_text succeeds; on failure TRY returns first.
Result<void> check_quarter(int n, std::string* out) {
    *out = TRY(quarter_text(n));
    return {};
}
}  // namespace

TEST(Result, TryHandsTheFirstFailureOnUnchangedAcrossResultTypes) {
    struct Case {
        int input;
        const char* text_or_error;
        bool ok;
    };
    const Case cases[] = {
        {8, "2", true},
        {0, "zero", false},
        {3, "odd number: 3", false},
        {6, "odd number: 3", false},  // the second step's failure, not a later one
    };
    for (const auto& c : cases) {
        std::string text;
        const auto r = check_quarter(c.input, &text);
        EXPECT_EQ(r.ok(), c.ok) << c.input;
        // A success is compared by its text and a failure by its error.
        EXPECT_EQ(r.ok() ? text : r.error(), c.text_or_error) << c.input;
    }
}

TEST(Result, TryMovesMoveOnlyValuesOut) {
    auto make = []() -> Result<std::unique_ptr<int>> { return std::make_unique<int>(7); };
    auto use = [&]() -> Result<int> {
        std::unique_ptr<int> p = TRY(make());
        return *p + 1;
    };
    const auto r = use();
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, 8);
}

// Callers decide on the kind; it must survive every hand-on, whatever the result types.
TEST(Result, TryHandsTheKindOnWithTheText) {
    // The kind is given with the text. plain's Error names none and reaches the caller as
    // ErrorKind::Other.
    const auto busy = []() -> Result<void> { return Error{"database is busy (insert)", ErrorKind::DatabaseBusy}; };
    const auto plain = []() -> Result<int> { return Error{"disk full"}; };
    const auto through_void = [&]() -> Result<std::string> {
        TRY(busy());
        return std::string("unreached");
    };
    const auto through_int = [&]() -> Result<void> {
        TRY(plain());
        return {};
    };
    const Result<std::string> kept = through_void();
    ASSERT_FALSE(kept);
    EXPECT_EQ(kept.error_kind(), ErrorKind::DatabaseBusy);
    EXPECT_EQ(kept.error(), "database is busy (insert)");
    const Result<void> other = through_int();
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error_kind(), ErrorKind::Other);
    EXPECT_EQ(other.error(), "disk full");
}
