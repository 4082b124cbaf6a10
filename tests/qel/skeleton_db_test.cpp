/*
 * Checks that the test database answers postgis_version() with a non-empty result.
 */
#include <gtest/gtest.h>
#include "qel_test_db.h"
TEST(Skeleton, ClonedDatabaseHasPostgis) {
  EXPECT_FALSE(qeltest::super_exec("SELECT postgis_version()").empty());
}
