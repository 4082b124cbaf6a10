// A window search on an ST_GEOMETRY layer against the real server: rows
// whose shape envelope meets the window are found through the
// ST_EnvIntersects operator of the type's schema, each once, with their
// attribute columns, and through the layer's index of the type's index
// type once the library made it; rows without shape are never found. Rows
// with their points are tested by a shape filter and handed out with their
// shapes.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db_geometry.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_versioning.h"
#include "kvr.h"
#include "kvr_relation.h"
#include "qel_test_db.h"
#include "query_fixture.h"
#include "query_internal.h"
#include "query_layer_fixture.h"
#include "search_internal.h"
#include "translate.h"
#include "version_selection.h"

namespace querytest {
namespace {

// The bytes of b as upper-case hexadecimal digits.
std::string S_hex(const unsigned char *b, int32_t n) {
  static const char *const kDigits = "0123456789ABCDEF";
  std::string out;
  for (int32_t i = 0; i < n; i++) out += {kDigits[b[i] >> 4], kDigits[b[i] & 15]};
  return out;
}

// A new stream of the connection in place of *stream, whose searches
// fetch their candidates in batches of two.
int S_small_batch_stream(DB_StreamRecord **stream, DB_ConnectionRecord *conn) {
  DB_stream_free(*stream);
  free(*stream);
  DB_StreamSettings settings{};
  settings.array_size = 2;
  settings.attribute_buffer_size = 8192;
  *stream = nullptr;
  return DB_stream_init(stream, conn, nullptr, &settings);
}

// The server's plan of a window search's statement as the platform runs
// it, its four window binds given the window's values, sequential scans
// discouraged (the tables are small).
std::string S_plan_of_window_search(const SE_WCHAR *sql, double minx, double miny, double maxx,
                                    double maxy) {
  std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(repotest::utf8(sql));
  EXPECT_EQ(t->ora_error, 0) << t->ora_message;
  std::string text = t->sql;
  const double window[] = {minx, miny, maxx, maxy};
  for (int k = 4; k >= 1; k--) {
    const std::string mark = "$" + std::to_string(k);
    for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at))
      text.replace(at, mark.size(), "CAST(" + std::to_string(window[k - 1]) + " AS float8)");
  }
  return qeltest::server_plan(text,
                              "SET LOCAL enable_seqscan = off; SET LOCAL search_path = \"QEL\", "
                              "public");
}

TEST_F(QueryLayerTest, AnStLayerIsSearchedThroughItsEnvelopeOperator) {
  // Envelopes in layer units (false origin -1000, 1000 units).
  const struct {
    int id;
    double minx, miny, maxx, maxy;
  } shapes[] = {
      {11, 0, 0, 10, 10}, {12, 10, 10, 20, 20}, {13, 50, 50, 60, 60}, {14, -5, -5, -1, -1}};
  for (const auto &s : shapes) {
    auto n = [](double v) { return std::to_string(v); };
    std::string sql = "INSERT INTO q_st VALUES (" + std::to_string(s.id) + ", 'st', " +
                      "QEL.ST_GEOMETRY(8, 5, " + n(s.minx) + ", " + n(s.miny) + ", " + n(s.maxx) +
                      ", " + n(s.maxy) + ", NULL, NULL, NULL, NULL, 1, 4, 9301, NULL))";
    repotest::exec(conn(), std::u16string(sql.begin(), sql.end()));
  }
  const struct {
    const char *name;
    double minx, miny, maxx, maxy;
    std::set<int32_t> ids;
  } cases[] = {{"inside the first", 2, 2, 3, 3, {11}},
               {"the shared corner", 10, 10, 10, 10, {11, 12}},
               {"everything", -100, -100, 100, 100, {11, 12, 13, 14}},
               {"nothing", 30, 30, 40, 40, {}}};
  // In spatial order the operator takes its grid-order argument and finds
  // the same rows. Then the layer gets its spatial index of the type's
  // index type, made by the library: the same searches find the same rows,
  // and the server's plan of each reads that index.
  const int32_t spatial[] = {kSortSpatial};
  for (bool indexed : {false, true}) {
    if (indexed) {
      SE_LayerRecord *layer = nullptr;
      ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kStLayer, &layer), 0);
      ASSERT_EQ(DB_stgeom_create_index(conn(), layer), 0) << repotest::utf8(conn()->xerr.message);
      ASSERT_EQ(repotest::query(conn(),
                                u"SELECT ityp_name FROM user_indexes WHERE index_name "
                                u"= 'A303_IX1'"),
                "ST_SPATIAL_INDEX");
    }
    for (const auto &c : cases)
      for (int16_t order : {0, 1}) {
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(order ? "in spatial order" : "in no order");
        SCOPED_TRACE(indexed ? "with the index" : "without index");
        ASSERT_EQ(S_small_batch_stream(&stream_, conn()), 0);
        ASSERT_EQ(init({u"OBJECTID", u"NAME"}, {u"Q_ST"}), 0)
            << repotest::utf8(stream_->extended_error.message);
        int16_t count = 0;
        SE_COLUMN_DEFW *defs = nullptr;
        ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr, nullptr), 0);
        auto sys = [](double v) { return int64_t((v + 1000) * 1000 + 0.5); };
        const int64_t window[4] = {sys(c.minx), sys(c.miny), sys(c.maxx), sys(c.maxy)};
        EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, window, 0), 0);
        ASSERT_EQ(DB_stream_set_sort_order(stream_, order, spatial), 0);
        EXPECT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
            << repotest::utf8(stream_->extended_error.message)
            << repotest::utf8(stream_->extended_error.detail);
        dbsearch::SearchState *st = dbsearch::search_state(stream_);
        ASSERT_TRUE(st && st->sda && st->sda->sql_text);
        EXPECT_EQ(std::u16string(st->sda->sql_text).find(u",:1,:2,:3,:4,'OrderByGrid') = 1") !=
                      std::u16string::npos,
                  order == 1);
        if (indexed) {
          std::string plan =
              S_plan_of_window_search(st->sda->sql_text, c.minx, c.miny, c.maxx, c.maxy);
          EXPECT_NE(plan.find("A303_IX1"), std::string::npos) << plan;
        }
        int32_t id = 0;
        char16_t name[32] = {};
        void *values[2] = {&id, name};
        int16_t indicators[2] = {};
        std::multiset<int32_t> found;
        int rc;
        while ((rc = DB_stream_fetch_row(stream_, 0, values, indicators, nullptr, nullptr)) == 0) {
          found.insert(id);
          EXPECT_EQ(db_search_current_id(stream_), id) << "the candidate is the row id";
          EXPECT_EQ(repotest::utf8(name), "st");
        }
        EXPECT_EQ(rc, SE_FINISHED) << repotest::utf8(stream_->extended_error.message);
        EXPECT_EQ(found, std::multiset<int32_t>(c.ids.begin(), c.ids.end()));
        DB_stream_close(stream_, 0, 1);
        stream_->column_defs = nullptr;
        free(defs);
      }
  }
  EXPECT_EQ(DB_table_drop_index(conn(), u"Q_ST", u"A303_IX1"), 0) << "for the other tests";
}

// In spatial order an ST_GEOMETRY search hands its rows out by the grid
// cell (grid size 100) of each envelope's lower-left corner, column then
// row, the host's ORDER BY ordering the rows of one cell; the order cleared,
// the host's order alone comes again.
TEST_F(QueryLayerTest, AnStSearchInSpatialOrderComesByTheCellOfItsCorner) {
  // Corners in the cells (11,11) (15,15) (13,13) (5,5) (13,13): false
  // origin -1000, so cell c starts at 100 c - 1000.
  const struct {
    int id;
    double minx, miny;
  } shapes[] = {
      {121, 150, 150}, {122, 550, 550}, {123, 350, 350}, {124, -450, -450}, {125, 370, 370}};
  for (const auto &s : shapes) {
    auto n = [](double v) { return std::to_string(v); };
    std::string sql = "INSERT INTO q_st VALUES (" + std::to_string(s.id) + ", 'cell', " +
                      "QEL.ST_GEOMETRY(8, 5, " + n(s.minx) + ", " + n(s.miny) + ", " +
                      n(s.minx + 10) + ", " + n(s.miny + 10) +
                      ", NULL, NULL, NULL, NULL, 1, 4, 9301, NULL))";
    repotest::exec(conn(), std::u16string(sql.begin(), sql.end()));
  }
  const int32_t spatial[] = {0, kSortSpatial};
  const struct {
    const char *name;
    const char16_t *by;
    int16_t order;
    std::vector<int32_t> ids;  // 0: 123 and 125 in either order
  } cases[] = {
      {"spatial order", u"", 2, {124, 121, 0, 0, 122}},
      {"spatial order, then the host's", u"ORDER BY OBJECTID DESC", 2, {124, 121, 125, 123, 122}},
      {"the host's order alone", u"ORDER BY OBJECTID DESC", 0, {125, 124, 123, 122, 121}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(S_small_batch_stream(&stream_, conn()), 0);
    ASSERT_EQ(init({u"OBJECTID"}, {u"Q_ST"}, u"OBJECTID BETWEEN 121 AND 125", c.by), 0)
        << repotest::utf8(stream_->extended_error.message);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr, nullptr), 0);
    const int64_t window[4] = {400000, 400000, 1700000, 1700000};
    ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, window, 0), 0);
    ASSERT_EQ(DB_stream_set_sort_order(stream_, c.order, c.order ? spatial : nullptr), 0);
    ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
        << repotest::utf8(stream_->extended_error.message)
        << repotest::utf8(stream_->extended_error.detail);
    std::vector<int32_t> ids;
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    int rc;
    while ((rc = DB_stream_fetch_row(stream_, 0, values, indicators, nullptr, nullptr)) == 0)
      ids.push_back(id);
    EXPECT_EQ(rc, SE_FINISHED) << repotest::utf8(stream_->extended_error.message);
    ASSERT_EQ(ids.size(), c.ids.size());
    for (size_t i = 0; i < ids.size(); i++)
      if (c.ids[i] == 0)
        EXPECT_TRUE(ids[i] == 123 || ids[i] == 125) << i << ": " << ids[i];
      else
        EXPECT_EQ(ids[i], c.ids[i]) << i;
    DB_stream_close(stream_, 0, 1);
    stream_->column_defs = nullptr;
    free(defs);
  }
  repotest::exec(conn(), u"DELETE FROM q_st WHERE objectid BETWEEN 121 AND 125");
}

// The row ids a window search of table (0,0 to 5,5 in layer units)
// selecting NAME finds, on a new stream of the connection in *stream
// fetching in batches of two; failures are recorded.
std::vector<int32_t> S_window_ids(DB_StreamRecord **stream, DB_ConnectionRecord *conn,
                                  const std::u16string &table) {
  std::vector<int32_t> found;
  EXPECT_EQ(S_small_batch_stream(stream, conn), 0);
  querytest::Description d{.columns = {u"NAME"}, .tables = {table}};
  DB_StreamRecord *s = *stream;
  int rc = DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr);
  EXPECT_EQ(rc, 0) << repotest::utf8(s->extended_error.message);
  const int64_t window[4] = {1000000, 1000000, 1005000, 1005000};
  if (rc == 0) rc = DB_stream_set_spatial_constraints(s, 0, nullptr, window, 0);
  if (rc == 0) rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
  EXPECT_EQ(rc, 0) << repotest::utf8(s->extended_error.message);
  char16_t name[32] = {};
  void *values[1] = {name};
  int16_t indicators[1] = {};
  while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0)
    found.push_back(db_search_current_id(s));
  EXPECT_EQ(rc, SE_FINISHED) << repotest::utf8(s->extended_error.message);
  DB_stream_close(s, 0, 1);
  return found;
}

// The row ids the window search of Q_ST_QID finds with one row of its
// own there: row id, an area of the envelope ("minx, miny, maxx, maxy" in
// layer units). The row goes again for the other tests.
std::vector<int32_t> S_qid_found(DB_StreamRecord **stream, DB_ConnectionRecord *conn, int32_t id,
                                 const std::u16string &envelope) {
  const std::string n = std::to_string(id);
  const std::u16string row(n.begin(), n.end());
  repotest::exec(conn, u"INSERT INTO q_st_qid VALUES (" + row + u", 'st', QEL.ST_GEOMETRY(8, 5, " +
                           envelope + u", NULL, NULL, NULL, NULL, 1, 4, 9301, NULL))");
  std::vector<int32_t> found = S_window_ids(stream, conn, u"Q_ST_QID");
  repotest::exec(conn, u"DELETE FROM q_st_qid WHERE \"Row Id\" = " + row);
  return found;
}

// A search of a table whose registered row-id column needs quotes reads
// the candidates' row ids through that column.
TEST_F(QueryLayerTest, AnStSearchReadsARowIdColumnThatNeedsQuotes) {
  EXPECT_EQ(S_qid_found(&stream_, conn(), 7, u"0, 0, 10, 10"), std::vector<int32_t>{7});
}

// An ST_GEOMETRY value whose envelope reaches past what system units hold
// (1e100 layer units) still meets the window inside it: its corners are
// held at the edge of 64 bits, not wrapped.
TEST_F(QueryLayerTest, AnStValueReachingPastSystemUnitsMeetsTheWindowsItCovers) {
  EXPECT_EQ(S_qid_found(&stream_, conn(), 8, u"-1e100, -1e100, 1e100, 1e100"),
            std::vector<int32_t>{8});
}

// An ST_GEOMETRY layer whose spatial column stands in SQL only in double
// quotes (a mixed-case "Shape"; the layer's row names it so and the layer
// is read again): the window search names the column as it is stored.
TEST_F(QueryLayerTest, AnStSearchReadsASpatialColumnThatNeedsQuotes) {
  repotest::exec(conn(),
                 u"CREATE TABLE q_st_qcol (objectid INTEGER, name VARCHAR2(20), "
                 u"\"Shape\" QEL.ST_GEOMETRY)");
  add_layer(conn(), kStQuotedColumnLayer, u"QEL", u"Q_ST_QCOL", DB_STORAGE_ST_GEOMETRY,
            u"OBJECTID");
  repotest::exec(conn(), u"UPDATE layers SET spatial_column = 'Shape' WHERE layer_id = 316");
  ASSERT_EQ(db_remove_cached_layer(conn(), kStQuotedColumnLayer), 0);
  for (const char16_t *row : {u"7, 'in', QEL.ST_GEOMETRY(8, 5, 0, 0, 10, 10, NULL, NULL, NULL, "
                              u"NULL, 1, 4, 9301, NULL)",
                              u"8, 'out', QEL.ST_GEOMETRY(8, 5, 800, 800, 810, 810, NULL, NULL, "
                              u"NULL, NULL, 1, 4, 9301, NULL)"})
    repotest::exec(conn(), u"INSERT INTO q_st_qcol VALUES (" + std::u16string(row) + u")");
  EXPECT_EQ(S_window_ids(&stream_, conn(), u"Q_ST_QCOL"), std::vector<int32_t>{7});
}

// Q_ST made multiversioned by the library, once for the binary's run: its
// adds table A303 and deletes table D303 as turning versioning on makes
// them (over the built-in storage configuration), and the lineages the
// selections below read: 78 (states 0 and 1) and 79 (states 0 and 2).
// *layer is the table's layer; *reg its registration marked
// multiversioned, which the insert streams of a state take (the registry
// row stays as the binary's other suites read it).
void S_version_q_st(DB_ConnectionRecord *conn, SE_LayerRecord **layer, SE_Registration *reg) {
  ASSERT_EQ(DB_layer_get_info(conn, nullptr, kStLayer, layer), 0);
  ASSERT_EQ(DBS_registration_get_by_name(conn, u"QEL.Q_ST", reg), 0);
  reg->object_flags |= DB_REG_MULTIVERSION;
  static bool made = false;
  if (made) return;
  made = true;
  ASSERT_EQ(DB_registered_table_multiversion(conn, reg, 1), 0)
      << repotest::utf8(conn->xerr.message);
  if (repotest::query(
          conn, u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'STATE_LINEAGES'") == "0")
    repotest::exec(conn,
                   u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id "
                   u"INTEGER NOT NULL)");
  for (const char16_t *pair : {u"78, 0", u"78, 1", u"79, 0", u"79, 2"})
    repotest::exec(conn, u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (" +
                             std::u16string(pair) + u")");
}

// Deletes the rows above OBJECTID 100 a test wrote into Q_ST however it
// ends (the binary's other suites search the table).
struct S_OwnRows {
  DB_ConnectionRecord *conn;
  ~S_OwnRows() { repotest::exec(conn, u"DELETE FROM q_st WHERE objectid > 100"); }
};

// The whole search statements of the versioned ST_GEOMETRY layer: the
// window tested in each branch of the version clause (the adds rows by :1
// to :4, the base rows by :5 to :8) with the branch's version condition;
// the clause stands for the table and the host's where text follows. A
// search whose items and where text leave the shape alone reads the
// clause's marked rows: the shape's st_ columns, with its points (a shape
// filter tests them) the branch marker and the row's ROWID; one whose
// where text names the shape reads the shape object's attributes.
constexpr const char *kMarkedStSearch =
    "SELECT OBJECTID, v.st_minx, v.st_miny, v.st_maxx, v.st_maxy, v.OBJECTID, v.st_entity, "
    "v.st_numpts, v.st_points, v.st_SHAPE$, v.st_rowid FROM (SELECT b.OBJECTID,1 st_SHAPE$ "
    ",b.SHAPE.points as st_points,b.SHAPE.numpts as st_numpts,b.SHAPE.entity as "
    "st_entity,b.SHAPE.minx as st_minx,b.SHAPE.miny as st_miny,b.SHAPE.maxx as "
    "st_maxx,b.SHAPE.maxy as st_maxy,b.SHAPE.minz as st_minz,b.SHAPE.maxz as "
    "st_maxz,b.SHAPE.minm as st_minm,b.SHAPE.maxm as st_maxm,b.SHAPE.area as "
    "st_area$,b.SHAPE.len as st_len$,b.rowid as st_rowid FROM Q_ST b WHERE "
    "QEL.ST_EnvIntersects(b.SHAPE,:5,:6,:7,:8) = 1 AND NOT EXISTS (SELECT /*+ HASH_AJ */ 1 FROM "
    "QEL.D303 WHERE QEL_DELETES_ROW_ID = b.OBJECTID AND DELETED_AT IN (SELECT l.lineage_id FROM "
    "QEL.state_lineages l WHERE l.lineage_name = :lineage_name1 AND l.lineage_id <= :state_id1) "
    "AND QEL_STATE_ID = 0) UNION ALL SELECT a.OBJECTID,2 st_SHAPE$ ,a.SHAPE.points as "
    "st_points,a.SHAPE.numpts as st_numpts,a.SHAPE.entity as st_entity,a.SHAPE.minx as "
    "st_minx,a.SHAPE.miny as st_miny,a.SHAPE.maxx as st_maxx,a.SHAPE.maxy as "
    "st_maxy,a.SHAPE.minz as st_minz,a.SHAPE.maxz as st_maxz,a.SHAPE.minm as "
    "st_minm,a.SHAPE.maxm as st_maxm,a.SHAPE.area as st_area$,a.SHAPE.len as st_len$,a.rowid as "
    "st_rowid FROM QEL.A303 a,QEL.state_lineages SL WHERE "
    "QEL.ST_EnvIntersects(a.SHAPE,:1,:2,:3,:4) = 1 AND NOT EXISTS (SELECT /*+ HASH_AJ */ 1 FROM "
    "QEL.D303 WHERE QEL_DELETES_ROW_ID = a.OBJECTID AND QEL_STATE_ID = a.QEL_STATE_ID AND "
    "DELETED_AT IN (SELECT l.lineage_id FROM QEL.state_lineages l WHERE l.lineage_name = "
    ":lineage_name2 AND "
    "l.lineage_id <= :state_id2) AND QEL_STATE_ID > 0) AND a.QEL_STATE_ID = SL.lineage_id AND "
    "SL.lineage_name = :lineage_name3 AND SL.lineage_id <= :state_id3) v WHERE (OBJECTID > 100)";
constexpr const char *kObjectStSearch =
    "SELECT OBJECTID, v.SHAPE.minx, v.SHAPE.miny, v.SHAPE.maxx, v.SHAPE.maxy, v.OBJECTID, "
    "v.SHAPE.entity, v.SHAPE.numpts FROM (SELECT b.OBJECTID,b.SHAPE FROM Q_ST b WHERE "
    "QEL.ST_EnvIntersects(b.SHAPE,:5,:6,:7,:8) = 1 AND NOT EXISTS (SELECT /*+ HASH_AJ */ 1 FROM "
    "QEL.D303 WHERE QEL_DELETES_ROW_ID = b.OBJECTID AND DELETED_AT IN (SELECT l.lineage_id FROM "
    "QEL.state_lineages l WHERE l.lineage_name = :lineage_name1 AND l.lineage_id <= :state_id1) "
    "AND QEL_STATE_ID = 0) UNION ALL SELECT a.OBJECTID,a.SHAPE FROM QEL.A303 "
    "a,QEL.state_lineages SL WHERE QEL.ST_EnvIntersects(a.SHAPE,:1,:2,:3,:4) = 1 AND "
    "NOT EXISTS (SELECT /*+ HASH_AJ */ 1 FROM QEL.D303 WHERE QEL_DELETES_ROW_ID = a.OBJECTID AND "
    "QEL_STATE_ID = a.QEL_STATE_ID AND DELETED_AT IN (SELECT l.lineage_id FROM QEL.state_lineages "
    "l WHERE "
    "l.lineage_name = :lineage_name2 AND l.lineage_id <= :state_id2) AND QEL_STATE_ID > 0) AND "
    "a.QEL_STATE_ID = SL.lineage_id AND SL.lineage_name = :lineage_name3 AND SL.lineage_id <= "
    ":state_id3) v WHERE (OBJECTID > 100 AND SHAPE IS NOT NULL)";

// A versioned search finds exactly the rows of the state whose envelope
// meets the window, whatever branch they come from: base rows 101..106
// along the diagonal, of which state 1 of lineage 78 deletes 102 and which
// it extends by the adds rows 201 (near the origin), 202 (far off) and
// 203 (on top of the deleted row), all written through the library's
// insert streams. Each window's rows are worked out from the rectangles
// themselves. Items and where text that leave the shape alone read the
// clause's marked rows; the shape among the host's items, or a where text
// that names it, reads the shape objects; with the shape among the items
// each row comes with its own rectangle; a shape filter of the window's
// rectangle (the rows are rectangles too) reads and tests the points, and
// finds the same rows; in spatial order the same rows come.
TEST_F(QueryLayerTest, AVersionedStSearchSeesTheStatesRows) {
  SE_LayerRecord *layer = nullptr;
  SE_Registration reg{};
  S_version_q_st(conn(), &layer, &reg);
  if (HasFatalFailure()) return;
  S_OwnRows own{conn()};
  struct Row {
    int32_t id;
    double minx, miny, maxx, maxy;
    bool base, visible;
  };
  std::vector<Row> rows;
  for (int i = 1; i <= 6; i++)
    rows.push_back({100 + i, 10.0 * i, 10.0 * i, 10.0 * i + 5, 10.0 * i + 5, true, i != 2});
  rows.push_back({201, 1, 1, 4, 4, false, true});
  rows.push_back({202, 500, 500, 510, 510, false, true});
  rows.push_back({203, 19, 19, 24, 24, false, true});
  std::vector<std::unique_ptr<sttest::Feature>> shapes;
  for (const Row &r : rows) {
    shapes.push_back(std::make_unique<sttest::Feature>());
    ASSERT_EQ(compressed_rectangle(shapes.back().get(), layer, {r.minx, r.miny, r.maxx, r.maxy}),
              0);
    write_shape_rows(conn(), layer, reg, r.base ? 0 : 1, r.id, {shapes.back().get()});
    if (HasFatalFailure()) return;
  }
  repotest::exec(
      conn(),
      u"INSERT INTO d303 (deleted_at, qel_deletes_row_id, qel_state_id) VALUES (1, 102, 0)");
  dbtest::OneVersionedTable version(u"Q_ST", kStLayer, u"OBJECTID", u"SHAPE", 1, 78);
  const struct {
    const char *name;
    double minx, miny, maxx, maxy;
  } windows[] = {{"the lower rows and the added ones", 0, 0, 32, 32},
                 {"the deleted row's place, taken by an added row", 18, 18, 26, 26},
                 {"an added row alone", 2, 2, 3, 3},
                 {"the far added row's corner", 510, 510, 600, 600},
                 {"corners of an added and a base row", 4, 4, 10, 10},
                 {"between the rows", 46, 33, 49, 39},
                 {"the upper base rows", 55, 55, 100, 100},
                 {"everything", -100, -100, 1000, 1000}};
  // The selects, each with the form its statement takes and its golden
  // text (for the first window, without filter, in no order).
  const struct {
    const char *name;
    std::vector<std::u16string> columns;
    std::u16string where;
    bool filtered, marked;
    const char *golden;
  } selects[] = {
      {"the marked rows", {u"OBJECTID"}, u"OBJECTID > 100", false, true, nullptr},
      {"the marked rows' points tested",
       {u"OBJECTID"},
       u"OBJECTID > 100",
       true,
       true,
       kMarkedStSearch},
      {"the shape among the items",
       {u"OBJECTID", u"SHAPE"},
       u"OBJECTID > 100",
       false,
       false,
       nullptr},
      {"the shape among the items, tested",
       {u"OBJECTID", u"SHAPE"},
       u"OBJECTID > 100",
       true,
       false,
       nullptr},
      {"a where text that names the shape",
       {u"OBJECTID"},
       u"OBJECTID > 100 AND SHAPE IS NOT NULL",
       false,
       false,
       kObjectStSearch},
  };
  const int32_t spatial[] = {kSortSpatial};
  for (const auto &w : windows)
    for (const auto &c : selects)
      for (int16_t order : {0, 1}) {
        SCOPED_TRACE(w.name);
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(order ? "in spatial order" : "in no order");
        std::set<int32_t> expected;
        for (const Row &r : rows)
          if (r.visible && r.minx <= w.maxx && r.maxx >= w.minx && r.miny <= w.maxy &&
              r.maxy >= w.miny)
            expected.insert(r.id);
        ASSERT_EQ(S_small_batch_stream(&stream_, conn()), 0);
        Description d{.columns = c.columns, .tables = {u"Q_ST"}, .where = c.where};
        ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), &version.select, nullptr, nullptr),
                  0)
            << repotest::utf8(stream_->extended_error.message);
        int16_t count = 0;
        SE_COLUMN_DEFW *defs = nullptr;
        ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr, nullptr), 0);
        auto sys = [](double v) { return int64_t((v + 1000) * 1000 + 0.5); };
        const int64_t window[4] = {sys(w.minx), sys(w.miny), sys(w.maxx), sys(w.maxy)};
        sttest::Feature rect;
        ASSERT_EQ(compressed_rectangle(&rect, layer, {w.minx, w.miny, w.maxx, w.maxy}), 0);
        std::vector<SE_FILTERW> filters = shape_filter(&rect, KVR_SM_INTERSECT, 1);
        EXPECT_EQ(
            DB_stream_set_spatial_constraints(stream_, c.filtered ? 1 : 0,
                                              c.filtered ? filters.data() : nullptr, window, 0),
            0);
        ASSERT_EQ(DB_stream_set_sort_order(stream_, order, spatial), 0);
        EXPECT_EQ(DB_stream_execute_query(stream_, 0, 0, &version.select, nullptr), 0)
            << repotest::utf8(stream_->extended_error.message)
            << repotest::utf8(stream_->extended_error.detail);
        dbsearch::SearchState *state = dbsearch::search_state(stream_);
        ASSERT_TRUE(state && state->sda && state->sda->sql_text);
        EXPECT_EQ(state->marked, c.marked) << repotest::utf8(state->sda->sql_text);
        if (c.golden && order == 0 && &w == &windows[0]) {
          EXPECT_EQ(one_blank(state->sda->sql_text), c.golden);
          // Both branches keep their rows by anti-joins against the delete
          // records that the server plans as joins even with its hash
          // memory at the floor, never as the NOT of a subplan.
          std::string text = one_blank(state->sda->sql_text);
          const std::pair<std::string, std::string> values[] = {{":lineage_name1", "78"},
                                                                {":lineage_name2", "78"},
                                                                {":lineage_name3", "78"},
                                                                {":state_id1", "1"},
                                                                {":state_id2", "1"},
                                                                {":state_id3", "1"},
                                                                {":1", "0.5"},
                                                                {":2", "0.5"},
                                                                {":3", "9.5"},
                                                                {":4", "9.5"},
                                                                {":5", "0.5"},
                                                                {":6", "0.5"},
                                                                {":7", "9.5"},
                                                                {":8", "9.5"}};
          for (const auto &[bind, value] : values)
            for (size_t at; (at = text.find(bind)) != std::string::npos;)
              text.replace(at, bind.size(), value);
          std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(text);
          ASSERT_EQ(t->ora_error, 0) << t->ora_message << "\n" << text;
          const std::string plan = qeltest::server_plan(
              t->sql, "SET LOCAL work_mem = '64kB'; SET LOCAL search_path = \"QEL\", public");
          size_t joins = 0;
          for (size_t at = 0; (at = plan.find("Anti Join", at)) != std::string::npos; at++) joins++;
          EXPECT_GE(joins, 2u) << plan;
          EXPECT_EQ(plan.find("SubPlan"), std::string::npos) << plan;
        }
        int32_t id = 0;
        sttest::Feature shape;
        void *values[2] = {&id, &shape};
        int16_t indicators[2] = {};
        std::multiset<int32_t> found;
        int rc;
        while ((rc = DB_stream_fetch_row(stream_, 0, values, indicators, nullptr, nullptr)) == 0) {
          found.insert(id);
          if (c.columns.size() == 1) continue;
          KvrShapeEnvelope e{};
          shape.coordref = layer->coordref;
          ASSERT_EQ(KvrShapeGetExtent(&shape, &e), 0) << id;
          for (const Row &r : rows) {
            if (r.id != id) continue;
            EXPECT_EQ(std::vector<double>({e.minx, e.miny, e.maxx, e.maxy}),
                      std::vector<double>({r.minx, r.miny, r.maxx, r.maxy}))
                << id;
          }
        }
        EXPECT_EQ(rc, SE_FINISHED) << repotest::utf8(stream_->extended_error.message);
        EXPECT_EQ(found, std::multiset<int32_t>(expected.begin(), expected.end()));
        EXPECT_EQ(state->whole_reads, 0) << "every rectangle whole in its slot";
        DB_stream_close(stream_, 0, 1);
        stream_->column_defs = nullptr;
        free(defs);
      }
}

// A marked versioned search whose shape filter tests the candidates'
// points reads a points value its fetch slot cut again whole, by the row's
// ROWID from the table its branch marker names: lines of 8,000 points,
// 205 in the base table and 204 in the adds table of state 2 of lineage
// 79 (both written through the library's insert streams), meet the filter
// only past their cut heads and are found, each read whole once; the
// rectangle 206 beside them in the base table stays clear of the filter.
TEST_F(QueryLayerTest, AMarkedVersionedSearchReadsCutPointsFromTheirBranchesTable) {
  SE_LayerRecord *layer = nullptr;
  SE_Registration reg{};
  S_version_q_st(conn(), &layer, &reg);
  if (HasFatalFailure()) return;
  S_OwnRows own{conn()};
  sttest::Feature line, rectangle;
  sttest::make_line(&line, layer->coordref, 8000, false, false);
  ASSERT_EQ(compressed_rectangle(&rectangle, layer, {30, 30, 40, 40}), 0);
  write_shape_rows(conn(), layer, reg, 0, 205, {&line, &rectangle});
  write_shape_rows(conn(), layer, reg, 2, 204, {&line});
  if (HasFatalFailure()) return;
  // The line's last points run along y 8.5 from x 8; its first ones along
  // y 0.5.
  sttest::Feature filter_shape;
  ASSERT_EQ(compressed_rectangle(&filter_shape, layer, {10, 8.2, 20, 8.8}), 0);
  std::vector<SE_FILTERW> filters = shape_filter(&filter_shape, KVR_SM_INTERSECT, 1);
  dbtest::OneVersionedTable version(u"Q_ST", kStLayer, u"OBJECTID", u"SHAPE", 2, 79);
  ASSERT_EQ(S_small_batch_stream(&stream_, conn()), 0);
  Description d{.columns = {u"OBJECTID"}, .tables = {u"Q_ST"}, .where = u"OBJECTID > 100"};
  ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), &version.select, nullptr, nullptr), 0)
      << repotest::utf8(stream_->extended_error.message);
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr, nullptr), 0);
  const int64_t window[4] = {500000, 500000, 2000000, 2000000};  // (-500 -500, 1000 1000)
  EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 1, filters.data(), window, 0), 0);
  EXPECT_EQ(DB_stream_execute_query(stream_, 0, 0, &version.select, nullptr), 0)
      << repotest::utf8(stream_->extended_error.message)
      << repotest::utf8(stream_->extended_error.detail);
  dbsearch::SearchState *state = dbsearch::search_state(stream_);
  ASSERT_TRUE(state && state->sda && state->sda->sql_text);
  EXPECT_TRUE(state->marked) << repotest::utf8(state->sda->sql_text);
  ASSERT_GT(int32_t(line.bytes().size()), state->points_size) << "the line is cut in its slot";
  int32_t id = 0;
  void *values[1] = {&id};
  int16_t indicators[1] = {};
  std::multiset<int32_t> found;
  int rc;
  while ((rc = DB_stream_fetch_row(stream_, 0, values, indicators, nullptr, nullptr)) == 0)
    found.insert(id);
  EXPECT_EQ(rc, SE_FINISHED) << repotest::utf8(stream_->extended_error.message)
                             << repotest::utf8(stream_->extended_error.detail);
  EXPECT_EQ(found, (std::multiset<int32_t>{204, 205}));
  EXPECT_EQ(state->whole_reads, 2) << "each line read whole once";
  DB_stream_close(stream_, 0, 1);
  stream_->column_defs = nullptr;
  free(defs);
}

}  // namespace
}  // namespace querytest

namespace querytest {
namespace {

// ST_GEOMETRY rows with their points: a shape filter tests them and the
// host's shape value receives each found row's shape.
TEST_F(QueryLayerTest, StShapesAreTestedAndHandedOut) {
  SE_LayerRecord *layer = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kStLayer, &layer), 0);
  const struct {
    int id;
    double minx, miny, maxx, maxy;
  } rects[] = {{21, 0, 0, 10, 10}, {22, 20, 20, 30, 30}, {23, 5, 5, 25, 25}};
  for (const auto &r : rects) {
    sttest::Feature f;
    ASSERT_EQ(KvrsShapeInit(&f, layer->coordref), 0);
    KvrShapeEnvelope e{r.minx, r.miny, r.maxx, r.maxy};
    ASSERT_EQ(KvrShapeGenerateRectangle(&f, &e), 0);
    ASSERT_EQ(SES_feature_compress(&f, layer->eflags), 0);
    auto n = [](double v) { return std::to_string(v); };
    std::string sql = "INSERT INTO q_st VALUES (" + std::to_string(r.id) +
                      ", 'st', QEL.ST_GEOMETRY(" + std::to_string(f.entity) + ", 5, " + n(r.minx) +
                      ", " + n(r.miny) + ", " + n(r.maxx) + ", " + n(r.maxy) +
                      ", NULL, NULL, NULL, NULL, 1, 4, 9301, HEXTORAW('" +
                      S_hex(f.compressed, SES_get_compressed_buffer_size(f.compressed)) + "')))";
    repotest::exec(conn(), std::u16string(sql.begin(), sql.end()));
  }
  // The filter: the square (0 0, 10 10); rows 21 and 23 meet it, 22 not.
  sttest::Feature filter_shape;
  ASSERT_EQ(KvrsShapeInit(&filter_shape, layer->coordref), 0);
  KvrShapeEnvelope fe{0, 0, 10, 10};
  ASSERT_EQ(KvrShapeGenerateRectangle(&filter_shape, &fe), 0);
  SE_FILTERW filter{};
  filter.filter_type = SE_SHAPE_FILTER;
  filter.shape = &filter_shape;
  filter.method = KVR_SM_INTERSECT;
  filter.truth = 1;
  // The filter tested on the rows' points, with an attribute column; then
  // the shapes alone handed out (the shape column is read by the search
  // itself, not as an attribute).
  const struct {
    const char *name;
    std::vector<std::u16string> columns;
    std::u16string where;
    bool filtered;
    std::set<int32_t> ids;
  } cases[] = {{"filtered, with OBJECTID", {u"OBJECTID"}, u"OBJECTID > 20", true, {21, 23}},
               {"the shapes alone", {u"SHAPE"}, u"", false, {21, 22, 23}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    DB_StreamSettings settings{};
    settings.array_size = 2;
    settings.attribute_buffer_size = 8192;
    DB_stream_free(stream_);
    free(stream_);
    stream_ = nullptr;
    ASSERT_EQ(DB_stream_init(&stream_, conn(), nullptr, &settings), 0);
    ASSERT_EQ(init(c.columns, {u"Q_ST"}, c.where), 0);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr, nullptr), 0);
    const int64_t window[4] = {500000, 500000, 2000000, 2000000};  // (-500 -500, 1000 1000)
    EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, c.filtered ? 1 : 0, &filter, window, 0),
              0);
    EXPECT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
        << repotest::utf8(stream_->extended_error.message);
    int32_t id = 0;
    sttest::Feature shape;
    void *values[1] = {c.filtered ? static_cast<void *>(&id) : static_cast<void *>(&shape)};
    int16_t indicators[1] = {};
    std::set<int32_t> found;
    int rc;
    while ((rc = DB_stream_fetch_row(stream_, 0, values, indicators, nullptr, nullptr)) == 0) {
      int32_t row = db_search_current_id(stream_);
      found.insert(row);
      if (c.filtered || row < 21) continue;  // rows of other tests carry no points
      EXPECT_EQ(indicators[0], 2);
      EXPECT_EQ(shape.fid, row);
      KvrShapeEnvelope e{};
      shape.coordref = layer->coordref;
      ASSERT_EQ(KvrShapeGetExtent(&shape, &e), 0);
      const auto &r = rects[row - 21];
      EXPECT_EQ(std::vector<double>({e.minx, e.miny, e.maxx, e.maxy}),
                std::vector<double>({r.minx, r.miny, r.maxx, r.maxy}));
    }
    EXPECT_EQ(rc, SE_FINISHED) << repotest::utf8(stream_->extended_error.message)
                               << repotest::utf8(stream_->extended_error.detail);
    std::set<int32_t> ours;
    for (int32_t r : found)
      if (r >= 21) ours.insert(r);
    EXPECT_EQ(ours, c.ids);
    DB_stream_close(stream_, 0, 1);
    stream_->column_defs = nullptr;
    free(defs);
  }
}

// Extent statistics of an ST_GEOMETRY layer by each method, over five
// squares written through the insert stream
// (expect_five_squares_statistics).
TEST_F(QueryLayerTest, ExtentStatisticsOfAnStLayerByEachMethod) {
  SE_LayerRecord *layer = st_layer_table(conn(), kStStatsLayer, u"Q_ST_STATS");
  ASSERT_NE(layer, nullptr);
  const double squares[5][4] = {{10, 10, 20, 20},
                                {150, 50, 160, 60},
                                {190, 150, 210, 160},
                                {350, 250, 360, 260},
                                {500, 500, 510, 510}};
  std::vector<std::unique_ptr<sttest::Feature>> shapes;
  std::vector<COMPRESSED_FEATURE *> rows;
  for (const auto &q : squares) {
    shapes.push_back(std::make_unique<sttest::Feature>());
    ASSERT_EQ(KvrsShapeInit(shapes.back().get(), layer->coordref), 0);
    KvrShapeEnvelope e{q[0], q[1], q[2], q[3]};
    ASSERT_EQ(KvrShapeGenerateRectangle(shapes.back().get(), &e), 0);
    ASSERT_EQ(SES_feature_compress(shapes.back().get(), layer->eflags), 0);
    rows.push_back(shapes.back().get());
  }
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.Q_ST_STATS", &reg), 0);
  write_shape_rows(conn(), layer, reg, 0, 1, rows);
  ASSERT_FALSE(HasFatalFailure());
  SE_WCHAR stats_table[80] = {0};
  db_make_layer_stats_table_name(conn(), stats_table);
  const std::u16string stats(stats_table);
  // Made unless the repository has it already.
  db_execute_ddlsql(conn(),
                    (u"CREATE TABLE " + stats +
                     u" (layer_id INTEGER NOT NULL, version_id INTEGER, total_features INTEGER NOT "
                     u"NULL, total_points INTEGER NOT NULL)")
                        .c_str(),
                    0, DB_EXEC_PLAIN);
  repotest::exec(conn(), u"DELETE FROM " + stats + u" WHERE layer_id = 317");
  repotest::exec(conn(), u"INSERT INTO " + stats +
                             u" (layer_id, version_id, total_features, total_points) VALUES (317, "
                             u"NULL, 100, 700)");
  Description d{.columns = {u"OBJECTID"}, .tables = {u"Q_ST_STATS"}, .where = u"OBJECTID > 0"};
  DB_StreamRecord *s = new_query_stream(conn(), 7, 4096);
  ASSERT_NE(s, nullptr);
  expect_five_squares_statistics(s, d.info());
  free_query_stream(s);
}

}  // namespace
}  // namespace querytest
