// Plain table DDL against the real server: tables and views dropped by a
// name whose parts are quoted as the catalogue stores them, names that are
// no identifiers refused before any statement, and the grants an owner made
// on one table repeated on another.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_registry.h"
#include "qel_status.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using TableDdl = RepositoryTest;

TEST_F(TableDdl, DropByNameQuotedOrRefused) {
  exec(conn(), u"CREATE TABLE plain_t (x INTEGER)");
  exec(conn(), u"CREATE TABLE \"low_t\" (x INTEGER)");
  exec(conn(), u"CREATE VIEW plain_v AS SELECT x FROM plain_t");
  struct Case {
    const char *name;
    std::u16string table;
    int status;
  } cases[] = {
      {"plain, lower case as written", u"plain_v", -1},
      {"owner qualified", owner() + u".PLAIN_T", 0},
      {"quoted lower case", u"\"low_t\"", 0},
      {"gone", u"PLAIN_T", SE_TABLE_NOEXIST},
      {"a quote inside", u"X\" CASCADE --", SE_INVALID_PARAM_VALUE},
      {"empty", u"", SE_INVALID_PARAM_VALUE},
  };
  for (const Case &c : cases) {
    if (c.status == -1) {
      EXPECT_EQ(DB_view_drop(conn(), c.table.c_str()), 0) << c.name;
      EXPECT_EQ(DB_view_drop(conn(), c.table.c_str()), SE_VIEW_NOEXIST) << c.name;
      continue;
    }
    EXPECT_EQ(DB_table_drop(conn(), c.table.c_str()), c.status) << c.name;
  }
  EXPECT_EQ(query_list(conn(),
                       u"SELECT table_name FROM user_tables WHERE lower(table_name) IN "
                       u"('plain_t', 'low_t')"),
            "");
}

// The SELECT, INSERT, UPDATE and DELETE grants made on the source are made
// on the target; other users' grants stay theirs.
TEST_F(TableDdl, GrantsAreDuplicated) {
  instancetest::create_user(u"R_DDL_GRANTEE");
  exec(conn(), u"CREATE TABLE src (x INTEGER)");
  exec(conn(), u"CREATE TABLE dst (x INTEGER)");
  exec(conn(), u"GRANT SELECT, INSERT ON src TO R_DDL_GRANTEE");
  EXPECT_EQ(db_table_duplicate_grants(conn(), u"SRC", (owner() + u".dst").c_str(), 1), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query_list(conn(),
                       u"SELECT grantee || ':' || privilege FROM user_tab_privs_made "
                       u"WHERE table_name = 'DST' ORDER BY privilege"),
            "R_DDL_GRANTEE:INSERT,R_DDL_GRANTEE:SELECT");
  EXPECT_EQ(db_table_duplicate_grants(conn(), u"SRC", u"DST\"; --", 1), SE_INVALID_PARAM_VALUE);
}

// The table goes with its constraints even while another table's foreign
// key refers to it; a missing table answers -37, and a name that is no
// identifier never reaches the statement.
TEST_F(TableDdl, CascadeDropAndRefusedNames) {
  ASSERT_EQ(exec(conn(), u"CREATE TABLE parent_t (id INTEGER PRIMARY KEY)"), 0);
  ASSERT_EQ(exec(conn(), u"CREATE TABLE child_t (pid INTEGER REFERENCES parent_t (id))"), 0);
  EXPECT_EQ(db_table_drop_cascade_constraints(conn(), (owner() + u".parent_t").c_str()), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'PARENT_T'"), "0");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'CHILD_T'"), "1");

  struct Case {
    const char16_t *name;
    int expected;
  } cases[] = {{u"parent_t", -37}, {u"child_t cascade constraints; drop table keep", -66},
               {u"a.b.c", -66},    {u"child_t.", -66},
               {u"", -66},         {u"\"odd\"\"name\"", -66}};
  for (const Case &c : cases)
    EXPECT_EQ(db_table_drop_cascade_constraints(conn(), c.name), c.expected) << utf8(c.name);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tables WHERE table_name = 'CHILD_T'"), "1");
  EXPECT_EQ(db_table_drop_cascade_constraints(conn(), u"child_t"), 0);
}

}  // namespace
}  // namespace repotest
