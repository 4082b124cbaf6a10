// The query set-up tests' layers (query_layer_fixture.h).
#include "query_layer_fixture.h"

#include <cstdlib>

#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_write.h"
#include "qel_string.h"
#include "query_fixture.h"

namespace querytest {

namespace {

// The context is cast back without a check, so it must be the connection that SetUp stores in
// host_context.
int S_registration(void *context, const SE_WCHAR *table, SE_Registration *out) {
  return DBS_registration_get_by_name(static_cast<DB_ConnectionRecord *>(context), table, out);
}

// Digits and a minus sign are ASCII, so widening each char gives the same text in UTF-16: 301
// becomes u"301".
std::u16string S16(int v) {
  std::string s = std::to_string(v);
  return std::u16string(s.begin(), s.end());
}

// Shared by all tests of the process: it keeps the tables from being created twice and tells the
// clean-up whether there are any to clean.
bool g_made = false;

void S_make_once(DB_ConnectionRecord *conn) {
  if (g_made) return;
  // Set before the work starts, so a failure part way is not tried again by the next test, whose
  // CREATE TABLE statements would meet the tables already made.
  g_made = true;
  repotest::exec(
      conn,
      u"INSERT INTO spatial_references (srid, falsex, falsey, xyunits, falsez, zunits, falsem, "
      u"munits, object_flags, srtext) VALUES (9301, -1000, -1000, 1000, 0, 1, 0, 1, 1, 'UNKNOWN')");
  // Here the shape column holds a number that refers to fid in f301, the table named after the
  // layer's id; the other two storages keep the geometry in the column itself.
  repotest::exec(conn, u"CREATE TABLE q_bin (objectid INTEGER, name VARCHAR2(20), shape INTEGER)");
  repotest::exec(conn,
                 u"CREATE TABLE f301 (fid INTEGER, numofpts INTEGER, entity INTEGER, points BLOB)");
  repotest::exec(
      conn, u"CREATE TABLE q_sdo (objectid INTEGER, name VARCHAR2(20), shape MDSYS.SDO_GEOMETRY)");
  repotest::exec(conn,
                 u"CREATE TABLE q_st (objectid INTEGER, name VARCHAR2(20), shape QEL.ST_GEOMETRY)");
  // For i = 2 the row is "2, 'n2', 2" in q_bin and "2, 'n2', NULL" in the other two tables.
  for (const char16_t *t : {u"q_bin", u"q_sdo", u"q_st"}) {
    for (int i = 1; i <= 3; i++) {
      std::u16string values = S16(i) + u", 'n" + S16(i) + u"', ";
      values += std::u16string(t) == u"q_bin" ? S16(i) : u"NULL";
      repotest::exec(conn, u"INSERT INTO " + std::u16string(t) + u" VALUES (" + values + u")");
    }
  }
  // There are features 1 and 2 only, so row 3 of q_bin refers to a feature that has no row here.
  repotest::exec(conn, u"INSERT INTO f301 VALUES (1, 1, 1, NULL)");
  repotest::exec(conn, u"INSERT INTO f301 VALUES (2, 1, 1, NULL)");
  add_layer(conn, kBinaryLayer, u"QEL", u"Q_BIN", DB_STORAGE_QELBINARY, u"OBJECTID",
            0x27);  // with row locks
  add_layer(conn, kSdoLayer, u"QEL", u"Q_SDO", DB_STORAGE_SDO_GEOMETRY, u"OBJECTID");
  add_layer(conn, kStLayer, u"QEL", u"Q_ST", DB_STORAGE_ST_GEOMETRY, u"OBJECTID");
  // An SDO_GEOMETRY table registered without row-id column, and a table
  // that is no layer.
  repotest::exec(conn, u"CREATE TABLE q_sdo_norowid (objectid INTEGER, shape MDSYS.SDO_GEOMETRY)");
  add_layer(conn, kSdoNoRowIdLayer, u"QEL", u"Q_SDO_NOROWID", DB_STORAGE_SDO_GEOMETRY, u"", 4);
  // Row-id columns whose name stands in SQL only in double quotes.
  repotest::exec(conn,
                 u"CREATE TABLE q_sdo_qid (\"Row Id\" INTEGER, name VARCHAR2(20), "
                 u"shape MDSYS.SDO_GEOMETRY)");
  repotest::exec(conn,
                 u"CREATE TABLE q_st_qid (\"Row Id\" INTEGER, name VARCHAR2(20), "
                 u"shape QEL.ST_GEOMETRY)");
  for (const char16_t *t : {u"q_sdo_qid", u"q_st_qid"})
    for (int i = 1; i <= 2; i++)
      repotest::exec(conn, u"INSERT INTO " + std::u16string(t) + u" VALUES (" + S16(i) + u", 'n" +
                               S16(i) + u"', NULL)");
  // The registry gets the bare name, Row Id. The double quotes belong to SQL text, not to the
  // name.
  add_layer(conn, kSdoQuotedIdLayer, u"QEL", u"Q_SDO_QID", DB_STORAGE_SDO_GEOMETRY, u"Row Id");
  add_layer(conn, kStQuotedIdLayer, u"QEL", u"Q_ST_QID", DB_STORAGE_ST_GEOMETRY, u"Row Id");
  // This table, q_sdo_free and q_pairs get no rows here, so the clean-up can empty them
  // completely.
  repotest::exec(conn, u"CREATE TABLE q_plain (objectid INTEGER, name VARCHAR2(20))");
  repotest::exec(conn, u"CREATE TABLE q_sdo_free (objectid INTEGER, shape MDSYS.SDO_GEOMETRY)");
  repotest::exec(conn, u"CREATE TYPE q_pair_t AS OBJECT (a NUMBER, b NUMBER)");
  repotest::exec(conn, u"CREATE TABLE q_pairs (objectid INTEGER, pair q_pair_t)");
  // The user must exist before a table can be made in its schema. The table is created through
  // sys_exec and no grant follows, while its layer row goes into the same repository as the
  // others.
  instancetest::create_user(kOtherUser);
  instancetest::sys_exec(u"CREATE TABLE Q_OTHER.q_hidden (objectid INTEGER, shape INTEGER)");
  add_layer(conn, kOtherLayer, kOtherUser, u"Q_HIDDEN", DB_STORAGE_QELBINARY, u"OBJECTID");
}

// The shared tables hold S_make_once's rows alone when a test starts: the
// rows a test added go when it ends, however it ended (the tests count and
// search these tables' rows).
void S_drop_added_rows(DB_ConnectionRecord *conn) {
  // SetUp may have stopped before the tables were made, and then the deletes would fail on missing
  // tables.
  if (!g_made) return;
  // Each bound is the highest key S_make_once inserts: 3 in the main tables, 2 in f301 and the
  // quoted-id tables. Adding rows there means raising the bound here.
  for (const char16_t *sql :
       {u"DELETE FROM q_bin WHERE objectid > 3", u"DELETE FROM f301 WHERE fid > 2",
        u"DELETE FROM q_sdo WHERE objectid > 3", u"DELETE FROM q_st WHERE objectid > 3",
        u"DELETE FROM q_sdo_qid WHERE \"Row Id\" > 2", u"DELETE FROM q_st_qid WHERE \"Row Id\" > 2",
        u"DELETE FROM q_plain", u"DELETE FROM q_sdo_free", u"DELETE FROM q_sdo_norowid",
        u"DELETE FROM q_pairs"})
    repotest::exec(conn, sql);
}

}  // namespace

// The LAYERS and TABLE_REGISTRY rows of one layer.
void add_layer(DB_ConnectionRecord *conn, int32_t id, const std::u16string &owner,
               const std::u16string &table, int32_t eflags, const std::u16string &rowid,
               int32_t object_flags) {
  // The names are placed between single quotes as they are, so they must contain no apostrophe.
  // The srid 9301 is the row S_make_once inserts first.
  repotest::exec(
      conn,
      u"INSERT INTO layers (layer_id, description, owner, table_name, spatial_column, eflags, "
      u"layer_mask, gsize1, gsize2, gsize3, minx, miny, maxx, maxy, cdate, srid, base_layer_id) "
      u"VALUES (" +
          S16(id) + u", 'query', '" + owner + u"', '" + table + u"', 'SHAPE', " + S16(eflags) +
          u", 0, 100, 0, 0, 0, 0, 1000, 1000, 5, 9301, 0)");
  // The registration takes the layer's id, so one number identifies both rows.
  repotest::exec(conn,
                 u"INSERT INTO table_registry (registration_id, table_name, owner, rowid_column, "
                 u"object_flags, registration_date, minimum_id) VALUES (" +
                     S16(id) + u", '" + table + u"', '" + owner + u"', '" + rowid + u"', " +
                     S16(object_flags) + u", 0, 1)");
}

SE_LayerRecord *st_layer_table(DB_ConnectionRecord *conn, int32_t id, const std::u16string &table) {
  // The name is unquoted here and Oracle folds it to upper case, while add_layer stores it as
  // given. Pass it in upper case, or the registered name will not match the table.
  repotest::exec(conn, u"CREATE TABLE " + table +
                           u" (objectid INTEGER, name VARCHAR2(20), shape QEL.ST_GEOMETRY)");
  add_layer(conn, id, u"QEL", table, DB_STORAGE_ST_GEOMETRY | 0x1e, u"OBJECTID");
  SE_LayerRecord *layer = nullptr;
  // EXPECT is used because a function that returns a value cannot contain ASSERT. On failure the
  // caller gets whatever the lookup left, null by default.
  EXPECT_EQ(DB_layer_get_info(conn, nullptr, id, &layer), 0);
  return layer;
}

void write_shape_rows(DB_ConnectionRecord *conn, SE_LayerRecord *layer, const SE_Registration &reg,
                      int64_t state, int32_t first, const std::vector<COMPRESSED_FEATURE *> &shapes,
                      int32_t array_flag) {
  DB_StreamRecord *w = new_query_stream(conn, 4, 1 << 20);
  ASSERT_NE(w, nullptr);
  w->layer = layer;  // the layers cache's: handed back below
  // Every ASSERT below returns from the function at once, so the clean-up sits in a destructor
  // that runs on each way out. It takes back the two borrowed pointers before the stream is freed,
  // since the stream owns neither.
  struct Lent {
    DB_StreamRecord *w;
    ~Lent() {
      w->layer = nullptr;
      w->column_defs = nullptr;  // the frame's below
      free_query_stream(w);
    }
  } lent{w};
  // Names, defs, indicators and values are parallel arrays: index 0 is OBJECTID and index 1 is
  // SHAPE in all four.
  const SE_WCHAR *names[] = {u"OBJECTID", u"SHAPE"};
  SE_COLUMN_DEFW defs[2]{};
  SES_wstrcpy(defs[0].name, u"OBJECTID");
  defs[0].qel_type = DB_COLTYPE_INT32;
  defs[0].size = 4;
  SES_wstrcpy(defs[1].name, u"SHAPE");
  defs[1].qel_type = DB_COLTYPE_SHAPE;
  // Only SHAPE may be null, because a null entry in shapes is written as NULL.
  defs[1].nullable = 1;
  const std::u16string table = layer->table_name;
  // The order is fixed: the table and state first, then the column layout, then one execute per
  // row, then the flush.
  ASSERT_EQ(DB_stream_init_insert_table(w, table.c_str(), &reg, state, 2, names, nullptr), 0)
      << dbtest::utf8(w->extended_error.message);
  ASSERT_EQ(DB_stream_init_array_insert(w, 2, defs, array_flag), 0)
      << dbtest::utf8(w->extended_error.message);
  for (size_t i = 0; i < shapes.size(); i++) {
    int32_t id = first + int32_t(i);
    // Indicator 2 goes with a value and 1 with NULL. With first = 10 and a null third shape, the
    // third row has id 12 and indicators {2, 1}.
    int16_t indicators[2] = {2, int16_t(shapes[i] ? 2 : 1)};
    void *values[2] = {&id, shapes[i]};
    ASSERT_EQ(DB_stream_execute_insert_table(w, indicators, values, array_flag, 0), 0)
        << i << " " << dbtest::utf8(w->extended_error.message);
  }
  // Buffered rows may still be waiting in the stream, so they are sent before the guard frees it.
  ASSERT_EQ(DB_stream_flush_buffered_inserts(w), 0) << dbtest::utf8(w->extended_error.message);
}

void QueryLayerTest::SetUp() {
  sttest::StTest::SetUp();
  // A skip or fatal failure in the base SetUp only returns from that function, so it has to be
  // checked before the connection is used.
  if (IsSkipped() || HasFatalFailure()) return;
  S_make_once(conn());
  conn()->host_block.host_context = conn();
  conn()->host_block.host_registration_cb = S_registration;
  // A cache the connection already has is kept.
  if (!conn()->layer_cache) {
    ASSERT_EQ(db_layers_cache_create(conn(), 10), 0);
  }
  ASSERT_EQ(DB_stream_init(&stream_, conn(), nullptr, nullptr), 0);
}

void QueryLayerTest::TearDown() {
  // stream_ is still null when SetUp stopped early. DB_stream_free releases what the record holds,
  // and free then releases the record.
  if (stream_) {
    DB_stream_free(stream_);
    free(stream_);
  }
  // The added rows are deleted before the base TearDown, while the connection is still at hand.
  if (inst_) {
    conn()->host_block.host_registration_cb = nullptr;
    S_drop_added_rows(conn());
  }
  sttest::StTest::TearDown();
}

void QueryLayerTest::fresh_stream() {
  DB_stream_free(stream_);
  free(stream_);
  // If the init below fails, TearDown must not find the freed stream and free it a second time.
  stream_ = nullptr;
  ASSERT_EQ(DB_stream_init(&stream_, conn(), nullptr, nullptr), 0);
}

int QueryLayerTest::init(const std::vector<std::u16string> &columns,
                         const std::vector<std::u16string> &tables, const std::u16string &where,
                         const std::u16string &by) {
  // The description lives only for this call. The status is returned unchecked, so a test can also
  // expect a refusal.
  Description d{.columns = columns, .tables = tables, .where = where, .by_clause = by};
  return DB_stream_init_query_layer(stream_, d.info(), nullptr, nullptr, nullptr);
}

int QueryLayerTest::rows(int *count) {
  *count = 0;
  DB_SDA_DEF *sda = &stream_->main_sda;
  // Rows are fetched one at a time until a status other than 0. For three rows, three fetches
  // succeed and the fourth gives DB_ORA_NO_DATA, which is turned into 0 with a count of 3. A
  // failed execute skips the loop and leaves the count at 0.
  int rc = db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN);
  while (rc == 0 && (rc = db_sda_fetch(sda, 1)) == 0) ++*count;
  return rc == DB_ORA_NO_DATA ? 0 : rc;
}

std::u16string QueryLayerTest::prepared_sql() {
  // The pointer can be null, and a u16string cannot be built from null.
  const SE_WCHAR *text = stream_->main_sda.sql_text;
  return text ? text : u"";
}

namespace {

// The columns the callback answers and the table they are of (one set at a
// time: the tests run one after another).
std::vector<SE_RegisteredColumnRecord> g_registered;
std::u16string g_registered_table;

// The caller is lent the global array, not a copy, so the pointer holds until the next
// RegisteredColumns refills it.
int S_registered_columns(void *, const SE_WCHAR *table, void **defs, int16_t *count) {
  // The table is recognised with or without its owner and in any letter case; another table is
  // answered as unregistered.
  std::u16string qualified = u"QEL." + g_registered_table;
  if (SES_wstrcasecmp(table, qualified.c_str()) != 0 &&
      SES_wstrcasecmp(table, g_registered_table.c_str()) != 0)
    return SE_REGISTRATION_NOEXIST;
  *defs = g_registered.data();
  *count = int16_t(g_registered.size());
  return 0;
}

}  // namespace

// The columns go into the globals, so only one of these objects should live at a time: a second
// would replace the first one's columns, and the first to be destroyed would remove the callback
// for both.
RegisteredColumns::RegisteredColumns(DB_ConnectionRecord *conn, const std::u16string &table,
                                     const std::vector<std::pair<std::u16string, int32_t>> &columns)
    : conn_(conn) {
  g_registered.clear();
  g_registered_table = table;
  for (const auto &[name, type] : columns) {
    SE_RegisteredColumnRecord c{};
    SES_wstrcpy(c.column_name, name.c_str());
    SES_wstrcpy(c.owner, u"QEL");
    SES_wstrcpy(c.table_name, table.c_str());
    c.qel_type = type;
    c.column_size = type == DB_COLTYPE_STRING ? 20 : 10;
    // The vector is empty only before the first push_back, so the first column alone gets the
    // row-id flags and the rest are nullable. The test must stay ahead of the push_back.
    c.object_flags =
        g_registered.empty() ? DB_REGCOL_ROWID | DB_REGCOL_SERVER_IDS : DB_REGCOL_NULLABLE;
    g_registered.push_back(c);
  }
  // Installed last, once the set of columns is complete.
  conn_->host_block.host_column_defs_cb = S_registered_columns;
}

RegisteredColumns::~RegisteredColumns() { conn_->host_block.host_column_defs_cb = nullptr; }

}  // namespace querytest
