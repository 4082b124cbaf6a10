// Against the real server: rewritten IN lists select the same rows as the
// literal lists; VARNUM and DATE values travel byte-exact; the release
// index is read; the index-name lookups bind names that carry quotes.
#include "db_access.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "conn_test_util.h"
#include "db_conn.h"
#include "db_ora_errors.h"
#include "oci_fault.h"
#include "qel_status.h"

namespace {

using DbConn = dbtest::Conn;
using conntest::narrow;
using conntest::w;
using dbtest::exec;
using dbtest::query_text;
using dbtest::utf8;

// GTEST_FAIL returns from the function it stands in, so this fits only functions that return void,
// such as a TEST body. The helpers below that return int take a connection that has already passed
// this check.
#define REQUIRE_LOGON(c) \
  if (!(c).ok()) GTEST_FAIL() << (c).why()

// A comma goes before each number but the first, so numbers(3) is "1,2,3" and numbers(0) is empty.
std::u16string numbers(int n) {
  std::u16string s;
  for (int i = 1; i <= n; i++) {
    std::string d = std::to_string(i);
    s += (i > 1 ? u"," : u"") + std::u16string(d.begin(), d.end());
  }
  return s;
}

// COUNT(*) of table under where, with the bind array's values bound by name.
int count_rows(DB_ConnectionRecord *conn, const std::u16string &where, int32_t n, int32_t *values,
               char **names) {
  // The clause is pasted in as it stands, so its placeholders must be the ones listed in names.
  // With n at 0 it holds none, and values and names are not read.
  std::u16string sql = u"SELECT COUNT(*) FROM CONN_IDS WHERE " + where;
  // No COUNT(*) can be -1, so a statement that fails before the fetch is not mistaken for one that
  // matched no rows.
  int count = -1;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = n;
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // The first failing step ends the loop and skips the steps after it, but the statement is still
  // freed. The error text stays readable after that because it is kept in the connection, not in
  // the statement.
  for (int32_t i = 0; rc == 0 && i < n; i++)
    rc = db_sda_bind_by_name(&sda, names[i], &values[i], sizeof(int32_t), SQLT_INT, nullptr,
                             nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, &count, sizeof count, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  EXPECT_EQ(rc, 0) << utf8(sql) << ": ORA-" << conn->xerr.dbms_error << " "
                   << utf8(conn->xerr.message);
  return count;
}

// Each clause goes through the rewriter and is then run with the binds it produced. The row count
// shows that the meaning is kept, and the bind count shows whether a rewrite took place.
TEST(DbBindArrays, RewrittenInListsSelectTheSameRows) {
  DbConn conn;
  REQUIRE_LOGON(conn);
  ASSERT_EQ(exec(conn.get(), u"CREATE TABLE CONN_IDS (ID NUMBER(10) NOT NULL, NAME VARCHAR2(20))"),
            0);
  // IDs run from 1 to 1200, more than the longest list below. A clause whose filter was lost would
  // therefore count 1200 rows and not pass for the thousand case.
  std::vector<int32_t> ids(1200);
  for (int i = 0; i < 1200; i++) ids[i] = i + 1;
  DB_SDA_DEF sda;
  db_sda_init(conn.get(), &sda);
  sda.nbind_cols = 1;
  // NAME is left out and so is NULL in each row, which lets the "AND NAME IS NULL" case keep its
  // three matches.
  ASSERT_EQ(db_sda_prepare_stmt(&sda, u"INSERT INTO CONN_IDS (ID) VALUES (:id)"), 0);
  ASSERT_EQ(db_sda_bind_array_by_name(&sda, ":id", ids.data(), sizeof(int32_t), SQLT_INT, nullptr,
                                      nullptr, 0, nullptr, 0, nullptr),
            0);
  // One execution takes the 1200 array elements as 1200 rows.
  ASSERT_EQ(db_sda_execute_stmt(&sda, 1200, DB_EXEC_COMMIT), 0);
  db_sda_free(&sda);

  struct Case {
    const char *name;
    std::u16string where;
    // Number of literals turned into placeholders, 0 where the clause must stay as written. It can
    // differ from expected: -4, 1300 and 12 give three binds, but only 12 is in the table.
    int32_t binds;
    int expected;
  } cases[] = {
      {"single", u"ID IN (7)", 1, 1},
      {"three and a tail", u"ID IN (1, 5,7) AND NAME IS NULL", 3, 3},
      {"thousand", u"ID IN (" + numbers(1000) + u")", 1000, 1000},
      {"negative and absent", u"ID IN (-4,1300,12)", 3, 1},
      {"quoted values left alone", u"ID IN ('7')", 0, 1},
      {"subquery left alone", u"ID IN (SELECT 3 FROM DUAL)", 0, 1},
  };
  for (const Case &c : cases) {
    int32_t n = 0, *values = nullptr;
    char **names = nullptr;
    SE_WCHAR *out = nullptr;
    // A failure here ends the test, while the checks that follow let the loop go on to release
    // what the rewriter handed out.
    ASSERT_EQ(db_gen_bind_string(c.where.c_str(), u"ID", &n, &values, &names, &out), 0) << c.name;
    EXPECT_EQ(n, c.binds) << c.name;
    // A null out means there is no rewritten text, so the clause is run in its first form.
    EXPECT_EQ(count_rows(conn.get(), out ? w(out) : c.where, n, values, names), c.expected)
        << c.name;
    free(out);
    // The count must still be the one the rewriter returned, since it tells how many names there
    // are to release.
    db_free_integer_bind_array(&values, names, n);
  }
  int32_t n = 0, *values = nullptr;
  char **names = nullptr;
  ASSERT_EQ(db_gen_integer_bind_array("", &n, &values, &names), 0);  // empty list: one 0
  // The single value 0 is bound as :s1 and matches no row, because the IDs start at 1. An empty
  // list thus still gives a valid statement that selects nothing.
  EXPECT_EQ(count_rows(conn.get(), u"ID IN (:s1)", n, values, names), 0);
  db_free_integer_bind_array(&values, names, n);
}

// Binds value into a NUMBER(20) column as VARNUM and reads it back as VARNUM
// and as text; the status.
int S_varnum_round_trip(DB_ConnectionRecord *conn, int k, const unsigned char *in,
                        unsigned char *out, SE_WCHAR *text, size_t text_bytes) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  int rc = db_sda_prepare_stmt(&sda, u"INSERT INTO CONN_NUMS (K, V) VALUES (:k, :v)");
  if (rc == 0) rc = db_sda_bind_by_name(&sda, ":k", &k, sizeof k, SQLT_INT, nullptr, nullptr);
  // The cast is needed because the bind call takes a non-const pointer; the buffer serves only as
  // input to the INSERT.
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":v", const_cast<unsigned char *>(in), DB_VARNUM_BYTES, SQLT_VNU,
                             nullptr, nullptr);
  // The row is read back over the same connection, and an Oracle session sees its own uncommitted
  // rows, so the SELECT does not depend on a commit.
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  db_sda_free(&sda);
  // The first statement is already freed here, so an early return leaks nothing and the same
  // structure can be set up again for the SELECT.
  if (rc != 0) return rc;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 1;
  sda.ndfn_cols = 2;
  // TO_CHAR gives the server's own reading of the number. An encoder and decoder that shared one
  // mistake would still agree on the bytes, but not on this text.
  rc = db_sda_prepare_stmt(&sda, u"SELECT V, TO_CHAR(V) FROM CONN_NUMS WHERE K = :k");
  if (rc == 0) rc = db_sda_bind_by_name(&sda, ":k", &k, sizeof k, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, out, DB_VARNUM_BYTES, SQLT_VNU, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, text, static_cast<sb4>(text_bytes), SQLT_STR, nullptr,
                              nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  return rc;
}

TEST(DbValues, VarnumTravelsByteExact) {
  DbConn conn;
  REQUIRE_LOGON(conn);
  ASSERT_EQ(exec(conn.get(), u"CREATE TABLE CONN_NUMS (K NUMBER(3), V NUMBER(20))"), 0);
  // The values cover zero, both signs, one and several base-100 digits, trailing zeros and both
  // ends of the 64-bit range. The ends have 19 digits and so fit NUMBER(20).
  const int64_t values[] = {0,         1,        -1, 99, -100, 12345, 1000000, 123456789012345678LL,
                            INT64_MAX, INT64_MIN};
  int k = 0;
  for (int64_t v : values) {
    unsigned char in[DB_VARNUM_BYTES] = {}, out[DB_VARNUM_BYTES] = {};
    db_int64_to_varnumber(v, in);
    SE_WCHAR text[48] = {};
    // The key goes up before each call, so each value has its own row and the SELECT finds exactly
    // one. The size passed for text is in bytes, not characters.
    int rc = S_varnum_round_trip(conn.get(), ++k, in, out, text, sizeof text);
    ASSERT_EQ(rc, 0) << v << ": ORA-" << conn->xerr.dbms_error << " " << utf8(conn->xerr.message);
    std::string decimal = std::to_string(v);
    EXPECT_EQ(w(text), std::u16string(decimal.begin(), decimal.end()));
    // The first byte of a VARNUM is the number of bytes after it, so only that many are compared.
    // For the value 1 the length is 2, and three bytes count in all.
    EXPECT_EQ(std::vector<unsigned char>(out, out + 1 + out[0]),
              std::vector<unsigned char>(in, in + 1 + in[0]))
        << v;
    int64_t back = 0;
    // This conversion reports success as 1, unlike the database calls here, which report it as 0.
    EXPECT_EQ(db_varnumber_to_int64(out, &back), 1);
    EXPECT_EQ(back, v);
  }
}

TEST(DbValues, DateTravelsByteExact) {
  DbConn conn;
  REQUIRE_LOGON(conn);
  ASSERT_EQ(exec(conn.get(), u"CREATE TABLE CONN_DATES (D DATE)"), 0);
  unsigned char fetched[DB_DATE_BYTES] = {};
  DB_SDA_DEF sda;
  db_sda_init(conn.get(), &sda);
  sda.ndfn_cols = 1;
  // This half checks the layout the server itself sends, with no conversion of ours involved; the
  // cases below check db_qel_date_to_dbms.
  int rc = db_sda_prepare_stmt(
      &sda, u"SELECT TO_DATE('2024-02-29 13:05:09','YYYY-MM-DD HH24:MI:SS') FROM DUAL");
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, fetched, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  ASSERT_EQ(rc, 0);
  // Oracle's seven-byte DATE stores century and year plus 100, and hour, minute and second plus 1,
  // so 13:05:09 is held as 14, 6, 10. Month and day are stored unchanged.
  const unsigned char expected[] = {0x78, 0x7C, 0x02, 0x1D, 0x0E, 0x06, 0x0A};
  EXPECT_EQ(std::vector<unsigned char>(fetched, fetched + 7),
            std::vector<unsigned char>(expected, expected + 7));

  struct Case {
    int year, mon, mday, hour, min, sec;
    const char16_t *text;
  } cases[] = {{1, 1, 1, 0, 0, 0, u"0001-01-01 00:00:00"},
               {9999, 12, 31, 23, 59, 59, u"9999-12-31 23:59:59"}};
  for (const Case &c : cases) {
    struct tm tm {};
    // struct tm counts years from 1900 and months from 0, so year 1 becomes -1899 and January
    // becomes 0. The converter has to cope with a negative tm_year.
    tm.tm_year = c.year - 1900;
    tm.tm_mon = c.mon - 1;
    tm.tm_mday = c.mday;
    tm.tm_hour = c.hour;
    tm.tm_min = c.min;
    tm.tm_sec = c.sec;
    unsigned char date[DB_DATE_BYTES];
    db_qel_date_to_dbms(&tm, date);
    db_sda_init(conn.get(), &sda);
    sda.nbind_cols = 1;
    rc = db_sda_prepare_stmt(&sda, u"INSERT INTO CONN_DATES (D) VALUES (:d)");
    if (rc == 0)
      rc = db_sda_bind_by_name(&sda, ":d", date, DB_DATE_BYTES, SQLT_DAT, nullptr, nullptr);
    if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    db_sda_free(&sda);
    EXPECT_EQ(rc, 0) << c.year << ": ORA-" << conn->xerr.dbms_error << " "
                     << utf8(conn->xerr.message);
    // EXTRACT yields a number, so the year is written without leading zeros. The two cases have
    // different years, so each query finds only its own row.
    std::string year = std::to_string(c.year);
    std::u16string select =
        u"SELECT TO_CHAR(D, 'YYYY-MM-DD HH24:MI:SS') FROM CONN_DATES WHERE "
        u"EXTRACT(YEAR FROM D) = " +
        std::u16string(year.begin(), year.end());
    EXPECT_EQ(query_text(conn.get(), select), c.text);
  }
}

TEST(DbDbms, ReleaseIndexOfTheServer) {
  DbConn conn;
  REQUIRE_LOGON(conn);
  int32_t release = 0;
  ASSERT_EQ(db_get_dbms_release(conn.get(), &release), 0)
      << "ORA-" << conn->xerr.dbms_error << " " << utf8(conn->xerr.message);
  // In the version table of dbms_properties_test.cpp, 13 stands for 10.1 and 0 for a version that
  // is not matched. Indexes start at 1, which is why the count itself is a valid upper bound.
  EXPECT_GE(release, 13);
  EXPECT_LE(release, DB_RELEASE_COUNT);
}

// The three index-name look-ups, each with a piece of its statement's text.
const struct {
  const char *name;
  int (*lookup)(DB_ConnectionRecord *, const SE_WCHAR *, const SE_WCHAR *, const SE_WCHAR *,
                SE_WCHAR *);
  // Given to the fault hooks to pick out the statement that is to fail. It must stay in step with
  // the SQL of the look-up, or the expected error never arises.
  const char *text;
} kIndexLookups[] = {{"index table", db_make_sqltype_sidx_table_name, "sdo_index_table"},
                     {"domain index", db_make_sqltype_sidx_name, "ai.index_type"},
                     {"unregistered index", db_make_noreg_native_sidx_name, "_SIDX"}};

TEST(DbNames, IndexLookupsBindNamesWithQuotes) {
  DbConn conn;
  REQUIRE_LOGON(conn);
  ASSERT_EQ(exec(conn.get(), u"CREATE TABLE CONN_PLAIN (AREA_SIZE NUMBER)"), 0);
  SE_WCHAR out[160] = u"untouched";
  ASSERT_EQ(db_make_noreg_native_sidx_name(conn.get(), nullptr, u"CONN_PLAIN", u"AREA_SIZE", out),
            0)
      << "ORA-" << conn->xerr.dbms_error << " " << utf8(conn->xerr.message);
  std::u16string name = w(out);
  // Only the ends of the name are fixed: the first six letters of the column with an underscore,
  // and the suffix. The part between them is not checked.
  EXPECT_EQ(name.substr(0, 7), u"AREA_S_");
  EXPECT_EQ(name.substr(name.size() - 7), u"_1_SIDX");
  // Pasted into the SQL text, the first name would make its condition true and the second would
  // comment out the rest. Bound as values they are just names that no table or column has, and so
  // are the double quotes of the third.
  struct Case {
    const char16_t *table, *column;
  } hostile[] = {{u"CONN_PLAIN' OR '1'='1", u"AREA_SIZE"},
                 {u"CONN_PLAIN", u"AREA_SIZE' --"},
                 {u"\"CONN_PLAIN\"", u"AREA_SIZE"}};
  for (const Case &c : hostile) {
    conntest::set(out, u"untouched");
    EXPECT_EQ(db_make_noreg_native_sidx_name(conn.get(), nullptr, c.table, c.column, out),
              DB_ORA_NO_DATA)
        << narrow(c.table) << " " << narrow(c.column);
    EXPECT_EQ(db_make_sqltype_sidx_name(conn.get(), u"ACCESS_U' OR 'A'='A", c.table, c.column, out),
              DB_ORA_NO_DATA)
        << narrow(c.table);
    EXPECT_EQ(w(out), u"untouched");
  }
  // No spatial index here: no row, or (where the spatial metadata view is
  // missing) a database failure recorded in the extended error.
  int rc =
      db_make_sqltype_sidx_table_name(conn.get(), u"ACCESS_U", u"CONN_PLAIN", u"AREA_SIZE", out);
  if (rc != DB_ORA_NO_DATA) {
    EXPECT_EQ(rc, SE_DB_IO_ERROR);
    EXPECT_EQ(conn->xerr.status, SE_DB_IO_ERROR);
    EXPECT_NE(conn->xerr.dbms_error, 0);
  }
  EXPECT_EQ(w(out), u"untouched");

  // A look-up the server refuses is -51 with its Oracle error recorded, the
  // buffer left as it was.
  for (const auto &r : kIndexLookups) {
    // Cleared for each look-up, so that an error left by the one before cannot satisfy the check
    // on dbms_error.
    conn->xerr = DB_ExtendedErrorRecord{};
    QELOCIExecuteFault(r.text, DB_ORA_INSUFFICIENT_PRIVILEGES);
    EXPECT_EQ(r.lookup(conn.get(), u"ACCESS_U", u"CONN_PLAIN", u"AREA_SIZE", out), SE_DB_IO_ERROR)
        << r.name;
    // The fault is disarmed before the remaining checks, so that it cannot reach a later
    // statement.
    QELOCIExecuteFault(nullptr, 0);
    EXPECT_EQ(conn->xerr.dbms_error, DB_ORA_INSUFFICIENT_PRIVILEGES) << r.name;
    EXPECT_EQ(w(out), u"untouched") << r.name;
  }
}

// A define or bind of a look-up that the client refuses is -51 with the
// client's Oracle error copied into the extended error, the buffer left as
// it was.
TEST(DbNames, ARefusedDefineOrBindOfALookupIsRecorded) {
  DbConn conn;
  REQUIRE_LOGON(conn);
  const struct {
    const char *name;
    void (*arm)(const char *, sb4);
    int ora;
  } faults[] = {{"define", QELOCIDefineTextFault, 1007}, {"bind", QELOCIBindFault, 1008}};
  for (const auto &l : kIndexLookups)
    for (const auto &f : faults) {
      // The checks sit in a double loop of three look-ups and two faults; the trace tells which of
      // the six pairs failed.
      SCOPED_TRACE(std::string(l.name) + ", refused " + f.name);
      SE_WCHAR out[160] = u"untouched";
      conn->xerr = DB_ExtendedErrorRecord{};
      f.arm(l.text, f.ora);
      EXPECT_EQ(l.lookup(conn.get(), u"ACCESS_U", u"CONN_PLAIN", u"AREA_SIZE", out),
                SE_DB_IO_ERROR);
      f.arm(nullptr, 0);
      EXPECT_EQ(conn->xerr.status, SE_DB_IO_ERROR);
      EXPECT_EQ(conn->xerr.dbms_error, f.ora);
      EXPECT_EQ(w(out), u"untouched");
    }
}

}  // namespace
