// Optimizer statistics and index rebuilds on the real server: what the
// dictionary reports after a gathering, which indexes a rebuild touches by
// mask, and the refusals for companions a table does not have.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "db_access.h"
#include "db_layers.h"
#include "db_registry.h"
#include "log_capture.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

class TableMaintenance : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);  // as the settings make it
  }
};

SE_Registration registration(const std::u16string &owner, const char16_t *table, int32_t id,
                             int32_t flags) {
  SE_Registration r{};
  std::memcpy(r.marker, "ReG", 4);
  r.registration_id = id;
  r.object_flags = flags;
  SES_wstrcpy(r.owner, owner.c_str());
  SES_wstrcpy(r.table_name, table);
  SES_wstrcpy(r.rowid_column, u"ID");
  return r;
}

TEST_F(TableMaintenance, StatisticsReachTheDictionary) {
  exec(conn(), u"CREATE TABLE t (id INTEGER, v INTEGER)");
  exec(conn(), u"CREATE INDEX t_v ON t (v)");
  exec(conn(), u"INSERT INTO t VALUES (1, 2)");
  EXPECT_EQ(query(conn(),
                  u"SELECT nvl(to_char(num_rows), '-') FROM user_tables WHERE table_name "
                  u"= 'T'"),
            "-");
  // the table itself, then its indexes
  ASSERT_EQ(DB_table_update_dbms_stats(conn(), u"T", nullptr, nullptr, 0x20), 0)
      << utf8(conn()->xerr.message);
  EXPECT_EQ(query(conn(), u"SELECT num_rows FROM user_tables WHERE table_name = 'T'"), "1");
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_indexes WHERE index_name = 'T_V' AND "
                  u"last_analyzed IS NOT NULL"),
            "1");
  struct Case {
    const char *name;
    const char16_t *index;
    int32_t mask;
    int status;
  } const cases[] = {
      {"adds of a table that is not multiversioned", nullptr, 0x22, -178},
      {"a named index in the tolerant mode", u"T_V", 246, SE_INDEX_NOEXIST},
      {"a named index of the table", u"T_V", 0x20, 0},
      {"an index the table does not have", u"NOPE", 0x20, SE_INDEX_NOEXIST},
      {"all indexes, lower case", u"all", 0x20, 0},
      {"no acting bit: the describe status", nullptr, 0x01, 0},
      {"no such table", nullptr, 0x20, SE_TABLE_NOEXIST},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const char16_t *table = c.status == SE_TABLE_NOEXIST ? u"NO_SUCH" : u"T";
    int rc = DB_table_update_dbms_stats(conn(), table, c.index, nullptr, c.mask);
    if (c.status == SE_TABLE_NOEXIST)
      EXPECT_NE(rc, 0);
    else
      EXPECT_EQ(rc, c.status) << utf8(conn()->xerr.message);
  }
}

TEST_F(TableMaintenance, RebuildTouchesTheIndexesTheMaskChooses) {
  exec(conn(), u"CREATE TABLE t (id INTEGER, v INTEGER, w INTEGER)");
  exec(conn(), u"CREATE UNIQUE INDEX R7_QEL_ROWID_UK ON t (id)");
  exec(conn(), u"CREATE INDEX t_v ON t (v)");
  exec(conn(), u"CREATE INDEX t_vw ON t (v, w)");
  exec(conn(), u"CREATE TABLE a7 (id INTEGER, state_id INTEGER)");
  exec(conn(), u"CREATE INDEX a7_ix ON a7 (state_id)");
  exec(conn(), u"CREATE TABLE d7 (id INTEGER)");
  struct Case {
    const char *name;
    int32_t mask, flags;
    std::vector<std::string> rebuilt, untouched;
  } const cases[] = {
      {"every index of the table",
       0x10,
       0x1,
       {".T_V ", ".T_VW ", ".R7_QEL_ROWID_UK "},
       {".A7_IX "}},
      {"the row-id index alone", 0, 0x1, {".R7_QEL_ROWID_UK "}, {".T_V ", ".A7_IX "}},
      {"nothing without a row-id column", 0, 0, {}, {".R7_QEL_ROWID_UK ", ".T_V "}},
      {"versioning companions", 0x14, 0x9, {".A7_IX ", ".T_V "}, {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    SE_Registration r = registration(owner(), u"T", 7, c.flags);
    dbtest::LogCapture log;
    ASSERT_EQ(DB_table_rebuild_index(conn(), u"T", c.mask, r), 0) << utf8(conn()->xerr.message);
    for (const auto &ix : c.rebuilt) {
      bool found = false;
      for (const auto &l : log.lines())
        found =
            found || (l.find("REBUILD") != std::string::npos && l.find(ix) != std::string::npos);
      EXPECT_TRUE(found) << ix;
    }
    for (const auto &ix : c.untouched) EXPECT_FALSE(log.contains(ix)) << ix;
  }
  // the dictionary still knows every index, valid
  EXPECT_EQ(query(conn(),
                  u"SELECT count(*) FROM user_indexes WHERE table_name IN ('T', 'A7') AND "
                  u"status = 'VALID'"),
            "4");
  // a layer asked of a table without one: the lookup's failure
  SE_Registration r = registration(owner(), u"T", 7, 0x1);
  EXPECT_NE(DB_table_rebuild_index(conn(), u"T", 0x02, r), 0);
}

}  // namespace
}  // namespace repotest
