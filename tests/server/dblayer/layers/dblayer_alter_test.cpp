// A layer's spatial column made in an existing table, against the real
// server: a feature-table layer gets an INTEGER column (kept when it is
// there and empty), the cascade trigger and A<n>_IX1; a versioned table
// gets the column in its adds table too, A<n>_IX1_A and no trigger; a
// column that already holds values is refused.
#include <gtest/gtest.h>

#include <string>

#include "db_access.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_layers.h"
#include "layer_tables_fixture.h"
#include "oci_fault.h"
#include "qel_status.h"
#include "qel_string.h"

namespace repotest {
namespace {

constexpr int32_t kLinesAreas = 0x4 | 0x10;

class LayerAlter : public LayerTablesTest {
 protected:
  std::string columns(const std::u16string &table) {
    return query_list(conn(),
                      u"SELECT column_name || ' ' || data_type FROM user_tab_columns "
                      u"WHERE table_name = '" +
                          table + u"' ORDER BY column_id");
  }
  std::string objects(int32_t n, const std::u16string &table) {
    return query_list(conn(), u"SELECT index_name FROM user_indexes WHERE table_name IN ('" +
                                  table + u"', 'A" + S16(n) + u"') ORDER BY 1") +
           "/" +
           query_list(conn(), u"SELECT trigger_name FROM user_triggers WHERE table_name = '" +
                                  table + u"'");
  }
};

TEST_F(LayerAlter, FeatureTableLayersGetTheirColumnTriggerAndIndex) {
  struct Case {
    const char *name;
    const char16_t *create;  // the table's columns
    const char16_t *fill;    // rows, or null
    int32_t reg_flags;       // 0: no registration given
    double gsize1;
    int status;
    std::string columns;  // business table after
    std::string objects;  // indexes / triggers after
  } cases[] = {
      {"a new column", u"(id INTEGER)", nullptr, 0, 100, 0, "ID NUMBER,SHAPE NUMBER",
       "A1_IX1/SPCOL_DEL_CASCADE_1"},
      {"an empty column already there", u"(id INTEGER, shape INTEGER)", u"(1, NULL)", 0, 100, 0,
       "ID NUMBER,SHAPE NUMBER", "A2_IX1/SPCOL_DEL_CASCADE_2"},
      {"no grid: no attribute index", u"(id INTEGER)", nullptr, 0, -1, 0, "ID NUMBER,SHAPE NUMBER",
       "/SPCOL_DEL_CASCADE_3"},
      {"a column holding values", u"(id INTEGER, shape INTEGER)", u"(1, 5)", 0, 100,
       SE_COLUMN_NOT_EMPTY, "ID NUMBER,SHAPE NUMBER", "/"},
      {"a versioned table", u"(id INTEGER)", nullptr, DB_REG_MULTIVERSION, 100, 0,
       "ID NUMBER,SHAPE NUMBER", "A5_IX1,A5_IX1_A/"},
  };
  int32_t n = 1;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string table = u"PARKS" + S16(n);
    exec(conn(), u"CREATE TABLE " + table + u" " + c.create);
    if (c.fill) exec(conn(), u"INSERT INTO " + table + u" VALUES " + c.fill);
    SE_Registration reg{};
    if (c.reg_flags) {
      exec(conn(), u"CREATE TABLE A" + S16(n) + u" " + c.create);
      reg.registration_id = n;
      reg.object_flags = c.reg_flags;
    }
    LayerRecord layer(n, owner(), table, u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
    layer.r.gsize1 = c.gsize1;
    EXPECT_EQ(DB_layer_alter_user_table(conn(), &layer.r, c.reg_flags ? &reg : nullptr), c.status)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(columns(table), c.columns);
    if (c.reg_flags) {
      EXPECT_EQ(columns(u"A" + S16(n)), c.columns) << "the adds table too";
    }
    EXPECT_EQ(objects(n, table), c.objects);
    n++;
  }
}

// SDO_GEOMETRY layers (in load-only mode, so no index is made): a table
// whose only column is a number is made again with the SDO column alone;
// a text column, or no registration, is refused with the table left as it
// was, and so is a table whose new form the server refuses (a storage
// clause of the keyword), with its rows; a column of another type in a
// table of more columns stays; a layer with annotation or CAD data gets
// SE_ANNO_CAD_DATA as a BLOB (a LONG RAW one made again) and SE_ANNO_TEXT.
TEST_F(LayerAlter, SdoColumnsOneColumnTablesAndAnnotation) {
  constexpr int32_t kLoadOnly = 0x100000, kAnnoText = 0x200000, kAnnoCad = 0x400000;
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  exec(conn(),
       u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('BADVARRAY', "
       u"'SDO_ELEM_INFO_VARRAY_STORAGE', 'STORE AS LOB (CACHE) BOGUS')");
  struct Case {
    const char *name;
    const char16_t *create;
    bool registered;
    bool has_rowid;  // the registration names its row-id column
    int32_t more_flags;
    int status;
    std::string columns;
    const char16_t *keyword = u"";
    int rows = 0;  // rows 1..rows in the table before, still there after
    // A versioned table: the adds table's columns after (its column is
    // made again), with the statement refused that holds this text.
    const char *adds = nullptr;
    const char *refuse = nullptr;
  } cases[] = {
      {"only column, the new table refused", u"(shape INTEGER)", true, true, 0, SE_DB_IO_ERROR,
       "SHAPE NUMBER", u"BADVARRAY", 2},
      {"only column, versioned", u"(shape INTEGER)", true, true, 0, 0, "SHAPE SDO_GEOMETRY", u"", 0,
       "ID NUMBER,SHAPE SDO_GEOMETRY"},
      {"only column, versioned, the adds column refused", u"(shape INTEGER)", true, true, 0, 54,
       "SHAPE SDO_GEOMETRY", u"", 0, "ID NUMBER,SHAPE NUMBER", "ADD (SHAPE"},
      {"only column, a number", u"(shape INTEGER)", true, true, 0, 0, "SHAPE SDO_GEOMETRY"},
      {"only column, no row id yet: OBJECTID", u"(shape INTEGER)", true, false, 0, 0,
       "SHAPE SDO_GEOMETRY,OBJECTID NUMBER"},
      {"only column, text", u"(shape VARCHAR2(10))", true, true, 0, SE_INVALID_STORAGE_TYPE,
       "SHAPE VARCHAR2"},
      {"only column, not registered", u"(shape INTEGER)", false, true, 0, SE_REGISTRATION_NOEXIST,
       "SHAPE NUMBER"},
      {"more columns: left as it is", u"(id INTEGER, shape INTEGER)", true, true, 0, 0,
       "ID NUMBER,SHAPE NUMBER"},
      {"annotation and CAD", u"(id INTEGER)", true, true, kAnnoText | kAnnoCad, 0,
       "ID NUMBER,SHAPE SDO_GEOMETRY,SE_ANNO_CAD_DATA BLOB,SE_ANNO_TEXT NVARCHAR2"},
      {"CAD data of LONG RAW made a BLOB", u"(id INTEGER, se_anno_cad_data LONG RAW)", true, true,
       kAnnoCad, 0, "ID NUMBER,SHAPE SDO_GEOMETRY,SE_ANNO_CAD_DATA BLOB"},
  };
  int32_t n = 11;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string table = u"LAKES" + S16(n);
    exec(conn(), u"CREATE TABLE " + table + u" " + c.create);
    for (int row = 1; row <= c.rows; row++)
      exec(conn(), u"INSERT INTO " + table + u" VALUES (" + S16(row) + u")");
    SE_Registration reg{};
    reg.registration_id = c.registered ? n : 0;
    if (c.adds) {
      exec(conn(), u"CREATE TABLE A" + S16(n) + u" (id INTEGER, shape INTEGER)");
      reg.object_flags |= DB_REG_MULTIVERSION;
    }
    if (c.has_rowid) {
      reg.object_flags |= DB_REG_HAS_ROWID;
      std::u16string rowid = u"OBJECTID";
      std::copy(rowid.begin(), rowid.end(), reg.rowid_column);
    }
    LayerRecord layer(n, owner(), table, u"SHAPE",
                      DB_STORAGE_SDO_GEOMETRY | kLinesAreas | kLoadOnly | c.more_flags);
    std::copy(c.keyword, c.keyword + std::char_traits<char16_t>::length(c.keyword),
              layer.r.layer_config);
    if (c.refuse) QELOCIExecuteFault(c.refuse, 54);
    EXPECT_EQ(DB_layer_alter_user_table(conn(), &layer.r, &reg), c.status)
        << dbtest::utf8(conn()->xerr.message);
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(columns(table), c.columns);
    if (c.adds) {
      EXPECT_EQ(columns(u"A" + S16(n)), c.adds) << "the adds table";
    }
    if (c.rows) {
      EXPECT_EQ(count(u"SELECT 1 FROM " + table), c.rows) << "the rows are kept";
    }
    n++;
  }
}

// A versioned one-column table is made again with its spatial-type column
// and then its multiversion view, which is refused inside the host's user
// transaction (its DDL would commit the host's work): so is the whole
// alteration there, before the first change, and the host's own row stays
// its to roll back. Outside one the table is made again as before (the
// case "only column, versioned" above, whose registration names no view).
TEST_F(LayerAlter, InsideAUserTransactionAVersionedTableWithItsViewIsNotAltered) {
  exec(conn(), u"CREATE TABLE LAKES40 (shape INTEGER)");
  exec(conn(), u"CREATE TABLE A40 (id INTEGER, shape INTEGER)");
  exec(conn(), u"CREATE TABLE LAKES40_HOST (id INTEGER)");
  SE_Registration reg{};
  reg.registration_id = 40;
  reg.object_flags = DB_REG_MULTIVERSION | DB_REG_HAS_ROWID;
  SES_wstrcpy(reg.rowid_column, u"OBJECTID");
  SES_wstrcpy(reg.imv_view_name, u"LAKES40_EVW");
  LayerRecord layer(40, owner(), u"LAKES40", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | kLinesAreas);
  ASSERT_EQ(DB_trans_user_start(conn()), 0);
  dbtest::exec(conn(), u"INSERT INTO LAKES40_HOST VALUES (1)");
  EXPECT_EQ(DB_layer_alter_user_table(conn(), &layer.r, &reg), SE_LOG_TABLES_FAILED);
  EXPECT_EQ(db_is_user_trans(conn()), 1);
  EXPECT_EQ(columns(u"LAKES40"), "SHAPE NUMBER");
  EXPECT_EQ(columns(u"A40"), "ID NUMBER,SHAPE NUMBER");
  ASSERT_EQ(DB_trans_user_rollback(conn()), 0);
  EXPECT_EQ(count(u"SELECT 1 FROM LAKES40_HOST"), 0);
}

// A registration record handed over unfilled is filled from the registry
// by the table's name before its row-id column is decided: a registered
// table's own row-id column is kept (no OBJECTID added), an unregistered
// table gets OBJECTID, and a lookup that fails is the alteration's answer.
TEST_F(LayerAlter, AnUnfilledRegistrationIsLookedUpByTheTablesName) {
  constexpr int32_t kLoadOnly = 0x100000;
  struct Case {
    const char *name;
    bool registered;
    DB_RegistrationCallback lookup;  // null: the library's own registry read
    int status;
    std::string columns;
    int32_t registration_id;  // in the record after
    const char *rowid;
  } cases[] = {
      {"registered with its own row-id column", true, nullptr, 0,
       "FID NUMBER,ID NUMBER,SHAPE SDO_GEOMETRY", 21, "FID"},
      {"not registered: OBJECTID", false, nullptr, 0,
       "FID NUMBER,ID NUMBER,SHAPE SDO_GEOMETRY,OBJECTID NUMBER", 0, "OBJECTID"},
      {"the host's lookup fails", true,
       [](void *, const SE_WCHAR *, SE_Registration *) { return SE_DB_IO_ERROR; }, SE_DB_IO_ERROR,
       "FID NUMBER,ID NUMBER,SHAPE SDO_GEOMETRY", 0, ""},
  };
  int32_t n = 21;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string table = u"PONDS" + S16(n);
    exec(conn(), u"CREATE TABLE " + table + u" (fid INTEGER, id INTEGER)");
    if (c.registered) {
      register_table(n, table, DB_REG_HAS_ROWID);
      exec(conn(),
           u"UPDATE table_registry SET rowid_column = 'FID' WHERE registration_id = " + S16(n));
    }
    SE_Registration reg{};
    LayerRecord layer(n, owner(), table, u"SHAPE",
                      DB_STORAGE_SDO_GEOMETRY | kLinesAreas | kLoadOnly);
    DB_RegistrationCallback kept = conn()->host_block.host_registration_cb;
    conn()->host_block.host_registration_cb = c.lookup;
    int rc = DB_layer_alter_user_table(conn(), &layer.r, &reg);
    conn()->host_block.host_registration_cb = kept;
    EXPECT_EQ(rc, c.status) << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(columns(table), c.columns);
    EXPECT_EQ(reg.registration_id, c.registration_id);
    EXPECT_EQ(utf8(reg.rowid_column), c.rowid);
    n++;
  }
}

// An SDO_GEOMETRY layer outside load-only mode gets its metadata row, and
// its SDO index only when the registration says the system made the
// metadata and the connecting user owns the layer or the repository. A
// storage clause the server refuses has its own message; a failed add on
// the adds table gives its Oracle error number.
TEST_F(LayerAlter, SdoMetadataIndexAndColumnFailures) {
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  exec(conn(),
       u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES ('BADVARRAY', "
       u"'SDO_ELEM_INFO_VARRAY_STORAGE', 'STORE AS LOB (CACHE) BOGUS')");
  struct Case {
    const char *name;
    bool registered;
    int32_t reg_flags;
    const char16_t *connecting;  // the user the connection is taken for (null: the owner)
    const char16_t *keyword;
    int status;
    int32_t dbms_error;
    int metadata, indexes;
  } cases[] = {
      {"registered, the owner connecting", true, DB_REG_HAS_ROWID, nullptr, u"", 0, 0, 1, 1},
      {"not registered", false, 0, nullptr, u"", 0, 0, 1, 0},
      {"another user connecting", true, DB_REG_HAS_ROWID, kReader, u"", 0, 0, 1, 0},
      {"a storage clause refused", true, DB_REG_HAS_ROWID, nullptr, u"BADVARRAY", SE_DB_IO_ERROR,
       1735, 0, 0},
      {"an adds table that is a view", true, DB_REG_HAS_ROWID | DB_REG_MULTIVERSION, nullptr, u"",
       942, 0, 0, 0},
  };
  int32_t n = 31;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    std::u16string table = u"SITES" + S16(n);
    exec(conn(), u"CREATE TABLE " + table + u" (objectid INTEGER)");
    if (c.reg_flags & DB_REG_MULTIVERSION)
      exec(conn(), u"CREATE VIEW A" + S16(n) + u" AS SELECT objectid FROM " + table);
    SE_Registration reg{};
    reg.registration_id = n;
    reg.object_flags = c.reg_flags;
    std::u16string rowid = u"OBJECTID";
    std::copy(rowid.begin(), rowid.end(), reg.rowid_column);
    LayerRecord layer(n, owner(), table, u"SHAPE", DB_STORAGE_SDO_GEOMETRY | kLinesAreas);
    std::copy(c.keyword, c.keyword + std::char_traits<char16_t>::length(c.keyword),
              layer.r.layer_config);
    SE_WCHAR user[66];
    SES_wstrcpy(user, conn()->user_name);
    if (c.connecting) SES_wstrcpy(conn()->user_name, c.connecting);
    EXPECT_EQ(DB_layer_alter_user_table(conn(), &layer.r, c.registered ? &reg : nullptr), c.status)
        << dbtest::utf8(conn()->xerr.message);
    SES_wstrcpy(conn()->user_name, user);
    if (c.dbms_error) {
      EXPECT_EQ(conn()->xerr.dbms_error, c.dbms_error);
      EXPECT_EQ(utf8(conn()->xerr.message), "Invalid STORAGE option or clause.");
    }
    EXPECT_EQ(count(u"SELECT 1 FROM USER_SDO_GEOM_METADATA WHERE table_name = '" + table + u"'"),
              c.metadata);
    EXPECT_EQ(count(u"SELECT 1 FROM user_indexes WHERE table_name = '" + table +
                    u"' AND index_type = 'DOMAIN'"),
              c.indexes);
    n++;
  }
}

}  // namespace
}  // namespace repotest
