// Auto-increment columns on the real server: ids handed out in order by
// the trigger, a sequence that starts after the values present, reset,
// switch-off, the clean-up when the column or table is dropped, columns
// added to tables with rows, and the refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db_access.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"
#include "registry_records.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using AutoIncrement = RepositoryTest;

std::string sequences(DB_ConnectionRecord *conn) {
  return query(conn,
               u"SELECT count(*) FROM user_sequences WHERE sequence_name LIKE 'SEQ\\_%' "
               u"ESCAPE '\\'");
}

SE_DBMS_Column integer_column(const char16_t *name) {
  SE_DBMS_Column c{};
  SES_wstrcpy(c.name, name);
  c.qel_type = DB_COLTYPE_INT32;
  return c;
}

TEST_F(AutoIncrement, IdsAreHandedOutInOrderResetAndCleanedUpOnDrop) {
  ASSERT_EQ(create_items_table(conn()), 0) << utf8(conn()->xerr.message);
  for (const char16_t *n : {u"a", u"b", u"c"})
    exec(conn(), std::u16string(u"INSERT INTO items (name) VALUES ('") + n + u"')");
  EXPECT_EQ(query_list(conn(), u"SELECT id || name FROM items ORDER BY id"), "1a,2b,3c");
  // the describe finds the column again by its trigger
  SE_DBMS_Table md{};
  ASSERT_EQ(DB_table_get_dbms_metadata(conn(), nullptr, u"ITEMS", DB_TABLE_MD_ALL, &md), 0);
  EXPECT_EQ(md.columns[0].auto_increment, 1);
  DB_table_free_dbms_metadata(&md);

  uint32_t next = 0;
  ASSERT_EQ(DB_table_get_next_aincr_id(conn(), u"ITEMS", &next), 0);
  EXPECT_EQ(next, 4u);
  ASSERT_EQ(DB_table_reset_autoincrement(conn(), u"ITEMS"), 0) << utf8(conn()->xerr.message);
  exec(conn(), u"DELETE FROM items");
  exec(conn(), u"INSERT INTO items (name) VALUES ('d')");
  EXPECT_EQ(query(conn(), u"SELECT id FROM items"), "1");

  EXPECT_EQ(sequences(conn()), "1");
  ASSERT_EQ(DB_table_drop(conn(), u"ITEMS"), 0);
  EXPECT_EQ(sequences(conn()), "0");
}

// Of two tables whose names differ only in case, "Gsq" and GSQ, each takes
// an auto-incrementer of its own, named by its own object id, where "Gsq"
// was described as GSQ and both claimed GSQ's sequence.
TEST_F(AutoIncrement, EachTableAsStoredHasItsOwnIncrementer) {
  for (const char16_t *t : {u"\"Gsq\"", u"GSQ"}) {
    SCOPED_TRACE(utf8(t));
    exec(conn(), u"CREATE TABLE " + std::u16string(t) + u" (id INTEGER, name VARCHAR2(9))");
    ASSERT_EQ(db_table_create_auto_incrementer(conn(), t, u"ID", 5), 0)
        << utf8(conn()->xerr.message);
    exec(conn(), u"INSERT INTO " + std::u16string(t) + u" (name) VALUES ('a')");
    EXPECT_EQ(query(conn(), u"SELECT id FROM " + std::u16string(t)), "5");
  }
  EXPECT_EQ(sequences(conn()), "2");
}

TEST_F(AutoIncrement, SwitchingOnStartsAfterTheLargestValue) {
  exec(conn(),
       u"CREATE TABLE t (id INTEGER NOT NULL UNIQUE, other INTEGER, d INTEGER DEFAULT 1 "
       u"NOT NULL)");
  exec(conn(), u"INSERT INTO t (id, other) VALUES (41, 1)");
  struct Case {
    const char16_t *column;
    int status;
  } const cases[] = {
      {u"OTHER", SE_INVALID_COLUMN_TYPE},  // nullable
      {u"D", SE_INVALID_COLUMN_TYPE},      // has a default
      {u"ID", 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(utf8(c.column));
    EXPECT_EQ(DB_table_set_autoincrement(conn(), u"T", c.column, 1), c.status)
        << utf8(conn()->xerr.message);
  }
  exec(conn(), u"INSERT INTO t (other) VALUES (2)");
  EXPECT_EQ(query(conn(), u"SELECT id FROM t WHERE other = 2"), "42");
  // off: trigger and sequence go, the comment is blanked; again off is 0
  ASSERT_EQ(DB_table_set_autoincrement(conn(), u"T", u"ID", 0), 0);
  EXPECT_EQ(sequences(conn()), "0");
  EXPECT_EQ(DB_table_set_autoincrement(conn(), u"T", u"ID", 0), 0);
  uint32_t next = 0;
  EXPECT_EQ(DB_table_get_next_aincr_id(conn(), u"T", &next), -571);
  EXPECT_EQ(DB_table_reset_autoincrement(conn(), u"T"), 0);
}

TEST_F(AutoIncrement, AColumnAddedToRowsNumbersThemAndGoesWithItsDrop) {
  exec(conn(), u"CREATE TABLE t (v VARCHAR2(5))");
  for (const char16_t *v : {u"x", u"y", u"z"})
    exec(conn(), std::u16string(u"INSERT INTO t VALUES ('") + v + u"')");
  SE_DBMS_Column c = integer_column(u"N");
  c.auto_increment = 1;
  ASSERT_EQ(DB_table_add_column_with_metadata(conn(), u"T", &c), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(DISTINCT n) || ':' || min(n) || ':' || max(n) FROM t"),
            "3:1:3");
  exec(conn(), u"INSERT INTO t (v) VALUES ('w')");
  EXPECT_EQ(query(conn(), u"SELECT n FROM t WHERE v = 'w'"), "4");
  ASSERT_EQ(DB_table_drop_column(conn(), u"T", u"N"), 0);
  EXPECT_EQ(sequences(conn()), "0");
}

TEST_F(AutoIncrement, ColumnsAddedFromDescriptions) {
  exec(conn(), u"CREATE TABLE t (id INTEGER)");
  SE_DBMS_Column c{};
  SES_wstrcpy(c.name, u"LABEL");
  c.qel_type = DB_COLTYPE_STRING;
  c.size = 10;
  SE_WCHAR def[] = u"'abc'";
  c.default_text = def;
  c.is_unique = 1;
  ASSERT_EQ(DB_table_add_column_with_metadata(conn(), u"T", &c), 0) << utf8(conn()->xerr.message);
  exec(conn(), u"INSERT INTO t (id) VALUES (1)");
  EXPECT_EQ(query(conn(), u"SELECT label FROM t"), "abc");
  EXPECT_EQ(query(conn(),
                  u"SELECT nullable FROM user_tab_columns WHERE table_name = 'T' AND "
                  u"column_name = 'LABEL'"),
            "N");
  EXPECT_EQ(DB_table_add_column_with_metadata(conn(), u"NO_TABLE", &c), SE_TABLE_NOEXIST);
}

}  // namespace
}  // namespace repotest
