// Band lists of fetched rows against the server: a query stream over a
// table with a native raster column hands every row its raster's bands,
// batch after batch, with NULL rasters and rasters without bands among
// them, again after the query is run once more, and after the stream is
// set up again for another raster column.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>

#include "db_query.h"
#include "qel_query.h"
#include "raster_fixture.h"

namespace rastertest {
namespace {

class RasterBandQuery : public RasterTest {};

// Rows 1..7 of T1 and the rasters they hold (0: NULL); raster r has
// r % 4 bands (ids r*10+k, sequence k).
const std::map<int32_t, int32_t> kRows = {{1, 21}, {2, 22}, {3, 0}, {4, 24},
                                          {5, 25}, {6, 0},  {7, 27}};

TEST_F(RasterBandQuery, FetchedRowsCarryTheirBands) {
  make_column(1, 1);
  for (auto [id, raster] : kRows) {
    if (raster) {
      SE_RasterRecord r{};
      r.raster_id = raster;
      r.rastercolumn_id = 1;
      ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << xerr();
      for (int32_t k = 1; k <= raster % 4; k++) {
        SE_RasterBandRecord b{};
        b.rasterband_id = raster * 10 + k;
        b.raster_id = raster;
        b.sequence_nbr = k;
        b.rastercolumn_id = 1;
        b.band_width = 100 + k;
        b.band_height = 200 + k;
        b.block_width = b.block_height = 16;
        b.emaxx = raster;
        ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << xerr();
      }
    }
    repotest::exec(conn(), u"INSERT INTO t1 (id, raster) VALUES (" + S16(id) + u", " +
                               (raster ? S16(raster) : u"NULL") + u")");
  }
  // A stream of two rows an array: four batches.
  DB_StreamRecord *s = raster_stream(1, 100000, 2);
  ASSERT_NE(s, nullptr);
  s->stream_settings.array_size = 2;
  std::u16string id = u"ID", raster = u"RASTER", table = owner() + u".T1", order = u"ORDER BY ID";
  SE_WCHAR *columns[] = {id.data(), raster.data()};
  SE_WCHAR *tables[] = {table.data()};
  SE_SQL_CONSTRUCTW construct{1, tables, nullptr};
  SE_QueryInfo info;
  SES_initialize_queryinfo(&info);
  info.num_columns = 2;
  info.columns = columns;
  info.sql_construct = &construct;
  info.by_clause = order.data();
  ASSERT_EQ(DB_stream_init_query_layer(s, &info, nullptr, nullptr, nullptr), 0) << xerr(s);
  SE_Registration reg{};
  reg.registration_id = 1;
  reg.object_flags = DB_REG_HAS_RASTER;
  int16_t count = 0;
  SE_COLUMN_DEFW *described = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(s, &reg, &count, &described, nullptr, nullptr), 0) << xerr(s);
  ASSERT_EQ(count, 2);
  ASSERT_EQ(described[1].qel_type, DB_COLTYPE_RASTER);
  ASSERT_EQ(s->raster_column_index, 1);
  for (int pass = 0; pass < 2; pass++) {
    SCOPED_TRACE(pass ? "run again" : "first run");
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << xerr(s);
    int32_t row_id = 0;
    SE_RasterAttrRecord value{};
    void *values[] = {&row_id, &value};
    int16_t indicators[2] = {0, 0};
    std::map<int32_t, int32_t> seen;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      int32_t raster_id = kRows.at(row_id);
      seen[row_id] = indicators[1] == 2 ? value.raster_id : 0;
      int32_t bands = raster_id % 4;
      ASSERT_EQ(value.band_count, bands) << "row " << row_id;
      for (int32_t k = 0; k < bands; k++) {
        const SE_RasterBandRecord &b = value.bands[k];
        EXPECT_EQ(b.rasterband_id, raster_id * 10 + k + 1);
        EXPECT_EQ(b.sequence_nbr, k + 1);
        EXPECT_EQ(b.raster_id, raster_id);
        EXPECT_EQ(b.rastercolumn_id, 1);
        EXPECT_EQ(b.band_width, 101 + k);
        EXPECT_EQ(b.emaxx, double(raster_id));
      }
    }
    EXPECT_EQ(rc, SE_FINISHED) << xerr(s);
    EXPECT_EQ(seen, kRows);
    free(value.bands);
  }
  // Set up again over T2's raster column, whose raster 21 has two 8 x 8
  // bands of its own: the row carries those, read from T2's band table.
  make_column(2, 2);
  ASSERT_NO_FATAL_FAILURE(add_raster(2, 21));
  repotest::exec(conn(), u"INSERT INTO t2 (id, raster) VALUES (1, 21)");
  std::u16string table2 = owner() + u".T2";
  tables[0] = table2.data();
  ASSERT_EQ(DB_stream_init_query_layer(s, &info, nullptr, nullptr, nullptr), 0) << xerr(s);
  reg.registration_id = 2;
  SE_COLUMN_DEFW *first = described;
  ASSERT_EQ(DB_stream_describe_sql(s, &reg, &count, &described, nullptr, nullptr), 0) << xerr(s);
  if (first != described) free(first);
  ASSERT_EQ(s->rastercolumn_id, 2);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << xerr(s);
  {
    int32_t row_id = 0;
    SE_RasterAttrRecord value{};
    void *values[] = {&row_id, &value};
    int16_t indicators[2] = {0, 0};
    ASSERT_EQ(DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr), 0) << xerr(s);
    ASSERT_EQ(value.band_count, 2);
    EXPECT_EQ(value.bands[0].band_width, 8);
    EXPECT_EQ(value.bands[1].rasterband_id, 212);
    free(value.bands);
  }
  SE_COLUMN_DEFW *defs = s->column_defs;
  DB_stream_close(s, 1, 1);
  free(defs);
}

}  // namespace
}  // namespace rastertest
