// Fetched ST_GEOMETRY objects of a table that is not a layer, against the
// server: the first row's ST srid fixes the stream's reference, a later row
// of another srid or without one is refused, absent measures stay absent;
// the ST spatial-index table name of a catalogued column; and the layer
// facts of a table's column read from its ST spatial index.
#include <gtest/gtest.h>

#include "geometry_internal.h"
#include "kvr_coordref.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_test_db.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

// Widens byte by byte, so it is right only for ASCII text, such as the SQL and numbers put
// together here.
std::u16string W(const std::string &s) { return std::u16string(s.begin(), s.end()); }

class StObjects : public StTest {};

TEST_F(StObjects, FirstRowFixesTheReferenceLaterRowsMustShareIt) {
  KvrCoordRefRecord *made = coordref(0, "UNKNOWN");
  // Origin -3000 at 100 units; the second call below moves only the x origin, by 1. That has to be
  // enough for the type schema to answer another srid, or rows 1 and 3 would not differ.
  KvrCoordRefSetXY(made, -3000, -3000, 100);
  int32_t srid = 0, other = 0;
  ASSERT_EQ(db_stgeom_get_srid_from_coordref(conn(), made, 0, &srid), 0)
      << dbtest::utf8(conn()->xerr.message);
  KvrCoordRefSetXY(made, -3001, -3000, 100);
  ASSERT_EQ(db_stgeom_get_srid_from_coordref(conn(), made, 0, &other), 0);
  ASSERT_NE(srid, other);
  // The status is not checked: on a fresh schema there is no table to drop.
  db_execute_ddlsql(conn(), u"DROP TABLE st_u", 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE TABLE st_u (k INTEGER, g QEL.ST_GEOMETRY)");
  // One point at (10, 20), given as an envelope of no size, with z NULL, both measures -1 and the
  // points NULL. The test reads only the object's plain attributes, so no points are needed.
  auto row = [&](int k, const std::string &srid_text) {
    repotest::exec(conn(), W("INSERT INTO st_u VALUES (" + std::to_string(k) +
                             ", QEL.ST_GEOMETRY(1, 1, 10, 20, 10, 20, NULL, NULL, -1, -1, 0, 0, " +
                             srid_text + ", NULL))"));
  };
  row(1, std::to_string(srid));
  row(2, std::to_string(srid));
  row(3, std::to_string(other));
  row(4, "NULL");

  instancetest::LayerStream ls(conn(), 1, 100000, 4096, 0x4000000);
  SE_LayerRecord &l = ls.layer();
  l.layer_id = -1;
  l.eflags = 0x4000000 | 0x2 | 0x80000;
  // A reference with srid -1 and no text, for the first fetched row to fill. The layer holds the
  // same pointer, so r shows what the stream took over.
  KvrCoordRefRecord *r = coordref(-1, nullptr);
  l.coordref = r;
  DB_StreamRecord *s = ls.get();
  ASSERT_EQ(run_object_select(s, u"SELECT g FROM st_u ORDER BY k"), 0);
  // By row: the first fixes the reference, the second has the same srid, the third has the srid of
  // origin -3001 and the fourth has none.
  const int expected[] = {0, 0, -138, -142};
  for (int k = 0; k < 4; k++) {
    SCOPED_TRACE(k);
    ASSERT_EQ(db_sda_fetch(&s->main_sda, 1), 0);
    Feature f;
    // A mark the call must leave alone; a measure wrongly copied from the row would show as -1 in
    // its place.
    f.minm = 77;
    EXPECT_EQ(db_stgeom_get_udt_type_columns(s, &f, 0), expected[k]);
    // Checked at the first row only, since this is where srid, origin and units pass from the
    // catalogue into r.
    if (k == 0) {
      EXPECT_EQ(r->srid, srid);
      EXPECT_EQ(r->xyunits, 100.0);
      EXPECT_EQ(r->falsex, -3000.0);
      // System units are (value - origin) * units: x 10 gives 3010 * 100 = 301000 and y 20 gives
      // 302000.
      EXPECT_EQ(f.minx, (10 + 3000) * 100);
      EXPECT_EQ(f.maxy, (20 + 3000) * 100);
      EXPECT_EQ(f.minm, 77) << "measures stored as -1 stay absent";
    }
  }
}

TEST_F(StObjects, SelectColumnsOfTheThreeMainAttributes) {
  instancetest::LayerStream ls(conn(), 1, 100000, 4096, 0x4000000);
  SES_wstrcpy(ls.layer().spatial_column, u"SHAPE");
  // Only the text is built and nothing runs, so no table with a SHAPE column is needed. The column
  // name is taken from the layer record, which must be filled in first.
  db_stgeom_gen_select_cols(ls.get());
  ASSERT_NE(ls->sql_string, nullptr);
  EXPECT_EQ(dbtest::utf8(ls->sql_string->text),
            "st_.SHAPE.entity,st_.SHAPE.numpts,st_.SHAPE.points");
}

TEST_F(StObjects, SpatialIndexTableOfACataloguedColumn) {
  // The text shows whether a failing call writes to the caller's buffer; it must not.
  SE_WCHAR name[100] = u"untouched";
  EXPECT_EQ(db_stgeom_get_spix_table_name(conn(), u"QEL", u"NO_SUCH_TABLE", name),
            SE_TABLE_NOEXIST);
  EXPECT_EQ(dbtest::utf8(name), "untouched");
  // Whichever reference the schema holds will do, as the srid plays no part in the table name.
  int32_t srid = dbtest::query_int(conn(), u"SELECT MAX(srid) FROM st_spatial_references");
  ASSERT_GT(srid, 0);
  // The test creates no table INDEXED_T: the name comes from the catalogue row alone. A geom_id of
  // 12, for example, gives QEL.S12_IDX$.
  ASSERT_EQ(db_stgeom_register_column(conn(), u"QEL", u"INDEXED_T", u"SHAPE", srid, 0), 0);
  int32_t geom_id = dbtest::query_int(
      conn(), u"SELECT geom_id FROM st_geometry_columns WHERE table_name = 'INDEXED_T'");
  ASSERT_EQ(db_stgeom_get_spix_table_name(conn(), u"QEL", u"INDEXED_T", name), 0);
  EXPECT_EQ(dbtest::utf8(name), "QEL.S" + std::to_string(geom_id) + "_IDX$");
  // Pasted into the statement, this name would close the literal and its OR would match the row
  // registered above, giving 0. As a value it matches no table.
  EXPECT_EQ(db_stgeom_get_spix_table_name(conn(), u"QEL", u"X' OR '1'='1", name), SE_TABLE_NOEXIST)
      << "names are values, not SQL";
}

// A layer record of table QEL.<table>, column G, with an empty grid and
// sentinel extent values that show what the call wrote.
SE_LayerRecord external_layer(const std::u16string &table, KvrCoordRefRecord *ref) {
  SE_LayerRecord l{};
  SES_wstrcpy(l.owner, u"QEL");
  SES_wstrcpy(l.table_name, table.c_str());
  SES_wstrcpy(l.spatial_column, u"G");
  l.eflags = 0x4000000;
  // Two bits are set so that a change shows: once the index is found, only 0x1 is expected to
  // remain.
  l.layer_mask = 0x4 | 0x1;
  l.minx = l.miny = l.maxx = l.maxy = 7;
  // The record only points at the caller's reference, so what the call reads into it is seen
  // through l.coordref.
  l.coordref = ref;
  return l;
}

TEST_F(StObjects, ExternalLayerFactsNeedTheTypesAttributes) {
  db_execute_ddlsql(conn(), u"DROP TABLE ext_plain", 0, DB_EXEC_PLAIN);
  // Column g has the right name but is a plain number, without the type's attributes. That is no
  // error: the call answers 0 and leaves extent, grid, reference and flags as they were.
  repotest::exec(conn(), u"CREATE TABLE ext_plain (k INTEGER, g NUMBER)");
  SE_LayerRecord l = external_layer(u"EXT_PLAIN", coordref(0));
  EXPECT_EQ(db_stgeom_get_external_layer_info(conn(), &l), 0);
  EXPECT_EQ(l.minx, 7);
  EXPECT_EQ(l.gsize1, 0);
  EXPECT_EQ(l.coordref->srid, 0);
  EXPECT_EQ(l.eflags, 0x4000000);
  l = external_layer(u"EXT\"PLAIN", coordref(0));
  EXPECT_EQ(db_stgeom_get_external_layer_info(conn(), &l), SE_INVALID_PARAM_VALUE)
      << "a name that cannot stand in SQL";
}

TEST_F(StObjects, ExternalLayerFactsFromTheColumnsSpatialIndex) {
  int32_t st_srid = 0;
  KvrCoordRefRecord *made = coordref(0, "UNKNOWN");
  // The x and y origins differ so that a mix-up of the two would show in the extent checked at the
  // end.
  KvrCoordRefSetXY(made, -2000, -1000, 100);
  ASSERT_EQ(db_stgeom_get_srid_from_coordref(conn(), made, 0, &st_srid), 0)
      << dbtest::utf8(conn()->xerr.message);
  ASSERT_GT(st_srid, 0);
  int32_t repo = repository_srid(-2000, 100, "UNKNOWN");
  // Ties the repository row to the type schema's srid. The index row knows only the ST srid, and
  // through this link the layer is expected to end up with the repository's.
  repotest::exec(conn(), W("UPDATE spatial_references SET auth_name = 'ST_GEOMETRY', auth_srid = " +
                           std::to_string(st_srid) + " WHERE srid = " + std::to_string(repo)));
  db_execute_ddlsql(conn(), u"DROP TABLE ext_t", 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE TABLE ext_t (k INTEGER, g QEL.ST_GEOMETRY)");
  ASSERT_EQ(db_stgeom_register_column(conn(), u"QEL", u"EXT_T", u"G", st_srid, 0), 0);
  // The number the catalogue gave the column; it forms the name of the table of cells created
  // below.
  int32_t geom_id = dbtest::query_int(
      conn(), u"SELECT geom_id FROM st_geometry_columns WHERE table_name = 'EXT_T'");

  // Without the domain index the layer keeps its grid and reference.
  SE_LayerRecord l = external_layer(u"EXT_T", coordref(0));
  ASSERT_EQ(db_stgeom_get_external_layer_info(conn(), &l), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(l.gsize1, 0);
  EXPECT_EQ(l.coordref->srid, 0);

  // The index: its catalogue row, its grid row and its cells (grid 50 plane
  // units: 5000 system units of reference repo).
  repotest::exec(conn(), u"CREATE INDEX ext_t_gx ON ext_t (k)");
  // The plain index on k is entered here as an ST_SPATIAL_INDEX. It must exist already, because
  // its oid is looked up in pg_class, under the upper-case name; with no match the insert would
  // add nothing.
  qeltest::super_exec(
      "INSERT INTO oci_sys.domain_indexes (indexrelid, ityp_owner, ityp_name) SELECT oid, 'QEL', "
      "'ST_SPATIAL_INDEX' FROM pg_class WHERE relname = 'EXT_T_GX'");
  repotest::exec(conn(), W("INSERT INTO st_geometry_index (owner, table_name, column_name, "
                           "index_id, grid, srid) VALUES ('QEL', 'EXT_T', 'G', 0, "
                           "QEL.SP_GRID_INFO(50, 0, 0), " +
                           std::to_string(st_srid) + ")"));
  std::string cells = "S" + std::to_string(geom_id) + "_IDX$";
  // Clears a table of cells left under the same geom_id, on which the CREATE would fail.
  db_execute_ddlsql(conn(), W("DROP TABLE " + cells).c_str(), 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), W("CREATE TABLE " + cells +
                           " (gx INTEGER, gy INTEGER, minx INTEGER, "
                           "miny INTEGER, maxx INTEGER, maxy INTEGER)"));
  // Each envelope stops 1000 units short of its cell's far edge (9000 against 10000 in x), so an
  // extent taken from envelopes can be told from one taken from cells.
  repotest::exec(conn(), W("INSERT INTO " + cells + " VALUES (1, 2, 5000, 10000, 9000, 14000)"));
  repotest::exec(conn(), W("INSERT INTO " + cells + " VALUES (3, 4, 15000, 20000, 19000, 24000)"));

  // A fresh record brings back the empty grid, the sentinel extent and an unset reference, so
  // nothing is carried over from the call made before the index existed.
  l = external_layer(u"EXT_T", coordref(0));
  ASSERT_EQ(db_stgeom_get_external_layer_info(conn(), &l), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(l.gsize1, 50);
  EXPECT_EQ(l.gsize2, 0);
  EXPECT_EQ(l.coordref->srid, repo) << "the repository reference of the ST srid";
  EXPECT_EQ(l.coordref->falsex, -2000);
  EXPECT_EQ(l.coordref->xyunits, 100);
  EXPECT_NE(l.eflags & 0x80, 0) << "the reference has object flags";
  EXPECT_EQ(l.layer_mask, 0x1);
  // Cells 1..3 by 2..4 of 5000 units: x 5000..20000, y 10000..25000.
  EXPECT_DOUBLE_EQ(l.minx, -2000 + 50.0);
  // The far edge of cell 3 is (3 + 1) * 5000 = 20000 system units, or 200 plane units, giving
  // -1800. The largest envelope, 19000, would have given -1810.
  EXPECT_DOUBLE_EQ(l.maxx, -2000 + 200.0);
  EXPECT_DOUBLE_EQ(l.miny, -1000 + 100.0);
  EXPECT_DOUBLE_EQ(l.maxy, -1000 + 250.0);

  // A layer with a grid of its own keeps it.
  l = external_layer(u"EXT_T", coordref(0));
  // Only a first grid size of 0 is filled in from the index, whose own grid is 50.
  l.gsize1 = 20;
  ASSERT_EQ(db_stgeom_get_external_layer_info(conn(), &l), 0);
  EXPECT_EQ(l.gsize1, 20);
}

TEST_F(StObjects, UnregisteredInsertWritesWholeObjectsThatReadBackExactly) {
  KvrCoordRefRecord *ref = coordref(0, "UNKNOWN");
  int32_t srid = 0;
  ASSERT_EQ(db_stgeom_get_srid_from_coordref(conn(), ref, 0, &srid), 0);
  db_execute_ddlsql(conn(), u"DROP TABLE st_n", 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE TABLE st_n (k INTEGER, g QEL.ST_GEOMETRY)");
  const int32_t eflags = 0x4000000 | 0x4 | 0x10000;  // lines with z
  // A single point, a line with a large point stream and a shape without points, so that one
  // prepared insert has to cope with values of very different size in turn.
  Feature point, big, nil;
  make_line(&point, ref, 1, true, false);
  make_line(&big, ref, 14000, true, false);
  ASSERT_EQ(KvrsShapeInit(&nil, ref), 0);
  ASSERT_EQ(SES_feature_compress(&nil, eflags), 0);
  // Holds the test to a large value: should the line ever compress to less, the test stops here
  // instead of passing on a small one.
  ASSERT_GT(SES_get_compressed_buffer_size(big.compressed), 60000);
  {
    // The inner block ends the insert stream before the rows are read back through a new one.
    instancetest::LayerStream ls(conn(), 1, 100000, 4096, 0x4000000);
    SE_LayerRecord &l = ls.layer();
    l.layer_id = -1;
    l.eflags = eflags;
    l.coordref = ref;
    // The reference was made with srid 0; the stored objects are expected to carry this one, as
    // the query below checks.
    ref->srid = srid;
    DB_StreamRecord *s = ls.get();
    ASSERT_EQ(DB_stream_set_noreg_insert_mode(s, 1), 0);
    // As the describe and the INSERT text leave them: column 1 (from 0),
    // placeholder :a2, the points returned.
    s->st_shape_position = 1;
    // Binds count from 1 and the column position from 0, so the shape is column 1 but placeholder
    // 2. The three binds are k, the shape and the returned points.
    s->insert.st_bind_number = 2;
    s->main_sda.nbind_cols = 3;
    ASSERT_EQ(db_sda_prepare_stmt(&s->main_sda,
                                  u"INSERT INTO st_n st_n (k, g) VALUES (:a1, :a2) "
                                  u"RETURNING st_n.g.points INTO :points_out"),
              0);
    int32_t k = 0;
    // Bound once by address: the loop raises k before each execute, which then reads the new
    // value, so k must outlive the executes.
    ASSERT_EQ(db_sda_bind_by_name(&s->main_sda, ":a1", &k, 4, SQLT_INT, nullptr, nullptr), 0);
    ASSERT_EQ(db_stgeom_alloc_insert_feature_array(s, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    for (COMPRESSED_FEATURE *f :
         {static_cast<COMPRESSED_FEATURE *>(&point), static_cast<COMPRESSED_FEATURE *>(&big),
          static_cast<COMPRESSED_FEATURE *>(&nil)}) {
      k++;
      s->feature = f;
      // The order within a pass matters: the shape is put into the bind, the row is inserted, and
      // only then can the points named in RETURNING be dealt with.
      ASSERT_EQ(db_stgeom_set_insert_update_bind2(s), 0) << k;
      ASSERT_EQ(db_sda_execute_stmt(&s->main_sda, 1, DB_EXEC_PLAIN), 0)
          << dbtest::utf8(conn()->xerr.message);
      ASSERT_EQ(db_stgeom_execute_feature(s), 0);
    }
    s->feature = nullptr;
  }
  // The rows come back joined by commas. The point keeps entity 1 although the layer's flags are
  // those of lines.
  EXPECT_EQ(repotest::query_list(conn(),
                                 u"SELECT t.g.entity || ':' || t.g.numpts || ':' || "
                                 u"t.g.srid FROM st_n t ORDER BY k"),
            "1:1:" + std::to_string(srid) + ",4:14000:" + std::to_string(srid) +
                ",14:0:" + std::to_string(srid))
      << "a nil shape takes the layer's empty-shape code in the object form";
  instancetest::LayerStream ls(conn(), 1, 100000, 4096, 0x4000000);
  SE_LayerRecord &l = ls.layer();
  l.layer_id = -1;
  l.eflags = eflags;
  l.coordref = ref;
  DB_StreamRecord *s = ls.get();
  ASSERT_EQ(run_object_select(s, u"SELECT g FROM st_n ORDER BY k"), 0);
  // Covers the first two rows only; the nil shape in the third has no points to read and is
  // checked after the loop.
  for (Feature *want : {&point, &big}) {
    ASSERT_EQ(db_sda_fetch(&s->main_sda, 1), 0);
    Feature f;
    s->feature = &f;
    ASSERT_EQ(db_stgeom_get_udt_indicator(s, 0), 2);
    // Fills the feature's plain attributes from the object; the points follow in a step of their
    // own, after which the whole compressed stream can be compared.
    ASSERT_EQ(db_stgeom_get_udt_type_columns(s, &f, 0), 0);
    ASSERT_EQ(db_stgeom_get_points_by_udt_locator(s, 0), 0);
    EXPECT_TRUE(f.bytes() == want->bytes());
    EXPECT_EQ(f.minx, want->minx);
    EXPECT_EQ(f.maxz, want->maxz);
  }
  ASSERT_EQ(db_sda_fetch(&s->main_sda, 1), 0);
  EXPECT_EQ(db_stgeom_get_udt_indicator_for_wkt_nil(s, nullptr, 0), SE_SDO_GEOMETRY_EMPTY);
  // The pointer was last set to a feature local to the loop, which is gone by now, so it is
  // cleared before the stream is torn down.
  s->feature = nullptr;
}

// The hook is registered as a bare function pointer, so what it sees has to leave through globals.
int g_unlocks = 0;
int64_t g_unlock_maxx = 0;
// Counts only the calls with lock 0 and keeps the third envelope value, the largest x in system
// units. It returns 0 throughout.
int S_count_unlock(void *, int32_t, int64_t *env, int32_t lock) {
  if (!lock) {
    g_unlocks++;
    g_unlock_maxx = env[2];
  }
  return 0;
}

TEST_F(StObjects, UpdateOfOneStagedRowWritesTheSameShapeIntoEveryMatchedRow) {
  int32_t repo = repository_srid(-1000, 1000, "UNKNOWN");
  KvrCoordRefRecord *ref = coordref(repo, "UNKNOWN");
  db_execute_ddlsql(conn(), u"DROP TABLE st_w", 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE TABLE st_w (k INTEGER, grp INTEGER, g QEL.ST_GEOMETRY)");
  for (int k = 1; k <= 4; k++)
    repotest::exec(conn(), W("INSERT INTO st_w VALUES (" + std::to_string(k) + ", " +
                             (k < 4 ? "1" : "2") + ", NULL)"));
  Feature line;
  make_line(&line, ref, 12000, false, false);
  g_unlocks = 0;
  // The hook is not tied to a connection or stream, so it is taken out again below; later tests
  // would otherwise still call it.
  db_stgeom_set_auto_lock_func(reinterpret_cast<void *>(&S_count_unlock));
  {
    instancetest::LayerStream ls(conn(), 2, 100000, 4096, 0x4000000);
    SE_LayerRecord &l = ls.layer();
    l.layer_id = 9;
    l.eflags = 0x4000000 | 0x4;
    l.coordref = ref;
    SES_wstrcpy(l.owner, u"QEL");
    SES_wstrcpy(l.table_name, u"ST_W");
    SES_wstrcpy(l.spatial_column, u"G");
    DB_StreamRecord *s = ls.get();
    s->main_sda.nbind_cols = 2;
    // One placeholder serves three matched rows: rows 1 to 3 are in group 1, and row 4 is in group
    // 2.
    ASSERT_EQ(db_sda_prepare_stmt(&s->main_sda, u"UPDATE st_w SET g = :st1 WHERE grp = 1"), 0);
    ASSERT_EQ(db_stgeom_alloc_update_feature(s, nullptr), 0) << dbtest::utf8(conn()->xerr.message);
    s->feature = &line;
    // Stages the line once; the number of rows it reaches is known only after the execute.
    ASSERT_EQ(db_stgeom_set_update_row(s), 0);
    ASSERT_EQ(db_sda_execute_stmt(&s->main_sda, 1, DB_EXEC_PLAIN), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(s->main_sda.rows_processed, 3);
    // Must follow the execute, which settles the rows to be written. Reading the points of rows 1
    // to 3 below shows that each got the whole line, not just the first.
    ASSERT_EQ(db_stgeom_write_buffered_points(s, 0), 0);
    // Undoes the system units, (x + 1000) * 1000, to get the largest x in layer units.
    EXPECT_EQ(s->write_extent[2], double(line.maxx) / 1000 - 1000) << "the stream extent";
    s->feature = nullptr;
  }
  db_stgeom_set_auto_lock_func(nullptr);
  // One release for the one staged shape, not one for each of the three rows.
  EXPECT_EQ(g_unlocks, 1);
  EXPECT_EQ(g_unlock_maxx, line.maxx);
  // Room for four rows, so that a single fetch brings the whole table and each row is then picked
  // by its index in the array.
  instancetest::LayerStream ls(conn(), 4, 100000, 4096 * 4, 0x4000000);
  SE_LayerRecord &l = ls.layer();
  l.layer_id = -1;
  l.eflags = 0x4000000 | 0x4;
  l.coordref = coordref(-1, nullptr);
  DB_StreamRecord *s = ls.get();
  ASSERT_EQ(run_object_select(s, u"SELECT g FROM st_w ORDER BY k"), 0);
  db_sda_fetch(&s->main_sda, 4);
  // Stands in for a check of the fetch's status, and makes sure that indexes 0 to 3 used below
  // hold fetched rows.
  ASSERT_EQ(s->main_sda.rows_processed, 4);
  for (int r = 0; r < 3; r++) {
    SCOPED_TRACE(r);
    Feature f;
    s->feature = &f;
    ASSERT_EQ(db_stgeom_get_udt_indicator(s, r), 2);
    ASSERT_EQ(db_stgeom_get_points_by_udt_locator_array(s, r), 0);
    EXPECT_TRUE(f.bytes() == line.bytes());
  }
  EXPECT_EQ(db_stgeom_get_udt_indicator(s, 3), SE_SDO_GEOMETRY_NULL)
      << "the fourth row was not matched";
  s->feature = nullptr;
}

}  // namespace
