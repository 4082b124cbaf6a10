// Oracle texts through the whole runtime: what the client sees for each.
// One row per text; add rows as the dialect grows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

struct TextCase {
  const char *name;
  const char *sql;
  int code;            // expected Oracle error, 0 for success
  const char *result;  // first value as text (success cases), null: not checked
};

class OciDialect : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("DIAL", "pw"); }
};

TEST_F(OciDialect, OracleTextsAndOutcomes) {
  Session s;
  ASSERT_EQ(s.logon("DIAL", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE dial_t (id NUMBER PRIMARY KEY, name VARCHAR2(20))");
  s.must("INSERT INTO dial_t VALUES (1, 'one')");
  s.must("CREATE SEQUENCE dial_seq");
  s.must("CREATE INDEX dial_ix ON dial_t (name)");
  const TextCase cases[] = {
      {"dual", "SELECT 1 FROM DUAL", 0, "1"},
      {"string_concat_null", "SELECT 'a' || NULL FROM DUAL", 0, "a"},
      {"number_concat", "SELECT 4 || ',' || 0 FROM DUAL", 0, "4,0"},
      {"nvl", "SELECT NVL(NULL, 'x') FROM DUAL", 0, "x"},
      {"number_text", "SELECT 0.5 FROM DUAL", 0, ".5"},
      {"count", "SELECT COUNT(*) FROM dial_t", 0, "1"},
      {"where_bindless", "SELECT name FROM dial_t WHERE id = 1", 0, "one"},
      {"user", "SELECT USER FROM DUAL", 0, "DIAL"},
      {"sequence", "SELECT dial_seq.NEXTVAL FROM DUAL", 0, "1"},
      {"rownum", "SELECT id FROM dial_t WHERE ROWNUM = 1", 0, "1"},
      {"no_such_table", "SELECT * FROM no_such_table", 942, nullptr},
      {"no_such_column", "SELECT no_col FROM dial_t", 904, nullptr},
      {"divide_by_zero", "SELECT 1/0 FROM DUAL", 1476, nullptr},
      {"invalid_number", "SELECT TO_NUMBER('x') FROM DUAL", 1722, nullptr},
      {"unique_violation", "INSERT INTO dial_t VALUES (1, 'dup')", 1, nullptr},
      {"existing_table", "CREATE TABLE dial_t (x NUMBER)", 955, nullptr},
      {"garbage", "SELEC 1 FROM DUAL", 900, nullptr},
      // The library's own texts on names of the wrong kind or count.
      {"drop sequence of a table", "DROP SEQUENCE dial_t", 2289, nullptr},
      {"rename missing constraint",
       "ALTER TABLE dial_t RENAME CONSTRAINT xml_indextags_pk TO xml_indextags_pk2", 23292,
       nullptr},
      {"too many values", "INSERT INTO dial_t (id) VALUES (2, 'two')", 913, nullptr},
      {"not enough values", "INSERT INTO dial_t (id, name) VALUES (2)", 947, nullptr},
      {"number compared with date", "SELECT COUNT(*) FROM dial_t WHERE id = SYSDATE", 932, nullptr},
      // Accepted without effect only where nothing observable changes.
      {"session trace", "ALTER SESSION SET SQL_TRACE = TRUE", 0, nullptr},
      {"index storage", "ALTER INDEX dial_ix REBUILD COMPUTE STATISTICS NOLOGGING", 0, nullptr},
      {"unusable index", "ALTER INDEX dial_ix UNUSABLE", 3001, nullptr},
      {"rebuild index", "ALTER INDEX DIAL.dial_ix REBUILD", 0, nullptr},
      {"rebuild missing index", "ALTER INDEX nosuch REBUILD", 1418, nullptr},
      {"coalesce missing index", "ALTER INDEX nosuch COALESCE", 1418, nullptr},
      {"rebuild table as index", "ALTER INDEX dial_t REBUILD", 1418, nullptr},
      {"unknown session parameter", "ALTER SESSION SET NO_SUCH_PARAMETER = 1", 2248, nullptr},
      {"unimplemented nls value", "ALTER SESSION SET NLS_NUMERIC_CHARACTERS = ',.'", 3001, nullptr},
      {"date format", "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD'", 0, nullptr},
      {"time zone offset", "ALTER SESSION SET TIME_ZONE = '+02:00'", 0, nullptr},
      {"time zone used", "SELECT TO_CHAR(SYSTIMESTAMP, 'TZH:TZM') FROM DUAL", 0, "+02:00"},
      {"time zone region", "ALTER SESSION SET TIME_ZONE = 'Europe/Paris'", 0, nullptr},
      {"time zone unknown", "ALTER SESSION SET TIME_ZONE = 'Nowhere/Never'", 1882, nullptr},
      {"to_char of text", "SELECT TO_CHAR(name) FROM dial_t", 0, "one"},
      {"date format used", "SELECT TO_CHAR(TO_DATE('2020-01-02', 'YYYY-MM-DD')) FROM DUAL", 0,
       "2020-01-02"},
      // Functions, packages and views clients use.
      {"unistr", "SELECT UNISTR('a\\00e9\\\\b\\D83D\\DE00') FROM DUAL", 0,
       "a\xc3\xa9\\b\xf0\x9f\x98\x80"},
      {"unistr bad escape", "SELECT UNISTR('a\\x') FROM DUAL", 30186, nullptr},
      {"cast to raw", "SELECT RAWTOHEX(UTL_RAW.CAST_TO_RAW('ab\xc3\xa9')) FROM DUAL", 0,
       "6162C3A9"},
      {"cast to varchar2", "SELECT UTL_RAW.CAST_TO_VARCHAR2(HEXTORAW('6162')) FROM DUAL", 0, "ab"},
      {"service name", "SELECT SYS_CONTEXT('USERENV', 'SERVICE_NAME') FROM DUAL", 0, "SYS$USERS"},
      {"open cursors",
       "SELECT COUNT(*) FROM v$sesstat ss, v$statname sn WHERE ss.statistic# = sn.statistic# "
       "AND sn.name = 'opened cursors current' AND ss.sid = SYS_CONTEXT('USERENV', 'SID')",
       0, "1"},
      {"temporary lobs",
       "SELECT cache_lobs + nocache_lobs + abstract_lobs FROM v$temporary_lobs WHERE sid = "
       "SYS_CONTEXT('USERENV', 'SID')",
       0, "0"},
      {"length of char", "SELECT LENGTH(CAST('ab' AS CHAR(10))) FROM DUAL", 0, "10"},
      {"length of text", "SELECT LENGTH('ab  ') || LENGTH(12.5) FROM DUAL", 0, "44"},
      {"length of null", "SELECT NVL(TO_CHAR(LENGTH(NULL)), 'none') FROM DUAL", 0, "none"},
      {"xml element", "SELECT XMLElement(\"Emp\", 'x') FROM DUAL", 0, "<Emp>x</Emp>"},
      {"xml element named bare", "SELECT XMLElement(emp, 1 + 1) FROM DUAL", 0, "<EMP>2</EMP>"},
      {"global temporary table listed", "CREATE GLOBAL TEMPORARY TABLE dial_gtt (n NUMBER)", 0,
       nullptr},
      {"global temporary table object",
       "SELECT object_type FROM user_objects WHERE object_name = 'DIAL_GTT'", 0, "TABLE"},
  };
  for (const auto &c : cases) {
    if (c.code == 0 && c.result) {
      EXPECT_EQ(s.scalar(c.sql), c.result) << c.name;
      continue;
    }
    sword rc = s.exec(c.sql);
    if (c.code == 0) {
      EXPECT_EQ(rc, OCI_SUCCESS) << c.name << ": " << errtext(s.err);
    } else {
      EXPECT_EQ(rc, OCI_ERROR) << c.name;
      EXPECT_EQ(errcode(s.err), c.code) << c.name << ": " << errtext(s.err);
    }
  }
}

// The names a statement gives resolve only where Oracle would resolve
// them: the server's own routines, catalogues and schemas, its extensions'
// and the platform's helpers (as the server lists them) are names Oracle
// does not know (ORA-00904 a routine, ORA-00942 a table or view), however
// they are spelt and wherever they stand, and nothing of them runs: the
// session reads its literals as it did. The user's own objects of
// lower-case names stay.
TEST_F(OciDialect, TheServersOwnNamesAreUnknown) {
  Session s;
  ASSERT_EQ(s.logon("DIAL", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE \"low_t\" (\"x\" NUMBER)");
  s.must("INSERT INTO \"low_t\" VALUES (7)");
  const TextCase cases[] = {
      {"a setting",
       "SELECT \"set_config\"('standard_conforming_strings', 'off', 'false') FROM DUAL", 904,
       nullptr},
      {"a setting in a condition",
       "SELECT COUNT(*) FROM \"low_t\" WHERE \"set_config\"('search_path', 'public', 'false') "
       "IS NOT NULL",
       904, nullptr},
      {"a sleep in an ordering", "SELECT \"x\" FROM \"low_t\" ORDER BY \"pg_sleep\"(2)", 904,
       nullptr},
      {"a lock in a subquery",
       "SELECT COUNT(*) FROM DUAL WHERE 0 < (SELECT COUNT(*) FROM DUAL WHERE "
       "\"pg_advisory_lock\"(42) IS NOT NULL)",
       904, nullptr},
      {"the platform's routine", "SELECT \"oci_sys\".\"register_dynamic_sql\"('a', 'b') FROM DUAL",
       904, nullptr},
      {"an extension's routine", "SELECT \"public\".\"postgis_version\"() FROM DUAL", 904, nullptr},
      {"an extension's routine by the search path", "SELECT \"postgis_version\"() FROM DUAL", 904,
       nullptr},
      {"an extension's package", "SELECT \"dbms_random\".\"random\"() FROM DUAL", 904, nullptr},
      {"the platform's helper among Oracle's", "SELECT \"SYS\".\"unistr\"('a') FROM DUAL", 904,
       nullptr},
      {"a catalogue", "SELECT COUNT(*) FROM \"pg_catalog\".\"pg_stat_activity\"", 942, nullptr},
      {"a catalogue by the search path", "SELECT COUNT(*) FROM \"pg_class\"", 942, nullptr},
      {"the standard catalogue", "SELECT COUNT(*) FROM \"information_schema\".\"tables\"", 942,
       nullptr},
      {"an extension's table", "SELECT COUNT(*) FROM \"spatial_ref_sys\"", 942, nullptr},
      {"the platform's table", "SELECT COUNT(*) FROM \"oci_sys\".\"principals\"", 942, nullptr},
      {"a DML target", "DELETE FROM \"oci_sys\".\"principals\"", 942, nullptr},
      {"unquoted, as Oracle reads it", "SELECT COUNT(*) FROM pg_catalog.pg_class", 942, nullptr},
      {"a routine unquoted", "SELECT pg_sleep(1) FROM DUAL", 904, nullptr},
      {"a view's query", "CREATE VIEW dial_v AS SELECT \"version\"() v FROM DUAL", 904, nullptr},
      {"a block's call", "BEGIN \"pg_advisory_lock\"(42); END;", 6550, nullptr},
      {"a block's dynamic SQL",
       "DECLARE n NUMBER; BEGIN EXECUTE IMMEDIATE 'SELECT COUNT(*) FROM ' || '\"pg_class\"' INTO "
       "n; END;",
       942, nullptr},
      {"the user's own table of a lower-case name", "SELECT \"x\" FROM \"low_t\"", 0, "7"},
      {"literals read as before", "SELECT 'x\\' || '--' FROM DUAL", 0, "x\\--"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    if (c.code == 0) {
      EXPECT_EQ(s.scalar(c.sql), c.result);
      continue;
    }
    EXPECT_EQ(s.exec(c.sql), OCI_ERROR);
    EXPECT_EQ(errcode(s.err), c.code) << errtext(s.err);
  }
}

// DBMS_OUTPUT: lines a block puts once enabled come back one by one
// through GET_LINE's OUT binds, then status 1 with no line.
TEST_F(OciDialect, DbmsOutputLinesComeBackThroughGetLine) {
  Session s;
  ASSERT_EQ(s.logon("DIAL", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("BEGIN DBMS_OUTPUT.ENABLE(NULL); END;");
  s.must(
      "BEGIN DBMS_OUTPUT.PUT_LINE('first'); DBMS_OUTPUT.PUT('sec'); DBMS_OUTPUT.PUT_LINE('ond'); "
      "END;");
  OCIStmt *st = s.prepare("BEGIN DBMS_OUTPUT.GET_LINE(:line, :status); END;");
  char16_t line[64];
  ub2 len = 0;
  sb2 ind = 0;
  int status = -1;
  OCIBind *b = nullptr;
  const std::string l = s.text(":line"), t = s.text(":status");
  OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(l.data()), sb4(l.size()), line,
                sizeof line, SQLT_CHR, &ind, &len, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(t.data()), sb4(t.size()), &status,
                sizeof status, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  std::vector<std::string> got;
  for (int k = 0; k < 3; ++k) {
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    got.push_back(std::to_string(status) + ":" + (ind == -1 ? "<null>" : u8(line, len / 2)));
  }
  EXPECT_EQ(got, (std::vector<std::string>{"0:first", "0:second", "1:<null>"}));
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

}  // namespace
