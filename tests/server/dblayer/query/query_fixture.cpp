// The query tests' description builder and stream fixture: ten rows in
// Q_ROWS, their notes in Q_NOTES, and Q_PARCEL, a layer's business table
// whose spatial column SHAPE holds the feature id of its feature table F7.
#include "query_fixture.h"

#include <cstdlib>

#include "db_access.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "qel_feature.h"
#include "query_internal.h"

namespace querytest {

// Zeroes the settings first, so any setting not assigned here reaches DB_stream_init as 0. A
// failed init is recorded without ending the test, and s, which starts as null, is returned
// whatever its state, so a caller can still receive null.
DB_StreamRecord *new_query_stream(DB_ConnectionRecord *conn, int32_t rows, int32_t points_bytes) {
  DB_StreamSettings settings{};
  settings.array_size = rows;
  settings.attribute_buffer_size = 65536;
  settings.points_buffer_size = points_bytes;
  DB_StreamRecord *s = nullptr;
  EXPECT_EQ(DB_stream_init(&s, conn, nullptr, &settings), 0);
  return s;
}

// Takes column_defs out of the record before DB_stream_free, so the later free does not depend on
// what that call leaves in the record. The record itself goes last, with a separate free. Null is
// accepted and does nothing.
void free_query_stream(DB_StreamRecord *stream) {
  if (!stream) return;
  SE_COLUMN_DEFW *defs = stream->column_defs;
  DB_stream_free(stream);
  free(defs);
  free(stream);
}

// The filter keeps the window pointer and not a copy, so the window must outlive every use of the
// returned vector.
std::vector<SE_FILTERW> shape_filter(COMPRESSED_FEATURE *window, int32_t method, int32_t truth) {
  std::vector<SE_FILTERW> filters(1);
  filters[0].filter_type = SE_SHAPE_FILTER;
  filters[0].shape = window;
  filters[0].method = method;
  filters[0].truth = truth;
  return filters;
}

// Each step runs only if the one before gave 0, and the first failing status is returned. The
// layer needs its coordref set beforehand, which layer_of does not do; eflags, which layer_of
// fills from its storage argument, governs the compression.
int compressed_rectangle(COMPRESSED_FEATURE *shape, const SE_LayerRecord *layer,
                         const KvrShapeEnvelope &env) {
  int rc = KvrsShapeInit(shape, layer->coordref);
  if (rc == 0) rc = KvrShapeGenerateRectangle(shape, &env);
  return rc == 0 ? SES_feature_compress(shape, layer->eflags) : rc;
}

// Rebuilds both pointer lists on each call, because they point into the strings of columns and
// tables. Changing any text or list afterwards can leave the record stale, so call this again
// after an edit. Empty clauses, hint and joins are passed as null, not as empty text.
SE_QueryInfo *Description::info() {
  column_ptrs_.clear();
  table_ptrs_.clear();
  for (auto &c : columns) column_ptrs_.push_back(c.data());
  for (auto &t : tables) table_ptrs_.push_back(t.data());
  // Taken only after table_ptrs_ is complete, since a push_back may move the array that data()
  // points to.
  construct_ = {int32_t(tables.size()), table_ptrs_.data(), where.empty() ? nullptr : where.data()};
  // Must come before the assignments below, which would otherwise be overwritten by the initial
  // values.
  SES_initialize_queryinfo(&info_);
  info_.num_columns = int32_t(columns.size());
  info_.columns = column_ptrs_.data();
  info_.sql_construct = &construct_;
  info_.by_clause = by_clause.empty() ? nullptr : by_clause.data();
  info_.hint = hint.empty() ? nullptr : hint.data();
  info_.raw_columns = raw_columns;
  info_.query_type = query_type;
  info_.entity_mask = entity_mask;
  info_.tiling = tiling;
  info_.num_joins = int32_t(joins.size());
  info_.joins = joins.empty() ? nullptr : joins.data();
  return &info_;
}

// item.text points into this object's own text, so a copied or moved JoinItem would still carry
// the pointer to the source's string. The alias is copied without a terminator; the zeroed item
// supplies it, provided the alias is shorter than its array.
JoinItem::JoinItem(int32_t kind, std::u16string t, const std::u16string &alias)
    : text(std::move(t)) {
  item.kind = kind;
  item.text = text.data();
  std::copy(alias.begin(), alias.end(), item.alias);
}

namespace {

// Runs its statements once per process. The static flag makes later tests reuse the same tables,
// so a test that changes rows and commits them changes what the following tests see.
void S_create_tables(DB_ConnectionRecord *conn) {
  static bool done = false;
  if (done) return;
  done = true;
  dbtest::exec(conn,
               u"CREATE TABLE Q_ROWS (ID NUMBER(10), NAME VARCHAR2(20), AREA NUMBER(10), "
               u"BIG NUMBER(19), R NUMBER, D DATE)");
  for (int i = 1; i <= 10; i++) {
    // For i = 3 the row is 3, 'n3', 300, 5000000003, 3.5 and 2020-01-03. BIG exceeds 32 bits on
    // purpose of range, and days below 10 get a leading zero to fit DD.
    std::string row = "INSERT INTO Q_ROWS VALUES (" + std::to_string(i) + ", 'n" +
                      std::to_string(i) + "', " + std::to_string(i * 100) + ", " +
                      std::to_string(5000000000LL + i) + ", " + std::to_string(i) +
                      ".5, TO_DATE('2020-01-" + (i < 10 ? "0" : "") + std::to_string(i) +
                      "', 'YYYY-MM-DD'))";
    // Widens char by char, which is right only because the text is plain ASCII.
    dbtest::exec(conn, std::u16string(row.begin(), row.end()));
  }
  dbtest::exec(conn, u"CREATE TABLE Q_NOTES (ID NUMBER(10), NOTE VARCHAR2(20))");
  // Only ids 2 and 3 have notes, so an inner join with Q_ROWS on ID gives two rows and an outer
  // join from Q_ROWS gives ten.
  dbtest::exec(conn, u"INSERT INTO Q_NOTES VALUES (2, 'two')");
  dbtest::exec(conn, u"INSERT INTO Q_NOTES VALUES (3, 'three')");
  dbtest::exec(conn, u"CREATE TABLE Q_PARCEL (NAME VARCHAR2(20), SHAPE NUMBER(10))");
  dbtest::exec(conn, u"INSERT INTO Q_PARCEL VALUES ('p1', 1)");
  dbtest::exec(conn, u"INSERT INTO Q_PARCEL VALUES ('p2', 2)");
  // A null SHAPE matches no feature: joining SHAPE to F7.FID yields p1 and p2 only.
  dbtest::exec(conn, u"INSERT INTO Q_PARCEL VALUES ('p3', NULL)");
  dbtest::exec(
      conn,
      u"CREATE TABLE F7 (FID NUMBER(38), NUMOFPTS NUMBER(38), ENTITY NUMBER(38), POINTS BLOB)");
  dbtest::exec(conn, u"INSERT INTO F7 VALUES (1, 1, 1, NULL)");
  dbtest::exec(conn, u"INSERT INTO F7 VALUES (2, 1, 1, NULL)");
  // Q_VER, versioned under registration 11: base rows 1 a, 2 b, 3 c; state
  // 1 of lineage 1 deletes row 1 and adds row 4 d.
  for (const char16_t *sql :
       {u"CREATE TABLE Q_VER (OBJECTID INTEGER NOT NULL, NAME VARCHAR2(10))",
        u"CREATE TABLE A11 (OBJECTID INTEGER NOT NULL, NAME VARCHAR2(10), QEL_STATE_ID INTEGER NOT "
        u"NULL)",
        u"CREATE TABLE D11 (DELETED_AT INTEGER NOT NULL, QEL_DELETES_ROW_ID INTEGER NOT NULL, "
        u"QEL_STATE_ID INTEGER NOT NULL)",
        u"CREATE TABLE STATE_LINEAGES (LINEAGE_NAME INTEGER NOT NULL, LINEAGE_ID INTEGER NOT NULL)",
        u"INSERT INTO Q_VER VALUES (1, 'a')", u"INSERT INTO Q_VER VALUES (2, 'b')",
        u"INSERT INTO Q_VER VALUES (3, 'c')", u"INSERT INTO D11 VALUES (1, 1, 0)",
        u"INSERT INTO A11 VALUES (4, 'd', 1)", u"INSERT INTO STATE_LINEAGES VALUES (1, 0)",
        u"INSERT INTO STATE_LINEAGES VALUES (1, 1)",
        // The keyset table: keyset 5 holds the ids 2 and 9.
        u"CREATE TABLE Q_KEYSETS (KEYSET_ID INTEGER, LONG_VAL INTEGER)",
        u"INSERT INTO Q_KEYSETS VALUES (5, 2)", u"INSERT INTO Q_KEYSETS VALUES (5, 9)",
        u"INSERT INTO Q_KEYSETS VALUES (6, 3)"})
    dbtest::exec(conn, sql);
}

}  // namespace

SE_LayerRecord layer_of(int32_t id, int32_t storage, const std::u16string &table,
                        const std::u16string &column) {
  SE_LayerRecord layer{};
  layer.layer_id = id;
  layer.eflags = storage;
  std::u16string owner = dbtest::kUser;
  // The copies write no terminator; the zeroed record provides it, so each name must be shorter
  // than its field.
  std::copy(owner.begin(), owner.end(), layer.owner);
  std::copy(table.begin(), table.end(), layer.table_name);
  std::copy(column.begin(), column.end(), layer.spatial_column);
  return layer;
}

void QueryTest::SetUp() {
  std::string why;
  // The skip returns from SetUp at once, leaving conn_ and stream_ null.
  if (!dbtest::prepare_database(&why)) GTEST_SKIP() << why;
  conn_ = std::make_unique<dbtest::Conn>();
  ASSERT_TRUE(conn_->ok()) << conn_->why();
  S_create_tables(conn());
  // The repository's tables (the state lineages) are the test user's.
  std::copy(dbtest::kUser, dbtest::kUser + std::char_traits<char16_t>::length(dbtest::kUser) + 1,
            conn()->schema_owner);
  ASSERT_EQ(DB_stream_init(&stream_, conn(), nullptr, nullptr), 0);
}

void QueryTest::TearDown() {
  // GoogleTest calls TearDown after a skipped or failed SetUp too, so stream_ may still be null.
  if (stream_) {
    DB_stream_free(stream_);
    free(stream_);
  }
  // What a versioned statement's lineage texts left in the connection,
  // which the instance close would release.
  if (conn_) db_versioning_connection_free(conn());
  // And the statements lookups keep in the connection's slots (the
  // registry's, read by the clause of the updated-unchanged difference).
  for (DB_ConnectionCursor *slot : {&conn()->registry_by_name_slot, &conn()->registry_by_id_slot}) {
    if (!conn_) break;
    db_cache_slot_forget(conn(), slot);
    free(slot->bind_buffer);
    // Cleared because the connection outlives this loop and must not keep a pointer to freed
    // memory.
    slot->bind_buffer = nullptr;
  }
}

// Leaves *sql untouched on failure. The text belongs to the caller of db_stream_make_statement, so
// it is copied and then freed; free also accepts the null left when no text was made.
int QueryTest::build(Description &d, std::u16string *sql) {
  int rc = db_set_queryinfo(stream_, d.info());
  if (rc != 0) return rc;
  SE_WCHAR *text = nullptr;
  rc = db_stream_make_statement(stream_, &text);
  if (rc == 0) *sql = text;
  free(text);
  return rc;
}

// Works as a chain in which each step runs only while rc is 0. The version and keyset values are
// bound only when the stream's query has those flags, so sql should come from a build on the same
// stream.
int QueryTest::run(const std::u16string &sql, int *rows) {
  *rows = 0;
  DB_SDA_DEF *sda = &stream_->main_sda;
  int rc = DB_stream_prepare_sql(stream_, sql.c_str(), 1);
  if (rc == 0) rc = db_stream_set_parameter_values(stream_, sda);
  if (rc == 0 && stream_->query.versioned) rc = db_stream_bind_version_values(stream_, sda);
  if (rc == 0 && stream_->query.keyset) rc = db_stream_bind_keyset_id(stream_, sda);
  if (rc == 0) rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  while (rc == 0 && (rc = db_sda_fetch(sda, 1)) == 0) ++*rows;
  // Running out of rows is the normal end: with three rows, three fetches count up and the fourth
  // gives DB_ORA_NO_DATA, returned as 0. Any other status is returned, with *rows holding the rows
  // fetched before it.
  if (rc == DB_ORA_NO_DATA) rc = 0;
  db_sda_free(sda);
  return rc;
}

// Drops a blank at the start or after another blank, so "  a   b " becomes "a b". Only the space
// character counts; tabs and line breaks stay. The narrowing cast suits ASCII text only.
std::string one_blank(const std::u16string &text) {
  std::string out;
  for (char16_t c : text) {
    if (c == u' ' && (out.empty() || out.back() == ' ')) continue;
    out += static_cast<char>(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Sends a single request and copies the n results out before freeing the array. On failure the
// loop is never entered, so both lists come back empty.
ExtentFigures extent_figures(DB_StreamRecord *stream, SE_QueryInfo *query, int32_t flags,
                             const SE_EXTENT_STATS_ENVP &request) {
  ExtentFigures out;
  int32_t n = 0;
  SE_EXTENT_STATS *results = nullptr;
  const int rc =
      DB_stream_calculate_extent_stats(stream, query, nullptr, flags, 1, &request, &n, &results);
  EXPECT_EQ(rc, 0) << dbtest::utf8(stream->extended_error.message);
  for (int32_t i = 0; rc == 0 && i < n; i++) {
    out.features.push_back(results[i].features);
    out.points.push_back(results[i].points);
  }
  free(results);
  return out;
}

void expect_five_squares_statistics(DB_StreamRecord *stream, SE_QueryInfo *query) {
  const SE_EXTENT_STATS_ENVP window{0, 0, 400, 300, 4, 3}, whole{0, 0, 400, 300, 1, 1},
      layers{1, 1, 0, 0, 1, 1};
  // Tiles are numbered along x first: tile = column + 4 * row. The square {190,150,210,160}
  // crosses x = 200 in row 1, so it counts in both 5 and 6, and the tiles sum to 5 although only
  // four squares lie in the window.
  const int32_t tiled[12] = {1, 1, 0, 0, 0, 1, 1, 0, 0, 0, 0, 1};
  const struct {
    const char *name;
    int32_t flags;
    SE_EXTENT_STATS_ENVP request;
    std::vector<int32_t> features;
    int32_t points_per_feature;
  } cases[] = {{"tiled", 0, window, std::vector<int32_t>(tiled, tiled + 12), 5},
               {"aggregate", 0, whole, {4}, 5},
               {"refined", 2, whole, {4}, 7},
               {"quick", 1, layers, {100}, 7}};
  for (const auto &c : cases) {
    // Adds the case name to any failure message raised inside the loop body.
    SCOPED_TRACE(c.name);
    const ExtentFigures got = extent_figures(stream, query, c.flags, c.request);
    std::vector<int32_t> expected_points;
    // Points follow from the counts: aggregate expects 4 * 5 = 20, refined 4 * 7 = 28 and quick
    // 100 * 7 = 700.
    for (int32_t f : c.features) expected_points.push_back(f * c.points_per_feature);
    EXPECT_EQ(got.features, c.features);
    EXPECT_EQ(got.points, expected_points);
  }
}

}  // namespace querytest
