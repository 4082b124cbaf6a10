// Table maxima, row counts and the process_information column check, each
// test in a repository schema of its own.
#include <gtest/gtest.h>

#include "db_ora_errors.h"
#include "db_shared_state.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace {

using repotest::exec;
using repotest::query;

class TableCountsTest : public repotest::RepositoryTest {
 protected:
  std::u16string q(const char16_t *table) { return owner() + u"." + table; }
};

TEST_F(TableCountsTest, MaximaOfEmptyAndFilledTables) {
  exec(conn(), u"CREATE TABLE ids (n INTEGER)");
  int32_t max = -1;
  EXPECT_EQ(DBS_table_get_max_id(conn(), q(u"IDS").c_str(), u"n", &max), 0);
  EXPECT_EQ(max, 0);  // empty
  exec(conn(), u"INSERT INTO ids VALUES (7)");
  exec(conn(), u"INSERT INTO ids VALUES (41)");
  EXPECT_EQ(DBS_table_get_max_id(conn(), q(u"IDS").c_str(), u"n", &max), 0);
  EXPECT_EQ(max, 41);
  // LAYERS goes through the kept statement, whatever column is named.
  EXPECT_EQ(DBS_table_get_max_id(conn(), u"layers", nullptr, &max), 0);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(DBS_table_get_max_id(conn(), u"LAYERS", nullptr, &max), 0);
  EXPECT_EQ(conn()->max_layer_id_slot.prepared, 1);
  // A missing table is an Oracle failure with the error kept.
  EXPECT_EQ(DBS_table_get_max_id(conn(), q(u"NO_SUCH").c_str(), u"n", &max), SE_DB_IO_ERROR);
  EXPECT_EQ(max, 0);
  EXPECT_EQ(conn()->xerr.dbms_error, DB_ORA_NO_TABLE);
  // A maximum past 32 bits is refused (-41), not cut to its low bits.
  exec(conn(), u"INSERT INTO ids VALUES (3000000000)");
  EXPECT_EQ(DBS_table_get_max_id(conn(), q(u"IDS").c_str(), u"n", &max), SE_VALUE_TOO_LARGE);
  EXPECT_EQ(max, 0);
}

TEST_F(TableCountsTest, RowCountsKeepStatementsForThreeTablesOnly) {
  exec(conn(), u"CREATE TABLE process_information (qel_id INTEGER)");
  exec(conn(), u"INSERT INTO process_information VALUES (1)");
  exec(conn(), u"INSERT INTO process_information VALUES (2)");
  int32_t n = -1;
  for (int round = 0; round < 2; round++) {
    EXPECT_EQ(DBS_table_get_row_count(conn(), q(u"PROCESS_INFORMATION").c_str(), &n), 0);
    EXPECT_EQ(n, 2);
  }
  ASSERT_NE(conn()->row_count_cursors, nullptr);
  EXPECT_EQ(conn()->row_count_cursors->next, nullptr);
  // Another letter case of the owner: same answer, no kept statement.
  std::u16string lower = q(u"layers");
  for (auto &c : lower) c = static_cast<char16_t>(tolower(c));
  EXPECT_EQ(DBS_table_get_row_count(conn(), lower.c_str(), &n), 0);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(conn()->row_count_cursors->next, nullptr);
  // A kept count that fails (a missing table is -37, which the table set-up
  // relies on) is prepared again once the table is back.
  exec(conn(), u"DROP TABLE process_information");
  EXPECT_EQ(DBS_table_get_row_count(conn(), q(u"PROCESS_INFORMATION").c_str(), &n),
            SE_TABLE_NOEXIST);
  EXPECT_EQ(conn()->row_count_cursors->prepared, 0);
  exec(conn(), u"CREATE TABLE process_information (qel_id INTEGER)");
  EXPECT_EQ(DBS_table_get_row_count(conn(), q(u"PROCESS_INFORMATION").c_str(), &n), 0);
  EXPECT_EQ(n, 0);
}

TEST_F(TableCountsTest, ProcessInformationCheckAndUpgrade) {
  struct Case {
    const char *name;
    const char16_t *columns;
    int status;
    int flags;
  };
  const Case cases[] = {
      {"current", u"nodename NVARCHAR2(256), audsid INTEGER, proxy_yn VARCHAR2(1)", 0, 0},
      {"no proxy_yn", u"nodename NVARCHAR2(256), audsid INTEGER", -38, 8},
      {"short nodename, no audsid", u"nodename NVARCHAR2(64)", -38, 6},
      {"oldest", u"owner NVARCHAR2(30)", -38, 5},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    exec(conn(),
         std::u16string(u"CREATE TABLE process_information (qel_id INTEGER, ") + c.columns + u")");
    EXPECT_EQ(DBS_process_information_table_exists(conn()), c.status);
    EXPECT_EQ(conn()->pinfo_missing_columns, c.flags);
    // Upgrades until current: the oldest layout takes two rounds.
    for (int round = 0;
         round < 2 && DBS_process_information_table_exists(conn()) == SE_ATTR_NOEXIST; round++)
      EXPECT_EQ(DBS_process_information_table_upgrade(conn()), 0);
    EXPECT_EQ(DBS_process_information_table_exists(conn()), 0);
    exec(conn(), u"DROP TABLE process_information");
  }
}

}  // namespace
