// A layer's spatial column made in an existing table, against the real
// server: a feature-table layer gets an INTEGER column (kept when it is
// there and empty), the cascade trigger and A<n>_IX1; a versioned table
// gets the column in its adds table too, A<n>_IX1_a and no trigger; a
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
    return query_list(conn(), u"SELECT column_name || ' ' || data_type FROM user_tab_columns "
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
    const char16_t *create;   // the table's columns
    const char16_t *fill;     // rows, or null
    int32_t reg_flags;        // 0: no registration given
    double gsize1;
    int status;
    std::string columns;      // business table after
    std::string objects;      // indexes / triggers after
  } cases[] = {
      {"a new column", u"(id INTEGER)", nullptr, 0, 100, 0, "ID NUMBER,SHAPE NUMBER",
       "A1_IX1/SPCOL_DEL_CASCADE_1"},
      {"an empty column already there", u"(id INTEGER, shape INTEGER)", u"(1, NULL)", 0, 100, 0,
       "ID NUMBER,SHAPE NUMBER", "A2_IX1/SPCOL_DEL_CASCADE_2"},
      {"no grid: no attribute index", u"(id INTEGER)", nullptr, 0, -1, 0,
       "ID NUMBER,SHAPE NUMBER", "/SPCOL_DEL_CASCADE_3"},
      {"a column holding values", u"(id INTEGER, shape INTEGER)", u"(1, 5)", 0, 100,
       SE_COLUMN_NOT_EMPTY, "ID NUMBER,SHAPE NUMBER", "/"},
      {"a versioned table", u"(id INTEGER)", nullptr, DB_REG_MULTIVERSION, 100, 0,
       "ID NUMBER,SHAPE NUMBER", "A5_IX1,A5_IX1_a/"},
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

}  // namespace
}  // namespace repotest
