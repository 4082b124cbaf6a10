// The fill block on the real server: row-id mode numbers every row once in
// committed slices, UUID mode writes the all-zero UUID, the adds table can
// be the target, and the slice size follows the caller's interval.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_test_db.h"
#include "version_repo_fixture.h"
#include "versioning_internal.h"

namespace versiontest {
namespace {

class RowidFill : public DeltaTableTest {
 protected:
  // The block, or "" with the status in *rc.
  std::u16string block(int32_t interval, const SE_COLUMN_DEFW *uuid, int kind, int *rc) {
    SE_Registration r = reg();
    SE_WCHAR *text = nullptr;
    *rc = db_make_rowid_or_uuid_update_block(conn(), &r, interval, 0, uuid, kind, &text);
    std::u16string out = text ? text : u"";
    std::free(text);
    return out;
  }
  void run(const std::u16string &sql) {
    ASSERT_EQ(db_execute_ddlsql(conn(), sql.c_str(), 1, DB_EXEC_PLAIN), 0)
        << utf8(conn()->xerr.message);
  }
};

TEST_F(RowidFill, SliceSizeFollowsTheInterval) {
  SE_COLUMN_DEFW code{};
  SES_wstrcpy(code.name, u"CODE");
  const struct {
    const char *what;
    int32_t interval;
    const SE_COLUMN_DEFW *uuid;
    const char *expected;
  } cases[] = {
      {"row ids without an interval", 0, nullptr, "commit_interval PLS_INTEGER := 100000; "},
      {"row ids, negative interval", -5, nullptr, "commit_interval PLS_INTEGER := 100000; "},
      {"row ids, floor", 100, nullptr, "commit_interval PLS_INTEGER := 2500; "},
      {"row ids, ten times", 251, nullptr, "commit_interval PLS_INTEGER := 2510; "},
      {"uuid without an interval", 0, &code, "commit_interval PLS_INTEGER := 1000; "},
      {"uuid as given", 7, &code, "commit_interval PLS_INTEGER := 7; "},
  };
  for (const auto &c : cases) {
    int rc = 0;
    std::u16string text = block(c.interval, c.uuid, 0, &rc);
    EXPECT_EQ(rc, 0) << c.what;
    EXPECT_NE(text.find(db_wformat("%s", c.expected)), std::u16string::npos)
        << c.what << ": " << utf8(text.c_str());
  }
  int rc = 0;
  EXPECT_EQ(block(0, nullptr, 2, &rc), u"");
  EXPECT_EQ(rc, SE_INVALID_PARAM_VALUE);
}

TEST_F(RowidFill, NumbersEveryRowOnceAndWritesTheZeroUuid) {
  repotest::exec(conn(),
                 u"BEGIN FOR i IN 1 .. 2600 LOOP "
                 u"INSERT INTO parcels (name, code) VALUES ('n' || i, 'c'); END LOOP; END;");
  int rc = 0;
  const std::u16string rowids = block(100, nullptr, 0, &rc);
  ASSERT_EQ(rc, 0);
  run(rowids);
  // 1..2600 without gaps or repeats, over two slices.
  EXPECT_EQ(q(u"SELECT COUNT(DISTINCT objectid) || ':' || MIN(objectid) || ':' || MAX(objectid) "
              u"FROM parcels"),
            "2600:1:2600");
  repotest::exec(conn(), u"CREATE TABLE uuids (objectid INTEGER, gid VARCHAR2(38))");
  repotest::exec(conn(), u"INSERT INTO uuids (objectid) VALUES (1)");
  repotest::exec(conn(), u"INSERT INTO uuids (objectid) VALUES (2)");
  SE_COLUMN_DEFW gid{};
  SES_wstrcpy(gid.name, u"GID");
  SE_Registration r = reg();
  SES_wstrcpy(r.table_name, u"UUIDS");
  SE_WCHAR *text = nullptr;
  ASSERT_EQ(db_make_rowid_or_uuid_update_block(conn(), &r, 0, 0, &gid, 0, &text), 0);
  run(text);
  std::free(text);
  EXPECT_EQ(repotest::query_list(conn(), u"SELECT DISTINCT gid FROM uuids"),
            "{00000000-0000-0000-0000-000000000000}");
  // An empty table: nothing to number, no failure.
  repotest::exec(conn(), u"CREATE TABLE a7 (objectid INTEGER, qel_state_id INTEGER)");
  run(block(0, nullptr, 1, &rc));
  EXPECT_EQ(q(u"SELECT COUNT(*) FROM a7"), "0");
}

// A row's ROWID is its address, which its update moves: after deletes and
// VACUUM the rows a first slice writes may move into the space of rows a
// later slice covers. Each row is still numbered exactly once.
TEST_F(RowidFill, RowsMovedByTheirUpdateAreNumberedOnce) {
  repotest::exec(conn(),
                 u"BEGIN FOR i IN 1 .. 5000 LOOP INSERT INTO parcels (name, code, big) "
                 u"VALUES ('n' || i, 'c', i); END LOOP; END;");
  repotest::exec(conn(), u"DELETE FROM parcels WHERE big > 2500 AND MOD(big, 2) = 0");
  const std::string schema = utf8(owner().c_str());
  qeltest::super_exec("VACUUM \"" + schema + "\".\"PARCELS\"");
  int rc = 0;
  const std::u16string rowids = block(100, nullptr, 0, &rc);
  ASSERT_EQ(rc, 0);
  run(rowids);
  EXPECT_EQ(q(u"SELECT COUNT(*) || ':' || COUNT(DISTINCT objectid) || ':' || MIN(objectid) || ':' "
              u"|| MAX(objectid) FROM parcels"),
            "3750:3750:1:3750");
}

}  // namespace
}  // namespace versiontest
