// Table describe against the real server: the registration's row-id column
// marked in any case by the DBMS describe and exactly by the describe that
// keeps Oracle types; a layer's integer shape column typed as a shape from
// LAYERS (a failed read of LAYERS recorded); tables without a layer left
// alone; and the host's column list taken over, with and without a
// registration, passed over for the DBMS describe when it fails or is
// empty, and always handed back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"
#include "repo_fixture.h"

namespace repotest {
namespace {

std::vector<SE_RegisteredColumnRecord> g_list;
int g_released = 0;
int g_listed = 0;  // what the host's column-list callback answers
int S_defs(void *, const SE_WCHAR *, void **defs, int16_t *count) {
  *defs = g_list.data();
  *count = static_cast<int16_t>(g_list.size());
  return g_listed;
}
void S_release(void *, int16_t count, void *defs) {
  EXPECT_EQ(count, (int16_t)g_list.size());
  EXPECT_EQ(defs, g_list.data());
  g_released++;
}

class TableDescribe : public RepositoryTest {
 protected:
  void SetUp() override {
    RepositoryTest::SetUp();
    if (IsSkipped()) return;
    exec(conn(),
         u"CREATE TABLE parcels (objectid INTEGER NOT NULL, name VARCHAR2(20), shape INTEGER)");
    exec(conn(), u"CREATE TABLE plain (objectid INTEGER, shape INTEGER)");
    exec(conn(),
         u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
         u"munits, object_flags, srtext) VALUES (1, 0, 0, 1, 0, 1, 0, 1, 1, 'UNKNOWN')");
    insert_layer(4, u"PARCELS", u"SHAPE");
    reg_ = SE_Registration{};
    reg_.object_flags = 0x1 | 0x2 | 0x4;
    std::u16string rowid = u"objectid";
    std::copy(rowid.begin(), rowid.end(), reg_.rowid_column);
  }
  // A LAYERS row of the table (stored name) with its shape column.
  void insert_layer(int32_t id, const std::u16string &table, const std::u16string &column) {
    exec(conn(), db_wformat("INSERT INTO layers (layer_id, description, owner, table_name, "
                            "spatial_column, eflags, layer_mask, gsize1, gsize2, gsize3, minx, "
                            "miny, maxx, maxy, cdate, srid, base_layer_id) VALUES (%d, 'l', ",
                            id) +
                     db_sql_literal(owner().c_str()) + u", " + db_sql_literal(table.c_str()) +
                     u", " + db_sql_literal(column.c_str()) +
                     u", 16777246, 0, 1, 0, 0, 0, 0, 1, 1, 5, 1, 0)");
  }
  void TearDown() override {
    if (conn()) {
      conn()->host_block.host_column_defs_cb = nullptr;
      conn()->host_block.host_free_column_defs_cb = nullptr;
    }
    RepositoryTest::TearDown();
  }
  SE_Registration reg_;
};

TEST_F(TableDescribe, DbmsDescribeMarksRowIdAndShape) {
  struct Case {
    const char *name;
    const char16_t *table;
    bool registered;
    int16_t rowid_type, shape_type;
  } const cases[] = {
      {"registered layer table", u"parcels", true, DB_ROWID_SERVER, 8},
      {"no registration", u"parcels", false, DB_ROWID_NONE, 2},
      {"no layer row", u"plain", true, DB_ROWID_SERVER, 2},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(
        DB_table_describe_from_dbms(conn(), c.table, c.registered ? &reg_ : nullptr, &n, &defs), 0)
        << utf8(conn()->xerr.message);
    ASSERT_GE(n, 2);
    EXPECT_EQ(defs[0].row_id_type, c.rowid_type);
    EXPECT_EQ(defs[n - 1].qel_type, c.shape_type);
    if (c.shape_type == 8) {
      EXPECT_EQ(defs[n - 1].size, 0);
    }
    for (int i = 1; i < n; i++) EXPECT_EQ(defs[i].row_id_type, DB_ROWID_NONE);
    free(defs);
  }
}

// A layer table whose LAYERS row cannot be read: the describe fails as a
// database failure with the Oracle error recorded, not with the bare
// Oracle number.
TEST_F(TableDescribe, AFailedLayersReadIsRecorded) {
  exec(conn(), u"ALTER TABLE layers RENAME TO layers_kept");
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  int rc = DB_table_describe_from_dbms(conn(), u"parcels", &reg_, &n, &defs);
  DB_ExtendedErrorRecord x = conn()->xerr;
  free(defs);
  exec(conn(), u"ALTER TABLE layers_kept RENAME TO layers");
  EXPECT_EQ(rc, SE_DB_IO_ERROR);
  EXPECT_EQ(x.status, SE_DB_IO_ERROR);
  EXPECT_EQ(x.dbms_error, DB_ORA_NO_TABLE);
}

TEST_F(TableDescribe, OracleTypesKeptAndRowIdComparedExactly) {
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  DB_COLUMN_PARAMS *params = nullptr;
  ASSERT_EQ(db_table_describe_dbmstypes(conn(), u"parcels", &reg_, &n, &defs, &params), 0);
  ASSERT_EQ(n, 3);
  EXPECT_EQ(defs[0].row_id_type, DB_ROWID_NONE) << "objectid is not OBJECTID here";
  EXPECT_EQ(params[1].data_type, 1) << "VARCHAR2";
  EXPECT_EQ(defs[2].qel_type, 8);
  free(defs);
  free(params);
  EXPECT_EQ(db_table_describe_dbmstypes(conn(), u"no_such_table", nullptr, &n, &defs, &params),
            SE_TABLE_NOEXIST);
  free(defs);
  free(params);
}

// The name as SQL writes it: a part in double quotes keeps its case in
// both describes and in the look-up of the layer's shape column, a plain
// one is folded; the names described are the stored ones.
TEST_F(TableDescribe, OracleTypesOfATableByItsSqlName) {
  exec(conn(), u"CREATE TABLE \"Gs q\" (\"Row Id\" INTEGER, \"Name\" CHAR(2), \"Shape\" INTEGER)");
  insert_layer(5, u"Gs q", u"Shape");
  struct Case {
    const char *what;
    std::u16string name;
    const char *columns;  // name:host type:Oracle type of each
  } const cases[] = {
      {"quoted mixed case", u"\"Gs q\"", "Row Id:2:2,Name:5:96,Shape:8:2"},
      {"owner and quoted table", owner() + u".\"Gs q\"", "Row Id:2:2,Name:5:96,Shape:8:2"},
      {"plain, folded", u"plain", "OBJECTID:2:2,SHAPE:2:2"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    DB_COLUMN_PARAMS *params = nullptr;
    ASSERT_EQ(db_table_describe_dbmstypes(conn(), c.name.c_str(), &reg_, &n, &defs, &params), 0)
        << utf8(conn()->xerr.message);
    std::string columns;
    for (int16_t i = 0; i < n; i++)
      columns += (i ? "," : "") + utf8(defs[i].name) + ":" + std::to_string(defs[i].qel_type) +
                 ":" + std::to_string(params[i].data_type);
    EXPECT_EQ(columns, c.columns);
    free(defs);
    free(params);
  }
}

TEST_F(TableDescribe, HostListTakenOverAndHandedBack) {
  g_list.assign(3, SE_RegisteredColumnRecord{});
  const char16_t *names[3] = {u"OBJECTID", u"SHAPE", u"DOC"};
  const int32_t types[3] = {2, 8, 10};
  for (int i = 0; i < 3; i++) {
    std::u16string n = names[i];
    std::copy(n.begin(), n.end(), g_list[i].column_name);
    g_list[i].qel_type = types[i];
    g_list[i].column_size = 10;
  }
  g_list[0].object_flags = DB_REGCOL_ROWID;
  g_list[2].object_flags = DB_REGCOL_NULLABLE;
  conn()->host_block.host_column_defs_cb = S_defs;
  conn()->host_block.host_free_column_defs_cb = S_release;
  void *saved = conn()->host_block.host_context;
  if (!saved) conn()->host_block.host_context = &g_released;
  g_released = 0;
  struct Case {
    const char *name;
    bool registered;
    int32_t shape, xml;
    int16_t rowid;
  } const cases[] = {{"with a registration", true, 8, 10, DB_ROWID_USER},
                     {"without", false, 2, 2, DB_ROWID_NONE}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_table_describe(conn(), u"parcels", c.registered ? &reg_ : nullptr, &n, &defs), 0);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(defs[0].row_id_type, c.rowid);
    EXPECT_EQ(defs[1].qel_type, c.shape);
    EXPECT_EQ(defs[2].qel_type, c.xml);
    EXPECT_EQ(defs[2].nullable, 1);
    free(defs);
  }
  EXPECT_EQ(g_released, 2);
  conn()->host_block.host_context = saved;
}

// A host list that fails, or holds no column, is not used: the table is
// described from the DBMS (its shape column found through LAYERS), and
// the list the host gave is still handed back.
TEST_F(TableDescribe, FailedOrEmptyHostListFallsBackToTheDbms) {
  g_list.assign(1, SE_RegisteredColumnRecord{});
  conn()->host_block.host_column_defs_cb = S_defs;
  conn()->host_block.host_free_column_defs_cb = S_release;
  void *saved = conn()->host_block.host_context;
  if (!saved) conn()->host_block.host_context = &g_released;
  struct Case {
    const char *name;
    int listed;
    size_t columns;
  } const cases[] = {{"failing callback", SE_FAILURE, 1}, {"no columns", 0, 0}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    g_listed = c.listed;
    g_list.resize(c.columns);
    g_released = 0;
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_table_describe(conn(), u"parcels", &reg_, &n, &defs), 0)
        << utf8(conn()->xerr.message);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(utf8(defs[1].name), "NAME");
    EXPECT_EQ(defs[0].row_id_type, DB_ROWID_SERVER);
    EXPECT_EQ(defs[2].qel_type, 8);
    free(defs);
    EXPECT_EQ(g_released, 1) << "the list given goes back";
  }
  g_listed = 0;
  conn()->host_block.host_context = saved;
}

}  // namespace
}  // namespace repotest
