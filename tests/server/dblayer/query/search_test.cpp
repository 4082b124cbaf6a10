// Spatial searches against the real server: features written through an
// array-insert stream into grid layers of one, two and three levels and
// into an SDO_GEOMETRY table, searched by windows through the stream's
// query, with the rows found compared to a brute-force envelope test over
// the inserted features; the shape filters of every relation against the
// relation computed by the shape library's GEOS matrix directly; and the
// filter predicates the host asks for as one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_layers.h"
#include "db_query.h"
#include "kvr.h"
#include "kvr_relation.h"
#include "qel_extent_stats.h"
#include "qel_status.h"
#include "qel_string.h"
#include "query_fixture.h"
#include "search_internal.h"
#include "oci_fault.h"
#include "version_selection.h"
#include "write_fixture.h"

namespace writetest {
namespace {

using repotest::utf8;
using Feature = geomtest::Feature;

// The registration the host gives a table T<n> or G<n>: id n, row ids in ID.
int S_registration(void *, const SE_WCHAR *table, SE_Registration *out) {
  std::u16string name(table);
  size_t digits = name.find_last_not_of(u"0123456789") + 1;
  if (digits >= name.size()) return SE_TABLE_NOEXIST;
  size_t dot = name.find(u'.');
  std::u16string owner = dot == std::u16string::npos ? u"" : name.substr(0, dot);
  *out = registration(std::stoi(std::string(name.begin() + long(digits), name.end())), owner,
                      name.substr(dot == std::u16string::npos ? 0 : dot + 1), 0x7);
  return SE_SUCCESS;
}

// A small deterministic generator (the same features on every run).
struct Lcg {
  uint64_t state;
  double next() {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    return double(state >> 11) / double(1ULL << 53);
  }
};

struct Env {
  double minx, miny, maxx, maxy;
};

struct Inserted {
  int32_t id;
  int64_t minx, miny, maxx, maxy;  // system units
};

class Search : public WriteTest {
 protected:
  void SetUp() override {
    WriteTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    conn()->host_block.host_registration_cb = S_registration;
  }

  // Writes rectangles through an array-insert stream of 50 rows into
  // T<id>(ID, SHAPE); returns their envelopes by ID.
  // With a state above 0 the rows go to the state's adds table A<id>;
  // their IDs count from first_id.
  std::vector<Inserted> insert(int32_t id, const std::vector<Env> &rects, const char16_t *prefix = u"T",
                               int32_t state = 0, int32_t first_id = 1) {
    std::u16string table = prefix + S16(id);
    SE_Registration reg = registration(id, owner(), table, state > 0 ? 4 | 8 : 4);
    const SE_WCHAR *names[] = {u"ID", u"SHAPE"};
    SE_COLUMN_DEFW defs[] = {column(u"ID", DB_COLTYPE_INT32), column(u"SHAPE", DB_COLTYPE_SHAPE)};
    DB_StreamRecord *s = open_stream(id, 50);
    EXPECT_EQ(DB_stream_init_insert_table(s, table.c_str(), &reg, state, 2, names, nullptr), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(DB_stream_init_array_insert(s, 2, defs, 1), 0) << utf8(s->extended_error.message);
    std::vector<Inserted> out;
    std::vector<std::unique_ptr<Feature>> keep;
    for (size_t i = 0; i < rects.size(); i++) {
      keep.push_back(std::make_unique<Feature>());
      Feature *f = keep.back().get();
      rectangle(f, layer(id), rects[i]);
      Row row(2);
      row.set_int(0, first_id + int32_t(i));
      row.set_value(1, f);
      EXPECT_EQ(DB_stream_execute_insert_table(s, row.indicators.data(), row.values.data(), 1, 0), 0)
          << i << " " << utf8(s->extended_error.message);
      out.push_back({first_id + int32_t(i), f->minx, f->miny, f->maxx, f->maxy});
    }
    EXPECT_EQ(DB_stream_flush_buffered_inserts(s), 0) << utf8(s->extended_error.message);
    return out;
  }

  // A rectangle, or a point when the envelope is one.
  static void rectangle(Feature *f, SE_LayerRecord *l, const Env &e) {
    ASSERT_EQ(KvrsShapeInit(f, l->coordref), 0);
    KvrShapeEnvelope env{e.minx, e.miny, e.maxx, e.maxy};
    const KvrShapePoint point{e.minx, e.miny};
    if (e.minx == e.maxx && e.miny == e.maxy) ASSERT_EQ(KvrShapeGeneratePoint(f, 1, &point, nullptr, nullptr), 0);
    else ASSERT_EQ(KvrShapeGenerateRectangle(f, &env), 0);
    ASSERT_EQ(SES_feature_compress(f, l->eflags), 0);
  }

  // The window in system units of the layer.
  static std::vector<int64_t> system_window(SE_LayerRecord *l, const Env &w) {
    KvrShapeEnvelope env{w.minx, w.miny, w.maxx, w.maxy};
    KvrsIntEnvelope out{};
    EXPECT_EQ(KvrsEnvelopeToSystem(l->coordref, &env, &out), 0);
    return {out.minx, out.miny, out.maxx, out.maxy};
  }

  struct Found {
    std::vector<int32_t> ids;          // attribute ID of each row, in order
    std::vector<int32_t> fids;         // the search's feature id of each row
    std::vector<std::vector<int32_t>> masks;
    int status = 0;                    // the fetch status that ended the rows
    int after_end = 0;                 // a fetch after the end
  };

  // A query stream of array size rows over d, set up, described, with the
  // window and filters (may be null; the stream keeps them by pointer, they
  // must outlive it) installed; null when a step fails (the failure is
  // recorded). before_init (may be empty) runs on the stream first.
  DB_StreamRecord *search_stream(querytest::Description &d, const std::vector<int64_t> &window,
                                 std::vector<SE_FILTERW> *filters = nullptr, int32_t rows = 7, int32_t mask_flag = 0,
                                 const std::function<void(DB_StreamRecord *)> &before_init = nullptr,
                                 DB_StateSelect *version = nullptr) {
    DB_StreamRecord *s = open_stream(0, rows);
    if (before_init) before_init(s);
    int rc = DB_stream_init_query_layer(s, d.info(), version, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
    int16_t count = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    if (rc == 0) rc = DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << "described";
    if (rc == 0)
      rc = DB_stream_set_spatial_constraints(s, int16_t(filters ? filters->size() : 0), filters ? filters->data() : nullptr,
                                             window.data(), mask_flag);
    EXPECT_EQ(rc, 0) << "constrained";
    if (rc == 0) return s;
    end_search(s);
    return nullptr;
  }

  // Closes a stream of search_stream and frees its described columns.
  static void end_search(DB_StreamRecord *s) {
    SE_COLUMN_DEFW *defs = s->column_defs;  // the host's
    DB_stream_close(s, 0, 1);
    s->column_defs = nullptr;
    free(defs);
  }

  // The IDs (the stream's one column) the stream's query hands out, run
  // again from its execute.
  static std::set<int32_t> rows_of(DB_StreamRecord *s) {
    std::set<int32_t> ids;
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    int rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message);
    while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) ids.insert(id);
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    return ids;
  }

  // Searches table (a layer's) with the window and filters through a query
  // stream of array size rows selecting ID.
  Found search(const std::u16string &table, int32_t layer_id, const std::vector<int64_t> &window,
               std::vector<SE_FILTERW> filters = {}, int32_t rows = 7, int32_t mask_flag = 0) {
    Found out;
    querytest::Description d{.columns = {u"ID"}, .tables = {table}, .where = u"ID > 0"};
    DB_StreamRecord *s = search_stream(d, window, &filters, rows, mask_flag);
    if (!s) return out;
    EXPECT_EQ(s->layer ? s->layer->layer_id : 0, layer_id);
    int rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
    EXPECT_EQ(rc, 0) << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    std::vector<int32_t> masks(filters.size() + 1);
    while (rc == 0 && (rc = DB_stream_fetch_row(s, 0, values, indicators, masks.data(), nullptr)) == 0) {
      out.ids.push_back(id);
      out.fids.push_back(db_search_current_id(s));
      out.masks.push_back(masks);
    }
    out.status = rc;
    out.after_end = DB_stream_fetch_row(s, 0, values, indicators, masks.data(), nullptr);
    if (rc != SE_FINISHED) ADD_FAILURE() << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
    end_search(s);
    return out;
  }

  void check_relations(int32_t id, const std::vector<Env> &rects);

  static std::set<int32_t> brute_force(const std::vector<Inserted> &all, const std::vector<int64_t> &w) {
    std::set<int32_t> ids;
    for (const Inserted &f : all)
      if (f.minx <= w[2] && f.maxx >= w[0] && f.miny <= w[3] && f.maxy >= w[1]) ids.insert(f.id);
    return ids;
  }
};

// Rectangles over [0, 1000) of sizes 1..40 and a few of 300 (they cover
// many cells of every level), fixed by the seed.
std::vector<Env> S_rectangles(int n, uint64_t seed) {
  Lcg g{seed};
  std::vector<Env> out;
  for (int i = 0; i < n; i++) {
    double w = i % 37 == 0 ? 300 : 1 + 39 * g.next(), h = i % 37 == 0 ? 300 : 1 + 39 * g.next();
    double x = 600 * g.next(), y = 600 * g.next();
    out.push_back({x, y, x + w, y + h});
  }
  return out;
}

TEST_F(Search, GridWindowsFindExactlyTheFeaturesWhoseEnvelopeMeetsThem) {
  const struct {
    const char *name;
    int32_t id;
    double g1, g2, g3;
  } layers[] = {{"one level", 41, 50, 0, 0}, {"two levels", 42, 20, 200, 0}, {"three levels", 43, 10, 60, 400}};
  const Env windows[] = {{100, 100, 250, 180}, {0, 0, 650, 650}, {333.5, 12.25, 334.5, 900},
                         {590, 590, 640, 640}, {-50, -50, -10, -10}};
  for (const auto &L : layers) {
    SCOPED_TRACE(L.name);
    make_layer(L.id, DB_STORAGE_QELBINARY | 0x1e, L.g1, L.g2);
    if (L.g3 > 0)
      repotest::exec(conn(), u"UPDATE layers SET gsize3 = " + S16((long long)L.g3) + u" WHERE layer_id = " +
                                 S16(L.id));
    std::vector<Inserted> all = insert(L.id, S_rectangles(300, uint64_t(L.id)));
    for (const Env &w : windows) {
      SCOPED_TRACE(std::to_string(w.minx) + "," + std::to_string(w.miny));
      std::vector<int64_t> sw = system_window(layer(L.id), w);
      Found found = search(u"T" + S16(L.id), L.id, sw);
      std::set<int32_t> expected = brute_force(all, sw);
      EXPECT_EQ(std::set<int32_t>(found.ids.begin(), found.ids.end()), expected);
      EXPECT_EQ(found.ids.size(), expected.size()) << "each feature handed out once";
      EXPECT_EQ(found.status, SE_FINISHED);
      EXPECT_EQ(found.after_end, SE_FINISHED);
      // In a binary layer the shape column holds the feature id, and T<id>
      // rows were written with feature ids in ID order.
      for (size_t i = 0; i < found.ids.size(); i++) EXPECT_GT(found.fids[i], 0);
    }
  }
}

TEST_F(Search, AnEmptyWindowGivesNoRowThenTheEndAgain) {
  make_layer(44, DB_STORAGE_QELBINARY | 0x1e, 50);
  insert(44, S_rectangles(20, 44));
  Found found = search(u"T44", 44, system_window(layer(44), {900, 900, 950, 950}));
  EXPECT_TRUE(found.ids.empty());
  EXPECT_EQ(found.status, SE_FINISHED);
  EXPECT_EQ(found.after_end, SE_FINISHED);
}

TEST_F(Search, ASearchSwitchedOffRunsAsAPlainQuery) {
  make_layer(53, DB_STORAGE_QELBINARY | 0x1e, 50);
  insert(53, S_rectangles(20, 53));
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T53"}, .where = u"ID > 0"};
  DB_StreamRecord *s = search_stream(d, system_window(layer(53), {900, 900, 950, 950}));
  ASSERT_NE(s, nullptr);
  int32_t id = 0;
  void *values[1] = {&id};
  int16_t indicators[1] = {};
  for (bool searched : {true, false}) {
    SCOPED_TRACE(searched ? "with the window" : "switched off");
    if (!searched) DB_reset_search_query(s);
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << utf8(s->extended_error.message);
    int rows = 0, rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) rows++;
    EXPECT_EQ(rc, SE_FINISHED);
    EXPECT_EQ(rows, searched ? 0 : 20) << "every row once the window no longer applies";
  }
  end_search(s);
}

TEST_F(Search, ALargeFeatureCoveringManyWindowCellsComesOnce) {
  make_layer(45, DB_STORAGE_QELBINARY | 0x1e, 10);
  // Feature 1 covers the whole window (many cells of level 1); 2 one cell.
  insert(45, {{0, 0, 500, 500}, {105, 105, 106, 106}, {800, 800, 801, 801}});
  Found found = search(u"T45", 45, system_window(layer(45), {100, 100, 140, 140}), {}, 1);
  EXPECT_EQ(std::multiset<int32_t>(found.ids.begin(), found.ids.end()), (std::multiset<int32_t>{1, 2}));
}

// The DE-9IM pattern of a relation method between A (the filter's shape)
// and B (the feature), matched against GEOS's matrix of (A, B).
bool S_matches(const char *matrix, const char *pattern) {
  for (int i = 0; i < 9; i++) {
    char p = pattern[i], m = matrix[i];
    if (p == '*') continue;
    if (p == 'T' && m == 'F') return false;
    if (p == 'F' && m != 'F') return false;
    if ((p == '0' || p == '1' || p == '2') && m != p) return false;
  }
  return true;
}

bool S_relation(const char *m, int method) {
  switch (method) {
    case KVR_SM_INTERSECT: return !S_matches(m, "FF*FF****");
    case KVR_SM_TOUCH:
      return !S_matches(m, "T********") &&
             (S_matches(m, "FT*******") || S_matches(m, "F**T*****") || S_matches(m, "F***T****"));
    case KVR_SM_OVERLAP: return S_matches(m, "T*T***T**");
    case KVR_SM_WITHIN: return S_matches(m, "T*****FF*");    // B inside A
    case KVR_SM_CONTAINS: return S_matches(m, "T*F**F***");  // B contains A
    case KVR_SM_EQUAL: return S_matches(m, "T*F**FFF*");
    case KVR_SM_RELATE: return S_matches(m, "T*T***T**");
    case KVR_SM_DISJOINT: return S_matches(m, "FF*FF****");
    case KVR_SM_CROSS: return false;  // two areas never cross (their interiors meet in two dimensions)
  }
  return false;
}

// Searches T<id> (the rectangles) with one filter of each relation, truth
// set and clear, against the relation GEOS gives for each rectangle.
void Search::check_relations(int32_t id, const std::vector<Env> &rects) {
  std::u16string table = u"T" + S16(id);
  Feature filter_shape;
  rectangle(&filter_shape, layer(id), {100, 100, 200, 200});
  const struct {
    const char *name;
    int method;
  } methods[] = {{"intersect", KVR_SM_INTERSECT}, {"touch", KVR_SM_TOUCH},   {"overlap", KVR_SM_OVERLAP},
                 {"within", KVR_SM_WITHIN},       {"contains", KVR_SM_CONTAINS}, {"equal", KVR_SM_EQUAL},
                 {"relate T*T***T**", KVR_SM_RELATE}, {"disjoint", KVR_SM_DISJOINT}, {"cross", KVR_SM_CROSS}};
  std::vector<int64_t> everything = system_window(layer(id), {0, 0, 1000, 1000});
  for (const auto &m : methods) {
    for (int truth : {1, 0}) {
      SCOPED_TRACE(std::string(m.name) + (truth ? " holds" : " does not hold"));
      SE_FILTERW f{};
      f.filter_type = SE_SHAPE_FILTER;
      f.shape = &filter_shape;
      f.method = m.method;
      f.truth = truth;
      f.relation = "T*T***T**";
      std::set<int32_t> expected;
      for (size_t i = 0; i < rects.size(); i++) {
        Feature g;
        rectangle(&g, layer(id), rects[i]);
        char matrix[10] = {};
        ASSERT_EQ(KvrShapeRelate(&filter_shape, &g, matrix), 0);
        if (S_relation(matrix, m.method) == (truth != 0)) expected.insert(int32_t(i + 1));
      }
      Found found = search(table, id, everything, {f});
      EXPECT_EQ(std::set<int32_t>(found.ids.begin(), found.ids.end()), expected);
    }
  }
  // The envelope method alone, truth clear: only the features whose
  // envelope misses the filter's.
  SE_FILTERW env{};
  env.filter_type = SE_SHAPE_FILTER;
  env.shape = &filter_shape;
  env.method = KVR_SM_ENVP;
  env.truth = 0;
  Found found = search(table, id, everything, {env});
  EXPECT_EQ(std::set<int32_t>(found.ids.begin(), found.ids.end()), (std::set<int32_t>{7}));
}

TEST_F(Search, ShapeFiltersMatchTheRelationsGeosComputes) {
  // Squares around the filter square (100..200): inside, containing,
  // equal, touching at an edge and a corner, overlapping, disjoint.
  const std::vector<Env> rects = {{120, 120, 150, 150}, {50, 50, 250, 250}, {100, 100, 200, 200},
                                  {200, 120, 230, 150}, {200, 200, 220, 220}, {150, 150, 260, 260},
                                  {300, 300, 320, 320}, {90, 130, 110, 140}};
  // Each feature-table storage: points read as LONG RAW, as a BLOB, as WKB.
  const struct {
    const char *name;
    int32_t id, storage;
  } storages[] = {{"binary", 46, DB_STORAGE_QELBINARY}, {"LOB", 51, DB_STORAGE_QELLOB}, {"WKB", 52, DB_STORAGE_OGCWKB}};
  for (const auto &st : storages) {
    SCOPED_TRACE(st.name);
    make_layer(st.id, st.storage | 0x1e, 20);
    insert(st.id, rects);
    check_relations(st.id, rects);
  }
}

TEST_F(Search, AnSdoLayerIsSearchedThroughSdoFilter) {
  repotest::exec(conn(), u"CREATE TABLE g47 (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  insert_layer_row(47, u"G47", DB_STORAGE_SDO_GEOMETRY | 0x1e);
  repotest::exec(conn(), u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES "
                         u"('G47', 'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', -400, 2000, "
                         u"0.001), MDSYS.SDO_DIM_ELEMENT('Y', -300, 2000, 0.001)))");
  std::vector<Inserted> all = insert(47, S_rectangles(120, 47), u"G");
  for (const Env &w : {Env{100, 100, 250, 180}, Env{0, 0, 700, 700}, Env{800, 800, 900, 900}}) {
    std::vector<int64_t> sw = system_window(layer(47), w);
    Found found = search(u"G47", 47, sw);
    EXPECT_EQ(std::set<int32_t>(found.ids.begin(), found.ids.end()), brute_force(all, sw));
    EXPECT_EQ(found.ids, found.fids) << "the row id is the candidate's id";
  }
}

TEST_F(Search, FilterPredicatesForTheHostsSql) {
  const struct {
    const char *name;
    int32_t kind, method;
    const char16_t *relation;
    int status;
    const char16_t *text;  // <O> the ST_GEOMETRY schema owner
  } cases[] = {
      {"ST envelope", 3, 1, nullptr, 0, u"<O>.st_envintersects(SHAPE, :minx, :miny, :maxx, :maxy ) = 1"},
      {"ST method 0 is the envelope too", 3, 0, nullptr, 0,
       u"<O>.st_envintersects(SHAPE, :minx, :miny, :maxx, :maxy ) = 1"},
      {"ST within puts the filter shape first", 3, 6, nullptr, 0,
       u"<O>.st_within(<O>.st_geometry(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,:st10,:st11,:st12,:st13,"
       u":st14),SHAPE) = 1"},
      {"ST relate quotes the pattern", 3, 8, u"T*F**F***", 0,
       u"<O>.st_relate(SHAPE,<O>.st_geometry(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,:st10,:st11,:st12,"
       u":st13,:st14),'T*F**F***') = 1"},
      {"ST relate refuses a pattern that is not DE-9IM", 3, 8, u"T' OR 1=1", SE_INVALID_PARAM_VALUE, u""},
      {"ST method out of range", 3, 9, nullptr, SE_INVALID_PARAM_VALUE, u""},
      {"SDO window filter", 4, 1, nullptr, 0,
       u"sdo_filter(SHAPE,MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1),"
       u"'querytype=window') = 'TRUE'"},
      {"SDO envelope method refused", 4, 0, nullptr, SE_ENVELOPE_FILTER_REFUSED, u""},
      {"SDO touch", 4, 3, nullptr, 0,
       u"sdo_relate(SHAPE,MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1),'mask=TOUCH') = "
       u"'TRUE'"},
      {"SDO relate equal in lower case", 4, 8, u"t*f**fff*", 0,
       u"sdo_relate(SHAPE,MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1),'mask=EQUAL') = "
       u"'TRUE'"},
      {"SDO relate without mask", 4, 8, u"T*F**FFFF", SE_FILTER_WITHOUT_SHAPE,
       u"sdo_relate(SHAPE,MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1),"},
      {"method -1", 4, -1, nullptr, SE_INVALID_PARAM_VALUE, u""},
      {"another column kind writes nothing", 1, 1, nullptr, 0, u""},
  };
  std::u16string owner16(conn()->st_geometry_owner[0] ? conn()->st_geometry_owner : conn()->schema_owner);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SE_WCHAR out[1024] = {};
    EXPECT_EQ(DB_connection_get_spatial_filter_sql(conn(), u"SHAPE", c.kind, c.method, c.relation, out, 1024),
              c.status);
    std::u16string expected(c.text);
    for (size_t at; (at = expected.find(u"<O>")) != std::u16string::npos;) expected.replace(at, 3, owner16);
    EXPECT_EQ(utf8(out), utf8(expected));
  }
  SE_WCHAR out[16] = {};
  EXPECT_EQ(DB_connection_get_spatial_filter_sql(conn(), u"SHAPE) = 1 OR (1", 4, 1, nullptr, out, 16),
            SE_INVALID_PARAM_VALUE)
      << "a column that is no name";
  EXPECT_EQ(DB_connection_get_spatial_filter_sql(conn(), u"SHAPE", 4, 1, nullptr, out, 16), 0);
  EXPECT_EQ(utf8(out), "sdo_filter(SHAP") << "cut to the caller's capacity";
}

TEST_F(Search, FiltersMustNameTheStreamsLayer) {
  make_layer(48, DB_STORAGE_QELBINARY | 0x1e, 50);
  make_layer(49, DB_STORAGE_QELBINARY | 0x1e, 50);
  SE_FILTERW named{}, other{}, unnamed{};
  std::u16string t48 = owner() + u".T48", t49 = owner() + u".T49";
  SES_wstrcpy(named.table, t48.c_str());
  SES_wstrcpy(named.column, u"SHAPE");
  SES_wstrcpy(other.table, t49.c_str());
  SES_wstrcpy(other.column, u"SHAPE");
  // A stream with the layer of T48.
  DB_StreamRecord *s = open_stream(0, 10);
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T48"}};
  ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0);
  const struct {
    const char *name;
    std::vector<SE_FILTERW> filters;
    int status;
  } cases[] = {{"no table named", {unnamed}, 0},
               {"its own layer", {named, unnamed}, 0},
               {"another layer", {named, other}, SE_WRONG_LOG_TABLE}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(db_verify_filter_compatibility(s, int32_t(c.filters.size()), c.filters.data()), c.status);
  }
  // A stream without layer takes the first named one; none named: -17.
  DB_StreamRecord *bare = open_stream(0, 10);
  bare->query.num_tables = 0;
  EXPECT_EQ(db_verify_filter_compatibility(bare, 1, &unnamed), SE_LAYER_NOT_GIVEN);
  EXPECT_EQ(db_verify_filter_compatibility(bare, 1, &named), SE_WRONG_LOG_TABLE)
      << "a layer of none of the query's tables";
  std::u16string t49_name = u"T49";
  SE_WCHAR *tables[] = {t49_name.data()};
  bare->query.tables = tables;
  bare->query.num_tables = 1;
  EXPECT_EQ(db_verify_filter_compatibility(bare, 2, std::vector<SE_FILTERW>{unnamed, other}.data()), 0);
  EXPECT_EQ(bare->layer ? bare->layer->layer_id : 0, 49);
  EXPECT_EQ(utf8(bare->layer_column_name), "SHAPE");
  bare->query.tables = nullptr;
  bare->query.num_tables = 0;
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// A search with a parameter marker and an ORDER BY, executed twice with
// two values: the rows come in the host's order across every batch, and
// the second execution runs the search anew.
TEST_F(Search, ASearchKeepsTheHostsOrderAndRunsAgainWithNewValues) {
  make_layer(50, DB_STORAGE_QELBINARY | 0x1e, 50);
  std::vector<Inserted> all = insert(50, S_rectangles(200, 50));
  std::vector<int64_t> window = system_window(layer(50), {100, 100, 400, 400});
  std::set<int32_t> inside = brute_force(all, window);
  int32_t above = 0;
  int16_t indicator = 0;
  DB_ParameterType type{DB_COLTYPE_INT32, 0};
  DB_ParameterValue value{&above, nullptr, &indicator, nullptr};
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T50"}, .where = u"ID > ?", .by_clause = u"ORDER BY ID DESC"};
  DB_StreamRecord *s = search_stream(d, window, nullptr, 4, 0,
                                     [&](DB_StreamRecord *t) { DB_stream_set_parameter_info(t, 1, &type, &value); });
  ASSERT_NE(s, nullptr);
  for (int32_t v : {0, 100}) {
    SCOPED_TRACE(v);
    above = v;
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << utf8(s->extended_error.message);
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    std::vector<int32_t> ids;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) ids.push_back(id);
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    std::vector<int32_t> expected;
    for (auto it = inside.rbegin(); it != inside.rend(); ++it)
      if (*it > v) expected.push_back(*it);
    EXPECT_EQ(ids, expected);
    EXPECT_GT(ids.size(), 4u) << "more than one batch";
  }
  end_search(s);
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// A stream reading the shape column alone searches without attribute
// statement: each feature found once, known by its feature id.
TEST_F(Search, AShapeOnlySearchHandsOutFeatureIds) {
  make_layer(54, DB_STORAGE_QELBINARY | 0x1e, 25, 250);
  std::vector<Inserted> all = insert(54, S_rectangles(150, 54));
  ASSERT_EQ(count_of(u"FROM t54 WHERE shape <> id"), 0) << "feature ids were handed out in ID order";
  std::vector<int64_t> window = system_window(layer(54), {50, 50, 300, 200});
  querytest::Description d{.columns = {u"SHAPE"}, .tables = {u"T54"}};
  DB_StreamRecord *s = search_stream(d, window, nullptr, 9);
  ASSERT_NE(s, nullptr);
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << utf8(s->extended_error.message);
  EXPECT_EQ(s->query.plan, DB_PLAN_SEARCH);
  Feature shape;
  void *values[1] = {&shape};
  int16_t indicators[1] = {};
  std::multiset<int32_t> fids;
  int rc;
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
    fids.insert(db_search_current_id(s));
    EXPECT_EQ(indicators[0], 2) << "the shape column has a value";
  }
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
  std::set<int32_t> expected = brute_force(all, window);
  EXPECT_EQ(fids, std::multiset<int32_t>(expected.begin(), expected.end()));
  end_search(s);
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// Blanks collapsed, so that the texts compare by their words.
std::string S_words(const std::u16string &t) {
  std::string out;
  for (char16_t c : t) {
    if (c == u' ' && (out.empty() || out.back() == ' ')) continue;
    out += static_cast<char>(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The search statements by storage, plan and grid levels, as a golden
// table ("<O>" the schema owner); each is also run by the execution.
TEST_F(Search, SearchStatementsAreGolden) {
  make_layer(55, DB_STORAGE_QELBINARY | 0x1e, 10, 100);
  repotest::exec(conn(), u"UPDATE layers SET gsize3 = 1000 WHERE layer_id = 55");
  repotest::exec(conn(), u"CREATE TABLE g56 (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  insert_layer_row(56, u"G56", DB_STORAGE_SDO_GEOMETRY | 0x1e);
  repotest::exec(conn(), u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES "
                         u"('G56', 'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', -400, 2000, "
                         u"0.001), MDSYS.SDO_DIM_ELEMENT('Y', -300, 2000, 0.001)))");
  const struct {
    const char *name;
    std::u16string table, where;
    std::vector<std::u16string> columns;
    const char *text;
  } cases[] = {
      {"shape only, three grid levels: the envelope test numbered after twelve cell bounds, the points read",
       u"T55",
       u"",
       {u"SHAPE"},
       "SELECT /*+ INDEX(SHAPE F55_UK1) */ S_.eminx,S_.eminy,S_.emaxx,S_.emaxy ,SHAPE.fid,SHAPE.numofpts,"
       "SHAPE.entity,SHAPE.points FROM (SELECT /*+ INDEX(SP_ S55_IX1) */ DISTINCT sp_fid, eminx, eminy, emaxx, emaxy FROM "
       "<O>.S55 SP_ WHERE ((SP_.gx >= :1 AND SP_.gx <= :2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx >= :5 "
       "AND SP_.gx <= :6 AND SP_.gy >= :7 AND SP_.gy <= :8) OR (SP_.gx >= :9 AND SP_.gx <= :10 AND SP_.gy >= "
       ":11 AND SP_.gy <= :12) OR (SP_.gx < 0 AND SP_.gy < 0)) AND SP_.eminx <= :13 AND SP_.eminy <= :14 AND "
       "SP_.emaxx >= :15 AND SP_.emaxy >= :16) S_, <O>.F55 SHAPE WHERE S_.sp_fid = SHAPE.fid"},
      {"attributes and a where clause: the business table joined by its spatial column",
       u"T55",
       u"ID > 0",
       {u"ID"},
       "SELECT /*+ LEADING INDEX(S_ S55_IX1) INDEX(SHAPE F55_UK1) INDEX(T55 A55_IX1) */ ID, "
       "S_.eminx,S_.eminy,S_.emaxx,S_.emaxy ,SHAPE.fid,SHAPE.numofpts,SHAPE.entity FROM (SELECT /*+ "
       "INDEX(SP_ S55_IX1) */ DISTINCT sp_fid, eminx, eminy, emaxx, emaxy FROM <O>.S55 SP_ WHERE ((SP_.gx >= "
       ":1 AND SP_.gx <= :2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx >= :5 AND SP_.gx <= :6 AND SP_.gy "
       ">= :7 AND SP_.gy <= :8) OR (SP_.gx >= :9 AND SP_.gx <= :10 AND SP_.gy >= :11 AND SP_.gy <= :12) OR "
       "(SP_.gx < 0 AND SP_.gy < 0)) AND SP_.eminx <= :13 AND SP_.eminy <= :14 AND SP_.emaxx >= :15 AND "
       "SP_.emaxy >= :16) S_ , <O>.T55 , <O>.F55 SHAPE WHERE S_.sp_fid = SHAPE.fid AND S_.sp_fid = "
       "<O>.T55.SHAPE AND (ID > 0)"},
      {"SDO_GEOMETRY: the row id and the shape, filtered by sdo_filter",
       u"G56",
       u"ID > 0",
       {u"ID"},
       "SELECT ID, <O>.G56.ID, <O>.G56.SHAPE FROM <O>.G56 WHERE mdsys.sdo_filter(<O>.G56.SHAPE, "
       "MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1), 'querytype=window') = 'TRUE' AND "
       "(ID > 0)"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    querytest::Description d{.columns = c.columns, .tables = {c.table}, .where = c.where};
    DB_StreamRecord *s = search_stream(d, system_window(layer(c.table == u"T55" ? 55 : 56), {0, 0, 100, 100}), nullptr, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << utf8(s->extended_error.message);
    std::string expected = c.text;
    for (size_t at; (at = expected.find("<O>")) != std::string::npos;) expected.replace(at, 3, utf8(owner()));
    const DB_SDA_DEF *used = dbsearch::search_state(s) ? dbsearch::search_state(s)->sda : nullptr;
    EXPECT_EQ(S_words(used && used->sql_text ? used->sql_text : u""), expected);
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    EXPECT_EQ(DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr), SE_FINISHED) << "no rows";
    end_search(s);
  }
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// The shape of each row found comes in the host's shape value, with its
// feature id and its envelope as written, for every storage, with and
// without attribute columns.
TEST_F(Search, FoundFeaturesComeWithTheirShapes) {
  const struct {
    const char *name;
    int32_t id, storage;
    const char16_t *prefix;
  } layers[] = {{"binary", 57, DB_STORAGE_QELBINARY, u"T"},
                {"LOB", 58, DB_STORAGE_QELLOB, u"T"},
                {"WKB", 59, DB_STORAGE_OGCWKB, u"T"},
                {"SDO_GEOMETRY", 60, DB_STORAGE_SDO_GEOMETRY, u"G"}};
  for (const auto &L : layers) {
    SCOPED_TRACE(L.name);
    std::u16string table = L.prefix + S16(L.id);
    if (L.storage == DB_STORAGE_SDO_GEOMETRY) {
      repotest::exec(conn(), u"CREATE TABLE " + table + u" (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
      insert_layer_row(L.id, table, L.storage | 0x1e);
      repotest::exec(conn(), u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES ('" +
                                 table + u"', 'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', -400, 2000, "
                                         u"0.001), MDSYS.SDO_DIM_ELEMENT('Y', -300, 2000, 0.001)))");
    } else {
      make_layer(L.id, L.storage | 0x1e, 40);
    }
    std::vector<Inserted> all = insert(L.id, S_rectangles(60, uint64_t(L.id)), L.prefix);
    std::vector<int64_t> window = system_window(layer(L.id), {100, 100, 400, 400});
    std::set<int32_t> expected = brute_force(all, window);
    // Feature ids of a feature table run on from the earlier layers' (the
    // shape column holds them); an SDO_GEOMETRY row is known by its row id.
    int32_t offset = L.storage == DB_STORAGE_SDO_GEOMETRY
                         ? 0
                         : dbtest::query_int(conn(), u"SELECT MIN(shape) - 1 FROM " + table);
    for (bool attributes : {true, false}) {
      SCOPED_TRACE(attributes ? "with ID" : "shape only");
      querytest::Description d{.tables = {table}};
      d.columns = attributes ? std::vector<std::u16string>{u"ID", u"SHAPE"} : std::vector<std::u16string>{u"SHAPE"};
      if (attributes) d.where = u"ID > 0";
      DB_StreamRecord *s = search_stream(d, window, nullptr, 5);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << utf8(s->extended_error.message);
      int32_t id = 0;
      Feature shape;
      void *values[2] = {&id, &shape};
      int16_t indicators[2] = {};
      void **v = attributes ? values : values + 1;
      int16_t *ind = attributes ? indicators : indicators + 1;
      std::set<int32_t> found;
      int rc;
      while ((rc = DB_stream_fetch_row(s, 0, v, ind, nullptr, nullptr)) == 0) {
        EXPECT_EQ(ind[attributes ? 1 : 0], 2);
        int32_t fid = shape.fid - offset;
        found.insert(fid);
        if (attributes) {
          EXPECT_EQ(fid, id) << "written in ID order";
        }
        ASSERT_TRUE(fid >= 1 && fid <= int32_t(all.size())) << shape.fid;
        const Inserted &w = all[size_t(fid - 1)];
        EXPECT_EQ(std::vector<int64_t>({shape.minx, shape.miny, shape.maxx, shape.maxy}),
                  std::vector<int64_t>({w.minx, w.miny, w.maxx, w.maxy}));
        EXPECT_EQ(shape.numofpts, 5);
      }
      EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
      EXPECT_EQ(found, expected);
      end_search(s);
    }
  }
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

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
  ASSERT_EQ(KvrShapeGenerateSimpleLine(&line, int32_t(pts.size()), 1, nullptr, pts.data(), nullptr, nullptr), 0);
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
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << utf8(s->extended_error.message);
  Feature shape;
  void *values[1] = {&shape};
  int16_t indicators[1] = {};
  std::map<int32_t, int32_t> points;  // feature id -> point count handed out
  int rc;
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) points[shape.fid] = shape.numofpts;
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
  // Both meet the filter square (the spiral passes through it).
  EXPECT_EQ(points, (std::map<int32_t, int32_t>{{line.fid, 40000}, {square.fid, 5}}));
  EXPECT_EQ(dbsearch::search_state(s)->whole_reads, 1) << "the long value read once for its test and hand-out";
  // A new execution reads it again, once.
  ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0) << utf8(s->extended_error.message);
  points.clear();
  while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) points[shape.fid] = shape.numofpts;
  EXPECT_EQ(rc, SE_FINISHED);
  EXPECT_EQ(points, (std::map<int32_t, int32_t>{{line.fid, 40000}, {square.fid, 5}}));
  EXPECT_EQ(dbsearch::search_state(s)->whole_reads, 1);
  end_search(s);
}

// The statements the connection keeps for the layer's searches, in chain
// order.
std::vector<const DB_SpatialCursorNode *> S_cached(const DB_ConnectionRecord *c, int32_t layer_id) {
  std::vector<const DB_SpatialCursorNode *> out;
  for (int i = 0; c->spatial_cache && i < c->spatial_cache_size; i++) {
    if (c->spatial_cache[i].key != layer_id) continue;
    for (auto *n = static_cast<const DB_SpatialCursorNode *>(c->spatial_cache[i].head); n; n = n->next)
      if (n->sda.stmthp) out.push_back(n);
  }
  return out;
}

// The IDs a search of the stream hands out (run again from its execute),
// each row's logged id given to the fetch.
// A stream selecting the shape column alone gives the handed-out feature
// ids.
std::vector<int32_t> S_searched_ids(DB_StreamRecord *s, int32_t autolog_fd, DB_StateSelect *version,
                                    std::vector<int32_t> *row_ids = nullptr) {
  std::vector<int32_t> ids;
  int32_t id = 0;
  Feature shape;
  bool shapes = s->column_count == 1 && s->column_defs[0].qel_type == DB_COLTYPE_SHAPE;
  void *values[1] = {shapes ? static_cast<void *>(&shape) : &id};
  int16_t indicators[1] = {};
  int rc = DB_stream_execute_query(s, autolog_fd, 0, version, nullptr);
  EXPECT_EQ(rc, 0) << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
  int32_t row_id = 0;
  while (rc == 0 && (rc = DB_stream_fetch_row(s, 1, values, indicators, nullptr, &row_id)) == 0) {
    ids.push_back(shapes ? shape.fid : id);
    if (row_ids) row_ids->push_back(row_id);
  }
  EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message) << " " << utf8(s->extended_error.detail);
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<int32_t> S_sorted(const std::set<int32_t> &ids) { return std::vector<int32_t>(ids.begin(), ids.end()); }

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
    for (const Env &w : {Env{100, 100, 250, 180}, Env{0, 0, 650, 650}, Env{333.5, 12.25, 334.5, 900}}) {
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
}

TEST_F(Search, AVersionedSearchSeesTheStatesRows) {
  // T58's base rows 1..60; state 1 of lineage 77 adds rows 1001..1030 and
  // deletes rows 1 to 10.
  make_layer(58, DB_STORAGE_QELBINARY | 0x1e, 20, 200);
  for (const char16_t *sql : {u"CREATE TABLE a58 (id INTEGER, shape INTEGER, qel_state_id INTEGER)",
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
        std::string fid = repotest::query(conn(), u"SELECT shape FROM " + std::u16string(table) + u" WHERE id = " + S16(id));
        if (!fid.empty()) fid_of[id] = std::stoi(fid);
      }
  seen.insert(seen.end(), added.begin(), added.end());

  dbtest::OneVersionedTable t58(u"T58", 58, u"ID", u"SHAPE", 1, 77);
  DB_StateSelect &version = t58.select;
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
      EXPECT_EQ(S_searched_ids(s, 0, &version), S_sorted(column[0] == u'I' ? expected : expected_fids));
      EXPECT_NE(std::u16string(dbsearch::search_state(s)->sda->sql_text).find(u":source_lineage_name"),
                std::u16string::npos);
      end_search(s);
    }
  }
}

TEST_F(Search, AVersionedSdoSearchSeesTheStatesRows) {
  // G48's base rows 1..60; state 1 of lineage 77 adds rows 1001..1030
  // (holding the shapes of rows 31..60) and deletes rows 1 to 10.
  repotest::exec(conn(), u"CREATE TABLE g48 (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  insert_layer_row(48, u"G48", DB_STORAGE_SDO_GEOMETRY | 0x1e);
  repotest::exec(conn(), u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo) VALUES "
                         u"('G48', 'SHAPE', MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', -400, 2000, "
                         u"0.001), MDSYS.SDO_DIM_ELEMENT('Y', -300, 2000, 0.001)))");
  std::vector<Inserted> base = insert(48, S_rectangles(60, 48), u"G");
  for (const char16_t *sql :
       {u"CREATE TABLE a48 (id INTEGER, shape MDSYS.SDO_GEOMETRY, qel_state_id INTEGER)",
        u"CREATE TABLE d48 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
        u"qel_state_id INTEGER NOT NULL)",
        u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (77, 0)",
        u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (77, 1)",
        u"INSERT INTO a48 (id, shape, qel_state_id) SELECT id + 970, shape, 1 FROM g48 WHERE id > 30",
        u"INSERT INTO d48 SELECT 1, id, 0 FROM g48 WHERE id <= 10"})
    repotest::exec(conn(), sql);
  std::vector<Inserted> seen(base.begin() + 10, base.end());
  for (size_t i = 30; i < 60; i++) seen.push_back({base[i].id + 970, base[i].minx, base[i].miny, base[i].maxx, base[i].maxy});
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
}

TEST_F(Search, AutoLoggedSearchRowsFillTheLog) {
  make_layer(59, DB_STORAGE_QELBINARY | 0x1e, 20);
  std::vector<Inserted> all = insert(59, S_rectangles(80, 59));
  repotest::exec(conn(), u"CREATE TABLE dbtune (keyword NVARCHAR2(32), parameter_name NVARCHAR2(32), "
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
  insert(68, {{10, 10, 20, 20}, {150, 50, 160, 60}, {190, 150, 210, 160}, {350, 250, 360, 260}, {500, 500, 510, 510}});
  SE_WCHAR stats_table[80] = {0};
  db_make_layer_stats_table_name(conn(), stats_table);
  std::u16string stats(stats_table);
  repotest::exec(conn(), u"CREATE TABLE " + stats + u" (layer_id INTEGER NOT NULL, version_id INTEGER, "
                         u"total_features INTEGER NOT NULL, total_points INTEGER NOT NULL)");
  repotest::exec(conn(), u"INSERT INTO " + stats + u" VALUES (68, NULL, 100, 700)");
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T68"}, .where = u"ID > 0"};
  DB_StreamRecord *s = open_stream(0, 7);
  auto run = [&](int32_t flags, std::vector<SE_EXTENT_STATS_ENVP> requests, std::vector<SE_EXTENT_STATS> *out) {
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
  EXPECT_EQ(DB_stream_calculate_extent_stats(s, d.info(), nullptr, 0, 0, &whole, &n, &none), SE_INVALID_PARAM_VALUE);
  EXPECT_EQ(DB_stream_calculate_extent_stats(s, d.info(), nullptr, 0, 1, nullptr, &n, &none), SE_INVALID_POINTER);
}

TEST_F(Search, KeptExtentStatisticsAreAnsweredAgainFromTheCache) {
  make_layer(69, DB_STORAGE_QELBINARY | 0x1e, 20);
  insert(69, {{10, 10, 20, 20}, {150, 50, 160, 60}, {190, 150, 210, 160}, {350, 250, 360, 260}});
  SE_WCHAR stats_table[80] = {0};
  db_make_layer_stats_table_name(conn(), stats_table);
  repotest::exec(conn(), u"CREATE TABLE " + std::u16string(stats_table) + u" (layer_id INTEGER NOT NULL, "
                         u"version_id INTEGER, total_features INTEGER NOT NULL, total_points INTEGER NOT NULL)");
  repotest::exec(conn(), u"INSERT INTO " + std::u16string(stats_table) + u" VALUES (69, NULL, 100, 700)");
  DB_StreamRecord *s = open_stream(0, 7);
  auto run = [&](const std::u16string &where, int32_t flags, const SE_EXTENT_STATS_ENVP &request) {
    querytest::Description d{.columns = {u"ID"}, .tables = {u"T69"}, .where = where};
    int32_t n = 0;
    SE_EXTENT_STATS *results = nullptr;
    int rc = DB_stream_calculate_extent_stats(s, d.info(), nullptr, flags, 1, &request, &n, &results);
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
  EXPECT_EQ(run(u"ID > 0", 8, tiled), (Figures{{4, 20}, {2, 10}})) << "computed again after the release";
  DB_stream_close(s, 0, 1);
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
  // While a holds the statement, the same search on another stream and a
  // search of another where clause each get a statement of their own.
  querytest::Description other{.columns = {u"ID"}, .tables = {u"T57"}, .where = u"ID > 100"};
  std::vector<int64_t> wide = system_window(layer(57), windows[1]);
  DB_StreamRecord *b = search_stream(d, wide);
  DB_StreamRecord *c = search_stream(other, wide);
  ASSERT_NE(b, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(rows_of(b), brute_force(all, wide));
  EXPECT_EQ(rows_of(c), only_above(brute_force(all, wide), 100)) << "never another search's rows";
  cached = S_cached(conn(), 57);
  ASSERT_EQ(cached.size(), 3u);
  EXPECT_NE(cached[0]->sda.stmthp, cached[2]->sda.stmthp);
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
  EXPECT_EQ(S_cached(conn(), 57).size(), 3u);
  end_search(again);
}

TEST_F(Search, ACachedSearchWhoseCursorWentStaleIsPreparedAgainOnItsOwnStatement) {
  make_layer(56, DB_STORAGE_QELBINARY | 0x1e, 20, 200);
  std::vector<Inserted> all = insert(56, S_rectangles(120, 56));
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T56"}, .where = u"ID > 0"};
  // The server forgets the cursor of the cached search in each of its ways.
  for (sb4 code : {3106, 3120, 24852}) {
    SCOPED_TRACE(code);
    std::vector<int64_t> w = system_window(layer(56), {100, 100, 400, 300});
    DB_StreamRecord *first = search_stream(d, w);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(rows_of(first), brute_force(all, w));
    end_search(first);
    std::vector<const DB_SpatialCursorNode *> cached = S_cached(conn(), 56);
    ASSERT_EQ(cached.size(), 1u);
    ASSERT_EQ(QELOCIStmtBreak(cached[0]->sda.stmthp, code), OCI_SUCCESS);
    int32_t hits = conn()->spatial_cache_hits;
    DB_StreamRecord *again = search_stream(d, w);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(rows_of(again), brute_force(all, w)) << "the search goes on after the rebuild";
    EXPECT_EQ(conn()->spatial_cache_hits, hits + 1) << "the cached statement was taken first";
    EXPECT_EQ(dbsearch::search_state(again)->sda, &again->spatial_sda) << "then the stream's own statement";
    EXPECT_EQ(conn()->ptsonly_cache_bypass, 1) << "the caches are bypassed until a stream closes";
    // Another search while bypassed runs on its own statement, and finds the same rows.
    DB_StreamRecord *bypassed = search_stream(d, w);
    ASSERT_NE(bypassed, nullptr);
    EXPECT_EQ(rows_of(bypassed), brute_force(all, w));
    EXPECT_EQ(dbsearch::search_state(bypassed)->sda, &bypassed->spatial_sda);
    end_search(bypassed);
    EXPECT_EQ(conn()->ptsonly_cache_bypass, 0) << "the close resets the caches";
    EXPECT_TRUE(S_cached(conn(), 56).empty());
    end_search(again);
  }
}

}  // namespace
}  // namespace writetest
