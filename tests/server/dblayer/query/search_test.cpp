// Spatial searches against the real server: features written through an
// array-insert stream into grid layers of one, two and three levels and
// into an SDO_GEOMETRY table, searched by windows through the stream's
// query, with the rows found compared to a brute-force envelope test over
// the inserted features; the shape filters of every relation against the
// relation computed by the shape library's GEOS matrix directly; the
// filter predicates the host asks for as one table; the host's order and
// parameters, a search at given moments, and the search statements as
// golden texts. Set-up: search_fixture.h.
#include "log_capture.h"
#include "oci_fault.h"
#include "query_internal.h"
#include "search_fixture.h"

namespace writetest {
namespace {

TEST_F(Search, GridWindowsFindExactlyTheFeaturesWhoseEnvelopeMeetsThem) {
  const struct {
    const char *name;
    int32_t id;
    double g1, g2, g3;
  } layers[] = {{"one level", 41, 50, 0, 0},
                {"two levels", 42, 20, 200, 0},
                {"three levels", 43, 10, 60, 400}};
  const Env windows[] = {{100, 100, 250, 180},
                         {0, 0, 650, 650},
                         {333.5, 12.25, 334.5, 900},
                         {590, 590, 640, 640},
                         {-50, -50, -10, -10}};
  for (const auto &L : layers) {
    SCOPED_TRACE(L.name);
    make_layer(L.id, DB_STORAGE_QELBINARY | 0x1e, L.g1, L.g2);
    if (L.g3 > 0)
      repotest::exec(conn(), u"UPDATE layers SET gsize3 = " + S16((long long)L.g3) +
                                 u" WHERE layer_id = " + S16(L.id));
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

// A window more than 1024 grid columns wide: its first columns are listed
// one by one, the columns past them read as a range; features on both
// sides of that border, and on it, are found.
TEST_F(Search, AWindowOfMoreColumnsThanAreListedFindsEveryColumn) {
  make_layer(45, DB_STORAGE_QELBINARY | 0x1e, 0.25);
  std::vector<Env> small;
  for (double x : {0.05, 5.0, 100.0, 255.8, 256.05, 256.3, 300.0, 600.0})
    small.push_back({x, 10, x + 0.1, 10.1});
  std::vector<Inserted> all = insert(45, small);
  const Env windows[] = {{0, 0, 650, 50}, {256, 0, 650, 50}, {255.9, 0, 256.2, 50}};
  for (const Env &w : windows) {
    SCOPED_TRACE(std::to_string(w.minx) + ".." + std::to_string(w.maxx));
    std::vector<int64_t> sw = system_window(layer(45), w);
    Found found = search(u"T45", 45, sw);
    std::set<int32_t> expected = brute_force(all, sw);
    EXPECT_EQ(std::set<int32_t>(found.ids.begin(), found.ids.end()), expected);
    EXPECT_EQ(found.ids.size(), expected.size()) << "each feature handed out once";
    EXPECT_EQ(found.status, SE_FINISHED);
  }
  EXPECT_EQ(brute_force(all, system_window(layer(45), windows[0])).size(), small.size());
}

TEST_F(Search, AnEmptyWindowGivesNoRowThenTheEndAgain) {
  make_layer(44, DB_STORAGE_QELBINARY | 0x1e, 50);
  insert(44, S_rectangles(20, 44));
  Found found = search(u"T44", 44, system_window(layer(44), {900, 900, 950, 950}));
  EXPECT_TRUE(found.ids.empty());
  EXPECT_EQ(found.status, SE_FINISHED);
  EXPECT_EQ(found.after_end, SE_FINISHED);
}

// A search whose next array the server cannot deliver ends with the
// status its Oracle error maps to, the error in the stream: without a
// spatial index (ORA-13226) -321 with the fetch's message alone; any other
// -51, the batch's failure logged with the statement (kept as the
// error's detail).
TEST_F(Search, AFailedArrayFetchEndsTheSearchByItsOracleError) {
  make_layer(63, DB_STORAGE_QELBINARY | 0x1e, 50);
  insert(63, S_rectangles(20, 63));
  // A failing index routine on a geodetic layer whose data's tolerance is
  // finer than the geodetic one also logs that advice (the layer marked
  // geodetic and its tolerances set once the statement runs).
  const std::string advice =
      "If the search shape is a Point, the sdo_tolerance specified for the "
      "data is less than the value recommended by Oracle for geodetic data "
      "(29902)";
  const struct {
    const char *name;
    sb4 oracle_error;
    int status;
    bool batch_logged;
    double geodetic_tolerance;  // 0: the layer is not geodetic
    bool advised;
  } cases[] = {
      {"no spatial index", 13226, SE_SPATIAL_INDEX_MISSING, false, 0, false},
      {"snapshot too old", 1555, SE_DB_IO_ERROR, true, 0, false},
      {"index routine failed", 29902, SE_DB_IO_ERROR, true, 0, false},
      {"index routine failed, geodetic, fine tolerance", 29902, SE_DB_IO_ERROR, true, 0.0005, true},
      {"index routine failed, geodetic, its tolerance", 29902, SE_DB_IO_ERROR, true, 0.05, false}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    querytest::Description d{.columns = {u"ID"}, .tables = {u"T63"}, .where = u"ID > 0"};
    DB_StreamRecord *s = search_stream(d, system_window(layer(63), {0, 0, 1000, 1000}), nullptr, 5);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    const int32_t mask = s->layer->layer_mask;
    if (c.geodetic_tolerance > 0) {
      s->layer->layer_mask |= 0x2;
      s->sdo_metadata.dimension_count = 2;
      s->sdo_metadata.dims[0].tolerance = s->sdo_metadata.dims[1].tolerance = c.geodetic_tolerance;
    }
    // The first array comes with the statement's run; the next one fails.
    QELOCIFetchFault("SP_", 0, c.oracle_error);
    dbtest::LogCapture log;
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    int rows = 0, rc = 0;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) rows++;
    QELOCIFetchFault(nullptr, 0, 0);
    EXPECT_EQ(rc, c.status);
    EXPECT_GT(rows, 0);
    EXPECT_EQ(s->extended_error.dbms_error, c.oracle_error);
    EXPECT_TRUE(log.contains("db_array_fetch_spix_recs OCI Fetch Error (" +
                             std::to_string(c.oracle_error) + ")"));
    EXPECT_EQ(log.contains("db_get_spix_fidlist Fetch Error"), c.batch_logged);
    EXPECT_EQ(utf8(s->extended_error.detail).find("SP_") != std::string::npos, c.batch_logged);
    EXPECT_EQ(log.contains(advice), c.advised);
    s->layer->layer_mask = mask;
    end_search(s);
  }
}

// A search statement whose candidate columns the client cannot define
// ends the search by the Oracle error (-38 an invalid identifier, -20 a
// table that is not there, -42 an invalid operator, also the stream's
// last status; any other -51), the error in the stream; one whose grid
// window the client cannot bind ends it with -51. The next search runs.
TEST_F(Search, ADefineOrBindTheSearchCannotMakeEndsItByItsOracleError) {
  make_layer(64, DB_STORAGE_QELBINARY | 0x1e, 50);
  std::vector<Inserted> all = insert(64, S_rectangles(20, 64));
  const std::vector<int64_t> window = system_window(layer(64), {0, 0, 1000, 1000});
  const struct {
    const char *name;
    bool define;
    sb4 oracle_error;
    int status;
  } cases[] = {{"define: invalid identifier", true, 904, SE_ATTR_NOEXIST},
               {"define: no such table", true, 942, SE_LAYER_NOEXIST},
               {"define: invalid relational operator", true, 920, SE_INVALID_SQL},
               {"define: another error", true, 1722, SE_DB_IO_ERROR},
               {"bind of the grid window", false, 1008, SE_DB_IO_ERROR}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The shape alone: the candidate columns are the statement's first.
    querytest::Description d{.columns = {u"SHAPE"}, .tables = {u"T64"}};
    DB_StreamRecord *s = search_stream(d, window);
    ASSERT_NE(s, nullptr);
    if (c.define)
      QELOCIDefineTextFault("SP_", c.oracle_error);
    else
      QELOCIBindFault("SP_", c.oracle_error);
    int rc = DB_stream_execute_query(s, 0, 0, nullptr, nullptr);
    QELOCIDefineTextFault(nullptr, 0);
    QELOCIBindFault(nullptr, 0);
    EXPECT_EQ(rc, c.status);
    const DB_ExtendedErrorRecord &error = c.define ? s->extended_error : conn()->xerr;
    EXPECT_EQ(error.dbms_error, c.oracle_error);
    if (c.status == SE_INVALID_SQL) {
      EXPECT_EQ(s->extended_error.status, SE_INVALID_SQL);
    }
    end_search(s);
    EXPECT_EQ(search(u"T64", 64, window).ids.size(), all.size()) << "the next search";
  }
}

// A stream that searched runs its plain query once the search is switched
// off, or once the host takes its window away (constraints without one).
TEST_F(Search, ASearchSwitchedOffRunsAsAPlainQuery) {
  make_layer(53, DB_STORAGE_QELBINARY | 0x1e, 50);
  insert(53, S_rectangles(20, 53));
  const struct {
    const char *name;
    std::function<int(DB_StreamRecord *)> off;
  } cases[] = {{"switched off",
                [](DB_StreamRecord *s) {
                  DB_reset_search_query(s);
                  return 0;
                }},
               {"the window taken away", [](DB_StreamRecord *s) {
                  return DB_stream_set_spatial_constraints(s, 0, nullptr, nullptr, 0);
                }}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    querytest::Description d{.columns = {u"ID"}, .tables = {u"T53"}, .where = u"ID > 0"};
    DB_StreamRecord *s = search_stream(d, system_window(layer(53), {900, 900, 950, 950}));
    ASSERT_NE(s, nullptr);
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    for (bool searched : {true, false}) {
      SCOPED_TRACE(searched ? "with the window" : "without");
      if (!searched) {
        ASSERT_EQ(c.off(s), 0);
      }
      ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
          << utf8(s->extended_error.message);
      int rows = 0, rc;
      while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) rows++;
      EXPECT_EQ(rc, SE_FINISHED);
      EXPECT_EQ(rows, searched ? 0 : 20) << "every row once the window no longer applies";
    }
    end_search(s);
  }
}

TEST_F(Search, ALargeFeatureCoveringManyWindowCellsComesOnce) {
  make_layer(45, DB_STORAGE_QELBINARY | 0x1e, 10);
  // Feature 1 covers the whole window (many cells of level 1); 2 one cell.
  insert(45, {{0, 0, 500, 500}, {105, 105, 106, 106}, {800, 800, 801, 801}});
  Found found = search(u"T45", 45, system_window(layer(45), {100, 100, 140, 140}), {}, 1);
  EXPECT_EQ(std::multiset<int32_t>(found.ids.begin(), found.ids.end()),
            (std::multiset<int32_t>{1, 2}));
}

// Features past the cap of cells per feature keep the single overflow row
// (-1, -1): they are candidates of every window, and the envelope test
// keeps exactly those that meet it.
TEST_F(Search, OversizeFeaturesAreCandidatesOfEveryWindow) {
  make_layer(46, DB_STORAGE_QELBINARY | 0x1e, 10);
  const int32_t cap = conn()->max_grids_per_feature, major = conn()->release_major,
                minor = conn()->release_minor;
  conn()->max_grids_per_feature = 6;
  conn()->release_major = 10, conn()->release_minor = 1;
  std::vector<Inserted> all = insert(46, S_rectangles(150, 46));
  conn()->max_grids_per_feature = cap;
  conn()->release_major = major, conn()->release_minor = minor;
  ASSERT_GT(count_of(u"FROM s46 WHERE gx = -1 AND gy = -1"), 50) << "overflow rows";
  for (const Env &w : {Env{100, 100, 130, 130}, Env{555, 20, 556, 21}, Env{0, 0, 650, 650},
                       Env{900, 900, 950, 950}}) {
    SCOPED_TRACE(std::to_string(w.minx) + "," + std::to_string(w.miny));
    std::vector<int64_t> sw = system_window(layer(46), w);
    Found found = search(u"T46", 46, sw);
    std::set<int32_t> expected = brute_force(all, sw);
    EXPECT_EQ(std::set<int32_t>(found.ids.begin(), found.ids.end()), expected);
    EXPECT_EQ(found.ids.size(), expected.size()) << "each feature handed out once";
  }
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
    case KVR_SM_INTERSECT:
      return !S_matches(m, "FF*FF****");
    case KVR_SM_TOUCH:
      return !S_matches(m, "T********") &&
             (S_matches(m, "FT*******") || S_matches(m, "F**T*****") || S_matches(m, "F***T****"));
    case KVR_SM_OVERLAP:
      return S_matches(m, "T*T***T**");
    case KVR_SM_WITHIN:
      return S_matches(m, "T*****FF*");  // B inside A
    case KVR_SM_CONTAINS:
      return S_matches(m, "T*F**F***");  // B contains A
    case KVR_SM_EQUAL:
      return S_matches(m, "T*F**FFF*");
    case KVR_SM_RELATE:
      return S_matches(m, "T*T***T**");
    case KVR_SM_DISJOINT:
      return S_matches(m, "FF*FF****");
    case KVR_SM_CROSS:
      return false;  // two areas never cross (their interiors meet in two dimensions)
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
  } methods[] = {{"intersect", KVR_SM_INTERSECT},
                 {"touch", KVR_SM_TOUCH},
                 {"overlap", KVR_SM_OVERLAP},
                 {"within", KVR_SM_WITHIN},
                 {"contains", KVR_SM_CONTAINS},
                 {"equal", KVR_SM_EQUAL},
                 {"relate T*T***T**", KVR_SM_RELATE},
                 {"disjoint", KVR_SM_DISJOINT},
                 {"cross", KVR_SM_CROSS}};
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
  const std::vector<Env> rects = {{120, 120, 150, 150}, {50, 50, 250, 250},   {100, 100, 200, 200},
                                  {200, 120, 230, 150}, {200, 200, 220, 220}, {150, 150, 260, 260},
                                  {300, 300, 320, 320}, {90, 130, 110, 140}};
  // Each feature-table storage: points read as LONG RAW, as a BLOB, as WKB.
  const struct {
    const char *name;
    int32_t id, storage;
  } storages[] = {{"binary", 46, DB_STORAGE_QELBINARY},
                  {"LOB", 51, DB_STORAGE_QELLOB},
                  {"WKB", 52, DB_STORAGE_OGCWKB}};
  for (const auto &st : storages) {
    SCOPED_TRACE(st.name);
    make_layer(st.id, st.storage | 0x1e, 20);
    insert(st.id, rects);
    check_relations(st.id, rects);
  }
}

// A filter that is no shape filter refuses the search at its execute, and
// again at the next: the work arrays the refused execute made are not
// taken for ready.
TEST_F(Search, AFilterWithoutAShapeRefusesEveryExecute) {
  make_layer(58, DB_STORAGE_QELBINARY | 0x1e, 20);
  insert(58, {{120, 120, 150, 150}});
  Feature shape;
  rectangle(&shape, layer(58), {100, 100, 200, 200});
  std::vector<SE_FILTERW> filters(2);
  filters[0].filter_type = SE_SHAPE_FILTER;
  filters[0].shape = &shape;
  filters[0].method = KVR_SM_INTERSECT;
  filters[0].truth = 1;
  filters[1] = filters[0];
  filters[1].filter_type = 0;
  filters[1].shape = nullptr;
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T58"}, .where = u"ID > 0"};
  DB_StreamRecord *s = search_stream(d, system_window(layer(58), {0, 0, 1000, 1000}), &filters, 7);
  ASSERT_NE(s, nullptr);
  for (int run = 1; run <= 2; run++) {
    SCOPED_TRACE(run);
    EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), SE_FILTER_WITHOUT_SHAPE);
  }
  end_search(s);
}

TEST_F(Search, AnSdoLayerIsSearchedThroughSdoFilter) {
  make_sdo_layer(47);
  std::vector<Inserted> all = insert(47, S_rectangles(120, 47), u"G");
  for (const Env &w : {Env{100, 100, 250, 180}, Env{0, 0, 700, 700}, Env{800, 800, 900, 900}}) {
    std::vector<int64_t> sw = system_window(layer(47), w);
    Found found = search(u"G47", 47, sw);
    EXPECT_EQ(std::set<int32_t>(found.ids.begin(), found.ids.end()), brute_force(all, sw));
    EXPECT_EQ(found.ids, found.fids) << "the row id is the candidate's id";
  }
}

// A search of an SDO_GEOMETRY layer that neither tests nor hands out
// shapes takes each row's envelope from the verified shape without keeping
// the shape: it finds what a search handing the shapes out finds, a
// polygon with a hole by its outer ring, and neither a NULL value nor the
// nil value's marker point (which the server's filter finds).
TEST_F(Search, AnSdoSearchWithoutShapesFindsWhatOneHandingThemOutFinds) {
  make_sdo_layer(74);
  std::vector<Inserted> all = insert(74, S_rectangles(80, 74), u"G");
  // 901: a square of 300 with a hole of 100 at 400 .. 700; 902 NULL; 903
  // the nil value, its marker at (150, 150).
  repotest::exec(conn(),
                 u"INSERT INTO g74 VALUES (901, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 1, 11, 2003, 1), MDSYS.SDO_ORDINATE_ARRAY("
                 u"400, 400, 700, 400, 700, 700, 400, 700, 400, 400, 500, 500, 500, 600, 600, "
                 u"600, 600, 500, 500, 500)))");
  repotest::exec(conn(), u"INSERT INTO g74 VALUES (902, NULL)");
  repotest::exec(conn(),
                 u"INSERT INTO g74 VALUES (903, MDSYS.SDO_GEOMETRY(2001, NULL, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 0, 998, 1, 1, 1), MDSYS.SDO_ORDINATE_ARRAY(150, "
                 u"150)))");
  SE_LayerRecord *l = layer(74);
  const std::vector<int64_t> square = system_window(l, {400, 400, 700, 700});
  all.push_back({901, square[0], square[1], square[2], square[3]});
  for (const Env &w : {Env{100, 100, 250, 180}, Env{0, 0, 700, 700}, Env{550, 550, 560, 560},
                       Env{690, 690, 900, 900}}) {
    SCOPED_TRACE(w.minx);
    std::vector<int64_t> sw = system_window(l, w);
    std::set<int32_t> expected = brute_force(all, sw);
    Found found = search(u"G74", 74, sw);
    EXPECT_EQ(std::set<int32_t>(found.ids.begin(), found.ids.end()), expected) << "no shapes";
    querytest::Description d{.columns = {u"ID", u"SHAPE"}, .tables = {u"G74"}};
    DB_StreamRecord *s = search_stream(d, sw, nullptr, 7);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    int32_t id = 0;
    Feature shape;
    void *values[2] = {&id, &shape};
    int16_t indicators[2] = {};
    std::set<int32_t> handed;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      handed.insert(id);
      EXPECT_EQ(indicators[1], 2) << id;
      if (id == 901) {
        EXPECT_EQ(shape.numofpts, 10) << "the outer ring and its hole";
      }
    }
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    EXPECT_EQ(handed, expected) << "shapes handed out";
    end_search(s);
  }
}

// A geodetic SDO_GEOMETRY layer (layer_mask 0x2): against the database
// releases that need it, the window is a viewport rectangle passed through
// MDSYS.SDO_CS.VIEWPORT_TRANSFORM to the layer's srid (bound apart); other
// releases filter by the window geometry itself. Both find the rows whose
// envelopes meet the window.
TEST_F(Search, AGeodeticSdoWindowIsAViewportOnTheOlderReleases) {
  make_sdo_layer(49);
  std::vector<Env> rects;
  for (int i = 0; i < 40; i++) {
    const double x = -170 + 8.5 * i, y = -80 + 4 * i;
    rects.push_back({x, y, x + 3, y + 2});
  }
  std::vector<Inserted> all = insert(49, rects, u"G");
  // The geodetic bit in the LAYERS row too: a cached record read again
  // (its change time is the clock's without a host) keeps it.
  repotest::exec(conn(), u"UPDATE layers SET layer_mask = 2 WHERE layer_id = 49");
  SE_LayerRecord *l = layer(49);
  l->layer_mask |= 0x2;
  for (int32_t release : {11, 15}) {
    for (const Env &w : {Env{-60, -40, 30, 45}, Env{100, 0, 179, 89}}) {
      SCOPED_TRACE("release " + std::to_string(release) + ", window from " +
                   std::to_string(w.minx));
      std::vector<int64_t> sw = system_window(l, w);
      querytest::Description d{.columns = {u"ID"}, .tables = {u"G49"}};
      DB_StreamRecord *s = search_stream(d, sw, nullptr, 7, 0, [release](DB_StreamRecord *st) {
        // The release the stream's SDO binds go by, whichever the
        // stream read first.
        st->dbms_release = release;
        st->sqltype.release_index = release;
      });
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(rows_of(s), brute_force(all, sw));
      const std::u16string sql(dbsearch::search_state(s)->sda->sql_text);
      EXPECT_EQ(
          sql.find(
              u"MDSYS.SDO_CS.VIEWPORT_TRANSFORM(MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,"
              u":ordinates1),:srid3)") != std::u16string::npos,
          release == 11)
          << utf8(sql);
      end_search(s);
    }
  }
  l->layer_mask &= ~0x2;
}

TEST_F(Search, FilterPredicatesForTheHostsSql) {
  const struct {
    const char *name;
    int32_t kind, method;
    const char16_t *relation;
    int status;
    const char16_t *text;  // <O> the ST_GEOMETRY schema owner
  } cases[] = {
      {"ST envelope", 3, 1, nullptr, 0,
       u"<O>.st_envintersects(SHAPE, :minx, :miny, :maxx, :maxy ) = 1"},
      {"ST method 0 is the envelope too", 3, 0, nullptr, 0,
       u"<O>.st_envintersects(SHAPE, :minx, :miny, :maxx, :maxy ) = 1"},
      {"ST within puts the filter shape first", 3, 6, nullptr, 0,
       u"<O>.st_within(<O>.st_geometry(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,:st10,:st11,:"
       u"st12,:st13,"
       u":st14),SHAPE) = 1"},
      {"ST relate quotes the pattern", 3, 8, u"T*F**F***", 0,
       u"<O>.st_relate(SHAPE,<O>.st_geometry(:st1,:st2,:st3,:st4,:st5,:st6,:st7,:st8,:st9,:st10,:"
       u"st11,:st12,"
       u":st13,:st14),'T*F**F***') = 1"},
      {"ST relate refuses a pattern that is not DE-9IM", 3, 8, u"T' OR 1=1", SE_INVALID_PARAM_VALUE,
       u""},
      {"ST method out of range", 3, 9, nullptr, SE_INVALID_PARAM_VALUE, u""},
      {"SDO window filter", 4, 1, nullptr, 0,
       u"sdo_filter(SHAPE,MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1),"
       u"'querytype=window') = 'TRUE'"},
      {"SDO envelope method refused", 4, 0, nullptr, SE_ENVELOPE_FILTER_REFUSED, u""},
      {"SDO touch", 4, 3, nullptr, 0,
       u"sdo_relate(SHAPE,MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1),'mask="
       u"TOUCH') = "
       u"'TRUE'"},
      {"SDO relate equal in lower case", 4, 8, u"t*f**fff*", 0,
       u"sdo_relate(SHAPE,MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1),'mask="
       u"EQUAL') = "
       u"'TRUE'"},
      {"SDO relate without mask", 4, 8, u"T*F**FFFF", SE_FILTER_WITHOUT_SHAPE,
       u"sdo_relate(SHAPE,MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1),"},
      {"method -1", 4, -1, nullptr, SE_INVALID_PARAM_VALUE, u""},
      {"another column kind writes nothing", 1, 1, nullptr, 0, u""},
  };
  std::u16string owner16(conn()->st_geometry_owner[0] ? conn()->st_geometry_owner
                                                      : conn()->schema_owner);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    SE_WCHAR out[1024] = {};
    EXPECT_EQ(DB_connection_get_spatial_filter_sql(conn(), u"SHAPE", c.kind, c.method, c.relation,
                                                   out, 1024),
              c.status);
    std::u16string expected(c.text);
    for (size_t at; (at = expected.find(u"<O>")) != std::u16string::npos;)
      expected.replace(at, 3, owner16);
    EXPECT_EQ(utf8(out), utf8(expected));
  }
  SE_WCHAR out[16] = {};
  EXPECT_EQ(
      DB_connection_get_spatial_filter_sql(conn(), u"SHAPE) = 1 OR (1", 4, 1, nullptr, out, 16),
      SE_INVALID_PARAM_VALUE)
      << "a column that is no name";
  // A buffer that cannot hold the predicate whole gets none: a cut one
  // would be another predicate.
  const std::u16string whole =
      u"sdo_filter(SHAPE,MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1),'"
      u"querytype=window') = 'TRUE'";
  for (int32_t capacity : {16, int32_t(whole.size())}) {
    SCOPED_TRACE(capacity);
    SE_WCHAR small[256];
    std::fill(std::begin(small), std::end(small), u'x');
    EXPECT_EQ(
        DB_connection_get_spatial_filter_sql(conn(), u"SHAPE", 4, 1, nullptr, small, capacity),
        SE_CONVERSION_TOO_SMALL);
    EXPECT_EQ(utf8(small), "") << "nothing of it written";
  }
  SE_WCHAR exact[256] = {};
  EXPECT_EQ(DB_connection_get_spatial_filter_sql(conn(), u"SHAPE", 4, 1, nullptr, exact,
                                                 int32_t(whole.size()) + 1),
            0);
  EXPECT_EQ(utf8(exact), utf8(whole)) << "the text and its terminator fit";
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
    EXPECT_EQ(db_verify_filter_compatibility(s, int32_t(c.filters.size()), c.filters.data()),
              c.status);
  }
  // A stream without layer takes the first named one; none named: -17.
  // Without a table list, a stream that names no table yet takes it (and
  // then refuses another layer), one that names another table refuses it.
  DB_StreamRecord *bare = open_stream(0, 10);
  bare->query.num_tables = 0;
  EXPECT_EQ(db_verify_filter_compatibility(bare, 1, &unnamed), SE_LAYER_NOT_GIVEN);
  EXPECT_EQ(db_verify_filter_compatibility(bare, 1, &named), 0) << "no table named yet";
  EXPECT_EQ(bare->layer ? bare->layer->layer_id : 0, 48);
  EXPECT_EQ(utf8(bare->table_name), "T48");
  EXPECT_EQ(db_verify_filter_compatibility(bare, 1, &other), SE_WRONG_LOG_TABLE);
  DB_StreamRecord *named_table = open_stream(0, 10);
  named_table->query.num_tables = 0;
  db_wcopy(named_table->table_owner, DB_OWNER_NAME_UNITS, owner().c_str());
  db_wcopy(named_table->table_name, DB_TABLE_NAME_UNITS, u"T49");
  EXPECT_EQ(db_verify_filter_compatibility(named_table, 1, &named), SE_WRONG_LOG_TABLE)
      << "a layer of another table than the stream's";
  EXPECT_EQ(named_table->layer, nullptr);
  bare = open_stream(0, 10);
  std::u16string t49_name = u"T49";
  SE_WCHAR *tables[] = {t49_name.data()};
  bare->query.tables = tables;
  bare->query.num_tables = 1;
  EXPECT_EQ(db_verify_filter_compatibility(bare, 2, std::vector<SE_FILTERW>{unnamed, other}.data()),
            0);
  EXPECT_EQ(bare->layer ? bare->layer->layer_id : 0, 49);
  EXPECT_EQ(utf8(bare->layer_column_name), "SHAPE");
  bare->query.tables = nullptr;
  bare->query.num_tables = 0;

  // A query's tables under aliases: the filter's table is the entry's
  // table, with or without its owner, the alias aside.
  for (const std::u16string &t49_entry : {std::u16string(u"T49 b"), owner() + u".T49 b"}) {
    SCOPED_TRACE(utf8(t49_entry));
    querytest::Description aliased{.columns = {u"a.ID", u"b.ID"}, .tables = {u"T48 a", t49_entry}};
    DB_StreamRecord *a = open_stream(0, 10);
    ASSERT_EQ(DB_stream_init_query_layer(a, aliased.info(), nullptr, nullptr, nullptr), 0)
        << utf8(a->extended_error.message);
    ASSERT_EQ(a->layer, nullptr) << "no column names a layer";
    const int64_t window[4] = {0, 0, 1, 1};
    EXPECT_EQ(DB_stream_set_spatial_constraints(a, 1, &other, window, 0), 0);
    EXPECT_EQ(a->layer ? a->layer->layer_id : 0, 49);
  }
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
  querytest::Description d{
      .columns = {u"ID"}, .tables = {u"T50"}, .where = u"ID > ?", .by_clause = u"ORDER BY ID DESC"};
  DB_StreamRecord *s = search_stream(d, window, nullptr, 4, 0, [&](DB_StreamRecord *t) {
    DB_stream_set_parameter_info(t, 1, &type, &value);
  });
  ASSERT_NE(s, nullptr);
  for (int32_t v : {0, 100}) {
    SCOPED_TRACE(v);
    above = v;
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    std::vector<int32_t> ids;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0)
      ids.push_back(id);
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message);
    std::vector<int32_t> expected;
    for (auto it = inside.rbegin(); it != inside.rend(); ++it)
      if (*it > v) expected.push_back(*it);
    EXPECT_EQ(ids, expected);
    EXPECT_GT(ids.size(), 4u) << "more than one batch";
  }
  end_search(s);
}

// A search in spatial order hands its rows out by the first grid cell of
// each feature as the grid index holds it (the overflow row of a feature
// the index keeps whole first), the host's ORDER BY ordering the rows of
// one cell; the order cleared, the host's order alone comes again.
TEST_F(Search, ASearchInSpatialOrderComesByGridCell) {
  make_layer(52, DB_STORAGE_QELBINARY | 0x1e, 50);
  insert(52, S_rectangles(120, 52));
  std::vector<int64_t> window = system_window(layer(52), {-10, -10, 1000, 1000});
  std::map<int32_t, std::pair<int64_t, int64_t>> first;  // ID -> its first cell
  std::string cells = repotest::query_list(
      conn(),
      u"SELECT t.ID || ':' || s.gx || ':' || s.gy FROM T52 t, S52 s WHERE s.sp_fid = t.SHAPE");
  for (size_t at = 0; at < cells.size();) {
    size_t end = std::min(cells.find(',', at), cells.size());
    int32_t id = 0;
    long long gx = 0, gy = 0;
    ASSERT_EQ(sscanf(cells.substr(at, end - at).c_str(), "%d:%lld:%lld", &id, &gx, &gy), 3);
    auto cell = std::make_pair(int64_t(gx), int64_t(gy));
    if (!first.count(id) || cell < first[id]) first[id] = cell;
    at = end + 1;
  }
  ASSERT_EQ(first.size(), 120u);
  std::vector<int32_t> by_cell, descending;
  for (const auto &[id, cell] : first) by_cell.push_back(id), descending.push_back(id);
  std::sort(by_cell.begin(), by_cell.end(), [&](int32_t a, int32_t b) {
    return first[a] != first[b] ? first[a] < first[b] : a > b;
  });
  std::reverse(descending.begin(), descending.end());

  // The host's ORDER BY as its by clause, and at the end of its where text
  // (also with a call among its items).
  const querytest::Description descriptions[] = {
      {.columns = {u"ID"}, .tables = {u"T52"}, .by_clause = u"ORDER BY ID DESC"},
      {.columns = {u"ID"}, .tables = {u"T52"}, .where = u"ID > 0 ORDER BY ID DESC"},
      {.columns = {u"ID"}, .tables = {u"T52"}, .where = u"ID > 0 ORDER BY NVL(ID, 0) DESC"}};
  for (querytest::Description d : descriptions) {
    SCOPED_TRACE(dbtest::utf8(d.by_clause.empty() ? d.where : d.by_clause));
    DB_StreamRecord *s = search_stream(d, window, nullptr, 4);
    ASSERT_NE(s, nullptr);
    const int32_t kinds[] = {0, kSortSpatial};
    EXPECT_EQ(DB_stream_set_sort_order(s, -1, kinds), SE_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_stream_set_sort_order(s, kSortItemsMax + 1, kinds), SE_INVALID_PARAM_VALUE);
    EXPECT_EQ(DB_stream_set_sort_order(s, 2, nullptr), SE_INVALID_POINTER);
    const struct {
      const char *name;
      int16_t count;
      const std::vector<int32_t> &expected;
    } cases[] = {{"spatial order", 2, by_cell}, {"order cleared", 0, descending}};
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(DB_stream_set_sort_order(s, c.count, c.count ? kinds : nullptr), 0);
      EXPECT_EQ(S_handed_out_ids(s, 0, nullptr), c.expected);
    }
    end_search(s);
  }
}

// An SDO_GEOMETRY layer has no grid cells: in spatial order its rows come
// by the lower-left corner of their bounding rectangles (least x, then
// least y), the host's ORDER BY ordering rows of one corner; the order
// cleared, the host's order alone comes again.
TEST_F(Search, AnSdoSearchInSpatialOrderComesByItsRectanglesCorners) {
  make_sdo_layer(62);
  std::vector<Env> rects = S_rectangles(60, 62);
  // Rectangles sharing a corner, and one sharing its least x alone.
  for (double grow : {5.0, 50.0}) rects.push_back({rects[3].minx, rects[3].miny, 700 + grow, 700});
  rects.push_back({rects[3].minx, rects[3].miny + 1, 700, 700});
  std::vector<Inserted> all = insert(62, rects, u"G");
  std::vector<int64_t> window = system_window(layer(62), {-10, -10, 1000, 1000});
  std::vector<int32_t> by_corner, descending;
  for (const Inserted &f : all) by_corner.push_back(f.id), descending.push_back(f.id);
  std::map<int32_t, std::pair<int64_t, int64_t>> corner;
  for (const Inserted &f : all) corner[f.id] = {f.minx, f.miny};
  std::sort(by_corner.begin(), by_corner.end(), [&](int32_t a, int32_t b) {
    return corner[a] != corner[b] ? corner[a] < corner[b] : a > b;
  });
  std::reverse(descending.begin(), descending.end());

  // The host's ORDER BY as its by clause, and at the end of its where text
  // (also with a call among its items).
  const querytest::Description descriptions[] = {
      {.columns = {u"ID"}, .tables = {u"G62"}, .by_clause = u"ORDER BY ID DESC"},
      {.columns = {u"ID"}, .tables = {u"G62"}, .where = u"ID > 0 ORDER BY ID DESC"},
      {.columns = {u"ID"}, .tables = {u"G62"}, .where = u"ID > 0 ORDER BY NVL(ID, 0) DESC"}};
  for (querytest::Description d : descriptions) {
    SCOPED_TRACE(dbtest::utf8(d.by_clause.empty() ? d.where : d.by_clause));
    DB_StreamRecord *s = search_stream(d, window, nullptr, 4);
    ASSERT_NE(s, nullptr);
    const int32_t kinds[] = {0, kSortSpatial};
    const struct {
      const char *name;
      int16_t count;
      const std::vector<int32_t> &expected;
    } cases[] = {{"spatial order", 2, by_corner}, {"order cleared", 0, descending}};
    for (const auto &c : cases) {
      SCOPED_TRACE(c.name);
      ASSERT_EQ(DB_stream_set_sort_order(s, c.count, c.count ? kinds : nullptr), 0);
      EXPECT_EQ(S_handed_out_ids(s, 0, nullptr), c.expected);
    }
    end_search(s);
  }
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// A search of an archiving table at given moments: the query's
// parameters are the moments (days since 1899-12-30), bound as timestamps,
// and only the rows current at the moment inside the window come.
TEST_F(Search, ASearchAtAMomentSeesTheRowsCurrentThen) {
  make_layer(59, DB_STORAGE_QELBINARY | 0x1e, 50);
  repotest::exec(conn(), u"ALTER TABLE t59 ADD (roz_from_date TIMESTAMP, roz_to_date TIMESTAMP)");
  std::vector<Inserted> all = insert(59, S_rectangles(120, 59));
  // Rows 1..40 from 2010 to mid-2019; 41..80 from mid-2019 on; 81..120
  // from 2023 on.
  repotest::exec(conn(),
                 u"UPDATE t59 SET roz_from_date = TIMESTAMP '2010-01-01 00:00:00', roz_to_date = "
                 u"TIMESTAMP '2019-06-01 00:00:00' WHERE id <= 40");
  repotest::exec(conn(),
                 u"UPDATE t59 SET roz_from_date = TIMESTAMP '2019-06-01 00:00:00', roz_to_date = "
                 u"TIMESTAMP '9999-12-31 23:59:59' WHERE id BETWEEN 41 AND 80");
  repotest::exec(conn(),
                 u"UPDATE t59 SET roz_from_date = TIMESTAMP '2023-01-01 00:00:00', roz_to_date = "
                 u"TIMESTAMP '9999-12-31 23:59:59' WHERE id > 80");
  std::vector<int64_t> window = system_window(layer(59), {100, 100, 450, 450});
  std::set<int32_t> inside = brute_force(all, window);
  double moment = 0;
  int16_t indicators[2] = {};
  DB_ParameterType types[2] = {{DB_COLTYPE_DATE, 0}, {DB_COLTYPE_DATE, 0}};
  DB_ParameterValue values[2] = {{&moment, nullptr, &indicators[0], nullptr},
                                 {&moment, nullptr, &indicators[1], nullptr}};
  querytest::Description d{.columns = {u"ID"},
                           .tables = {u"T59"},
                           .where = u"ROZ_FROM_DATE <= ? AND ROZ_TO_DATE > ?",
                           .query_type = 8};
  DB_StreamRecord *s = search_stream(d, window, nullptr, 7, 0, [&](DB_StreamRecord *t) {
    DB_stream_set_parameter_info(t, 2, types, values);
  });
  ASSERT_NE(s, nullptr);
  const struct {
    const char *name;
    double moment;  // days since 1899-12-30
    int32_t first, last;
  } moments[] = {{"2018-01-01", 43101, 1, 40},
                 {"2021-01-01", 44197, 41, 80},
                 {"2024-01-01", 45292, 41, 120},
                 {"2005-01-01", 38353, 0, -1}};
  for (const auto &m : moments) {
    SCOPED_TRACE(m.name);
    moment = m.moment;
    std::set<int32_t> expected;
    for (int32_t id : inside)
      if (id >= m.first && id <= m.last) expected.insert(id);
    EXPECT_EQ(rows_of(s), expected);
  }
  end_search(s);
}

// A stream reading the shape column alone searches without attribute
// statement: each feature found once, known by its feature id. The host's
// ORDER BY on the spatial column orders by the feature ids (the feature
// table stands under the column's name).
TEST_F(Search, AShapeOnlySearchHandsOutFeatureIds) {
  make_layer(54, DB_STORAGE_QELBINARY | 0x1e, 25, 250);
  std::vector<Inserted> all = insert(54, S_rectangles(150, 54));
  ASSERT_EQ(count_of(u"FROM t54 WHERE shape <> id"), 0)
      << "feature ids were handed out in ID order";
  std::vector<int64_t> window = system_window(layer(54), {50, 50, 300, 200});
  for (const char16_t *by : {u"", u"order by shape desc"}) {
    SCOPED_TRACE(utf8(by));
    querytest::Description d{.columns = {u"SHAPE"}, .tables = {u"T54"}, .by_clause = by};
    DB_StreamRecord *s = search_stream(d, window, nullptr, 9);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    EXPECT_EQ(s->query.plan, DB_PLAN_SEARCH);
    Feature shape;
    void *values[1] = {&shape};
    int16_t indicators[1] = {};
    std::vector<int32_t> fids;
    int rc;
    while ((rc = DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr)) == 0) {
      fids.push_back(db_search_current_id(s));
      EXPECT_EQ(indicators[0], 2) << "the shape column has a value";
    }
    EXPECT_EQ(rc, SE_FINISHED) << utf8(s->extended_error.message) << " "
                               << utf8(s->extended_error.detail);
    std::set<int32_t> expected = brute_force(all, window);
    EXPECT_EQ(std::multiset<int32_t>(fids.begin(), fids.end()),
              std::multiset<int32_t>(expected.begin(), expected.end()));
    if (by[0]) {
      EXPECT_TRUE(std::is_sorted(fids.rbegin(), fids.rend())) << "descending feature ids";
    }
    end_search(s);
  }
}

}  // namespace
}  // namespace writetest

namespace writetest {
namespace {

// The search statements by storage, plan and grid levels, as a golden
// table ("<O>" the schema owner); each is also run by the execution.
TEST_F(Search, SearchStatementsAreGolden) {
  make_layer(55, DB_STORAGE_QELBINARY | 0x1e, 10, 100);
  repotest::exec(conn(), u"UPDATE layers SET gsize3 = 1000 WHERE layer_id = 55");
  make_sdo_layer(56);
  make_layer(57, DB_STORAGE_QELBINARY | 0x2, 10);  // points only
  // A shape-only search of layer 55: three grid levels, each cell column run
  // by its own descent, then the envelope test and the feature table's join.
  const std::string kShapeOnly =
      "SELECT /*+ INDEX(SHAPE F55_UK1) */ S_.eminx,S_.eminy,S_.emaxx,S_.emaxy "
      ",SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points FROM (SELECT /*+ INDEX(SP_ S55_IX1) */ "
      "DISTINCT sp_fid, eminx, eminy, emaxx, emaxy FROM <O>.S55 SP_ WHERE ((SP_.gx IN (SELECT :1 "
      "+ LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= LEAST(:2 - :1 + 1, 1024)) AND SP_.gx <= :2 AND "
      "SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx >= :1 + 1024 AND SP_.gx <= :2 AND SP_.gy >= :3 "
      "AND SP_.gy <= :4) OR (SP_.gx IN (SELECT :5 + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= "
      "LEAST(:6 - :5 + 1, 1024)) AND SP_.gx <= :6 AND SP_.gy >= :7 AND SP_.gy <= :8) OR (SP_.gx "
      ">= :5 + 1024 AND SP_.gx <= :6 AND SP_.gy >= :7 AND SP_.gy <= :8) OR (SP_.gx IN (SELECT :9 "
      "+ LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= LEAST(:10 - :9 + 1, 1024)) AND SP_.gx <= :10 AND "
      "SP_.gy >= :11 AND SP_.gy <= :12) OR (SP_.gx >= :9 + 1024 AND SP_.gx <= :10 AND SP_.gy >= "
      ":11 AND SP_.gy <= :12) OR (SP_.gx < 0 AND SP_.gy < 0)) AND SP_.eminx <= :13 AND SP_.eminy "
      "<= :14 AND SP_.emaxx >= :15 AND SP_.emaxy >= :16) S_, <O>.F55 SHAPE WHERE S_.sp_fid = "
      "SHAPE.fid";
  const struct {
    const char *name;
    std::u16string table, where;
    std::vector<std::u16string> columns;
    std::string text;
    int32_t entity_mask = 0;
    std::u16string by = u"";
  } cases[] = {
      {"shape only, three grid levels: the envelope test numbered after twelve cell bounds, the "
       "points read",
       u"T55",
       u"",
       {u"SHAPE"},
       kShapeOnly},
      {"attributes and a where clause: the business table joined by its spatial column",
       u"T55",
       u"ID > 0",
       {u"ID"},
       "SELECT /*+ LEADING INDEX(S_ S55_IX1) INDEX(SHAPE F55_UK1) INDEX(T55 A55_IX1) */ ID, "
       "S_.eminx,S_.eminy,S_.emaxx,S_.emaxy ,SHAPE.fid,SHAPE.numofpts,SHAPE.entity FROM (SELECT "
       "/*+ INDEX(SP_ S55_IX1) */ DISTINCT sp_fid, eminx, eminy, emaxx, emaxy FROM <O>.S55 SP_ "
       "WHERE ((SP_.gx IN (SELECT :1 + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= LEAST(:2 - :1 + 1, "
       "1024)) AND SP_.gx <= :2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx >= :1 + 1024 AND "
       "SP_.gx <= :2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx IN (SELECT :5 + LEVEL - 1 FROM "
       "DUAL CONNECT BY LEVEL <= LEAST(:6 - :5 + 1, 1024)) AND SP_.gx <= :6 AND SP_.gy >= :7 AND "
       "SP_.gy <= :8) OR (SP_.gx >= :5 + 1024 AND SP_.gx <= :6 AND SP_.gy >= :7 AND SP_.gy <= :8) "
       "OR (SP_.gx IN (SELECT :9 + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= LEAST(:10 - :9 + 1, "
       "1024)) AND SP_.gx <= :10 AND SP_.gy >= :11 AND SP_.gy <= :12) OR (SP_.gx >= :9 + 1024 AND "
       "SP_.gx <= :10 AND SP_.gy >= :11 AND SP_.gy <= :12) OR (SP_.gx < 0 AND SP_.gy < 0)) AND "
       "SP_.eminx <= :13 AND SP_.eminy <= :14 AND SP_.emaxx >= :15 AND SP_.emaxy >= :16) S_ , "
       "<O>.T55 , <O>.F55 SHAPE WHERE S_.sp_fid = SHAPE.fid AND S_.sp_fid = <O>.T55.SHAPE AND (ID "
       "> 0)"},
      {"SDO_GEOMETRY: the row id and the shape, filtered by sdo_filter",
       u"G56",
       u"ID > 0",
       {u"ID"},
       "SELECT ID, <O>.G56.ID, <O>.G56.SHAPE FROM <O>.G56 WHERE mdsys.sdo_filter(<O>.G56.SHAPE, "
       "MDSYS.SDO_GEOMETRY(:gtype1,:srid1,NULL,:elem_info1,:ordinates1), 'querytype=window') = "
       "'TRUE' AND (ID > 0)"},
      {"a layer of points, shape only (plan 10): the grid rows alone, the point their upper corner",
       u"T57",
       u"",
       {u"SHAPE"},
       "SELECT /*+ INDEX(SP_ S57_IX1) */ DISTINCT sp_fid, emaxx, emaxy FROM <O>.S57 SP_ WHERE "
       "((SP_.gx IN (SELECT :1 + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= LEAST(:2 - :1 + 1, 1024)) "
       "AND SP_.gx <= :2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx >= :1 + 1024 AND SP_.gx <= "
       ":2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx < 0 AND SP_.gy < 0)) AND SP_.eminx <= :5 "
       "AND SP_.eminy <= :6 AND SP_.emaxx >= :7 AND SP_.emaxy >= :8"},
      {"a layer of points with attributes (plan 11): the business table joined, never the feature "
       "table",
       u"T57",
       u"ID > 0",
       {u"ID"},
       "SELECT /*+ LEADING INDEX(S_ S57_IX1) INDEX(T57 A57_IX1) */ ID, S_.sp_fid, S_.emaxx, "
       "S_.emaxy FROM (SELECT /*+ INDEX(SP_ S57_IX1) */ DISTINCT sp_fid, emaxx, emaxy FROM <O>.S57 "
       "SP_ WHERE ((SP_.gx IN (SELECT :1 + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= LEAST(:2 - :1 + "
       "1, 1024)) AND SP_.gx <= :2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx >= :1 + 1024 AND "
       "SP_.gx <= :2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx < 0 AND SP_.gy < 0)) AND "
       "SP_.eminx <= :5 AND SP_.eminy <= :6 AND SP_.emaxx >= :7 AND SP_.emaxy >= :8) S_ , <O>.T57 "
       "WHERE S_.sp_fid = <O>.T57.SHAPE AND (ID > 0)"},
      {"shape only of some kinds of shape: the business table and the kinds' condition joined",
       u"T55",
       u"",
       {u"SHAPE"},
       "SELECT /*+ LEADING INDEX(S_ S55_IX1) INDEX(SHAPE F55_UK1) INDEX(T55 A55_IX1) */ "
       "S_.eminx,S_.eminy,S_.emaxx,S_.emaxy ,SHAPE.fid,SHAPE.numofpts,SHAPE.entity,SHAPE.points "
       "FROM (SELECT /*+ INDEX(SP_ S55_IX1) */ DISTINCT sp_fid, eminx, eminy, emaxx, emaxy FROM "
       "<O>.S55 SP_ WHERE ((SP_.gx IN (SELECT :1 + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= "
       "LEAST(:2 - :1 + 1, 1024)) AND SP_.gx <= :2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx "
       ">= :1 + 1024 AND SP_.gx <= :2 AND SP_.gy >= :3 AND SP_.gy <= :4) OR (SP_.gx IN (SELECT :5 "
       "+ LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= LEAST(:6 - :5 + 1, 1024)) AND SP_.gx <= :6 AND "
       "SP_.gy >= :7 AND SP_.gy <= :8) OR (SP_.gx >= :5 + 1024 AND SP_.gx <= :6 AND SP_.gy >= :7 "
       "AND SP_.gy <= :8) OR (SP_.gx IN (SELECT :9 + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= "
       "LEAST(:10 - :9 + 1, 1024)) AND SP_.gx <= :10 AND SP_.gy >= :11 AND SP_.gy <= :12) OR "
       "(SP_.gx >= :9 + 1024 AND SP_.gx <= :10 AND SP_.gy >= :11 AND SP_.gy <= :12) OR (SP_.gx < 0 "
       "AND SP_.gy < 0)) AND SP_.eminx <= :13 AND SP_.eminy <= :14 AND SP_.emaxx >= :15 AND "
       "SP_.emaxy >= :16) S_ , <O>.T55 , <O>.F55 SHAPE WHERE S_.sp_fid = SHAPE.fid AND S_.sp_fid = "
       "<O>.T55.SHAPE AND (SHAPE.ENTITY = 4 )",
       0x8},
      {"shape only in the host's order of the spatial column (plan 3): the feature table stands "
       "under that name, so the order names its fid, plain or quoted, as written; a literal "
       "spelling the column stays as written",
       u"T55",
       u"",
       {u"SHAPE"},
       kShapeOnly + " ORDER BY shape.FID DESC, Shape.FID, DECODE(\"SHAPE\".FID, 0, 'shape', 'b')",
       0,
       u"ORDER BY shape DESC, Shape, DECODE(\"SHAPE\", 0, 'shape', 'b')"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    querytest::Description d{.columns = c.columns,
                             .tables = {c.table},
                             .where = c.where,
                             .by_clause = c.by,
                             .entity_mask = c.entity_mask};
    const int32_t layer_id = c.table == u"T55" ? 55 : c.table == u"T57" ? 57 : 56;
    DB_StreamRecord *s =
        search_stream(d, system_window(layer(layer_id), {0, 0, 100, 100}), nullptr, 10);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
        << utf8(s->extended_error.message);
    std::string expected = c.text;
    for (size_t at; (at = expected.find("<O>")) != std::string::npos;)
      expected.replace(at, 3, utf8(owner()));
    const DB_SDA_DEF *used = dbsearch::search_state(s) ? dbsearch::search_state(s)->sda : nullptr;
    EXPECT_EQ(querytest::one_blank(used && used->sql_text ? used->sql_text : u""), expected);
    int32_t id = 0;
    void *values[1] = {&id};
    int16_t indicators[1] = {};
    EXPECT_EQ(DB_stream_fetch_row(s, 0, values, indicators, nullptr, nullptr), SE_FINISHED)
        << "no rows";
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
      sdo_metadata(table);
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
    // The attribute values come with the features whether or not a where
    // clause asks for an attribute statement.
    const struct {
      const char *name;
      bool attributes;
      const char16_t *where;
    } selects[] = {{"ID with a where clause", true, u"ID > 0"},
                   {"ID without a where clause", true, u""},
                   {"shape only", false, u""}};
    for (const auto &sel : selects) {
      SCOPED_TRACE(sel.name);
      const bool attributes = sel.attributes;
      querytest::Description d{.tables = {table}, .where = sel.where};
      d.columns = attributes ? std::vector<std::u16string>{u"ID", u"SHAPE"}
                             : std::vector<std::u16string>{u"SHAPE"};
      DB_StreamRecord *s = search_stream(d, window, nullptr, 5);
      ASSERT_NE(s, nullptr);
      EXPECT_EQ(DB_stream_execute_query(s, 0, 0, nullptr, nullptr), 0)
          << utf8(s->extended_error.message);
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
          EXPECT_EQ(ind[0], 2) << "the ID has a value";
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

// A grid layer whose spatial column needs double quotes (a mixed-case
// "Shape"): made by the layers subsystem, its features written by the
// insert stream, then its column renamed (the table and the LAYERS row) and
// the layer read again. A window search and a plain query each name the
// column (and the feature table under it) as it is stored.
TEST_F(Search, AGridLayerWhoseSpatialColumnNeedsQuotesIsSearchedAndQueried) {
  create_layer(83, DB_STORAGE_QELBINARY | 0x1e, 100);
  insert(83, {{100, 100, 200, 200}, {500, 500, 600, 600}, {250, 250, 350, 350}});
  repotest::exec(conn(), u"ALTER TABLE t83 RENAME COLUMN shape TO \"Shape\"");
  repotest::exec(conn(), u"UPDATE layers SET spatial_column = 'Shape' WHERE layer_id = 83");
  ASSERT_EQ(db_remove_cached_layer(conn(), 83), 0);
  ASSERT_EQ(std::u16string(layer(83)->spatial_column), u"Shape");
  Found found = search(u"T83", 83, system_window(layer(83), {0, 0, 300, 300}));
  EXPECT_EQ(std::set<int32_t>(found.ids.begin(), found.ids.end()), (std::set<int32_t>{1, 3}));
  // The plain query of the layer's table (its shapes are the host's to
  // name: a quoted spatial column is a separate matter of the select list).
  querytest::Description d{.columns = {u"ID"}, .tables = {u"T83"}, .where = u"ID > 1"};
  DB_StreamRecord *s = open_stream(0, 7);
  ASSERT_EQ(DB_stream_init_query_layer(s, d.info(), nullptr, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  int16_t count = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  ASSERT_EQ(DB_stream_describe_sql(s, nullptr, &count, &defs, nullptr, nullptr), 0)
      << utf8(s->extended_error.message);
  EXPECT_EQ(rows_of(s), (std::set<int32_t>{2, 3}));
  end_search(s);
}

}  // namespace
}  // namespace writetest
