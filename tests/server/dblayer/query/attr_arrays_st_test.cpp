// Attribute fetch arrays of an ST_GEOMETRY layer against the server, on the
// QEL instance with the ST_Geometry schema: the shape position of the
// select list is defined as the layer's object through the attribute
// set-up, and every fetched row's shape reads as a plain query reads it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_attr_arrays.h"
#include "db_conn.h"
#include "db_instance.h"
#include "db_query.h"
#include "qel_status.h"
#include "qel_string.h"
#include "query_internal.h"
#include "st_fixture.h"
#include "st_internal.h"

using namespace sttest;

namespace {

constexpr int32_t kStorage = DB_STORAGE_ST_GEOMETRY;
constexpr int kRows = 7;

class StAttrArrays : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    db_execute_ddlsql(conn(), u"DROP TABLE st_attr", 0, DB_EXEC_PLAIN);  // left by a failed run
    repotest::exec(conn(), u"CREATE TABLE st_attr (id INTEGER, shape QEL.ST_GEOMETRY)");
    // Row i: entity 1 (a point) for odd ids, 8 (an area) for even ones;
    // i points; envelope (i, i) to (2i, 3i).
    for (int i = 1; i <= kRows; i++) {
      std::string v = std::to_string(i) + ", QEL.ST_GEOMETRY(" + (i % 2 ? "1" : "8") + ", " +
                      std::to_string(i) + ", " + std::to_string(i) + ", " + std::to_string(i) +
                      ", " + std::to_string(2 * i) + ", " + std::to_string(3 * i) +
                      ", NULL, NULL, NULL, NULL, 0, 0, 0, NULL)";
      repotest::exec(conn(),
                     u"INSERT INTO st_attr VALUES (" + std::u16string(v.begin(), v.end()) + u")");
    }
  }
};

TEST_F(StAttrArrays, ShapePositionFetchesTheLayersObjects) {
  // id, entity, numpts, maxy of each row as the plain query reads them.
  std::vector<std::string> expected;
  for (int i = 1; i <= kRows; i++)
    expected.push_back(std::to_string(i) + ":" + (i % 2 ? "1" : "8") + ":" + std::to_string(i) +
                       ":" + std::to_string(3 * i));
  std::u16string plain = dbtest::query_text(
      conn(), u"SELECT t.shape.entity || ':' || t.shape.numpts FROM st_attr t WHERE id = 2");
  ASSERT_EQ(dbtest::utf8(plain), "8:2");
  for (int32_t array_size : {1, 3, 10}) {
    SCOPED_TRACE(array_size);
    instancetest::LayerStream ls(conn(), array_size, 2000, 4096 * array_size, kStorage);
    SE_LayerRecord &l = ls.layer();
    l.eflags = kStorage | 0x2 | 0x10 | 0x20000000;
    SES_wstrcpy(l.owner, u"QEL");
    SES_wstrcpy(l.table_name, u"ST_ATTR");
    SES_wstrcpy(l.spatial_column, u"SHAPE");
    DB_StreamRecord *s = ls.get();
    s->storage_kind = kStorage;
    s->define_types = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    s->define_sizes = static_cast<int32_t *>(calloc(2, sizeof(int32_t)));
    s->define_types[0] = SQLT_INT;
    s->define_sizes[0] = 4;
    s->define_types[1] = SQLT_NTY;
    s->column_count = 2;
    s->st_shape_position = 1;
    s->attribute_sda = &s->main_sda;
    ASSERT_EQ(db_sda_prepare_stmt(&s->main_sda, u"SELECT id, shape FROM st_attr ORDER BY id"), 0);
    ASSERT_EQ(db_cache_init_attr_array(s), 0) << dbtest::utf8(conn()->xerr.message);
    ASSERT_EQ(db_sda_execute_stmt(&s->main_sda, 0, DB_EXEC_PLAIN), 0);
    std::vector<std::string> got;
    int32_t seen = 0;
    for (int guard = 0; guard < 20; guard++) {
      int rc = db_sda_fetch(&s->main_sda, ub4(s->attribute_rows));
      int32_t n = s->main_sda.rows_processed - seen;
      seen = s->main_sda.rows_processed;
      for (int32_t r = 0; r < n; r++) {
        int32_t id =
            *reinterpret_cast<int32_t *>(static_cast<char *>(s->position_values[0]) + 8 * r);
        ASSERT_EQ(db_stgeom_get_type_columns(s, r), 0);
        const DB_StgeomValue &v = s->st_state->value;
        got.push_back(std::to_string(id) + ":" + std::to_string(v.entity) + ":" +
                      std::to_string(v.numpts) + ":" + std::to_string(int(v.maxy)));
      }
      if (rc != 0) break;
    }
    EXPECT_EQ(got, expected);
  }
}

}  // namespace
