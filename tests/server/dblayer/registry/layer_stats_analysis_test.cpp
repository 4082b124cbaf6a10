// The analysis of a layer's statistics on the real server, on the QEL
// instance with the ST_Geometry schema: an ST layer's values' attributes
// with their z range, an SDO layer's vertices and ordinate extremes, a
// feature-table layer's feature rows joined to its business table, and a
// layer without features, each written as the layer's statistics row and
// read back; a second analysis updates the row in place; a versioned ST
// layer is analysed as a version sees it, into the version's own row.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"
#include "st_layer_fixture.h"

using namespace sttest;

namespace {

constexpr int32_t kLines = 0x4, kHasZ = 0x10000;

std::u16string S16(const std::string &s) { return std::u16string(s.begin(), s.end()); }

class LayerStatsAnalysis : public StLayerTest {
 protected:
  // Layer id of the storage on the table (made afresh with the columns
  // given), its LAYERS row written by the layer writer.
  void layer(int32_t id, const std::u16string &table, const std::u16string &columns,
             int32_t eflags) {
    db_execute_ddlsql(conn(), (u"DROP TABLE " + table).c_str(), 0, DB_EXEC_PLAIN);
    repotest::exec(conn(), u"CREATE TABLE " + table + u" (" + columns + u")");
    db_execute_ddlsql(
        conn(), S16("DELETE FROM qel_layer_stats WHERE layer_id = " + std::to_string(id)).c_str(),
        0, DB_EXEC_COMMIT);
    DB_sp_layers_def_delete(conn(), id);
    db_transaction_commit(conn());
    write_layer(id, table, eflags);
  }
  // The analysis of the table (as the version sees it, when named) and its
  // row (that of the version id, 0 for none), as one line.
  std::string analysed(const char16_t *table, int32_t id, int32_t object_flags = 0,
                       const char16_t *version = nullptr, int32_t version_id = 0) {
    SE_Registration reg = registration(id, table, object_flags);
    int rc = S_analyze_layer_stats(conn(), reinterpret_cast<const SE_WCHAR *>(table),
                                   reinterpret_cast<const SE_WCHAR *>(version),
                                   version ? u"QEL" : nullptr, &reg);
    if (rc != 0) return "analysis " + std::to_string(rc) + " " + dbtest::utf8(conn()->xerr.message);
    DB_LAYER_STATS_Record r{};
    rc = db_get_layer_stats(conn(), id, version_id, &r);
    if (rc != 0) return "read " + std::to_string(rc);
    char line[256];
    auto v = [](double d) {
      return d > 1e35 ? std::string("+") : d < -1e35 ? "-" : std::to_string(int(d));
    };
    std::snprintf(line, sizeof line, "n=%d pts=%d x=%s..%s y=%s..%s z=%s..%s m=%s..%s",
                  r.total_features, r.total_points, v(r.minx).c_str(), v(r.maxx).c_str(),
                  v(r.miny).c_str(), v(r.maxy).c_str(), v(r.minz).c_str(), v(r.maxz).c_str(),
                  v(r.minm).c_str(), v(r.maxm).c_str());
    return line;
  }
};

TEST_F(LayerStatsAnalysis, EachStorageGivesItsRow) {
  // ST values: entity, points, envelope, z range (a NULL shape is not
  // counted).
  layer(931, u"STATS_ST", u"id INTEGER, shape QEL.ST_GEOMETRY",
        DB_STORAGE_ST_GEOMETRY | kLines | kHasZ);
  for (const char16_t *v :
       {u"1, QEL.ST_GEOMETRY(4, 3, 0, 1, 4, 6, 5, 9, NULL, NULL, 0, 10, 0, NULL)",
        u"2, QEL.ST_GEOMETRY(4, 2, -3, 2, 1, 8, -1, 2, NULL, NULL, 0, 5, 0, NULL)", u"3, NULL"})
    repotest::exec(conn(), u"INSERT INTO STATS_ST VALUES (" + std::u16string(v) + u")");
  EXPECT_EQ(analysed(u"STATS_ST", 931), "n=2 pts=5 x=-3..4 y=1..8 z=-1..9 m=+..-");

  // SDO values: vertices counted, the extent from the ordinates.
  layer(932, u"STATS_SDO", u"id INTEGER, shape MDSYS.SDO_GEOMETRY",
        DB_STORAGE_SDO_GEOMETRY | kLines);
  for (const char16_t *v :
       {u"1, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
        u"MDSYS.SDO_ORDINATE_ARRAY(5, -2, 3, 4, 9, 1))",
        u"2, MDSYS.SDO_GEOMETRY(2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
        u"MDSYS.SDO_ORDINATE_ARRAY(10, 10, 20, 15))"})
    repotest::exec(conn(), u"INSERT INTO STATS_SDO VALUES (" + std::u16string(v) + u")");
  EXPECT_EQ(analysed(u"STATS_SDO", 932), "n=2 pts=5 x=3..20 y=-2..15 z=+..- m=+..-");

  // Feature rows joined to the business table's shape column: the feature
  // no business row names is not counted.
  layer(933, u"STATS_F", u"id INTEGER, shape INTEGER", DB_STORAGE_QELBINARY | kLines);
  ASSERT_EQ(DB_layer_create_tables(conn(), 933, u"STATS_F", 0, 0, 0, u""), 0)
      << dbtest::utf8(conn()->xerr.message);
  for (const char16_t *f : {u"1, 4, 4, 1, 1, 3, 4, 0, 10", u"2, 7, 4, -2, 0, 2, 2, 0, 12",
                            u"3, 100, 4, 50, 50, 60, 60, 0, 1"})
    repotest::exec(conn(), std::u16string(u"INSERT INTO F933 (fid, numofpts, entity, eminx, "
                                          u"eminy, emaxx, emaxy, area, len) VALUES (") +
                               f + u")");
  repotest::exec(conn(), u"INSERT INTO STATS_F VALUES (10, 1)");
  repotest::exec(conn(), u"INSERT INTO STATS_F VALUES (11, 2)");
  EXPECT_EQ(analysed(u"STATS_F", 933), "n=2 pts=11 x=-2..3 y=0..4 z=+..- m=+..-");
}

// Of two tables whose names differ only in case, "GSQ" holds an
// ST_GEOMETRY layer and "Gsq" none: the statistics of "Gsq" are its own,
// not taken as the layer's (all indexes of a table that has none: -64 with
// nothing gathered, where the rule of a layer's table gathers the table;
// its layer tables: none, -20). The layer's table is still found.
TEST_F(LayerStatsAnalysis, StatisticsOfATableAreNotThoseOfTheLayerOfAnotherCase) {
  layer(971, u"GSQ", u"id INTEGER, shape QEL.ST_GEOMETRY", DB_STORAGE_ST_GEOMETRY | kLines);
  db_execute_ddlsql(conn(), u"DROP TABLE \"Gsq\"", 0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"CREATE TABLE \"Gsq\" (id INTEGER)");
  auto gathered = [this] {
    return repotest::query_list(conn(),
                                u"SELECT table_name FROM user_tables WHERE table_name IN "
                                u"('Gsq', 'GSQ') AND last_analyzed IS NOT NULL ORDER BY 1");
  };
  EXPECT_EQ(DB_table_update_dbms_stats(conn(), u"\"Gsq\"", u"ALL", nullptr, 0x20),
            SE_INDEX_NOEXIST);
  EXPECT_EQ(DB_table_update_dbms_stats(conn(), u"\"Gsq\"", nullptr, nullptr, 0x10),
            SE_LAYER_NOEXIST);
  EXPECT_EQ(gathered(), "");
  EXPECT_EQ(DB_table_update_dbms_stats(conn(), u"GSQ", u"ALL", nullptr, 0x20), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(gathered(), "GSQ");
}

// Two ST_GEOMETRY layers on tables whose names differ only in case, "Lsq"
// (one shape) and LSQ (two): the statistics of each are read from its own
// table, where "Lsq" found no layer (its name folded to LSQ) and, found,
// was read as LSQ (its owner and table joined by a dot).
TEST_F(LayerStatsAnalysis, EachLayerIsReadFromItsTableAsStored) {
  const struct {
    int32_t id;
    const char16_t *table, *name;
    std::vector<const char16_t *> rows;
    const char *analysed;
  } layers[] = {
      {973,
       u"Lsq",
       u"\"Lsq\"",
       {u"1, QEL.ST_GEOMETRY(4, 3, 0, 1, 4, 6, 5, 9, NULL, NULL, 0, 10, 0, NULL)"},
       "n=1 pts=3 x=0..4 y=1..6 z=+..- m=+..-"},
      {974,
       u"LSQ",
       u"LSQ",
       {u"1, QEL.ST_GEOMETRY(4, 3, 0, 1, 4, 6, 5, 9, NULL, NULL, 0, 10, 0, NULL)",
        u"2, QEL.ST_GEOMETRY(4, 2, -3, 2, 1, 8, -1, 2, NULL, NULL, 0, 5, 0, NULL)"},
       "n=2 pts=5 x=-3..4 y=1..8 z=+..- m=+..-"},
  };
  for (const auto &l : layers) {
    db_execute_ddlsql(conn(), (u"DROP TABLE " + std::u16string(l.name)).c_str(), 0, DB_EXEC_PLAIN);
    repotest::exec(conn(), u"CREATE TABLE " + std::u16string(l.name) +
                               u" (id INTEGER, shape QEL.ST_GEOMETRY)");
    db_execute_ddlsql(
        conn(), S16("DELETE FROM qel_layer_stats WHERE layer_id = " + std::to_string(l.id)).c_str(),
        0, DB_EXEC_COMMIT);
    DB_sp_layers_def_delete(conn(), l.id);
    db_transaction_commit(conn());
    write_layer(l.id, l.table, DB_STORAGE_ST_GEOMETRY | kLines);
    for (const char16_t *v : l.rows)
      repotest::exec(conn(), u"INSERT INTO " + std::u16string(l.name) + u" VALUES (" + v + u")");
  }
  for (const auto &l : layers)
    EXPECT_EQ(analysed(l.name, l.id), l.analysed) << dbtest::utf8(l.name);
}

TEST_F(LayerStatsAnalysis, AnEmptyLayerKeepsTheEmptyValuesAndAnUpdateKeepsOneRow) {
  layer(934, u"STATS_E", u"id INTEGER, shape QEL.ST_GEOMETRY",
        DB_STORAGE_ST_GEOMETRY | kLines | kHasZ);
  EXPECT_EQ(analysed(u"STATS_E", 934), "n=0 pts=0 x=+..- y=+..- z=+..- m=+..-");
  repotest::exec(conn(),
                 u"INSERT INTO STATS_E VALUES (1, QEL.ST_GEOMETRY(4, 3, 0, 1, 4, 6, "
                 u"NULL, NULL, NULL, NULL, 0, 10, 0, NULL))");
  // z attributes NULL: the z range stays empty.
  EXPECT_EQ(analysed(u"STATS_E", 934), "n=1 pts=3 x=0..4 y=1..6 z=+..- m=+..-");
  EXPECT_EQ(repotest::query(conn(), u"SELECT count(*) FROM qel_layer_stats WHERE layer_id = 934"),
            "1");
}

// A versioned ST layer: the version's state deleted row 1 and added row 3;
// the analysis through the version counts rows 2 and 3 into the row of
// the version, and the table itself (no version named) still counts rows
// 1 and 2 into the layer's own row.
TEST_F(LayerStatsAnalysis, AVersionedLayerIsAnalysedAsItsVersionSeesIt) {
  const int32_t flags = DB_REG_HAS_LAYER | DB_REG_MULTIVERSION;
  st_layer(935, u"STATS_V", kLines | kHasZ, false);
  if (HasFailure()) return;
  repotest::exec(conn(), u"DELETE FROM qel_layer_stats WHERE layer_id = 935");
  for (const std::u16string &row : {u"1, NULL, " + st_value(3, 0, 0, 4, 4, 1, 2),
                                    u"2, NULL, " + st_value(2, 10, 10, 12, 14, 5, 6)})
    repotest::exec(conn(), u"INSERT INTO STATS_V VALUES (" + row + u")");
  SE_Registration reg = registration(935, u"STATS_V", flags);
  ASSERT_EQ(DB_registered_table_multiversion(conn(), &reg, 1), 0)
      << dbtest::utf8(conn()->xerr.message) << " " << dbtest::utf8(conn()->xerr.detail);
  const int64_t state = child_of_base_state();
  ASSERT_GT(state, 0);
  const int32_t version = version_on(u"STATS_V935", state);
  ASSERT_GT(version, 0);
  const std::u16string state16 = S16(std::to_string(state));
  repotest::exec(conn(), u"INSERT INTO A935 (id, doc, shape, qel_state_id) VALUES (3, NULL, " +
                             st_value(4, -5, 20, 1, 30, -3, 0) + u", " + state16 + u")");
  repotest::exec(conn(),
                 u"INSERT INTO D935 (deleted_at, qel_deletes_row_id, qel_state_id) "
                 u"VALUES (" +
                     state16 + u", 1, 0)");
  EXPECT_EQ(analysed(u"STATS_V", 935, flags, u"STATS_V935", version),
            "n=2 pts=6 x=-5..12 y=10..30 z=-3..6 m=+..-");
  EXPECT_EQ(analysed(u"STATS_V", 935, flags), "n=2 pts=5 x=0..12 y=0..14 z=1..6 m=+..-");
  EXPECT_EQ(repotest::query(conn(),
                            u"SELECT count(*) || ':' || count(version_id) FROM qel_layer_stats "
                            u"WHERE layer_id = 935"),
            "2:1")
      << "one row for the version, one without";
}

TEST_F(LayerStatsAnalysis, AStorageWithoutAggregatesIsRefused) {
  SE_LayerRecord l{};
  l.layer_id = 5;
  l.eflags = DB_STORAGE_SDO_TOPO_GEOMETRY;
  SES_wstrcpy(l.owner, u"QEL");
  SES_wstrcpy(l.table_name, u"T");
  SES_wstrcpy(l.spatial_column, u"SHAPE");
  SE_Registration reg{};
  SE_WCHAR *sql = nullptr;
  EXPECT_EQ(S_make_analyze_layer_stats_sql_stmt(conn(), &l, &reg, nullptr, &sql),
            SE_INVALID_LAYER_STORAGE);
  EXPECT_EQ(sql, nullptr);
}

}  // namespace
