// The compress log against the real server: a compression's row opened
// (the table made on first use), closed with the host's status, and read
// back as the last successful and the last compression.
#include <gtest/gtest.h>

#include "db_instance.h"
#include "log_capture.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class CompressLog : public RepositoryTest {};

TEST_F(CompressLog, StartFinishAndInformation) {
  SE_CompressLogInfo info;
  EXPECT_EQ(DB_instance_compress_log_finish(conn(), "SUCCESS"),
            SE_NO_SCAN_OPEN);  // nothing started
  {
    BareSchema schema(owner());
    ASSERT_EQ(DB_instance_states_table_create(schema.get(), nullptr), 0);
  }
  EXPECT_EQ(DB_instance_compress_log_get_info(conn(), 2, &info), -1018);  // no table yet
  ASSERT_EQ(DB_instance_compress_log_start(conn(), 1), 0)
      << utf8(conn()->xerr.message) << utf8(conn()->xerr.detail);
  EXPECT_EQ(conn()->compress_log_active, 1);
  EXPECT_EQ(query(conn(),
                  u"SELECT compress_status || '/' || start_state_count || '/' || direct_connect "
                  u"FROM compress_log"),
            "IN PROGRESS/1/Y");
  EXPECT_EQ(DB_instance_compress_log_get_info(conn(), 1, &info),
            -1018);  // none finished with success
  ASSERT_EQ(DB_instance_compress_log_finish(conn(), "SUCCESS"), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(conn()->compress_log_active, 0);
  ASSERT_EQ(DB_instance_compress_log_get_info(conn(), 1, &info), 0);
  EXPECT_STREQ(info.marker, "ScP");
  EXPECT_EQ(info.direct_connect, 1);
  EXPECT_EQ(info.start_state_count, 1);
  EXPECT_EQ(info.end_state_count, 1);
  EXPECT_EQ(utf8(info.status), "SUCCESS");
  EXPECT_GE(info.end_time, info.start_time);

  // A second compression that ends otherwise, a day later, is the last but
  // not the last successful one.
  exec(conn(),
       u"UPDATE compress_log SET compress_start = compress_start - 1, compress_end = compress_end "
       u"- 1");
  ASSERT_EQ(DB_instance_compress_log_start(conn(), 0), 0);
  ASSERT_EQ(DB_instance_compress_log_finish(conn(), "X'||'Y"), 0);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM compress_log WHERE compress_status = 'X''||''Y'"),
            "1");  // the status text is a value, never SQL
  ASSERT_EQ(DB_instance_compress_log_get_info(conn(), 2, &info), 0);
  EXPECT_EQ(info.direct_connect, 0);
  EXPECT_EQ(utf8(info.status), "X'||'Y");
  ASSERT_EQ(DB_instance_compress_log_get_info(conn(), 1, &info), 0);
  EXPECT_EQ(utf8(info.status), "SUCCESS");
  EXPECT_EQ(DB_instance_compress_log_get_info(conn(), 3, &info), SE_DB_IO_ERROR);

  // A statement the server refuses (a column gone: ORA-00904) is logged as
  // a parse error with its Oracle number and answers -51.
  exec(conn(), u"ALTER TABLE compress_log DROP COLUMN direct_connect");
  dbtest::LogCapture log;
  EXPECT_EQ(DB_instance_compress_log_get_info(conn(), 2, &info), SE_DB_IO_ERROR);
  EXPECT_TRUE(log.contains("DB_instance_compress_log_get_info() OCI Parse Error(904)."))
      << (log.lines().empty() ? "" : log.lines().back());
  EXPECT_EQ(conn()->xerr.dbms_error, 904);
}

// The numbers of a compression are read as wide as the record holds them:
// ids and state counts past 32 bits (another server's, a large state tree)
// come back whole.
TEST_F(CompressLog, WideNumbersAreReadWhole) {
  {
    BareSchema schema(owner());
    ASSERT_EQ(DB_instance_states_table_create(schema.get(), nullptr), 0);
  }
  ASSERT_EQ(DB_instance_compress_log_start(conn(), 1), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_compress_log_finish(conn(), "SUCCESS"), 0) << utf8(conn()->xerr.message);
  exec(conn(),
       u"UPDATE compress_log SET qel_id = 5000000001, server_id = 6000000002, start_state_count "
       u"= 3000000003, end_state_count = 4000000004");
  SE_CompressLogInfo info;
  ASSERT_EQ(DB_instance_compress_log_get_info(conn(), 2, &info), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(info.qel_id, 5000000001LL);
  EXPECT_EQ(info.server_id, 6000000002LL);
  EXPECT_EQ(info.start_state_count, 3000000003LL);
  EXPECT_EQ(info.end_state_count, 4000000004LL);
  EXPECT_EQ(utf8(info.status), "SUCCESS");
}

}  // namespace
}  // namespace repotest
