// The adds and deletes tables made on the real server for a business
// table with a nullable row-id column, a 38-digit integer, a default, a
// check and indexes: their columns, keys, indexes and foreign keys as the
// catalogue shows them, the clean-up after a failed step, and the small
// services beside them (statistics, modified marks, the forgiving
// execute-immediate).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "version_repo_fixture.h"

namespace versiontest {
namespace {

// Adds three catalogue readers to the fixture, each turning a table's rows in a USER_ view into
// one ordered string, so a test can compare a whole table layout with a single literal. A missing,
// extra or renamed entry then fails the comparison just as a wrong one does.
class DeltaTables : public DeltaTableTest {
 protected:
  // Builds name:type:precision:nullable entries in column_id order, so a column in the wrong
  // position fails too. Types without a precision show "-", as in NAME:VARCHAR2:-:Y.
  std::string columns(const char16_t *table) {
    return repotest::query_list(
        conn(), std::u16string(u"SELECT column_name || ':' || data_type || ':' || "
                               u"nvl(to_char(data_precision), '-') || ':' || nullable FROM "
                               u"user_tab_columns WHERE table_name = '") +
                    table + u"' ORDER BY column_id");
  }
  // The type is the catalogue's one-letter code: P for a primary key, R for a foreign key. The
  // table name must be given in upper case, as Oracle stores unquoted names.
  std::string constraints(const char16_t *table, const char16_t *type) {
    return repotest::query_list(
        conn(), std::u16string(u"SELECT constraint_name FROM user_constraints WHERE table_name "
                               u"= '") +
                    table + u"' AND constraint_type = '" + type + u"' ORDER BY 1");
  }
  // Names are lowered before sorting, so neither the text nor its order depends on the case the
  // index was created with.
  std::string indexes(const char16_t *table) {
    return repotest::query_list(
        conn(), std::u16string(u"SELECT lower(index_name) || ':' || uniqueness FROM "
                               u"user_indexes WHERE table_name = '") +
                    table + u"' ORDER BY 1");
  }
};

TEST_F(DeltaTables, AddsAndDeletesTablesFollowTheBusinessTable) {
  struct Case {
    const char *name;
    int delta_ri;
    const char16_t *keyword;
    const char *adds_fks, *deletes_fks;
  } const cases[] = {
      {"no keyword, no referential integrity", 0, u"", "", ""},
      {"keyword storage, referential integrity", 1, u"DEFAULTS", "A7_STATES_FK",
       "D7_STATES_FK1,D7_STATES_FK2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The setting is read from the connection, not the registration, so it has to be in place
    // before the tables are made. With 0 neither table gets a foreign key; with 1 A7 gets one and
    // D7 two.
    conn()->delta_ri_enabled = c.delta_ri;
    SE_Registration r = reg(u"OBJECTID", c.keyword);
    ASSERT_EQ(S_create_adds_table(conn(), &r, conn()->dbms_release), 0)
        << utf8(conn()->xerr.message) << " " << utf8(conn()->xerr.detail);
    ASSERT_EQ(S_create_deletes_table(conn(), &r), 0) << utf8(conn()->xerr.message);
    // the row id becomes NOT NULL, the 38-digit integer stays one, the
    // state id comes last
    EXPECT_EQ(columns(u"A7"),
              "OBJECTID:NUMBER:38:N,NAME:VARCHAR2:-:Y,BIG:NUMBER:38:Y,AREA:NUMBER:10:Y,"
              "CODE:CHAR:-:Y,QEL_STATE_ID:NUMBER:38:N");
    EXPECT_EQ(columns(u"D7"),
              "DELETED_AT:NUMBER:38:N,QEL_DELETES_ROW_ID:NUMBER:38:N,QEL_STATE_ID:NUMBER:38:N");
    EXPECT_EQ(constraints(u"A7", u"P"), "A7_PK");
    EXPECT_EQ(constraints(u"D7", u"P"), "D7_PK");
    EXPECT_EQ(constraints(u"A7", u"R"), c.adds_fks);
    EXPECT_EQ(constraints(u"D7", u"R"), c.deletes_fks);
    // the row-id index is not copied; the others are, never unique
    EXPECT_EQ(indexes(u"A7"), "a7_pk:UNIQUE,a7_stateid_ix1:NONUNIQUE,parcels_name_a:NONUNIQUE");
    EXPECT_EQ(indexes(u"D7"), "d7_idx1:NONUNIQUE,d7_pk:UNIQUE");
    // the default and the check came along
    repotest::exec(conn(), u"INSERT INTO a7 (objectid, area, qel_state_id) VALUES (1, 2, 0)");
    // The insert leaves name out, so "none" can come only from the copied default; its area of 2
    // satisfies the area > 0 check.
    EXPECT_EQ(repotest::query(conn(), u"SELECT name FROM a7 WHERE objectid = 1"), "none");
    EXPECT_EQ(repotest::query(conn(),
                              u"SELECT count(*) FROM user_constraints WHERE table_name = "
                              u"'A7' AND constraint_type = 'C' AND search_condition LIKE "
                              u"'%area > 0%'"),
              "1");
    // A date here shows that creating the deletes table also gathered its statistics, since the
    // test never analyzes D7 itself.
    EXPECT_NE(repotest::query(conn(),
                              u"SELECT last_analyzed FROM user_tables WHERE table_name "
                              u"= 'D7'"),
              "");
    // Both cases create the same two names, so the second would meet existing tables without these
    // drops.
    repotest::exec(conn(), u"DROP TABLE a7");
    repotest::exec(conn(), u"DROP TABLE d7");
  }
  // The setting would otherwise last as long as the connection does.
  conn()->delta_ri_enabled = 0;
}

// A step that fails after the CREATE leaves no table behind and the
// caller sees that step's failure; an existing table is left alone.
TEST_F(DeltaTables, FailedCreationLeavesNothingBehind) {
  // This index is present for all three cases. The first still reports the missing key column; the
  // second and third differ only in flag 0x10000, which turns the refusal into success.
  repotest::exec(conn(), u"CREATE UNIQUE INDEX parcels_code ON parcels (code)");
  struct Case {
    const char *name;
    const char16_t *rowid;
    int32_t flags;
    int status;
    int oracle;
  } const cases[] = {
      {"primary key on a column the table lacks", u"NOSUCH", 0x8, SE_ATTR_NOEXIST,
       DB_ORA_INVALID_IDENTIFIER},
      {"a unique index the copy may not take", u"OBJECTID", 0x8, SE_UNIQUE_INDEX_REFUSED, 0},
      {"the same, waived", u"OBJECTID", 0x10008, 0, 0},
  };
  // Order matters: the one successful case comes last because its A7 stays, and an earlier success
  // would break the count of 0 expected after a failure.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_Registration r = reg(c.rowid);
    r.object_flags = c.flags;
    EXPECT_EQ(S_create_adds_table(conn(), &r, conn()->dbms_release), c.status)
        << utf8(conn()->xerr.message);
    // A zero means the case names no server error, so dbms_error is not compared.
    if (c.oracle) {
      EXPECT_EQ(conn()->xerr.dbms_error, c.oracle);
    }
    EXPECT_EQ(repotest::query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'A7'"),
              c.status == 0 ? "1" : "0");
  }
  SE_Registration r = reg();
  // A7 is still there from the waived case. The count of 1 afterwards proves that the clean-up
  // after a failure does not drop a table this call did not create.
  EXPECT_EQ(S_create_adds_table(conn(), &r, conn()->dbms_release), SE_OBJECT_EXISTS);
  EXPECT_EQ(repotest::query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'A7'"),
            "1");
}

TEST_F(DeltaTables, ExecuteImmediateForgivesWhatIsBenign) {
  // The cases build on each other: the second CREATE and the ALTER need the t1 made by the first.
  // A repeated CREATE and a missing column count as success, while a missing table keeps its own
  // status and a syntax error becomes the general one.
  struct Case {
    const char *name;
    const char16_t *sql;
    int status;
  } const cases[] = {
      {"runs", u"CREATE TABLE t1 (x INTEGER)", 0},
      {"already there", u"CREATE TABLE t1 (x INTEGER)", 0},
      {"no such table", u"DROP TABLE no_such_table", SE_TABLE_NOEXIST},
      {"no such column", u"ALTER TABLE t1 DROP COLUMN nosuch", 0},
      {"not a statement", u"CREATE TABEL t2", SE_DB_IO_ERROR},
  };
  for (const Case &c : cases)
    EXPECT_EQ(S_execute_dmlsql(conn(), c.sql, DB_EXEC_RESET, u"test statement"), c.status)
        << c.name;
}

TEST_F(DeltaTables, StatisticsOnlyWhereThereAreNone) {
  const char16_t *analyzed =
      u"SELECT count(*) FROM user_tables WHERE table_name = 'PARCELS' AND last_analyzed IS NOT "
      u"NULL";
  // PARCELS must start without statistics, or the count of 1 below would prove nothing about the
  // call.
  EXPECT_EQ(repotest::query(conn(), analyzed), "0");
  EXPECT_EQ(S_check_and_analyze_table(conn(), owner().c_str(), u"PARCELS"), 0);
  EXPECT_EQ(repotest::query(conn(), analyzed), "1");
  // a table ALL_TABLES does not list is left alone
  EXPECT_EQ(S_check_and_analyze_table(conn(), owner().c_str(), u"NO_SUCH_TABLE"), 0);
}

TEST_F(DeltaTables, ClearingTheMarksOfOneTable) {
  // Table 7 is marked in two states and table 8 shares state 1 with it, so clearing by state, or
  // stopping after one row, would show.
  repotest::exec(conn(),
                 u"INSERT INTO mvtables_modified (state_id, registration_id) VALUES (1, 7)");
  repotest::exec(conn(),
                 u"INSERT INTO mvtables_modified (state_id, registration_id) VALUES (2, 7)");
  repotest::exec(conn(),
                 u"INSERT INTO mvtables_modified (state_id, registration_id) VALUES (1, 8)");
  EXPECT_EQ(S_registered_table_clear_modified_flags(conn(), 7), 0) << utf8(conn()->xerr.message);
  // The list has one entry per remaining row, so "8" means both marks of table 7 went and the
  // other table's mark stayed.
  EXPECT_EQ(repotest::query_list(
                conn(), u"SELECT registration_id FROM mvtables_modified ORDER BY registration_id"),
            "8");
}

}  // namespace
}  // namespace versiontest
