// ST_GEOMETRY shapes fetched by query streams against the real server:
// rows written by the geometry subsystem's writer into the fixture's
// ST_GEOMETRY layer come back through a query stream, each with its shape
// byte for byte (a long one included) and the row's id as feature id; a
// NULL value is an empty shape with the NULL indicator.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_layers.h"
#include "db_geometry.h"
#include "query_fixture.h"
#include "query_layer_fixture.h"
#include "qel_string.h"
#include "shape_cases.h"

namespace querytest {
namespace {

using sttest::Feature;

class StFetch : public QueryLayerTest {
 protected:
  void TearDown() override {
    for (DB_StreamRecord *s : streams_) free_query_stream(s);
    QueryLayerTest::TearDown();
  }
  DB_StreamRecord *new_stream(int32_t rows, int32_t points_bytes) {
    streams_.push_back(new_query_stream(conn(), rows, points_bytes));
    return streams_.back();
  }
  std::vector<DB_StreamRecord *> streams_;
};

TEST_F(StFetch, EveryShapeComesBackFromTheObjectColumn) {
  SE_LayerRecord *l = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kStLayer, &l), 0);
  std::vector<std::unique_ptr<Feature>> keep;
  std::vector<Feature *> shapes;
  for (const shapecases::ShapeCase &c : shapecases::shape_cases()) {
    if (std::string(c.name) == "nil") continue;
    keep.push_back(std::make_unique<Feature>());
    ASSERT_EQ(KvrsShapeInit(keep.back().get(), l->coordref), 0);
    ASSERT_EQ(shapecases::build(c, keep.back().get(), false, false), 0) << c.name;
    ASSERT_EQ(SES_feature_compress(keep.back().get(), l->eflags), 0);
    shapes.push_back(keep.back().get());
  }
  keep.push_back(std::make_unique<Feature>());
  sttest::make_line(keep.back().get(), l->coordref, 3000, false, false);
  shapes.push_back(keep.back().get());
  shapes.push_back(nullptr);

  // The rows, OBJECTID 10 on, through the geometry subsystem's ST_GEOMETRY
  // writer (array binds of the value's attributes and points).
  SE_Registration reg{};
  memcpy(reg.marker, "ReG", 4);
  reg.registration_id = kStLayer;
  SES_wstrcpy(reg.owner, u"QEL");
  SES_wstrcpy(reg.table_name, u"Q_ST");
  SES_wstrcpy(reg.rowid_column, u"OBJECTID");
  reg.object_flags = 7;
  reg.permissions = -1;
  {
    DB_StreamRecord *w = new_stream(1, 65536);
    w->layer = l;
    w->main_sda.nbind_cols = 15;
    ASSERT_EQ(db_sda_prepare_stmt(&w->main_sda, u"INSERT INTO q_st (objectid, shape) VALUES (:id, "
                                                u"QEL.ST_GEOMETRY(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,"
                                                u":st9,:st10,:st11,:st12,:st13,:st14))"),
              0);
    int32_t id = 0;
    ASSERT_EQ(db_sda_bind_by_name(&w->main_sda, ":id", &id, 4, SQLT_INT, nullptr, nullptr), 0);
    ASSERT_EQ(db_stgeom_init_feature(w), 0) << dbtest::utf8(conn()->xerr.message);
    for (size_t i = 0; i < shapes.size(); i++) {
      id = int32_t(10 + i);
      w->feature = shapes[i];
      if (shapes[i]) {
        ASSERT_EQ(db_stgeom_set_attr_bind(w), 0) << i << " " << dbtest::utf8(conn()->xerr.message);
      } else {
        db_stgeom_set_update_kind(w, 1, nullptr);
        db_stgeom_set_indicator(w, -1, 0, 1);
        db_stgeom_add_null_shape(w, id, nullptr);
      }
      ASSERT_EQ(db_stgeom_bind_points_batch(w, &w->main_sda), 0);
      ASSERT_EQ(db_sda_execute_stmt(&w->main_sda, 1, DB_EXEC_PLAIN), 0) << i << " " << dbtest::utf8(conn()->xerr.message);
      ASSERT_EQ(db_stgeom_execute_insert_update(w), 0);
      ASSERT_EQ(db_stgeom_reset_points(w), 0);
    }
    w->feature = nullptr;
    w->layer = nullptr;
  }

  DB_StreamRecord *s = new_stream(4, 4 * 512);
  Description d{.columns = {u"OBJECTID", u"SHAPE"}, .tables = {u"Q_ST"}, .where = u"OBJECTID >= 10",
                .by_clause = u"ORDER BY OBJECTID"};
  ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
      << dbtest::utf8(s->extended_error.message);
  int16_t count = 0;
  SE_COLUMN_DEFW *described = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(s, &reg, &count, &described, nullptr, nullptr), 0)
      << dbtest::utf8(s->extended_error.message);
  ASSERT_EQ(count, 2);
  int32_t id = 0;
  Feature shape;
  void *values[2] = {&id, &shape};
  int16_t indicators[2] = {};
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, values), 0) << dbtest::utf8(s->extended_error.message);
  size_t n = 0;
  int rc = 0;
  int32_t row_id = 0;
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, &row_id)) == 0) {
    SCOPED_TRACE("OBJECTID " + std::to_string(id));
    ASSERT_LT(n, shapes.size());
    EXPECT_EQ(id, int32_t(10 + n));
    if (!shapes[n]) {
      EXPECT_EQ(indicators[1], 1) << "a NULL value";
      EXPECT_EQ(shape.entity, 0);
    } else {
      EXPECT_EQ(indicators[1], 2);
      EXPECT_EQ(shape.bytes(), shapes[n]->bytes());
      EXPECT_EQ(shape.entity, shapes[n]->entity);
      EXPECT_EQ(shape.numofpts, shapes[n]->numofpts);
      EXPECT_EQ(shape.fid, id) << "the row id is the feature id";
      EXPECT_EQ(row_id, id);
    }
    n++;
  }
  EXPECT_EQ(rc, SE_FINISHED) << dbtest::utf8(s->extended_error.message);
  EXPECT_EQ(n, shapes.size());
}

}  // namespace
}  // namespace querytest
