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

#include "db_geometry.h"
#include "db_layers.h"
#include "db_registry.h"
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

// The whole search statement of a versioned ST_GEOMETRY layer: the window
// tested in each branch of the version clause (the adds rows by :1 to :4,
// the base rows by :5 to :8) with the branch's version condition; the
// clause stands for the table and the host's where text follows.
constexpr const char *kVersionedStSearch =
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
    ":state_id3) v WHERE (OBJECTID > 100)";

// A versioned search finds exactly the rows of the state whose envelope
// meets the window, whatever branch they come from: base rows 101..106
// along the diagonal, of which state 1 of lineage 78 deletes 102 and which
// it extends by the adds rows 201 (near the origin), 202 (far off) and
// 203 (on top of the deleted row). Each window's rows are worked out
// from the rectangles themselves; with the shape among the host's items
// each row comes with its own rectangle, and in spatial order the same
// rows come.
TEST_F(QueryLayerTest, AVersionedStSearchSeesTheStatesRows) {
  SE_LayerRecord *layer = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kStLayer, &layer), 0);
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
  auto st = [&](const Row &r, std::u16string *out) {
    sttest::Feature f;
    ASSERT_EQ(KvrsShapeInit(&f, layer->coordref), 0);
    KvrShapeEnvelope e{r.minx, r.miny, r.maxx, r.maxy};
    ASSERT_EQ(KvrShapeGenerateRectangle(&f, &e), 0);
    ASSERT_EQ(SES_feature_compress(&f, layer->eflags), 0);
    auto n = [](double v) { return std::to_string(v); };
    std::string t = "QEL.ST_GEOMETRY(" + std::to_string(f.entity) + ", 5, " + n(r.minx) + ", " +
                    n(r.miny) + ", " + n(r.maxx) + ", " + n(r.maxy) +
                    ", NULL, NULL, NULL, NULL, 1, 4, 9301, HEXTORAW('" +
                    S_hex(f.compressed, SES_get_compressed_buffer_size(f.compressed)) + "'))";
    *out = std::u16string(t.begin(), t.end());
  };
  auto number = [](int v) {
    std::string t = std::to_string(v);
    return std::u16string(t.begin(), t.end());
  };
  if (repotest::query(
          conn(), u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'STATE_LINEAGES'") == "0")
    repotest::exec(conn(),
                   u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id "
                   u"INTEGER NOT NULL)");
  for (const char16_t *sql :
       {u"CREATE TABLE a303 (objectid INTEGER, name VARCHAR2(20), shape QEL.ST_GEOMETRY, "
        u"qel_state_id INTEGER)",
        u"CREATE TABLE d303 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
        u"qel_state_id INTEGER NOT NULL)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (78, 0)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (78, 1)",
        u"INSERT INTO d303 VALUES (1, 102, 0)"})
    repotest::exec(conn(), sql);
  for (const Row &r : rows) {
    std::u16string shape;
    st(r, &shape);
    if (HasFatalFailure()) return;
    repotest::exec(
        conn(), r.base
                    ? u"INSERT INTO q_st VALUES (" + number(r.id) + u", 'v', " + shape + u")"
                    : u"INSERT INTO a303 VALUES (" + number(r.id) + u", 'v', " + shape + u", 1)");
  }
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
  const std::vector<std::u16string> column_lists[] = {{u"OBJECTID"}, {u"OBJECTID", u"SHAPE"}};
  const int32_t spatial[] = {kSortSpatial};
  bool golden_seen = false;
  for (const auto &w : windows)
    for (const auto &columns : column_lists)
      for (int16_t order : {0, 1}) {
        SCOPED_TRACE(w.name);
        SCOPED_TRACE(columns.size() == 2 ? "with the shape" : "without the shape");
        SCOPED_TRACE(order ? "in spatial order" : "in no order");
        std::set<int32_t> expected;
        for (const Row &r : rows)
          if (r.visible && r.minx <= w.maxx && r.maxx >= w.minx && r.miny <= w.maxy &&
              r.maxy >= w.miny)
            expected.insert(r.id);
        ASSERT_EQ(S_small_batch_stream(&stream_, conn()), 0);
        Description d{.columns = columns, .tables = {u"Q_ST"}, .where = u"OBJECTID > 100"};
        ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), &version.select, nullptr, nullptr),
                  0)
            << repotest::utf8(stream_->extended_error.message);
        int16_t count = 0;
        SE_COLUMN_DEFW *defs = nullptr;
        ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &count, &defs, nullptr, nullptr), 0);
        auto sys = [](double v) { return int64_t((v + 1000) * 1000 + 0.5); };
        const int64_t window[4] = {sys(w.minx), sys(w.miny), sys(w.maxx), sys(w.maxy)};
        EXPECT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, window, 0), 0);
        ASSERT_EQ(DB_stream_set_sort_order(stream_, order, spatial), 0);
        EXPECT_EQ(DB_stream_execute_query(stream_, 0, 0, &version.select, nullptr), 0)
            << repotest::utf8(stream_->extended_error.message)
            << repotest::utf8(stream_->extended_error.detail);
        dbsearch::SearchState *state = dbsearch::search_state(stream_);
        ASSERT_TRUE(state && state->sda && state->sda->sql_text);
        if (columns.size() == 1 && order == 0 && !golden_seen) {
          golden_seen = true;
          EXPECT_EQ(one_blank(state->sda->sql_text), kVersionedStSearch);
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
          if (columns.size() == 1) continue;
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
        DB_stream_close(stream_, 0, 1);
        stream_->column_defs = nullptr;
        free(defs);
      }
  repotest::exec(conn(), u"DELETE FROM q_st WHERE objectid > 100");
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

}  // namespace
}  // namespace querytest
