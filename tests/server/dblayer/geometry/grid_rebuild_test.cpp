// The grid index rebuilt from the feature table, its statistics read back
// and grid sizes suggested, against the real server: features whose grid
// rows the insert path wrote (one cell, four cells, a second-level cell,
// the overflow row) are rebuilt into exactly those rows after the table
// was spoiled; a sparse layer's rows are the cells its shapes meet, in
// each feature-table storage; the cap on an old release empties the table;
// the level counters of the rebuilt index; grid sizes of point and line
// layers; the batches, commits and progress lines of a rebuild, read from
// the server's statement log and standard output, and its reopening after
// a snapshot too old.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "geometry_fixture.h"
#include "geometry_internal.h"
#include "kvr_shape.h"
#include "oci_fault.h"
#include "qel_layer_grid.h"
#include "qel_status.h"
#include "qel_test_db.h"
#include "statement_log.h"

namespace geomtest {
namespace {

using repotest::utf8;

struct Envelope {
  int32_t fid;
  int64_t minx, miny, maxx, maxy;  // system units (reference 1: origin -400, -300; 1000 units)
};

// One cell; four level-one cells; six level-one cells that give way to one
// level-two cell; 121 level-two cells past a cap of 100: the overflow row.
const Envelope kFeatures[] = {{1, 1100, 1100, 1200, 1200},
                              {2, 1500, 1500, 2500, 2500},
                              {3, 0, 0, 5500, 500},
                              {4, 0, 0, 100000, 100000}};

class GridRebuild : public GeometryTest {
 protected:
  // Layer id (grid sizes 1 and 10 layer units) with the features in F<id>
  // and their grid rows written by the insert path's grid writer.
  void make_indexed_layer(int32_t id) {
    create_layer(id, DB_STORAGE_QELBINARY | 0x1e, 1, 10);
    conn()->release_major = 10, conn()->release_minor = 1;
    conn()->max_grids_per_feature = 100;
    DB_StreamRecord *s = open_stream(id, 10);
    ASSERT_EQ(db_buffer_spatial_initialize(conn(), s), 0);
    ASSERT_EQ(db_init_insert_spix(s), 0) << utf8(s->extended_error.message);
    for (const Envelope &e : kFeatures) {
      add_feature_row(id, e.fid, e.minx, e.miny, e.maxx, e.maxy);
      COMPRESSED_FEATURE f{};
      f.fid = e.fid;
      f.minx = e.minx, f.miny = e.miny, f.maxx = e.maxx, f.maxy = e.maxy;
      ASSERT_EQ(db_gen_feature_spix_records(s, &f), 0);
    }
    ASSERT_EQ(db_execute_insert_spix(s), 0);
  }
  // An F<id> row of the envelope given in system units.
  void add_feature_row(int32_t id, int32_t fid, int64_t minx, int64_t miny, int64_t maxx,
                       int64_t maxy) {
    auto x = [](int64_t v) { return u"(" + S16(v) + u" / 1000.0 - 400)"; };
    auto y = [](int64_t v) { return u"(" + S16(v) + u" / 1000.0 - 300)"; };
    repotest::exec(
        conn(), u"INSERT INTO f" + S16(id) +
                    u" (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) VALUES (" +
                    S16(fid) + u", 5, 8, " + x(minx) + u", " + y(miny) + u", " + x(maxx) + u", " +
                    y(maxy) + u", 0, 0)");
  }
  std::string grid_rows(int32_t id) {
    return repotest::query_list(
        conn(),
        u"SELECT sp_fid||':'||gx||':'||gy||':'||eminx||':'||eminy||':'||emaxx||"
        u"':'||emaxy FROM s" +
            S16(id) + u" ORDER BY sp_fid, gx, gy");
  }
};

TEST_F(GridRebuild, TheRebuildWritesTheRowsTheInsertPathWrote) {
  make_indexed_layer(62);
  std::string written = grid_rows(62);
  ASSERT_EQ(count_of(u"FROM s62"), 7) << written;
  // Spoil the index: a stray row, a lost row.
  repotest::exec(conn(), u"INSERT INTO s62 VALUES (9, 5, 5, 5000, 5000, 5100, 5100)");
  repotest::exec(conn(), u"DELETE FROM s62 WHERE sp_fid = 2 AND gx = 2 AND gy = 2");
  ASSERT_EQ(DB_layer_generate_spix(conn(), layer(62), 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(grid_rows(62), written);
  EXPECT_EQ(count_of(u"FROM user_indexes WHERE index_name IN ('S62_IX1', 'S62_IX2')"), 0)
      << "the indexes are the caller's to make again";
  // A second rebuild without the indexes gives the same rows.
  ASSERT_EQ(DB_layer_generate_spix(conn(), layer(62), 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(grid_rows(62), written);
  // A truncation the server refuses ends the rebuild with its Oracle
  // error on the connection; the rows stay.
  QELOCIExecuteFault("TRUNCATE TABLE", 1031);
  EXPECT_EQ(DB_layer_generate_spix(conn(), layer(62), 1), SE_DB_IO_ERROR);
  EXPECT_EQ(conn()->xerr.dbms_error, 1031);
  EXPECT_EQ(conn()->xerr.status, SE_DB_IO_ERROR);
  EXPECT_EQ(grid_rows(62), written);
}

// A change time that differs at every call: every lookup of a layer reads
// its LAYERS row again, so what a test sets on a cached record alone is
// gone at the next lookup. A sparse layer's mode lives in its row.
uint32_t S_always_changed(void *, int32_t) {
  static uint32_t tick = 1;
  return ++tick;
}

class SparseGridRebuild : public GridRebuild {
 protected:
  void SetUp() override {
    GridRebuild::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn()->host_block.layer_change_time_cb = S_always_changed;
    conn()->release_major = 10, conn()->release_minor = 1;
  }
  void TearDown() override {
    if (conn()) conn()->host_block.layer_change_time_cb = nullptr;
    GridRebuild::TearDown();
  }
  // A sparse layer of grid size 1 (one level) in the storage given.
  void make_sparse_layer(int32_t id, int32_t storage) {
    create_layer(id, storage | 0x1e, 1, 0);
    repotest::exec(conn(), u"UPDATE layers SET layer_mask = 32 WHERE layer_id = " + S16(id));
  }
  // Inserts the line (2 points) or area through the stream; its fid.
  int32_t insert_shape(DB_StreamRecord *s, int32_t id, const std::vector<KvrShapePoint> &pts) {
    Feature f;
    EXPECT_EQ(KvrsShapeInit(&f, layer(id)->coordref), 0);
    int rc = pts.size() == 2
                 ? KvrShapeGenerateSimpleLine(&f, 2, 1, nullptr, pts.data(), nullptr, nullptr)
                 : KvrShapeGeneratePolygon(&f, int32_t(pts.size()), 1, nullptr, pts.data(), nullptr,
                                           nullptr);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(SES_feature_compress(&f, layer(id)->eflags), 0);
    int32_t fid = 0;
    EXPECT_EQ(db_init_insert_feature(s), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(db_bind_insert_update_feature(s, 1, &f, 1), 0) << utf8(s->extended_error.message);
    EXPECT_EQ(db_execute_insert_feature(s, &fid), 0) << utf8(s->extended_error.message);
    return fid;
  }
};

// Plane units; a unit is one cell (origin -400, -300).
const std::vector<KvrShapePoint> kSlantedLine = {{-399.5, -299.5},
                                                 {-396.5, -298.2}};  // 4 x 2 cells, meets 5
const std::vector<KvrShapePoint> kTwoCellLine = {{-399.5, -299.5},
                                                 {-398.5, -299.4}};  // 2 cells, kept untested
const std::vector<KvrShapePoint> kEll = {{-399.5, -299.5}, {-396.5, -299.5}, {-396.5, -298.5},
                                         {-398.5, -298.5}, {-398.5, -296.5}, {-399.5, -296.5},
                                         {-399.5, -299.5}};  // meets 12 of 16

// A sparse layer keeps only the cells a shape meets; a spoiled index is
// rebuilt from the features' shapes, each read by its row's ROWID, into
// the rows the insert path wrote, in each feature-table storage. Every
// layer lookup reads the LAYERS row again, so both paths take the sparse
// mode from the row, never from a cached record.
TEST_F(SparseGridRebuild, ASparseLayersRowsAreTheCellsItsShapesMeet) {
  const struct {
    const char *name;
    int32_t id, storage;
  } storages[] = {{"QELBINARY", 70, DB_STORAGE_QELBINARY},
                  {"QELLOB", 71, DB_STORAGE_QELLOB},
                  {"OGCWKB", 72, DB_STORAGE_OGCWKB}};
  for (const auto &st : storages) {
    SCOPED_TRACE(st.name);
    make_sparse_layer(st.id, st.storage);
    DB_StreamRecord *s = open_stream(st.id, 10);
    const int32_t line = insert_shape(s, st.id, kSlantedLine);
    const int32_t ell = insert_shape(s, st.id, kEll);
    const int32_t two = insert_shape(s, st.id, kTwoCellLine);
    const std::u16string from = u"FROM s" + S16(st.id) + u" WHERE sp_fid = ";
    ASSERT_EQ(count_of(from + S16(line)), 5) << "the line's cells";
    ASSERT_EQ(count_of(from + S16(ell)), 12) << "the area's cells";
    ASSERT_EQ(count_of(from + S16(two)), 2) << "two cells, untested";
    const std::string written = grid_rows(st.id);
    repotest::exec(
        conn(), u"DELETE FROM s" + S16(st.id) + u" WHERE sp_fid = " + S16(line) + u" AND gx = gy");
    repotest::exec(
        conn(), u"INSERT INTO s" + S16(st.id) + u" VALUES (" + S16(ell) + u", 3, 3, 1, 1, 2, 2)");
    for (int round = 0; round < 2; round++) {
      ASSERT_EQ(DB_layer_generate_spix(conn(), layer(st.id), 1), 0) << utf8(conn()->xerr.message);
      EXPECT_EQ(grid_rows(st.id), written) << "rebuild " << round;
    }
  }
}

// In sparse mode the cap on cells per feature holds on every release: the
// area's 12 cells past a cap of 10 end the rebuild with -60 and the table
// empty. A sparse ST_GEOMETRY layer, which has no feature table to read
// shapes from, is refused before anything is touched.
TEST_F(SparseGridRebuild, TheCapAndTheGeometryStorageRefuseTheRebuild) {
  make_sparse_layer(73, DB_STORAGE_QELBINARY);
  DB_StreamRecord *s = open_stream(73, 10);
  insert_shape(s, 73, kSlantedLine);
  insert_shape(s, 73, kEll);
  ASSERT_EQ(count_of(u"FROM s73"), 17);
  conn()->max_grids_per_feature = 10;
  EXPECT_EQ(DB_layer_generate_spix(conn(), layer(73), 1), -60);
  EXPECT_EQ(count_of(u"FROM s73"), 0);

  SE_LayerRecord st{};
  st.layer_id = 74;
  st.eflags = DB_STORAGE_ST_GEOMETRY;
  st.layer_mask = 0x20;
  st.gsize1 = 1;
  EXPECT_EQ(DB_layer_generate_spix(conn(), &st, 1), SE_NOT_SUPPORTED);
}

using qeltest::StatementLog;

class GridRebuildBatches : public GridRebuild {
 protected:
  // A layer of one grid level of 1 layer unit (one cell is 1000 system
  // units).
  void make_plain_layer(int32_t id) {
    create_layer(id, DB_STORAGE_QELBINARY | 0x1e, 1, 0);
    conn()->release_major = 10, conn()->release_minor = 1;
    conn()->max_grids_per_feature = 8000;
  }
  // n features of F<id> from fid first on, fid stepping by step, each
  // covering w x h cells at the origin, or, with w 0, without an envelope
  // (a feature the rebuild reads but gives no rows).
  void add_features(int32_t id, int32_t first, int32_t n, int32_t step, int32_t w, int32_t h) {
    const std::u16string env =
        w == 0 ? u"1, 1, 0, 0"
               : u"-399.5, -299.5, " + S16(w - 400) + u" - 0.5, " + S16(h - 300) + u" - 0.5";
    repotest::exec(conn(), u"INSERT INTO f" + S16(id) +
                               u" (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) "
                               u"SELECT " +
                               S16(first - step) + u" + LEVEL * " + S16(step) + u", 5, 8, " + env +
                               u", 0, 0 FROM DUAL CONNECT BY LEVEL <= " + S16(n));
  }
  // The rebuild's standard output (quiet 0).
  std::string rebuild_output(int32_t id, int32_t quiet = 0) {
    testing::internal::CaptureStdout();
    int rc = DB_layer_generate_spix(conn(), layer(id), quiet);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(rc, 0) << utf8(conn()->xerr.message);
    return out;
  }
};

std::string progress(std::initializer_list<int> counts) {
  std::string out = "Removing Old Spatial Index Records . . .\n";
  for (int n : counts) out += "Generated Spatial Index for " + std::to_string(n) + " feature(s)\n";
  return out;
}

// A line for every fetch whose running count is a multiple of 500 (the
// fetch that finds no more rows after the 1000th too), then the total;
// nothing when quiet.
TEST_F(GridRebuildBatches, ProgressLinesFollowTheFetchedFeatures) {
  make_plain_layer(80);
  add_features(80, 1, 950, 1, 1, 1);
  EXPECT_EQ(rebuild_output(80), progress({500, 950}));
  EXPECT_EQ(count_of(u"FROM s80"), 950);
  add_features(80, 951, 50, 1, 1, 1);
  EXPECT_EQ(rebuild_output(80), progress({500, 1000, 1000, 1000}));
  EXPECT_EQ(rebuild_output(80, 1), "");
  EXPECT_EQ(count_of(u"FROM s80"), 1000);
}

// Rows go to the server in arrays of 100, the rest at the end; the
// rebuild commits once 2500 rows were inserted since its last commit, and
// after every 10000th feature read (features without an envelope count,
// giving no rows): the rows of S<id> fall into the transactions those
// commits end.
TEST_F(GridRebuildBatches, ArraysOfAHundredRowsAndTheIncrementalCommits) {
  StatementLog log;
  // The rows of S<id> by the transaction that wrote them, in the order
  // written: a column the server fills with the writing transaction's id,
  // which the rebuild's INSERT (of the table's first seven columns) leaves
  // to its default.
  auto stamp = [&](int32_t id) {
    qeltest::super_exec("ALTER TABLE \"" + utf8(owner()) + "\".\"S" + std::to_string(id) +
                        "\" ADD COLUMN tx bigint DEFAULT txid_current()");
  };
  auto rows_by_transaction = [&](int32_t id) {
    return qeltest::super_exec(
        "SELECT string_agg(n::text, ',' ORDER BY first) FROM (SELECT tx, count(*) n, "
        "min(\"SP_FID\") first FROM \"" +
        utf8(owner()) + "\".\"S" + std::to_string(id) + "\" GROUP BY tx) g");
  };
  make_plain_layer(81);
  stamp(81);
  add_features(81, 1, 26, 1, 10, 10);  // 2600 rows
  add_features(81, 27, 1, 1, 10, 5);   // and 50
  log.reset();
  rebuild_output(81, 1);
  EXPECT_EQ(log.calls("insert into%s81%"), "26x100,1x50");
  EXPECT_EQ(rows_by_transaction(81), "2500,150");
  // 150 rows, 9850 features without rows, 50 rows: the 100 rows written
  // before the 10000th feature are committed with it, the 50 still in the
  // array go with the next 50.
  make_plain_layer(83);
  stamp(83);
  add_features(83, 1, 150, 1, 1, 1);
  add_features(83, 151, 9850, 1, 0, 0);
  add_features(83, 10001, 50, 1, 1, 1);
  rebuild_output(83, 1);
  EXPECT_EQ(rows_by_transaction(83), "100,100");
  EXPECT_EQ(count_of(u"FROM s83"), 200);
}

// A snapshot too old at the third fetch (after 300 features, the last of
// them fid 700) opens the feature statement again after fid 700: every
// feature gets its row once, and the running count starts again (no line
// for 500 of the 500 features).
TEST_F(GridRebuildBatches, ASnapshotTooOldReopensAfterTheLastFeatureHandled) {
  make_plain_layer(82);
  add_features(82, 102, 500, 2, 1, 1);  // fids 102, 104, .. 1100; the 300th is 700
  StatementLog log;
  QELOCIFetchFault("ORDER BY fid", 2, DB_ORA_SNAPSHOT_TOO_OLD);
  EXPECT_EQ(rebuild_output(82), progress({500}));
  QELOCIFetchFault(nullptr, 0, 0);
  EXPECT_EQ(log.calls("%where \"fid\" > %order by \"fid\"%"), "1x200") << "features after 700";
  EXPECT_EQ(count_of(u"FROM s82"), 500);
  EXPECT_EQ(count_of(u"FROM (SELECT DISTINCT sp_fid FROM s82)"), 500);
  EXPECT_EQ(count_of(u"FROM s82 WHERE sp_fid > 700"), 200);
}

TEST_F(GridRebuild, AFeaturePastTheCapOnAnOldReleaseLeavesTheTableEmpty) {
  make_indexed_layer(63);
  conn()->release_major = 9, conn()->release_minor = 2;
  EXPECT_EQ(DB_layer_generate_spix(conn(), layer(63), 1), -60);
  EXPECT_EQ(count_of(u"FROM s63"), 0);
}

TEST_F(GridRebuild, StatisticsCountEachLevelOfTheIndex) {
  make_indexed_layer(64);
  ASSERT_EQ(DB_layer_generate_spix(conn(), layer(64), 1), 0) << utf8(conn()->xerr.message);
  SE_SpatialIndexStats stats;
  ASSERT_EQ(DB_layer_sp_stats(conn(), layer(64), &stats), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(stats.grid_levels, 2);
  EXPECT_EQ(std::u16string(stats.column_name), u"SHAPE");
  EXPECT_EQ(std::u16string(stats.table_name), owner() + u".T64");
  // Rows in cell order: the overflow row (-1, -1) of feature 4 continues
  // the starting cell and counts on level one with its level-one span of
  // 101 x 101; cell (1, 1) holds features 1 and 2; feature 2 goes on in
  // three more cells; feature 3 has the one level-two cell.
  const std::vector<int32_t> level1 = {3, 6, 2, 1, 1, 1, 1, 1, 1, 1, 2, 4, 1};
  const std::vector<int32_t> level2 = {1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
  EXPECT_EQ(std::vector<int32_t>(stats.level[0], stats.level[0] + SE_SPX_COUNTERS), level1);
  EXPECT_EQ(std::vector<int32_t>(stats.level[1], stats.level[1] + SE_SPX_COUNTERS), level2);
  EXPECT_EQ(std::vector<int32_t>(stats.level[2], stats.level[2] + SE_SPX_COUNTERS),
            std::vector<int32_t>(SE_SPX_COUNTERS, 0));
}

// Grid sizes that convert to 0 system units are never divided by, nor is
// a feature's span let wrap: a first size of 0.0004 layer units (0 system
// units) puts every feature in the overflow row and its statistics answer
// -60; a second size of 0 under a third counts no level on it (a row of
// that level counts on level one); an envelope of 1.8e16 cells a side
// (past 2^63 cells) spans more than 500 of them.
TEST_F(GridRebuild, StatisticsNeverDivideByAGridOfNoSystemUnits) {
  conn()->release_major = 10, conn()->release_minor = 1;
  create_layer(67, DB_STORAGE_QELBINARY | 0x1e, 1);
  SE_LayerRecord fine = *layer(67);
  fine.gsize1 = 0.0004;
  add_feature_row(67, 1, 1100, 1100, 1200, 1200);
  add_feature_row(67, 2, 1500, 1500, 2500, 2500);
  ASSERT_EQ(DB_layer_generate_spix(conn(), &fine, 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(grid_rows(67), "1:-1:-1:1100:1100:1200:1200,2:-1:-1:1500:1500:2500:2500");
  SE_SpatialIndexStats stats;
  EXPECT_EQ(DB_layer_sp_stats(conn(), &fine, &stats), SE_GRID_TOO_SMALL);

  create_layer(68, DB_STORAGE_QELBINARY | 0x1e, 1);
  SE_LayerRecord three = *layer(68);
  three.gsize2 = 0.0004;
  three.gsize3 = 10;
  repotest::exec(conn(), u"INSERT INTO s68 VALUES (1, 1, 1, 1100, 1100, 1200, 1200)");
  repotest::exec(conn(), u"INSERT INTO s68 VALUES (2, 16777216, 16777216, 0, 0, 5000, 5000)");
  repotest::exec(conn(),
                 u"INSERT INTO s68 VALUES (3, -9000000000000000, -9000000000000000, "
                 u"-9000000000000000000, -9000000000000000000, 9000000000000000000, "
                 u"9000000000000000000)");
  ASSERT_EQ(DB_layer_sp_stats(conn(), &three, &stats), 0) << utf8(conn()->xerr.message);
  // Feature 2's row is not its base row on level one (cell 0, 0 at 1000
  // system units); feature 3 has one row.
  const std::vector<int32_t> level1 = {2, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 1};
  EXPECT_EQ(std::vector<int32_t>(stats.level[0], stats.level[0] + SE_SPX_COUNTERS), level1);
  EXPECT_EQ(std::vector<int32_t>(stats.level[1], stats.level[1] + SE_SPX_COUNTERS),
            std::vector<int32_t>(SE_SPX_COUNTERS, 0));
}

// Envelopes read from the feature table reach system units only when
// they fit them: an empty envelope marked by values past 64 bits gets no
// rows, one reaching past them is refused with -32 and the table left
// empty.
TEST_F(GridRebuild, TheRebuildTakesOnlyEnvelopesThatFitSystemUnits) {
  conn()->release_major = 10, conn()->release_minor = 1;
  create_layer(69, DB_STORAGE_QELBINARY | 0x1e, 1, 10);
  add_feature_row(69, 1, 1100, 1100, 1200, 1200);
  repotest::exec(conn(),
                 u"INSERT INTO f69 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, "
                 u"area, len) VALUES (2, 0, 0, 1e30, 1e30, -1e30, -1e30, 0, 0)");
  ASSERT_EQ(DB_layer_generate_spix(conn(), layer(69), 1), 0) << utf8(conn()->xerr.message);
  EXPECT_EQ(grid_rows(69), "1:1:1:1100:1100:1200:1200");
  repotest::exec(conn(),
                 u"INSERT INTO f69 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, "
                 u"area, len) VALUES (3, 5, 8, 0, 0, 1e30, 1, 0, 0)");
  EXPECT_EQ(DB_layer_generate_spix(conn(), layer(69), 1), SE_COORD_OUT_OF_BOUNDS);
  EXPECT_EQ(count_of(u"FROM s69"), 0);
}

TEST_F(GridRebuild, GridSizesOfPointAndLineLayers) {
  // A point layer over 0..1000 x 0..1000 (layer units) with 100 rows:
  // sqrt(1000000 / 100) = 100, well over 256 system units.
  create_layer(65, DB_STORAGE_QELBINARY | 0x2, 1);
  SE_LayerRecord *points = layer(65);
  points->minx = 0, points->miny = 0, points->maxx = 1000, points->maxy = 1000;
  double g1 = -1, g2 = -1, g3 = -1;
  EXPECT_EQ(DB_layer_calculate_grid_sizes(conn(), points, &g1, &g2, &g3), SE_NO_SHAPES)
      << "no rows";
  for (int32_t fid = 1; fid <= 100; fid++)
    add_feature_row(65, fid, fid * 1000, fid * 1000, fid * 1000, fid * 1000);
  ASSERT_EQ(DB_layer_calculate_grid_sizes(conn(), points, &g1, &g2, &g3), 0)
      << utf8(conn()->xerr.message);
  EXPECT_DOUBLE_EQ(g1, 100);
  EXPECT_EQ(g2, 0);
  EXPECT_EQ(g3, 0);
  // Without a recorded extent the rows' envelope gives the area: the points
  // lie on a diagonal of 99 x 99 layer units, sqrt(99 * 99 / 100) = 9.9.
  points->minx = 1, points->maxx = 0;
  g1 = g2 = g3 = -1;
  ASSERT_EQ(DB_layer_calculate_grid_sizes(conn(), points, &g1, &g2, &g3), 0)
      << utf8(conn()->xerr.message);
  EXPECT_NEAR(g1, 9.9, 1e-9);
  EXPECT_EQ(g2, 0);
  EXPECT_EQ(g3, 0);

  // A line layer: the advisor over every envelope. Ten shapes of 2 units
  // give one level of 6; three more of 200 units (of thirteen) add the
  // levels of 60 and 600.
  create_layer(66, DB_STORAGE_QELBINARY | 0x4, 1);
  EXPECT_EQ(DB_layer_calculate_grid_sizes(conn(), layer(66), &g1, &g2, &g3), SE_NO_SHAPES)
      << "no shapes";
  for (int32_t fid = 1; fid <= 10; fid++)
    add_feature_row(66, fid, fid * 3000, 0, fid * 3000 + 2000, 1000);
  ASSERT_EQ(DB_layer_calculate_grid_sizes(conn(), layer(66), &g1, &g2, &g3), 0)
      << utf8(conn()->xerr.message);
  EXPECT_DOUBLE_EQ(g1, 6);
  EXPECT_EQ(g2, 0);
  for (int32_t fid = 11; fid <= 13; fid++) add_feature_row(66, fid, 0, 0, 200000, 1000);
  ASSERT_EQ(DB_layer_calculate_grid_sizes(conn(), layer(66), &g1, &g2, &g3), 0)
      << utf8(conn()->xerr.message);
  EXPECT_DOUBLE_EQ(g1, 6);
  EXPECT_DOUBLE_EQ(g2, 60);
  EXPECT_DOUBLE_EQ(g3, 600);
}

}  // namespace
}  // namespace geomtest
