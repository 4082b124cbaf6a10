// Text bound where a DATE or TIMESTAMP value goes (a column of INSERT ...
// VALUES, UPDATE ... SET, a comparison, a PL/SQL DATE parameter) reads by
// the session's NLS_DATE_FORMAT and NLS_TIMESTAMP_FORMAT as Oracle reads it,
// on every execute path (one row, an array, RETURNING, a query, a block),
// and text that does not fit the model gets Oracle's errors.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

constexpr const char *kShown = "'YYYY-MM-DD HH24:MI:SS'";

class OciDateBinds : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("DATEBINDS", "pw"); }
  void SetUp() override {
    ASSERT_EQ(s.logon("DATEBINDS", "pw"), OCI_SUCCESS) << errtext(s.err);
    s.exec("DROP TABLE db_dates");
    s.must("CREATE TABLE db_dates (id NUMBER, d DATE, t TIMESTAMP, note VARCHAR2(40))");
    const int now = std::atoi(s.scalar("SELECT TO_CHAR(SYSDATE, 'YYYY') FROM dual").c_str());
    if (now < 2000 || now > 2049) GTEST_SKIP() << "the years below are for 2000-2049: " << now;
  }

  // Runs sql once per element of `rows` (an array execution when there are
  // several), each row's texts bound by position as SQLT_STR; with `out`,
  // one more bind by position (an OUT text: RETURNING or a query's first
  // column, fetched). The OCI status; *code the Oracle error.
  sword run(const std::string &sql, const std::vector<std::vector<std::string>> &rows,
            std::string *out = nullptr, int *code = nullptr) {
    constexpr size_t kWidth = 64;
    sword rc;
    OCIStmt *st = s.prepare(sql, &rc);
    EXPECT_EQ(rc, OCI_SUCCESS) << sql << ": " << errtext(s.err);
    const size_t n = rows[0].size(), iters = rows.size();
    std::vector<char> bufs(n * iters * kWidth, 0);
    for (size_t c = 0; c < n; ++c) {
      for (size_t r = 0; r < iters; ++r)
        std::strncpy(&bufs[(c * iters + r) * kWidth], rows[r][c].c_str(), kWidth - 1);
      OCIBind *b = nullptr;
      EXPECT_EQ(OCIBindByPos(st, &b, s.err, ub4(c + 1), &bufs[c * iters * kWidth], sb4(kWidth),
                             SQLT_STR, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
                OCI_SUCCESS);
    }
    char value[kWidth] = {};
    sb2 ind = 0;
    ub2 type = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, s.err);
    const bool query = type == OCI_STMT_SELECT;
    if (out && query) {
      OCIDefine *d = nullptr;
      OCIDefineByPos(st, &d, s.err, 1, value, sb4(kWidth), SQLT_STR, &ind, nullptr, nullptr,
                     OCI_DEFAULT);
    } else if (out) {
      OCIBind *b = nullptr;
      OCIBindByPos(st, &b, s.err, ub4(n + 1), value, sb4(kWidth), SQLT_STR, &ind, nullptr, nullptr,
                   0, nullptr, OCI_DEFAULT);
    }
    rc = OCIStmtExecute(s.svc, st, s.err, query ? 0 : ub4(iters), 0, nullptr, nullptr, OCI_DEFAULT);
    if (rc == OCI_SUCCESS && query && out)
      rc = OCIStmtFetch2(st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
    if (code) *code = rc == OCI_ERROR ? errcode(s.err) : 0;
    if (out) *out = ind < 0 ? "<null>" : value;
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return rc;
  }

  std::string date_of(int id) {
    return s.scalar(std::string("SELECT TO_CHAR(d, ") + kShown +
                    ") FROM db_dates WHERE id = " + std::to_string(id));
  }
  void date_format(const std::string &model) {
    s.must("ALTER SESSION SET NLS_DATE_FORMAT = '" + model + "'");
  }

  Session s{false};
};

// One row through INSERT ... VALUES with the date as text, read back; the
// server's own rule read '06-MAY-69' as 2069 and took the model's order of
// day and month only for the formats it knew.
TEST_F(OciDateBinds, TextIntoADateColumnReadsByTheSessionsModel) {
  struct Case {
    const char *model, *text;
    int error;         // 0: reads as `want`
    const char *want;  // YYYY-MM-DD HH24:MI:SS
  };
  const Case cases[] = {
      {"DD-MON-RR", "06-MAY-69", 0, "1969-05-06 00:00:00"},
      {"DD-MON-RR", "06-may-11", 0, "2011-05-06 00:00:00"},
      {"DD-MON-RR", "06-MAY-1955", 0, "1955-05-06 00:00:00"},
      {"DD/MM/YYYY", "01/02/1955", 0, "1955-02-01 00:00:00"},
      {"DD/MM/RR", "15/01/60", 0, "1960-01-15 00:00:00"},
      {"YYYY-MM-DD HH24:MI:SS", "1960-05-06 10:20:30", 0, "1960-05-06 10:20:30"},
      {"YYYY-MM-DD HH24:MI:SS", "1960-05-06", 0, "1960-05-06 00:00:00"},
      {"DD.MM.YYYY HH24:MI", "31.12.2023 23:30", 0, "2023-12-31 23:30:00"},
      {"DD-MON-RR", "06-XYZ-24", 1843, ""},
      {"DD-MON-RR", "x6-MAY-24", 1858, ""},
      {"DD-MON-RR", "06-MAY-", 1840, ""},
      {"DD/MM/YYYY", "15/13/2024", 1843, ""},
      {"DD/MM/YYYY", "32/01/2024", 1847, ""},
      {"YYYY-MM-DD", "2024-01-02 10:20:30", 1830, ""},
      {"YYYY-MM-DD HH24:MI:SS", "2024-01-02 25:00:00", 1850, ""},
  };
  int id = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.model) + " " + c.text);
    date_format(c.model);
    ++id;
    int code = 0;
    const sword rc = run("INSERT INTO db_dates (id, d) VALUES (:1, :2)",
                         {{std::to_string(id), c.text}}, nullptr, &code);
    if (c.error) {
      EXPECT_EQ(rc, OCI_ERROR);
      EXPECT_EQ(code, c.error) << errtext(s.err);
      EXPECT_EQ(s.count("SELECT count(*) FROM db_dates WHERE id = " + std::to_string(id)), 0);
      continue;
    }
    ASSERT_EQ(rc, OCI_SUCCESS) << errtext(s.err);
    EXPECT_EQ(date_of(id), c.want);
  }
}

// The same text in the other places a DATE takes it: UPDATE ... SET, a
// comparison in a query and in a DELETE, RETURNING the date as text, with
// the model changed by ALTER SESSION between executions of one text; a
// quoted "$2" and comments in the statement stay as written.
TEST_F(OciDateBinds, TextInUpdatesComparisonsAndReturning) {
  date_format("DD/MM/RR");
  ASSERT_EQ(run("INSERT INTO db_dates (id, d, note) VALUES (:1, :2, '$2 -- /* '' */')",
                {{"1", "07/06/55"}}),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(date_of(1), "1955-06-07 00:00:00");
  EXPECT_EQ(s.scalar("SELECT note FROM db_dates WHERE id = 1"), "$2 -- /* ' */");
  std::string got;
  ASSERT_EQ(run("SELECT id FROM db_dates WHERE d = :1", {{"07/06/55"}}, &got), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(got, "1");
  ASSERT_EQ(run("UPDATE db_dates SET d = :1 WHERE id = :2", {{"08/07/65", "1"}}), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(date_of(1), "1965-07-08 00:00:00");
  date_format("YYYY-MM-DD HH24:MI:SS");
  ASSERT_EQ(run("UPDATE db_dates SET d = :1 WHERE id = :2", {{"1966-01-02 03:04:05", "1"}}),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(date_of(1), "1966-01-02 03:04:05");
  ASSERT_EQ(run("SELECT count(*) FROM db_dates WHERE d BETWEEN :1 AND :2",
                {{"1966-01-02", "1966-01-03"}}, &got),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(got, "1");
  ASSERT_EQ(run("INSERT INTO db_dates (id, d) VALUES (:1, :2) RETURNING d INTO :3",
                {{"2", "1967-08-09 10:11:12"}}, &got),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(got, "1967-08-09 10:11:12");
  // A comparison's place is a DATE or a TIMESTAMP to the server: text that
  // neither model reads gets the date model's error.
  int code = 0;
  EXPECT_EQ(run("DELETE FROM db_dates WHERE d < :1", {{"1966-13-01"}}, nullptr, &code), OCI_ERROR);
  EXPECT_EQ(code, 1843) << errtext(s.err);
  date_format("DD-MON-RR");
  ASSERT_EQ(run("DELETE FROM db_dates WHERE d < :1", {{"02-JAN-67"}}), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(s.count("SELECT count(*) FROM db_dates"), 1);
  EXPECT_EQ(date_of(2), "1967-08-09 10:11:12");
}

// An array INSERT (the multi-row form) and an array UPDATE read every row's
// text by the model; a row that does not fit stops the array at its offset.
TEST_F(OciDateBinds, ArraysReadEveryRowByTheModel) {
  date_format("DD-MON-RR");
  ASSERT_EQ(run("INSERT INTO db_dates (id, d) VALUES (:1, :2)",
                {{"1", "01-JAN-50"}, {"2", "02-FEB-69"}, {"3", "03-MAR-49"}}),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(date_of(1), "1950-01-01 00:00:00");
  EXPECT_EQ(date_of(2), "1969-02-02 00:00:00");
  EXPECT_EQ(date_of(3), "2049-03-03 00:00:00");
  date_format("DD/MM/YYYY");
  ASSERT_EQ(
      run("UPDATE db_dates SET d = :1 WHERE id = :2", {{"05/06/1951", "1"}, {"07/08/1952", "2"}}),
      OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(date_of(1), "1951-06-05 00:00:00");
  EXPECT_EQ(date_of(2), "1952-08-07 00:00:00");
  int code = 0;
  EXPECT_EQ(run("INSERT INTO db_dates (id, d) VALUES (:1, :2)",
                {{"4", "01/01/1960"}, {"5", "01/13/1960"}, {"6", "02/01/1960"}}, nullptr, &code),
            OCI_ERROR);
  EXPECT_EQ(code, 1843) << errtext(s.err);
  ub4 offset = 99;
  OCIAttrGet(s.err, OCI_HTYPE_ERROR, &offset, nullptr, OCI_ATTR_DML_ROW_OFFSET, s.err);
  EXPECT_EQ(offset, 1u);
  EXPECT_EQ(date_of(4), "1960-01-01 00:00:00");
  EXPECT_EQ(s.count("SELECT count(*) FROM db_dates WHERE id > 4"), 0);
}

// TIMESTAMP columns read text by NLS_TIMESTAMP_FORMAT (the default reads
// fractions and AM/PM); a date compared with a TIMESTAMP place reads by
// NLS_DATE_FORMAT.
TEST_F(OciDateBinds, TextIntoATimestampColumnReadsByTheTimestampModel) {
  const auto stamp = [&](int id) {
    return s.scalar("SELECT TO_CHAR(t, 'YYYY-MM-DD HH24:MI:SS.FF3') FROM db_dates WHERE id = " +
                    std::to_string(id));
  };
  ASSERT_EQ(
      run("INSERT INTO db_dates (id, t) VALUES (:1, :2)", {{"1", "06-MAY-69 10.20.30.500000 PM"}}),
      OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(stamp(1), "1969-05-06 22:20:30.500");
  s.must("ALTER SESSION SET NLS_TIMESTAMP_FORMAT = 'DD/MM/RR HH24:MI:SS.FF'");
  ASSERT_EQ(run("INSERT INTO db_dates (id, t) VALUES (:1, :2)", {{"2", "07/08/55 01:02:03.25"}}),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(stamp(2), "1955-08-07 01:02:03.250");
  std::string got;
  ASSERT_EQ(run("SELECT id FROM db_dates WHERE t > :1", {{"01-JAN-60"}}, &got), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(got, "1");
}

// Literals in a DATE's place read by the model too (the server read them by
// its own rule): INSERT ... VALUES of one row and of an array, UPDATE ...
// SET, comparisons; the same literal in a VARCHAR2's place stays text.
TEST_F(OciDateBinds, LiteralsInADatesPlaceReadByTheSessionsModel) {
  date_format("DD-MON-RR");
  s.must("INSERT INTO db_dates (id, d, note) VALUES (1, '06-MAY-69', '06-MAY-69')");
  EXPECT_EQ(date_of(1), "1969-05-06 00:00:00");
  EXPECT_EQ(s.scalar("SELECT note FROM db_dates WHERE id = 1"), "06-MAY-69");
  EXPECT_EQ(s.count("SELECT count(*) FROM db_dates WHERE d = '06-MAY-69'"), 1);
  date_format("DD/MM/RR");
  s.must("UPDATE db_dates SET d = '07/06/55' WHERE id = 1");
  EXPECT_EQ(date_of(1), "1955-06-07 00:00:00");
  EXPECT_EQ(s.count("SELECT count(*) FROM db_dates WHERE d >= '07/06/55' AND note = '06-MAY-69'"),
            1);
  ASSERT_EQ(run("INSERT INTO db_dates (id, d) VALUES (:1, '01/02/60')", {{"2"}, {"3"}}),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(date_of(3), "1960-02-01 00:00:00");
  // A typed literal keeps its own form.
  s.must(
      "INSERT INTO db_dates (id, d, t) VALUES (4, DATE '2024-02-29', TIMESTAMP '1960-01-02 "
      "03:04:05')");
  EXPECT_EQ(date_of(4), "2024-02-29 00:00:00");
  EXPECT_EQ(s.exec("UPDATE db_dates SET d = '07/13/55' WHERE id = 1"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1843) << errtext(s.err);
}

// A PL/SQL DATE parameter given text reads it by the session's model, with
// Oracle's error for text that does not fit.
TEST_F(OciDateBinds, TextGivenToAPlsqlDateParameter) {
  s.must(
      "CREATE OR REPLACE PROCEDURE db_put_date (p_id IN NUMBER, p_d IN DATE) IS BEGIN "
      "INSERT INTO db_dates (id, d) VALUES (p_id, p_d); END;");
  ASSERT_EQ(run("BEGIN db_put_date(:1, :2); END;", {{"1", "06-MAY-69"}}), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(date_of(1), "1969-05-06 00:00:00");
  date_format("DD/MM/RR");
  ASSERT_EQ(run("BEGIN db_put_date(:1, :2); END;", {{"2", "15/01/60"}}), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(date_of(2), "1960-01-15 00:00:00");
  int code = 0;
  EXPECT_EQ(run("BEGIN db_put_date(:1, :2); END;", {{"3", "15/13/60"}}, nullptr, &code), OCI_ERROR);
  EXPECT_EQ(code, 1843) << errtext(s.err);
}

}  // namespace
