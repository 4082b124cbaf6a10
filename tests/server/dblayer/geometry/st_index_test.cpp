// The ST_SPATIAL_INDEX domain index against the server: made for a named
// column with explicit grids and srid, for a layer and on a named table
// with a layer's settings; its parameters and the type's index catalogue
// read back as set; replaced when made again, gone with the index; the
// area/len attribute indexes; the layer's grids and spatial reference
// read back from the catalogue; and the index statistics of a layer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_layers.h"
#include "geometry_internal.h"
#include "kvr_coordref.h"
#include "oci_fault.h"
#include "qel_layer_grid.h"
#include "qel_status.h"
#include "qel_string.h"
#include "st_fixture.h"

using namespace sttest;

namespace {

std::u16string S_w(const std::string &s) { return std::u16string(s.begin(), s.end()); }

class StIndex : public StTest {
 protected:
  void SetUp() override {
    StTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    repotest::exec(conn(), u"DELETE FROM st_geometry_columns");
    db_execute_ddlsql(conn(), u"DROP TABLE parcels", 0, 2);
    repotest::exec(conn(), u"CREATE TABLE parcels (id NUMBER, shape QEL.ST_GEOMETRY)");
    st_srid_ = dbtest::query_int(
        conn(), u"SELECT MIN(srid) FROM st_spatial_references WHERE srid > 300000");
    if (st_srid_ <= 0) {
      repotest::exec(conn(),
                     u"INSERT INTO st_spatial_references (sr_name, x_offset, y_offset, xyunits, "
                     u"z_offset, z_scale, m_offset, m_scale, min_x, max_x, min_y, max_y, cs_name, "
                     u"cs_type, definition) VALUES ('s', -1000, -1000, 1000, -100, 1000, -100, "
                     u"1000, 0, 1, 0, 1, 'c', 'UNSPECIFIED', 'UNKNOWN')");
      st_srid_ = dbtest::query_int(
          conn(), u"SELECT MIN(srid) FROM st_spatial_references WHERE srid > 300000");
    }
    ASSERT_GT(st_srid_, 0);
  }
  std::string catalogue() {
    return repotest::query_list(
        conn(),
        u"SELECT a.table_name || '.' || a.column_name || ':' || a.grid.grid1 || '/' || "
        u"a.grid.grid2 || '/' || a.grid.grid3 || ':' || CASE WHEN a.srid = " +
            S_w(std::to_string(st_srid_)) +
            u" THEN 'S' ELSE TO_CHAR(a.srid) END FROM st_geometry_index a ORDER BY 1");
  }
  // Layer id on PARCELS (ST_GEOMETRY areas, column SHAPE) with grid sizes
  // g1 and g2, over a repository reference of origin -1000 and 1000 units.
  SE_LayerRecord parcels_layer(int32_t id, double g1, double g2 = 0) {
    SE_LayerRecord layer{};
    layer.layer_id = id;
    SES_wstrcpy(layer.owner, u"QEL");
    SES_wstrcpy(layer.table_name, u"PARCELS");
    SES_wstrcpy(layer.spatial_column, u"SHAPE");
    layer.coordref = coordref(repository_srid(-1000, 1000, "UNKNOWN"));
    layer.eflags = 0x4000000 | 0x10;
    layer.gsize1 = g1;
    layer.gsize2 = g2;
    return layer;
  }
  std::string parameters(const char16_t *index) {
    return repotest::query(conn(),
                           u"SELECT ityp_name || ':' || parameters FROM user_indexes "
                           u"WHERE index_name = '" +
                               std::u16string(index) + u"'");
  }
  int32_t st_srid_ = 0;
};

TEST_F(StIndex, NamedColumnIndexCarriesItsGridsAndSrid) {
  const struct {
    const char *name;
    double g1, g2, g3;
    const char *grid_text;
    const char *catalogued;
  } cases[] = {
      {"three levels, the second 0", 10, 0, 30, "ST_GRIDS = 10:0:30", "10/0/30"},
      {"two levels", 10, 20, 0, "ST_GRIDS = 10:20", "10/20/0"},
      {"one level", 10, 0, 0, "ST_GRIDS = 10", "10/0/0"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(db_stgeom_create_domain_index_by_schema(conn(), u"QEL", u"PARCELS", u"SHAPE",
                                                      u"PARCELS_SIDX", st_srid_, c.g1, c.g2, c.g3),
              0)
        << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
    std::string expected = std::string("ST_SPATIAL_INDEX:") + c.grid_text +
                           " ST_SRID = " + std::to_string(st_srid_) + " ST_COMMIT_ROWS = 10000  ";
    EXPECT_EQ(parameters(u"PARCELS_SIDX"), expected);
    EXPECT_EQ(catalogue(), std::string("PARCELS.SHAPE:") + c.catalogued + ":S");
    double g[3] = {-1, -1, -1};
    EXPECT_EQ(
        db_stgeom_select_grid_sizes(conn(), u"QEL", u"PARCELS", u"SHAPE", &g[0], &g[1], &g[2]), 0);
    EXPECT_EQ(g[0], c.g1);
    EXPECT_EQ(g[1], c.g2);
    EXPECT_EQ(g[2], c.g3);
  }
  SE_LayerRecord layer{};
  SES_wstrcpy(layer.owner, u"QEL");
  SES_wstrcpy(layer.table_name, u"PARCELS");
  SES_wstrcpy(layer.spatial_column, u"SHAPE");
  EXPECT_EQ(db_stgeom_verify_spatial_index(conn(), &layer), SE_INDEX_EXISTS);
  EXPECT_EQ(db_stgeom_has_index(conn(), &layer), 1);
  int32_t srid = 0;
  ASSERT_EQ(db_stgeom_update_index_grids(conn(), &layer, &srid), 0);
  EXPECT_EQ(srid, st_srid_);
  EXPECT_EQ(layer.gsize1, 10);

  // The index goes, its catalogue row with it.
  ASSERT_EQ(db_execute_ddlsql(conn(), u"DROP INDEX PARCELS_SIDX", 0, 2), 0);
  EXPECT_EQ(catalogue(), "");
  double g[3] = {-1, -1, -1};
  EXPECT_EQ(db_stgeom_select_grid_sizes(conn(), u"QEL", u"PARCELS", u"SHAPE", &g[0], &g[1], &g[2]),
            -64);
  EXPECT_EQ(g[0] + g[1] + g[2], 0);
  EXPECT_EQ(db_stgeom_verify_spatial_index(conn(), &layer), SE_INDEX_NOEXIST);
  EXPECT_EQ(db_stgeom_has_index(conn(), &layer), 0);
  EXPECT_EQ(db_stgeom_update_index_grids(conn(), &layer, &srid), SE_INDEX_NOEXIST);
}

// What the index block makes of the type package's refusals (a schema
// trigger refuses the index's CREATE here with the package's code): 20092
// in the error text answers -60 with the extended error emptied; 20084
// drops the half-made index once more and answers 0; another package code
// answers that code plus 20000 with the message and the error text kept.
TEST_F(StIndex, PackageRefusalsOfTheIndexBlock) {
  const struct {
    int code;
    int status;
    ub4 drops;  // DROP INDEX statements the call sends
  } cases[] = {{20092, SE_GRID_TOO_SMALL, 1}, {20084, 0, 2}, {20070, -70, 1}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.code);
    repotest::exec(conn(),
                   S_w("CREATE OR REPLACE TRIGGER qel_refuse_index AFTER CREATE ON SCHEMA BEGIN IF "
                       "ora_dict_obj_type = 'INDEX' THEN raise_application_error(-" +
                       std::to_string(c.code) + ", 'refused by the package'); END IF; END;"));
    const ub4 drops = QELOCIStmtPrepares("DROP INDEX PARCELS_SIDX");
    DB_instance_clear_xerr(conn());
    int rc = db_stgeom_create_domain_index_by_schema(conn(), u"QEL", u"PARCELS", u"SHAPE",
                                                     u"PARCELS_SIDX", st_srid_, 10, 0, 0);
    DB_ExtendedErrorRecord x = conn()->xerr;
    repotest::exec(conn(), u"DROP TRIGGER qel_refuse_index");
    EXPECT_EQ(rc, c.status) << dbtest::utf8(x.message) << " " << dbtest::utf8(x.detail);
    EXPECT_EQ(QELOCIStmtPrepares("DROP INDEX PARCELS_SIDX") - drops, c.drops);
    if (c.code == 20084) {
      // What the extended error holds then is the drop's (here: no
      // half-made index is left to drop).
    } else if (c.status == -70) {
      EXPECT_EQ(x.status, -70);
      EXPECT_EQ(x.dbms_error, 0);
      EXPECT_EQ(dbtest::utf8(x.message),
                "Error executing PL/SQL Block db_stgeom_create_domain_index_by_schema");
      EXPECT_NE(dbtest::utf8(x.detail).find("refused by the package"), std::string::npos);
    } else {
      EXPECT_EQ(x.status, SE_GRID_TOO_SMALL);
      EXPECT_EQ(x.dbms_error, 0);
      EXPECT_EQ(dbtest::utf8(x.message), "");
    }
    EXPECT_EQ(catalogue(), "") << "no index made";
  }
}

TEST_F(StIndex, ASecondIndexOfTheTypeOnTheColumnIsNoFailure) {
  ASSERT_EQ(db_stgeom_create_domain_index_by_schema(conn(), u"QEL", u"PARCELS", u"SHAPE", u"P_A",
                                                    st_srid_, 5, 0, 0),
            0);
  EXPECT_EQ(db_stgeom_create_domain_index_by_schema(conn(), u"QEL", u"PARCELS", u"SHAPE", u"P_B",
                                                    st_srid_, 7, 0, 0),
            0)
      << "the type's refusal (ORA-29879) counts as done";
  EXPECT_EQ(catalogue(), "PARCELS.SHAPE:5/0/0:S");
  // A srid the type schema does not know is the block's failure.
  EXPECT_EQ(db_stgeom_create_domain_index_by_schema(conn(), u"QEL", u"PARCELS", u"SHAPE", u"P_A",
                                                    99999999, 5, 0, 0),
            -51);
  EXPECT_NE(conn()->xerr.dbms_error, 0);
  EXPECT_EQ(catalogue(), "") << "the old index was dropped first";
  // Names that cannot stand in SQL never reach it.
  EXPECT_EQ(db_stgeom_create_domain_index_by_schema(conn(), u"QEL", u"PARCELS\"x", u"SHAPE", u"P_A",
                                                    st_srid_, 5, 0, 0),
            -66);
}

// A creator refused for a name that cannot stand in SQL (-66) leaves the
// index it would have replaced as it was: the names are checked before
// the old index is dropped.
TEST_F(StIndex, ARefusedNameLeavesTheIndexInPlace) {
  if (DB_instance_dbtune_table_exists(conn()) != 0) {
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
  }
  SE_LayerRecord layer = parcels_layer(11, 20);
  ASSERT_EQ(DB_stgeom_create_index(conn(), &layer), 0) << dbtest::utf8(conn()->xerr.message);
  const std::string made = catalogue();
  ASSERT_EQ(made, "PARCELS.SHAPE:20/0/0:S");
  const struct {
    const char *what;
    std::function<int(SE_LayerRecord *)> call;
  } cases[] = {
      {"layer index, column", [&](SE_LayerRecord *l) { return DB_stgeom_create_index(conn(), l); }},
      {"on a table, column",
       [&](SE_LayerRecord *l) {
         return db_stgeom_create_index_by_schema(conn(), u"QEL.PARCELS", u"A11_IX1", u"", l);
       }},
      {"on a table, table",
       [&](SE_LayerRecord *) {
         SE_LayerRecord good = parcels_layer(11, 20);
         return db_stgeom_create_index_by_schema(conn(), u"QEL.PAR\"CELS", u"A11_IX1", u"", &good);
       }},
      {"named column",
       [&](SE_LayerRecord *l) {
         return db_stgeom_create_domain_index_by_schema(
             conn(), u"QEL", u"PARCELS", l->spatial_column, u"A11_IX1", st_srid_, 30, 0, 0);
       }},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    SE_LayerRecord bad = layer;
    SES_wstrcpy(bad.spatial_column, u"SHA\"PE");
    EXPECT_EQ(c.call(&bad), SE_INVALID_PARAM_VALUE);
    EXPECT_EQ(catalogue(), made) << "the index kept";
    EXPECT_EQ(parameters(u"A11_IX1").rfind("ST_SPATIAL_INDEX:ST_GRIDS = 20 ST_SRID = ", 0), 0u);
  }
}

// The grids of the type's catalogue row, a level it does not use NULL
// there (as the type schema may keep it): such a level reads as 0.
TEST_F(StIndex, GridSizesOfUnusedLevelsAreZero) {
  ASSERT_EQ(db_stgeom_create_domain_index_by_schema(conn(), u"QEL", u"PARCELS", u"SHAPE",
                                                    u"PARCELS_SIDX", st_srid_, 10, 0, 0),
            0);
  repotest::exec(conn(),
                 u"UPDATE st_geometry_index a SET a.grid.grid2 = NULL, a.grid.grid3 = NULL");
  ASSERT_EQ(catalogue(), "PARCELS.SHAPE:10//:S");
  double g[3] = {-1, -1, -1};
  EXPECT_EQ(db_stgeom_select_grid_sizes(conn(), u"QEL", u"PARCELS", u"SHAPE", &g[0], &g[1], &g[2]),
            0);
  EXPECT_EQ(g[0], 10);
  EXPECT_EQ(g[1], 0);
  EXPECT_EQ(g[2], 0);
}

TEST_F(StIndex, LayerIndexTakesTheLayersGridsAndSpatialReference) {
  int32_t rsrid = repository_srid(-1000, 1000, "UNKNOWN");
  KvrCoordRefRecord *cref = coordref(rsrid);
  SE_LayerRecord layer{};
  layer.layer_id = 7;
  SES_wstrcpy(layer.owner, u"QEL");
  SES_wstrcpy(layer.table_name, u"PARCELS");
  SES_wstrcpy(layer.spatial_column, u"SHAPE");
  layer.coordref = cref;
  layer.eflags = 0x4000000 | 0x10;
  layer.gsize1 = -1;
  ASSERT_EQ(DB_stgeom_create_index(conn(), &layer), 0);
  // The layer's storage settings come from DBTUNE.
  if (DB_instance_dbtune_table_exists(conn()) != 0) {
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
  }
  layer.gsize1 = -1;
  EXPECT_EQ(catalogue(), "") << "a first grid size of -1: no index";
  layer.gsize1 = 25;
  layer.gsize2 = 75;
  ASSERT_EQ(DB_stgeom_create_index(conn(), &layer), 0)
      << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
  std::string params = parameters(u"A7_IX1");
  EXPECT_EQ(params.rfind("ST_SPATIAL_INDEX:ST_GRIDS = 25:75 ST_SRID = ", 0), 0u) << params;
  int32_t srid = 0;
  SE_LayerRecord back = layer;
  KvrCoordRefRecord *read = coordref(0, nullptr);
  back.coordref = read;
  back.gsize1 = back.gsize2 = 0;
  ASSERT_EQ(db_stgeom_update_layer_info_by_index(conn(), &back, &srid), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(back.gsize1, 25);
  EXPECT_EQ(back.gsize2, 75);
  EXPECT_EQ(read->falsex, -1000);
  EXPECT_EQ(read->xyunits, 1000);
  EXPECT_STREQ(read->description, "UNKNOWN");
  EXPECT_EQ(read->object_flags, 1);

  // Made again on the table by name, under another index name.
  back.gsize1 = 12;
  back.gsize2 = 0;
  back.coordref = cref;
  ASSERT_EQ(db_execute_ddlsql(conn(), u"DROP INDEX A7_IX1", 0, 2), 0);
  ASSERT_EQ(db_stgeom_create_index_by_schema(conn(), u"QEL.PARCELS", u"P_OTHER", u"", &back), 0)
      << dbtest::utf8(conn()->xerr.message) << dbtest::utf8(conn()->xerr.detail);
  EXPECT_EQ(parameters(u"P_OTHER").rfind("ST_SPATIAL_INDEX:ST_GRIDS = 12 ST_SRID = ", 0), 0u);

  // A layer that allows points gets no attribute indexes.
  layer.layer_id = 8;
  layer.eflags |= 0x2;
  ASSERT_EQ(db_stgeom_create_type_indexes(conn(), &layer), 0);
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT COUNT(*) FROM user_indexes WHERE index_name LIKE "
                            u"'ST_%8$'"),
            "0");
}

// The DBTUNE clauses of a layer's index: the storage clause stands inside
// the PARAMETERS string, so a quote of its own stays part of the string
// (read back through the server); LOCAL only for "TRUE".
TEST_F(StIndex, KeywordClausesStayInsideTheParametersString) {
  struct Case {
    const char *what;
    std::u16string storage, local;
    std::string text;  // the string 'p<clauses>' as the server reads it
    std::u16string after;
  } const cases[] = {
      {"nothing set", u"", u"", "p", u""},
      {"a storage clause", u"TABLESPACE users", u"FALSE", "p TABLESPACE users", u""},
      {"a quote in the clause", u"x' || 'y", u"TRUE", "p x' || 'y", u" LOCAL "},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::u16string storage = c.storage, local = c.local;
    DBTUNE_PARAM_INFO params[2] = {};
    params[0].kind = params[1].kind = DBTUNE_KIND_STRING;
    params[0].value.text = storage.data();
    params[1].value.text = local.data();
    params[0].value_set = params[1].value_set = 1;
    std::vector<int32_t> index(DBTUNE_PARAM_INDEX_COUNT, 0);
    index[28] = 1;  // ST_INDEX_PARTITION_LOCAL; S_STORAGE (5) is entry 0
    DBTUNE_KEYWORD_INFO kw{};
    kw.params = params;
    kw.param_index = index.data();
    kw.loaded = 1;
    std::u16string clause;
    ASSERT_EQ(S_set_index_parameters(conn(), &clause, nullptr, &kw), 0);
    EXPECT_EQ(repotest::query(conn(), u"SELECT 'p" + clause + u"' FROM dual"), c.text);
    std::u16string tail;
    ASSERT_EQ(S_set_partition_local(conn(), &tail, nullptr, &kw), 0);
    EXPECT_EQ(tail, c.after);
  }
}

// The grid index rebuild of an ST_GEOMETRY layer rebuilds its
// ST_SPATIAL_INDEX (the layer has no table of grid rows), and makes it when
// it is missing.
TEST_F(StIndex, TheGridIndexRebuildOfALayerRebuildsItsIndex) {
  SE_LayerRecord layer = parcels_layer(9, 30);
  for (const char *state : {"present", "missing"}) {
    SCOPED_TRACE(state);
    if (std::string(state) == "present") {
      ASSERT_EQ(DB_stgeom_create_index(conn(), &layer), 0) << dbtest::utf8(conn()->xerr.message);
    } else {
      ASSERT_EQ(db_execute_ddlsql(conn(), u"DROP INDEX A9_IX1", 0, 2), 0);
    }
    ASSERT_EQ(DB_layer_generate_spix(conn(), &layer, 1), 0) << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(parameters(u"A9_IX1").rfind("ST_SPATIAL_INDEX:ST_GRIDS = 30 ST_SRID = ", 0), 0u)
        << parameters(u"A9_IX1");
  }
}

// The statistics of an ST_GEOMETRY layer's index: its ST_SPATIAL_INDEX
// keeps envelopes, not cells, so each value's cells come from its envelope
// by the level rule with the layer's grid sizes (30 and 100 layer units,
// 30000 and 100000 system units; x and y origin -1000, 1000 units). A NULL
// and an empty value have no cells; without the index -64.
TEST_F(StIndex, StatisticsOfALayerCountTheCellsOfItsValuesEnvelopes) {
  SE_LayerRecord layer = parcels_layer(10, 30, 100);
  auto value = [](int minx, int miny, int maxx, int maxy) {
    return u"QEL.ST_GEOMETRY(4, 2, " + S_w(std::to_string(minx)) + u", " +
           S_w(std::to_string(miny)) + u", " + S_w(std::to_string(maxx)) + u", " +
           S_w(std::to_string(maxy)) + u", NULL, NULL, NULL, NULL, 0, 0, 0, NULL)";
  };
  // System x and y of a layer value v: (v + 1000) * 1000. Level-one cells:
  // 1 (33, 33); 2 (33..34, 33..34); 3 (36, 36); 4 spans 4 x 3 level-one
  // cells and so takes level two: (10..11, 10) plus the level's offset.
  for (const std::u16string &row :
       {u"1, " + value(0, 0, 10, 10), u"2, " + value(5, 5, 40, 40),
        u"3, " + value(100, 100, 101, 101), u"4, " + value(0, 0, 100, 50),
        std::u16string(u"5, NULL"),
        std::u16string(
            u"6, QEL.ST_GEOMETRY(0, 0, 0, 0, 0, 0, NULL, NULL, NULL, NULL, 0, 0, 0, NULL)")})
    repotest::exec(conn(), u"INSERT INTO parcels (id, shape) VALUES (" + row + u")");
  SE_SpatialIndexStats stats;
  EXPECT_EQ(DB_layer_sp_stats(conn(), &layer, &stats), SE_INDEX_NOEXIST) << "no index yet";
  if (DB_instance_dbtune_table_exists(conn()) != 0) {
    ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0);
  }
  ASSERT_EQ(DB_stgeom_create_index(conn(), &layer), 0) << dbtest::utf8(conn()->xerr.message);
  ASSERT_EQ(DB_layer_sp_stats(conn(), &layer, &stats), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(stats.grid_levels, 2);
  EXPECT_EQ(std::u16string(stats.table_name), u"QEL.PARCELS");
  EXPECT_EQ(std::u16string(stats.column_name), u"SHAPE");
  // Features, rows, spans 1-4, 5+, >10 .. >500, rows in the fullest cell,
  // cells, spans of one cell.
  const std::vector<int32_t> level1 = {3, 6, 3, 0, 0, 0, 0, 0, 0, 0, 2, 5, 2};
  const std::vector<int32_t> level2 = {1, 2, 1, 0, 0, 0, 0, 0, 0, 0, 1, 2, 0};
  EXPECT_EQ(std::vector<int32_t>(stats.level[0], stats.level[0] + SE_SPX_COUNTERS), level1);
  EXPECT_EQ(std::vector<int32_t>(stats.level[1], stats.level[1] + SE_SPX_COUNTERS), level2);
  EXPECT_EQ(std::vector<int32_t>(stats.level[2], stats.level[2] + SE_SPX_COUNTERS),
            std::vector<int32_t>(SE_SPX_COUNTERS, 0));
}

}  // namespace
