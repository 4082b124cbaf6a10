// Layer statistics against the real server: counts per shape kind, ranges
// and averages of a feature-table layer, narrowed by a where clause over
// the business table and by the ids of a standalone or a shared log file;
// an empty layer and an SDO layer; a query's table named in double quotes
// beside one whose name differs in case alone.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>

#include "db_instance.h"
#include "db_layers.h"
#include "db_state_records.h"
#include "layer_tables_fixture.h"
#include "qel_status.h"
#include "version_selection.h"

namespace repotest {
namespace {

constexpr int32_t kLinesAreas = 0x4 | 0x10;

class LayerStats : public LayerTablesTest {
 protected:
  // Layer 1 (binary) on ROADS.
  void SetUp() override {
    LayerTablesTest::SetUp();
    make_layer(1, u"ROADS", u"ROADS");
  }
  // Layer id (binary) on the table named table as SQL writes it (stored as
  // stored): a point that carries an area value, a line, an area, a
  // multipart area and a shape of an unknown kind (fids 1 to 5, business
  // rows 10 to 14).
  void make_layer(int32_t id, const std::u16string &table, const std::u16string &stored) {
    exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, shape INTEGER)");
    LayerRecord roads(id, owner(), stored, u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
    ASSERT_EQ(insert(roads), 0);
    ASSERT_EQ(DB_layer_create_tables(conn(), id, table.c_str(), 0, 0, 0, u""), 0);
    const char16_t *features[] = {u"1, 1, 1, 0, 0, 0, 0, 5, 0", u"2, 4, 2, 1, 1, 3, 4, 0, 10",
                                  u"3, 5, 8, -2, 0, 2, 2, 8, 12", u"4, 9, 264, 5, 5, 9, 9, 4, 16",
                                  u"5, 2, 77, 100, 100, 200, 200, 1000, 1000"};
    int fid = 1;
    for (const char16_t *f : features) {
      exec(conn(), u"INSERT INTO F" + S16(id) +
                       u" (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, area, len) VALUES (" +
                       f + u")");
      exec(conn(), u"INSERT INTO " + table + u" VALUES (" + S16(9 + fid) + u", " + S16(fid) + u")");
      fid++;
    }
  }
  // The figures a test compares, as one line.
  static std::string figures(const SE_LayerStatsRecord &s) {
    char line[512];
    snprintf(line, sizeof line,
             "n=%d nil=%d pt=%d ln=%d ar=%d mar=%d ext=%g,%g,%g,%g fid=%d-%d pts=%d-%d "
             "area=%g-%g len=%g-%g avg=%g,%g,%g",
             s.total_count, s.nil_count, s.point_count, s.line_count, s.area_count,
             s.multi_area_count, s.minx, s.miny, s.maxx, s.maxy, s.min_fid, s.max_fid, s.min_points,
             s.max_points, s.min_area, s.max_area, s.min_length, s.max_length, s.avg_points,
             s.avg_area, s.avg_length);
    return line;
  }
};

TEST_F(LayerStats, AllShapesOfTheLayer) {
  SE_LayerStatsRecord s;
  ASSERT_EQ(DB_layer_get_stats(conn(), 1, &s), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(s.layer_id, 1);
  // The unknown kind counts in the total, the ids and the averages only;
  // the point's area value changes nothing.
  EXPECT_EQ(figures(s),
            "n=5 nil=0 pt=1 ln=1 ar=1 mar=1 ext=-2,0,9,9 fid=1-5 pts=1-9 area=4-8 len=10-16 "
            "avg=3.8,2.4,7.6");
  // Rows without a feature of a kind keep that kind's minima at their
  // start values (the largest double, the largest 32-bit point count);
  // only a layer without rows reads 0 there.
  struct Case {
    const char *name;
    SE_WCHAR where[32];
    const char *figures;
  } cases[] = {
      {"the point alone", u"WHERE id = 10",
       "n=1 nil=0 pt=1 ln=0 ar=0 mar=0 ext=0,0,0,0 fid=1-1 pts=1-1 area=1.79769e+308-0 "
       "len=1.79769e+308-0 avg=1,0,0"},
      {"the unknown kind alone", u"WHERE id = 14",
       "n=1 nil=0 pt=0 ln=0 ar=0 mar=0 "
       "ext=1.79769e+308,1.79769e+308,-1.79769e+308,-1.79769e+308 fid=5-5 pts=2147483647-0 "
       "area=1.79769e+308-0 len=1.79769e+308-0 avg=0,0,0"},
  };
  SE_WCHAR roads[] = u"ROADS";
  SE_WCHAR *tables[] = {roads};
  for (Case &c : cases) {
    SE_SQL_CONSTRUCTW construct{1, tables, c.where};
    ASSERT_EQ(DB_layer_get_stats_by_logfile(conn(), 1, nullptr, nullptr, &construct, &s), 0)
        << c.name << ": " << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(figures(s), c.figures) << c.name;
  }
}

TEST_F(LayerStats, NarrowedByWhereClauseAndLogFiles) {
  exec(conn(), u"CREATE TABLE LOGIDS (qel_row_id INTEGER)");
  exec(conn(), u"INSERT INTO LOGIDS VALUES (2)");
  exec(conn(), u"INSERT INTO LOGIDS VALUES (3)");
  exec(conn(), u"CREATE TABLE QEL_LOGFILE_DATA (logfile_data_id INTEGER, qel_row_id INTEGER)");
  for (const char16_t *row : {u"7, 1", u"7, 4", u"8, 2"})
    exec(conn(), std::u16string(u"INSERT INTO QEL_LOGFILE_DATA VALUES (") + row + u")");
  SE_LogFile standalone{}, shared{};
  for (SE_LogFile *log : {&standalone, &shared}) {
    owner().copy(log->owner, 31);
    (owner() + u".ROADS").copy(log->table_name, 100);
    (owner() + u".L").copy(log->name, 100);
    log->layer_id = 1;
  }
  standalone.flags = SE_LOG_LAYER_LOG | SE_LOG_OWN_TABLE;
  std::u16string(u"LOGIDS").copy(standalone.data_table, 31);
  shared.flags = SE_LOG_LAYER_LOG;
  shared.data_id = 7;
  SE_WCHAR roads[] = u"ROADS";
  SE_WCHAR *tables[] = {roads};
  SE_WCHAR where[] = u"WHERE id >= 12";
  SE_SQL_CONSTRUCTW construct{1, tables, where};
  struct Case {
    const char *name;
    const SE_LogFile *log;
    const SE_SQL_CONSTRUCTW *construct;
    std::string fids;
  } cases[] = {
      {"where clause over the business table", nullptr, &construct, "n=3 fid=3-5"},
      {"standalone log: every id of its table", &standalone, nullptr, "n=2 fid=2-3"},
      {"shared log: its own data id", &shared, nullptr, "n=2 fid=1-4"},
      {"shared log and where clause", &shared, &construct, "n=1 fid=4-4"},
  };
  // A table or where clause that is no name or condition is refused, never
  // spliced.
  SE_WCHAR quoted[] = u"ROADS\" --";
  SE_WCHAR *bad_tables[] = {roads, quoted};
  SE_SQL_CONSTRUCTW bad_table{2, bad_tables, nullptr};
  SE_WCHAR statement[] = u"id > 0; DELETE FROM ROADS";
  SE_SQL_CONSTRUCTW bad_where{1, tables, statement};
  for (const SE_SQL_CONSTRUCTW *bad : {&bad_table, &bad_where}) {
    SE_LayerStatsRecord s;
    EXPECT_EQ(DB_layer_get_stats_by_logfile(conn(), 1, nullptr, nullptr, bad, &s),
              SE_INVALID_PARAM_VALUE);
  }
  EXPECT_EQ(count(u"SELECT 1 FROM ROADS"), 5);
  for (const Case &c : cases) {
    SE_LayerStatsRecord s;
    ASSERT_EQ(DB_layer_get_stats_by_logfile(conn(), 1, c.log, nullptr, c.construct, &s), 0)
        << c.name << ": " << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ("n=" + std::to_string(s.total_count) + " fid=" + std::to_string(s.min_fid) + "-" +
                  std::to_string(s.max_fid),
              c.fids)
        << c.name;
  }
}

// A versioned business table is read through its state-select clause:
// state 1 deletes row 10 (fid 1) and adds row 15 (fid 4 again, in A21).
TEST_F(LayerStats, VersionedTableAsOfTheSelectedState) {
  for (const char16_t *sql :
       {u"CREATE TABLE A21 (id INTEGER, shape INTEGER, QEL_STATE_ID INTEGER NOT NULL)",
        u"CREATE TABLE D21 (DELETED_AT INTEGER NOT NULL, QEL_DELETES_ROW_ID INTEGER NOT NULL, "
        u"QEL_STATE_ID INTEGER NOT NULL)",
        u"CREATE TABLE STATE_LINEAGES (LINEAGE_NAME INTEGER NOT NULL, LINEAGE_ID INTEGER NOT "
        u"NULL)",
        u"INSERT INTO D21 VALUES (1, 10, 0)", u"INSERT INTO A21 VALUES (15, 4, 1)",
        u"INSERT INTO STATE_LINEAGES VALUES (1, 0)", u"INSERT INTO STATE_LINEAGES VALUES (1, 1)"})
    exec(conn(), sql);
  dbtest::OneVersionedTable roads_v(u"ROADS", 21, u"ID", u"SHAPE", 1, 1);
  DB_StateSelect &select = roads_v.select;
  SE_WCHAR roads[] = u"ROADS";
  SE_WCHAR *tables[] = {roads};
  SE_SQL_CONSTRUCTW construct{1, tables, nullptr};
  SE_LayerStatsRecord s;
  ASSERT_EQ(DB_layer_get_stats_by_logfile(conn(), 1, nullptr, &select, &construct, &s), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(s.total_count, 5);  // rows 11 to 15: fids 2, 3, 4, 5 and 4 again
  EXPECT_EQ(s.min_fid, 2);
  EXPECT_EQ(s.max_fid, 5);
}

// A query's table whose name differs from another's in case alone: "Rds"
// in double quotes is the layer's own table, read once with its where
// clause; where the name was folded it was read as RDS, a table of the
// query besides the layer's (its rows joined to every feature, its own ID
// making the where clause ambiguous).
TEST_F(LayerStats, AQuotedTableOfTheQueryIsTheLayersTable) {
  make_layer(2, u"\"Rds\"", u"Rds");
  ASSERT_EQ(make_table(u"RDS"), 0) << dbtest::utf8(conn()->xerr.message);
  for (const char16_t *row : {u"1", u"2"})
    exec(conn(), u"INSERT INTO RDS VALUES (" + std::u16string(row) + u")");
  SE_WCHAR mixed[] = u"\"Rds\"";
  SE_WCHAR *tables[] = {mixed};
  SE_WCHAR where[] = u"WHERE id >= 12";
  const struct {
    SE_WCHAR *where;
    const char *fids;
  } cases[] = {{nullptr, "n=5 fid=1-5"}, {where, "n=3 fid=3-5"}};
  for (const auto &c : cases) {
    SE_SQL_CONSTRUCTW construct{1, tables, c.where};
    SE_LayerStatsRecord s;
    ASSERT_EQ(DB_layer_get_stats_by_logfile(conn(), 2, nullptr, nullptr, &construct, &s), 0)
        << c.fids << ": " << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ("n=" + std::to_string(s.total_count) + " fid=" + std::to_string(s.min_fid) + "-" +
                  std::to_string(s.max_fid),
              c.fids);
  }
}

TEST_F(LayerStats, EmptyAndSdoLayers) {
  exec(conn(), u"CREATE TABLE EMPTYT (id INTEGER, shape INTEGER)");
  exec(conn(), u"CREATE TABLE PARCELS (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  LayerRecord empty(2, owner(), u"EMPTYT", u"SHAPE", DB_STORAGE_QELBINARY | kLinesAreas);
  LayerRecord parcels(3, owner(), u"PARCELS", u"SHAPE", DB_STORAGE_SDO_GEOMETRY | kLinesAreas);
  ASSERT_EQ(insert(empty), 0);
  ASSERT_EQ(insert(parcels), 0);
  ASSERT_EQ(DB_layer_create_tables(conn(), 2, u"EMPTYT", 0, 0, 0, u""), 0);
  SE_LayerStatsRecord s;
  ASSERT_EQ(DB_layer_get_stats(conn(), 2, &s), 0) << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(figures(s),
            "n=0 nil=0 pt=0 ln=0 ar=0 mar=0 ext=0,0,-1.79769e+308,-1.79769e+308 fid=0-0 pts=0-0 "
            "area=0-0 len=0-0 avg=0,0,0");
  EXPECT_EQ(s.maxx, -DBL_MAX);
  EXPECT_EQ(DB_layer_get_stats(conn(), 3, &s), SE_NO_AUXILIARY_OBJECT);
}

}  // namespace
}  // namespace repotest
