// Spatial searches against the real server beyond the plain window: a
// feature longer than its fetch slot read whole through the connection's
// points-only cursor cache, layers of points searched through their grid
// rows alone, versioned searches, auto-logged rows, extent statistics and
// the connection's cached search statements.
#include <array>
#include <initializer_list>

#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_raster.h"
#include "query_internal.h"
#include "search_fixture.h"

namespace writetest {
namespace {

// The repository's layer statistics table with a row of (layer id, total
// features, total points) per entry.
void S_layer_stats(DB_ConnectionRecord *conn, std::initializer_list<std::array<int32_t, 3>> rows) {
  SE_WCHAR table[80] = {0};
  db_make_layer_stats_table_name(conn, table);
  const std::u16string stats(table);
  repotest::exec(conn, u"CREATE TABLE " + stats +
                           u" (layer_id INTEGER NOT NULL, version_id INTEGER, "
                           u"total_features INTEGER NOT NULL, total_points INTEGER NOT NULL)");
  for (const auto &r : rows)
    repotest::exec(conn, u"INSERT INTO " + stats + u" VALUES (" + S16(r[0]) + u", NULL, " +
                             S16(r[1]) + u", " + S16(r[2]) + u")");
}

// A feature whose points do not fit a row of the fetch arrays is read whole
// by its feature id, for the shape test and for the host alike.
TEST_F(Search, AFeatureLongerThanItsFetchSlotIsReadWhole) {
  make_layer(61, DB_STORAGE_QELBINARY | 0x1e, 100);
  std::u16string table = u"T61";
  SE_Registration reg = registration(61, owner(), table, 4);
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  DB_StreamRecord *w = open_stream(61, 10);
  ASSERT_EQ(DB_stream_init_insert_table(w, table.c_str(), &reg, 0, 2, names, nullptr), 0);
  ASSERT_EQ(DB_stream_init_array_insert(w, 2, defs, 1), 0);
  // A spiral of 40,000 vertices around (250 250), reaching out 120 (a few
  // bytes each when compressed), and a small square.
  std::vector<KvrShapePoint> pts;
  for (int i = 0; i < 40000; i++) {
    double a = i * 0.01, r = 1 + i * 0.003;
    pts.push_back({250 + r * std::cos(a), 250 + r * std::sin(a)});
  }
  Feature line, square;
  ASSERT_EQ(KvrsShapeInit(&line, layer(61)->coordref), 0);
  ASSERT_EQ(KvrShapeGenerateSimpleLine(&line, int32_t(pts.size()), 1, nullptr, pts.data(), nullptr,
                                       nullptr),
            0);
  ASSERT_EQ(SES_feature_compress(&line, layer(61)->eflags), 0);
  ASSERT_GT(SES_get_compressed_buffer_size(line.compressed), 65536) << "longer than any fetch slot";
  rectangle(&square, layer(61), {140, 140, 150, 150});
  for (int32_t i : {1, 2}) {
    Row row(2);
    row.set_int(0, i);
    row.set_value(1, i == 1 ? static_cast<void *>(&line) : static_cast<void *>(&square));
    ASSERT_EQ(DB_stream_execute_insert_table(w, row.indicators.data(), row.values.data(), 1, 0), 0)
        << utf8(w->extended_error.message);
  }
  ASSERT_EQ(DB_stream_flush_buffered_inserts(w), 0) << utf8(w->extended_error.message);
  Feature filter_shape;
  rectangle(&filter_shape, layer(61), {130, 130, 250, 250});
  SE_FILTERW f{};
  f.filter_type = SE_SHAPE_FILTER;
  f.shape = &filter_shape;
  f.method = KVR_SM_INTERSECT;
  f.truth = 1;
  querytest::Description d{.columns = {u"SHAPE"}, .tables = {table}};
  std::vector<SE_FILTERW> filters = {f};
  DB_StreamRecord *s = search_stream(d, system_window(layer(61), {0, 0, 1000, 1000}), &filters, 10);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  Feature shape;
  void *values[1] = {&shape};
  int16_t indicators[1] = {};
  std::map<int32_t, int32_t> points;  // feature id -> point count handed out
  int rc;
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0)
    points[shape.fid] = shape.numofpts;
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
  // Both meet the filter square (the spiral passes through it).
  EXPECT_EQ(points, (std::map<int32_t, int32_t>{{line.fid, 40000}, {square.fid, 5}}));
  EXPECT_EQ(dbsearch::search_state(s)->whole_reads, 1)
      << "the long value read once for its test and hand-out";
  // A new execution reads it again, once.
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  points.clear();
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0)
    points[shape.fid] = shape.numofpts;
  EXPECT_EQ(rc, SE_FINISHED);
  EXPECT_EQ(points, (std::map<int32_t, int32_t>{{line.fid, 40000}, {square.fid, 5}}));
  EXPECT_EQ(dbsearch::search_state(s)->whole_reads, 1);
  // The whole read's statement is the connection's, kept for the layer in
  // its points-only cursor cache and prepared once for both executions.
  const DB_PointsOnlyCursor *entry = nullptr;
  for (int32_t i = 0; conn()->ptsonly_cache && i < conn()->ptsonly_cache_entries; i++)
    if (conn()->ptsonly_cache[i].layer_id == 61) entry = &conn()->ptsonly_cache[i];
  ASSERT_NE(entry, nullptr) << "an entry for the layer";
  ASSERT_NE(entry->feature_sda.stmthp, nullptr);
  EXPECT_EQ(entry->in_use, 1);
  const OCIStmt *kept = entry->feature_sda.stmthp;
  const int32_t hits = entry->hits, held = conn()->held_cursors;
  end_search(s);
  // Another stream's search of the layer reads the long value through the
  // same statement.
  s = search_stream(d, system_window(layer(61), {0, 0, 1000, 1000}), &filters, 10);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  points.clear();
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0)
    points[shape.fid] = shape.numofpts;
  EXPECT_EQ(rc, SE_FINISHED);
  EXPECT_EQ(points, (std::map<int32_t, int32_t>{{line.fid, 40000}, {square.fid, 5}}));
  EXPECT_EQ(entry->feature_sda.stmthp, kept) << "not prepared again";
  EXPECT_GT(entry->hits, hits);
  EXPECT_LE(conn()->held_cursors, held) << "no further statement held for the whole read";
  end_search(s);
  // A plain query of the layer whose points slots cut the long value reads
  // it again through the same entry's points statement, prepared on its
  // first use beside the search's.
  DB_StreamRecord *q = querytest::new_query_stream(conn(), 2, 2 * 256);
  querytest::Description plain{.columns = {u"ID", u"SHAPE"}, .tables = {table}, .where = u"ID > 0"};
  ASSERT_EQ(DB_stream_init_query_layer(q, plain.info(), nullptr, nullptr, nullptr), 0)
      << utf8(q->extended_error.message);
  int16_t count = 0;
  SE_COLUMN_DEFW *described = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(q, nullptr, &count, &described, nullptr, nullptr), 0);
  ASSERT_EQ(DB_stream_execute_query(q, 0, 0, nullptr, nullptr), 0)
      << utf8(q->extended_error.message);
  int32_t id = 0;
  void *row[2] = {&id, &shape};
  int16_t row_ind[2] = {};
  points.clear();
  while ((rc = DB_stream_fetch_row(q, 0, row, row_ind, nullptr, nullptr)) == 0)
    points[id] = shape.numofpts;
  EXPECT_EQ(rc, SE_FINISHED) << utf8(q->extended_error.message);
  EXPECT_EQ(points, (std::map<int32_t, int32_t>{{1, 40000}, {2, 5}}));
  EXPECT_EQ(q->feature_fetch.points_only_reads, 1);
  EXPECT_NE(entry->points_sda.stmthp, nullptr);
  EXPECT_EQ(entry->feature_sda.stmthp, kept);
  querytest::free_query_stream(q);
}

// Writes each shape into T<id> (ID from 1) through an insert stream; the
// feature ids given, in order.
std::vector<int32_t> S_write_shapes(const std::u16string &owner, DB_StreamRecord *w,
                                    const std::u16string &table, int32_t id,
                                    const std::vector<Feature *> &shapes) {
  SE_Registration reg = registration(id, owner, table, 4);
  const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
  SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
  EXPECT_EQ(DB_stream_init_insert_table(w, table.c_str(), &reg, 0, 2, names, nullptr), 0);
  EXPECT_EQ(DB_stream_init_array_insert(w, 2, defs, 1), 0);
  for (size_t i = 0; i < shapes.size(); i++) {
    Row row(2);
    row.set_int(0, int32_t(i + 1));
    row.set_value(1, shapes[i]);
    EXPECT_EQ(DB_stream_execute_insert_table(w, row.indicators.data(), row.values.data(), 1, 0), 0)
        << utf8(w->extended_error.message);
  }
  EXPECT_EQ(DB_stream_flush_buffered_inserts(w), 0) << utf8(w->extended_error.message);
  std::vector<int32_t> fids;
  for (Feature *f : shapes) fids.push_back(f->fid);
  return fids;
}

// Feature id -> point count of the shapes a search of the shape column
// alone hands out, each tested against a filter square first.
std::map<int32_t, int32_t> S_found_points(DB_StreamRecord *s) {
  std::map<int32_t, int32_t> points;
  Feature shape;
  void *values[1] = {&shape};
  int16_t indicators[1] = {};
  int rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
  EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
  while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0)
    points[shape.fid] = shape.numofpts;
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
  return points;
}

// A shape exactly as long as its fetch slot is whole as it came; an OGC WKB
// value longer than the longest slot (64 KB) is read whole through its
// locator, for the shape test and for the host alike.
TEST_F(Search, AShapeFillingItsSlotOrLongerThanAnySlotComesWhole) {
  Feature filter_shape;
  SE_FILTERW f{};
  f.filter_type = SE_SHAPE_FILTER;
  f.shape = &filter_shape;
  f.method = KVR_SM_INTERSECT;
  f.truth = 1;
  // A compressed line of exactly 8192 bytes (the smallest slot) on a binary
  // layer: a spiral of 2627 vertices whose last one is moved off to make up
  // the size.
  make_layer(65, DB_STORAGE_QELBINARY | 0x1e, 100);
  std::vector<KvrShapePoint> pts;
  for (int i = 0; i < 2627; i++) {
    double a = i * 0.01, r = 1 + i * 0.01;
    pts.push_back({250 + r * std::cos(a), 250 + r * std::sin(a)});
  }
  pts.back().x += 10;
  pts.back().y += 1000;
  Feature line, square;
  ASSERT_EQ(KvrsShapeInit(&line, layer(65)->coordref), 0);
  ASSERT_EQ(
      KvrShapeGenerateLine(&line, int32_t(pts.size()), 1, nullptr, pts.data(), nullptr, nullptr),
      0);
  ASSERT_EQ(SES_feature_compress(&line, layer(65)->eflags), 0);
  ASSERT_EQ(SES_get_compressed_buffer_size(line.compressed), 8192);
  const int32_t line_points = line.numofpts;
  rectangle(&square, layer(65), {140, 140, 150, 150});
  std::vector<int32_t> fids =
      S_write_shapes(owner(), open_stream(65, 10), u"T65", 65, {&line, &square});
  rectangle(&filter_shape, layer(65), {130, 130, 400, 400});
  querytest::Description d{.columns = {u"SHAPE"}, .tables = {u"T65"}};
  std::vector<SE_FILTERW> filters = {f};
  DB_StreamRecord *s =
      search_stream(d, system_window(layer(65), {0, 0, 1000, 1000}), &filters, 10, 0,
                    [](DB_StreamRecord *t) { t->stream_settings.points_buffer_size = 8192; });
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(S_found_points(s), (std::map<int32_t, int32_t>{{fids[0], line_points}, {fids[1], 5}}));
  EXPECT_EQ(dbsearch::search_state(s)->points_size, 8192);
  EXPECT_EQ(dbsearch::search_state(s)->whole_reads, 0) << "nothing was cut";
  end_search(s);

  // A WKB polygon of 6000 vertices (96 KB of WKB) and a small square.
  make_layer(66, DB_STORAGE_OGCWKB | 0x1e, 100);
  std::vector<KvrShapePoint> ring;
  for (int i = 0; i < 6000; i++) {
    double a = 2 * M_PI * i / 6000;
    ring.push_back({250 + 100 * std::cos(a), 250 + 100 * std::sin(a)});
  }
  ring.push_back(ring.front());
  Feature polygon, small;
  ASSERT_EQ(KvrsShapeInit(&polygon, layer(66)->coordref), 0);
  ASSERT_EQ(KvrShapeGeneratePolygon(&polygon, int32_t(ring.size()), 1, nullptr, ring.data(),
                                    nullptr, nullptr),
            0);
  ASSERT_EQ(SES_feature_compress(&polygon, layer(66)->eflags), 0);
  const int32_t polygon_points = polygon.numofpts;
  rectangle(&small, layer(66), {140, 140, 150, 150});
  fids = S_write_shapes(owner(), open_stream(66, 10), u"T66", 66, {&polygon, &small});
  ASSERT_GT(number_of(u"LENGTH(points)", u"FROM f66 WHERE fid = " + S16(fids[0])), 65536.0);
  Feature filter66;
  rectangle(&filter66, layer(66), {130, 130, 400, 400});
  f.shape = &filter66;
  for (bool filtered : {true, false}) {
    SCOPED_TRACE(filtered ? "shape filter" : "shape selected only");
    // The selection's one entry stands for the first table.
    querytest::Description q{.columns = {u"SHAPE"}, .tables = {u"T66"}};
    std::vector<SE_FILTERW> by_shape = {f};
    s = search_stream(q, system_window(layer(66), {0, 0, 1000, 1000}),
                      filtered ? &by_shape : nullptr, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(S_found_points(s),
              (std::map<int32_t, int32_t>{{fids[0], polygon_points}, {fids[1], 5}}));
    EXPECT_EQ(dbsearch::search_state(s)->whole_reads, 1)
        << "the long value read once for its test and hand-out";
    end_search(s);
  }
}

TEST_F(Search, APointLayersSearchesFindExactlyThePointsInTheirWindow) {
  // Points over [0, 600); the layer holds points only, so its searches take
  // the points plans: 10 for the shape alone, 11 with attribute columns.
  make_layer(44, DB_STORAGE_QELBINARY | 0x2, 20, 200);
  Lcg g{44};
  std::vector<Env> points;
  for (int i = 0; i < 250; i++) {
    double x = 600 * g.next(), y = 600 * g.next();
    points.push_back({x, y, x, y});
  }
  std::vector<Inserted> all = insert(44, points);
  const struct {
    const char *name;
    const char16_t *column, *where;
    int32_t plan;
  } plans[] = {{"shape alone", u"SHAPE", u"", DB_PLAN_POINTS_SEARCH},
               {"with attributes", u"ID", u"ID > 0", DB_PLAN_POINTS_SEARCH_ATTR},
               {"shape with a where clause", u"SHAPE", u"ID > 0", DB_PLAN_POINTS_SEARCH_ATTR}};
  for (const auto &p : plans) {
    SCOPED_TRACE(p.name);
    for (const Env &w :
         {Env{100, 100, 250, 180}, Env{0, 0, 650, 650}, Env{333.5, 12.25, 334.5, 900}}) {
      SCOPED_TRACE(std::to_string(w.minx) + "," + std::to_string(w.miny));
      std::vector<int64_t> sw = system_window(layer(44), w);
      querytest::Description d{.columns = {p.column}, .tables = {u"T44"}, .where = p.where};
      DB_StreamRecord *s = search_stream(d, sw);
      ASSERT_NE(s, nullptr);
      // Feature ids were given in ID order: the shape's id is the row's.
      EXPECT_EQ(S_searched_ids(s, 0, nullptr), S_sorted(brute_force(all, sw)));
      EXPECT_EQ(s->query.plan, p.plan);
      end_search(s);
    }
  }
  // Each point handed out is the one written, taken from its grid row.
  querytest::Description d{.columns = {u"SHAPE"}, .tables = {u"T44"}};
  DB_StreamRecord *s = search_stream(d, system_window(layer(44), {0, 0, 650, 650}));
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  std::map<int32_t, const Inserted *> by_fid;
  for (const Inserted &f : all) by_fid[f.id] = &f;  // feature ids were given in ID order
  Feature shape;
  void *values[1] = {&shape};
  int16_t indicators[1] = {};
  int rc, rows = 0;
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
    rows++;
    ASSERT_EQ(indicators[0], 2);
    ASSERT_EQ(by_fid.count(shape.fid), 1u) << shape.fid;
    const Inserted &f = *by_fid[shape.fid];
    EXPECT_EQ(shape.entity, KVR_ENTITY_POINT);
    EXPECT_EQ(shape.numofpts, 1);
    EXPECT_EQ(shape.points[0].x, f.maxx);
    EXPECT_EQ(shape.points[0].y, f.maxy);
  }
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
  EXPECT_EQ(rows, 250);
  EXPECT_EQ(s->query.plan, DB_PLAN_POINTS_SEARCH);
  end_search(s);
}

// A layer of points in spatial order: its points come by their grid cells,
// alone (plan 10) and with attribute columns (plan 11), each point once.
TEST_F(Search, PointsInSpatialOrderComeByTheirCells) {
  make_layer(45, DB_STORAGE_QELBINARY | 0x2, 20, 200);
  Lcg g{45};
  std::vector<Env> points;
  for (int i = 0; i < 120; i++) {
    double x = 600 * g.next(), y = 600 * g.next();
    points.push_back({x, y, x, y});
  }
  std::vector<Inserted> all = insert(45, points);
  const auto cells = S_first_cells(conn(), 45);
  const struct {
    const char *name;
    const char16_t *column, *where;
    int32_t plan;
  } plans[] = {{"shape alone", u"SHAPE", u"", DB_PLAN_POINTS_SEARCH},
               {"with attributes", u"ID", u"ID > 0", DB_PLAN_POINTS_SEARCH_ATTR}};
  for (const auto &p : plans) {
    SCOPED_TRACE(p.name);
    for (const Env &w : {Env{0, 0, 650, 650}, Env{100, 100, 250, 380}}) {
      std::vector<int64_t> sw = system_window(layer(45), w);
      querytest::Description d{.columns = {p.column}, .tables = {u"T45"}, .where = p.where};
      DB_StreamRecord *s = search_stream(d, sw);
      ASSERT_NE(s, nullptr);
      const int32_t kinds[] = {kSortSpatial};
      ASSERT_EQ(DB_stream_set_sort_order(s, 1, kinds), 0);
      // Feature ids were given in ID order: the shape's id is the row's.
      std::vector<int32_t> ids = S_handed_out_ids(s, 0, nullptr);
      EXPECT_TRUE(S_in_cell_order(ids, cells));
      EXPECT_EQ(s->query.plan, p.plan);
      std::sort(ids.begin(), ids.end());
      EXPECT_EQ(ids, S_sorted(brute_force(all, sw)));
      end_search(s);
    }
  }
}

TEST_F(Search, AVersionedSearchSeesTheStatesRows) {
  // T58's base rows 1..60; state 1 of lineage 77 adds rows 1001..1030 and
  // deletes rows 1 to 10.
  make_layer(58, DB_STORAGE_QELBINARY | 0x1e, 20, 200);
  for (const char16_t *sql :
       {u"CREATE TABLE a58 (id INTEGER, shape INTEGER, qel_state_id INTEGER)",
        u"CREATE TABLE d58 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
        u"qel_state_id INTEGER NOT NULL)",
        u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (77, 0)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (77, 1)"})
    repotest::exec(conn(), sql);
  std::vector<Inserted> base = insert(58, S_rectangles(60, 58));
  std::vector<Inserted> added = insert(58, S_rectangles(30, 580), u"T", 1, 1001);
  for (int32_t id = 1; id <= 10; id++)
    repotest::exec(conn(), u"INSERT INTO d58 VALUES (1, " + S16(id) + u", 0)");
  ASSERT_EQ(count_of(u"FROM t58"), 60) << "the business table holds the base rows only";
  std::vector<Inserted> seen(base.begin() + 10, base.end());
  // The feature id each row's shape column holds.
  std::map<int32_t, int32_t> fid_of;
  for (const char16_t *table : {u"t58", u"a58"})
    for (int32_t id = 1; id <= 1030; id++)
      if (id <= 60 || id > 1000) {
        std::string fid = repotest::query(
            conn(), u"SELECT shape FROM " + std::u16string(table) + u" WHERE id = " + S16(id));
        if (!fid.empty()) fid_of[id] = std::stoi(fid);
      }
  seen.insert(seen.end(), added.begin(), added.end());

  dbtest::OneVersionedTable t58(u"T58", 58, u"ID", u"SHAPE", 1, 77);
  DB_StateSelect &version = t58.select;
  // State 0 of the lineage sees the base rows alone; an execute given a
  // selection with its lineage text takes it.
  dbtest::OneVersionedTable t58_base(u"T58", 58, u"ID", u"SHAPE", 0, 77);
  const SE_WCHAR *kLineage = u"SELECT lineage_id FROM state_lineages WHERE lineage_name = 77";
  version.source_lineage_text = t58_base.select.source_lineage_text = kLineage;
  for (const Env &w : {Env{0, 0, 650, 650}, Env{100, 100, 250, 180}}) {
    SCOPED_TRACE(std::to_string(w.minx) + "," + std::to_string(w.maxx));
    std::vector<int64_t> sw = system_window(layer(58), w);
    std::set<int32_t> expected = brute_force(seen, sw), expected_fids;
    for (int32_t id : expected) expected_fids.insert(fid_of[id]);
    // The attributes of the version's rows, and their shapes alone.
    for (const char16_t *column : {u"ID", u"SHAPE"}) {
      querytest::Description d{.columns = {column}, .tables = {u"T58"}, .where = u"ID > 0"};
      DB_StreamRecord *s = search_stream(d, sw, nullptr, 7, 0, nullptr, &version);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(S_searched_ids(s, 0, &version),
                S_sorted(column[0] == u'I' ? expected : expected_fids));
      EXPECT_NE(
          std::u16string(dbsearch::search_state(s)->sda->sql_text).find(u":source_lineage_name"),
          std::u16string::npos);
      if (column[0] == u'I') {
        EXPECT_EQ(S_searched_ids(s, 0, &t58_base.select), S_sorted(brute_force(base, sw)));
        EXPECT_EQ(S_searched_ids(s, 0, &version), S_sorted(expected));
      }
      end_search(s);
    }
  }
  // In spatial order the version's rows come by the first grid cell of
  // their shapes (the window holds every cell).
  const auto cells = S_first_cells(conn(), 58);
  std::vector<int64_t> sw = system_window(layer(58), {0, 0, 650, 650});
  std::set<int32_t> expected = brute_force(seen, sw);
  for (const char16_t *column : {u"ID", u"SHAPE"}) {
    SCOPED_TRACE("spatial order, " + utf8(column));
    querytest::Description d{.columns = {column}, .tables = {u"T58"}, .where = u"ID > 0"};
    DB_StreamRecord *s = search_stream(d, sw, nullptr, 7, 0, nullptr, &version);
    ASSERT_NE(s, nullptr);
    const int32_t kinds[] = {kSortSpatial};
    ASSERT_EQ(DB_stream_set_sort_order(s, 1, kinds), 0);
    std::vector<int32_t> ids = S_handed_out_ids(s, 0, &version), fids = ids;
    std::set<int32_t> wanted = expected;
    if (column[0] == u'I')
      for (int32_t &f : fids) f = fid_of[f];
    else
      for (wanted.clear(); int32_t id : expected) wanted.insert(fid_of[id]);
    EXPECT_TRUE(S_in_cell_order(fids, cells));
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, S_sorted(wanted));
    end_search(s);
  }
}

TEST_F(Search, AVersionedSdoSearchSeesTheStatesRows) {
  // G48's base rows 1..60; state 1 of lineage 77 adds rows 1001..1030
  // (holding the shapes of rows 31..60) and deletes rows 1 to 10.
  make_sdo_layer(48);
  std::vector<Inserted> base = insert(48, S_rectangles(60, 48), u"G");
  for (const char16_t *sql :
       {u"CREATE TABLE a48 (id INTEGER, shape MDSYS.SDO_GEOMETRY, qel_state_id INTEGER)",
        u"CREATE TABLE d48 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
        u"qel_state_id INTEGER NOT NULL)",
        u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (77, 0)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (77, 1)",
        u"INSERT INTO a48 (id, shape, qel_state_id) SELECT id + 970, shape, 1 FROM g48 WHERE id > "
        u"30",
        u"INSERT INTO d48 SELECT 1, id, 0 FROM g48 WHERE id <= 10"})
    repotest::exec(conn(), sql);
  std::vector<Inserted> seen(base.begin() + 10, base.end());
  for (size_t i = 30; i < 60; i++)
    seen.push_back({base[i].id + 970, base[i].minx, base[i].miny, base[i].maxx, base[i].maxy});
  dbtest::OneVersionedTable g48(u"G48", 48, u"ID", u"SHAPE", 1, 77);
  for (const Env &w : {Env{0, 0, 650, 650}, Env{100, 100, 250, 180}, Env{800, 800, 900, 900}}) {
    SCOPED_TRACE(std::to_string(w.minx) + "," + std::to_string(w.maxx));
    std::vector<int64_t> sw = system_window(layer(48), w);
    querytest::Description d{.columns = {u"ID"}, .tables = {u"G48"}, .where = u"ID > 0"};
    DB_StreamRecord *s = search_stream(d, sw, nullptr, 7, 0, nullptr, &g48.select);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(S_searched_ids(s, 0, &g48.select), S_sorted(brute_force(seen, sw)));
    end_search(s);
  }
  // In spatial order the state's rows come by the lower-left corners of
  // their rectangles; an added row holding a base row's shape comes after
  // it by the host's ORDER BY.
  {
    std::vector<int64_t> sw = system_window(layer(48), {100, 100, 650, 650});
    std::map<int32_t, std::pair<int64_t, int64_t>> corner;
    for (const Inserted &f : seen) corner[f.id] = {f.minx, f.miny};
    std::set<int32_t> found = brute_force(seen, sw);
    std::vector<int32_t> by_corner(found.begin(), found.end());
    std::sort(by_corner.begin(), by_corner.end(), [&](int32_t a, int32_t b) {
      return corner[a] != corner[b] ? corner[a] < corner[b] : a < b;
    });
    ASSERT_GT(by_corner.size(), 10u);
    querytest::Description d{
        .columns = {u"ID"}, .tables = {u"G48"}, .where = u"ID > 0", .by_clause = u"ORDER BY ID"};
    DB_StreamRecord *s = search_stream(d, sw, nullptr, 7, 0, nullptr, &g48.select);
    ASSERT_NE(s, nullptr);
    const int32_t kinds[] = {kSortSpatial};
    ASSERT_EQ(DB_stream_set_sort_order(s, 1, kinds), 0);
    EXPECT_EQ(S_handed_out_ids(s, 0, &g48.select), by_corner);
    EXPECT_NE(
        std::u16string(dbsearch::search_state(s)->sda->sql_text).find(u":source_lineage_name"),
        std::u16string::npos);
    end_search(s);
  }
  // A geodetic layer on a database release that needs the viewport form:
  // the version's rows are filtered through the window's viewport, once,
  // and the same rows are found.
  // The geodetic bit in the LAYERS row too: a cached record read again
  // keeps it.
  repotest::exec(conn(), u"UPDATE layers SET layer_mask = 2 WHERE layer_id = 48");
  SE_LayerRecord *l = layer(48);
  l->layer_mask |= 0x2;
  std::vector<int64_t> sw = system_window(l, {100, 100, 250, 180});
  querytest::Description d{.columns = {u"ID"}, .tables = {u"G48"}, .where = u"ID > 0"};
  DB_StreamRecord *s = search_stream(
      d, sw, nullptr, 7, 0,
      [](DB_StreamRecord *st) { st->dbms_release = st->sqltype.release_index = 11; }, &g48.select);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(S_searched_ids(s, 0, &g48.select), S_sorted(brute_force(seen, sw)));
  const std::u16string sql(dbsearch::search_state(s)->sda->sql_text);
  const std::u16string viewport =
      u"MDSYS.SDO_CS.VIEWPORT_TRANSFORM(MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,"
      u":ordinates1),:srid3)";
  size_t windows = 0;
  for (size_t at = sql.find(viewport); at != std::u16string::npos; at = sql.find(viewport, at + 1))
    windows++;
  EXPECT_EQ(windows, 1u) << utf8(sql);
  end_search(s);
}

TEST_F(Search, AutoLoggedSearchRowsFillTheLog) {
  make_layer(59, DB_STORAGE_QELBINARY | 0x1e, 20);
  std::vector<Inserted> all = insert(59, S_rectangles(80, 59));
  repotest::exec(conn(),
                 u"CREATE TABLE dbtune (keyword NVARCHAR2(32), parameter_name NVARCHAR2(32), "
                 u"config_string NVARCHAR2(2000))");
  std::u16string user_name = conn()->user_name;
  db_wcopy(conn()->user_name, 66, owner().c_str());  // the log files' owner
  ASSERT_EQ(DB_log_init(conn()), SE_SUCCESS);
  std::vector<int64_t> sw = system_window(layer(59), {100, 100, 400, 300});
  std::vector<int32_t> expected = S_sorted(brute_force(all, sw));
  ASSERT_FALSE(expected.empty());
  // A row-id log of the table, filled from a search that does not select
  // the row-id column (it is added to the search's select list) and from
  // one that does; a layer log, with the feature ids the search hands out.
  const struct {
    const char *name;
    const char16_t *log, *column;
    int32_t flags;
  } cases[] = {{"row ids, column added", u".by_shape", u"SHAPE", SE_LOG_ROWID_LOG},
               {"row ids, column selected", u".by_id", u"ID", SE_LOG_ROWID_LOG},
               {"feature ids of a layer log", u".by_layer", u"ID", SE_LOG_LAYER_LOG}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SE_LogFile log{};
    db_wcopy(log.name, DB_LOG_NAME_UNITS, (owner() + c.log).c_str());
    db_wcopy(log.table_name, DB_LOG_NAME_UNITS, (owner() + u".T59").c_str());
    log.flags = SE_LOG_PERSISTENT | c.flags;
    log.registration_id = 59;
    log.registration = registration(59, owner(), u"T59", 4);
    int32_t fd = 0;
    ASSERT_EQ(DB_log_open(conn(), &log, 3, &fd), SE_SUCCESS) << utf8(conn()->xerr.message);
    querytest::Description d{.columns = {c.column}, .tables = {u"T59"}, .where = u"ID > 0"};
    DB_StreamRecord *s = search_stream(d, sw);
    ASSERT_NE(s, nullptr);
    std::vector<int32_t> row_ids;
    S_searched_ids(s, fd, nullptr, &row_ids);
    end_search(s);
    ASSERT_EQ(DB_log_close(conn(), fd), SE_SUCCESS);
    std::sort(row_ids.begin(), row_ids.end());
    std::vector<int32_t> logged = logged_ids(conn(), owner() + c.log);
    EXPECT_EQ(logged, row_ids) << "each handed-out row's id is the logged one";
    // T59's rows were written with feature ids in ID order: the ids agree.
    EXPECT_EQ(logged, expected);
  }
  DB_log_end(conn());
  db_wcopy(conn()->user_name, 66, user_name.c_str());
}

TEST_F(Search, ExtentStatisticsOfAKnownFixture) {
  make_layer(68, DB_STORAGE_QELBINARY | 0x1e, 20);
  // Five squares (5 points each) against a window 0..400 x 0..300 cut into
  // 4 x 3 tiles of 100: in tiles 0 and 1, across tiles 5 and 6, in tile 11,
  // and outside the window.
  insert(68, {{10, 10, 20, 20},
              {150, 50, 160, 60},
              {190, 150, 210, 160},
              {350, 250, 360, 260},
              {500, 500, 510, 510}});
  S_layer_stats(conn(), {{68, 100, 700}});
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T68"}, .where = u"ID > 0"};
  DB_StreamRecord *s = open_stream(0, 7);
  auto run = [&](int32_t flags, std::vector<SE_EXTENT_STATS_ENVP> requests,
                 std::vector<SE_EXTENT_STATS> *out) {
    int32_t n = 0;
    SE_EXTENT_STATS *results = nullptr;
    int rc = DB_stream_calculate_extent_stats(s, d.info(), nullptr, flags, int32_t(requests.size()),
                                              requests.data(), &n, &results);
    if (out) out->assign(results, results + n);
    free(results);
    return rc;
  };
  const SE_EXTENT_STATS_ENVP window{0, 0, 400, 300, 4, 3}, whole{0, 0, 400, 300, 1, 1};
  // Tiled: each square counted in every tile its envelope meets; the same
  // envelope as one tile after it (one search for both).
  std::vector<SE_EXTENT_STATS> tiles;
  ASSERT_EQ(run(0, {window, whole}, &tiles), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(tiles.size(), 13u);
  const int32_t features[12] = {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1};
  for (int i = 0; i < 12; i++) {
    EXPECT_EQ(tiles[size_t(i)].features, features[i]) << "tile " << i;
    EXPECT_EQ(tiles[size_t(i)].points, 5 * features[i]) << "tile " << i;
  }
  EXPECT_NEAR(tiles[0].minx, 0, 1e-9);
  EXPECT_NEAR(tiles[0].maxx, 100, 1e-9);
  EXPECT_NEAR(tiles[3].minx, 300, 1e-9) << "the fourth tile ends the lowest row";
  EXPECT_NEAR(tiles[3].maxy, 100, 1e-9);
  EXPECT_NEAR(tiles[11].maxy, 300, 1e-9);
  EXPECT_EQ(tiles[12].features, 4);
  EXPECT_EQ(tiles[12].points, 20);
  // Tiled without an envelope of the request's own: over the layers'
  // recorded extent (0..1 x 0..1), which every square lies beyond; each is
  // clipped into the last column and row rather than left out.
  ASSERT_EQ(run(0, {{1, 1, 0, 0, 2, 2}}, &tiles), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(tiles.size(), 4u);
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(tiles[size_t(i)].features, i == 3 ? 5 : 0) << "tile " << i;
    EXPECT_EQ(tiles[size_t(i)].points, i == 3 ? 25 : 0) << "tile " << i;
  }
  EXPECT_NEAR(tiles[3].maxx, 1, 1e-9);
  EXPECT_NEAR(tiles[3].maxy, 1, 1e-9);
  // Aggregate: the rows' own points; refined: the count with the stored
  // average of 7 points; quick: the stored totals over the layers' extent.
  const struct {
    const char *name;
    int32_t flags;
    SE_EXTENT_STATS_ENVP request;
    int32_t features, points;
  } methods[] = {{"aggregate", 0, whole, 4, 20},
                 {"refined", 2, whole, 4, 28},
                 {"quick", 1, {1, 1, 0, 0, 1, 1}, 100, 700}};
  for (const auto &m : methods) {
    SCOPED_TRACE(m.name);
    ASSERT_EQ(run(m.flags, {m.request}, &tiles), 0) << utf8(s->extended_error.message);
    ASSERT_EQ(tiles.size(), 1u);
    EXPECT_EQ(tiles[0].features, m.features);
    EXPECT_EQ(tiles[0].points, m.points);
  }
  // Refusals.
  EXPECT_EQ(run(16, {whole}, nullptr), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(run(0, {{0, 0, 400, 300, 0, 1}}, nullptr), SE_INVALID_PARAM_VALUE);
  int32_t n = 0;
  SE_EXTENT_STATS *none = nullptr;
  EXPECT_EQ(DB_stream_calculate_extent_stats(s, d.info(), nullptr, 0, 0, &whole, &n, &none),
            SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(DB_stream_calculate_extent_stats(s, d.info(), nullptr, 0, 1, nullptr, &n, &none),
            SE_INVALID_POINTER);
}

// Extent statistics past the host's and the machine's integers: a window
// of 1.8e19 system units (from -9e15 to 9e15 layer units, 1000 units) is
// cut into tiles without a wrap; 65536 x 65536 tiles are more records
// than an answer counts (-66); an estimate of 4e9 points past the host's
// 32-bit count is refused (-41), not wrapped.
TEST_F(Search, ExtentStatisticsPastTheirIntegers) {
  make_layer(90, DB_STORAGE_QELBINARY | 0x1e, 20);
  insert(90, {{10, 10, 20, 20}, {150, 50, 160, 60}});
  S_layer_stats(conn(), {{90, 1, 2000000000}});
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T90"}, .where = u"ID > 0"};
  DB_StreamRecord *s = open_stream(0, 7);
  auto run = [&](int32_t flags, SE_EXTENT_STATS_ENVP request, std::vector<SE_EXTENT_STATS> *out) {
    int32_t n = 0;
    SE_EXTENT_STATS *results = nullptr;
    int rc =
        DB_stream_calculate_extent_stats(s, d.info(), nullptr, flags, 1, &request, &n, &results);
    out->assign(results, results + n);
    free(results);
    return rc;
  };
  std::vector<SE_EXTENT_STATS> tiles;
  ASSERT_EQ(run(0, {-9e15, 0, 9e15, 300, 2, 1}, &tiles), 0) << utf8(s->extended_error.message);
  ASSERT_EQ(tiles.size(), 2u);
  EXPECT_EQ(tiles[0].features, 0);
  EXPECT_EQ(tiles[1].features, 2) << "both squares lie past the window's middle";
  EXPECT_NEAR(tiles[1].maxx, 9e15, 1);
  EXPECT_EQ(run(0, {0, 0, 400, 300, 65536, 65536}, &tiles), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(run(2, {0, 0, 400, 300, 1, 1}, &tiles), SE_VALUE_TOO_LARGE) << "refined";
}

// A query of two tables: each is counted alone, with the host's where
// clause, over its own layer, and the counts of both fall into one list of
// tiles over the first table's layer (a query joining the two would count
// each pair of rows, or refuse the where clause's ambiguous ID).
TEST_F(Search, ExtentStatisticsCountEachTableOfTheQueryAlone) {
  make_layer(88, DB_STORAGE_QELBINARY | 0x1e, 20);
  make_layer(89, DB_STORAGE_QELBINARY | 0x1e, 20);
  insert(88, {{10, 10, 20, 20}, {250, 50, 260, 60}});
  insert(89, {{30, 30, 40, 40}, {150, 150, 160, 160}, {350, 250, 360, 260}});
  S_layer_stats(conn(), {{88, 10, 70}, {89, 20, 100}});
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T88", u"T89"}, .where = u"ID > 0"};
  DB_StreamRecord *s = open_stream(0, 7);
  const SE_EXTENT_STATS_ENVP halves{0, 0, 400, 300, 2, 1}, whole{0, 0, 400, 300, 1, 1};
  const struct {
    const char *name;
    int32_t flags;
    SE_EXTENT_STATS_ENVP request;
    std::vector<int32_t> features, points;
  } cases[] = {{"tiled", 0, halves, {3, 2}, {15, 10}},
               {"aggregate", 0, whole, {5}, {25}},
               {"refined", 2, whole, {5}, {2 * 7 + 3 * 5}},
               {"quick", 1, {1, 1, 0, 0, 1, 1}, {30}, {170}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t n = 0;
    SE_EXTENT_STATS *results = nullptr;
    ASSERT_EQ(DB_stream_calculate_extent_stats(s, d.info(), nullptr, c.flags, 1, &c.request, &n,
                                               &results),
              0)
        << utf8(s->extended_error.message);
    std::vector<int32_t> features, points;
    for (int32_t i = 0; i < n; i++)
      features.push_back(results[i].features), points.push_back(results[i].points);
    free(results);
    EXPECT_EQ(features, c.features);
    EXPECT_EQ(points, c.points);
  }
}

// The same statistics of an SDO_GEOMETRY layer, by each method
// (expect_five_squares_statistics): its searched rows give their envelopes
// and point counts as a feature table's do.
TEST_F(Search, ExtentStatisticsOfAnSdoLayer) {
  make_sdo_layer(87);
  insert(87,
         {{10, 10, 20, 20},
          {150, 50, 160, 60},
          {190, 150, 210, 160},
          {350, 250, 360, 260},
          {500, 500, 510, 510}},
         u"G");
  S_layer_stats(conn(), {{87, 100, 700}});
  querytest::Description d{.columns = {u"ID"}, .tables = {u"G87"}, .where = u"ID > 0"};
  DB_StreamRecord *s = open_stream(0, 7);
  querytest::expect_five_squares_statistics(s, d.info());
}

// An envelope search of an SDO_GEOMETRY layer keeps the column metadata
// its shapes were read with: a later execution takes the srid and index
// dimensions from it, not from the catalogue (here emptied, with the
// stream's own column cache forgotten), and finds the same rows.
TEST_F(Search, AnSdoSearchKeepsTheMetadataItsShapesWereReadWith) {
  make_sdo_layer(86);
  repotest::exec(conn(),
                 u"UPDATE USER_SDO_GEOM_METADATA SET srid = 32633 WHERE table_name = 'G86'");
  std::vector<Inserted> all =
      insert(86, {{10, 10, 20, 20}, {150, 50, 160, 60}, {500, 500, 510, 510}}, u"G");
  querytest::Description d{.columns = {u"ID"}, .tables = {u"G86"}, .where = u"ID > 0"};
  std::vector<int64_t> sw = system_window(layer(86), {0, 0, 400, 300});
  DB_StreamRecord *s = search_stream(d, sw);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(S_searched_ids(s, 0, nullptr), S_sorted(brute_force(all, sw)));
  EXPECT_EQ(s->sqltype.metadata_srid, 32633);
  repotest::exec(conn(), u"DELETE FROM USER_SDO_GEOM_METADATA WHERE table_name = 'G86'");
  s->sqltype.cached_layer_id = 0;
  s->sqltype.metadata_srid = 0;
  EXPECT_EQ(S_searched_ids(s, 0, nullptr), S_sorted(brute_force(all, sw)));
  EXPECT_EQ(s->sqltype.metadata_srid, 32633);
  end_search(s);
}

TEST_F(Search, KeptExtentStatisticsAreAnsweredAgainFromTheCache) {
  make_layer(69, DB_STORAGE_QELBINARY | 0x1e, 20);
  insert(69, {{10, 10, 20, 20}, {150, 50, 160, 60}, {190, 150, 210, 160}, {350, 250, 360, 260}});
  S_layer_stats(conn(), {{69, 100, 700}});
  DB_StreamRecord *s = open_stream(0, 7);
  auto run = [&](const std::u16string &where, int32_t flags, const SE_EXTENT_STATS_ENVP &request) {
    querytest::Description d{.columns = {u"ID"}, .tables = {u"T69"}, .where = where};
    int32_t n = 0;
    SE_EXTENT_STATS *results = nullptr;
    int rc =
        DB_stream_calculate_extent_stats(s, d.info(), nullptr, flags, 1, &request, &n, &results);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (int32_t i = 0; i < n; i++) out.push_back({results[i].features, results[i].points});
    free(results);
    return out;
  };
  using Figures = std::vector<std::pair<int32_t, int32_t>>;
  const SE_EXTENT_STATS_ENVP tiled{0, 0, 400, 300, 2, 1}, whole{0, 0, 400, 300, 1, 1};
  const Figures first = run(u"ID > 0", 8, tiled);
  ASSERT_EQ(first, (Figures{{3, 15}, {2, 10}})) << "the third square meets both halves";
  ASSERT_EQ(conn()->extent_stats_count, 1);
  // A fifth square in the left half: a computed answer changes, a kept one
  // does not.
  insert(69, {{50, 50, 60, 60}}, u"T", 0, 5);
  EXPECT_EQ(run(u"ID > 0", 8, tiled), first) << "the kept answer";
  EXPECT_EQ(conn()->extent_stats_count, 1);
  EXPECT_EQ(run(u"ID > 0", 0, tiled), (Figures{{4, 20}, {2, 10}})) << "without the flag: computed";
  EXPECT_EQ(conn()->extent_stats_count, 1) << "and not kept";
  // Another where clause, tiling or method is another answer, kept beside.
  const struct {
    const char *name;
    const char16_t *where;
    int32_t flags;
    SE_EXTENT_STATS_ENVP request;
    Figures figures;
  } misses[] = {{"other where clause", u"ID > 2", 8, tiled, {{2, 10}, {2, 10}}},
                {"other tiling", u"ID > 0", 8, whole, {{5, 25}}},
                {"other method", u"ID > 0", 8 | 2, whole, {{5, 35}}}};
  int32_t entries = 1;
  for (const auto &m : misses) {
    SCOPED_TRACE(m.name);
    EXPECT_EQ(run(m.where, m.flags, m.request), m.figures);
    EXPECT_EQ(conn()->extent_stats_count, ++entries);
    EXPECT_EQ(run(m.where, m.flags, m.request), m.figures) << "found again";
    EXPECT_EQ(conn()->extent_stats_count, entries);
  }
  EXPECT_EQ(run(u"ID > 0", 8, tiled), first) << "the first answer is still kept";
  db_extent_stats_cache_free(conn());
  EXPECT_EQ(conn()->extent_stats_count, 0);
  EXPECT_EQ(conn()->extent_stats, nullptr);
  EXPECT_EQ(run(u"ID > 0", 8, tiled), (Figures{{4, 20}, {2, 10}}))
      << "computed again after the release";
  DB_stream_close(s, 0, 1);
}

// The host's registration of T<n> with a raster column beside its layer.
int S_registration_with_raster(void *context, const SE_WCHAR *table, SE_Registration *out) {
  int rc = S_registration(context, table, out);
  if (rc == SE_SUCCESS) out->object_flags |= DB_REG_HAS_RASTER;
  return rc;
}

// A search stream selecting a raster column, run again under another
// window: each run's rows carry their own rasters' bands, not the bands
// of the rows the run before had in the same places of its batch.
TEST_F(Search, EachRunOfASearchReadsItsRowsOwnRasterBands) {
  make_layer(64, DB_STORAGE_QELBINARY | 0x1e, 20, 200);
  insert(64, {{10, 10, 20, 20}, {500, 500, 510, 510}});
  // The native raster column RASTER of T64 (raster column 1), made by the
  // raster operations; row n holds raster n of n bands (ids 10n + k).
  ASSERT_EQ(DB_instance_dbtune_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_instance_rascol_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  static const char *const kPackages[] = {"rastercolumns_util", nullptr};
  repotest::load_packages(conn(), kPackages);
  repotest::exec(conn(),
                 u"INSERT INTO dbtune (keyword, parameter_name, config_string) VALUES "
                 u"('DEFAULTS', 'RASTER_STORAGE', 'BLOB')");
  SE_RasterColumnRecord column{};
  column.rastercolumn_id = column.base_rastercolumn_id = column.minimum_id = 1;
  db_wcopy(column.owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(column.table_name, DB_TABLE_NAME_UNITS, u"T64");
  db_wcopy(column.column_name, DB_COLUMN_NAME_UNITS, u"RASTER");
  column.rastercolumn_mask = DB_RASTER_KIND_BLOB << 16;
  SE_Registration reg = registration(64, owner(), u"T64", DB_REG_HAS_LAYER | DB_REG_HAS_RASTER);
  ASSERT_EQ(DB_rastercolumn_verify_table(conn(), &column), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_sp_rastercolumn_def_insert(conn(), &column), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_rastercolumn_create_tables(conn(), &column), 0) << utf8(conn()->xerr.message);
  ASSERT_EQ(DB_rastercolumn_alter_user_table(conn(), &column, &reg), 0)
      << utf8(conn()->xerr.message);
  for (int32_t raster : {1, 2}) {
    SE_RasterRecord r{};
    r.raster_id = raster;
    r.rastercolumn_id = 1;
    ASSERT_EQ(DB_raster_def_insert(conn(), &r), 0) << utf8(conn()->xerr.message);
    for (int32_t k = 1; k <= raster; k++) {
      SE_RasterBandRecord b{};
      b.rasterband_id = raster * 10 + k;
      b.raster_id = raster;
      b.sequence_nbr = k;
      b.rastercolumn_id = 1;
      b.band_width = b.band_height = 8;
      b.block_width = b.block_height = 4;
      ASSERT_EQ(DB_rasterband_def_insert(conn(), &b), 0) << utf8(conn()->xerr.message);
    }
  }
  repotest::exec(conn(), u"UPDATE t64 SET raster = id");
  conn()->host_block.host_registration_cb = S_registration_with_raster;
  querytest::Description d{.columns = {u"ID", u"RASTER"}, .tables = {u"T64"}, .where = u"ID > 0"};
  std::vector<int64_t> first = system_window(layer(64), {0, 0, 30, 30});
  DB_StreamRecord *s = search_stream(d, first);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(s->raster_column_index, 1);
  const struct {
    Env window;
    int32_t id;
  } runs[] = {{{0, 0, 30, 30}, 1}, {{490, 490, 520, 520}, 2}, {{0, 0, 30, 30}, 1}};
  for (const auto &run : runs) {
    SCOPED_TRACE(run.id);
    std::vector<int64_t> w = system_window(layer(64), run.window);
    ASSERT_EQ(DB_stream_set_spatial_constraints(s, 0, nullptr, w.data(), 0), 0);
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    int32_t id = 0;
    SE_RasterAttrRecord value{};
    void *values[2] = {&id, &value};
    int16_t indicators[2] = {};
    std::vector<std::string> rows;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      std::string row = std::to_string(id) + ":" + std::to_string(value.raster_id);
      for (int32_t k = 0; k < value.band_count; k++)
        row += " " + std::to_string(value.bands[k].rasterband_id);
      rows.push_back(row);
    }
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    free(value.bands);
    const std::string want =
        std::to_string(run.id) + ":" + std::to_string(run.id) + (run.id == 1 ? " 11" : " 21 22");
    EXPECT_EQ(rows, std::vector<std::string>{want});
  }
  end_search(s);
}

TEST_F(Search, ACachedSearchRunsAgainWithANewWindowAndDifferentSearchesNeverShareIt) {
  make_layer(57, DB_STORAGE_QELBINARY | 0x1e, 20, 200);
  std::vector<Inserted> all = insert(57, S_rectangles(200, 57));
  const Env windows[] = {{100, 100, 250, 180}, {0, 0, 650, 650}, {590, 590, 640, 640}};
  auto only_above = [](std::set<int32_t> ids, int32_t floor) {
    std::erase_if(ids, [floor](int32_t v) { return v <= floor; });
    return ids;
  };
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T57"}, .where = u"ID > 0"};
  std::vector<int64_t> first = system_window(layer(57), windows[0]);
  DB_StreamRecord *a = search_stream(d, first);
  ASSERT_NE(a, nullptr);
  ASSERT_EQ(rows_of(a), brute_force(all, first));
  std::vector<const DB_SpatialCursorNode *> cached = S_cached(conn(), 57);
  ASSERT_EQ(cached.size(), 1u) << "the search statement is kept for the layer";
  const OCIStmt *statement = cached[0]->sda.stmthp;
  int32_t hits = conn()->spatial_cache_hits;
  for (const Env &w : windows) {
    SCOPED_TRACE(std::to_string(w.minx) + "," + std::to_string(w.miny));
    std::vector<int64_t> sw = system_window(layer(57), w);
    ASSERT_EQ(DB_stream_set_spatial_constraints(a, 0, nullptr, sw.data(), 0), 0);
    EXPECT_EQ(rows_of(a), brute_force(all, sw));
    EXPECT_EQ(conn()->spatial_cache_hits, ++hits) << "the cached statement, not a new prepare";
    ASSERT_EQ(S_cached(conn(), 57).size(), 1u);
    EXPECT_EQ(S_cached(conn(), 57)[0]->sda.stmthp, statement);
  }
  // While a holds the statement, the same search on another stream runs on
  // that stream's own statement, and a search of another where clause gets
  // a kept statement of its own.
  querytest::Description other{.columns = {u"ID"}, .tables = {u"T57"}, .where = u"ID > 100"};
  std::vector<int64_t> wide = system_window(layer(57), windows[1]);
  DB_StreamRecord *b = search_stream(d, wide);
  DB_StreamRecord *c = search_stream(other, wide);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(rows_of(b), brute_force(all, wide));
  EXPECT_EQ(dbsearch::search_state(b)->sda, &b->spatial_sda) << "a's statement is busy";
  EXPECT_EQ(rows_of(c), only_above(brute_force(all, wide), 100)) << "never another search's rows";
  cached = S_cached(conn(), 57);
  ASSERT_EQ(cached.size(), 2u);
  EXPECT_NE(cached[0]->sda.stmthp, cached[1]->sda.stmthp);
  EXPECT_EQ(conn()->spatial_cache_hits, hits);
  // Fetching a and c in turn: each reads its own statement's rows.
  std::vector<int64_t> small = system_window(layer(57), windows[2]);
  ASSERT_EQ(DB_stream_set_spatial_constraints(a, 0, nullptr, small.data(), 0), 0);
  EXPECT_EQ(rows_of(a), brute_force(all, small));
  EXPECT_EQ(rows_of(c), only_above(brute_force(all, wide), 100));
  end_search(a);
  end_search(b);
  end_search(c);
  // Once its streams are closed, the other where clause's statement is
  // found again by its own text.
  int32_t before = conn()->spatial_cache_hits;
  DB_StreamRecord *again = search_stream(other, small);
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(rows_of(again), only_above(brute_force(all, small), 100));
  EXPECT_EQ(conn()->spatial_cache_hits, before + 1);
  EXPECT_EQ(S_cached(conn(), 57).size(), 2u);
  end_search(again);
}

// A second search of one kind (a layer of points, the shape alone) takes
// the statement the first one kept; a search of another kind (the shape
// with the attribute statement) is never given it and keeps its own.
TEST_F(Search, ASecondSearchOfOneKindTakesTheKeptStatementAnotherKindDoesNot) {
  make_layer(62, DB_STORAGE_QELBINARY | 0x2, 20, 200);
  Lcg g{62};
  std::vector<Env> points;
  for (int i = 0; i < 120; i++) {
    double x = 600 * g.next(), y = 600 * g.next();
    points.push_back({x, y, x, y});
  }
  std::vector<Inserted> all = insert(62, points);
  std::vector<int64_t> wide = system_window(layer(62), {0, 0, 650, 650});
  std::vector<int64_t> small = system_window(layer(62), {100, 100, 250, 180});
  querytest::Description shapes{.columns = {u"SHAPE"}, .tables = {u"T62"}};
  querytest::Description shapes_with_ids{
      .columns = {u"SHAPE"}, .tables = {u"T62"}, .where = u"ID > 0"};
  DB_StreamRecord *first = search_stream(shapes, wide);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(S_searched_ids(first, 0, nullptr), S_sorted(brute_force(all, wide)));
  EXPECT_EQ(first->query.plan, DB_PLAN_POINTS_SEARCH);
  end_search(first);
  ASSERT_EQ(S_cached(conn(), 62).size(), 1u);
  const DB_SpatialCursorNode *kept = S_cached(conn(), 62)[0];
  EXPECT_EQ(kept->query_kind, DB_PLAN_POINTS_SEARCH);
  int32_t hits = conn()->spatial_cache_hits;
  DB_StreamRecord *same_kind = search_stream(shapes, small);
  ASSERT_NE(same_kind, nullptr);
  EXPECT_EQ(S_searched_ids(same_kind, 0, nullptr), S_sorted(brute_force(all, small)));
  ASSERT_NE(dbsearch::search_state(same_kind), nullptr);
  EXPECT_EQ(dbsearch::search_state(same_kind)->sda, &kept->sda) << "the kept statement";
  EXPECT_EQ(conn()->spatial_cache_hits, hits + 1);
  end_search(same_kind);
  DB_StreamRecord *other_kind = search_stream(shapes_with_ids, small);
  ASSERT_NE(other_kind, nullptr);
  EXPECT_EQ(S_searched_ids(other_kind, 0, nullptr), S_sorted(brute_force(all, small)));
  EXPECT_EQ(other_kind->query.plan, DB_PLAN_POINTS_SEARCH_ATTR);
  ASSERT_NE(dbsearch::search_state(other_kind), nullptr);
  EXPECT_NE(dbsearch::search_state(other_kind)->sda, &kept->sda);
  EXPECT_EQ(conn()->spatial_cache_hits, hits + 1) << "no kept statement taken";
  ASSERT_EQ(S_cached(conn(), 62).size(), 2u);
  EXPECT_EQ(S_cached(conn(), 62)[1]->query_kind, DB_PLAN_POINTS_SEARCH_ATTR);
  end_search(other_kind);
}

TEST_F(Search, ACachedSearchWhoseCursorWentStaleIsPreparedAgainOnItsOwnStatement) {
  make_layer(56, DB_STORAGE_QELBINARY | 0x1e, 20, 200);
  std::vector<Inserted> all = insert(56, S_rectangles(120, 56));
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T56"}, .where = u"ID > 0"};
  // The server forgets the cursor of the cached search in each of its ways.
  for (sb4 code :
       {DB_ORA_PROTOCOL_FAILURE, DB_ORA_CONVERSION_OVERFLOW, DB_ORA_EXECUTION_PROTOCOL}) {
    SCOPED_TRACE(code);
    std::vector<int64_t> w = system_window(layer(56), {100, 100, 400, 300});
    DB_StreamRecord *first = search_stream(d, w);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(rows_of(first), brute_force(all, w));
    end_search(first);
    // The statements held with the cached search's among them.
    const int32_t held = conn()->held_cursors;
    std::vector<const DB_SpatialCursorNode *> cached = S_cached(conn(), 56);
    ASSERT_EQ(cached.size(), 1u);
    ASSERT_EQ(QELOCIStmtBreak(cached[0]->sda.stmthp, code), OCI_SUCCESS);
    int32_t hits = conn()->spatial_cache_hits;
    DB_StreamRecord *again = search_stream(d, w);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rows_of(again), brute_force(all, w)) << "the search goes on after the rebuild";
    EXPECT_EQ(conn()->spatial_cache_hits, hits + 1) << "the cached statement was taken first";
    EXPECT_EQ(dbsearch::search_state(again)->sda, &again->spatial_sda)
        << "then the stream's own statement";
    EXPECT_EQ(conn()->ptsonly_cache_bypass, 1) << "the caches are bypassed until a stream closes";
    // Another search while bypassed runs on its own statement, and finds the same rows.
    DB_StreamRecord *bypassed = search_stream(d, w);
    ASSERT_NE(bypassed, nullptr);
    EXPECT_EQ(rows_of(bypassed), brute_force(all, w));
    EXPECT_EQ(dbsearch::search_state(bypassed)->sda, &bypassed->spatial_sda);
    end_search(bypassed);
    EXPECT_EQ(conn()->ptsonly_cache_bypass, 0) << "the close resets the caches";
    EXPECT_TRUE(S_cached(conn(), 56).empty());
    // The statement dropped for going stale counts no more.
    EXPECT_EQ(conn()->spatial_cache_nodes, 0);
    EXPECT_EQ(conn()->held_cursors, held - 1);
    end_search(again);
  }
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// SDO_GEOMETRY layers that keep CAD data, or annotations and CAD data, in
// SE_ANNO_CAD_DATA (and SE_ANNO_TEXT): a window search selecting those
// columns hands out each row's shape byte for byte as it was written, its
// parts included, whether the shape is the object's with the kept parts or
// (layer_mask 0x80) the kept shape itself, with and without a shape filter
// testing it first; a row without parts comes from its object alone and
// keeps none of an earlier row's.
TEST_F(Search, AnSdoSearchHandsOutEachShapeWithItsAnnotationAndCadData) {
  const struct {
    const char *name;
    int32_t id, flags;
  } kLayers[] = {{"CAD data", 66, SES_EFLAG_CAD},
                 {"annotations and CAD data", 68, SES_EFLAG_ANNO | SES_EFLAG_CAD}};
  for (const auto &k : kLayers) {
    SCOPED_TRACE(k.name);
    const bool anno = k.flags & SES_EFLAG_ANNO;
    const std::u16string table = u"G" + S16(k.id);
    repotest::exec(conn(), u"CREATE TABLE " + table +
                               u" (id INTEGER, shape MDSYS.SDO_GEOMETRY, se_anno_cad_data BLOB" +
                               (anno ? u", se_anno_text NVARCHAR2(256))" : u")"));
    insert_layer_row(k.id, table, DB_STORAGE_SDO_GEOMETRY | 0x1e | k.flags);
    sdo_metadata(table);
    SE_LayerRecord *l = layer(k.id);
    const std::vector<Env> rects = S_rectangles(30, uint64_t(k.id));
    std::vector<std::unique_ptr<Feature>> shapes;
    std::vector<Inserted> all;
    SE_Registration reg = registration(k.id, owner(), table, 4);
    const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
    DB_StreamRecord *w = open_stream(k.id, 10);
    ASSERT_EQ(DB_stream_init_insert_table(w, table.c_str(), &reg, 0, 2, names, nullptr), 0)
        << utf8(w->extended_error.message);
    ASSERT_EQ(DB_stream_init_array_insert(w, 2, defs, 0), 0) << utf8(w->extended_error.message);
    for (size_t i = 0; i < rects.size(); i++) {
      shapes.push_back(std::make_unique<Feature>());
      Feature *f = shapes.back().get();
      rectangle(f, l, rects[i]);
      if (i % 3 != 2) {  // every third row without parts
        // The host's own CAD data: the marker, then bytes of the row.
        const unsigned char cad[] = {0xAC,       0xDB,           0x91, 0x3A,
                                     uint8_t(i), uint8_t(i * 7), 1,    uint8_t(i % 5)};
        ASSERT_EQ(SES_comp_feature_set_cad(f, cad, sizeof cad - i % 4), 0);
        if (anno) {
          SE_ANNO note{};
          std::u16string text = u"Row " + S16(int32_t(i + 1));
          SES_wstrcpy(note.text, text.c_str());
          note.angle = double(i);
          ASSERT_EQ(SES_anno_copy(&note, f), 0);
        }
        ASSERT_EQ(SES_feature_compress(f, l->eflags), 0);
      }
      Row row(2);
      row.set_int(0, int32_t(i + 1));
      row.set_value(1, f);
      ASSERT_EQ(DB_stream_execute_insert_table(w, row.indicators.data(), row.values.data(), 0, 0),
                0)
          << i << " " << utf8(w->extended_error.message);
      all.push_back({int32_t(i + 1), f->minx, f->miny, f->maxx, f->maxy});
    }
    ASSERT_EQ(DB_stream_flush_buffered_inserts(w), 0) << utf8(w->extended_error.message);
    check_kept_parts(table, l, shapes, all, anno);
    // The same searches in a state that changed nothing: the state's
    // clause shows the reserved columns the query reads hidden.
    SCOPED_TRACE("in a state");
    const std::u16string id = S16(k.id);
    repotest::exec(conn(), u"CREATE TABLE a" + id +
                               u" (id INTEGER, shape MDSYS.SDO_GEOMETRY, se_anno_cad_data BLOB" +
                               (anno ? u", se_anno_text NVARCHAR2(256)" : u"") +
                               u", qel_state_id INTEGER)");
    repotest::exec(conn(), u"CREATE TABLE d" + id +
                               u" (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT "
                               u"NULL, qel_state_id INTEGER NOT NULL)");
    if (repotest::query(conn(),
                        u"SELECT COUNT(*) FROM user_tables WHERE table_name = "
                        u"'STATE_LINEAGES'") == "0")
      repotest::exec(conn(),
                     u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, "
                     u"lineage_id INTEGER NOT NULL)");
    repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (" + id + u", 0)");
    repotest::exec(conn(), u"INSERT INTO state_lineages VALUES (" + id + u", 1)");
    dbtest::OneVersionedTable version(table.c_str(), k.id, u"ID", u"SHAPE", 1, k.id);
    check_kept_parts(table, l, shapes, all, anno, &version.select);
  }
}

void Search::check_kept_parts(const std::u16string &table, SE_LayerRecord *l,
                              const std::vector<std::unique_ptr<Feature>> &shapes,
                              const std::vector<Inserted> &all, bool anno,
                              DB_StateSelect *version) {
  Feature filter_shape;
  rectangle(&filter_shape, l, {0, 0, 400, 400});
  const std::vector<int64_t> sw = system_window(l, {0, 0, 400, 400});
  for (bool whole : {false, true}) {
    if (whole)
      l->layer_mask |= 0x80;
    else
      l->layer_mask &= ~0x80;
    for (int selection = 0; selection < 4; selection++) {
      // Shapes tested or not; the reserved columns selected or left to the
      // query, which reads them hidden behind the host's columns.
      const bool tested = selection & 1, reserved = !(selection & 2);
      if (version && reserved) continue;  // the version's entry lists ID and SHAPE
      SCOPED_TRACE(
          std::string(whole ? "the kept shape" : "the object's shape with the kept parts") +
          (tested ? ", shapes tested" : "") + (reserved ? "" : ", reserved columns not selected"));
      std::vector<SE_FILTERW> filters;
      if (tested) {
        SE_FILTERW f{};
        f.filter_type = SE_SHAPE_FILTER;
        f.shape = &filter_shape;
        f.method = KVR_SM_INTERSECT;
        f.truth = 1;
        filters.push_back(f);
      }
      querytest::Description d{.tables = {table}, .where = u"ID > 0"};
      d.columns =
          anno ? std::vector<std::u16string>{u"ID", u"SE_ANNO_TEXT", u"SE_ANNO_CAD_DATA", u"SHAPE"}
               : std::vector<std::u16string>{u"ID", u"SE_ANNO_CAD_DATA", u"SHAPE"};
      if (!reserved) d.columns = {u"ID", u"SHAPE"};
      DB_StreamRecord *s = search_stream(d, sw, &filters, 4, 0, nullptr, version);
      ASSERT_NE(s, nullptr);
      const size_t n = d.columns.size();
      ASSERT_EQ(s->anno_cad_shape_position, int32_t(reserved ? n - 2 : n));
      int32_t row_id = 0;
      SE_WCHAR label[257] = {};
      std::string store(60000, '\0');
      DB_BlobValue blob{};
      blob.data = store.data();
      Feature shape;
      std::vector<void *> values = !reserved ? std::vector<void *>{&row_id, &shape}
                                   : anno    ? std::vector<void *>{&row_id, label, &blob, &shape}
                                             : std::vector<void *>{&row_id, &blob, &shape};
      std::vector<int16_t> indicators(n);
      int rc = DB_stream_execute_query(s, 0, 0, version, values.data());
      ASSERT_EQ(rc, 0) << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
      std::set<int32_t> found;
      while ((rc = DB_stream_fetch_row(s, 0, values.data(), indicators.data(), nullptr, nullptr)) ==
             0) {
        SCOPED_TRACE(row_id);
        ASSERT_GE(row_id, 1);
        ASSERT_LE(row_id, int32_t(shapes.size()));
        found.insert(row_id);
        const Feature &stored = *shapes[size_t(row_id - 1)];
        ASSERT_EQ(indicators[n - 1], 2);
        EXPECT_EQ(shape.bytes(), stored.bytes());
        EXPECT_EQ(shape.numofpts, stored.numofpts);
        EXPECT_EQ(shape.entity, stored.entity);
        if (whole) continue;  // the kept shape's parts are in its bytes
        if (stored.cad && stored.cad->length > 0) {
          ASSERT_NE(shape.cad, nullptr);
          EXPECT_EQ(geomtest::Bytes(shape.cad->data, shape.cad->data + shape.cad->length),
                    geomtest::Bytes(stored.cad->data, stored.cad->data + stored.cad->length));
        } else {
          EXPECT_TRUE(!shape.cad || shape.cad->length == 0) << "no CAD data of an earlier row";
        }
        if (stored.anno) {
          ASSERT_NE(shape.anno, nullptr);
          EXPECT_EQ(std::u16string(shape.anno->text), std::u16string(stored.anno->text));
        } else {
          EXPECT_EQ(shape.anno, nullptr) << "no annotation of an earlier row";
        }
      }
      EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
      EXPECT_EQ(found, brute_force(all, sw));
      end_search(s);
    }
  }
  l->layer_mask &= ~0x80;
}

// A layer of topology geometries: the topology, its layer on G71.SHAPE and
// the features made from polygons through the server's topology
// procedures, the column's geometry metadata and the LAYERS row of
// SDO_TOPO_GEOMETRY storage. A window search
// finds the features whose geometry meets the window, not only its
// rectangle: a polygon whose hole holds the window is not found. The rows
// come alike when the shape is selected and handed out.
TEST_F(Search, ATopologyLayersSearchFindsTheFeaturesMeetingTheWindow) {
  make_topology_layer(71, u"POLYGON");
  SE_LayerRecord *l = layer(71);
  auto polygon = [](const std::vector<Env> &rings) {
    std::u16string info, ords;
    size_t at = 1;
    for (size_t r = 0; r < rings.size(); r++) {
      const Env &e = rings[r];
      // The exterior ring counterclockwise, a hole clockwise.
      const double outer[] = {e.minx, e.miny, e.maxx, e.miny, e.maxx,
                              e.maxy, e.minx, e.maxy, e.minx, e.miny};
      const double inner[] = {e.minx, e.miny, e.minx, e.maxy, e.maxx,
                              e.maxy, e.maxx, e.miny, e.minx, e.miny};
      const double *xy = r ? inner : outer;
      info += (r ? u", " : u"") + S16(int32_t(at)) + (r ? u", 2003, 1" : u", 1003, 1");
      for (int k = 0; k < 10; k++) ords += (ords.empty() ? u"" : u", ") + S16(int32_t(xy[k]));
      at += 10;
    }
    return u"MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(" + info +
           u"), MDSYS.SDO_ORDINATE_ARRAY(" + ords + u"))";
  };
  auto add = [&](int32_t id, const std::vector<Env> &rings) {
    repotest::exec(conn(), u"INSERT INTO g71 (id, shape) VALUES (" + S16(id) +
                               u", SDO_TOPO_MAP.CREATE_FEATURE('PARCELS71', 'G71', 'SHAPE', " +
                               polygon(rings) + u"))");
  };
  std::vector<Inserted> all;
  for (Env e : S_rectangles(40, 71)) {
    e = {std::floor(e.minx), std::floor(e.miny), std::ceil(e.maxx), std::ceil(e.maxy)};
    const int32_t id = int32_t(all.size()) + 1;
    add(id, {e});
    std::vector<int64_t> sw = system_window(l, e);
    all.push_back({id, sw[0], sw[1], sw[2], sw[3]});
  }
  // A square ring around the rectangles' middle, its hole 100 .. 800.
  const int32_t holed = 100;
  add(holed, {{-100, -100, 900, 900}, {100, 100, 800, 800}});
  const struct {
    Env window;
    bool ring_met;
  } windows[] = {{{0, 0, 650, 650}, true},
                 {{200, 200, 300, 300}, false},
                 {{850, 850, 950, 950}, true},
                 {{400, 120, 420, 200}, false}};
  for (const auto &w : windows) {
    SCOPED_TRACE(std::to_string(w.window.minx) + "," + std::to_string(w.window.miny));
    std::vector<int64_t> sw = system_window(l, w.window);
    std::set<int32_t> wanted = brute_force(all, sw);
    if (w.ring_met) wanted.insert(holed);
    for (const char16_t *column : {u"ID", u"SHAPE"}) {
      SCOPED_TRACE(utf8(column));
      querytest::Description d{.columns = {column}, .tables = {u"G71"}, .where = u"ID > 0"};
      DB_StreamRecord *s = search_stream(d, sw);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(S_searched_ids(s, 0, nullptr), S_sorted(wanted));
      end_search(s);
    }
  }
}

// The kinds of shape of a topology layer's features are those of the
// geometries the topology keeps for them: a query restricted to kinds of
// shape (the entity mask) reads the features of those kinds, by its plain
// statement and by a window search over every feature.
TEST_F(Search, ATopologyLayersEntityMaskSelectsTheKindsOfItsGeometries) {
  make_topology_layer(73, u"COLLECTION");
  const char16_t *const features[] = {
      // 1 a polygon, 2 a line, 3 a point, 4 two polygons, 5 two points
      u"2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), "
      u"MDSYS.SDO_ORDINATE_ARRAY(0, 0, 10, 10)",
      u"2002, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      u"MDSYS.SDO_ORDINATE_ARRAY(0, 20, 10, 30)",
      u"2001, NULL, MDSYS.SDO_POINT_TYPE(5, 40, NULL), NULL, NULL",
      u"2007, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3, 5, 1003, 3), "
      u"MDSYS.SDO_ORDINATE_ARRAY(20, 0, 30, 10, 40, 0, 50, 10)",
      u"2005, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1, 2), "
      u"MDSYS.SDO_ORDINATE_ARRAY(60, 60, 70, 70)",
  };
  int32_t id = 0;
  for (const char16_t *geometry : features)
    repotest::exec(conn(), u"INSERT INTO g73 (id, shape) VALUES (" + S16(++id) +
                               u", SDO_TOPO_MAP.CREATE_FEATURE('PARCELS73', 'G73', 'SHAPE', "
                               u"MDSYS.SDO_GEOMETRY(" +
                               geometry + u")))");
  const std::vector<int64_t> everything = system_window(layer(73), {-100, -100, 200, 200});
  const struct {
    const char *name;
    int32_t mask;
    std::vector<int32_t> ids;
  } cases[] = {{"points", 0x2, {3}},
               {"points and multipoints", 0x2 | 0x40000, {3, 5}},
               {"lines", 0x4, {2}},
               {"areas", 0x10, {1}},
               {"areas and multipart areas", 0x10 | 0x40000, {1, 4}},
               {"points and areas", 0x2 | 0x10, {1, 3}}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    querytest::Description d{
        .columns = {u"ID"}, .tables = {u"G73"}, .where = u"ID > 0", .entity_mask = c.mask};
    DB_StreamRecord *plain = plain_stream();
    ASSERT_EQ(DB_stream_init_query_layer(plain, d.info(), nullptr, nullptr, nullptr), 0)
        << utf8(plain->extended_error.message);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(plain, nullptr, &count, &defs, nullptr, nullptr), 0);
    EXPECT_EQ(S_sorted(rows_of(plain)), c.ids);
    end_search(plain);
    DB_StreamRecord *s = search_stream(d, everything);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(S_searched_ids(s, 0, nullptr), c.ids);
    end_search(s);
  }
}

// A versioned query of two tables whose layer table is not versioned: the
// layer of T12 (made and filled through the layer operations, rows 1..6,
// unit squares from x = 11 on) joined by ID to the versioned table T11,
// whose edit state 5 deletes row 2 and adds row 5 "v5". A search of the
// join reads T12 as it stands and T11 as state 5 sees it: the rows found
// are those of T12 meeting the window whose ID state 5 has, with the
// state's names; without a window the same query hands out the whole join.
class VersionJoinSearch : public VersionedWriteTest {};

TEST_F(VersionJoinSearch, ALayerTableNotVersionedIsSearchedBesideAVersionedTable) {
  layer_rows(12, 6, true);
  if (HasFatalFailure()) return;
  SE_Registration r = reg();
  DB_StreamRecord *d = plain_stream();
  ASSERT_EQ(DB_stream_delete_state_where(d, &r, u"WHERE T11.ID = 2", selection(5)), 0)
      << utf8(d->extended_error.message);
  DB_StreamRecord *w = id_name_inserter(r, u"T11", 5, 10);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(insert_id_name(w, 5, u"v5"), 0);
  ASSERT_EQ(view(5), "1:n1,3:n3,4:n4,5:v5");
  // State 5's names by ID, and T12's squares [10 + id, 11 + id] x [10, 11].
  const std::map<int32_t, std::string> state_names = {{1, "n1"}, {3, "n3"}, {4, "n4"}, {5, "v5"}};
  struct Window {
    const char *name;
    double minx, miny, maxx, maxy;
  } const windows[] = {
      {"every square", 0, 0, 100, 100},
      {"squares 2 to 4, of which state 5 deleted 2", 12.5, 10.2, 14.5, 10.8},
      {"squares 5 and 6: the added row's and one without a T11 row", 15.5, 9, 30, 12},
      {"no square", 40, 40, 50, 50},
      {"no window", 0, 0, 0, 0}};
  for (const Window &win : windows) {
    SCOPED_TRACE(win.name);
    const bool search = win.maxx > 0;
    std::map<int32_t, std::string> expected;
    for (const auto &[id, name] : state_names)
      if (!search ||
          (10 + id <= win.maxx && 11 + id >= win.minx && 10 <= win.maxy && 11 >= win.miny))
        expected[id] = name;
    querytest::Description q{.columns = {u"T12.ID", u"T11.NAME", u"T12.SHAPE"},
                             .tables = {u"T11", u"T12"},
                             .where = u"T12.ID = T11.ID"};
    DB_StreamRecord *s = open_stream(0, 4);
    ASSERT_EQ(DB_stream_init_query_layer(s, q.info(), selection(5), nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    ASSERT_NE(s->layer, nullptr);
    EXPECT_EQ(s->layer->layer_id, 12);
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &described, nullptr, nullptr), 0);
    if (search) {
      KvrShapeEnvelope env{win.minx, win.miny, win.maxx, win.maxy};
      KvrsIntEnvelope sys{};
      ASSERT_EQ(KvrsEnvelopeToSystem(layer(12)->coordref, &env, &sys), 0);
      const int64_t window[4] = {sys.minx, sys.miny, sys.maxx, sys.maxy};
      ASSERT_EQ(DB_stream_set_spatial_constraints(s, 0, nullptr, window, 0), 0);
    }
    int32_t id = 0;
    char16_t name[16] = {};
    geomtest::Feature shape;
    void *values[3] = {&id, name, &shape};
    int16_t indicators[3] = {};
    int rc = DB_stream_execute_query(s, 0, 0, selection(5), values);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
    std::map<int32_t, std::string> found;
    while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      EXPECT_EQ(found.count(id), 0u) << id << " once";
      found[id] = utf8(name);
      geomtest::Feature own;
      square(own, 12, 10 + id);
      EXPECT_EQ(indicators[2], 2) << id;
      EXPECT_EQ(shape.bytes(), own.bytes()) << id << ": the row's own square";
    }
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    EXPECT_EQ(found, expected);
    if (search) {
      dbsearch::SearchState *st = dbsearch::search_state(s);
      ASSERT_TRUE(st && st->sda && st->sda->sql_text);
      EXPECT_FALSE(st->layer_versioned);
      EXPECT_NE(std::u16string(st->sda->sql_text).find(u"T12.SHAPE"), std::u16string::npos)
          << utf8(st->sda->sql_text);
    }
    DB_stream_close(s, 0, 1);
    s->column_defs = nullptr;
    free(described);
  }
}

// Extent statistics of a versioned query: the quick and refined methods
// take the layer's stored totals of the DEFAULT version (the admin user's,
// here version 7), those kept without a version only for a query without
// versions; the refined count is that of the rows the version sees (state 5
// deleted row 2 and added row 5 without a shape) in the request's window,
// or, for a request without an envelope, of them all (its version view
// lists the row id alone); its points the count times the stored average.
// The aggregate over a request without an envelope counts every row too,
// with the points of the shapes among them. An answer kept (flag 8) is
// one of a version state.
class VersionedExtentStats : public VersionedWriteTest {
 protected:
  // The host's registration of T11 (row-id column ID), by any spelling.
  static int S_t11(void *context, const SE_WCHAR *, SE_Registration *out) {
    *out = static_cast<VersionedExtentStats *>(context)->reg();
    return 0;
  }
  void SetUp() override {
    VersionedWriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn()->host_block.host_context = this;
    conn()->host_block.host_registration_cb = S_t11;
  }
  void TearDown() override {
    if (conn()) conn()->host_block.host_registration_cb = nullptr;
    VersionedWriteTest::TearDown();
  }
};

TEST_F(VersionedExtentStats, QuickAndRefinedTakeTheDefaultVersionsTotals) {
  SE_Registration r = reg();
  DB_StreamRecord *d = plain_stream();
  ASSERT_EQ(DB_stream_delete_state_where(d, &r, u"WHERE T11.ID = 2", selection(5)), 0)
      << utf8(d->extended_error.message);
  DB_StreamRecord *w = id_name_inserter(r, u"T11", 5, 10);
  ASSERT_NE(w, nullptr);
  ASSERT_EQ(insert_id_name(w, 5, u"v5"), 0);  // a row without a shape
  ASSERT_EQ(DB_instance_versions_table_create(conn(), nullptr), 0) << utf8(conn()->xerr.message);
  repotest::exec(conn(), u"UPDATE versions SET version_id = 7 WHERE name = 'DEFAULT'");
  SE_WCHAR stats_table[80] = {0};
  db_make_layer_stats_table_name(conn(), stats_table);
  const std::u16string stats(stats_table);
  repotest::exec(conn(), u"CREATE TABLE " + stats +
                             u" (layer_id INTEGER NOT NULL, version_id INTEGER, "
                             u"total_features INTEGER NOT NULL, total_points INTEGER NOT NULL)");
  repotest::exec(conn(), u"INSERT INTO " + stats + u" VALUES (11, NULL, 100, 700)");
  repotest::exec(conn(), u"INSERT INTO " + stats + u" VALUES (11, 7, 40, 200)");
  querytest::Description q{.columns = {u"ID"}, .tables = {u"T11"}, .where = u"ID > 0"};
  DB_StreamRecord *s = open_stream(0, 7);
  const SE_EXTENT_STATS_ENVP layers{1, 1, 0, 0, 1, 1}, whole{0, 0, 100, 100, 1, 1};
  const struct {
    const char *name;
    bool versioned;
    int32_t flags;
    SE_EXTENT_STATS_ENVP request;
    int32_t features, points;
  } cases[] = {{"quick, versioned", true, 1, layers, 40, 200},
               {"quick", false, 1, layers, 100, 700},
               {"refined, versioned", true, 2, whole, 3, 3 * 5},
               {"refined", false, 2, whole, 4, 4 * 7},
               {"refined, versioned, without an envelope", true, 2, layers, 4, 4 * 5},
               {"aggregate, versioned, without an envelope", true, 0, layers, 4, 3 * 5},
               {"aggregate, without an envelope", false, 0, layers, 4, 4 * 5}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    int32_t n = 0;
    SE_EXTENT_STATS *results = nullptr;
    ASSERT_EQ(DB_stream_calculate_extent_stats(s, q.info(), c.versioned ? selection(5) : nullptr,
                                               c.flags, 1, &c.request, &n, &results),
              0)
        << utf8(s->extended_error.message) << utf8(conn()->xerr.message);
    ASSERT_EQ(n, 1);
    EXPECT_EQ(results[0].features, c.features);
    EXPECT_EQ(results[0].points, c.points);
    free(results);
  }
  // The tiled spread of the rows the version sees: the three squares
  // (x 11 to 15) fall in the left half.
  const SE_EXTENT_STATS_ENVP halves{0, 0, 100, 100, 2, 1};
  int32_t n = 0;
  SE_EXTENT_STATS *tiles = nullptr;
  ASSERT_EQ(DB_stream_calculate_extent_stats(s, q.info(), selection(5), 0, 1, &halves, &n, &tiles),
            0)
      << utf8(s->extended_error.message) << utf8(conn()->xerr.message);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(tiles[0].features, 3);
  EXPECT_EQ(tiles[0].points, 15);
  EXPECT_EQ(tiles[1].features, 0);
  free(tiles);
  // A kept answer is one of a version state: the same request of another
  // state (6, which edited nothing: the four base rows) is computed and
  // kept beside it, and each state's answer is found again.
  auto kept = [&](int64_t state) {
    int32_t count = 0;
    SE_EXTENT_STATS *results = nullptr;
    EXPECT_EQ(DB_stream_calculate_extent_stats(s, q.info(), selection(state), 8 | 2, 1, &whole,
                                               &count, &results),
              0)
        << utf8(s->extended_error.message) << utf8(conn()->xerr.message);
    const int32_t features = count == 1 ? results[0].features : -1;
    free(results);
    return features;
  };
  EXPECT_EQ(kept(5), 3);
  EXPECT_EQ(conn()->extent_stats_count, 1);
  EXPECT_EQ(kept(6), 4) << "computed for state 6";
  EXPECT_EQ(conn()->extent_stats_count, 2) << "and kept beside";
  EXPECT_EQ(kept(5), 3);
  EXPECT_EQ(kept(6), 4);
  EXPECT_EQ(conn()->extent_stats_count, 2) << "both found again";
}

}  // namespace
}  // namespace writetest
