// What a copy takes over from its table, on the real server: defaults
// however long (not a NULL one) and as Oracle writes them, check
// conditions, a view's text, indexes under the adds or history names with
// a taken name passed over, and the refusal of a unique index.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "log_capture.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

using TableCopies = RepositoryTest;

SE_Registration registration(const std::u16string &owner) {
  SE_Registration r{};
  std::memcpy(r.marker, "ReG", 4);
  r.registration_id = 12;
  SES_wstrcpy(r.owner, owner.c_str());
  SES_wstrcpy(r.table_name, u"SRC");
  SES_wstrcpy(r.rowid_column, u"ID");
  return r;
}

TEST_F(TableCopies, DefaultsAreCopiedWholeButNotANullOne) {
  std::u16string long_text(300, u'x');
  exec(conn(), u"CREATE TABLE src (id INTEGER, note VARCHAR2(400) DEFAULT '" + long_text +
                   u"', other INTEGER DEFAULT NULL, n INTEGER DEFAULT 7)");
  exec(conn(), u"CREATE TABLE dst (id INTEGER, note VARCHAR2(400), other INTEGER, n INTEGER)");
  ASSERT_EQ(db_table_duplicate_default_values(conn(), u"SRC", u"DST"), 0)
      << utf8(conn()->xerr.message);
  exec(conn(), u"INSERT INTO dst (id) VALUES (1)");
  EXPECT_EQ(query(conn(),
                  u"SELECT length(note) || ':' || nvl(to_char(other), '-') || ':' || n "
                  u"FROM dst"),
            "300:-:7");
}

// Defaults and checks as Oracle keeps them (SYSDATE, USER, TO_DATE, an IN
// list) copy onto the adds table's stand-in as written; a view's text
// read back makes the same view again.
TEST_F(TableCopies, OracleDefaultsChecksAndViewTextsCopyAsWritten) {
  exec(conn(),
       u"CREATE TABLE src (id INTEGER, created DATE DEFAULT SYSDATE, who VARCHAR2(30) "
       u"DEFAULT USER, since DATE DEFAULT TO_DATE('2000-01-01','YYYY-MM-DD'), kind "
       u"VARCHAR2(1) CHECK (kind IN ('A','B')), CHECK (who <> 'IS NOT NULL'))");
  exec(conn(),
       u"CREATE TABLE dst (id INTEGER, created DATE, who VARCHAR2(30), since DATE, kind "
       u"VARCHAR2(1))");
  ASSERT_EQ(db_table_duplicate_default_values(conn(), u"SRC", u"DST"), 0)
      << utf8(conn()->xerr.message);
  ASSERT_EQ(db_table_duplicate_check_constraints(conn(), u"SRC", u"DST"), 0)
      << utf8(conn()->xerr.message);
  exec(conn(), u"INSERT INTO dst (id, kind) VALUES (1, 'B')");
  EXPECT_EQ(query(conn(),
                  u"SELECT who || ':' || TO_CHAR(since, 'YYYY') || ':' || NVL2(created, "
                  u"'dated', 'none') FROM dst"),
            utf8(owner()) + ":2000:dated");
  EXPECT_NE(db_execute_ddlsql(conn(), u"INSERT INTO dst (id, kind) VALUES (2, 'C')", 1, 3), 0);
  EXPECT_EQ(conn()->xerr.dbms_error, 2290);
  // A condition that spells "IS NOT NULL" in a literal is no column's NOT
  // NULL: it is copied too.
  EXPECT_NE(db_execute_ddlsql(conn(), u"INSERT INTO dst (id, who) VALUES (3, 'IS NOT NULL')", 1, 3),
            0);
  EXPECT_EQ(conn()->xerr.dbms_error, 2290);
  EXPECT_EQ(query_list(conn(),
                       u"SELECT search_condition FROM user_constraints WHERE table_name = "
                       u"'DST' AND constraint_type = 'C' ORDER BY 1"),
            "kind IN ('A','B'),who <> 'IS NOT NULL'");

  exec(conn(), u"CREATE VIEW src_v AS SELECT id, kind FROM src WHERE kind IN ('A', 'B')");
  SE_WCHAR *text = nullptr;
  ASSERT_EQ(DB_table_get_view_definition(conn(), u"src_v", &text), 0) << utf8(conn()->xerr.message);
  ASSERT_NE(text, nullptr);
  std::u16string definition = text;
  free(text);
  EXPECT_EQ(definition, u"SELECT id, kind FROM src WHERE kind IN ('A', 'B')");
  exec(conn(), u"CREATE VIEW src_v2 AS " + definition);
  exec(conn(), u"INSERT INTO src (id, kind) VALUES (3, 'A')");
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM src_v2"), "1");

  // A view of "*" reads back with the columns the star stood for, so a
  // copy made after the table grew has the view's columns, not the table's.
  exec(conn(), u"CREATE VIEW src_all AS SELECT * FROM src WHERE kind = 'A'");
  ASSERT_EQ(DB_table_get_view_definition(conn(), u"src_all", &text), 0)
      << utf8(conn()->xerr.message);
  definition = text;
  free(text);
  EXPECT_EQ(definition,
            u"SELECT \"ID\",\"CREATED\",\"WHO\",\"SINCE\",\"KIND\" FROM src WHERE kind = 'A'");
  exec(conn(), u"ALTER TABLE src ADD (extra INTEGER)");
  exec(conn(), u"CREATE VIEW src_all2 AS " + definition);
  EXPECT_EQ(query(conn(), u"SELECT count(*) FROM user_tab_columns WHERE table_name = 'SRC_ALL2'"),
            "5");
}

TEST_F(TableCopies, IndexesTakeTheCopysNames) {
  exec(conn(), u"CREATE TABLE src (id INTEGER, a INTEGER, b INTEGER)");
  exec(conn(), u"CREATE INDEX src_a ON src (a, b)");
  exec(conn(), u"CREATE INDEX src_b ON src (b)");
  exec(conn(), u"CREATE UNIQUE INDEX src_id ON src (id)");
  struct Case {
    const char *name;
    int32_t kind, waiver;
    int status;
    const char *indexes;
  } const cases[] = {
      {"adds copy, unique index refused", 1, 0, SE_UNIQUE_INDEX_REFUSED, "SRC_A_A,SRC_B_A"},
      {"adds copy, waived", 1, 1, 0, "SRC_A_A,SRC_B_A,SRC_ID_A"},
      {"history copy", 3, 1, 0, "H12_SRC_A,H12_SRC_B,H12_SRC_ID"},
  };
  SE_Registration r = registration(owner());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    exec(conn(), u"CREATE TABLE dst (id INTEGER, a INTEGER, b INTEGER)");
    // a name the copy would take that is already in use is passed over
    if (c.kind == 1 && c.waiver) exec(conn(), u"CREATE INDEX src_b_a ON dst (a)");
    EXPECT_EQ(db_table_duplicate_indexes(conn(), &r, u"SRC", u"DST", nullptr, 0, c.waiver, nullptr,
                                         0, u"", c.kind, 8),
              c.status);
    EXPECT_EQ(query_list(conn(),
                         u"SELECT index_name FROM user_indexes WHERE table_name = 'DST' "
                         u"ORDER BY 1"),
              c.indexes);
    exec(conn(), u"DROP TABLE dst");
  }
}

// The shape index of a feature-table layer (unique on the table) becomes a
// plain index of the adds copy with the keyword's A_INDEX_SHAPE storage: a
// clause the server refuses fails the copy and names the statement.
TEST_F(TableCopies, AFeatureLayersShapeIndexTakesTheShapeStorage) {
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  exec(conn(),
       u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('GOODKW', "
       u"'A_INDEX_SHAPE', 'PCTFREE 5')");
  exec(conn(),
       u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('SHAPEKW', "
       u"'A_INDEX_SHAPE', 'NOSUCHCLAUSE 1')");
  exec(conn(),
       u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
       u"munits, object_flags, srtext) VALUES (1, 0, 0, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')");
  exec(conn(),
       u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
       u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) "
       u"VALUES (5, 'src', '" +
           owner() + u"', 'SRC', 'SHAPE', 16777216, 0, 100, 0, 0, 0, 0, 1, 1, 5, 1, 0)");
  if (!conn()->layer_cache) {
    ASSERT_EQ(db_layers_cache_create(conn(), 5), 0);
  }
  exec(conn(), u"CREATE TABLE src (id INTEGER, shape INTEGER)");
  exec(conn(), u"CREATE UNIQUE INDEX a5_ix1 ON src (shape)");
  SE_Registration r = registration(owner());
  r.object_flags = DB_REG_HAS_LAYER;
  const struct {
    const char16_t *keyword;
    int status;
    const char *indexes;
  } cases[] = {{u"GOODKW", 0, "A5_IX1_A"}, {u"SHAPEKW", SE_DB_IO_ERROR, ""}};
  for (const auto &c : cases) {
    SCOPED_TRACE(utf8(c.keyword));
    exec(conn(), u"CREATE TABLE dst (id INTEGER, shape INTEGER)");
    dbtest::LogCapture log;
    EXPECT_EQ(db_table_duplicate_indexes(conn(), &r, u"SRC", u"DST", nullptr, 0, 0, nullptr, 0,
                                         c.keyword, 1, 8),
              c.status);
    EXPECT_EQ(query_list(conn(),
                         u"SELECT index_name || ':' || uniqueness FROM user_indexes WHERE "
                         u"table_name = 'DST'"),
              c.indexes[0] ? std::string(c.indexes) + ":NONUNIQUE" : "");
    EXPECT_EQ(log.contains("S_create_adds_tab_shape_index() Execute Error"), c.status != 0);
    exec(conn(), u"DROP TABLE dst");
  }
}

}  // namespace
}  // namespace repotest
