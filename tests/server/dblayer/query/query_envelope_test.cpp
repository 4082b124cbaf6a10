// Layer and row envelopes against the real server: the extent of a layer
// per storage (feature table F<id> in the binary, LOB and WKB storages,
// ST_GEOMETRY attributes, SDO_GEOMETRY values) over the caller's tables and
// where clause (statement texts as a golden table, then each storage's
// answers on the server), the grid index's whole-layer extent level by level, the
// envelope of one row on a stream's kept statement, and of a fid list.
// Spatial reference 1 of the geometry fixture: false origin (-400, -300),
// 1000 units, so a system unit is 0.001 and x = -400 + sx / 1000.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_query.h"
#include "db_state_records.h"
#include "envelope_internal.h"
#include "geometry_fixture.h"
#include "kvr_coordref.h"
#include "qel_status.h"

namespace geomtest {
namespace {

using repotest::utf8;

// This literal rounds to exactly 2^63. Doubles of that size lie at least 1024 apart, so the 1e-6
// tolerance in S_expect amounts to an exact match here, and the grid test can compare against it
// with ==.
constexpr double kEmptyLow = 9.223372036854776e18;

// Receives the outputs of one call: the x and y bounds in e, the z range beside it, since the
// functions under test return z through two separate pointers.
struct Envelope {
  KvrShapeEnvelope e{};
  // Start at -1, a value no expectation uses, so a call that leaves z unwritten fails the
  // comparison. An extent without z must be written as 0, not merely left alone.
  double minz = -1, maxz = -1;
};

// An expected envelope; empty: minx = miny = 2^63, maxx = maxy = 0.
struct Want {
  // Field order matters for the brace lists below: both minima, both maxima, then z. {10, 20, 30,
  // 40, 0, 0} is the box (10, 20)-(30, 40) without z.
  double minx, miny, maxx, maxy, minz, maxz;
};
constexpr Want kEmpty{kEmptyLow, kEmptyLow, 0, 0, 0, 0};

// Coordinates to a thousandth of a system unit.
void S_expect(const Envelope &got, const Want &w) {
  // Z is compared as well as x and y, so every expectation also states what an absent z comes back
  // as.
  EXPECT_NEAR(got.e.minx, w.minx, 1e-6);
  EXPECT_NEAR(got.e.miny, w.miny, 1e-6);
  EXPECT_NEAR(got.e.maxx, w.maxx, 1e-6);
  EXPECT_NEAR(got.e.maxy, w.maxy, 1e-6);
  EXPECT_NEAR(got.minz, w.minz, 1e-6);
  EXPECT_NEAR(got.maxz, w.maxz, 1e-6);
}

// The host's table list and where clause, owning their texts.
struct Construct {
  // Takes both texts by value and keeps them, because the C struct that get() fills only points at
  // characters and needs an owner for them.
  Construct(std::vector<std::u16string> t, std::u16string w)
      : tables(std::move(t)), where(std::move(w)) {}
  std::vector<std::u16string> tables;
  std::u16string where;
  // Backing store for c.tables. It is a member rather than a local of get() because the returned
  // struct still points into it during the call under test.
  std::vector<SE_WCHAR *> ptrs{};
  SE_SQL_CONSTRUCTW c{};
  // Rebuilds the pointers on each call, so repeated use of one Construct is fine. The result
  // points into this object's own strings and vector: the object must outlive the call that uses
  // it, and must not be copied or moved between get() and that call.
  SE_SQL_CONSTRUCTW *get() {
    ptrs.clear();
    for (auto &t : tables) ptrs.push_back(reinterpret_cast<SE_WCHAR *>(t.data()));
    c.num_tables = int32_t(ptrs.size());
    c.tables = ptrs.data();
    // An empty where text is passed as a null pointer, which is how a case with tables but no
    // condition would reach the server layer.
    c.where = where.empty() ? nullptr : reinterpret_cast<SE_WCHAR *>(where.data());
    return &c;
  }
};

// Fixture for all the tests here: it builds small layers whose extents can be worked out by hand,
// and wraps the whole-layer call with an empty state selection.
class QueryEnvelope : public GeometryTest {
 protected:
  // A feature-table layer id on T<id> with three features and four
  // business rows (the fourth without shape): fid 1 (1, 2)-(3, 4) z 5..6,
  // fid 2 (10, 20)-(30, 40) without z, fid 3 a nil shape far away.
  void feature_layer(int32_t id, int32_t storage, double gsize2 = 0) {
    // gsize2 is the second grid size; 0 leaves the layer with one grid level, which the grid index
    // test relies on.
    create_layer(id, storage | 0x1e, 1, gsize2);
    std::u16string f = u"f" + S16(id), t = u"t" + S16(id);
    // Values follow the column list of the INSERT below, so the third is entity. Feature 3 has
    // entity 0 and a large box with z 1..1000: if a statement failed to filter nil shapes, the
    // expected (1, 2)-(30, 40) z 5..6 would grow visibly. Feature 2 has NULL z, which MIN and MAX
    // skip, so the whole layer keeps feature 1's z, while feature 2 alone aggregates to NULL and
    // is expected as 0.
    const char16_t *rows[] = {u"1, 5, 2, 1, 2, 3, 4, 5, 6", u"2, 5, 8, 10, 20, 30, 40, NULL, NULL",
                              u"3, 0, 0, 100, 100, 200, 200, 1, 1000"};
    for (const char16_t *r : rows)
      repotest::exec(conn(), u"INSERT INTO " + f +
                                 u" (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, eminz, "
                                 u"emaxz, area, len) VALUES (" +
                                 r + u", 0, 0)");
    // Business row i refers to feature i, so a condition such as ID = 2 selects feature 2. Many
    // expectations below depend on the two numbers being equal.
    for (int i = 1; i <= 3; i++)
      repotest::exec(conn(), u"INSERT INTO " + t + u" VALUES (" + S16(i) + u", " + S16(i) + u")");
    repotest::exec(conn(), u"INSERT INTO " + t + u" VALUES (4, NULL)");
  }
  // The owner-qualified upper-case name, used both in table lists and as the column prefix in
  // where clauses. The tables are created with unquoted names, which Oracle folds to upper case.
  std::u16string table(int32_t id, const char16_t *prefix = u"T") {
    return owner() + u"." + prefix + S16(id);
  }
  // A null c asks for the whole layer. A nonzero grid asks for the answer from the grid index
  // instead of the feature table or shape column.
  int layer_envelope(int32_t id, Construct *c, int32_t grid, Envelope *out) {
    DB_StateSelect none{};
    return DB_layer_calculate_envelope(conn(), layer(id), c ? c->get() : nullptr, &none, grid,
                                       &out->e, &out->minz, &out->maxz);
  }
};

// Layer 12 of OWNER.ROADS (binary) and of OWNER.PARCELS (ST_GEOMETRY),
// spatial column SHAPE; neither is in LAYERS, so F12 is qualified with the
// layer's owner.
TEST_F(QueryEnvelope, StatementTexts) {
  // Shared start of the statements for the three storages that keep a feature table. The alias
  // SHAPE is the name of the spatial column, which lets a host's condition such as SHAPE.emaxx >
  // 20 refer to feature columns.
  const std::u16string kBinarySelect =
      u"SELECT MIN(SHAPE.eminx), MIN(SHAPE.eminy), MAX(SHAPE.emaxx), MAX(SHAPE.emaxy), "
      u"MIN(SHAPE.eminz), MAX(SHAPE.emaxz) FROM ";
  // The texts are compared exactly, doubled blanks included. With the list {OWNER.ROADS, OWNER.K}
  // the expected FROM is OWNER.K, then F12 SHAPE, then OWNER.ROADS: other tables come first and
  // the layer's own table moves to the end. Listing only shape, in lower case, adds no second
  // feature table, and OWNER.ROADS is still joined. A leading WHERE is dropped, since the
  // condition is put in parentheses behind a new one.
  const struct {
    const char *name;
    const char16_t *table;
    int32_t storage;
    std::vector<std::u16string> tables;
    // Null means no condition; it becomes an empty string in Construct and a null pointer again in
    // get().
    const char16_t *where;
    // An empty list adds no fid condition, so the statement then covers the whole layer.
    std::vector<int32_t> fids;
    std::u16string sql;
  } cases[] = {
      {"binary_where_on_the_layer_table",
       u"ROADS",
       DB_STORAGE_QELBINARY,
       {u"OWNER.ROADS"},
       u"OWNER.ROADS.TYPE = 1",
       {},
       kBinarySelect + u"OWNER.F12 SHAPE, OWNER.ROADS  where (OWNER.ROADS.TYPE = 1) and  "
                       u"SHAPE.fid = OWNER.ROADS.SHAPE and  SHAPE.entity != 0"},
      {"binary_whole_layer",
       u"ROADS",
       DB_STORAGE_QELBINARY,
       {},
       nullptr,
       {},
       kBinarySelect + u"OWNER.F12 SHAPE where  SHAPE.entity != 0"},
      {"binary_fid_list",
       u"ROADS",
       DB_STORAGE_QELBINARY,
       {},
       nullptr,
       {4, 9},
       kBinarySelect + u"OWNER.F12 SHAPE where  SHAPE.entity != 0 and  SHAPE.fid in (4,9)"},
      {"feature_table_listed_by_its_alias",
       u"ROADS",
       DB_STORAGE_QELLOB,
       {u"shape"},
       u"SHAPE.emaxx > 20",
       {},
       kBinarySelect + u"OWNER.F12 SHAPE, OWNER.ROADS  where (SHAPE.emaxx > 20) and  SHAPE.fid "
                       u"= OWNER.ROADS.SHAPE and  SHAPE.entity != 0"},
      {"other_table_first",
       u"ROADS",
       DB_STORAGE_OGCWKB,
       {u"OWNER.ROADS", u"OWNER.K"},
       u" WHERE OWNER.K.ID = OWNER.ROADS.ID",
       {1},
       kBinarySelect + u"OWNER.K, OWNER.F12 SHAPE, OWNER.ROADS  where (OWNER.K.ID = "
                       u"OWNER.ROADS.ID) and  SHAPE.fid = OWNER.ROADS.SHAPE and  SHAPE.entity != "
                       u"0 and  SHAPE.fid in (1)"},
      {"st_alias_mode",
       u"PARCELS",
       DB_STORAGE_ST_GEOMETRY,
       {u"OWNER.PARCELS"},
       u"OWNER.PARCELS.ZONE = 'A'",
       {},
       u"SELECT MIN(a.SHAPE.minx), MIN(a.SHAPE.miny), MAX(a.SHAPE.maxx), MAX(a.SHAPE.maxy), "
       u"MIN(a.SHAPE.minz), MAX(a.SHAPE.maxz) FROM OWNER.PARCELS a  where (a.ZONE = "
       u"'A') and  a.SHAPE.entity != 0"},
      {"st_alias_mode_leaves_literals",
       u"PARCELS",
       DB_STORAGE_ST_GEOMETRY,
       {u"OWNER.PARCELS"},
       u"OWNER.PARCELS.ZONE = 'OWNER.PARCELS.A' OR owner . parcels.ZONE = 'B'",
       {},
       u"SELECT MIN(a.SHAPE.minx), MIN(a.SHAPE.miny), MAX(a.SHAPE.maxx), MAX(a.SHAPE.maxy), "
       u"MIN(a.SHAPE.minz), MAX(a.SHAPE.maxz) FROM OWNER.PARCELS a  where (a.ZONE = "
       u"'OWNER.PARCELS.A' OR a.ZONE = 'B') and  a.SHAPE.entity != 0"},
      {"st_whole_layer",
       u"PARCELS",
       DB_STORAGE_ST_GEOMETRY,
       {},
       nullptr,
       {},
       u"SELECT MIN(a.SHAPE.minx), MIN(a.SHAPE.miny), MAX(a.SHAPE.maxx), MAX(a.SHAPE.maxy), "
       u"MIN(a.SHAPE.minz), MAX(a.SHAPE.maxz) FROM OWNER.PARCELS a where  a.SHAPE.entity != 0"},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // Zero-initialised so that the names copied in below, which bring no terminator of their own,
    // end in a zero character.
    SE_LayerRecord l{};
    l.layer_id = 12;
    l.eflags = k.storage | 0x1e;
    std::u16string owner_name = u"OWNER", table = k.table, column = u"SHAPE";
    std::copy(owner_name.begin(), owner_name.end(), l.owner);
    std::copy(table.begin(), table.end(), l.table_name);
    std::copy(column.begin(), column.end(), l.spatial_column);
    Construct c{k.tables, k.where ? k.where : u""};
    std::u16string sql;
    // Without tables the construct itself is null, which leaves the business table out of the FROM
    // list: only F12, or the ST_GEOMETRY table under its alias a, is read.
    ASSERT_EQ(db_make_envelope_statement(conn(), &l, k.tables.empty() ? nullptr : c.get(),
                                         int32_t(k.fids.size()), k.fids.data(), &sql),
              0);
    EXPECT_EQ(utf8(sql), utf8(k.sql));
  }
}

TEST_F(QueryEnvelope, FeatureTableExtentOverTheCallersRows) {
  const struct {
    const char *name;
    int32_t storage;
  } storages[] = {
      {"binary", DB_STORAGE_QELBINARY}, {"lob", DB_STORAGE_QELLOB}, {"wkb", DB_STORAGE_OGCWKB}};
  // Incremented before use, so the storages get layers 11, 12 and 13, each with its own T, F and K
  // tables.
  int32_t id = 10;
  for (const auto &st : storages) {
    feature_layer(++id, st.storage);
    repotest::exec(conn(), u"CREATE TABLE k" + S16(id) + u" (id INTEGER)");
    // K holds only the id 2, so joining it to the business table on ID must leave row 2 and give
    // feature 2's box.
    repotest::exec(conn(), u"INSERT INTO k" + S16(id) + u" VALUES (2)");
    const std::u16string t = table(id), k = table(id, u"K");
    // In the SHAPE.emaxx > 20 case, feature 1 fails with 3, feature 2 passes with 30, and feature
    // 3 passes with 200 but drops out as a nil shape, leaving (10, 20)-(30, 40). Row 3 alone joins
    // to that nil feature and so gives the empty envelope, like a condition that selects nothing.
    const struct {
      const char *name;
      std::vector<std::u16string> tables;
      std::u16string where;
      Want want;
    } cases[] = {
        {"whole_layer_without_nil_shapes", {}, u"", {1, 2, 30, 40, 5, 6}},
        {"where_on_the_business_table", {t}, t + u".ID = 2", {10, 20, 30, 40, 0, 0}},
        {"where_keyword_and_blanks_dropped", {t}, u"  where " + t + u".ID = 1", {1, 2, 3, 4, 5, 6}},
        {"no_row_selected", {t}, t + u".ID > 100", kEmpty},
        {"nil_shape_row_alone", {t}, t + u".ID = 3", kEmpty},
        {"feature_table_named_by_the_spatial_column",
         {u"shape"},
         u"SHAPE.emaxx > 20",
         {10, 20, 30, 40, 0, 0}},
        {"another_table_joined", {t, k}, k + u".ID = " + t + u".ID", {10, 20, 30, 40, 0, 0}},
    };
    for (const auto &k2 : cases) {
      SCOPED_TRACE(std::string(st.name) + " " + k2.name);
      Construct c{k2.tables, k2.where};
      Envelope got;
      // The whole-layer case goes in as a null construct, not as one with zero tables.
      ASSERT_EQ(layer_envelope(id, k2.tables.empty() && k2.where.empty() ? nullptr : &c, 0, &got),
                0)
          << utf8(conn()->xerr.message);
      S_expect(got, k2.want);
    }
  }
}

TEST_F(QueryEnvelope, FailuresStillWriteTheStartValues) {
  feature_layer(20, DB_STORAGE_QELBINARY);
  // The text is well formed, so it gets as far as Oracle and fails there on the unknown column.
  // The texts in the loop further down are turned away earlier, with a parameter error.
  Construct c{{table(20)}, table(20) + u".NO_SUCH_COLUMN = 1"};
  Envelope got;
  EXPECT_NE(layer_envelope(20, &c, 0, &got), 0);
  S_expect(got, kEmpty);
  EXPECT_NE(conn()->xerr.dbms_error, 0) << "the Oracle error is kept";
  // A where text that is no single condition is refused before it runs
  // (the first would take every row past its parentheses).
  for (const std::u16string &hostile :
       {table(20) + u".ID = 100) OR (1 = 1",
        table(20) + u".ID = 100 UNION SELECT 1, 1, 1, 1, 1, 1 FROM dual",
        table(20) + u".ID = 1 FOR UPDATE", table(20) + u".ID = 1 ORDER BY 1"}) {
    Construct h{{table(20)}, hostile};
    EXPECT_EQ(layer_envelope(20, &h, 0, &got), SE_INVALID_PARAM_VALUE) << utf8(hostile);
    S_expect(got, kEmpty);
  }

  // A copy, so that clearing the storage bits leaves the layer record in use by the following
  // calls untouched.
  SE_LayerRecord none = *layer(20);
  none.eflags = 0x1e;  // no storage bit
  DB_StateSelect plain{};
  EXPECT_EQ(
      DB_layer_calculate_envelope(conn(), &none, nullptr, &plain, 0, &got.e, &got.minz, &got.maxz),
      SE_INVALID_LAYER_STORAGE);
  // A selection whose one table is not versioned reads the layer as it is.
  DB_StateSelectTable entry{};
  // The selection asks for filtering, but its only table entry is zeroed and names no versioned
  // table. The expected result is therefore the full extent, the same as with an empty selection.
  DB_StateSelect versioned{};
  versioned.filter_type = 1;
  versioned.tables = &entry;
  versioned.table_count = 1;
  EXPECT_EQ(DB_layer_calculate_envelope(conn(), layer(20), nullptr, &versioned, 0, &got.e,
                                        &got.minz, &got.maxz),
            0);
  S_expect(got, {1, 2, 30, 40, 5, 6});
}

// T22 as state 1 of lineage 77 sees it: row 1 deleted, row 5 added with
// feature 4 at (50, 60)-(70, 80); a log of rows 1 and 5 (data id 7 in the
// shared data table).
TEST_F(QueryEnvelope, VersionsAndLogFilesSelectTheRows) {
  feature_layer(22, DB_STORAGE_QELBINARY);
  // Lineage 77 holds states 0 and 1. A22 adds row 5 in state 1, and D22 removes row 1, a base row
  // of state 0. The state thus sees rows 2 to 5, and features 2 and 4 have an extent: (10,
  // 20)-(70, 80), without z. The log entry with data id 8 names row 2 and must not leak into the
  // results for id 7.
  for (const char16_t *sql :
       {u"CREATE TABLE a22 (id INTEGER, shape INTEGER, qel_state_id INTEGER)",
        u"CREATE TABLE d22 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
        u"qel_state_id INTEGER NOT NULL)",
        u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id INTEGER NOT NULL)",
        u"INSERT INTO state_lineages VALUES (77, 0)", u"INSERT INTO state_lineages VALUES (77, 1)",
        u"INSERT INTO f22 (fid, numofpts, entity, eminx, eminy, emaxx, emaxy, eminz, emaxz, area, "
        u"len) "
        u"VALUES (4, 5, 8, 50, 60, 70, 80, NULL, NULL, 0, 0)",
        u"INSERT INTO a22 VALUES (5, 4, 1)", u"INSERT INTO d22 VALUES (1, 1, 0)",
        u"CREATE TABLE qel_logfile_data (logfile_data_id INTEGER, qel_row_id INTEGER)",
        u"INSERT INTO qel_logfile_data VALUES (7, 1)",
        u"INSERT INTO qel_logfile_data VALUES (7, 5)",
        u"INSERT INTO qel_logfile_data VALUES (8, 2)"})
    repotest::exec(conn(), sql);
  const std::u16string t = table(22);
  static const SE_WCHAR *const kColumns[] = {u"ID", u"SHAPE"};
  // Keeps pointers to t's characters and to kColumns, so both must stay alive and unchanged while
  // the selection is in use.
  DB_StateSelectTable entry{t.c_str(), 22, u"ID", kColumns, 2, 0, u" v"};
  DB_StateSelect version{};
  version.filter_type = DB_FILTER_STANDARD;
  version.source_state_id = 1;
  version.source_lineage_name = 77;
  version.tables = &entry;
  version.table_count = 1;
  // Zeroed first, because the names copied in below come without terminators.
  SE_LogFile log{};
  const std::u16string log_name = owner() + u".LG22";
  std::copy(log_name.begin(), log_name.end(), log.name);
  std::copy(t.begin(), t.end(), log.table_name);
  log.registration_id = 22;
  log.data_id = 7;
  log.flags = SE_LOG_ROWID_LOG;
  const std::u16string id = u"ID";
  std::copy(id.begin(), id.end(), log.registration.rowid_column);
  DB_StateSelect plain{};
  // The log lists rows 1 and 5. Among the base rows only row 1 exists, giving feature 1; in the
  // state row 1 is deleted and only row 5 remains, giving feature 4. The two log cases would agree
  // if either selection were ignored.
  const struct {
    const char *name;
    DB_StateSelect *selection;
    const SE_LogFile *log;
    Want want;
  } cases[] = {
      {"the base rows", &plain, nullptr, {1, 2, 30, 40, 5, 6}},
      {"the state's rows: features 2 and 4", &version, nullptr, {10, 20, 70, 80, 0, 0}},
      {"the log's base rows: feature 1", &plain, &log, {1, 2, 3, 4, 5, 6}},
      {"the log's rows in the state: feature 4", &version, &log, {50, 60, 70, 80, 0, 0}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // True for every row, so the differences between the cases come from the state and the log
    // alone. It also sends a host condition through the versioned and logged statements.
    Construct c{{t}, u"ID > 0"};
    Envelope got;
    int rc = k.log ? DB_envelope_get_by_logfile(conn(), layer(22), k.log, c.get(), k.selection,
                                                &got.e, &got.minz, &got.maxz)
                   : DB_layer_calculate_envelope(conn(), layer(22), c.get(), k.selection, 0, &got.e,
                                                 &got.minz, &got.maxz);
    ASSERT_EQ(rc, 0) << utf8(conn()->xerr.message);
    S_expect(got, k.want);
    // The same selection object serves several cases, so a log left in it by one call would narrow
    // the rows of a later one.
    EXPECT_EQ(version.log_file, nullptr) << "the selection is the host's again";
  }
}

TEST_F(QueryEnvelope, GridIndexExtentLevelByLevel) {
  // Grid sizes 1 and 10 layer units: 1000 and 10000 system units.
  const struct {
    const char *name;
    // Second grid size in layer units. At 0 the layer has no second level, and the rows that carry
    // the level-two offset add nothing.
    double g2;
    std::vector<const char16_t *> rows;  // sp_fid, gx, gy, eminx, eminy, emaxx, emaxy
    Want want;
  } cases[] = {
      {"level_one_cells_2_3_to_5_7",
       0,
       {u"1, 2, 3, 0, 0, 0, 0", u"1, 5, 7, 0, 0, 0, 0"},
       {-398, -297, -394, -292, 0, 0}},
      {"level_two_cell_stored_with_its_offset",
       10,
       {u"1, 16777218, 16777218, 0, 0, 0, 0"},
       {-380, -280, -370, -270, 0, 0}},
      {"levels_combined",
       10,
       {u"1, 2, 3, 0, 0, 0, 0", u"2, 16777218, 16777216, 0, 0, 0, 0"},
       {-398, -300, -370, -290, 0, 0}},
      {"level_two_ignored_without_its_grid_size",
       0,
       {u"1, 16777218, 16777218, 0, 0, 0, 0"},
       kEmpty},
      {"overflow_row_gives_its_stored_envelope",
       0,
       {u"1, 2, 3, 0, 0, 0, 0", u"9, -1, -1, 500, 400, 9000, 4000"},
       {-399.5, -299.6, -391, -296, 0, 0}},
      {"empty_index", 0, {}, kEmpty},
  };
  int32_t id = 30;
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    feature_layer(++id, DB_STORAGE_QELBINARY, k.g2);
    for (const char16_t *r : k.rows)
      repotest::exec(conn(), u"INSERT INTO s" + S16(id) + u" VALUES (" + std::u16string(r) + u")");
    // No business row meets this condition, so a non-empty answer shows that the grid route covers
    // the whole layer and leaves the where clause aside.
    Construct c{{table(id)}, table(id) + u".ID > 100"};
    Envelope got;
    ASSERT_EQ(layer_envelope(id, &c, 1, &got), 0) << utf8(conn()->xerr.message);
    // kEmpty serves here as a marker only. For an empty index the test asks just that each minimum
    // exceeds its maximum, not for particular start values.
    if (k.want.minx == kEmptyLow) {
      EXPECT_GT(got.e.minx, got.e.maxx) << "empty";
      EXPECT_GT(got.e.miny, got.e.maxy);
    } else {
      S_expect(got, k.want);
    }
    Envelope direct;
    // Takes neither a construct nor a selection, and must agree with the result reached through
    // the general call.
    ASSERT_EQ(db_get_envelope_by_spix(conn(), &direct.e, &direct.minz, &direct.maxz, layer(id)), 0);
    EXPECT_DOUBLE_EQ(direct.e.minx, got.e.minx) << "the exported form answers the same";
    EXPECT_DOUBLE_EQ(direct.e.maxy, got.e.maxy);
  }
}

TEST_F(QueryEnvelope, RowEnvelopeRunsTheTextOfItsConstruct) {
  feature_layer(40, DB_STORAGE_QELBINARY);
  DB_StreamRecord *s = open_stream(40);
  // The row id passed by pointer to each call is bound to :a1, so one text can serve row after
  // row.
  Construct c{{table(40)}, table(40) + u".ID = :a1"};
  Envelope got;
  int32_t row = 2;
  ASSERT_EQ(
      DB_layer_calculate_row_envelope(s, layer(40), c.get(), 0, &got.e, &got.minz, &got.maxz, &row),
      0)
      << utf8(conn()->xerr.message);
  S_expect(got, {10, 20, 30, 40, 0, 0});
  // Kept only to compare handles after the next call; an equal pointer shows that the statement
  // was not replaced.
  const OCIStmt *kept = s->envelope_sda.stmthp;
  // The same text runs the kept statement with the new row id.
  row = 1;
  ASSERT_EQ(
      DB_layer_calculate_row_envelope(s, layer(40), c.get(), 0, &got.e, &got.minz, &got.maxz, &row),
      0);
  S_expect(got, {1, 2, 3, 4, 5, 6});
  EXPECT_EQ(s->envelope_sda.stmthp, kept);
  // Another construct runs its own text: the row it names, whatever the id.
  Construct other{{table(40)}, table(40) + u".ID = 2"};
  ASSERT_EQ(DB_layer_calculate_row_envelope(s, layer(40), other.get(), 0, &got.e, &got.minz,
                                            &got.maxz, &row),
            0)
      << utf8(conn()->xerr.message);
  S_expect(got, {10, 20, 30, 40, 0, 0});
  // Row 4 has a NULL shape and joins to no feature, so the result is the empty envelope with
  // status 0, not an error. The call also returns to the first text after another one has run.
  row = 4;
  ASSERT_EQ(
      DB_layer_calculate_row_envelope(s, layer(40), c.get(), 0, &got.e, &got.minz, &got.maxz, &row),
      0);
  S_expect(got, kEmpty);
}

TEST_F(QueryEnvelope, EnvelopeOfFidLists) {
  feature_layer(50, DB_STORAGE_QELBINARY);
  // An empty list must give the empty envelope here, although the statement builder given no fids
  // produces a whole-layer statement. Unknown fids and nil shapes are no error either: they simply
  // contribute nothing.
  const struct {
    const char *name;
    std::vector<int32_t> fids;
    bool with_construct;
    Want want;
  } cases[] = {
      {"two_fids", {1, 2}, false, {1, 2, 30, 40, 5, 6}},
      {"one_fid", {2}, false, {10, 20, 30, 40, 0, 0}},
      {"nil_shape_only", {3}, false, kEmpty},
      {"unknown_fid", {77}, false, kEmpty},
      {"no_fids", {}, false, kEmpty},
      {"fids_and_a_where_clause", {1, 2}, true, {10, 20, 30, 40, 0, 0}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // Used only where with_construct is set. Fids 1 and 2 are then cut down by ID >= 2, and
    // feature 2 alone remains.
    Construct c{{table(50)}, table(50) + u".ID >= 2"};
    Envelope got;
    ASSERT_EQ(
        DB_envelope_get_by_fids(conn(), layer(50), int32_t(k.fids.size()), k.fids.data(),
                                k.with_construct ? c.get() : nullptr, &got.e, &got.minz, &got.maxz),
        0)
        << utf8(conn()->xerr.message);
    S_expect(got, k.want);
  }
}

TEST_F(QueryEnvelope, SpatialTypeStorages) {
  // ST_GEOMETRY: the repository's object type, its attributes aggregated.
  repotest::exec(conn(),
                 u"CREATE TYPE ST_GEOMETRY AS OBJECT (entity NUMBER(38), numpts NUMBER(38), minx "
                 u"NUMBER, miny NUMBER, maxx NUMBER, maxy NUMBER, minz NUMBER, maxz NUMBER, minm "
                 u"NUMBER, maxm NUMBER, area NUMBER, len NUMBER, srid NUMBER(38), points BLOB) NOT "
                 u"FINAL");
  repotest::exec(conn(), u"CREATE TABLE p60 (zone VARCHAR2(1), shape ST_GEOMETRY)");
  // The table was created by hand just above, with no feature table behind it, so only the layer's
  // record is entered here instead of calling create_layer.
  insert_layer_row(60, u"P60", DB_STORAGE_ST_GEOMETRY | 0x1e);
  // Arguments follow the type's attributes: entity, numpts, the four x and y bounds, then z. The
  // nil shape, entity 0, shares zone 'A' with the first row, so selecting that zone gives (1,
  // 2)-(3, 4) only if nil shapes are filtered too. The last row has no object at all.
  const char16_t *st_rows[] = {
      u"'A', ST_GEOMETRY(1, 1, 1, 2, 3, 4, 5, 6, NULL, NULL, 0, 0, 1, NULL)",
      u"'B', ST_GEOMETRY(8, 5, 10, 20, 30, 40, NULL, NULL, NULL, NULL, 0, "
      u"0, 1, NULL)",
      u"'A', ST_GEOMETRY(0, 0, 100, 100, 200, 200, 1, 1, NULL, NULL, 0, 0, "
      u"1, NULL)",
      u"'C', NULL"};
  for (const char16_t *r : st_rows)
    repotest::exec(conn(), u"INSERT INTO p60 VALUES (" + std::u16string(r) + u")");
  // SDO_GEOMETRY with z: a line, a rectangle, a NULL.
  repotest::exec(conn(), u"CREATE TABLE g61 (id INTEGER, shape MDSYS.SDO_GEOMETRY)");
  insert_layer_row(61, u"G61", DB_STORAGE_SDO_GEOMETRY | 0x1e | 0x10000);
  repotest::exec(
      conn(),
      u"INSERT INTO g61 VALUES (1, MDSYS.SDO_GEOMETRY(3002, NULL, NULL, "
      u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), MDSYS.SDO_ORDINATE_ARRAY(1, 2, 5, 3, 4, 6)))");
  repotest::exec(conn(),
                 u"INSERT INTO g61 VALUES (2, MDSYS.SDO_GEOMETRY(3003, NULL, NULL, "
                 u"MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), MDSYS.SDO_ORDINATE_ARRAY(10, 20, 7, 30, "
                 u"40, 8)))");
  repotest::exec(conn(), u"INSERT INTO g61 VALUES (3, NULL)");
  const std::u16string p = table(60, u"P"), g = table(61, u"G");
  // The SDO ordinates come in x, y, z triples: the line runs (1, 2, 5) to (3, 4, 6), and the
  // rectangle is given by its corners (10, 20, 7) and (30, 40, 8). Together they give (1, 2)-(30,
  // 40) with z 5..8. The lower-case ST case mixes a bare column with a qualified one, and both
  // must still resolve once the table is known by its alias.
  const struct {
    const char *name;
    int32_t layer;
    std::vector<std::u16string> tables;
    std::u16string where;
    Want want;
  } cases[] = {
      {"st_whole_layer_without_nil_shapes", 60, {}, u"", {1, 2, 30, 40, 5, 6}},
      {"st_where_through_the_alias", 60, {p}, p + u".ZONE = 'B'", {10, 20, 30, 40, 0, 0}},
      {"st_lower_case_prefix",
       60,
       {p},
       u"zone = 'A' and " + owner() + u".p60.zone = 'A'",
       {1, 2, 3, 4, 5, 6}},
      {"st_nothing_selected", 60, {p}, p + u".ZONE = 'C'", kEmpty},
      {"sdo_whole_column", 61, {}, u"", {1, 2, 30, 40, 5, 8}},
      {"sdo_where_clause", 61, {g}, g + u".ID = 2", {10, 20, 30, 40, 7, 8}},
      {"sdo_null_value_only", 61, {g}, g + u".ID = 3", kEmpty},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    Construct c{k.tables, k.where};
    Envelope got;
    ASSERT_EQ(layer_envelope(k.layer, k.tables.empty() ? nullptr : &c, 0, &got), 0)
        << utf8(conn()->xerr.message);
    S_expect(got, k.want);
  }
  // The row envelope of an SDO layer is the stream's current shape.
  DB_StreamRecord *s = open_stream(61);
  Feature f;
  // In system units, unlike the ordinates stored in the table: 1400 / 1000 - 400 = -398.6 and 1300
  // / 1000 - 300 = -298.7. These differ from the box of row 1, so the result shows that the shape
  // on the stream was used and not the row id.
  f.minx = 1400, f.miny = 1300, f.maxx = 2400, f.maxy = 4300;
  s->feature = &f;
  Envelope got;
  int32_t row = 1;
  ASSERT_EQ(
      DB_layer_calculate_row_envelope(s, layer(61), nullptr, 0, &got.e, &got.minz, &got.maxz, &row),
      0);
  // f is a local variable, so the stream must let go of its address before the test ends.
  s->feature = nullptr;
  S_expect(got, {-398.6, -298.7, -397.6, -295.7, 0, 0});
  EXPECT_EQ(
      DB_envelope_get_by_fids(conn(), layer(60), 1, &row, nullptr, &got.e, &got.minz, &got.maxz),
      SE_INVALID_LAYER_STORAGE)
      << "an ST_GEOMETRY layer keeps no feature ids";
}

}  // namespace
}  // namespace geomtest
