#include "api_service/body_allowance.h"

#include <gtest/gtest.h>

namespace quillory::api {
namespace {

TEST(BodyAllowance, EachClientHasAShareWithinTheTotal) {
    BodyAllowance allowance(100, 40);
    EXPECT_TRUE(allowance.take("a", 40));
    EXPECT_FALSE(allowance.take("a", 1));
    EXPECT_TRUE(allowance.take("b", 30));
    EXPECT_TRUE(allowance.take("c", 30));
    // Within c's share, but past the total.
    EXPECT_FALSE(allowance.take("c", 10));
    EXPECT_EQ(allowance.held(), 100u);
    allowance.give_back("a", 40);
    EXPECT_TRUE(allowance.take("c", 10));
    EXPECT_FALSE(allowance.take("a", 31));
    EXPECT_TRUE(allowance.take("a", 30));
    // Giving back more than was taken, or for a stranger, frees nothing of anyone else's.
    allowance.give_back("nobody", 50);
    allowance.give_back("b", 1000);
    EXPECT_EQ(allowance.held(), 70u);
}

}  // namespace
}  // namespace quillory::api
