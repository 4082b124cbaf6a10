// Dropping a table with its constraints against the real server: the
// table goes even while another table's foreign key refers to it, a
// missing table answers -37, and a name that is no identifier never
// reaches the statement.
#include <gtest/gtest.h>

#include "db_registry.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class TableDrop : public RepositoryTest {};

TEST_F(TableDrop, CascadeDropAndRefusedNames) {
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
