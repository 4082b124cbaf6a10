// BLOB split statements on the real local server: a query whose select
// list holds LONG RAW columns keeps fetching in arrays, its main statement
// carrying each column's ROWID, and every value a piece cuts is read again
// whole by the column's own statement, byte for byte and in step with the
// row the host holds; an asterisk beside the keys expanded into names;
// the keys behind an ST_GEOMETRY layer's shape positions, of the sides of
// ANSI joins and of a raw select list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_registry.h"
#include "db_state_records.h"
#include "db_versioning.h"
#include "db_write.h"
#include "oci_fault.h"
#include "qel_string.h"
#include "query_fixture.h"
#include "query_internal.h"
#include "query_layer_fixture.h"

namespace querytest {
namespace {

constexpr int32_t kPiece = 60000;

// The value of row id in column `salt`: its length by id, bytes that tell
// rows and columns apart; id 2's is NULL, and id 6's empty value is NULL
// as Oracle stores it.
std::string S_value(int id, int salt) {
  static const std::map<int, size_t> kLengths = {
      {1, 10}, {3, 60000}, {4, 60001}, {5, 150000}, {6, 0}};
  std::string v(kLengths.at(id), '\0');
  for (size_t k = 0; k < v.size(); k++) v[k] = char((k * 13 + size_t(id) * 7 + size_t(salt)) % 251);
  return v;
}

void S_insert(DB_ConnectionRecord *conn, const char16_t *sql, int id, int salt) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  ASSERT_EQ(db_sda_prepare_stmt(&sda, sql), 0);
  std::string v = id == 2 ? std::string() : S_value(id, salt);
  int16_t null_ind = id == 2 ? -1 : 0;
  ASSERT_EQ(db_sda_bind_by_name(&sda, ":id", &id, sizeof id, SQLT_INT, nullptr, nullptr), 0);
  ASSERT_EQ(
      db_sda_bind_by_name(&sda, ":raw", v.data(), sb4(v.size()), SQLT_LBI, &null_ind, nullptr), 0);
  ASSERT_EQ(db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN), 0);
  db_sda_free(&sda);
}

// Equal bytes; a failure tells the sizes and the first differing offset
// rather than printing the values.
testing::AssertionResult S_same_bytes(const std::string &got, const std::string &want) {
  if (got == want) return testing::AssertionSuccess();
  size_t at = 0;
  while (at < got.size() && at < want.size() && got[at] == want[at]) at++;
  return testing::AssertionFailure() << "got " << got.size() << " bytes, want " << want.size()
                                     << ", first difference at " << at;
}

// The column SHAPE of the object type schema.type, as a table's creation
// from described columns takes it.
void S_shape_column(SE_COLUMN_DEFW *def, DB_COLUMN_PARAMS *type, const char16_t *schema,
                    const char16_t *type_name) {
  SES_wstrcpy(def->name, u"SHAPE");
  def->qel_type = DB_COLTYPE_SHAPE;
  def->nullable = 1;
  type->data_type = 108;  // a named type
  SES_wstrcpy(type->name, u"SHAPE");
  SES_wstrcpy(type->type_name, type_name);
  SES_wstrcpy(type->schema_name, schema);
}

// A select list of a spatial-type layer's LONG RAW test: the host's
// columns, where the value, shape and id stand, and the key's position.
struct ShapeCase {
  const char *name;
  std::vector<std::u16string> columns;
  int data, shape, id;  // host positions (-1: not selected)
  int32_t key;
};

class QueryBlob : public QueryLayerTest {
 protected:
  void SetUp() override {
    QueryLayerTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    static bool made = false;
    if (made) return;
    made = true;
    // One LONG RAW column a table, as Oracle allows.
    repotest::exec(conn(),
                   u"CREATE TABLE q_blobs (objectid INTEGER, data LONG RAW, name VARCHAR2(20))");
    repotest::exec(conn(), u"CREATE TABLE q_pics (objectid INTEGER, pic LONG RAW)");
    for (int id = 1; id <= 6; id++) {
      S_insert(conn(), u"INSERT INTO q_blobs (objectid, data, name) VALUES (:id, :raw, 'n')", id,
               0);
      S_insert(conn(), u"INSERT INTO q_pics (objectid, pic) VALUES (:id, :raw)", id, 1);
    }
    // The lineages' table, unless another suite of the binary made it.
    if (repotest::query(
            conn(), u"SELECT COUNT(*) FROM user_tables WHERE table_name = 'STATE_LINEAGES'") == "0")
      repotest::exec(conn(),
                     u"CREATE TABLE state_lineages (lineage_name INTEGER NOT NULL, lineage_id "
                     u"INTEGER NOT NULL)");
    // Q_VBLOBS, versioned under registration 311: base rows 1, 4 and 5;
    // state 1003 of lineage 903 edits row 5 (its base version deleted, a
    // new value added) and adds row 3.
    for (const char16_t *sql :
         {u"CREATE TABLE q_vblobs (objectid INTEGER NOT NULL, data LONG RAW, name VARCHAR2(20))",
          u"CREATE TABLE a311 (objectid INTEGER NOT NULL, data LONG RAW, name VARCHAR2(20), "
          u"qel_state_id INTEGER NOT NULL)",
          u"CREATE TABLE d311 (deleted_at INTEGER NOT NULL, qel_deletes_row_id INTEGER NOT NULL, "
          u"qel_state_id INTEGER NOT NULL)",
          u"INSERT INTO d311 VALUES (1003, 5, 0)",
          u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (903, 0)",
          u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (903, 1003)"})
      repotest::exec(conn(), sql);
    for (int id : {1, 4, 5})
      S_insert(conn(), u"INSERT INTO q_vblobs (objectid, data, name) VALUES (:id, :raw, 'b')", id,
               0);
    for (int id : {3, 5})
      S_insert(
          conn(),
          u"INSERT INTO a311 (objectid, data, name, qel_state_id) VALUES (:id, :raw, 'e', 1003)",
          id, 2);
    // State 1004 of lineage 904, parted from the base state as well,
    // edits row 5 too: the two states' update-update difference.
    for (const char16_t *sql :
         {u"INSERT INTO d311 VALUES (1004, 5, 0)",
          u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (904, 0)",
          u"INSERT INTO state_lineages (lineage_name, lineage_id) VALUES (904, 1004)"})
      repotest::exec(conn(), sql);
    S_insert(conn(),
             u"INSERT INTO a311 (objectid, data, name, qel_state_id) VALUES (:id, :raw, 'f', 1004)",
             5, 4);
    // Q_STBLOB, an ST_GEOMETRY layer with a LONG RAW column (its rows are
    // written by the test that reads them).
    repotest::exec(
        conn(), u"CREATE TABLE q_stblob (objectid INTEGER, data LONG RAW, shape QEL.ST_GEOMETRY)");
    make_layer(kStBlobLayer, u"Q_STBLOB", DB_STORAGE_ST_GEOMETRY);
    // Q_SDOBLOB, the same as an SDO_GEOMETRY layer, its table made by the
    // library from Q_BLOBS's described OBJECTID and DATA and the shape
    // column.
    make_sdo_table(u"Q_SDOBLOB");
    make_layer(kSdoBlobLayer, u"Q_SDOBLOB", DB_STORAGE_SDO_GEOMETRY);
  }

  // A business table of OBJECTID and DATA as Q_BLOBS has them and an
  // SDO_GEOMETRY column SHAPE, as the library creates a table from
  // described columns.
  void make_sdo_table(const char16_t *table) {
    int16_t count = 0;
    SE_COLUMN_DEFW *described = nullptr;
    DB_COLUMN_PARAMS *params = nullptr;
    ASSERT_EQ(db_table_describe_dbmstypes(conn(), u"Q_BLOBS", nullptr, &count, &described, &params),
              0)
        << dbtest::utf8(conn()->xerr.message);
    ASSERT_EQ(count, 3);
    SE_COLUMN_DEFW defs[3] = {described[0], described[1], {}};
    DB_COLUMN_PARAMS types[3] = {params[0], params[1], {}};
    free(described);
    free(params);
    S_shape_column(&defs[2], &types[2], u"MDSYS", u"SDO_GEOMETRY");
    ASSERT_EQ(db_table_create_using_dbmstypes(conn(), table, 3, defs, u"", 0, types), 0)
        << dbtest::utf8(conn()->xerr.message);
  }

  // The spatial-type layer of the table as the library makes one: its
  // registration, then its LAYERS and GEOMETRY_COLUMNS rows with the
  // spatial reference (and its ST srid) the layers writer finds or makes;
  // then the tables the layer's storage needs (an SDO_GEOMETRY layer's
  // metadata row, as the layer's flags and extent give it).
  void make_layer(int32_t id, const char16_t *table, int32_t storage) {
    for (int rc : {DB_instance_geocol_table_create(conn(), nullptr),
                   DB_instance_registry_table_create(conn(), nullptr)})
      ASSERT_TRUE(rc == 0 || rc == SE_OBJECT_EXISTS) << rc;
    static const char *const kPackages[] = {"qel_util", "registry_util", nullptr};
    repotest::load_packages(u"QEL", kPackages);
    SE_Registration reg{};
    reg.registration_id = id;
    SES_wstrcpy(reg.owner, u"QEL");
    SES_wstrcpy(reg.table_name, table);
    SES_wstrcpy(reg.rowid_column, u"OBJECTID");
    reg.object_flags = DB_REG_HAS_ROWID | DB_REG_HAS_LAYER;
    reg.minimum_id = 1;
    ASSERT_EQ(DB_sp_registry_def_insert(conn(), &reg), 0) << dbtest::utf8(conn()->xerr.message);
    SE_LayerRecord l{};
    l.layer_id = id;
    l.eflags = storage | 0x1e;  // with the shape kinds
    SES_wstrcpy(l.owner, u"QEL");
    SES_wstrcpy(l.table_name, table);
    SES_wstrcpy(l.spatial_column, u"SHAPE");
    l.coordref = coordref(0);
    l.gsize1 = 100;
    l.maxx = l.maxy = 1000;
    l.minz = l.minm = DB_LAYER_EMPTY_LOW;
    l.maxz = l.maxm = DB_LAYER_EMPTY_HIGH;
    l.minimum_id = 1;
    ASSERT_EQ(DB_sp_layers_def_insert(conn(), &l), 0) << dbtest::utf8(conn()->xerr.message);
    ASSERT_EQ(DB_layer_create_tables(conn(), id, table, 0, 0, 0, u""), 0)
        << dbtest::utf8(conn()->xerr.message);
    db_transaction_commit(conn());
  }

  void TearDown() override {
    for (SE_COLUMN_DEFW *d : defs_) free(d);
    QueryLayerTest::TearDown();
  }

  // Describes the stream's statement for the host (the columns are the
  // host's: the fixture frees them).
  void describe(int16_t want) {
    int16_t n = 0;
    SE_COLUMN_DEFW *defs = nullptr;
    ASSERT_EQ(DB_stream_describe_sql(stream_, nullptr, &n, &defs, nullptr, nullptr), 0);
    defs_.push_back(defs);
    ASSERT_EQ(n, want);
  }
  std::vector<SE_COLUMN_DEFW *> defs_;

  // The value of column c of the current row as the host gets it: inline,
  // or by segments of a 60000-byte buffer (-1 for NULL).
  std::string read(HostRow &r, int c, bool *by_segments) {
    *by_segments = false;
    if (r.indicators[size_t(c)] == 1) return "NULL";
    if (r.blobs[size_t(c)].length >= 0) {
      std::string inline_value = r.bytes(c);
      std::vector<char> buffer(kPiece);
      int32_t got = 0;
      EXPECT_EQ(DB_stream_get_blob_segment(stream_, int16_t(c), kPiece, &got, buffer.data()), 0);
      EXPECT_EQ(got, 0);  // the row delivered the whole value
      return inline_value;
    }
    *by_segments = true;
    std::string out;
    std::vector<char> buffer(kPiece);
    for (int calls = 0; calls < 10; calls++) {
      int32_t got = 0;
      EXPECT_EQ(DB_stream_get_blob_segment(stream_, int16_t(c), kPiece, &got, buffer.data()), 0)
          << dbtest::utf8(stream_->extended_error.message);
      if (got == 0) break;
      out.append(buffer.data(), size_t(got));
    }
    return out;
  }

  // Writes the layer's rows and reads them back through each case's
  // select list.
  void blobs_beside_shapes(int32_t layer_id, const std::u16string &table,
                           const std::vector<ShapeCase> &cases);

  // A versioned table's clause describes its texts at their widest: rows
  // of 8 KB.
  void settings(int32_t rows, int32_t attribute_bytes = 4096) {
    stream_->stream_settings.array_size = rows;
    stream_->stream_settings.attribute_buffer_size = attribute_bytes;
  }
};

TEST_F(QueryBlob, LongRawValuesComeByteExactThroughTheirOwnStatements) {
  settings(4);
  ASSERT_EQ(init({u"OBJECTID", u"DATA", u"NAME"}, {u"Q_BLOBS"}, u"", u"ORDER BY OBJECTID"), 0)
      << dbtest::utf8(conn()->xerr.message);
  ASSERT_EQ(stream_->blob_split, 1);
  ASSERT_EQ(stream_->blob_stmt_count, 1);
  const DB_BlobStatement &e = stream_->blob_stmts[0];
  EXPECT_EQ(dbtest::utf8(prepared_sql()),
            "SELECT  OBJECTID,  DATA,  NAME,  Q_BLOBS.rowid  FROM  QEL.Q_BLOBS  ORDER BY OBJECTID");
  EXPECT_EQ(dbtest::utf8(e.statement_text),
            "SELECT DATA  FROM QEL.Q_BLOBS WHERE  Q_BLOBS.rowid = :rowid0");
  EXPECT_EQ(e.select_position, 1);
  EXPECT_EQ(e.key_position, 3);
  describe(3);
  ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
      << dbtest::utf8(stream_->extended_error.message);
  EXPECT_EQ(stream_->attribute_rows, 4);  // arrays of rows, not one row a fetch
  HostRow r(stream_);
  // Each row's value against its id: a cut value (60001 and 150000 bytes)
  // comes by segments, read from its first byte.
  const std::map<int, bool> kBySegments = {
      {1, false}, {3, false}, {4, true}, {5, true}, {6, false}};
  for (int id = 1; id <= 6; id++) {
    SCOPED_TRACE(id);
    ASSERT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr), 0);
    ASSERT_EQ(r.get<int32_t>(0), id);
    bool by_segments = false;
    std::string got = read(r, 1, &by_segments);
    EXPECT_TRUE(S_same_bytes(got, id == 2 || id == 6 ? "NULL" : S_value(id, 0)));
    if (id != 2 && id != 6) {
      EXPECT_EQ(by_segments, kBySegments.at(id));
    }
  }
  EXPECT_EQ(DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            SE_FINISHED);
}

// A cut value read through its own statement comes whole and in order for
// every buffer size from one byte: every piece but the last fills the
// buffer, the last comes short (0 bytes after a full one).
TEST_F(QueryBlob, SegmentsOfEveryBufferSizeMakeTheValue) {
  for (int32_t size : {1, 7, 60000, 60001, 150000, 150001}) {
    SCOPED_TRACE(size);
    settings(4);
    ASSERT_EQ(
        init({u"DATA", u"OBJECTID"}, {u"Q_BLOBS"}, u"OBJECTID IN (4, 5)", u"ORDER BY OBJECTID"), 0)
        << dbtest::utf8(conn()->xerr.message);
    describe(2);
    ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0);
    HostRow r(stream_);
    std::vector<char> buffer(static_cast<size_t>(size));
    for (int id = 4; id <= 5; id++) {
      SCOPED_TRACE(id);
      ASSERT_EQ(
          DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
          0);
      ASSERT_EQ(r.blobs[0].length, -1) << "a cut value comes by segments";
      std::string got;
      for (int32_t n = size, calls = 0; n == size; calls++) {
        ASSERT_LE(calls, 150001) << "the read ends";
        n = 0;
        ASSERT_EQ(DB_stream_get_blob_segment(stream_, 0, size, &n, buffer.data()), 0)
            << dbtest::utf8(stream_->extended_error.message);
        ASSERT_TRUE(n >= 0 && n <= size) << n;
        got.append(buffer.data(), size_t(n));
      }
      EXPECT_TRUE(S_same_bytes(got, S_value(id, 0)));
    }
    DB_stream_close(stream_, 0, 1);
    stream_->column_defs = nullptr;  // the host's, freed by the fixture
  }
}

TEST_F(QueryBlob, SegmentsFollowTheRowNotTheArray) {
  // Arrays of two rows: the rows 4 and 5 (both cut) sit in different
  // arrays at the same array row, and row 5 is read without row 4's value
  // having been read at all; a negative length asks for the read again.
  settings(2);
  ASSERT_EQ(init({u"DATA", u"OBJECTID"}, {u"Q_BLOBS"}, u"OBJECTID >= 3", u"ORDER BY OBJECTID"), 0)
      << dbtest::utf8(conn()->xerr.message);
  describe(2);
  ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0);
  HostRow r(stream_);
  for (int id = 3; id <= 5; id++)
    ASSERT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr), 0);
  ASSERT_EQ(r.get<int32_t>(1), 5);
  std::vector<char> buffer(kPiece);
  int32_t got = 0;
  ASSERT_EQ(DB_stream_get_blob_segment(stream_, 0, kPiece, &got, buffer.data()), 0);
  ASSERT_EQ(got, kPiece);
  EXPECT_TRUE(
      S_same_bytes(std::string(buffer.data(), size_t(got)), S_value(5, 0).substr(0, kPiece)));
  got = -1;  // again from the start
  ASSERT_EQ(DB_stream_get_blob_segment(stream_, 0, kPiece, &got, buffer.data()), 0);
  EXPECT_TRUE(
      S_same_bytes(std::string(buffer.data(), size_t(got)), S_value(5, 0).substr(0, kPiece)));
  bool by_segments = false;
  EXPECT_TRUE(S_same_bytes(read(r, 0, &by_segments), S_value(5, 0).substr(kPiece)));

  // A second execute reads the same values again on the same statements.
  ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0);
  for (int id = 3; id <= 5; id++) {
    SCOPED_TRACE(id);
    ASSERT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr), 0);
    EXPECT_TRUE(S_same_bytes(read(r, 0, &by_segments), S_value(id, 0)));
  }
}

// A fetch that fails (the server cannot read the next array consistently)
// ends the rows: the main statement is released, and with it the cursor of
// the column's BLOB statement, which had read a value of the failed
// statement's rows.
TEST_F(QueryBlob, AFailedFetchReleasesTheBlobStatementsCursors) {
  settings(2);
  ASSERT_EQ(init({u"DATA", u"OBJECTID"}, {u"Q_BLOBS"}, u"OBJECTID >= 4", u"ORDER BY OBJECTID"), 0)
      << dbtest::utf8(conn()->xerr.message);
  ASSERT_EQ(stream_->blob_stmt_count, 1);
  describe(2);
  ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0);
  // Rows 4 and 5 come with the statement's run; the array after them fails.
  QELOCIFetchFault("ORDER BY OBJECTID", 0, 1555);
  HostRow r(stream_);
  for (int id = 4; id <= 5; id++)
    ASSERT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr), 0);
  std::vector<char> buffer(kPiece);
  int32_t got = 0;
  ASSERT_EQ(DB_stream_get_blob_segment(stream_, 0, kPiece, &got, buffer.data()), 0);
  ASSERT_EQ(got, kPiece);
  const DB_BlobStatement &e = stream_->blob_stmts[0];
  ASSERT_EQ(e.sda_in_use, 1);
  EXPECT_EQ(DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            SE_DB_IO_ERROR);
  QELOCIFetchFault(nullptr, 0, 0);
  EXPECT_EQ(stream_->extended_error.dbms_error, 1555);
  EXPECT_EQ(e.sda_in_use, 0);
  EXPECT_EQ(e.sda.stmthp, nullptr);
}

TEST_F(QueryBlob, AsterisksAndTwoTablesGetAStatementPerColumn) {
  struct Case {
    const char *name;
    std::vector<std::u16string> columns, tables;
    std::u16string where;
    const char *sql;
    int16_t host_columns;
    std::vector<int32_t> positions;  // of the LONG RAW columns, by record
    std::vector<const char *> statements;
  };
  const Case cases[] = {
      {"the asterisk of one table",
       {u"*"},
       {u"Q_BLOBS"},
       u"OBJECTID IN (1, 5)",
       "SELECT  Q_BLOBS.*,  Q_BLOBS.rowid  FROM  QEL.Q_BLOBS  WHERE (OBJECTID IN (1, 5))",
       3,
       {1},
       {"SELECT DATA  FROM QEL.Q_BLOBS WHERE  Q_BLOBS.rowid = :rowid0"}},
      {"a bare asterisk over two tables with aliases",
       {u"*"},
       {u"Q_BLOBS a", u"Q_PICS b"},
       u"a.OBJECTID = b.OBJECTID AND a.OBJECTID IN (1, 5)",
       "SELECT  a.OBJECTID,  a.DATA,  a.NAME,  b.OBJECTID,  b.PIC,  a.rowid,  b.rowid  FROM  "
       "QEL.Q_BLOBS a, QEL.Q_PICS b  "
       "WHERE (a.OBJECTID = b.OBJECTID AND a.OBJECTID IN (1, 5))",
       5,
       {1, 4},
       {"SELECT DATA  FROM QEL.Q_BLOBS WHERE  Q_BLOBS.rowid = :rowid0",
        "SELECT PIC  FROM QEL.Q_PICS WHERE  Q_PICS.rowid = :rowid0"}},
      {"unqualified columns of two tables",
       {u"PIC", u"Q_BLOBS.OBJECTID", u"DATA"},
       {u"Q_BLOBS", u"Q_PICS"},
       u"Q_BLOBS.OBJECTID = Q_PICS.OBJECTID AND Q_BLOBS.OBJECTID IN (1, 5)",
       "SELECT  PIC,  Q_BLOBS.OBJECTID,  DATA,  Q_PICS.rowid,  Q_BLOBS.rowid  FROM  QEL.Q_BLOBS, "
       "QEL.Q_PICS  "
       "WHERE (Q_BLOBS.OBJECTID = Q_PICS.OBJECTID AND Q_BLOBS.OBJECTID IN (1, 5))",
       3,
       {0, 2},
       {"SELECT PIC  FROM QEL.Q_PICS WHERE  Q_PICS.rowid = :rowid0",
        "SELECT DATA  FROM QEL.Q_BLOBS WHERE  Q_BLOBS.rowid = :rowid0"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    settings(3);
    ASSERT_EQ(init(c.columns, c.tables, c.where, u"ORDER BY 1"), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(dbtest::utf8(prepared_sql()), std::string(c.sql) + " ORDER BY 1");
    ASSERT_EQ(stream_->blob_stmt_count, int32_t(c.statements.size()));
    for (size_t k = 0; k < c.statements.size(); k++) {
      EXPECT_EQ(dbtest::utf8(stream_->blob_stmts[k].statement_text), c.statements[k]);
      EXPECT_EQ(stream_->blob_stmts[k].select_position, c.positions[k]);
      EXPECT_EQ(stream_->blob_stmts[k].key_position, c.host_columns + int32_t(k));
    }
    describe(c.host_columns);
    ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    HostRow r(stream_);
    for (int id : {1, 5}) {
      SCOPED_TRACE(id);
      ASSERT_EQ(
          DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
          0);
      for (size_t k = 0; k < c.statements.size(); k++) {
        bool by_segments = false;
        int salt = std::string(c.statements[k]).find("PIC") != std::string::npos ? 1 : 0;
        EXPECT_TRUE(S_same_bytes(read(r, c.positions[k], &by_segments), S_value(id, salt))) << k;
      }
    }
    EXPECT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
        SE_FINISHED);
  }
}

TEST_F(QueryBlob, QueriesWithoutLongRawAreNotSplit) {
  ASSERT_EQ(init({u"OBJECTID", u"NAME"}, {u"Q_BLOBS"}), 0);
  EXPECT_EQ(stream_->blob_split, 0);
  EXPECT_EQ(stream_->blob_stmt_count, 0);
  EXPECT_EQ(dbtest::utf8(prepared_sql()), "SELECT  OBJECTID,  NAME  FROM  QEL.Q_BLOBS ");
  // A spatial search builds statements of its own: the keys go again.
  fresh_stream();
  ASSERT_EQ(init({u"OBJECTID", u"DATA"}, {u"Q_BLOBS"}), 0);
  ASSERT_EQ(stream_->blob_split, 1);
  const int64_t envelope[4] = {0, 0, 10, 10};
  ASSERT_EQ(DB_stream_set_spatial_constraints(stream_, 0, nullptr, envelope, 0), 0);
  EXPECT_EQ(stream_->blob_split, 0);
  EXPECT_EQ(dbtest::utf8(prepared_sql()), "SELECT  OBJECTID,  DATA  FROM  QEL.Q_BLOBS ");
}

// The selection of Q_VBLOBS as of a state of lineage 903; its entry lists
// the columns given (the keys of a split among them, or not).
struct VersionOf {
  std::vector<const SE_WCHAR *> columns;
  DB_StateSelectTable entry{};
  DB_StateSelect select{};
  VersionOf(int64_t state, std::vector<const SE_WCHAR *> listed) : columns(std::move(listed)) {
    entry.table_name = u"Q_VBLOBS";
    entry.registration_id = kVersionedBlobs;
    entry.rowid_column = u"OBJECTID";
    entry.columns = columns.data();
    entry.ncolumns = int16_t(columns.size());
    entry.alias_text = u"v";
    select.filter_type = DB_FILTER_STANDARD;
    select.source_state_id = state;
    select.source_lineage_name = 903;
    select.source_lineage_text = u"SELECT lineage_id FROM state_lineages WHERE lineage_name = 903";
    select.tables = &entry;
    select.table_count = 1;
  }
};

const std::vector<const SE_WCHAR *> kWithKeys = {u"OBJECTID", u"DATA", u"NAME", u"QEL_STATE_ID"};

// A stream executed again with another version selection reads as of the
// new state, without a new prepare.
TEST_F(QueryBlob, SecondExecuteReadsAsOfTheNewSelection) {
  settings(4, 65536);
  VersionOf base(0, {u"OBJECTID", u"NAME"}), edit(1003, {u"OBJECTID", u"NAME"});
  Description d{.columns = {u"OBJECTID", u"NAME"},
                .tables = {u"Q_VBLOBS"},
                .by_clause = u"ORDER BY OBJECTID"};
  ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), &base.select, nullptr, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  describe(2);
  auto ids = [&](DB_StateSelect *selection) {
    std::vector<int32_t> out;
    int rc = DB_stream_execute_query(stream_, 0, 0, selection, nullptr);
    EXPECT_EQ(rc, 0) << dbtest::utf8(stream_->extended_error.message);
    HostRow r(stream_);
    while (rc == 0 && (rc = DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(),
                                                nullptr, nullptr)) == 0)
      out.push_back(r.get<int32_t>(0));
    EXPECT_EQ(rc, SE_FINISHED);
    return out;
  };
  const SE_WCHAR *prepared = stream_->main_sda.sql_text;
  EXPECT_EQ(ids(&base.select), (std::vector<int32_t>{1, 4, 5}));
  EXPECT_EQ(ids(&edit.select), (std::vector<int32_t>{1, 3, 4, 5}));
  EXPECT_EQ(stream_->state_select, &edit.select);
  EXPECT_EQ(ids(nullptr), (std::vector<int32_t>{1, 3, 4, 5}));  // the stream keeps it
  EXPECT_EQ(ids(&base.select), (std::vector<int32_t>{1, 4, 5}));
  EXPECT_EQ(stream_->main_sda.sql_text, prepared);
}

// LONG RAW values of a versioned table come through their statements keyed
// by row id and state id: each row version gives its own value, the edited
// row 5 in state 1003 its new value and not its base one.
TEST_F(QueryBlob, VersionedLongRawValuesComeByRowAndState) {
  settings(2, 65536);
  VersionOf base(0, kWithKeys), edit(1003, kWithKeys);
  Description d{.columns = {u"OBJECTID", u"DATA", u"NAME"},
                .tables = {u"Q_VBLOBS"},
                .by_clause = u"ORDER BY OBJECTID"};
  ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), &base.select, nullptr, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  ASSERT_EQ(stream_->blob_split, 1);
  ASSERT_EQ(stream_->blob_stmt_count, 1);
  const DB_BlobStatement &e = stream_->blob_stmts[0];
  EXPECT_EQ(dbtest::utf8(e.statement_text),
            "SELECT DATA  FROM QEL.Q_VBLOBS WHERE  QEL.Q_VBLOBS.OBJECTID = :rowid0 AND :state_id0 "
            "= 0 UNION ALL "
            "SELECT DATA  FROM QEL.A311 WHERE  QEL.A311.OBJECTID = :rowid0 AND "
            "QEL.A311.QEL_STATE_ID = :state_id0");
  EXPECT_EQ(e.select_position, 1);
  EXPECT_EQ(e.key_position, -1);
  EXPECT_EQ(e.rowid_column_position, 3);
  EXPECT_EQ(e.state_id_position, 4);
  std::string sql = dbtest::utf8(prepared_sql());
  EXPECT_EQ(sql.rfind("SELECT  OBJECTID,  DATA,  NAME,  v.OBJECTID,  v.QEL_STATE_ID  FROM  (", 0),
            0u)
      << sql;
  describe(3);
  struct Version {
    DB_StateSelect *selection;
    std::map<int, int> salts;  // id -> salt of its value
  } const versions[] = {{&base.select, {{1, 0}, {4, 0}, {5, 0}}},
                        {&edit.select, {{1, 0}, {3, 2}, {4, 0}, {5, 2}}},
                        {&base.select, {{1, 0}, {4, 0}, {5, 0}}}};
  for (const Version &v : versions) {
    SCOPED_TRACE(v.selection->source_state_id);
    ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, v.selection, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    HostRow r(stream_);
    for (const auto &[id, salt] : v.salts) {
      SCOPED_TRACE(id);
      ASSERT_EQ(
          DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
          0)
          << dbtest::utf8(stream_->extended_error.message);
      ASSERT_EQ(r.get<int32_t>(0), id);
      bool by_segments = false;
      EXPECT_TRUE(S_same_bytes(read(r, 1, &by_segments), S_value(id, salt)));
      EXPECT_EQ(by_segments, S_value(id, salt).size() > size_t(kPiece));
    }
    EXPECT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
        SE_FINISHED);
  }
}

// An entry that does not list QEL_STATE_ID gets it in its clause while the
// statement is written (its own list comes back): the edited row's value
// comes by its row and state all the same.
TEST_F(QueryBlob, VersionedEntryWithoutTheStateIdIsSplitAllTheSame) {
  settings(4, 65536);
  VersionOf edit(1003, {u"DATA", u"OBJECTID"});
  Description d{
      .columns = {u"DATA", u"OBJECTID"}, .tables = {u"Q_VBLOBS"}, .where = u"OBJECTID = 5"};
  ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), &edit.select, nullptr, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  EXPECT_EQ(stream_->blob_split, 1);
  EXPECT_EQ(edit.entry.ncolumns, 2);
  EXPECT_EQ(edit.entry.columns, edit.columns.data());
  describe(2);
  ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
      << dbtest::utf8(stream_->extended_error.message);
  HostRow r(stream_);
  ASSERT_EQ(DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            0)
      << dbtest::utf8(stream_->extended_error.message);
  EXPECT_EQ(r.get<int32_t>(1), 5);
  bool by_segments = false;
  EXPECT_TRUE(S_same_bytes(read(r, 0, &by_segments), S_value(5, 2)));
  EXPECT_EQ(DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            SE_FINISHED);
}

// The rows two versions both updated since they parted, with a LONG RAW
// column: state 1004 and state 1003 each edited row 5, and the difference
// gives row 5 with state 1004's value. With the connection's statements at
// their ceiling (first, so that no cached statement serves it) the query
// is split as a plain one, its statement taking every version value the selection
// binds (the two states, their lineages and each side's common ancestor).
TEST_F(QueryBlob, UpdateUpdateDifferenceReadsTheSourceValueWithOrWithoutACachedStatement) {
  HostState source(1004, 904, {0}), other(1003, 903, {0});
  for (bool at_ceiling : {true, false}) {
    SCOPED_TRACE(at_ceiling ? "statements at their ceiling" : "a cached statement");
    fresh_stream();
    settings(4, 65536);
    VersionOf both(1004, kWithKeys);
    DB_StateSelect &select = both.select;
    select.filter_type = DB_FILTER_UPDATE_UPDATE;
    select.source_lineage_name = 904;
    select.source_lineage_text = u"SELECT lineage_id FROM state_lineages WHERE lineage_name = 904";
    select.difference_state_id = 1003;
    select.difference_lineage_name = 903;
    select.difference_lineage_text = u"(the host's)";  // the builder writes its own
    SE_WCHAR *source_sub = nullptr, *difference_sub = nullptr;
    int64_t common = -1;
    ASSERT_EQ(DB_state_sublineage_string(conn(), &other.rec, &source.rec, nullptr, nullptr, &common,
                                         &difference_sub, nullptr, 1),
              0);
    ASSERT_EQ(DB_state_sublineage_string(conn(), &source.rec, &other.rec, nullptr, nullptr, &common,
                                         &source_sub, nullptr, 1),
              0);
    std::unique_ptr<SE_WCHAR, decltype(&free)> keep_source(source_sub, &free),
        keep_difference(difference_sub, &free);
    select.source_sublineage_text = source_sub;
    select.difference_sublineage_text = difference_sub;
    int32_t ceiling = conn()->max_held_cursors;
    if (at_ceiling) conn()->max_held_cursors = conn()->held_cursors;
    Description d{.columns = {u"OBJECTID", u"DATA", u"NAME"},
                  .tables = {u"Q_VBLOBS"},
                  .by_clause = u"ORDER BY OBJECTID"};
    int rc = DB_stream_init_query_layer(stream_, d.info(), &select, nullptr, nullptr);
    conn()->max_held_cursors = ceiling;
    ASSERT_EQ(rc, 0) << dbtest::utf8(stream_->extended_error.message) << " / "
                     << dbtest::utf8(conn()->xerr.message);
    describe(3);
    ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    HostRow r(stream_);
    ASSERT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    EXPECT_EQ(r.get<int32_t>(0), 5);
    bool by_segments = false;
    EXPECT_TRUE(S_same_bytes(read(r, 1, &by_segments), S_value(5, 4)));
    EXPECT_EQ(r.text(2), u"f");
    EXPECT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
        SE_FINISHED);
  }
}

// A spatial-type layer's rows: a line of id + 1 points as each row's
// shape, written through the layer table's insert stream, and its LONG RAW
// value; the statement reads the values by the table's ROWIDs, whose
// position the layer's own appended positions decide: an ST_GEOMETRY
// layer's row-id column and points come before them, an SDO_GEOMETRY
// layer's row-id column behind them.
void QueryBlob::blobs_beside_shapes(int32_t layer_id, const std::u16string &table,
                                    const std::vector<ShapeCase> &cases) {
  SE_LayerRecord *layer = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, layer_id, &layer), 0);
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), (u"QEL." + table).c_str(), &reg), 0);
  const std::vector<int> ids = {1, 3, 4, 5};
  std::map<int, std::unique_ptr<sttest::Feature>> shapes;
  for (int id : ids) {
    shapes[id] = std::make_unique<sttest::Feature>();
    sttest::make_line(shapes[id].get(), layer->coordref, id + 1, false, false);
    write_shape_rows(conn(), layer, reg, 0, id, {shapes[id].get()});
    if (HasFatalFailure()) return;
  }
  for (int id : ids)
    S_insert(conn(), (u"UPDATE " + table + u" SET data = :raw WHERE objectid = :id").c_str(), id,
             3);

  for (const ShapeCase &c : cases) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    settings(3, 65536);
    ASSERT_EQ(init(c.columns, {table}, u"", u"ORDER BY OBJECTID"), 0)
        << dbtest::utf8(conn()->xerr.message);
    ASSERT_EQ(stream_->blob_split, 1) << dbtest::utf8(prepared_sql());
    ASSERT_EQ(stream_->blob_stmt_count, 1);
    EXPECT_EQ(dbtest::utf8(stream_->blob_stmts[0].statement_text),
              "SELECT DATA  FROM QEL." + dbtest::utf8(table.c_str()) + " WHERE  " +
                  dbtest::utf8(table.c_str()) + ".rowid = :rowid0");
    EXPECT_EQ(stream_->blob_stmts[0].select_position, c.data);
    EXPECT_EQ(stream_->blob_stmts[0].key_position, c.key) << dbtest::utf8(prepared_sql());
    describe(int16_t(c.columns.size()));
    HostRow r(stream_);
    sttest::Feature shape;
    if (c.shape >= 0) r.values[size_t(c.shape)] = &shape;
    ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, r.values.data()), 0)
        << dbtest::utf8(stream_->extended_error.message);
    EXPECT_EQ(stream_->attribute_rows, 3);
    for (int id : ids) {
      SCOPED_TRACE(id);
      ASSERT_EQ(
          DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
          0)
          << dbtest::utf8(stream_->extended_error.message);
      if (c.id >= 0) {
        ASSERT_EQ(r.get<int32_t>(c.id), id);
      }
      bool by_segments = false;
      EXPECT_TRUE(S_same_bytes(read(r, c.data, &by_segments), S_value(id, 3)));
      EXPECT_EQ(by_segments, S_value(id, 3).size() > size_t(kPiece));
      if (c.shape >= 0) {
        EXPECT_EQ(r.indicators[size_t(c.shape)], 2);
        EXPECT_EQ(shape.bytes(), shapes[id]->bytes());
        EXPECT_EQ(shape.numofpts, id + 1);
      }
    }
    EXPECT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
        SE_FINISHED);
  }
}

TEST_F(QueryBlob, LongRawOfASpatialTypeLayerComesBesideItsShapes) {
  blobs_beside_shapes(kStBlobLayer, u"Q_STBLOB",
                      {{"with the shape", {u"OBJECTID", u"DATA", u"SHAPE"}, 1, 2, 0, 4},
                       {"without the shape", {u"DATA", u"OBJECTID"}, 0, -1, 1, 2},
                       {"without the row id", {u"DATA", u"SHAPE"}, 0, 1, -1, 4}});
}

TEST_F(QueryBlob, LongRawOfAnSdoLayerComesBesideItsShapes) {
  blobs_beside_shapes(kSdoBlobLayer, u"Q_SDOBLOB",
                      {{"with the shape", {u"OBJECTID", u"DATA", u"SHAPE"}, 1, 2, 0, 3},
                       {"without the shape", {u"DATA", u"OBJECTID"}, 0, -1, 1, 2},
                       {"without the row id", {u"DATA", u"SHAPE"}, 0, 1, -1, 2}});
}

// The fid of a spatial-type layer's shape is its row's registered row-id
// column, read at the width it is defined with: NUMBER(4) comes as a
// 2-byte integer in an 8-byte slot, where a 4-byte read took -5 for 65531
// (its two bytes and the slot's zeroed rest). A fid that is no id leaves
// the shape's fid as it was (0).
TEST_F(QueryBlob, TheFidOfANarrowRowIdColumnIsReadAtItsWidth) {
  SE_COLUMN_DEFW defs[2] = {};
  DB_COLUMN_PARAMS types[2] = {};
  SES_wstrcpy(defs[0].name, u"OBJECTID");
  defs[0].qel_type = DB_COLTYPE_INT16;  // NUMBER(4)
  defs[0].size = 4;
  S_shape_column(&defs[1], &types[1], u"QEL", u"ST_GEOMETRY");
  ASSERT_EQ(db_table_create_using_dbmstypes(conn(), u"Q_ST_NUM4", 2, defs, u"", 0, types), 0)
      << dbtest::utf8(conn()->xerr.message);
  make_layer(kStNarrowIdLayer, u"Q_ST_NUM4", DB_STORAGE_ST_GEOMETRY);
  SE_LayerRecord *layer = nullptr;
  ASSERT_EQ(DB_layer_get_info(conn(), nullptr, kStNarrowIdLayer, &layer), 0);
  SE_Registration reg{};
  ASSERT_EQ(DBS_registration_get_by_name(conn(), u"QEL.Q_ST_NUM4", &reg), 0);
  const struct { int32_t id, fid; } cases[] = {{-5, 0}, {7, 7}, {1234, 1234}};
  std::vector<std::unique_ptr<sttest::Feature>> shapes;
  for (const auto &c : cases) {
    shapes.push_back(std::make_unique<sttest::Feature>());
    sttest::make_line(shapes.back().get(), layer->coordref, 2, false, false);
    write_shape_rows(conn(), layer, reg, 0, c.id, {shapes.back().get()});
    if (HasFatalFailure()) return;
  }
  ASSERT_EQ(init({u"OBJECTID", u"SHAPE"}, {u"Q_ST_NUM4"}, u"", u"ORDER BY OBJECTID"), 0)
      << dbtest::utf8(conn()->xerr.message);
  describe(2);
  HostRow r(stream_);
  sttest::Feature shape;
  r.values[1] = &shape;
  ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, r.values.data()), 0)
      << dbtest::utf8(stream_->extended_error.message);
  for (const auto &c : cases) {
    SCOPED_TRACE(c.id);
    shape.fid = 0;
    ASSERT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    EXPECT_EQ(r.get<int16_t>(0), c.id);
    EXPECT_EQ(shape.fid, c.fid);
  }
}

// The sides of ANSI joins are the tables whose ROWIDs key the statements,
// under the aliases the join items give: an outer join's missing row has
// a NULL value and no key; a raw select list is split when its value is
// the table's own LONG RAW column, and read whole when it names it anew.
TEST_F(QueryBlob, AnsiJoinsAndRawSelectListsAreSplitByTheirTables) {
  JoinItem left(0, u"Q_BLOBS", u"b"), right(0, u"Q_PICS", u"p");
  std::u16string on = u"ON b.OBJECTID = p.OBJECTID AND p.OBJECTID < 5";
  SE_JoinExpression join{&left.item, SE_JOIN_LEFT_OUTER, u"", on.data(), &right.item};
  settings(2);
  Description d{.columns = {u"b.OBJECTID", u"p.PIC", u"b.DATA"},
                .tables = {u"Q_BLOBS b", u"Q_PICS p"},
                .where = u"b.OBJECTID IN (1, 4, 5)",
                .by_clause = u"ORDER BY 1"};
  d.joins = {join};
  ASSERT_EQ(DB_stream_init_query_layer(stream_, d.info(), nullptr, nullptr, nullptr), 0)
      << dbtest::utf8(conn()->xerr.message);
  ASSERT_EQ(stream_->blob_split, 1);
  ASSERT_EQ(stream_->blob_stmt_count, 2);
  EXPECT_EQ(dbtest::utf8(stream_->blob_stmts[0].statement_text),
            "SELECT PIC  FROM QEL.Q_PICS WHERE  Q_PICS.rowid = :rowid0");
  EXPECT_EQ(dbtest::utf8(stream_->blob_stmts[1].statement_text),
            "SELECT DATA  FROM QEL.Q_BLOBS WHERE  Q_BLOBS.rowid = :rowid0");
  std::string sql = dbtest::utf8(prepared_sql());
  EXPECT_EQ(sql.rfind("SELECT  b.OBJECTID,  p.PIC,  b.DATA,  p.rowid,  b.rowid  FROM ", 0), 0u)
      << sql;
  describe(3);
  ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
      << dbtest::utf8(stream_->extended_error.message);
  HostRow r(stream_);
  for (int id : {1, 4, 5}) {
    SCOPED_TRACE(id);
    ASSERT_EQ(
        DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    ASSERT_EQ(r.get<int32_t>(0), id);
    bool by_segments = false;
    EXPECT_TRUE(S_same_bytes(read(r, 1, &by_segments), id == 5 ? "NULL" : S_value(id, 1)));
    EXPECT_TRUE(S_same_bytes(read(r, 2, &by_segments), S_value(id, 0)));
  }
  EXPECT_EQ(DB_stream_fetch_row(stream_, 0, r.values.data(), r.indicators.data(), nullptr, nullptr),
            SE_FINISHED);

  struct Raw {
    const char *name;
    std::u16string data;
    int32_t split;
  } const raws[] = {{"the column itself", u"DATA", 1},
                    {"the column named anew", u"DATA PIXELS", 0}};
  for (const Raw &c : raws) {
    SCOPED_TRACE(c.name);
    fresh_stream();
    settings(2);
    Description raw{.columns = {u"OBJECTID", c.data},
                    .tables = {u"Q_BLOBS"},
                    .where = u"OBJECTID IN (4, 5)",
                    .by_clause = u"ORDER BY OBJECTID",
                    .raw_columns = 1};
    ASSERT_EQ(DB_stream_init_query_layer(stream_, raw.info(), nullptr, nullptr, nullptr), 0)
        << dbtest::utf8(conn()->xerr.message);
    EXPECT_EQ(stream_->blob_split, c.split) << dbtest::utf8(prepared_sql());
    describe(2);
    ASSERT_EQ(DB_stream_execute_query(stream_, 0, 0, nullptr, nullptr), 0)
        << dbtest::utf8(stream_->extended_error.message);
    HostRow row(stream_);
    for (int id : {4, 5}) {
      SCOPED_TRACE(id);
      ASSERT_EQ(DB_stream_fetch_row(stream_, 0, row.values.data(), row.indicators.data(), nullptr,
                                    nullptr),
                0)
          << dbtest::utf8(stream_->extended_error.message);
      ASSERT_EQ(row.get<int32_t>(0), id);
      bool by_segments = false;
      if (c.split) {
        EXPECT_TRUE(S_same_bytes(read(row, 1, &by_segments), S_value(id, 0)));
        continue;
      }
      // Read whole by the main statement: the row's first piece, then the
      // rest by segments.
      std::string got = row.bytes(1);
      std::vector<char> buffer(kPiece);
      for (int calls = 0; calls < 10; calls++) {
        int32_t n = 0;
        ASSERT_EQ(DB_stream_get_blob_segment(stream_, 1, kPiece, &n, buffer.data()), 0);
        if (n == 0) break;
        got.append(buffer.data(), size_t(n));
      }
      EXPECT_TRUE(S_same_bytes(got, S_value(id, 0)));
    }
  }
}

}  // namespace
}  // namespace querytest
