// Statement descriptor lifecycle without a server: initialisation, the
// refusals of bad input, and freeing twice.
#include <gtest/gtest.h>

#include <memory>

#include "db_access.h"
#include "log_capture.h"
#include "qel_status.h"

namespace {

// Takes a statement descriptor through initialisation, slot allocation and freeing with no logon,
// so the checks rest on local state and returned statuses. The counts nbind_cols and ndfn_cols are
// set by the caller, and the allocation calls size the slot arrays from them. The connection
// records are merely constructed, and some tests pass a null connection.
TEST(SdaLifecycle, InitSetsMarkerAndConnectionHandles) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  DB_SDA_DEF sda;
  db_sda_init(conn.get(), &sda);
  EXPECT_STREQ(sda.marker, "SdA");
  EXPECT_EQ(sda.connection, conn.get());
  EXPECT_EQ(sda.nbind_cols, 0);
  EXPECT_EQ(sda.stmthp, nullptr);
}

TEST(SdaLifecycle, FreeTwiceAndAfterFreeStmtIsHarmless) {
  auto conn = std::make_unique<DB_ConnectionRecord>();
  DB_SDA_DEF sda;
  db_sda_init(conn.get(), &sda);
  sda.nbind_cols = 3;
  sda.ndfn_cols = 2;
  ASSERT_EQ(db_sda_alloc_bind_handles(&sda), 0);
  ASSERT_EQ(db_sda_alloc_define_handles(&sda), 0);
  EXPECT_EQ(sda.bind_slots, 3);
  // This frees the 3 bind slots but keeps the marker, so the descriptor still counts as
  // initialised; db_sda_free_stmt below also clears the marker.
  db_sda_free(&sda);
  EXPECT_STREQ(sda.marker, "SdA");
  EXPECT_EQ(sda.bind_slots, 0);
  db_sda_free(&sda);
  db_sda_free_stmt(&sda);
  EXPECT_EQ(sda.marker[0], 0);
  // Both calls must also accept a descriptor whose marker is already cleared.
  db_sda_free(&sda);
  db_sda_free_stmt(&sda);
}

TEST(SdaLifecycle, SlotsGrowAndNeverShrink) {
  DB_SDA_DEF sda;
  db_sda_init(nullptr, &sda);
  sda.nbind_cols = 2;
  ASSERT_EQ(db_sda_alloc_bind_handles(&sda), 0);
  sda.nbind_cols = 5;
  ASSERT_EQ(db_sda_alloc_bind_handles(&sda), 0);
  EXPECT_EQ(sda.bind_slots, 5);
  // Index 4 exists only since the growth from 2 to 5 slots, and its name must start out empty.
  EXPECT_EQ(sda.bind_names[4][0], 0);
  sda.nbind_cols = 1;
  ASSERT_EQ(db_sda_alloc_bind_handles(&sda), 0);
  EXPECT_EQ(sda.bind_slots, 5);
  db_sda_free(&sda);
}

TEST(SdaLifecycle, DefineBeyondRequestedPositionsIsLoggedAndRefused) {
  DB_SDA_DEF sda;
  db_sda_init(nullptr, &sda);
  sda.ndfn_cols = 2;
  int value = 0;
  dbtest::LogCapture log;
  // Position 3 lies beyond the 2 requested columns, so the call must refuse before any statement
  // exists.
  EXPECT_EQ(db_sda_define_by_pos(&sda, 3, &value, 4, SQLT_INT, nullptr, nullptr, nullptr),
            SE_DB_IO_ERROR);
  EXPECT_TRUE(log.contains("db_sda_define_by_pos Error: ndfn_cols = 2, pos = 3"));
}

TEST(SdaLifecycle, BadInputGivesStatuses) {
  // Zeroed but not initialised, so it has neither marker nor connection.
  DB_SDA_DEF sda{};
  int v = 0;
  EXPECT_EQ(db_sda_prepare_stmt(nullptr, u"select 1 from dual"), SE_INVALID_POINTER);
  EXPECT_EQ(db_sda_prepare_stmt(&sda, u"select 1 from dual"), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(db_sda_execute_stmt(nullptr, 1, 2), SE_INVALID_POINTER);
  EXPECT_EQ(db_sda_execute_stmt(&sda, 1, 2), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(db_sda_fetch(&sda, 1), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(db_sda_bind_by_name(&sda, ":a", &v, 4, SQLT_INT, nullptr, nullptr),
            SE_INVALID_PARAM_VALUE);
  // A null descriptor gives SE_INVALID_PARAM_VALUE here, while prepare and execute answer it with
  // SE_INVALID_POINTER.
  EXPECT_EQ(db_sda_bind_by_pos(nullptr, 1, &v, 4, SQLT_INT, nullptr, nullptr),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(db_sda_define_by_pos(&sda, 1, &v, 4, SQLT_INT, nullptr, nullptr, nullptr),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(db_sda_get_rpc(&sda), 0);
  EXPECT_EQ(db_execute_ddlsql(nullptr, u"drop table t", 0, 2), SE_INVALID_POINTER);
  db_sda_init(nullptr, nullptr);
  db_sda_free(nullptr);
  db_sda_free_stmt(nullptr);
}

TEST(SdaLifecycle, LogonRefusesNullConnection) {
  EXPECT_EQ(db_connect(nullptr, u"u", u"p").code, -65);
  db_disconnect(nullptr);
}

}  // namespace
