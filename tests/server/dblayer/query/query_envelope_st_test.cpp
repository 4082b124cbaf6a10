// The grid extent of an ST_GEOMETRY layer against the real server: its
// column's index of the type's index type, made by the library, keeps the
// values' envelopes, not cells; the extent is that of the cells a grid
// index of the layer's grid sizes would give each value (a value past the
// cells cap its own envelope), through each operation that answers it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db_geometry.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_shared_state.h"
#include "kvr.h"
#include "query_fixture.h"
#include "query_layer_fixture.h"

namespace querytest {
namespace {

// Layer 318 on Q_ST_EXTENT with grid sizes 30 and 100 (false origin -1000,
// 1000 units: 30000 and 100000 system units). Level-one cells of its
// values: (0 0 10 10) 33; (5 5 40 40) 33..34; (100 100 101 101) 36; the
// value (0 0 100 50) spans 4 x 3 of them and takes level two: x 10..11,
// y 10. Edges: x -10 .. 200, y -10 .. 110.
TEST_F(QueryLayerTest, TheGridExtentOfAnStLayerIsThatOfItsValuesCells) {
  SE_LayerRecord *stored = st_layer_table(conn(), kStExtentLayer, u"Q_ST_EXTENT");
  ASSERT_NE(stored, nullptr);
  SE_LayerRecord layer = *stored;
  layer.gsize1 = 30;
  layer.gsize2 = 100;
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.Q_ST_EXTENT", &reg), 0);
  std::vector<std::unique_ptr<sttest::Feature>> kept;
  int32_t next_id = 1;
  auto write = [&](const std::vector<KvrShapeEnvelope> &rects) {
    std::vector<COMPRESSED_FEATURE *> rows;
    for (const KvrShapeEnvelope &e : rects) {
      kept.push_back(std::make_unique<sttest::Feature>());
      ASSERT_EQ(compressed_rectangle(kept.back().get(), &layer, e), 0);
      rows.push_back(kept.back().get());
    }
    write_shape_rows(conn(), &layer, reg, 0, next_id, rows);
    next_id += int32_t(rows.size());
  };
  write({{0, 0, 10, 10}, {5, 5, 40, 40}, {100, 100, 101, 101}, {0, 0, 100, 50}});
  ASSERT_FALSE(HasFatalFailure());
  DB_StreamRecord *s = new_query_stream(conn(), 2, 4096);
  ASSERT_NE(s, nullptr);
  const struct {
    const char *name;
    std::function<int(KvrShapeEnvelope *, double *, double *)> extent;
  } callers[] = {
      {"db_get_envelope_by_spix",
       [&](KvrShapeEnvelope *e, double *lz, double *hz) {
         return db_get_envelope_by_spix(conn(), e, lz, hz, &layer);
       }},
      {"DB_layer_calculate_envelope",
       [&](KvrShapeEnvelope *e, double *lz, double *hz) {
         return DB_layer_calculate_envelope(conn(), &layer, nullptr, nullptr, 1, e, lz, hz);
       }},
      {"DB_layer_calculate_row_envelope",
       [&](KvrShapeEnvelope *e, double *lz, double *hz) {
         int32_t row = 1;
         return DB_layer_calculate_row_envelope(s, &layer, nullptr, 1, e, lz, hz, &row);
       }},
  };
  auto expect_extent = [&](const char *step, const std::vector<double> &expected) {
    for (const auto &c : callers) {
      SCOPED_TRACE(std::string(step) + ", " + c.name);
      KvrShapeEnvelope e{};
      double minz = 1, maxz = 1;
      ASSERT_EQ(c.extent(&e, &minz, &maxz), 0) << repotest::utf8(conn()->xerr.message);
      if (expected.empty()) {
        EXPECT_GT(e.minx, e.maxx) << "empty";
      } else {
        EXPECT_EQ(std::vector<double>({e.minx, e.miny, e.maxx, e.maxy}), expected);
      }
      EXPECT_EQ(minz, 0);
      EXPECT_EQ(maxz, 0);
    }
  };
  expect_extent("without the index", {});
  ASSERT_EQ(DB_stgeom_create_index(conn(), &layer), 0) << repotest::utf8(conn()->xerr.message);
  expect_extent("indexed", {-10, -10, 200, 110});
  // 95 x 95 level-two cells, past the cap of 8000: the value's own envelope.
  write({{-990, -990, 8500, 8500}});
  ASSERT_FALSE(HasFatalFailure());
  expect_extent("a value past the cells cap", {-990, -990, 8500, 8500});
  free_query_stream(s);
}

}  // namespace
}  // namespace querytest
