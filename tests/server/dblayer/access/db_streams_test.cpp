// The column describe and the stream record against the real local
// server: the type mapping over a table with every column type, NUMBER(38)
// values beyond 32 bits, the describe failures, whole-table describes, the
// LOB describe, and a stream close that frees prepared statements and
// drains pending BLOB pieces (the set-up: streams_db_fixture.h).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "access_internal.h"
#include "db_access.h"
#include "db_ora_errors.h"
#include "db_server_config.h"
#include "qel_status.h"
#include "streams_db_fixture.h"

namespace {

using streamstest::StreamsDb;

// Three describe arrays freed at scope end.
struct Described {
  // Starts at -1 so that a 0 after a failed describe is known to have been written by the call.
  int16_t count = -1;
  SE_COLUMN_DEFW *defs = nullptr;
  int32_t *sizes = nullptr;
  int32_t *types = nullptr;
  // free() accepts null, so a describe that failed before allocating needs no special case. The
  // object owns its arrays, which is why S_describe takes it by pointer.
  ~Described() {
    free(defs);
    free(sizes);
    free(types);
  }
  const SE_COLUMN_DEFW *find(const std::u16string &name, int *pos = nullptr) const {
    for (int i = 0; i < count; i++)
      if (name == defs[i].name) {
        if (pos) *pos = i;
        return &defs[i];
      }
    return nullptr;
  }
};

int S_describe(DB_ConnectionRecord *conn, const std::u16string &sql, Described *d) {
  return db_describe_sql_stmt(conn, sql.c_str(), 0, &d->count, &d->defs, &d->sizes, &d->types);
}

// Cuts each unit to one char, which suits the plain ASCII names and statements used in these
// traces.
std::string S_utf8(const std::u16string &s) { return std::string(s.begin(), s.end()); }

// Rows follow the table's column order, because SELECT * is compared by position. size and digits
// describe the column to callers, while define_size and define_type say how to fetch it. Text
// needs one more for the terminator: V30 has size 30 and define size 31. N52 fits a 4-byte float,
// but N82 with its 8 digits needs 8 bytes. R and BF get type 99 and a define of 0, as there is no
// mapping for them.
TEST_F(StreamsDb, TypeMappingOverEveryColumnType) {
  struct Expect {
    const char16_t *name;
    int32_t qel_type, size, digits, nullable, define_size, define_type;
  } expected[] = {
      {u"N4", 1, 4, 0, 0, 2, 3},
      {u"N10", 2, 10, 0, 1, 4, 3},
      {u"N38", 2, 10, 0, 1, 4, 3},
      {u"NUM", 4, 38, 10, 1, 8, 4},
      {u"F126", 4, 38, 0, 1, 8, 4},
      {u"N82", 4, 8, 2, 1, 8, 4},
      {u"N52", 3, 5, 2, 1, 4, 4},
      {u"V30", 5, 30, 0, 1, 31, 5},
      {u"NV20", 14, 20, 0, 1, 21, 5},
      {u"C3", 5, 3, 0, 1, 4, 5},
      {u"D", 7, 0, 0, 1, 7, 12},
      {u"TS", 7, 0, 0, 1, 7, 12},
      {u"TSTZ", 7, 0, 0, 1, 7, 12},
      {u"B", 6, 2147483647, 0, 1, 60000, 113},
      {u"CL", 13, 2147483647, 0, 1, 60000, 112},
      {u"NCL", 15, 2147483647, 0, 1, 60000, 112},
      {u"R", 99, 0, 0, 1, 0, 0},
      {u"LR", 6, 2147483647, 0, 1, 60000, 24},
      {u"BF", 99, 0, 0, 1, 0, 0},
  };
  Described d;
  ASSERT_EQ(S_describe(conn(), u"SELECT * FROM ALLTYPES", &d), 0);
  // A fatal check, since the loop below indexes the arrays by the expected count.
  ASSERT_EQ(d.count, static_cast<int16_t>(std::size(expected)));
  for (size_t i = 0; i < std::size(expected); i++) {
    const Expect &e = expected[i];
    SCOPED_TRACE(S_utf8(e.name));
    EXPECT_EQ(std::u16string(d.defs[i].name), e.name);
    EXPECT_EQ(d.defs[i].qel_type, e.qel_type);
    EXPECT_EQ(d.defs[i].size, e.size);
    EXPECT_EQ(d.defs[i].decimal_digits, e.digits);
    EXPECT_EQ(d.defs[i].nullable, e.nullable);
    EXPECT_EQ(d.sizes[i], e.define_size);
    EXPECT_EQ(d.types[i], e.define_type);
  }
}

// NUMBER(10,0) follows PRECISION10 and INT64TYPES; NUMBER(38,0) does not.
TEST_F(StreamsDb, IntegerSwitchesOnARealTable) {
  // With both switches off N10 is a 4-byte integer, with PRECISION10 alone an 8-byte double, and
  // with both on a 64-bit type fetched in 24 bytes. N38 stays at type 2 throughout.
  struct Case {
    int32_t precision10, int64;
    int32_t n10_type, n10_size, n10_define_type, n38_type;
  } cases[] = {{0, 0, 2, 4, 3, 2}, {1, 0, 4, 8, 4, 2}, {1, 1, 11, 24, 6, 2}};
  DB_ServerConfigRecord config{};
  // config is a local variable, so the connection's pointer to it must be cleared again before the
  // test ends.
  conn()->server_config = &config;
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.precision10 << "/" << c.int64);
    conn()->precision10 = c.precision10;
    config.INT64TYPES = c.int64;
    Described d;
    ASSERT_EQ(S_describe(conn(), u"SELECT N10, N38 FROM ALLTYPES", &d), 0);
    EXPECT_EQ(d.defs[0].qel_type, c.n10_type);
    EXPECT_EQ(d.sizes[0], c.n10_size);
    EXPECT_EQ(d.types[0], c.n10_define_type);
    EXPECT_EQ(d.defs[1].qel_type, c.n38_type);
  }
  conn()->server_config = nullptr;
}

// A NUMBER(38,0) is a 32-bit integer with a 4-byte integer define; a value
// beyond 32 bits fails its fetch (ORA-01455) instead of arriving cut.
TEST_F(StreamsDb, Number38BeyondThirtyTwoBitsIsNeverTruncated) {
  Described d;
  ASSERT_EQ(S_describe(conn(), u"SELECT ID FROM BIGIDS", &d), 0);
  ASSERT_EQ(d.defs[0].qel_type, DB_COLTYPE_INT32);
  DB_SDA_DEF sda;
  db_sda_init(conn(), &sda);
  sda.ndfn_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&sda, u"SELECT ID FROM BIGIDS ORDER BY ID"), 0);
  int32_t value = 0;
  sb2 ind = 0;
  // Size and type come straight from the describe, so this tests that the define it proposes
  // really works in a fetch.
  ASSERT_EQ(db_sda_define_by_pos(&sda, 1, &value, d.sizes[0], static_cast<ub2>(d.types[0]), &ind,
                                 nullptr, nullptr),
            0);
  ASSERT_EQ(db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN), 0);
  EXPECT_EQ(db_sda_fetch(&sda, 1), 0);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(db_sda_fetch(&sda, 1), 1455);
  // The literal is 2^40, whose low 32 bits are all 0, so a cut value would have left 0 in the
  // variable.
  EXPECT_NE(value, static_cast<int32_t>(1099511627776LL & 0xffffffff));
  db_sda_free(&sda);
}

TEST_F(StreamsDb, DescribeFailures) {
  struct Case {
    const char16_t *sql;
    int status;
    int32_t dbms_error;
  } cases[] = {
      {u"DELETE FROM BIGIDS", -112, 0},
      {u"SELECT * FROM NO_SUCH_TABLE", -37, DB_ORA_NO_TABLE},
      {u"SELECT NO_SUCH_COLUMN FROM BIGIDS", -38, DB_ORA_INVALID_IDENTIFIER},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(S_utf8(c.sql));
    // Without this the error left by the previous case could satisfy the checks below.
    db_clear_qel_error(conn());
    Described d;
    // The returned status names the cause (-37 for a missing table, -38 for an unknown column),
    // while the extended error holds the general I/O status and the server's own number. A
    // statement that is no query is refused with -112, and the server number is then not checked.
    EXPECT_EQ(S_describe(conn(), c.sql, &d), c.status);
    EXPECT_EQ(d.defs, nullptr);
    EXPECT_EQ(d.count, 0);
    if (c.dbms_error) {
      EXPECT_EQ(conn()->xerr.dbms_error, c.dbms_error);
      EXPECT_EQ(conn()->xerr.status, SE_DB_IO_ERROR);
    }
  }
}

// With a stream the failure goes to the stream's extended error.
TEST_F(StreamsDb, DescribeSelectThroughAStream) {
  DB_StreamRecord *s = nullptr;
  ASSERT_EQ(DB_stream_init(&s, conn(), nullptr, nullptr), 0);
  // Unlike db_describe_sql_stmt, which takes the text, db_describe_select works on a statement
  // that is already prepared.
  ASSERT_EQ(db_stream_prepare_stmt(s, &s->main_sda, u"SELECT N4, V30 FROM ALLTYPES"), 0);
  Described d;
  ASSERT_EQ(db_describe_select(conn(), s, &s->main_sda, &d.count, &d.defs, &d.sizes, &d.types), 0);
  EXPECT_EQ(d.count, 2);
  // There is one entry per column, 0 for a column that is no spatial object; with no such column
  // in the query, shape_column_index stays at -1.
  ASSERT_NE(s->column_udt_kinds, nullptr);
  EXPECT_EQ(s->column_udt_kinds[1], 0);
  EXPECT_EQ(s->shape_column_index, -1);
  // Cleared first so that the last check proves the failure was not written to the connection as
  // well.
  db_clear_qel_error(conn());
  // The prepare succeeds even with an unknown column; the error appears at the describe.
  ASSERT_EQ(db_stream_prepare_stmt(s, &s->main_sda, u"SELECT NOPE FROM ALLTYPES"), 0);
  Described bad;
  EXPECT_EQ(
      db_describe_select(conn(), s, &s->main_sda, &bad.count, &bad.defs, &bad.sizes, &bad.types),
      -38);
  EXPECT_EQ(s->extended_error.dbms_error, DB_ORA_INVALID_IDENTIFIER);
  EXPECT_EQ(conn()->xerr.dbms_error, 0);
  // DB_stream_free releases what the stream holds but not the record itself, which the test frees
  // separately.
  DB_stream_free(s);
  free(s);
}

// Unquoted names are found in either case, but "bigids" in quotes means a lower-case name, and no
// such table exists. A quote inside a name cannot be part of an identifier and is refused as a bad
// parameter.
TEST_F(StreamsDb, TableExistenceAndWholeTableDescribe) {
  struct Case {
    const char16_t *owner, *table;
    int status;
    int32_t is_view;
  } cases[] = {
      {u"ACCESS_U", u"ALLTYPES", 0, 0},
      {u"access_u", u"alltypes_v", 0, 1},
      {u"ACCESS_U", u"NO_SUCH_TABLE", SE_TABLE_NOEXIST, 0},
      {u"ACCESS_U", u"\"bigids\"", SE_TABLE_NOEXIST, 0},
      // Names are quoted identifiers, never SQL: no such table, and nothing dropped.
      {u"ACCESS_U", u"BIGIDS; DROP TABLE BIGIDS", SE_TABLE_NOEXIST, 0},
      {u"ACCESS_U", u"BIGIDS\" x", SE_INVALID_PARAM_VALUE, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(S_utf8(c.table));
    // Both outputs start at -1, so the checks cannot pass on leftover values.
    int32_t is_view = -1, id = -1;
    EXPECT_EQ(db_oci_verify_table_existence(conn(), c.owner, c.table, &is_view, &id), c.status);
    if (c.status == 0) {
      EXPECT_EQ(is_view, c.is_view);
      EXPECT_GT(id, 0);
    }
    if (c.status == SE_TABLE_NOEXIST) {
      EXPECT_EQ(conn()->xerr.dbms_error,
                DB_ORA_NO_OBJECT);  // the describe's "object does not exist"
    }
  }
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = -1, id = 0;
  ASSERT_EQ(
      db_oci_describe_all_columns(conn(), u"ACCESS_U", u"ALLTYPES", &cols, &count, &is_view, &id),
      0);
  // The same 19 columns that the type mapping test lists.
  ASSERT_EQ(count, 19);
  EXPECT_EQ(std::u16string(cols[0].name), u"N4");
  EXPECT_EQ(cols[0].nullable, 0);
  // Positions count from 0, so 8 is the ninth column; its data_size is the declared length of 20.
  EXPECT_EQ(cols[8].charset_form, 2);  // NV20
  EXPECT_EQ(cols[8].data_size, 20);
  EXPECT_EQ(is_view, 0);
  free(cols);
  // cols still holds the address just freed, so the null checked below shows that a failed
  // describe resets the caller's pointer.
  EXPECT_NE(db_oci_describe_all_columns(conn(), u"ACCESS_U", u"NOPE", &cols, &count, &is_view, &id),
            0);
  EXPECT_EQ(cols, nullptr);
}

TEST_F(StreamsDb, LobColumnsOfATable) {
  SE_COLUMN_DEFW defs[3] = {};
  // The lower-case name must still match column LR. The definitions need neither follow the
  // table's order nor cover all its columns.
  std::u16string(u"lr").copy(defs[0].name, 31);
  defs[0].qel_type = DB_COLTYPE_BLOB;
  std::u16string(u"B").copy(defs[1].name, 31);
  defs[1].qel_type = DB_COLTYPE_BLOB;
  std::u16string(u"CL").copy(defs[2].name, 31);
  defs[2].qel_type = DB_COLTYPE_CLOB;
  BLOBTYPE blob{};
  ASSERT_EQ(db_oci_describe_blob_types(conn(), &blob, u"ACCESS_U", u"ALLTYPES", defs, 3), 0);
  EXPECT_EQ(blob.described, 1);
  EXPECT_EQ(blob.column_types[0], DB_ORA_LONG_RAW);
  EXPECT_EQ(blob.column_types[1], 0);
  // LR is a LONG RAW and not a LOB, so it is marked in column_types but not counted. NCL is
  // counted although no definition names it.
  EXPECT_EQ(blob.lob_count, 3);  // B, CL and NCL
  ASSERT_NE(blob.lob_records, nullptr);
  // Position -1 marks a LOB column without a matching definition, here NCL.
  EXPECT_EQ(blob.lob_records[2].position, -1);
  // Described again for other definitions: no mark of the first describe
  // survives, and the old records go with the bind arrays they were given.
  ASSERT_EQ(db_LOB_alloc_bind_arrays(conn(), &blob.lob_records[1], 4), 0);
  ASSERT_EQ(db_LOB_alloc_bind_arrays(conn(), &blob.lob_records[2], 2), 0);
  // LR moves from entry 0 to entry 1, so its mark must move as well and the old one must go.
  SE_COLUMN_DEFW swapped[3] = {defs[1], defs[0], defs[2]};
  ASSERT_EQ(db_oci_describe_blob_types(conn(), &blob, u"ACCESS_U", u"ALLTYPES", swapped, 3), 0);
  EXPECT_EQ(blob.column_types[0], 0);
  EXPECT_EQ(blob.column_types[1], DB_ORA_LONG_RAW);
  EXPECT_EQ(blob.lob_count, 3);
  ASSERT_NE(blob.lob_records, nullptr);
  // A count of 0 shows that this is a new record, not the one given arrays above.
  EXPECT_EQ(blob.lob_records[1].locator_count, 0);
  db_BLOBTYPE_free(&blob);
  // The definitions name LOBs but the table has none: the result is a null record array, which
  // db_BLOBTYPE_free must accept.
  BLOBTYPE none{};
  ASSERT_EQ(db_oci_describe_blob_types(conn(), &none, u"ACCESS_U", u"BIGIDS", defs, 3), 0);
  EXPECT_EQ(none.lob_count, 0);
  EXPECT_EQ(none.lob_records, nullptr);
  db_BLOBTYPE_free(&none);
}

// Prepared statements of every kind the close frees are gone after it;
// the stream is usable again; pending LONG RAW pieces are drained.
TEST_F(StreamsDb, CloseFreesStatementsAndDrainsPieces) {
  std::vector<unsigned char> raw(70000, 0x5a);
  DB_SDA_DEF ins;
  db_sda_init(conn(), &ins);
  ins.nbind_cols = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&ins, u"INSERT INTO ALLTYPES (N4, LR) VALUES (2, :lr)"), 0);
  ASSERT_EQ(db_sda_bind_by_name(&ins, ":lr", raw.data(), static_cast<sb4>(raw.size()), SQLT_LBI,
                                nullptr, nullptr),
            0);
  ASSERT_EQ(db_sda_execute_stmt(&ins, 1, DB_EXEC_PLAIN), 0);
  db_sda_free(&ins);

  DB_StreamSettings settings{};
  settings.array_size = 10;
  DB_StreamRecord *s = nullptr;
  ASSERT_EQ(DB_stream_init(&s, conn(), nullptr, &settings), 0);
  DB_SDA_DEF *prepared[] = {&s->main_sda,     &s->main_sda_next[1], &s->work_sda[2],
                            &s->fifth_sda,    &s->feature_sda,      &s->spatial_sda,
                            &s->envelope_sda, &s->row_lock.sda,     &s->misc_cursor.sda};
  // This descriptor is tied to the connection by hand before the loop prepares a statement on it.
  db_sda_init(conn(), &s->misc_cursor.sda);
  for (DB_SDA_DEF *sda : prepared) ASSERT_EQ(db_sda_prepare_stmt(sda, u"SELECT 1 FROM DUAL"), 0);
  // The statements were prepared directly, so the marks that say these descriptors are in use have
  // to be set directly too.
  s->feature_sda_used = 1;
  s->row_lock.row_lock_sda_used = 1;
  s->misc_cursor.in_use = 1;

  s->blob_stmt_count = 1;
  // The array is handed to the stream, whose close must release it and clear the pointer.
  s->blob_stmts = static_cast<DB_BlobStatement *>(calloc(1, sizeof(DB_BlobStatement)));
  DB_BlobStatement &e = s->blob_stmts[0];
  db_sda_init(conn(), &e.sda);
  e.sda.ndfn_cols = 1;
  e.sda_in_use = 1;
  ASSERT_EQ(db_sda_prepare_stmt(&e.sda, u"SELECT LR FROM ALLTYPES WHERE N4 = 2"), 0);
  // With no buffer and length 0 the LONG RAW cannot be delivered, so the fetch stops at 99 with
  // its data still pending. The discard must read the value to its end and bring the status back
  // to 0.
  ASSERT_EQ(db_sda_define_by_pos(&e.sda, 1, nullptr, 0, SQLT_LBI, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(db_sda_execute_stmt(&e.sda, 0, DB_EXEC_PLAIN), 0);
  e.fetch_status = db_sda_fetch(&e.sda, 1);
  ASSERT_EQ(e.fetch_status, 99);
  EXPECT_EQ(S_fetch_and_discard_blobs(s), 0);
  EXPECT_EQ(e.fetch_status, 0);

  DB_stream_close(s, 0, 0);
  for (DB_SDA_DEF *sda : prepared) EXPECT_EQ(sda->stmthp, nullptr);
  EXPECT_EQ(s->blob_stmts, nullptr);
  EXPECT_EQ(s->misc_cursor.in_use, 0);
  // This statement is left open on purpose, so that DB_stream_free has one to release.
  ASSERT_EQ(db_sda_prepare_stmt(&s->main_sda, u"SELECT 1 FROM DUAL"), 0);  // reusable
  DB_stream_free(s);
  EXPECT_EQ(s->main_sda.stmthp, nullptr);
  // Closing a stream whose contents are already freed must be harmless; the record itself still
  // exists until the next line.
  DB_stream_close(s, 1, 1);
  free(s);
  // The row inserted above was not committed, so the rollback leaves ALLTYPES as it was for other
  // tests.
  db_rollback_ddlsql(conn());
}

}  // namespace
