// A raster column's storage objects against the server: the table
// verification's refusals and storage choice, the storage tables of both
// native kinds with their DBTUNE clauses, the user column, index and
// trigger, views over a base column's tables, and the drops.
#include <gtest/gtest.h>

#include "qel_string.h"
#include "raster_fixture.h"

namespace rastertest {
namespace {

class RasterStorage : public RasterTest {};

// Verification: the owner, the column name and an existing column decide;
// a kind taken from RASTER_STORAGE keeps its mark while the column does
// not exist yet. The column is taken as the catalogue stores it: a quoted
// name keeps its case ("Txt" is not the text column TXT).
TEST_F(RasterStorage, VerifyTable) {
  business_table(1, u", nn INTEGER NOT NULL, txt VARCHAR2(10), ok INTEGER, \"Txt\" INTEGER");
  struct Case {
    const char *name;
    std::u16string table, column, owner;
    int32_t kind;
    int status;
    int32_t mask;
    const char *stored_column = nullptr;  // the record's column after it, when given
  } cases[] = {
      {"other owner in the name", u"OTHER.T1", u"RASTER", u"", 1, SE_NOT_TABLE_OWNER, 0},
      {"other owner in the record", u"T1", u"RASTER", u"OTHER", 1, SE_NOT_TABLE_OWNER, 0},
      {"column named like its table", u"T1", u"t1", u"", 1, SE_RASTER_COLUMN_IS_TABLE_NAME, 0},
      {"NOT NULL integer", u"T1", u"NN", u"", 1, SE_COLUMN_NOT_NULLABLE, 0},
      {"text column", u"T1", u"TXT", u"", 1, SE_INVALID_STORAGE_TYPE, 0},
      {"nullable integer", u"T1", u"ok", u"", 1, 0, 1 << 16},
      {"new column, kind given", u"T1", u"RASTER", u"", 1, 0, 1 << 16},
      {"new column, kind from DBTUNE", u"T1", u"RASTER", u"", 0, 0,
       (1 << 16) | DB_RASTER_KIND_FROM_DBTUNE},
      {"existing column, kind from DBTUNE", u"T1", u"OK", u"", 0, 0, 1 << 16},
      {"plain column upper-cased", u"T1", u"ok", u"", 1, 0, 1 << 16, "OK"},
      {"quoted column beside its upper-case twin", u"T1", u"\"Txt\"", u"", 1, 0, 1 << 16, "Txt"},
      {"quoted column named like its table", u"T1", u"\"T1\"", u"", 1,
       SE_RASTER_COLUMN_IS_TABLE_NAME, 0},
  };
  for (const Case &c : cases) {
    SE_RasterColumnRecord r = record(1, 1, c.kind);
    db_wcopy(r.table_name, DB_TABLE_NAME_UNITS, c.table.c_str());
    db_wcopy(r.column_name, DB_COLUMN_NAME_UNITS, c.column.c_str());
    db_wcopy(r.owner, DB_OWNER_NAME_UNITS, c.owner.c_str());
    EXPECT_EQ(DB_rastercolumn_verify_table(conn(), &r), c.status) << c.name << ": " << xerr();
    if (c.status != 0) continue;
    EXPECT_EQ(r.rastercolumn_mask, c.mask) << c.name;
    EXPECT_EQ(utf8(r.owner), utf8(owner())) << c.name;
    EXPECT_EQ(utf8(r.table_name), "T1") << c.name;
    if (c.stored_column) {
      EXPECT_EQ(utf8(r.column_name), c.stored_column) << c.name;
    }
  }
}

// Both native kinds: four tables with LONG RAW or BLOB data, the built-in
// storage clauses, the user column with its unique index and the trigger;
// all of it dropped again, and dropping what is gone succeeds.
TEST_F(RasterStorage, NativeObjectsCreatedAndDropped) {
  for (int32_t kind : {DB_RASTER_KIND_LONG_RAW, DB_RASTER_KIND_BLOB}) {
    SCOPED_TRACE(kind);
    int32_t id = 10 + kind;
    business_table(id);
    SE_RasterColumnRecord r = record(id, id, kind);
    ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &r), 0) << xerr();
    std::u16string n = S16(id);
    EXPECT_EQ(list(u"SELECT table_name FROM user_tables WHERE table_name LIKE 'QEL\\_%\\_" + n +
                   u"' ESCAPE '\\' ORDER BY 1"),
              "QEL_AUX_" + std::to_string(id) + ",QEL_BLK_" + std::to_string(id) + ",QEL_BND_" +
                  std::to_string(id) + ",QEL_RAS_" + std::to_string(id));
    EXPECT_EQ(list(u"SELECT data_type FROM user_tab_columns WHERE table_name IN ('QEL_AUX_" + n +
                   u"', 'QEL_BLK_" + n + u"') AND column_name IN ('OBJECT', 'BLOCK_DATA')"),
              kind == DB_RASTER_KIND_BLOB ? "BLOB,BLOB" : "LONG RAW,LONG RAW");
    SE_Registration reg{};
    reg.registration_id = id;
    db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner().c_str());
    ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &r, &reg), 0) << xerr();
    EXPECT_EQ(one(u"SELECT data_type FROM user_tab_columns WHERE table_name = 'T" + n +
                  u"' AND column_name = 'RASTER'"),
              "NUMBER");
    EXPECT_EQ(one(u"SELECT uniqueness FROM user_indexes WHERE index_name = 'QEL_RIX_" + n + u"'"),
              "UNIQUE");
    EXPECT_EQ(
        one(u"SELECT COUNT(*) FROM user_triggers WHERE trigger_name = 'RASTER_LAYER_" + n + u"'"),
        "1");

    ASSERT_EQ(DB_rastercolumn_drop_user_trigger(conn(), id), 0) << xerr();
    EXPECT_EQ(DB_rastercolumn_drop_user_trigger(conn(), id), 0) << xerr();
    ASSERT_EQ(DB_rastercolumn_drop_tables(conn(), &r), 0) << xerr();
    EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'QEL\\_%\\_" + n +
                  u"' ESCAPE '\\'"),
              "0");
    EXPECT_EQ(DB_rastercolumn_drop_tables(conn(), &r), 0) << xerr();
  }
}

// A history table's raster index is not unique; a multiversioned table's
// adds table gets the column and index "_a", an existing column there
// being no failure.
TEST_F(RasterStorage, HistoryAndAddsTables) {
  business_table(2);
  repotest::exec(conn(), u"CREATE TABLE A2 (id INTEGER, raster INTEGER)");
  SE_RasterColumnRecord r = record(2, 2);
  ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &r), 0) << xerr();
  SE_Registration reg{};
  reg.registration_id = 2;
  db_wcopy(reg.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  reg.object_flags = DB_REG_MULTIVERSION | DB_REG_HISTORY_TABLE;
  ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &r, &reg), 0) << xerr();
  EXPECT_EQ(list(u"SELECT index_name || ':' || table_name || ':' || uniqueness FROM user_indexes "
                 u"WHERE index_name LIKE 'QEL_RIX_2%' ORDER BY 1"),
            "QEL_RIX_2:T2:NONUNIQUE,QEL_RIX_2_A:A2:NONUNIQUE");
}

// Storage views over a base raster column's tables, and their drop.
TEST_F(RasterStorage, ViewsOverTheBaseColumn) {
  make_column(1, 1);
  business_table(2);
  SE_RasterColumnRecord view = record(2, 2);
  view.base_rastercolumn_id = 1;
  ASSERT_EQ(DB_rastercolumn_create_views(conn(), &view), 0) << xerr();
  repotest::exec(conn(), u"INSERT INTO qel_ras_1 (raster_id) VALUES (5)");
  EXPECT_EQ(one(u"SELECT raster_id FROM qel_ras_2"), "5");
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_views WHERE view_name LIKE 'QEL\\_%\\_2' ESCAPE '\\'"),
            "4");
  ASSERT_EQ(DB_rastercolumn_drop_views(conn(), &view), 0) << xerr();
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_views"), "0");
}

// ST_Raster storage: the auxiliary and block tables with BLOB data, the
// QEL.ST_RASTER column keyed unique on its raster id, the trigger on the
// user table and its "_a" twin on the adds table; an existing column that
// is no ST_RASTER refused with -53; the tables dropped again.
TEST_F(RasterStorage, StRasterObjects) {
  std::string why;
  ASSERT_TRUE(install_st_raster(&why)) << why;
  business_table(3);
  repotest::exec(conn(), u"CREATE TABLE A3 (id INTEGER, qel_state_id INTEGER)");
  SE_RasterColumnRecord r = record(3, 3, DB_RASTER_KIND_ST_RASTER);
  ASSERT_EQ(DB_rastercolumn_verify_table(conn(), &r), 0) << xerr();
  ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &r), 0) << xerr();
  EXPECT_EQ(list(u"SELECT table_name || ':' || data_type FROM user_tab_columns WHERE table_name "
                 u"LIKE 'QEL\\_%\\_3' ESCAPE '\\' AND column_name IN ('OBJECT', 'BLOCK_DATA') "
                 u"ORDER BY 1"),
            "QEL_AUX_3:BLOB,QEL_BLK_3:BLOB");
  SE_Registration reg = registration(3, DB_REG_HAS_RASTER | DB_REG_MULTIVERSION);
  ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &r, &reg), 0) << xerr();
  EXPECT_EQ(list(u"SELECT table_name || ':' || data_type FROM user_tab_columns WHERE column_name "
                 u"= 'RASTER' ORDER BY 1"),
            "A3:ST_RASTER,T3:ST_RASTER");
  EXPECT_EQ(list(u"SELECT trigger_name || ':' || table_name FROM user_triggers ORDER BY 1"),
            "RASTER_LAYER_3:T3,RASTER_LAYER_3_A:A3");
  // The key: one row per raster id in the user table, any number in the
  // adds table (the rows of several states).
  const char16_t *value =
      u"QEL.ST_RASTER(7, -1, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL)";
  repotest::exec(conn(), u"INSERT INTO t3 (id, raster) VALUES (1, " + std::u16string(value) + u")");
  EXPECT_NE(try_sql(u"INSERT INTO t3 (id, raster) VALUES (2, " + std::u16string(value) + u")"), 0);
  for (int state : {1, 2})
    repotest::exec(conn(), u"INSERT INTO a3 (id, qel_state_id, raster) VALUES (1, " + S16(state) +
                               u", " + value + u")");
  // A new value of band definitions names its raster (-20015).
  EXPECT_NE(try_sql(u"INSERT INTO t3 (id, raster) VALUES (3, "
                    u"QEL.ST_RASTER(NULL, -1, NULL, NULL, NULL, NULL, NULL, "
                    u"NULL, NULL, NULL, NULL))"),
            0);
  EXPECT_NE(utf8(conn()->xerr.message).find("ORA-20015"), std::string::npos) << xerr();

  // An existing column of another type is no ST_RASTER column.
  business_table(4, u", raster INTEGER");
  SE_RasterColumnRecord other = record(4, 4, DB_RASTER_KIND_ST_RASTER);
  SE_Registration plain = registration(4);
  EXPECT_EQ(DB_rastercolumn_alter_user_table(conn(), &other, &plain), SE_INVALID_COLUMN_TYPE);

  ASSERT_EQ(DB_rastercolumn_drop_tables(conn(), &r), 0) << xerr();
  EXPECT_EQ(one(u"SELECT COUNT(*) FROM user_tables WHERE table_name LIKE 'QEL\\_%\\_3' ESCAPE "
                u"'\\'"),
            "0");
}

}  // namespace
}  // namespace rastertest
