// A layer's spatial column made in an existing table, against the real
// server: a feature-table layer gets an INTEGER column (kept when it is
// there and empty), the cascade trigger and A<n>_IX1; a versioned table
// gets the column in its adds table too, A<n>_IX1_A and no trigger; a
// column that already holds values is refused.
#include <gtest/gtest.h>

#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"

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
// was; a column of another type in a table of more columns stays; a layer
// with annotation or CAD data gets SE_ANNO_CAD_DATA as a BLOB (a LONG RAW
// one made again) and SE_ANNO_TEXT.
TEST_F(LayerAlter, SdoColumnsOneColumnTablesAndAnnotation) {
  constexpr int32_t kLoadOnly = 0x100000, kAnnoText = 0x200000, kAnnoCad = 0x400000;
  struct Case {
    const char *name;
    const char16_t *create;
    bool registered;
    bool has_rowid;  // the registration names its row-id column
    int32_t more_flags;
    int status;
    std::string columns;
  } cases[] = {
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
    SE_Registration reg{};
    reg.registration_id = c.registered ? n : 0;
    if (c.has_rowid) {
      reg.object_flags = DB_REG_HAS_ROWID;
      std::u16string rowid = u"OBJECTID";
      std::copy(rowid.begin(), rowid.end(), reg.rowid_column);
    }
    LayerRecord layer(n, owner(), table, u"SHAPE",
                      DB_STORAGE_SDO_GEOMETRY | kLinesAreas | kLoadOnly | c.more_flags);
    EXPECT_EQ(DB_layer_alter_user_table(conn(), &layer.r, &reg), c.status)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(columns(table), c.columns);
    n++;
  }
}

}  // namespace
}  // namespace repotest
