// Attribute fetch arrays against the real server: rows per fetch from the
// attribute buffer budget, and a cached search statement pointed at a new
// stream's buffers fetching the same rows as a plain row-by-row fetch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_conn.h"
#include "db_geometry.h"
#include "db_instance.h"
#include "db_instance_fixture.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_state_records.h"
#include "db_xml.h"
#include "geometry_internal.h"
#include "kvr.h"
#include "log_capture.h"
#include "oci_fault.h"
#include "qel_date.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "qel_test_db.h"
#include "query_internal.h"

namespace instancetest {
namespace {

// With 25 rows and an array of 10, a full read takes fetches of 10, 10 and 5 rows, so both full
// arrays and a partly filled last one are compared. An array of 5 gives full fetches only, and the
// end of data then comes with no rows at all.
constexpr int kRows = 25;
// Seven rows leave a short last fetch at the array sizes used on ATTR_LOBS: 3, 3 and 1 rows with
// an array of 3, or 4 and 3 with an array of 4.
constexpr int kLobRows = 7;
// The order by id matters because the results are compared as vectors, position by position. The
// three columns must stay in step with kRowColumns, with the defines in plain_fetch and with the
// strides in array_fetch.
constexpr const char16_t *kSelect = u"SELECT id, name, born FROM ATTR_ROWS ORDER BY id";

struct Row {
  int32_t id;
  std::u16string name;
  std::string born;  // the 7 DATE bytes
  // The date is compared as raw bytes without any conversion, so a value shifted by one byte or
  // taken from a neighbouring row shows up as a mismatch.
  bool operator==(const Row &o) const { return id == o.id && name == o.name && born == o.born; }
};

// A stream with an attribute budget and a described select list of
// (external type, described size) positions on its own statement.
class AttrStream {
 public:
  // Builds the described select list by hand, as (type, size) pairs, in place of a server
  // describe. An empty list gives a stream with column_count 0, which the tests use when the
  // layout is to come from a kept statement through db_cache_set_attr_handle.
  AttrStream(DB_ConnectionRecord *conn, int32_t rows, int32_t attr_bytes,
             std::vector<std::pair<int32_t, int32_t>> positions)
      : stream_(conn, rows, attr_bytes, 0) {
    DB_StreamRecord *s = stream_.get();
    size_t p = positions.size();
    // The type and size arrays run in parallel and are indexed by the 0-based select position.
    // They cover the described columns only; positions that a query builder appends are announced
    // through flags on the stream instead.
    s->define_types = static_cast<int32_t *>(calloc(p, sizeof(int32_t)));
    s->define_sizes = static_cast<int32_t *>(calloc(p, sizeof(int32_t)));
    for (size_t i = 0; i < p; i++) {
      s->define_types[i] = positions[i].first;
      s->define_sizes[i] = positions[i].second;
    }
    s->column_count = static_cast<int16_t>(p);
    db_sda_init(conn, &sda_);
    // The layout code works on whatever statement attribute_sda names. Tests of a kept search
    // statement overwrite this pointer with the address of node.sda, and sda_ then stays without a
    // prepared statement.
    s->attribute_sda = &sda_;
  }
  // The arrays hang on the statement as fetch_arrays, so they are released while the statement
  // record still exists. Only sda_ is handled here: a test that pointed attribute_sda at node.sda
  // has to free the node's arrays and statement itself.
  ~AttrStream() {
    db_cache_attr_arrays_free(&sda_);
    db_sda_free(&sda_);
  }
  DB_StreamRecord *operator->() const { return stream_.get(); }
  DB_StreamRecord *get() const { return stream_.get(); }
  DB_SDA_DEF *sda() { return &sda_; }

 private:
  // Declared before stream_, so it is initialised first and outlives the stream. The destructor
  // body has already released the arrays and the statement by the time stream_ goes, which means
  // that release still runs with the stream intact.
  DB_SDA_DEF sda_{};
  LayerStream stream_;
};

// One row takes 80 bytes of the attribute buffer: the integer is padded from 4 to 8 bytes, 31
// UTF-16 units make 62 bytes padded to 64, and the 7 date bytes are padded to 8. The budgets of
// 1000 and 400 bytes below are chosen against this sum.
const std::vector<std::pair<int32_t, int32_t>> kRowColumns = {
    {SQLT_INT, 4}, {SQLT_STR, 31}, {SQLT_DAT, 7}};

// Bytes each dynamically defined LONG value of one fetch received, by
// (position, row).
using PieceLengths = std::map<std::pair<int32_t, int32_t>, ub4>;

// Answers the fetch's requests for LONG pieces as a fetch loop does: each
// piece (at most piece_bytes) goes into the position's buffer of the row it
// belongs to, after the bytes that row already has.
int fetch_with_pieces(DB_StreamRecord *s, DB_SDA_DEF *sda, PieceLengths &lengths,
                      ub4 piece_bytes = DB_ATTR_LONG_BYTES) {
  // OCI_NEED_DATA means that the client has stopped in the middle of the fetch and wants a buffer
  // for the next piece of a LONG value. Without dynamic positions the first call already finishes
  // the fetch and the loop is skipped.
  int rc = db_sda_fetch(sda, s->attribute_rows);
  // Must live outside the loop: OCI gets its address along with the buffer and writes the real
  // piece length into it during the following fetch call, not when the piece is set.
  ub4 offered = 0;
  std::pair<int32_t, int32_t> owner{-1, -1};
  while (rc == OCI_NEED_DATA) {
    // Only now is the length of the previous piece known, because the fetch that has just returned
    // filled it in. It is credited to the owner of that piece before owner is replaced by the
    // position asking next. The -1 owner keeps the first pass from counting anything.
    if (owner.first >= 0) lengths[owner] += offered;
    void *handle = nullptr;
    ub4 type = 0, iter = 0, index = 0;
    ub1 in_out = 0, piece = 0;
    // OCI names the requesting position only by its define handle, and the row by iter, the
    // 0-based index in the fetch array. The loop below turns the handle back into a position by
    // searching the handles kept at define time.
    EXPECT_EQ(OCIStmtGetPieceInfo(sda->stmthp, sda->errhp, &handle, &type, &in_out, &iter, &index,
                                  &piece),
              OCI_SUCCESS);
    int32_t p = 0;
    while (p < sda->ndfn_cols && sda->define_handles[p] != handle) p++;
    EXPECT_LT(p, sda->ndfn_cols);
    // EXPECT_LT records the failure but goes on, so this return keeps the arrays from being
    // indexed past the end. The -1 is neither success nor end of data, so fetch_all reports it and
    // stops.
    if (p == sda->ndfn_cols) return -1;
    owner = {p, static_cast<int32_t>(iter)};
    ub4 got = lengths[owner];
    // Offers the smaller of the piece size and the room left in the row's slot, so that a value
    // can never run into the next row. With 7-byte pieces an 18-byte value is taken as 7, 7 and 4
    // bytes, at offsets 0, 7 and 14.
    offered = std::min<ub4>(DB_ATTR_LONG_BYTES - got, piece_bytes);
    // Each row owns a slot of DB_ATTR_LONG_BYTES, and a further piece goes right behind the bytes
    // the row already has. The cast makes the slot offset a size_t product rather than a 32-bit
    // one.
    char *at = static_cast<char *>(s->position_values[p]) +
               static_cast<size_t>(DB_ATTR_LONG_BYTES) * iter + got;
    // The indicator of the same row is passed along, so a NULL value can be told from an empty one
    // after the fetch, as LongTextIsReadPieceByPiece does.
    EXPECT_EQ(OCIStmtSetPieceInfo(handle, type, sda->errhp, at, &offered, piece,
                                  &s->position_indicators[p][iter], nullptr),
              OCI_SUCCESS);
    rc = db_sda_fetch(sda, s->attribute_rows);
  }
  // The last piece is completed by the fetch call that ends the loop, so its length has not been
  // added yet. Without this line each fetch would lose the tail of its last LONG value: 4 of 18
  // bytes in the 7, 7, 4 example.
  if (owner.first >= 0) lengths[owner] += offered;
  return rc;
}

// Runs sda and reads every row out of the stream's arrays, a fetch of
// attribute_rows at a time; read(r, lengths) makes the row at array index r.
template <typename R, typename Read>
std::vector<R> fetch_all(DB_StreamRecord *s, DB_SDA_DEF *sda, Read read,
                         ub4 piece_bytes = DB_ATTR_LONG_BYTES) {
  std::vector<R> rows;
  EXPECT_EQ(db_sda_execute_stmt(sda, 0, DB_EXEC_PLAIN), 0);
  // Relies on rows_processed starting again from zero at each execute, since the tests run the
  // same statement several times through this function.
  int32_t before = 0;
  // The bound only stops a fetch that never reports an end; the tables here need a handful of
  // rounds at most. The lengths are made new in each round because the row indexes start at 0
  // again with each fetch.
  for (int guard = 0; guard < 100; guard++) {
    PieceLengths lengths;
    int rc = fetch_with_pieces(s, sda, lengths, piece_bytes);
    // The last, partly filled fetch reports end of data together with its rows. That code is
    // therefore no failure, and the rows are read out before the loop is left.
    EXPECT_TRUE(rc == 0 || rc == DB_ORA_NO_DATA) << rc;
    // rows_processed counts from the execute on, so the rows of this fetch are the difference:
    // totals of 10, 20 and 25 give 10, 10 and 5 rows. Reading a full array each time would repeat
    // old rows after a short fetch.
    int32_t got = sda->rows_processed - before;
    before = sda->rows_processed;
    for (int32_t r = 0; r < got; r++) rows.push_back(read(r, lengths));
    if (rc != 0) break;
  }
  return rows;
}

std::vector<Row> array_fetch(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  // The strides 8, 64 and 8 are the padded widths of kRowColumns, so this reader fits that layout
  // only. Each value is copied into the Row because the next fetch overwrites the arrays. The name
  // ends at its terminator, while the date is taken by length.
  return fetch_all<Row>(s, sda, [s](int32_t r, const PieceLengths &) {
    Row row;
    row.id = *reinterpret_cast<int32_t *>(static_cast<char *>(s->position_values[0]) + 8 * r);
    row.name =
        reinterpret_cast<const char16_t *>(static_cast<char *>(s->position_values[1]) + 64 * r);
    row.born.assign(static_cast<char *>(s->position_values[2]) + 8 * r, 7);
    return row;
  });
}

class AttrArrays : public OwnerConnectionTest {
 protected:
  void SetUp() override {
    // A skip or a fatal failure in the base set-up returns from that function only. The check that
    // follows keeps this one from using a connection that was never made.
    OwnerConnectionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The tables are created once per process and shared by the tests of this fixture, so tests
    // must leave the rows as they are. The flag is set before the first statement, so a creation
    // that fails is not tried again by each later test.
    static bool made = false;
    if (made) return;
    made = true;
    ASSERT_EQ(db_execute_ddlsql(
                  conn_, u"CREATE TABLE ATTR_ROWS (id NUMBER(10), name VARCHAR2(30), born DATE)", 1,
                  DB_EXEC_COMMIT),
              0);
    ASSERT_EQ(db_execute_ddlsql(conn_,
                                u"CREATE TABLE ATTR_LOBS (id NUMBER(10), amount NUMBER(20), "
                                u"raw LONG RAW, note CLOB, doc BLOB)",
                                1, DB_EXEC_COMMIT),
              0);
    for (int i = 1; i <= kLobRows; i++) {
      // Row i gets 2*i copies of one hex digit, which is i bytes: row 3 has 333333, three bytes of
      // 0x33. Both the length and the content thus tell which row a value came from, for the LONG
      // RAW and for the BLOB.
      std::string n = std::to_string(i), hex(2 * i, "0123456789ABCDEF"[i % 16]);
      // The amount is a multiple of 1234567890123, beyond 32 bits, so a value cut to an integer
      // define would not compare equal. The note ends in a character outside ASCII, which checks
      // the UTF-16 conversion of the CLOB.
      std::u16string sql = u"INSERT INTO ATTR_LOBS VALUES (" + std::u16string(n.begin(), n.end()) +
                           u", 1234567890123 * " + std::u16string(n.begin(), n.end()) +
                           u", HEXTORAW('" + std::u16string(hex.begin(), hex.end()) +
                           u"'), 'note " + std::u16string(n.begin(), n.end()) + u" ž', HEXTORAW('" +
                           std::u16string(hex.begin(), hex.end()) + u"'))";
      ASSERT_EQ(db_execute_ddlsql(conn_, sql.c_str(), 1, DB_EXEC_COMMIT), 0);
    }
    for (int i = 1; i <= kRows; i++) {
      std::string n = std::to_string(i);
      // Row 5 becomes 'name 5 ž' with the date 2001-01-06. Name and date both differ from row to
      // row, so values read at a wrong stride cannot match by chance.
      std::u16string sql = u"INSERT INTO ATTR_ROWS VALUES (" + std::u16string(n.begin(), n.end()) +
                           u", 'name " + std::u16string(n.begin(), n.end()) +
                           u" ž', DATE '2001-01-01' + " + std::u16string(n.begin(), n.end()) + u")";
      ASSERT_EQ(db_execute_ddlsql(conn_, sql.c_str(), 1, DB_EXEC_COMMIT), 0);
    }
  }

  // The rows as a plain fetch reads them, one row a fetch.
  std::vector<Row> plain_fetch() {
    // Reads the table without any of the array code: three plain defines into local variables,
    // overwritten by each one-row fetch. That independence makes the result usable as the
    // reference for the array tests.
    DB_SDA_DEF sda;
    db_sda_init(conn_, &sda);
    sda.ndfn_cols = 3;
    EXPECT_EQ(db_sda_prepare_stmt(&sda, kSelect), 0);
    int32_t id = 0;
    char16_t name[32] = {};
    unsigned char born[7] = {};
    EXPECT_EQ(db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(db_sda_define_by_pos(&sda, 2, name, sizeof name, SQLT_STR, nullptr, nullptr, nullptr),
              0);
    EXPECT_EQ(db_sda_define_by_pos(&sda, 3, born, 7, SQLT_DAT, nullptr, nullptr, nullptr), 0);
    std::vector<Row> rows;
    EXPECT_EQ(db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN), 0);
    // The loop ends on an error just as on the end of the data, so a broken read would look like a
    // short table. ArrayFetchMatchesAPlainFetch checks the row count for that reason before it
    // compares anything.
    while (db_sda_fetch(&sda, 1) == 0)
      rows.push_back({id, name, std::string(reinterpret_cast<char *>(born), 7)});
    db_sda_free(&sda);
    return rows;
  }
};

// The expected count is the budget divided by the row width, capped by the array size. An integer
// and a 30-unit text take 8 + 64 = 72 bytes, so 50000 bytes would hold 694 rows and are capped at
// 100, 5000 hold 69, 72 hold 1, and 71 hold none and are refused.
TEST_F(AttrArrays, RowsPerFetchFollowTheAttributeBudget) {
  const struct {
    const char *name;
    int32_t array_size, attr_bytes;
    std::vector<std::pair<int32_t, int32_t>> positions;
    const char16_t *sql;
    int status, rows;
    int32_t layer_id = 3;  // -1: a spatial column of a table without registration
  } cases[] = {
      {"array_size_bounds",
       100,
       50000,
       {{SQLT_INT, 4}, {SQLT_STR, 30}},
       u"SELECT id, name FROM ATTR_ROWS",
       0,
       100},
      {"budget_bounds",
       100,
       5000,
       {{SQLT_INT, 4}, {SQLT_STR, 30}},
       u"SELECT id, name FROM ATTR_ROWS",
       0,
       69},
      {"exact_row",
       100,
       72,
       {{SQLT_INT, 4}, {SQLT_STR, 30}},
       u"SELECT id, name FROM ATTR_ROWS",
       0,
       1},
      {"row_one_byte_over",
       100,
       71,
       {{SQLT_INT, 4}, {SQLT_STR, 30}},
       u"SELECT id, name FROM ATTR_ROWS",
       SE_ROW_TOO_LARGE,
       0},
      {"date_takes_8_bytes", 100, 80, {{SQLT_DAT, 7}}, u"SELECT born FROM ATTR_ROWS", 0, 10},
      {"lob_and_long_take_no_buffer",
       100,
       5000,
       {{SQLT_BLOB, 8}, {SQLT_LBI, 0}, {SQLT_CLOB, 8}},
       u"SELECT doc, raw, note FROM ATTR_LOBS",
       0,
       1},
      {"unregistered_column_without_buffer_values_takes_the_array_size",
       100,
       5000,
       {{SQLT_BLOB, 8}, {SQLT_CLOB, 8}},
       u"SELECT doc, note FROM ATTR_LOBS",
       0,
       100,
       -1},
      {"unregistered_column_with_one_row_in_the_buffer_keeps_one",
       100,
       72,
       {{SQLT_INT, 4}, {SQLT_STR, 30}},
       u"SELECT id, name FROM ATTR_ROWS",
       0,
       1,
       -1},
      {"object_not_served",
       100,
       5000,
       {{SQLT_NTY, 8}},
       u"SELECT id FROM ATTR_ROWS",
       SE_INVALID_PARAM_VALUE,
       0},
  };
  conn_->repository_present = 1;  // a row over the budget is refused on a repository's connection
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    AttrStream s(conn_, k.array_size, k.attr_bytes, k.positions);
    // The layer id decides what happens when no position takes buffer space: the LOB and LONG case
    // under layer 3 expects a single row, whereas the two-LOB case under -1 expects the whole
    // array size of 100. Where a row has a width, -1 still keeps to the budget, as the one-row
    // case shows.
    s->layer->layer_id = k.layer_id;
    s.sda()->ndfn_cols = 0;
    ASSERT_EQ(db_sda_prepare_stmt(s.sda(), k.sql), 0);
    EXPECT_EQ(db_cache_init_attr_array(s.get()), k.status);
    // A refused layout leaves no row count or arrays to look at, so the remaining checks apply
    // only to the cases that succeed.
    if (k.status != 0) continue;
    EXPECT_EQ(s->attribute_rows, k.rows);
    // The count is held twice, in the stream that drives the fetches and in the arrays attached to
    // the statement. A difference would let a fetch ask for more rows than the arrays hold.
    EXPECT_EQ(s.sda()->fetch_arrays->array_rows, k.rows);
    // Each buffer position's values lie inside the claimed buffer.
    for (size_t i = 0; i < k.positions.size(); i++) {
      int32_t t = k.positions[i].first;
      // LOB locators and LONG values live in memory of their own. Their distance from
      // attribute_base would mean nothing, so they are left out of the buffer check.
      if (t == SQLT_BLOB || t == SQLT_CLOB || t == SQLT_LBI) continue;
      char *values = static_cast<char *>(s->position_values[i]);
      EXPECT_LE(values - s->attribute_base, s->attribute_capacity);
    }
  }
}

// Compares 25 rows fetched in arrays of 10 with the one-row reference. The 'ž' in row 5 is checked
// by itself first, so a reference read with the wrong character set cannot make both sides equal
// and wrong.
TEST_F(AttrArrays, ArrayFetchMatchesAPlainFetch) {
  std::vector<Row> expected = plain_fetch();
  ASSERT_EQ(expected.size(), static_cast<size_t>(kRows));
  EXPECT_EQ(expected[4].name, u"name 5 ž");
  AttrStream s(conn_, 10, 1000, kRowColumns);
  ASSERT_EQ(db_sda_prepare_stmt(s.sda(), kSelect), 0);
  ASSERT_EQ(db_cache_init_attr_array(s.get()), 0);
  EXPECT_EQ(s->attribute_rows, 10);  // 1000 / 80 is 12
  EXPECT_EQ(array_fetch(s.get(), s.sda()), expected);
}

// The node plays the part of the statement cache: the first stream lays out the arrays on
// node.sda, and later streams take over the prepared statement without describing it again. Equal
// rows prove that the column layout was carried over while the target buffers were changed.
TEST_F(AttrArrays, CachedSearchRebindsToTheNewStreamsBuffers) {
  std::vector<Row> expected = plain_fetch();
  DB_SpatialCursorNode node{};
  AttrStream first(conn_, 10, 1000, kRowColumns);
  db_sda_init(conn_, &node.sda);
  ASSERT_EQ(db_sda_prepare_stmt(&node.sda, kSelect), 0);
  // Has to be set before the layout, since db_cache_init_attr_array attaches the arrays to the
  // statement that attribute_sda names at that moment.
  first->attribute_sda = &node.sda;
  ASSERT_EQ(db_cache_init_attr_array(first.get()), 0);
  EXPECT_EQ(array_fetch(first.get(), &node.sda), expected);

  const struct {
    const char *name;
    int32_t attr_bytes, rows;
    // The second case has room for only 400 / 80 = 5 rows where the statement was laid out for 10.
    // The row count must follow the new stream, or a fetch would write past its smaller buffer.
    bool autolog;
  } cases[] = {{"same_budget", 1000, 10, false}, {"smaller_budget", 400, 5, true}};
  node.autolog_position = 3;  // where the node's maker had its auto-log id column
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // Built without positions: types, sizes and strides come from the arrays kept on the node.
    // Each round makes a new stream and calls db_cache_set_attr_handle before it fetches, because
    // the statement must not write into the buffers of the round before.
    AttrStream next(conn_, 10, k.attr_bytes, {});
    if (k.autolog) {
      next->autolog_on = 1;
      next->autolog_count = 1;
      next->search_info.autolog_flags = DB_SEARCH_AUTOLOG_ID_COLUMN;
    }
    ASSERT_EQ(db_cache_set_attr_handle(next.get(), &node), 0);
    // The auto-log column is found again at the position the node remembers, 3, but only for a
    // stream that asks for the id. Otherwise the position must read -1, so that no caller takes an
    // ordinary column for the id.
    EXPECT_EQ(next->autolog_column_added, k.autolog ? 1 : 0);
    EXPECT_EQ(next->autolog_column_position, k.autolog ? 3 : -1);
    EXPECT_NE(next->attribute_base, first->attribute_base);  // its own buffer
    EXPECT_EQ(next->attribute_sda, &node.sda);
    EXPECT_EQ(next->attribute_rows, k.rows);
    EXPECT_EQ(array_fetch(next.get(), &node.sda), expected);
    // The first stream's arrays are no longer written.
    EXPECT_NE(next->position_values[0], first->position_values[0]);
  }
  // The node is a plain record without a destructor of its own that the tests rely on, so the
  // arrays and then the statement are released by hand. The arrays go first because they are
  // reached through the statement.
  db_cache_attr_arrays_free(&node.sda);
  db_sda_free(&node.sda);
}

// A define the client refuses fails with -51 and the Oracle error in the
// stream, logged under the operation that was defining: a plain stream's
// layout and its defines again after a new execute, a search statement's
// layout, a kept search statement pointed at another stream's arrays.
TEST_F(AttrArrays, AFailedDefineIsLoggedUnderTheOperationThatDefined) {
  // The maker's layout has to succeed before any fault is set, because the last case needs a
  // statement whose positions another stream can take over.
  DB_SpatialCursorNode node{};
  db_sda_init(conn_, &node.sda);
  ASSERT_EQ(db_sda_prepare_stmt(&node.sda, kSelect), 0);
  AttrStream maker(conn_, 10, 1000, kRowColumns);
  maker->attribute_sda = &node.sda;
  ASSERT_EQ(db_cache_init_attr_array(maker.get()), 0);
  using Define = int (*)(AttrStream &, DB_SpatialCursorNode *);
  // Each case carries a function that arms the fault and runs one operation. The lambdas capture
  // nothing, so they convert to the plain function pointer, and the statement to disturb is found
  // through their arguments.
  const struct {
    const char *name, *logged;
    Define define;
    bool kept;  // the stream takes the kept statement's positions
  } cases[] = {
      {"plain layout", "db_init_attr_array OCI Define Error (",
       [](AttrStream &s, DB_SpatialCursorNode *) {
         QELOCIDefineFault(s.sda()->stmthp, 1007);
         return db_cache_init_attr_array(s.get());
       },
       false},
      {"search layout", "S_bind_attr_columns OCI Define Error (",
       [](AttrStream &s, DB_SpatialCursorNode *) {
         // The plan alone changes which operation name appears in the log: the same layout call on
         // the same select list logs as a plain layout without it and as a search layout with it.
         s->query.plan = DB_PLAN_SEARCH_ATTR;
         QELOCIDefineFault(s.sda()->stmthp, 1007);
         return db_cache_init_attr_array(s.get());
       },
       false},
      {"defined again", "db_init_attr_array OCI Define Error (",
       [](AttrStream &s, DB_SpatialCursorNode *) {
         // The first layout must go through undisturbed, so the fault is armed only after it. What
         // fails is then the repeated define of columns that are already laid out.
         int rc = db_cache_init_attr_array(s.get());
         if (rc != 0) return rc;
         QELOCIDefineFault(s.sda()->stmthp, 1007);
         return db_cache_define_attr_columns(s.get());
       },
       false},
      {"kept search statement", "db_cache_set_attr_handle  OCI Define Error (",
       [](AttrStream &s, DB_SpatialCursorNode *kept) {
         // The fault goes on the node's statement handle, not on the stream's own, since taking
         // over a kept statement defines on that one.
         QELOCIDefineFault(kept->sda.stmthp, 1007);
         return db_cache_set_attr_handle(s.get(), kept);
       },
       true},
  };
  // Prefixes of the three possible log texts. The loop below requires that the two not expected
  // are absent, so a failure logged twice under different names is caught. The double blank in the
  // last one belongs to the text compared.
  const char *const texts[] = {"db_init_attr_array OCI", "S_bind_attr_columns OCI",
                               "db_cache_set_attr_handle  OCI"};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    AttrStream s(conn_, 10, 1000,
                 k.kept ? std::vector<std::pair<int32_t, int32_t>>{} : kRowColumns);
    ASSERT_EQ(db_sda_prepare_stmt(s.sda(), kSelect), 0);
    // Started after the prepare, so that the capture covers the define operation under test.
    dbtest::LogCapture log;
    EXPECT_EQ(k.define(s, &node), SE_DB_IO_ERROR);
    EXPECT_EQ(s->extended_error.dbms_error, 1007);
    EXPECT_TRUE(log.contains(k.logged));
    for (const char *text : texts)
      if (!std::string(k.logged).starts_with(text)) {
        EXPECT_FALSE(log.contains(text)) << text;
      }
  }
  db_cache_attr_arrays_free(&node.sda);
  db_sda_free(&node.sda);
}

// The condition compares a constant time, 2020-06-01, with the two binds and uses no column, so
// the result is either the whole table or nothing. That makes it a direct reading of the values
// that were bound.
TEST_F(AttrArrays, CachedSearchAtMomentsBindsTheMomentsAsTimestamps) {
  std::vector<Row> expected = plain_fetch();
  DB_SpatialCursorNode node{};
  AttrStream first(conn_, 10, 1000, kRowColumns);
  db_sda_init(conn_, &node.sda);
  // The bind count is set before the prepare, as the define count is in the other tests. The binds
  // get their values only later, from the stream that takes the statement over.
  node.sda.nbind_cols = 2;
  ASSERT_EQ(db_sda_prepare_stmt(&node.sda,
                                u"SELECT id, name, born FROM ATTR_ROWS WHERE TO_TIMESTAMP("
                                u"'2020-06-01','YYYY-MM-DD') > :i1 AND TO_TIMESTAMP('2020-06-01',"
                                u"'YYYY-MM-DD') <= :i2 ORDER BY id"),
            0);
  first->attribute_sda = &node.sda;
  ASSERT_EQ(db_cache_init_attr_array(first.get()), 0);
  // The moments are the host's OLE dates of a query at moments (kind 8).
  const struct {
    const char *name;
    int from_year, to_year;
    bool rows;
  } cases[] = {{"moments around the row times", 2020, 2021, true},
               {"moments after them", 2021, 2022, false}};
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    struct tm from {
    }, to{};
    // The month stays 0 from the zeroed record, which is January. The first case spans 2020-01-01
    // to 2021-01-01 and encloses the constant; the second starts at 2021-01-01, so the first
    // comparison fails and no row comes back.
    from.tm_year = k.from_year - 1900;  // an OLE date's record counts from 1900
    to.tm_year = k.to_year - 1900;
    from.tm_mday = to.tm_mday = 1;
    double moments[2] = {SES_OleDateFromTm(&from, 0), SES_OleDateFromTm(&to, 0)};
    // Only the value pointer of each parameter is filled; the other three members stay null. The
    // order matters, since the first goes to :i1 as the lower bound and the second to :i2 as the
    // upper one.
    DB_ParameterValue values[2] = {{&moments[0], nullptr, nullptr, nullptr},
                                   {&moments[1], nullptr, nullptr, nullptr}};
    SE_QueryInfo info{};
    info.query_type = 8;
    AttrStream next(conn_, 10, 1000, {});
    next->query_info = &info;
    next->query.param_count = 2;
    next->query.param_values = values;
    ASSERT_EQ(db_cache_set_attr_handle(next.get(), &node), 0) << utf8(conn_->xerr.message);
    EXPECT_EQ(array_fetch(next.get(), &node.sda), k.rows ? expected : std::vector<Row>{});
    // The query info and the parameters are local variables of this round, not allocations of the
    // stream. They are taken off it so that its teardown does not find them.
    next->query_info = nullptr;
    next->query.param_values = nullptr;
    next->query.param_count = 0;
  }
  db_cache_attr_arrays_free(&node.sda);
  db_sda_free(&node.sda);
}

// One row of ATTR_LOBS as read back: id, the VARNUM amount, the LONG RAW
// bytes, the CLOB text and the BLOB bytes.
struct LobRow {
  int32_t id;
  int64_t amount;
  std::string raw;
  std::u16string note;
  std::string doc;
  bool operator==(const LobRow &o) const {
    return id == o.id && amount == o.amount && raw == o.raw && note == o.note && doc == o.doc;
  }
};

// Reads a whole LOB from its start into 512 bytes, which is ample for the short values of
// ATTR_LOBS. The string is built with an explicit length because UTF-16 text and binary data may
// hold zero bytes. The tests pass 15 for CLOB columns and 6 for BLOB columns, and halve the byte
// count for text.
std::string read_lob(DB_SDA_DEF *sda, OCILobLocator *locator, int32_t column_type) {
  char buffer[512] = {};
  ub4 amount = 0;
  EXPECT_EQ(db_sda_LOB_read(sda, locator, buffer, sizeof buffer, 1, &amount, column_type), 0);
  return std::string(buffer, amount);
}

// Every row of ATTR_LOBS out of the stream's arrays.
std::vector<LobRow> lob_array_fetch(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  return fetch_all<LobRow>(s, sda, [s, sda](int32_t r, const PieceLengths &lengths) {
    LobRow row;
    // The strides here are 8 for the integer and 24 for the VARNUM, whose 22 bytes are padded. The
    // LOB positions are arrays of locator pointers, and the LOBs are read at once, since the next
    // fetch reuses the same locators.
    row.id = *reinterpret_cast<int32_t *>(static_cast<char *>(s->position_values[0]) + 8 * r);
    EXPECT_EQ(db_varnumber_to_int64(static_cast<unsigned char *>(s->position_values[1]) + 24 * r,
                                    &row.amount),
              1);
    // The LONG RAW position is read piecewise.
    auto length = lengths.find({2, r});
    // The key is the 0-based position 2 and the array row. A row for which no piece was asked has
    // no entry and gives an empty value instead of whatever an earlier fetch left in its slot.
    row.raw.assign(static_cast<char *>(s->position_values[2]) + DB_ATTR_LONG_BYTES * r,
                   length == lengths.end() ? 0 : length->second);
    std::string text = read_lob(sda, static_cast<OCILobLocator **>(s->position_values[3])[r], 15);
    row.note.assign(reinterpret_cast<const char16_t *>(text.data()), text.size() / 2);
    row.doc = read_lob(sda, static_cast<OCILobLocator **>(s->position_values[4])[r], 6);
    return row;
  });
}

TEST_F(AttrArrays, LongLobAndVarnumPositionsFetchWhatAPlainFetchReads) {
  constexpr const char16_t *kLobSelect =
      u"SELECT id, amount, raw, note, doc FROM ATTR_LOBS ORDER BY id";
  // Row by row through plain defines.
  std::vector<LobRow> expected;
  {
    DB_SDA_DEF sda;
    db_sda_init(conn_, &sda);
    sda.ndfn_cols = 5;
    ASSERT_EQ(db_sda_prepare_stmt(&sda, kLobSelect), 0);
    int32_t id = 0;
    int64_t amount = 0;
    unsigned char raw[64];
    ub2 raw_len = 0;
    OCILobLocator *note = nullptr, *doc = nullptr;
    // A LOB define takes the address of the locator pointer, so the descriptors must exist before
    // the defines and are reused for each row. They are freed after the last read.
    ASSERT_EQ(db_oci_LOB_alloc_descriptor(conn_, &note), 0);
    ASSERT_EQ(db_oci_LOB_alloc_descriptor(conn_, &doc), 0);
    ASSERT_EQ(db_sda_define_by_pos(&sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_define_by_pos(&sda, 2, &amount, 8, SQLT_INT, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_define_by_pos(&sda, 3, raw, sizeof raw, SQLT_LBI, nullptr, &raw_len, nullptr),
              0);
    ASSERT_EQ(
        db_sda_define_by_pos(&sda, 4, &note, sizeof note, SQLT_CLOB, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(db_sda_define_by_pos(&sda, 5, &doc, sizeof doc, SQLT_BLOB, nullptr, nullptr, nullptr),
              0);
    ASSERT_EQ(db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN), 0);
    // Each one-row fetch points both locators at that row's LOBs, so the contents have to be read
    // before the next fetch moves them on.
    while (db_sda_fetch(&sda, 1) == 0) {
      std::string text = read_lob(&sda, note, 15);
      expected.push_back(
          {id, amount, std::string(reinterpret_cast<char *>(raw), raw_len),
           std::u16string(reinterpret_cast<const char16_t *>(text.data()), text.size() / 2),
           read_lob(&sda, doc, 6)});
    }
    db_oci_LOB_free_descriptor(&note);
    db_oci_LOB_free_descriptor(&doc);
    db_sda_free(&sda);
  }
  ASSERT_EQ(expected.size(), static_cast<size_t>(kLobRows));
  EXPECT_EQ(expected[2].note, u"note 3 ž");

  // Three rows a fetch through the stream's arrays.
  const std::vector<std::pair<int32_t, int32_t>> columns = {
      {SQLT_INT, 4}, {SQLT_VNU, 22}, {SQLT_LBI, 0}, {SQLT_CLOB, 8}, {SQLT_BLOB, 8}};
  DB_SpatialCursorNode node{};
  db_sda_init(conn_, &node.sda);
  ASSERT_EQ(db_sda_prepare_stmt(&node.sda, kLobSelect), 0);
  AttrStream s(conn_, 3, 1000, columns);
  s->attribute_sda = &node.sda;
  ASSERT_EQ(db_cache_init_attr_array(s.get()), 0);
  const DB_AttrArrays *a = node.sda.fetch_arrays;
  EXPECT_EQ(s->attribute_rows, 3);
  // The two widths come to 32 bytes, so the 1000-byte budget would hold 31 rows, and the array
  // size of 3 is what limits the fetch.
  EXPECT_EQ(a->row_bytes, 8 + 24);  // LONG and LOB positions take none
  EXPECT_EQ(a->varnum_count, 1);
  EXPECT_EQ(a->long_count, 1);
  EXPECT_EQ(a->lob_column_count, 2);
  EXPECT_EQ(s->long_buffer_count, 1);
  EXPECT_EQ(s->varnum_items, a->varnum_items);
  EXPECT_EQ(lob_array_fetch(s.get(), &node.sda), expected);
  // The same statement reused by a stream with its own buffers.
  AttrStream next(conn_, 3, 1000, {});
  ASSERT_EQ(db_cache_set_attr_handle(next.get(), &node), 0);
  // The LONG values need a buffer for each stream too; otherwise a stream that reuses the
  // statement would write over data the first one may still be reading.
  EXPECT_NE(next->long_buffers[0], s->long_buffers[0]);
  EXPECT_EQ(lob_array_fetch(next.get(), &node.sda), expected);
  // A stream whose BLOB statement is open reads the LONG RAW through it:
  // the statement's entry gets the position's return codes.
  AttrStream by_statement(conn_, 3, 1000, {});
  // A single zeroed entry stands for one open BLOB statement. The flag, the count and the entry
  // are set together, before the statement is taken over, because the take-over decides by them
  // how the LONG position is served.
  by_statement->blob_stmts = static_cast<DB_BlobStatement *>(calloc(1, sizeof(DB_BlobStatement)));
  by_statement->blob_stmt_count = by_statement->blob_stmt_capacity = 1;
  by_statement->blob_statements_open = 1;
  ASSERT_EQ(db_cache_set_attr_handle(by_statement.get(), &node), 0);
  // The marker is on the shared statement's arrays, so it describes the stream that took the
  // statement last. The rows still arrive in pieces, which is why the same reader is used again.
  EXPECT_EQ(node.sda.fetch_arrays->long_by_statement, 1);
  EXPECT_NE(by_statement->blob_stmts[0].return_codes, nullptr);
  EXPECT_EQ(lob_array_fetch(by_statement.get(), &node.sda), expected);
  db_cache_attr_arrays_free(&node.sda);
  db_sda_free(&node.sda);
}

// Only two columns are described in each case; the rest of the layout has to come from the flags.
// Without a pending fetch, two BLOB statements add two LONG RAW positions. With one pending at
// index 1, only a single position is added although the count is 3, and the auto-log id follows
// it.
TEST_F(AttrArrays, AppendedPositionsAreTypedAndFetched) {
  // The described id and name, then what the query builders appended: the
  // ids (each a multiple of the row's id) or one LONG RAW position per
  // BLOB statement.
  const struct {
    const char *name;
    bool autolog, feature_id, filter_fid;
    int32_t blob_open, blob_pending, blob_index, blob_count;
    const char16_t *sql;
    std::vector<int32_t> tail;  // the appended positions' types
  } cases[] = {
      {"autolog_id",
       true,
       false,
       false,
       0,
       0,
       -1,
       0,
       u"SELECT id, TO_CHAR(id), id * 2 FROM ATTR_LOBS ORDER BY id",
       {SQLT_INT}},
      {"all_three_ids",
       true,
       true,
       true,
       0,
       0,
       -1,
       0,
       u"SELECT id, TO_CHAR(id), id * 2, id * 3, id * 4 FROM ATTR_LOBS ORDER BY id",
       {SQLT_INT, SQLT_INT, SQLT_INT}},
      {"feature_and_filter_ids",
       false,
       true,
       true,
       0,
       0,
       -1,
       0,
       u"SELECT id, TO_CHAR(id), id * 2, id * 3 FROM ATTR_LOBS ORDER BY id",
       {SQLT_INT, SQLT_INT}},
      {"blob_statements",
       false,
       false,
       false,
       1,
       0,
       -1,
       2,
       u"SELECT id, TO_CHAR(id), raw, raw FROM ATTR_LOBS ORDER BY id",
       {SQLT_LBI, SQLT_LBI}},
      {"pending_blob_fetch_and_autolog",
       true,
       false,
       false,
       1,
       1,
       1,
       3,
       u"SELECT id, TO_CHAR(id), raw, id * 2 FROM ATTR_LOBS ORDER BY id",
       {SQLT_LBI, SQLT_INT}},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    AttrStream s(conn_, 3, 2000, {{SQLT_INT, 4}, {SQLT_STR, 20}});
    // The flags are set before the layout, which reads them to append positions behind the
    // described ones. The order is fixed by the select lists: the LONG RAW positions come before
    // the ids.
    s->autolog_column_added = k.autolog;
    s->feature_id_column_added = k.feature_id;
    s->filter_fid_column_added = k.filter_fid;
    s->blob_statements_open = k.blob_open;
    s->blob_fetch_pending = k.blob_pending;
    s->blob_stmt_index = k.blob_index;
    s->blob_stmt_count = k.blob_count;
    ASSERT_EQ(db_sda_prepare_stmt(s.sda(), k.sql), 0);
    ASSERT_EQ(db_cache_init_attr_array(s.get()), 0);
    const DB_AttrArrays *a = s.sda()->fetch_arrays;
    ASSERT_EQ(a->array_positions, static_cast<int32_t>(2 + k.tail.size()));
    // The types are checked from index 2 on, behind the two described columns, so a flag that is
    // ignored or taken in the wrong order fails here before any data is fetched.
    for (size_t i = 0; i < k.tail.size(); i++) EXPECT_EQ(a->array_types[2 + i], k.tail[i]) << i;
    std::vector<std::vector<std::string>> got =
        fetch_all<std::vector<std::string>>(s.get(), s.sda(), [&](int32_t r, const PieceLengths &) {
          std::vector<std::string> row;
          int32_t id =
              *reinterpret_cast<int32_t *>(static_cast<char *>(s->position_values[0]) + 8 * r);
          row.push_back(std::to_string(id));
          for (size_t i = 0; i < k.tail.size(); i++) {
            // An appended id is reduced to its multiple of the row's id: for row 3 the column id *
            // 4 holds 12 and yields 4. The ids start at 1, so the division is always defined. The
            // LONG RAW positions give their length through position_lengths, since no pieces are
            // collected for them.
            char *values = static_cast<char *>(s->position_values[2 + i]);
            if (k.tail[i] == SQLT_INT)
              row.push_back(std::to_string(*reinterpret_cast<int32_t *>(values + 8 * r) / id));
            else  // read whole: BLOB statement positions are not dynamic
              row.push_back(
                  std::string(values + DB_ATTR_LONG_BYTES * r, s->position_lengths[2 + i][r]));
          }
          return row;
        });
    ASSERT_EQ(got.size(), static_cast<size_t>(kLobRows));
    for (int i = 1; i <= kLobRows; i++) {
      const std::vector<std::string> &row = got[i - 1];
      EXPECT_EQ(row[0], std::to_string(i));
      // Rebuilds the LONG RAW value from the row number: doubling the hex digit i gives the byte
      // 0x11 * i, repeated i times, so row 2 is two bytes of 0x22.
      std::string raw(i, static_cast<char>(0x11 * (i % 16)));
      // The multiple starts at 2 and moves on only at integer positions. In the mixed case the
      // LONG RAW in front therefore leaves the id behind it at id * 2.
      for (size_t j = 0, multiple = 2; j < k.tail.size(); j++)
        EXPECT_EQ(row[1 + j], k.tail[j] == SQLT_INT ? std::to_string(multiple++) : raw) << j;
    }
  }
}

// An ST_GEOMETRY layer's shape takes the define position the auto-log id
// would have: the id is defined one position on and reads the column after.
TEST_F(AttrArrays, AutoLogIdMovesPastTheStShapesDefinePosition) {
  // Three array positions result from four select columns: the integer, the text and the appended
  // id. The shape's column has a define position but no array here, which is why the id is
  // position_values[2] although it is the fourth column.
  AttrStream s(conn_, 3, 2000, {{SQLT_INT, 4}, {SQLT_STR, 20}});
  s->autolog_column_added = 1;
  s->storage_kind = DB_STORAGE_ST_GEOMETRY;
  // Define positions count from 1, so the two described columns take 1 and 2, the shape takes 3,
  // and the id has to go to 4.
  s->st_shape_define = 3;  // where the shape's own defines start
  ASSERT_EQ(db_sda_prepare_stmt(s.sda(),
                                u"SELECT id, TO_CHAR(id), -1, id * 2 FROM ATTR_LOBS "
                                u"ORDER BY id"),
            0);
  s.sda()->ndfn_cols = 1;  // the shape's define, counted by the storage code
  ASSERT_EQ(db_cache_init_attr_array(s.get()), 0);
  ASSERT_EQ(s.sda()->fetch_arrays->array_positions, 3);
  std::vector<int32_t> ids =
      fetch_all<int32_t>(s.get(), s.sda(), [&](int32_t r, const PieceLengths &) {
        return *reinterpret_cast<int32_t *>(static_cast<char *>(s->position_values[2]) + 8 * r);
      });
  ASSERT_EQ(ids.size(), static_cast<size_t>(kLobRows));
  // The select list holds the constant -1 at the shape's place. An id defined one position too
  // early would therefore read -1 in each row instead of twice the row's id.
  for (int i = 1; i <= kLobRows; i++) EXPECT_EQ(ids[i - 1], 2 * i);
}

// The key columns a BLOB split adds to the main select list are typed for
// its statements: the row id as text; with a BLOB fetch pending, a
// versioned table's row-id column as an integer and its state id as a
// VARNUM (logged with the statement's number).
TEST_F(AttrArrays, BlobStatementKeysAreTyped) {
  // The key positions are 0-based, and -1 means the key is not in the list. In the versioned case
  // the row id is column 1, the versioned row-id column 2, the state id 3 and the BLOB 5; column 4
  // belongs to no key and must keep its described integer type.
  const struct {
    const char *name;
    bool pending;
    int32_t blob_index;
    struct {
      int32_t select_position, key_position, rowid_column_position, state_id_position;
    } keys;
    const char16_t *sql;
    std::vector<int32_t> types;
    bool logged;
  } cases[] = {
      {"row id key",
       false,
       -1,
       {-1, 1, -1, -1},
       u"SELECT id, rowid, raw FROM ATTR_LOBS ORDER BY id",
       {SQLT_INT, SQLT_STR, SQLT_LBI},
       false},
      {"versioned keys with a pending fetch",
       true,
       1,
       {5, 1, 2, 3},
       u"SELECT id, rowid, id * 3, id * 7, id * 11, raw FROM ATTR_LOBS ORDER BY id",
       {SQLT_INT, SQLT_STR, SQLT_INT, SQLT_VNU, SQLT_INT, SQLT_LBI},
       true},
  };
  // Read by a separate query outside the array code, so the key fetched through the text position
  // can be compared with a value obtained independently.
  std::u16string first_rowid =
      dbtest::query_text(conn_, u"SELECT rowid FROM ATTR_LOBS WHERE id = 1");
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    // Describes each column but the last as an integer, even where the case expects text or a
    // VARNUM. The other types can then only come from the BLOB statement's key positions; the last
    // column is the appended LONG RAW.
    std::vector<std::pair<int32_t, int32_t>> described(k.types.size() - 1, {SQLT_INT, 4});
    AttrStream s(conn_, 3, 4000, described);
    s->blob_stmts = static_cast<DB_BlobStatement *>(calloc(1, sizeof(DB_BlobStatement)));
    s->blob_stmts[0].key_position = k.keys.key_position;
    s->blob_stmts[0].rowid_column_position = k.keys.rowid_column_position;
    s->blob_stmts[0].state_id_position = k.keys.state_id_position;
    s->blob_stmts[0].select_position = k.keys.select_position;
    s->blob_stmt_count = s->blob_stmt_capacity = 1;
    // The layout looks at the entry only when the statements count as open, so the entry, the
    // counts and this flag have to be complete before db_cache_init_attr_array runs.
    s->blob_statements_open = 1;
    s->blob_fetch_pending = k.pending;
    s->blob_stmt_index = k.blob_index;
    ASSERT_EQ(db_sda_prepare_stmt(s.sda(), k.sql), 0);
    dbtest::LogCapture log;
    ASSERT_EQ(db_cache_init_attr_array(s.get()), 0);
    EXPECT_EQ(log.contains("db_cache_init_attr_array: blobNum=0 stateid_idx=3"), k.logged);
    const DB_AttrArrays *a = s.sda()->fetch_arrays;
    ASSERT_EQ(a->array_positions, static_cast<int32_t>(k.types.size()));
    for (size_t i = 0; i < k.types.size(); i++) EXPECT_EQ(a->array_types[i], k.types[i]) << i;
    EXPECT_EQ(a->array_sizes[1], 76);  // 38 characters of UTF-16
    std::vector<std::pair<std::u16string, int64_t>> got =
        fetch_all<std::pair<std::u16string, int64_t>>(
            s.get(), s.sda(), [&](int32_t r, const PieceLengths &) {
              // The 76 bytes of the key are padded to a stride of 80. The state id is a VARNUM
              // with the stride 24, and it stays 0 in the case that has no such key, because
              // position 3 does not exist there.
              const char *key = static_cast<char *>(s->position_values[1]) + 80 * r;
              int64_t state = 0;
              if (k.keys.state_id_position >= 0)
                db_varnumber_to_int64(static_cast<unsigned char *>(s->position_values[3]) + 24 * r,
                                      &state);
              return std::make_pair(std::u16string(reinterpret_cast<const char16_t *>(key)), state);
            });
    ASSERT_EQ(got.size(), static_cast<size_t>(kLobRows));
    EXPECT_EQ(dbtest::utf8(got[0].first), dbtest::utf8(first_rowid));
    if (k.keys.state_id_position >= 0) {
      EXPECT_EQ(got[1].second, 14);  // id 2 times 7
    }
  }
}

// The LOB records do not get locators of their own: they point into the locator arrays that belong
// to the statement's layout. Both streams are checked after the second one took over, and both
// must name the same arrays, unlike the attribute buffers, which differ from stream to stream.
TEST_F(AttrArrays, LobRecordsTakeTheLocatorArrays) {
  // Two LOB positions whose records the LOB describe made.
  DB_SpatialCursorNode node{};
  db_sda_init(conn_, &node.sda);
  ASSERT_EQ(db_sda_prepare_stmt(&node.sda, u"SELECT id, note, doc FROM ATTR_LOBS ORDER BY id"), 0);
  auto with_records = [this](AttrStream &s) {
    // The flag and both records must be in place before the layout or the take-over, which hands
    // the locator arrays to them. There is one record for each LOB position, in select order: the
    // CLOB first, then the BLOB.
    s->lob_flag = 1;
    s->lob_defs = static_cast<DB_LOB_DEF *>(calloc(2, sizeof(DB_LOB_DEF)));
    for (int i = 0; i < 2; i++) db_LOB_initialize(conn_, &s->lob_defs[i]);
  };
  auto release_records = [](AttrStream &s) {
    for (int i = 0; i < 2; i++) {  // the locators are the layout's
      db_sda_free(&s->lob_defs[i].locator_stmt);
      db_sda_free(&s->lob_defs[i].second_stmt);
    }
    free(s->lob_defs);
    // Cleared after the free, so that the stream's own teardown finds no records and does not
    // release them a second time.
    s->lob_defs = nullptr;
  };
  AttrStream first(conn_, 4, 1000, {{SQLT_INT, 4}, {SQLT_CLOB, 8}, {SQLT_BLOB, 8}});
  with_records(first);
  first->attribute_sda = &node.sda;
  ASSERT_EQ(db_cache_init_attr_array(first.get()), 0);
  AttrStream next(conn_, 4, 1000, {});
  with_records(next);
  ASSERT_EQ(db_cache_set_attr_handle(next.get(), &node), 0);
  for (AttrStream *s : {&first, &next}) {
    for (int i = 0; i < 2; i++) {
      const DB_LOB_DEF &lob = (*s)->lob_defs[i];
      EXPECT_EQ(lob.locators, (*s)->position_values[1 + i]) << i;
      EXPECT_EQ(lob.locators, node.sda.fetch_arrays->lob_arrays[i].locators) << i;
      // The count equals the rows of one fetch: 1000 bytes would hold 125 integers, so the array
      // size of 4 limits it.
      EXPECT_EQ(lob.locator_count, 4);
      EXPECT_EQ(lob.row_texts, node.sda.fetch_arrays->lob_arrays[i].texts);
      // Both helper statements of a record must still carry their marker, which shows that handing
      // over the locators did not overwrite the rest of the record.
      EXPECT_STREQ(lob.locator_stmt.marker, "SdA");
      EXPECT_STREQ(lob.second_stmt.marker, "SdA");
    }
    // The record's locators hold the fetched rows.
    std::vector<std::u16string> notes =
        fetch_all<std::u16string>(s->get(), &node.sda, [&](int32_t r, const PieceLengths &) {
          std::string text = read_lob(&node.sda, (*s)->lob_defs[0].locators[r], 15);
          return std::u16string(reinterpret_cast<const char16_t *>(text.data()), text.size() / 2);
        });
    ASSERT_EQ(notes.size(), static_cast<size_t>(kLobRows));
    EXPECT_EQ(notes[6], u"note 7 ž");
  }
  release_records(first);
  release_records(next);
  db_cache_attr_arrays_free(&node.sda);
  db_sda_free(&node.sda);
}

// SDO_GEOMETRY shapes of five rows, with the layer's metadata.
const int32_t kShapeGtypes[] = {2001, 2002, 2003, 2001, 2003};

void make_shape_table(DB_ConnectionRecord *conn) {
  // Two tests need this table, and whichever runs first creates it. The assertions return from
  // this function only, so a caller goes on even when the creation failed.
  static bool made = false;
  if (made) return;
  made = true;
  ASSERT_EQ(
      db_execute_ddlsql(conn, u"CREATE TABLE ATTR_SHAPES (id NUMBER(10), shape MDSYS.SDO_GEOMETRY)",
                        1, DB_EXEC_COMMIT),
      0);
  // The layout of an SDO_GEOMETRY position looks up this row by table and column and refuses a
  // layer without it. The bounds, the tolerance and the srid are compared again in
  // SdoShapePositionsFetchTheLayersObjects, so both places have to change together.
  ASSERT_EQ(
      db_execute_ddlsql(conn,
                        u"INSERT INTO USER_SDO_GEOM_METADATA (table_name, column_name, diminfo, "
                        u"srid) VALUES ('ATTR_SHAPES', 'SHAPE', MDSYS.SDO_DIM_ARRAY("
                        u"MDSYS.SDO_DIM_ELEMENT('X', 0, 100, 0.005), "
                        u"MDSYS.SDO_DIM_ELEMENT('Y', 0, 50, 0.005)), 4326)",
                        1, DB_EXEC_COMMIT),
      0);
  const char16_t *shapes[] = {
      u"MDSYS.SDO_GEOMETRY(2001, 4326, MDSYS.SDO_POINT_TYPE(1, 2, NULL), NULL, NULL)",
      u"MDSYS.SDO_GEOMETRY(2002, 4326, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 2, 1), "
      u"MDSYS.SDO_ORDINATE_ARRAY(1, 1, 2, 2))",
      u"MDSYS.SDO_GEOMETRY(2003, 4326, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), "
      u"MDSYS.SDO_ORDINATE_ARRAY(1, 1, 5, 5))",
  };
  for (int i = 0; i < 5; i++) {
    std::string n = std::to_string(i + 1);
    // The last digit of the gtype picks the shape: 2001 gives index 0, the point; 2002 gives 1,
    // the line; 2003 gives 2, the polygon.
    int shape = kShapeGtypes[i] % 10 - 1;
    std::u16string sql = u"INSERT INTO ATTR_SHAPES VALUES (" + std::u16string(n.begin(), n.end()) +
                         u", " + shapes[shape] + u")";
    ASSERT_EQ(db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_COMMIT), 0);
  }
}

// The stream's layer keeps SDO_GEOMETRY shapes in table.SHAPE.
void sdo_layer(DB_ConnectionRecord *conn, DB_StreamRecord *s, const char16_t *table) {
  // Sets the storage kind on the layer and on the stream, since both records carry it. The flags
  // are assigned, not added, so callers that want more of them, such as annotation or z values,
  // must add theirs after this call.
  SE_LayerRecord *l = s->layer;
  l->eflags = DB_STORAGE_SDO_GEOMETRY;
  // The metadata is looked up under the layer's owner, and the tables belong to the connected
  // user, so the name is asked from the server instead of being written here.
  ASSERT_EQ(DB_instance_get_current_user(conn, l->owner), 0);
  std::u16string t = table;
  memcpy(l->table_name, t.c_str(), (t.size() + 1) * sizeof(SE_WCHAR));
  // Six units are the five letters and the terminator; the table name above is copied with its
  // terminator in the same way.
  memcpy(l->spatial_column, u"SHAPE", 6 * sizeof(SE_WCHAR));
  s->storage_kind = DB_STORAGE_SDO_GEOMETRY;
}

// (id, gtype) of every row fetched through the stream's arrays.
std::vector<std::pair<int32_t, int32_t>> shape_fetch(DB_ConnectionRecord *conn, DB_StreamRecord *s,
                                                     DB_SDA_DEF *sda) {
  // Each shape position has its own array of object pointers, and index 0 is the first such
  // position. The gtype inside the object is an Oracle NUMBER and has to be converted before it
  // can be compared.
  return fetch_all<std::pair<int32_t, int32_t>>(s, sda, [conn, s](int32_t r, const PieceLengths &) {
    int32_t id = *reinterpret_cast<int32_t *>(static_cast<char *>(s->position_values[0]) + 8 * r);
    double gtype = 0;
    auto *shape = static_cast<DB_SdoGeometry *>(s->sdo_arrays[0][r]);
    EXPECT_EQ(db_oci_NUMBER_to_double(conn, &shape->sdo_gtype, &gtype), 0);
    return std::make_pair(id, static_cast<int32_t>(gtype));
  });
}

TEST_F(AttrArrays, SdoShapePositionsFetchTheLayersObjects) {
  make_shape_table(conn_);
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (int i = 0; i < 5; i++) expected.emplace_back(i + 1, kShapeGtypes[i]);

  DB_SpatialCursorNode node{};
  db_sda_init(conn_, &node.sda);
  ASSERT_EQ(db_sda_prepare_stmt(&node.sda, u"SELECT id, shape FROM ATTR_SHAPES ORDER BY id"), 0);
  AttrStream first(conn_, 2, 1000, {{SQLT_INT, 4}});
  sdo_layer(conn_, first.get(), u"ATTR_SHAPES");
  // Only the id is described; this flag makes the layout add the shape as the second position. The
  // described list alone would leave the object column undefined.
  first->one_shape_position_added = 1;  // the shape column the builder appended
  first->attribute_sda = &node.sda;
  ASSERT_EQ(db_cache_init_attr_array(first.get()), 0) << first->extended_error.dbms_error;
  const DB_AttrArrays *a = node.sda.fetch_arrays;
  ASSERT_EQ(a->array_positions, 2);
  EXPECT_EQ(a->array_types[1], SQLT_NTY);
  EXPECT_EQ(a->row_bytes, 8);  // the object takes nothing of the attribute buffer
  // The layer's metadata went to the statement and the stream.
  EXPECT_EQ(a->sdo_layer_id, first->layer->layer_id);
  for (const DB_SdoGeomMetadata *md :
       {&a->sdo_metadata, static_cast<const DB_SdoGeomMetadata *>(&first->sdo_metadata)}) {
    EXPECT_EQ(md->srid, 4326);
    EXPECT_EQ(md->dimension_count, 2);
    EXPECT_EQ(md->dims[1].upper_bound, 50);
    EXPECT_EQ(md->dims[0].tolerance, 0.005);
  }
  EXPECT_EQ(shape_fetch(conn_, first.get(), &node.sda), expected);

  // A second stream reusing the statement for a search with a triangle
  // window: its window goes into its own bind objects and it fetches into
  // its own shape objects.
  AttrStream next(conn_, 2, 1000, {});
  sdo_layer(conn_, next.get(), u"ATTR_SHAPES");
  KvrCoordRefRecord *cref = nullptr;
  ASSERT_EQ(KvrCoordRefCreate(&cref), 0);
  // The offset and the scale must be set before the window shape is built on this reference, since
  // they decide how its coordinates are stored.
  ASSERT_EQ(KvrCoordRefSetXY(cref, -1000, -1000, 1000), 0);
  next->layer->coordref = cref;
  COMPRESSED_FEATURE window{};
  ASSERT_EQ(KvrsShapeInit(&window, cref), 0);
  // Four points as x, y pairs, the last repeating the first, because a polygon ring has to be
  // closed. The call below therefore passes 4 points in 1 part.
  const double ring[] = {0, 0, 4, 0, 2, 3, 0, 0};
  ASSERT_EQ(
      KvrShapeGeneratePolygon(&window, 4, 1, nullptr, reinterpret_cast<const KvrShapePoint *>(ring),
                              nullptr, nullptr),
      0);
  next->feature = &window;
  next->sqltype.query_window = 1;
  ASSERT_EQ(db_cache_set_attr_handle(next.get(), &node), 0);
  // The triangle has been turned into a two-dimensional polygon object, gtype 2003, in the
  // stream's own bind. The statement here has no bind for it, so the rows fetched afterwards are
  // still all five.
  EXPECT_EQ(next->sqltype.window_gtype[0], 2003);
  ASSERT_NE(next->sdo_arrays[0], nullptr);
  EXPECT_NE(next->sdo_arrays[0], first->sdo_arrays[0]);
  EXPECT_EQ(next->attribute_rows, 2);
  EXPECT_EQ(shape_fetch(conn_, next.get(), &node.sda), expected);
  // The order of this teardown matters. The window is a local shape, so it is detached from the
  // stream before it is freed. The stream's work shape and its bind objects are released next, and
  // the coordinate reference goes last, after the layer has let go of it.
  next->feature = nullptr;
  SES_comp_feature_free(&window);
  db_buffer_deactivate(next.get());  // the stream's work shape holds the reference
  db_sqltype_free(next.get());
  next->layer->coordref = nullptr;
  KvrCoordRefFree(cref);
  db_cache_attr_arrays_free(&node.sda);
  db_sda_free(&node.sda);

  // A layer without metadata is refused with the metadata service's status.
  AttrStream bare(conn_, 2, 1000, {{SQLT_INT, 4}});
  sdo_layer(conn_, bare.get(), u"ATTR_ROWS");
  // ATTR_ROWS has no metadata row, so the layout stops before any fetch. The statement needs to be
  // prepared but is never run, which is why its shape column can be a plain NULL.
  bare->one_shape_position_added = 1;
  ASSERT_EQ(db_sda_prepare_stmt(bare.sda(), u"SELECT id, NULL FROM ATTR_ROWS"), 0);
  EXPECT_EQ(db_cache_init_attr_array(bare.get()), SE_NO_SDO_METADATA);

  // A layer with z values asks for its spatial index's dimensions; ATTR_SHAPES
  // has no index, and the set-up returns the index service's status.
  ASSERT_GE(conn_->dbms_release, 15);
  AttrStream with_z(conn_, 2, 1000, {{SQLT_INT, 4}});
  sdo_layer(conn_, with_z.get(), u"ATTR_SHAPES");
  with_z->layer->eflags |= 0x10000;
  with_z->one_shape_position_added = 1;
  ASSERT_EQ(db_sda_prepare_stmt(with_z.sda(), u"SELECT id, shape FROM ATTR_SHAPES"), 0);
  EXPECT_EQ(db_cache_init_attr_array(with_z.get()), SE_INDEX_NOEXIST);
}

TEST_F(AttrArrays, AnnotationShapeAndTextPositions) {
  // An annotation layer whose shape column is selected: the builder
  // appended the shape (a BLOB) and the annotation text.
  make_shape_table(conn_);
  DB_SpatialCursorNode node{};
  db_sda_init(conn_, &node.sda);
  ASSERT_EQ(db_sda_prepare_stmt(&node.sda,
                                u"SELECT id, doc, 'text ' || TO_CHAR(id) FROM "
                                u"ATTR_LOBS ORDER BY id"),
            0);
  auto annotation = [this](AttrStream &s) {
    // The layer points at ATTR_SHAPES only because its metadata exists; the data comes from
    // ATTR_LOBS, where the BLOB stands for the shape and a built text for the annotation.
    sdo_layer(conn_, s.get(), u"ATTR_SHAPES");
    s->layer->eflags |= SES_EFLAG_ANNO;
    s->shape_fetched = 1;
    // These are 0-based positions in the select list: the BLOB behind the id, then the text.
    s->anno_cad_shape_position = 1;
    s->anno_cad_text_position = 2;
  };
  AttrStream first(conn_, 3, 4000, {{SQLT_INT, 4}});
  annotation(first);
  // Set only on the stream that makes the layout. The second stream learns of the two appended
  // positions from the statement's arrays, which is what its column count proves.
  first->two_shape_positions_added = 1;
  first->attribute_sda = &node.sda;
  ASSERT_EQ(db_cache_init_attr_array(first.get()), 0);
  const DB_AttrArrays *a = node.sda.fetch_arrays;
  ASSERT_EQ(a->array_positions, 3);
  EXPECT_EQ(a->array_types[1], SQLT_BLOB);
  EXPECT_EQ(a->array_types[2], SQLT_CHR);
  EXPECT_EQ(a->array_sizes[2], 2 * 512);
  EXPECT_EQ(a->two_shape_positions, 1);

  AttrStream next(conn_, 3, 4000, {});
  annotation(next);
  ASSERT_EQ(db_cache_set_attr_handle(next.get(), &node), 0);
  // The statement has three array positions, and taking off the two appended for the shape leaves
  // the one column the host asked for.
  EXPECT_EQ(next->column_count, 1);  // without the two shape positions
  ASSERT_NE(next->anno_shape_buffer, nullptr);
  EXPECT_EQ(next->anno_shape_buffer_size, 60000);
  std::vector<std::pair<std::string, std::u16string>> rows =
      fetch_all<std::pair<std::string, std::u16string>>(
          next.get(), &node.sda, [&](int32_t r, const PieceLengths &) {
            // The BLOB position is an array of locator pointers, while the text lies in slots of
            // 1024 bytes, the 2 * 512 checked above.
            OCILobLocator *doc = static_cast<OCILobLocator **>(next->position_values[1])[r];
            return std::make_pair(read_lob(&node.sda, doc, 6),
                                  std::u16string(reinterpret_cast<const char16_t *>(
                                      static_cast<char *>(next->position_values[2]) + 1024 * r)));
          });
  ASSERT_EQ(rows.size(), static_cast<size_t>(kLobRows));
  EXPECT_EQ(rows[2].first, std::string(3, '\x33'));
  EXPECT_EQ(rows[2].second, u"text 3");
  db_cache_attr_arrays_free(&node.sda);
  db_sda_free(&node.sda);
}

TEST_F(AttrArrays, ReusedStGeometryStatementMarksTheShape) {
  DB_SpatialCursorNode node{};
  db_sda_init(conn_, &node.sda);
  // The host's two columns, then the id column the query appends.
  ASSERT_EQ(db_sda_prepare_stmt(&node.sda, u"SELECT id, name, id FROM ATTR_ROWS ORDER BY id"), 0);
  // Two columns are described and the feature id flag adds the third. Only the two belong to the
  // host, and a stream that reuses the statement must report that number.
  AttrStream first(conn_, 10, 1000, {{SQLT_INT, 4}, {SQLT_STR, 31}});
  first->storage_kind = DB_STORAGE_ST_GEOMETRY;
  // The select position counts from 0 and the define position from 1, so 1 and 2 name the same
  // column.
  first->st_shape_position = 1;
  first->st_shape_define = 2;
  first->feature_id_column_added = 1;
  first->attribute_sda = &node.sda;
  ASSERT_EQ(db_cache_init_attr_array(first.get()), 0);
  EXPECT_EQ(node.sda.fetch_arrays->st_shape_position, 1);
  EXPECT_EQ(node.sda.fetch_arrays->st_shape_define, 2);
  ASSERT_EQ(node.sda.fetch_arrays->array_positions, 3);

  // The describe entry, the version selection and the flags vary while the statement stays the
  // same. In the first four cases the shape counts as selected; the z, m, area and length columns
  // count only with an open version selection, and the flag of the last case switches the shape
  // off and search_anno on.
  const struct {
    const char *name;
    bool lineage, described, feature_id;
    int32_t describe_flags;
    int32_t shape_selected, attributes_selected, search_anno;
  } cases[] = {
      {"plain", false, false, false, 0, 1, 0, 0},
      {"versioned_search_selects_z_m_area_length", true, false, false, 0, 1, 1, 0},
      {"no_rowid_nor_shape_described_with_builder_id", false, true, true, 0, 1, 0, 0},
      {"no_rowid_nor_shape_described_without_builder_id", false, true, false, 0, 1, 0, 0},
      {"select_list_used_as_written", false, true, false, 0x200000, 0, 0, 1},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    AttrStream next(conn_, 10, 1000, {});
    DB_StateSelect selection{};
    selection.open = k.lineage;
    next->state_select = &selection;
    DB_DescribeListRecord entry{};
    // Both positions at -1 say that the description found neither a row id nor a shape, so
    // whatever the stream learns about the shape has to come from the kept statement.
    entry.rowid_position = entry.shape_position = -1;
    entry.flags = k.describe_flags;
    if (k.described) next->describe_entry = &entry;
    next->feature_id_column_added = k.feature_id;
    ASSERT_EQ(db_cache_set_attr_handle(next.get(), &node), 0);
    EXPECT_EQ(next->storage_kind, DB_STORAGE_ST_GEOMETRY);
    EXPECT_EQ(next->st_shape_position, 1);
    EXPECT_EQ(next->st_shape_define, 2);
    EXPECT_EQ(next->st_shape_selected, k.shape_selected);
    EXPECT_EQ(next->st_attributes_selected, k.attributes_selected);
    EXPECT_EQ(next->column_count, 2) << "the host's columns, not the appended id column";
    EXPECT_EQ(next->search_anno, k.search_anno);
    // The entry and the selection are declared after the stream and are destroyed before it, so
    // the stream must not keep pointers to them.
    next->describe_entry = nullptr;
    next->state_select = nullptr;
  }
  db_cache_attr_arrays_free(&node.sda);
  db_sda_free(&node.sda);
}

// A cached search statement reads native XMLType documents at the
// positions its maker read them; a stream that reads them elsewhere, or
// reads none, or one where the statement reads plain values, does not
// take the statement over: its object defines would not match.
TEST_F(AttrArrays, CachedSearchWithOtherXmlTypePositionsIsNotReused) {
  ASSERT_EQ(db_execute_ddlsql(conn_, u"CREATE TABLE ATTR_XMLDOCS (id NUMBER(10), doc XMLTYPE)", 1,
                              DB_EXEC_COMMIT),
            0);
  ASSERT_EQ(db_execute_ddlsql(conn_, u"INSERT INTO ATTR_XMLDOCS VALUES (1, XMLTYPE('<a>1</a>'))", 1,
                              DB_EXEC_COMMIT),
            0);
  // The host's columns of a stream: ID, and DOC as an XML column read as
  // XMLType documents when xmltype is set.
  auto columns = [](std::vector<const char16_t *> names, const char16_t *xml) {
    std::vector<SE_COLUMN_DEFW> defs(names.size());
    for (size_t i = 0; i < names.size(); i++) {
      std::u16string name = names[i];
      // Copies the letters without a terminator; the vector's elements start out zeroed, so the
      // name still ends correctly.
      name.copy(defs[i].name, name.size());
      defs[i].qel_type = xml && name == xml ? DB_COLTYPE_XML : DB_COLTYPE_INT32;
    }
    return defs;
  };
  // Marks the column as read natively, then allocates its document array for 10 rows, the array
  // size of the streams in this test. The allocation takes a define position, which counts from 1,
  // hence the added one.
  auto read_xmltype = [](DB_StreamRecord *s, std::vector<SE_COLUMN_DEFW> &defs, int32_t position) {
    s->column_defs = defs.data();
    s->column_count = int16_t(defs.size());
    ASSERT_EQ(db_xmldb_update_column_list(s, defs[size_t(position)].name), 0);
    ASSERT_EQ(db_xmldb_column_allocate_array(s, 10, position + 1), 0);
  };
  DB_SpatialCursorNode node{};
  db_sda_init(conn_, &node.sda);
  ASSERT_EQ(db_sda_prepare_stmt(&node.sda, u"SELECT id, doc FROM ATTR_XMLDOCS ORDER BY id"), 0);
  std::vector<SE_COLUMN_DEFW> made_with = columns({u"ID", u"DOC"}, u"DOC");
  AttrStream first(conn_, 10, 1000, {{SQLT_INT, 4}, {SQLT_NTY, 8}});
  read_xmltype(first.get(), made_with, 1);
  first->attribute_sda = &node.sda;
  ASSERT_EQ(db_cache_init_attr_array(first.get()), 0) << utf8(conn_->xerr.message);
  // The field is a bit mask with one bit per 0-based position, so a document at position 1 gives
  // 2, and one at position 0 would give 1. Taking the statement over depends on the stream's own
  // positions agreeing with it.
  EXPECT_EQ(node.sda.fetch_arrays->xmltype_positions, 2) << "position 1";

  std::vector<SE_COLUMN_DEFW> same = columns({u"ID", u"DOC"}, u"DOC"),
                              moved = columns({u"DOC", u"ID"}, u"DOC"),
                              plain = columns({u"ID", u"DOC"}, nullptr);
  const struct {
    const char *name;
    std::vector<SE_COLUMN_DEFW> *defs;
    int32_t xmltype_position;  // -1: the stream reads no XMLType document
    int status;
  } cases[] = {
      {"the same position", &same, 1, 0},
      {"another position", &moved, 0, SE_INVALID_PARAM_VALUE},
      {"no document read", &plain, -1, SE_INVALID_PARAM_VALUE},
  };
  for (const auto &k : cases) {
    SCOPED_TRACE(k.name);
    AttrStream next(conn_, 10, 1000, {});
    if (k.xmltype_position >= 0) {
      read_xmltype(next.get(), *k.defs, k.xmltype_position);
    } else {
      next->column_defs = k.defs->data();
      next->column_count = int16_t(k.defs->size());
    }
    EXPECT_EQ(db_cache_set_attr_handle(next.get(), &node), k.status);
    if (k.status != 0) {
      // A refused stream must keep its own statement. If it already pointed at the node's, a
      // caller could go on to fetch objects into arrays that were defined for plain values.
      EXPECT_NE(next->attribute_sda, &node.sda) << "the statement not taken";
    }
    // The column definitions live in vectors of the test, so the pointer is removed before the
    // stream is torn down; the first stream gets the same treatment after the loop.
    next->column_defs = nullptr;
  }
  first->column_defs = nullptr;
  db_cache_attr_arrays_free(&node.sda);
  db_sda_free(&node.sda);
}

TEST_F(AttrArrays, LongTextIsReadPieceByPiece) {
  ASSERT_EQ(db_execute_ddlsql(conn_, u"CREATE TABLE ATTR_MEMOS (id NUMBER(10), memo LONG)", 1,
                              DB_EXEC_COMMIT),
            0);
  std::vector<std::pair<int32_t, std::u16string>> expected;
  for (int i = 1; i <= 5; i++) {
    std::u16string memo;
    // One repetition is 9 units or 18 bytes, and row i has i of them, so the lengths run from 18
    // to 90 bytes. The digit counts the repetitions, which makes a lost or swapped piece visible.
    for (int k = 0; k < i; k++) memo += u"memo ž " + std::u16string(1, u'0' + k) + u" ";
    // Row 4 is stored as NULL between rows that have text, so a NULL must neither shift the pieces
    // of its neighbours nor show text left in its slot by an earlier fetch.
    if (i == 4) memo.clear();  // NULL
    std::string n = std::to_string(i);
    std::u16string value = memo.empty() ? u"NULL" : u"'" + memo + u"'";
    std::u16string sql = u"INSERT INTO ATTR_MEMOS VALUES (" + std::u16string(n.begin(), n.end()) +
                         u", " + value + u")";
    ASSERT_EQ(db_execute_ddlsql(conn_, sql.c_str(), 1, DB_EXEC_COMMIT), 0);
    expected.emplace_back(i, memo);
  }
  // Two rows a fetch over five rows gives fetches of 2, 2 and 1, so the slots are reused with
  // values of different lengths. The described size of 0 leaves the slot size to the layout.
  AttrStream s(conn_, 2, 1000, {{SQLT_INT, 4}, {SQLT_LNG, 0}});
  ASSERT_EQ(db_sda_prepare_stmt(s.sda(), u"SELECT id, memo FROM ATTR_MEMOS ORDER BY id"), 0);
  ASSERT_EQ(db_cache_init_attr_array(s.get()), 0);
  EXPECT_EQ(s.sda()->fetch_arrays->long_present, 1);
  EXPECT_EQ(s->blob_statements_open, 1);  // the stream reads its LONG positions itself
  // Seven bytes a piece: every memo arrives in several pieces, split inside
  // its UTF-16 units.
  auto rows = fetch_all<std::pair<int32_t, std::u16string>>(
      s.get(), s.sda(),
      [&](int32_t r, const PieceLengths &lengths) {
        int32_t id =
            *reinterpret_cast<int32_t *>(static_cast<char *>(s->position_values[0]) + 8 * r);
        auto length = lengths.find({1, r});
        size_t bytes = length == lengths.end() ? 0 : length->second;
        // The indicator decides, not the collected length: -1 marks a NULL, whose value is then
        // read as empty even if a piece was offered for it.
        if (s->position_indicators[1][r] == -1) bytes = 0;
        const char *text = static_cast<char *>(s->position_values[1]) + DB_ATTR_LONG_BYTES * r;
        // The pieces were joined byte by byte in the slot, so the units split between two pieces
        // are whole again here. The first 7-byte piece ends in the middle of the fourth unit, and
        // only the joined total is divided by two.
        return std::make_pair(id,
                              std::u16string(reinterpret_cast<const char16_t *>(text), bytes / 2));
      },
      7);
  EXPECT_EQ(rows, expected);
}

}  // namespace
}  // namespace instancetest
