/*
 * Shows that a test binary builds and runs, needing no database.
 */
#include <gtest/gtest.h>
TEST(Skeleton, Builds) { EXPECT_EQ(1 + 1, 2); }
