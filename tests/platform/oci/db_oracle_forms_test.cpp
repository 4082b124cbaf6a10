// The library's own statement texts, and the statements that read back what
// they left, as Oracle answers them: dictionary texts as written (defaults,
// check conditions, view queries), a key's index keeping its name through a
// constraint rename, PL/SQL argument conversions, package collections of
// records, local subprograms, BULK COLLECT with FORALL, global temporary
// tables, interval and conversion functions, and Oracle's errors.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciOracleForms : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_user("FORMS", "pw");
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE VIEW TO FORMS");
  }
  void SetUp() override { ASSERT_EQ(s.logon("FORMS", "pw"), OCI_SUCCESS) << errtext(s.err); }

  // Rows of a query as "a|b|c" lines (NULL as <null>).
  std::vector<std::string> rows(const std::string &sql) {
    std::vector<std::string> out;
    sword rc;
    OCIStmt *st = s.prepare(sql, &rc);
    EXPECT_EQ(rc, OCI_SUCCESS) << sql << ": " << errtext(s.err);
    rc = OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
    EXPECT_EQ(rc, OCI_SUCCESS) << sql << ": " << errtext(s.err);
    ub4 n = 0;
    OCIAttrGet(st, OCI_HTYPE_STMT, &n, nullptr, OCI_ATTR_PARAM_COUNT, s.err);
    std::vector<std::vector<char16_t>> bufs(n, std::vector<char16_t>(2048));
    std::vector<sb2> inds(n);
    std::vector<ub2> lens(n);
    for (ub4 i = 0; i < n; ++i) {
      OCIDefine *d = nullptr;
      OCIDefineByPos(st, &d, s.err, i + 1, bufs[i].data(), sb4(bufs[i].size() * 2), SQLT_CHR,
                     &inds[i], &lens[i], nullptr, OCI_DEFAULT);
    }
    while (OCIStmtFetch2(st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS) {
      std::string line;
      for (ub4 i = 0; i < n; ++i)
        line += (i ? "|" : "") +
                (inds[i] < 0 ? std::string("<null>") : u8(bufs[i].data(), lens[i] / 2));
      out.push_back(line);
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return out;
  }

  // Binds of one statement by name: UTF-16 texts and 32-bit integers,
  // kept alive with the statement.
  struct Binds {
    Session &s;
    OCIStmt *st;
    std::vector<std::u16string> texts;
    std::vector<int> ints;
    std::vector<std::string> raws;
    std::vector<OCIDate> dates;
    std::vector<sb2> inds;
    Binds(Session &ses, OCIStmt *stmt) : s(ses), st(stmt) {
      texts.reserve(16);
      ints.reserve(16);
      raws.reserve(16);
      dates.reserve(16);
      inds.reserve(32);
    }
    void text(const std::string &name, const std::string &value, ub4 room = 512) {
      texts.push_back(u16(value));
      texts.back().resize(room / 2);
      by_name(name, texts.back().data(), sb4(room), SQLT_STR);
    }
    void integer(const std::string &name, int value) {
      ints.push_back(value);
      by_name(name, &ints.back(), sizeof(int), SQLT_INT);
    }
    void raw(const std::string &name, const std::string &bytes) {
      raws.push_back(bytes);
      by_name(name, raws.back().data(), sb4(raws.back().size()), SQLT_BIN);
    }
    void date(const std::string &name, const OCIDate &value) {
      dates.push_back(value);
      by_name(name, &dates.back(), sizeof(OCIDate), SQLT_ODT);
    }
    void by_name(const std::string &name, void *p, sb4 size, ub2 dty) {
      std::string n = s.text(name);
      inds.push_back(0);
      OCIBind *b = nullptr;
      ASSERT_EQ(
          OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(n.data()), sb4(n.size()),
                        p, size, dty, &inds.back(), nullptr, nullptr, 0, nullptr, OCI_DEFAULT),
          OCI_SUCCESS)
          << errtext(s.err);
    }
    std::string text_of(size_t k) const {
      const std::u16string &t = texts[k];
      return u8(t.data(), std::char_traits<char16_t>::length(t.data()));
    }
  };

  Session s;
};

// Table duplication's three reads (column defaults, check conditions, a
// view's text) give back the Oracle text as written, which the copies are
// made from: a copy table with the same defaults and check, a copy view.
TEST_F(OciOracleForms, DictionaryTextsReadBackAsWrittenAndMakeCopies) {
  s.must(
      "CREATE TABLE dup_src (id NUMBER(10) NOT NULL, created DATE DEFAULT SYSDATE, "
      "who VARCHAR2(30) DEFAULT USER, since DATE DEFAULT TO_DATE('2000-01-01','YYYY-MM-DD'), "
      "kind VARCHAR2(1) CHECK (kind IN ('A','B')), n NUMBER DEFAULT 0)");
  s.must(
      "CREATE TABLE dup_copy (id NUMBER(10) NOT NULL, created DATE, who VARCHAR2(30), "
      "since DATE, kind VARCHAR2(1), n NUMBER)");
  EXPECT_EQ(rows("SELECT column_name,data_default,default_length FROM user_tab_columns WHERE "
                 "table_name = 'DUP_SRC' AND default_length > 0 ORDER BY column_id"),
            (std::vector<std::string>{"CREATED|SYSDATE|7", "WHO|USER|4",
                                      "SINCE|TO_DATE('2000-01-01','YYYY-MM-DD')|34", "N|0|1"}));
  for (const std::string &r :
       rows("SELECT column_name,data_default,default_length FROM user_tab_columns WHERE "
            "table_name = 'DUP_SRC' AND default_length > 0")) {
    size_t a = r.find('|'), b = r.rfind('|');
    s.must("ALTER TABLE dup_copy MODIFY " + r.substr(0, a) + " DEFAULT " +
           r.substr(a + 1, b - a - 1));
  }
  std::vector<std::string> checks = rows(
      "SELECT search_condition,constraint_name FROM user_constraints WHERE table_name = "
      "'DUP_SRC' AND owner = USER AND constraint_type = 'C' AND status = 'ENABLED'");
  ASSERT_EQ(checks.size(), 1u);
  EXPECT_EQ(checks[0].substr(0, checks[0].find('|')), "kind IN ('A','B')");
  s.must("ALTER TABLE dup_copy ADD CHECK (" + checks[0].substr(0, checks[0].find('|')) + ")");
  // The copy's own texts read back the same way.
  EXPECT_EQ(rows("SELECT data_default FROM user_tab_columns WHERE table_name = 'DUP_COPY' AND "
                 "column_name = 'SINCE'"),
            std::vector<std::string>{"TO_DATE('2000-01-01','YYYY-MM-DD')"});
  s.must("INSERT INTO dup_copy (id, kind) VALUES (1, 'A')");
  EXPECT_EQ(rows("SELECT who, TO_CHAR(since, 'YYYY-MM-DD'), n, CASE WHEN created IS NOT NULL "
                 "THEN 'set' END FROM dup_copy"),
            std::vector<std::string>{"FORMS|2000-01-01|0|set"});
  EXPECT_EQ(s.exec("INSERT INTO dup_copy (id, kind) VALUES (2, 'C')"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 2290) << errtext(s.err);

  // A view's text, read as the view reader reads it, makes the copy view.
  s.must(
      "CREATE VIEW dup_v AS SELECT id, kind FROM dup_src WHERE kind IN ('A', 'B') AND "
      "created > SYSDATE - 1");
  EXPECT_EQ(rows("SELECT text_length FROM all_views WHERE owner = 'FORMS' AND view_name = "
                 "'DUP_V'"),
            std::vector<std::string>{"79"});
  std::vector<std::string> text =
      rows("SELECT text FROM all_views WHERE owner = 'FORMS' AND view_name = 'DUP_V'");
  ASSERT_EQ(text.size(), 1u);
  EXPECT_EQ(text[0],
            "SELECT id, kind FROM dup_src WHERE kind IN ('A', 'B') AND created > SYSDATE "
            "- 1");
  s.must("CREATE VIEW dup_v2 AS " + text[0]);
  s.must("INSERT INTO dup_src (id, kind) VALUES (7, 'B')");
  EXPECT_EQ(s.count("SELECT count(*) FROM dup_v2"), 1);

  // A default given again reads as given.
  s.must("ALTER TABLE dup_src MODIFY n DEFAULT 5");
  EXPECT_EQ(rows("SELECT data_default FROM user_tab_columns WHERE table_name = 'DUP_SRC' AND "
                 "column_name = 'N'"),
            std::vector<std::string>{"5"});
}

// A view's "*" (or "t.*") is written out in *_VIEWS.TEXT as the columns it
// stood for when the view was made, as Oracle keeps it; the view keeps
// those columns after one is added to its table, and a view made again
// from the text has them too.
TEST_F(OciOracleForms, ViewsKeepTheColumnsTheirStarStoodFor) {
  s.must("CREATE TABLE star_src (id NUMBER, name VARCHAR2(10))");
  s.must("CREATE VIEW star_all AS select * from star_src WHERE id > 0");
  s.must("CREATE VIEW star_aliased AS SELECT s.*, 1 AS one FROM star_src s");
  s.must("CREATE VIEW star_inner AS SELECT id FROM (SELECT * FROM star_src)");
  EXPECT_EQ(rows("SELECT view_name, text, text_length FROM user_views WHERE view_name LIKE "
                 "'STAR%' ORDER BY view_name"),
            (std::vector<std::string>{
                "STAR_ALIASED|SELECT s.\"ID\",s.\"NAME\", 1 AS one FROM star_src s|48",
                "STAR_ALL|select \"ID\",\"NAME\" from star_src WHERE id > 0|45",
                "STAR_INNER|SELECT id FROM (SELECT * FROM star_src)|39"}));
  s.must("ALTER TABLE star_src ADD (extra NUMBER)");
  s.must("INSERT INTO star_src VALUES (1, 'one', 5)");
  for (const char *view : {"STAR_ALL", "STAR_ALIASED"}) {
    const std::string text =
        s.scalar(std::string("SELECT text FROM user_views WHERE view_name = '") + view + "'");
    s.must(std::string("CREATE VIEW ") + view + "_COPY AS " + text);
  }
  EXPECT_EQ(rows("SELECT table_name, column_name FROM user_tab_columns WHERE table_name IN "
                 "('STAR_ALL', 'STAR_ALL_COPY', 'STAR_ALIASED_COPY') ORDER BY table_name, "
                 "column_id"),
            (std::vector<std::string>{"STAR_ALIASED_COPY|ID", "STAR_ALIASED_COPY|NAME",
                                      "STAR_ALIASED_COPY|ONE", "STAR_ALL|ID", "STAR_ALL|NAME",
                                      "STAR_ALL_COPY|ID", "STAR_ALL_COPY|NAME"}));
  EXPECT_EQ(rows("SELECT * FROM star_all_copy"), std::vector<std::string>{"1|one"});
}

// Describe and the dictionary keep what the server does not: a RAW's
// length, an NCHAR's national form, the length of a cast.
TEST_F(OciOracleForms, DescribeSizesOfRawNcharAndCasts) {
  s.must("CREATE TABLE sizes (r RAW(30), nc NCHAR(5), c CHAR(10))");
  EXPECT_EQ(rows("SELECT column_name, data_type, data_length, char_used FROM user_tab_columns "
                 "WHERE table_name = 'SIZES' ORDER BY column_id"),
            (std::vector<std::string>{"R|RAW|30|<null>", "NC|NCHAR|10|C", "C|CHAR|10|B"}));
  sword rc;
  OCIStmt *st = s.prepare("SELECT r, nc, CAST(c AS VARCHAR2(1)) FROM sizes", &rc);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY),
            OCI_SUCCESS)
      << errtext(s.err);
  struct {
    ub2 type, size;
    ub1 form;
  } want[] = {{SQLT_BIN, 30, SQLCS_IMPLICIT}, {SQLT_AFC, 10, SQLCS_NCHAR}, {SQLT_CHR, 1, 0}};
  for (ub4 i = 0; i < 3; ++i) {
    OCIParam *p = nullptr;
    ASSERT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), i + 1),
              OCI_SUCCESS);
    ub2 type = 0, size = 0;
    ub1 form = 0;
    OCIAttrGet(p, OCI_DTYPE_PARAM, &type, nullptr, OCI_ATTR_DATA_TYPE, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &size, nullptr, OCI_ATTR_DATA_SIZE, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &form, nullptr, OCI_ATTR_CHARSET_FORM, s.err);
    EXPECT_EQ(type, want[i].type) << i;
    EXPECT_EQ(size, want[i].size) << i;
    if (want[i].form) {
      EXPECT_EQ(form, want[i].form) << i;
    }
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// The STATES upgrade renames the key constraint, then its index: the
// index keeps its own name in between, as in Oracle.
TEST_F(OciOracleForms, ConstraintRenameKeepsItsIndexName) {
  s.must(
      "CREATE TABLE states (state_id INTEGER, lineage_name INTEGER, CONSTRAINT states_uk "
      "UNIQUE (state_id, lineage_name))");
  s.must("ALTER TABLE states RENAME CONSTRAINT states_uk TO states_cuk");
  EXPECT_EQ(rows("SELECT constraint_name, index_name FROM user_constraints WHERE table_name = "
                 "'STATES'"),
            std::vector<std::string>{"STATES_CUK|STATES_UK"});
  EXPECT_EQ(rows("SELECT index_name FROM user_indexes WHERE table_name = 'STATES'"),
            std::vector<std::string>{"STATES_UK"});
  EXPECT_EQ(rows("SELECT DISTINCT index_name FROM user_ind_columns WHERE table_name = 'STATES'"),
            std::vector<std::string>{"STATES_UK"});
  s.must("ALTER INDEX states_uk RENAME TO states_cuk");
  EXPECT_EQ(rows("SELECT constraint_name, index_name FROM user_constraints WHERE table_name = "
                 "'STATES'"),
            std::vector<std::string>{"STATES_CUK|STATES_CUK"});
  // Statistics and DROP INDEX take the index's kept name too.
  s.must("CREATE TABLE states_old (state_id INTEGER, CONSTRAINT states_old_uk UNIQUE (state_id))");
  s.must("ALTER TABLE states_old RENAME CONSTRAINT states_old_uk TO states_old_cuk");
  s.must("BEGIN DBMS_STATS.GATHER_INDEX_STATS(USER, 'STATES_OLD_UK'); END;");
  EXPECT_EQ(s.exec("DROP INDEX states_old_uk"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 2429) << errtext(s.err);  // the key's index, as Oracle refuses it
  EXPECT_EQ(s.exec("DROP INDEX states_old_cuk"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1418) << errtext(s.err);
  s.must("CREATE INDEX states_old_ix ON states_old (state_id + 1)");
  s.must("DROP INDEX FORMS.states_old_ix");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_indexes WHERE table_name = 'STATES_OLD'"), 1);
  // The key still holds, under its new names.
  s.must("INSERT INTO states VALUES (1, 1)");
  EXPECT_EQ(s.exec("INSERT INTO states VALUES (1, 1)"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1) << errtext(s.err);
  // An index of no key renames as before; a missing one is ORA-01418.
  s.must("CREATE INDEX states_ix ON states (lineage_name)");
  s.must("ALTER INDEX states_ix RENAME TO states_ix2");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_indexes WHERE index_name = 'STATES_IX2'"), 1);
  EXPECT_EQ(s.exec("ALTER INDEX no_such_index RENAME TO other"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1418) << errtext(s.err);
  EXPECT_EQ(s.exec("DROP INDEX no_such_index"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1418) << errtext(s.err);
  EXPECT_EQ(s.exec("ALTER TABLE states ENABLE CONSTRAINT no_such"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 2430) << errtext(s.err);
  EXPECT_EQ(s.exec("ALTER TABLE states DISABLE CONSTRAINT no_such"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 2431) << errtext(s.err);
}

// A package procedure takes a string for a NUMBER parameter and a number
// for a VARCHAR2 one written as literals, as Oracle converts them; a bound
// string comes back from an OUT NVARCHAR2 parameter.
TEST_F(OciOracleForms, PlsqlArgumentsConvertAsOracleConverts) {
  s.must("CREATE TABLE conv_rows (n NUMBER, s VARCHAR2(20))");
  s.must(
      "CREATE OR REPLACE PACKAGE conv_pkg AS PROCEDURE put (n_in IN NUMBER, s_in IN VARCHAR2); "
      "PROCEDURE get (n_out OUT NUMBER, s_out OUT VARCHAR2); END conv_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY conv_pkg AS PROCEDURE put (n_in IN NUMBER, s_in IN "
      "VARCHAR2) IS BEGIN INSERT INTO conv_rows VALUES (n_in, s_in); END put; PROCEDURE get "
      "(n_out OUT NUMBER, s_out OUT VARCHAR2) IS BEGIN SELECT max(n), max(s) INTO n_out, s_out "
      "FROM conv_rows; END get; END conv_pkg;");
  s.must("BEGIN conv_pkg.put(42, 7); END;");
  s.must("BEGIN conv_pkg.put('5', 12.5); END;");
  EXPECT_EQ(rows("SELECT n, s FROM conv_rows ORDER BY n"),
            (std::vector<std::string>{"5|12.5", "42|7"}));
  // A string that is no number is ORA-06502 in PL/SQL (ORA-01722 in SQL).
  EXPECT_EQ(s.exec("BEGIN conv_pkg.put('x', 1); END;"), OCI_ERROR);
  EXPECT_TRUE(errcode(s.err) == 6502 || errcode(s.err) == 1722) << errtext(s.err);

  // A string bound straight to an OUT NVARCHAR2 parameter comes back (the
  // repository's version insert).
  s.must(
      "CREATE OR REPLACE PROCEDURE conv_name (name_in IN NVARCHAR2, name_out OUT NVARCHAR2) IS "
      "BEGIN name_out := name_in || '01'; END;");
  OCIStmt *st = s.prepare("BEGIN conv_name(:i, :o); END;");
  {
    Binds b(s, st);
    b.text(":i", "edit");
    b.text(":o", "", 64);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    EXPECT_EQ(b.text_of(1), "edit01");
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);

  // An NVARCHAR2 parameter meets an NVARCHAR2 column in a CASE (the layer
  // rename's update), given a bound string.
  s.must("CREATE TABLE conv_names (a NVARCHAR2(30), b NVARCHAR2(30))");
  s.must("INSERT INTO conv_names VALUES ('P', 'P')");
  s.must(
      "CREATE OR REPLACE PROCEDURE conv_rename (name_in IN NVARCHAR2) IS BEGIN UPDATE "
      "conv_names SET b = CASE WHEN a = b THEN name_in ELSE b END, a = name_in; END;");
  st = s.prepare("BEGIN conv_rename(:s); END;");
  {
    Binds b(s, st);
    b.text(":s", "Q");
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(rows("SELECT a, b FROM conv_names"), std::vector<std::string>{"Q|Q"});
}

// A bind passed straight to a procedure's or function's parameter takes the
// parameter's type, as Oracle converts it: a string to NUMBER (positional or
// named, of a package, a standalone or a schema-qualified procedure), an
// integer to VARCHAR2, OUT and IN OUT parameters of either type into a
// string bind; an overload is picked by the bind's type; text that is no
// number fails the call.
TEST_F(OciOracleForms, BindsPassedToParametersTakeTheParametersTypes) {
  s.must("CREATE TABLE bt_rows (tag VARCHAR2(20), n NUMBER, s VARCHAR2(40))");
  s.must(
      "CREATE OR REPLACE PACKAGE bt_pkg AS PROCEDURE put_n (tag IN VARCHAR2, n IN NUMBER); "
      "PROCEDURE put_s (tag IN VARCHAR2, s IN VARCHAR2); PROCEDURE get_s (s OUT VARCHAR2); "
      "PROCEDURE get_n (n OUT NUMBER); PROCEDURE twice (n IN OUT NUMBER); "
      "PROCEDURE over (tag IN VARCHAR2, n IN NUMBER); PROCEDURE over (tag IN VARCHAR2, s IN "
      "VARCHAR2); FUNCTION plus_one (n IN NUMBER) RETURN NUMBER; END bt_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY bt_pkg AS PROCEDURE put_n (tag IN VARCHAR2, n IN NUMBER) "
      "IS BEGIN INSERT INTO bt_rows VALUES (tag, n, NULL); END put_n; PROCEDURE put_s (tag IN "
      "VARCHAR2, s IN VARCHAR2) IS BEGIN INSERT INTO bt_rows VALUES (tag, NULL, s); END put_s; "
      "PROCEDURE get_s (s OUT VARCHAR2) IS BEGIN s := 'out text'; END get_s; PROCEDURE get_n (n "
      "OUT NUMBER) IS BEGIN n := 12.5; END get_n; PROCEDURE twice (n IN OUT NUMBER) IS BEGIN n := "
      "n * 2; END twice; PROCEDURE over (tag IN VARCHAR2, n IN NUMBER) IS BEGIN INSERT INTO "
      "bt_rows VALUES (tag, n, 'NUMBER'); END over; PROCEDURE over (tag IN VARCHAR2, s IN "
      "VARCHAR2) IS BEGIN INSERT INTO bt_rows VALUES (tag, NULL, 'VARCHAR2 ' || s); END over; "
      "FUNCTION plus_one (n IN NUMBER) RETURN NUMBER IS BEGIN RETURN n + 1; END plus_one; END "
      "bt_pkg;");
  s.must(
      "CREATE OR REPLACE PROCEDURE bt_put_n (tag IN VARCHAR2, n IN NUMBER) IS BEGIN INSERT INTO "
      "bt_rows VALUES (tag, n, NULL); END;");
  struct Case {
    const char *block;
    const char *text;  // the bind :v as this string; nullptr: as the integer 7
    const char *tag;   // the row the block writes; nullptr: :v comes back
    const char *want;  // "n|s" of the row, or the text of :v after two runs
  };
  const Case cases[] = {
      {"BEGIN bt_pkg.put_n('a', :v); END;", "42", "a", "42|<null>"},
      {"BEGIN bt_pkg.put_n(n => :v, tag => 'b'); END;", "-7.25", "b", "-7.25|<null>"},
      {"BEGIN bt_put_n('c', :v); END;", "1e3", "c", "1000|<null>"},
      {"BEGIN forms.bt_put_n('d', :v); END;", " 5 ", "d", "5|<null>"},
      {"BEGIN bt_pkg.put_s('e', :v); END;", nullptr, "e", "<null>|7"},
      {"BEGIN bt_pkg.get_s(:v); END;", "", nullptr, "out text"},
      {"BEGIN bt_pkg.get_n(:v); END;", "", nullptr, "12.5"},
      {"BEGIN bt_pkg.twice(:v); END;", "21", nullptr, "84"},
      {"BEGIN :v := bt_pkg.plus_one(:v); END;", "41", nullptr, "43"},
      {"BEGIN bt_pkg.over('f', :v); END;", "5", "f", "<null>|VARCHAR2 5"},
      {"BEGIN bt_pkg.over('g', :v); END;", nullptr, "g", "7|NUMBER"},
  };
  for (const Case &c : cases) {
    OCIStmt *st = s.prepare(c.block);
    Binds b(s, st);
    if (c.text)
      b.text(":v", c.text, 64);
    else
      b.integer(":v", 7);
    // Twice: the second execution reuses what the first learned.
    for (int run = 0; run < 2; ++run)
      ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
          << c.block << ": " << errtext(s.err);
    if (c.tag) {
      EXPECT_EQ(rows(std::string("SELECT n, s FROM bt_rows WHERE tag = '") + c.tag + "'"),
                (std::vector<std::string>{c.want, c.want}))
          << c.block;
    } else {
      EXPECT_EQ(b.text_of(0), c.want) << c.block;
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  // Text that is no number fails the call, and nothing is written.
  OCIStmt *st = s.prepare("BEGIN bt_pkg.put_n('x', :v); END;");
  {
    Binds b(s, st);
    b.text(":v", "12abc", 64);
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR);
    EXPECT_TRUE(errcode(s.err) == 6502 || errcode(s.err) == 1722) << errtext(s.err);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.count("SELECT count(*) FROM bt_rows WHERE tag = 'x'"), 0);
}

// Binds given to DATE, TIMESTAMP, RAW, BLOB and CLOB parameters convert as
// Oracle converts them: strings to dates and to raw bytes (as hex), raw
// bytes to strings (as hex), dates to timestamps and back, OUT parameters of
// these types into string binds.
TEST_F(OciOracleForms, BindsPassedToDateAndRawParametersTakeTheParametersTypes) {
  s.must("ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI:SS'");
  s.must("ALTER SESSION SET NLS_TIMESTAMP_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF3'");
  s.must("CREATE TABLE dt_rows (tag VARCHAR2(20), s VARCHAR2(80))");
  s.must(
      "CREATE OR REPLACE PACKAGE dt_pkg AS PROCEDURE put_d (tag IN VARCHAR2, d IN DATE); "
      "PROCEDURE put_t (tag IN VARCHAR2, t IN TIMESTAMP); PROCEDURE put_r (tag IN VARCHAR2, r IN "
      "RAW); PROCEDURE put_b (tag IN VARCHAR2, b IN BLOB); PROCEDURE put_c (tag IN VARCHAR2, c IN "
      "CLOB); PROCEDURE put_v (tag IN VARCHAR2, v IN VARCHAR2); PROCEDURE get_d (d OUT DATE); "
      "PROCEDURE get_t (t OUT TIMESTAMP); PROCEDURE get_r (r OUT RAW); PROCEDURE get_c (c OUT "
      "CLOB); PROCEDURE next_day (d IN OUT DATE); END dt_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY dt_pkg AS "
      "PROCEDURE put_d (tag IN VARCHAR2, d IN DATE) IS BEGIN INSERT INTO dt_rows VALUES (tag, "
      "TO_CHAR(d, 'YYYY-MM-DD HH24:MI:SS')); END put_d; "
      "PROCEDURE put_t (tag IN VARCHAR2, t IN TIMESTAMP) IS BEGIN INSERT INTO dt_rows VALUES "
      "(tag, TO_CHAR(t, 'YYYY-MM-DD HH24:MI:SS.FF3')); END put_t; "
      "PROCEDURE put_r (tag IN VARCHAR2, r IN RAW) IS BEGIN INSERT INTO dt_rows VALUES (tag, "
      "RAWTOHEX(r)); END put_r; "
      "PROCEDURE put_b (tag IN VARCHAR2, b IN BLOB) IS BEGIN INSERT INTO dt_rows VALUES (tag, "
      "RAWTOHEX(b)); END put_b; "
      "PROCEDURE put_c (tag IN VARCHAR2, c IN CLOB) IS BEGIN INSERT INTO dt_rows VALUES (tag, "
      "'clob ' || c); END put_c; "
      "PROCEDURE put_v (tag IN VARCHAR2, v IN VARCHAR2) IS BEGIN INSERT INTO dt_rows VALUES (tag, "
      "v); END put_v; "
      "PROCEDURE get_d (d OUT DATE) IS BEGIN d := TO_DATE('2024-02-29 13:14:15', 'YYYY-MM-DD "
      "HH24:MI:SS'); END get_d; "
      "PROCEDURE get_t (t OUT TIMESTAMP) IS BEGIN t := TO_TIMESTAMP('2024-02-29 13:14:15.250', "
      "'YYYY-MM-DD HH24:MI:SS.FF3'); END get_t; "
      "PROCEDURE get_r (r OUT RAW) IS BEGIN r := HEXTORAW('0AFF10'); END get_r; "
      "PROCEDURE get_c (c OUT CLOB) IS BEGIN c := 'clob text'; END get_c; "
      "PROCEDURE next_day (d IN OUT DATE) IS BEGIN d := d + 1; END next_day; END dt_pkg;");
  OCIDate od{};
  od.OCIDateYYYY = 2023;
  od.OCIDateMM = 12;
  od.OCIDateDD = 31;
  od.OCIDateTime.OCITimeHH = 23;
  od.OCIDateTime.OCITimeMI = 30;
  od.OCIDateTime.OCITimeSS = 5;
  enum Kind { Text, Raw, Date };
  struct Case {
    const char *block;
    Kind kind;
    const char *value;  // Text: the string; Raw: the bytes; Date: unused (od)
    const char *tag;    // the row the block writes; nullptr: :v comes back
    const char *want;   // the row's text, or :v's after two runs
  };
  const Case cases[] = {
      {"BEGIN dt_pkg.put_d('a', :v); END;", Text, "2024-01-15 10:11:12", "a",
       "2024-01-15 10:11:12"},
      {"BEGIN dt_pkg.put_t('b', :v); END;", Text, "2024-01-15 10:11:12.5", "b",
       "2024-01-15 10:11:12.500"},
      {"BEGIN dt_pkg.put_t('c', :v); END;", Date, nullptr, "c", "2023-12-31 23:30:05.000"},
      {"BEGIN dt_pkg.put_r('d', :v); END;", Text, "aff10", "d", "0AFF10"},
      {"BEGIN dt_pkg.put_r('e', :v); END;", Raw, "AB\x01", "e", "414201"},
      {"BEGIN dt_pkg.put_b('f', :v); END;", Raw, "\xff\x7f", "f", "FF7F"},
      {"BEGIN dt_pkg.put_c('g', :v); END;", Text, "text", "g", "clob text"},
      {"BEGIN dt_pkg.put_v('h', :v); END;", Raw, "AB", "h", "4142"},
      {"BEGIN dt_pkg.get_d(:v); END;", Text, "", nullptr, "2024-02-29 13:14:15"},
      {"BEGIN dt_pkg.get_t(:v); END;", Text, "", nullptr, "2024-02-29 13:14:15.250"},
      {"BEGIN dt_pkg.get_r(:v); END;", Text, "", nullptr, "0AFF10"},
      {"BEGIN dt_pkg.get_c(:v); END;", Text, "", nullptr, "clob text"},
      {"BEGIN dt_pkg.next_day(:v); END;", Text, "2024-02-28 08:00:00", nullptr,
       "2024-03-01 08:00:00"},
  };
  for (const Case &c : cases) {
    s.must("DELETE FROM dt_rows");
    OCIStmt *st = s.prepare(c.block);
    Binds b(s, st);
    if (c.kind == Text)
      b.text(":v", c.value, 64);
    else if (c.kind == Raw)
      b.raw(":v", c.value);
    else
      b.date(":v", od);
    // Twice: the second execution reuses what the first learned (an IN OUT
    // bind goes in again with what the first run gave back).
    for (int run = 0; run < 2; ++run)
      EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
          << c.block << ": " << errtext(s.err);
    if (c.tag)
      EXPECT_EQ(rows("SELECT s FROM dt_rows"), (std::vector<std::string>{c.want, c.want}))
          << c.block;
    else
      EXPECT_EQ(b.text_of(0), c.want) << c.block;
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  // An OCIDate through an IN OUT DATE parameter comes back a day later.
  OCIStmt *st = s.prepare("BEGIN dt_pkg.next_day(:v); END;");
  {
    Binds b(s, st);
    b.date(":v", od);
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    const OCIDate &d = b.dates[0];
    EXPECT_EQ(d.OCIDateYYYY * 10000 + d.OCIDateMM * 100 + d.OCIDateDD, 20240101);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  // Text that is no hex fails the call, and nothing is written.
  st = s.prepare("BEGIN dt_pkg.put_r('x', :v); END;");
  {
    Binds b(s, st);
    b.text(":v", "0g", 64);
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_ERROR);
    EXPECT_EQ(errcode(s.err), 6502) << errtext(s.err);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.count("SELECT count(*) FROM dt_rows WHERE tag = 'x'"), 0);

  // A date given to a VARCHAR2 parameter reads as the session's
  // NLS_DATE_FORMAT writes it: a date bind, and a date the block computes.
  s.must("ALTER SESSION SET NLS_DATE_FORMAT = 'DD.MM.YYYY HH24:MI'");
  s.must("DELETE FROM dt_rows");
  st = s.prepare("BEGIN dt_pkg.put_v('i', :v); END;");
  {
    Binds b(s, st);
    b.date(":v", od);
    for (int run = 0; run < 2; ++run)
      EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
          << errtext(s.err);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  s.must("BEGIN dt_pkg.put_v('j', TO_DATE('2024-01-15 10:11', 'YYYY-MM-DD HH24:MI')); END;");
  EXPECT_EQ(
      rows("SELECT tag || ' ' || s FROM dt_rows ORDER BY tag"),
      (std::vector<std::string>{"i 31.12.2023 23:30", "i 31.12.2023 23:30", "j 15.01.2024 10:11"}));
}

// Overloads taking NUMBER and VARCHAR2 in one place: an integer literal
// calls the NUMBER one, a string literal the VARCHAR2 one, as in Oracle; an
// integer literal still reaches a PLS_INTEGER parameter.
TEST_F(OciOracleForms, LiteralsPickTheOverloadOraclePicks) {
  s.must("CREATE TABLE ov_rows (tag VARCHAR2(20), s VARCHAR2(40))");
  s.must(
      "CREATE OR REPLACE PACKAGE ov_pkg AS PROCEDURE put (tag IN VARCHAR2, n IN NUMBER); "
      "PROCEDURE put (tag IN VARCHAR2, s IN VARCHAR2); FUNCTION f (n IN NUMBER) RETURN VARCHAR2; "
      "FUNCTION f (s IN VARCHAR2) RETURN VARCHAR2; PROCEDURE only_int (tag IN VARCHAR2, i IN "
      "PLS_INTEGER); END ov_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY ov_pkg AS "
      "PROCEDURE put (tag IN VARCHAR2, n IN NUMBER) IS BEGIN INSERT INTO ov_rows VALUES (tag, "
      "'NUMBER ' || n); END put; "
      "PROCEDURE put (tag IN VARCHAR2, s IN VARCHAR2) IS BEGIN INSERT INTO ov_rows VALUES (tag, "
      "'VARCHAR2 ' || s); END put; "
      "FUNCTION f (n IN NUMBER) RETURN VARCHAR2 IS BEGIN RETURN 'NUMBER ' || n; END f; "
      "FUNCTION f (s IN VARCHAR2) RETURN VARCHAR2 IS BEGIN RETURN 'VARCHAR2 ' || s; END f; "
      "PROCEDURE only_int (tag IN VARCHAR2, i IN PLS_INTEGER) IS BEGIN INSERT INTO ov_rows VALUES "
      "(tag, 'PLS_INTEGER ' || i); END only_int; END ov_pkg;");
  struct Case {
    const char *block;
    const char *tag;   // the row the block writes; nullptr: :v comes back
    const char *want;  // the row's text, or :v's
  };
  const Case cases[] = {
      {"BEGIN ov_pkg.put('a', 1); END;", "a", "NUMBER 1"},
      {"BEGIN ov_pkg.put('b', -3); END;", "b", "NUMBER -3"},
      {"BEGIN ov_pkg.put(n => 12, tag => 'c'); END;", "c", "NUMBER 12"},
      {"BEGIN ov_pkg.put('d', 'x'); END;", "d", "VARCHAR2 x"},
      {"BEGIN ov_pkg.put('e', 2.5); END;", "e", "NUMBER 2.5"},
      {"BEGIN ov_pkg.only_int('f', 4); END;", "f", "PLS_INTEGER 4"},
      {"BEGIN :v := ov_pkg.f(7); END;", nullptr, "NUMBER 7"},
      {"BEGIN :v := ov_pkg.f('7'); END;", nullptr, "VARCHAR2 7"},
      // Integer arithmetic is a NUMBER too, and so is a literal given to a
      // function inside a larger expression.
      {"BEGIN ov_pkg.put('g', 2 * (3 + 1) - 1); END;", "g", "NUMBER 7"},
      {"BEGIN :v := '<' || ov_pkg.f(8) || '>'; END;", nullptr, "<NUMBER 8>"},
      {"BEGIN IF ov_pkg.f(s => 'y') = 'VARCHAR2 y' THEN :v := ov_pkg.f(n => 1 + 1); END IF; END;",
       nullptr, "NUMBER 2"},
  };
  for (const Case &c : cases) {
    OCIStmt *st = s.prepare(c.block);
    Binds b(s, st);
    if (!c.tag) b.text(":v", "", 64);
    // Twice: the second execution reuses what the first learned.
    for (int run = 0; run < 2; ++run)
      EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
          << c.block << ": " << errtext(s.err);
    if (c.tag)
      EXPECT_EQ(rows(std::string("SELECT s FROM ov_rows WHERE tag = '") + c.tag + "'"),
                (std::vector<std::string>{c.want, c.want}))
          << c.block;
    else
      EXPECT_EQ(b.text_of(0), c.want) << c.block;
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

// The same calls inside stored units: a procedure calling the package's
// overloads, a package body calling its own, an integer literal to a
// PLS_INTEGER parameter and to a routine taking only VARCHAR2.
TEST_F(OciOracleForms, LiteralsInStoredUnitsPickTheOverloadOraclePicks) {
  s.must("CREATE TABLE ovs_rows (tag VARCHAR2(20), s VARCHAR2(40))");
  s.must(
      "CREATE OR REPLACE PACKAGE ovs_pkg AS PROCEDURE put (tag IN VARCHAR2, n IN NUMBER); "
      "PROCEDURE put (tag IN VARCHAR2, s IN VARCHAR2); FUNCTION f (n IN NUMBER) RETURN VARCHAR2; "
      "FUNCTION f (s IN VARCHAR2) RETURN VARCHAR2; PROCEDURE only_int (tag IN VARCHAR2, i IN "
      "PLS_INTEGER); PROCEDURE inner_calls; END ovs_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY ovs_pkg AS "
      "PROCEDURE put (tag IN VARCHAR2, n IN NUMBER) IS BEGIN INSERT INTO ovs_rows VALUES (tag, "
      "'NUMBER ' || n); END put; "
      "PROCEDURE put (tag IN VARCHAR2, s IN VARCHAR2) IS BEGIN INSERT INTO ovs_rows VALUES (tag, "
      "'VARCHAR2 ' || s); END put; "
      "FUNCTION f (n IN NUMBER) RETURN VARCHAR2 IS BEGIN RETURN 'NUMBER ' || n; END f; "
      "FUNCTION f (s IN VARCHAR2) RETURN VARCHAR2 IS BEGIN RETURN 'VARCHAR2 ' || s; END f; "
      "PROCEDURE only_int (tag IN VARCHAR2, i IN PLS_INTEGER) IS BEGIN INSERT INTO ovs_rows "
      "VALUES (tag, 'PLS_INTEGER ' || i); END only_int; "
      "PROCEDURE inner_calls IS BEGIN put('in1', 1); put(n => 2, tag => 'in2'); put('in3', 'x'); "
      "only_int('in4', 4); END inner_calls; END ovs_pkg;");
  s.must(
      "CREATE OR REPLACE PROCEDURE ovs_text (tag IN VARCHAR2, s IN VARCHAR2) IS BEGIN INSERT INTO "
      "ovs_rows VALUES (tag, 'TEXT ' || s); END;");
  s.must(
      "CREATE OR REPLACE PROCEDURE ovs_caller IS v VARCHAR2(40); BEGIN ovs_pkg.put('out1', 5); "
      "ovs_pkg.put('out2', -6); ovs_pkg.put('out3', 'y'); ovs_pkg.only_int('out4', 7); "
      "ovs_text('out5', 8); v := ovs_pkg.f(9); INSERT INTO ovs_rows VALUES ('out6', v); "
      "ovs_pkg.put('out7', 2 * 3 + 1); v := '<' || ovs_pkg.f(10 - 1) || '>'; "
      "INSERT INTO ovs_rows VALUES ('out8', v); INSERT INTO ovs_rows VALUES ('out9', "
      "ovs_pkg.f(3)); "
      "END;");
  s.must("BEGIN ovs_pkg.inner_calls; END;");
  s.must("BEGIN ovs_caller; END;");
  EXPECT_EQ(
      rows("SELECT tag || '=' || s FROM ovs_rows ORDER BY tag"),
      (std::vector<std::string>{
          "in1=NUMBER 1", "in2=NUMBER 2", "in3=VARCHAR2 x", "in4=PLS_INTEGER 4", "out1=NUMBER 5",
          "out2=NUMBER -6", "out3=VARCHAR2 y", "out4=PLS_INTEGER 7", "out5=TEXT 8", "out6=NUMBER 9",
          "out7=NUMBER 7", "out8=<NUMBER 9>", "out9=NUMBER 3"}));
}

// Units made before the routines they call (Oracle keeps such a caller
// invalid and compiles it again when it is next used): a procedure and a
// function calling a package and a procedure made after them, then the
// package's overloads changed under the same callers. Another user's
// procedure calling the package by its owner's name settles as well.
TEST_F(OciOracleForms, CallersMadeBeforeTheRoutinesTheyCall) {
  s.must("CREATE TABLE late_rows (tag VARCHAR2(20), s VARCHAR2(40))");
  s.must(
      "CREATE OR REPLACE PROCEDURE late_caller IS v VARCHAR2(40); BEGIN late_pkg.put('a', 5); "
      "late_pkg.put(n => 6, tag => 'b'); late_pkg.put('c', 'x'); v := late_pkg.f(7); "
      "INSERT INTO late_rows VALUES ('d', v); late_text('e', 8); END;");
  s.must(
      "CREATE OR REPLACE FUNCTION late_fn RETURN VARCHAR2 IS BEGIN RETURN late_pkg.f(2 * 3); "
      "END;");
  make_user("LATE_OTHER", "pw");
  {
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE PROCEDURE TO LATE_OTHER");
  }
  Session other;
  ASSERT_EQ(other.logon("LATE_OTHER", "pw"), OCI_SUCCESS) << errtext(other.err);
  other.must("CREATE OR REPLACE PROCEDURE other_caller IS BEGIN forms.late_pkg.put('o', 9); END;");

  s.must(
      "CREATE OR REPLACE PACKAGE late_pkg AS PROCEDURE put (tag IN VARCHAR2, n IN NUMBER); "
      "PROCEDURE put (tag IN VARCHAR2, s IN VARCHAR2); FUNCTION f (n IN NUMBER) RETURN VARCHAR2; "
      "FUNCTION f (s IN VARCHAR2) RETURN VARCHAR2; END late_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY late_pkg AS "
      "PROCEDURE put (tag IN VARCHAR2, n IN NUMBER) IS BEGIN INSERT INTO forms.late_rows VALUES "
      "(tag, 'NUMBER ' || n); END put; "
      "PROCEDURE put (tag IN VARCHAR2, s IN VARCHAR2) IS BEGIN INSERT INTO forms.late_rows VALUES "
      "(tag, 'VARCHAR2 ' || s); END put; "
      "FUNCTION f (n IN NUMBER) RETURN VARCHAR2 IS BEGIN RETURN 'NUMBER ' || n; END f; "
      "FUNCTION f (s IN VARCHAR2) RETURN VARCHAR2 IS BEGIN RETURN 'VARCHAR2 ' || s; END f; "
      "END late_pkg;");
  s.must(
      "CREATE OR REPLACE PROCEDURE late_text (tag IN VARCHAR2, s IN VARCHAR2) IS BEGIN INSERT "
      "INTO late_rows VALUES (tag, 'TEXT ' || s); END;");
  s.must("GRANT EXECUTE ON late_pkg TO late_other");

  s.must("BEGIN late_caller; END;");
  EXPECT_EQ(rows("SELECT late_fn() FROM dual"), (std::vector<std::string>{"NUMBER 6"}));
  other.must("BEGIN other_caller; END;");
  other.must("COMMIT");
  EXPECT_EQ(rows("SELECT tag || '=' || s FROM late_rows ORDER BY tag"),
            (std::vector<std::string>{"a=NUMBER 5", "b=NUMBER 6", "c=VARCHAR2 x", "d=NUMBER 7",
                                      "e=TEXT 8", "o=NUMBER 9"}));

  // The package made again with VARCHAR2 routines only (the parameters'
  // names kept): the same callers' integers now reach them as text.
  s.must("DELETE FROM late_rows");
  s.must("COMMIT");
  s.must(
      "CREATE OR REPLACE PACKAGE late_pkg AS PROCEDURE put (tag IN VARCHAR2, n IN VARCHAR2); "
      "FUNCTION f (n IN VARCHAR2) RETURN VARCHAR2; END late_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY late_pkg AS "
      "PROCEDURE put (tag IN VARCHAR2, n IN VARCHAR2) IS BEGIN INSERT INTO forms.late_rows VALUES "
      "(tag, 'VARCHAR2 ' || n); END put; "
      "FUNCTION f (n IN VARCHAR2) RETURN VARCHAR2 IS BEGIN RETURN 'VARCHAR2 ' || n; END f; "
      "END late_pkg;");
  s.must("BEGIN late_caller; END;");
  EXPECT_EQ(rows("SELECT late_fn() FROM dual"), (std::vector<std::string>{"VARCHAR2 6"}));
  EXPECT_EQ(rows("SELECT tag || '=' || s FROM late_rows ORDER BY tag"),
            (std::vector<std::string>{"a=VARCHAR2 5", "b=VARCHAR2 6", "c=VARCHAR2 x",
                                      "d=VARCHAR2 7", "e=TEXT 8"}));
}

// Another user's package and procedure, reached through EXECUTE grants and
// called by their owner's name: the binds take the parameters' types there
// too (the owner's name tells the server where to look), and the calls run
// with the owner's rights on the owner's table.
TEST_F(OciOracleForms, BindsPassedToAnotherUsersRoutinesTakeTheParametersTypes) {
  make_user("FORMS_OWNER", "pw");
  {
    Session o;
    ASSERT_EQ(o.logon("FORMS_OWNER", "pw"), OCI_SUCCESS) << errtext(o.err);
    o.must("CREATE TABLE og_rows (tag VARCHAR2(20), n NUMBER, d DATE)");
    o.must(
        "CREATE OR REPLACE PACKAGE og_pkg AS PROCEDURE put_n (tag IN VARCHAR2, n IN NUMBER); "
        "PROCEDURE put_d (tag IN VARCHAR2, d IN DATE); PROCEDURE get_n (n OUT NUMBER); END "
        "og_pkg;");
    o.must(
        "CREATE OR REPLACE PACKAGE BODY og_pkg AS PROCEDURE put_n (tag IN VARCHAR2, n IN NUMBER) "
        "IS BEGIN INSERT INTO og_rows VALUES (tag, n, NULL); END put_n; PROCEDURE put_d (tag IN "
        "VARCHAR2, d IN DATE) IS BEGIN INSERT INTO og_rows VALUES (tag, NULL, d); END put_d; "
        "PROCEDURE get_n (n OUT NUMBER) IS BEGIN SELECT count(*) INTO n FROM og_rows; END get_n; "
        "END og_pkg;");
    o.must(
        "CREATE OR REPLACE PROCEDURE og_put_n (tag IN VARCHAR2, n IN NUMBER) IS BEGIN INSERT INTO "
        "og_rows VALUES (tag, n, NULL); END;");
    o.must("GRANT EXECUTE ON og_pkg TO FORMS");
    o.must("GRANT EXECUTE ON og_put_n TO FORMS");
  }
  struct Case {
    const char *block;
    const char *text;  // the bind :v as this string; nullptr: as the integer 7
    const char *want;  // :v's text after the run; nullptr: unchanged
  };
  const Case cases[] = {
      {"BEGIN forms_owner.og_pkg.put_n('a', :v); END;", "42", nullptr},
      {"BEGIN forms_owner.og_pkg.put_d('b', :v); END;", "2024-01-15", nullptr},
      {"BEGIN forms_owner.og_put_n('c', :v); END;", " 5 ", nullptr},
      {"BEGIN forms_owner.og_pkg.get_n(:v); END;", "", "3"},
  };
  s.must("ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD'");
  for (const Case &c : cases) {
    OCIStmt *st = s.prepare(c.block);
    Binds b(s, st);
    b.text(":v", c.text, 64);
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << c.block << ": " << errtext(s.err);
    if (c.want) {
      EXPECT_EQ(b.text_of(0), c.want) << c.block;
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  s.must("COMMIT");
  Session o;
  ASSERT_EQ(o.logon("FORMS_OWNER", "pw"), OCI_SUCCESS) << errtext(o.err);
  EXPECT_EQ(o.count("SELECT count(*) FROM og_rows WHERE tag = 'a' AND n = 42"), 1);
  EXPECT_EQ(o.count("SELECT count(*) FROM og_rows WHERE tag = 'b' AND d = DATE '2024-01-15'"), 1);
  EXPECT_EQ(o.count("SELECT count(*) FROM og_rows WHERE tag = 'c' AND n = 5"), 1);
}

// The METADATA insert block: a package's collection of its own records,
// filled field by field and passed whole to the package.
TEST_F(OciOracleForms, MetadataRecordBlockFillsAPackageCollection) {
  s.must(
      "CREATE TABLE metadata (record_id INTEGER, object_name NVARCHAR2(160), object_owner "
      "NVARCHAR2(32), object_type INTEGER, class_name NVARCHAR2(32), property NVARCHAR2(32), "
      "prop_value NVARCHAR2(255), description NVARCHAR2(65), creation_date DATE)");
  s.must("CREATE OR REPLACE PACKAGE qel_util AS SE_SUCCESS CONSTANT INTEGER := 0; END qel_util;");
  s.must(
      "CREATE OR REPLACE PACKAGE metadata_util AS TYPE metadata_record_t IS RECORD (record_id "
      "INTEGER, object_name NVARCHAR2(160), object_owner NVARCHAR2(32), object_type INTEGER, "
      "class_name NVARCHAR2(32), property NVARCHAR2(32), prop_value NVARCHAR2(255), "
      "description NVARCHAR2(65), creation_date DATE); TYPE metadata_record_list_t IS TABLE OF "
      "metadata_record_t INDEX BY BINARY_INTEGER; PROCEDURE insert_metadata (metadata_list IN "
      "metadata_util.metadata_record_list_t); END metadata_util;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY metadata_util AS PROCEDURE insert_metadata "
      "(metadata_list IN metadata_util.metadata_record_list_t) IS BEGIN FOR i IN "
      "metadata_list.FIRST .. metadata_list.LAST LOOP INSERT INTO metadata VALUES "
      "(metadata_list(i).record_id, metadata_list(i).object_name, "
      "metadata_list(i).object_owner, metadata_list(i).object_type, "
      "metadata_list(i).class_name, metadata_list(i).property, metadata_list(i).prop_value, "
      "metadata_list(i).description, metadata_list(i).creation_date); END LOOP; END "
      "insert_metadata; END metadata_util;");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_errors WHERE name = 'METADATA_UTIL'"), 0);
  OCIStmt *st = s.prepare(
      "DECLARE metadata  FORMS.metadata_util.metadata_record_list_t; BEGIN /* Korvex plsql */ "
      "metadata(1).record_id := :record_id; metadata(1).object_name := :object_name; "
      "metadata(1).object_owner := :object_owner; metadata(1).object_type := :object_type; "
      "metadata(1).class_name := :class_name; metadata(1).description := :description; "
      "metadata(1).property := :property; metadata(1).prop_value := :prop_value; "
      "metadata(1).creation_date := SYSDATE; FORMS.metadata_util.insert_metadata (metadata); "
      ":sql_code := FORMS.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
      ":error_string := SQLERRM; END;");
  Binds b(s, st);
  b.integer(":record_id", 3);
  b.text(":object_name", "ROADS");
  b.text(":object_owner", "FORMS");
  b.integer(":object_type", 1);
  b.text(":class_name", "KEYWORD");
  b.text(":description", "roads");
  b.text(":property", "P");
  b.text(":prop_value", "V");
  b.integer(":sql_code", -1);
  b.text(":error_string", "", 1024);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(b.ints.back(), 0) << b.text_of(b.texts.size() - 1);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(rows("SELECT record_id, object_name, class_name, prop_value, CASE WHEN creation_date "
                 "IS NOT NULL THEN 'dated' END FROM metadata"),
            std::vector<std::string>{"3|ROADS|KEYWORD|V|dated"});
}

// The history copy block: a cursor's rows fetched in arrays of a limit
// (BULK COLLECT ... LIMIT) into a table of the cursor's %ROWTYPE, and
// inserted by position (FORALL ... VALUES rows(i)); the rows' values,
// NULLs and separators included, arrive unchanged.
TEST_F(OciOracleForms, HistoryCopyBlockBulkCollectsAndInsertsByPosition) {
  s.must("CREATE TABLE arch (a NUMBER, b VARCHAR2(10), c DATE)");
  s.must(
      "CREATE TABLE arch_h (a NUMBER, b VARCHAR2(10), c DATE, from_date DATE, to_date DATE, "
      "r INTEGER)");
  s.must("CREATE SEQUENCE r7");
  s.must("CREATE OR REPLACE PACKAGE qel_util AS SE_SUCCESS CONSTANT INTEGER := 0; END qel_util;");
  const char *values[] = {"1, 'a', NULL", "2, NULL, DATE '2020-01-02'", "3, 'c,\"x)', NULL",
                          "4, 'd', NULL", "5, 'e', NULL"};
  for (const char *v : values) s.must(std::string("INSERT INTO arch VALUES (") + v + ")");
  s.must("COMMIT");
  // The block as the library forms it (threshold, cursor, limit, target).
  const std::string cursor =
      "SELECT a,b,c,:archiving_time,TO_DATE('9999-12-31 23:59:59','YYYY-MM-DD "
      "HH24:MI:SS'),(r7.nextval) FROM (SELECT * FROM arch WHERE a > :source_lineage_name - "
      ":source_state_id)";
  OCIStmt *st = s.prepare(
      "DECLARE counter INTEGER DEFAULT 0;auto_commit INTEGER DEFAULT 3; CURSOR archiving_cursor "
      "IS " +
      cursor +
      "; type t_history_record is table of archiving_cursor%ROWTYPE; history_record "
      "t_history_record; BEGIN /* Korvex plsql */ IF auto_commit = 0 THEN auto_commit := 1000; "
      "END IF; OPEN archiving_cursor; LOOP FETCH  archiving_cursor BULK COLLECT INTO "
      "history_record LIMIT 2; counter := history_record.count + counter; FORALL i IN "
      "history_record.first..history_record.last INSERT INTO arch_h VALUES history_record(i); IF "
      "counter >= auto_commit THEN COMMIT; counter := 0; END IF; EXIT WHEN "
      "archiving_cursor%NOTFOUND; END LOOP; IF counter > 0 THEN COMMIT; END IF; CLOSE "
      "archiving_cursor;:sql_code := FORMS.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN "
      ":sql_code := SQLCODE; :error_string := SQLERRM; END;");
  Binds b(s, st);
  unsigned char moment[7] = {120, 124, 6, 1, 13, 1, 1};  // 2024-06-01 12:00:00
  b.by_name(":archiving_time", moment, 7, SQLT_DAT);
  b.integer(":source_lineage_name", 1);
  b.integer(":source_state_id", 1);
  b.integer(":sql_code", -1);
  b.text(":error_string", "", 1024);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(b.ints.back(), 0) << b.text_of(0);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(rows("SELECT a, b, TO_CHAR(c, 'YYYY-MM-DD'), TO_CHAR(from_date, 'YYYY-MM-DD HH24'), "
                 "TO_CHAR(to_date, 'YYYY'), r FROM arch_h ORDER BY a"),
            (std::vector<std::string>{
                "1|a|<null>|2024-06-01 12|9999|1", "2|<null>|2020-01-02|2024-06-01 12|9999|2",
                "3|c,\"x)|<null>|2024-06-01 12|9999|3", "4|d|<null>|2024-06-01 12|9999|4",
                "5|e|<null>|2024-06-01 12|9999|5"}));
}

// Subprograms declared in an anonymous block: procedures and functions,
// calling each other, with IN and OUT parameters.
TEST_F(OciOracleForms, LocalSubprogramsOfAnAnonymousBlock) {
  s.must("CREATE TABLE local_rows (n NUMBER, s VARCHAR2(20))");
  OCIStmt *st = s.prepare(
      "DECLARE total NUMBER := 0; "
      "FUNCTION twice (v IN NUMBER) RETURN NUMBER IS BEGIN RETURN v * 2; END twice; "
      "PROCEDURE put (v IN NUMBER, tag IN VARCHAR2) IS BEGIN INSERT INTO local_rows VALUES "
      "(twice(v), tag); END; "
      "PROCEDURE sum_up (result OUT NUMBER) IS BEGIN SELECT sum(n) INTO result FROM local_rows; "
      "END; "
      "BEGIN put(1, 'one'); put(:v, 'bound'); sum_up(total); :total := total; END;");
  Binds b(s, st);
  b.integer(":v", 20);
  b.integer(":total", 0);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(b.ints[1], 42);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(rows("SELECT n, s FROM local_rows ORDER BY n"),
            (std::vector<std::string>{"2|one", "40|bound"}));
}

// A global temporary table keeps its definition (listed with its duration)
// while each session has rows of its own; a DROP ends the definition.
TEST_F(OciOracleForms, GlobalTemporaryTablesKeepTheirDefinition) {
  s.must(
      "CREATE GLOBAL TEMPORARY TABLE QEL_UUID_TEMP$ (registration_id  INTEGER,globalid  "
      "CHAR(38)) ON COMMIT DELETE ROWS");
  s.must(
      "CREATE GLOBAL TEMPORARY TABLE keep_rows (a NUMBER, b VARCHAR2(5) DEFAULT 'x') ON "
      "COMMIT PRESERVE ROWS");
  EXPECT_EQ(
      rows("SELECT table_name, temporary, duration FROM user_tables WHERE temporary = 'Y' "
           "ORDER BY table_name"),
      (std::vector<std::string>{"KEEP_ROWS|Y|SYS$SESSION", "QEL_UUID_TEMP$|Y|SYS$TRANSACTION"}));
  s.must("INSERT INTO QEL_UUID_TEMP$ VALUES (1, 'g')");
  EXPECT_EQ(s.count("SELECT count(*) FROM QEL_UUID_TEMP$"), 1);
  s.must("COMMIT");
  EXPECT_EQ(s.count("SELECT count(*) FROM QEL_UUID_TEMP$"), 0);
  s.must("INSERT INTO keep_rows (a) VALUES (1)");
  s.must("COMMIT");
  EXPECT_EQ(rows("SELECT a, b FROM keep_rows"), std::vector<std::string>{"1|x"});
  {
    // Another session: the tables are there, without the first one's rows.
    Session other;
    ASSERT_EQ(other.logon("FORMS", "pw"), OCI_SUCCESS) << errtext(other.err);
    EXPECT_EQ(other.count("SELECT count(*) FROM keep_rows"), 0);
    other.must("INSERT INTO keep_rows (a) VALUES (2)");
    EXPECT_EQ(other.scalar("SELECT b FROM keep_rows WHERE a = 2"), "x");
    EXPECT_EQ(other.exec("CREATE GLOBAL TEMPORARY TABLE keep_rows (a NUMBER)"), OCI_ERROR);
    EXPECT_EQ(errcode(other.err), 955) << errtext(other.err);
  }
  {
    // A session's tables are made at their first use: inside a transaction
    // that is then rolled back, by a PL/SQL block, and again after the
    // rollback took them back.
    s.must("CREATE TABLE gtt_probe (n NUMBER)");
    Session other;
    ASSERT_EQ(other.logon("FORMS", "pw"), OCI_SUCCESS) << errtext(other.err);
    other.must("INSERT INTO gtt_probe VALUES (1)");  // a transaction is open
    other.must("INSERT INTO QEL_UUID_TEMP$ VALUES (2, 'h')");
    other.must("ROLLBACK");
    other.must("BEGIN INSERT INTO keep_rows (a) VALUES (3); END;");
    EXPECT_EQ(rows("SELECT a FROM keep_rows"), std::vector<std::string>{"1"});
    EXPECT_EQ(other.count("SELECT count(*) FROM keep_rows WHERE a = 3"), 1);
    EXPECT_EQ(other.count("SELECT count(*) FROM QEL_UUID_TEMP$"), 0);
    // A table that is no temporary one is still ORA-00942.
    EXPECT_EQ(other.exec("SELECT * FROM no_such_rows"), OCI_ERROR);
    EXPECT_EQ(errcode(other.err), 942) << errtext(other.err);
  }
  EXPECT_EQ(rows("SELECT a FROM keep_rows"), std::vector<std::string>{"1"});
  {
    // A session that made its tables already meets one another session
    // kept since (the GlobalID load's table, made by whichever connection
    // needs it first): in a transaction, again after a rollback took it
    // back, and in a query.
    Session early;
    ASSERT_EQ(early.logon("FORMS", "pw"), OCI_SUCCESS) << errtext(early.err);
    EXPECT_EQ(early.count("SELECT count(*) FROM keep_rows"), 0);
    s.must("CREATE GLOBAL TEMPORARY TABLE later_rows (n NUMBER) ON COMMIT PRESERVE ROWS");
    early.must("INSERT INTO gtt_probe VALUES (2)");
    early.must("INSERT INTO later_rows VALUES (5)");
    early.must("ROLLBACK");  // takes the session's new table back too
    EXPECT_EQ(early.count("SELECT count(*) FROM later_rows"), 0);
    early.must("INSERT INTO later_rows VALUES (6)");
    EXPECT_EQ(early.scalar("SELECT n FROM later_rows"), "6");
    EXPECT_EQ(rows("SELECT n FROM later_rows"), std::vector<std::string>{});
    EXPECT_EQ(early.exec("SELECT * FROM no_such_rows"), OCI_ERROR);
    EXPECT_EQ(errcode(early.err), 942) << errtext(early.err);
  }
  s.must("DROP TABLE later_rows");
  s.must("DROP TABLE keep_rows");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_tables WHERE table_name = 'KEEP_ROWS'"), 0);
}

// A global temporary table named with its owner, by its owner and by
// another user: the session's own rows in each, another user's table only
// after a grant (and again not after its revoke), a user's table of the
// same name apart from it, the rows after a rollback took the session's
// table back, and DROP and TRUNCATE through the qualified name.
TEST_F(OciOracleForms, GlobalTemporaryTablesNamedWithTheirOwner) {
  make_user("FORMS_PEER", "pw");
  s.exec("DROP TABLE FORMS.owned_rows");
  s.must("CREATE GLOBAL TEMPORARY TABLE FORMS.owned_rows (n NUMBER) ON COMMIT PRESERVE ROWS");
  s.must("INSERT INTO FORMS.owned_rows VALUES (1)");
  s.must("INSERT INTO owned_rows VALUES (2)");
  EXPECT_EQ(rows("SELECT n FROM FORMS.owned_rows ORDER BY n"),
            (std::vector<std::string>{"1", "2"}));
  s.must("BEGIN INSERT INTO FORMS.owned_rows VALUES (3); END;");
  EXPECT_EQ(s.count("SELECT count(*) FROM owned_rows"), 3);
  s.must("COMMIT");

  Session peer;
  ASSERT_EQ(peer.logon("FORMS_PEER", "pw"), OCI_SUCCESS) << errtext(peer.err);
  EXPECT_EQ(peer.exec("SELECT * FROM FORMS.owned_rows"), OCI_ERROR);
  EXPECT_EQ(errcode(peer.err), 942) << errtext(peer.err);
  s.must("GRANT SELECT, INSERT ON owned_rows TO FORMS_PEER");
  // The peer's own table of the same name stays apart from it.
  peer.must("CREATE GLOBAL TEMPORARY TABLE owned_rows (n NUMBER) ON COMMIT PRESERVE ROWS");
  peer.must("INSERT INTO owned_rows VALUES (100)");
  EXPECT_EQ(peer.count("SELECT count(*) FROM FORMS.owned_rows"), 0);
  peer.must("INSERT INTO FORMS.owned_rows VALUES (10)");
  peer.must("INSERT INTO FORMS_PEER.owned_rows VALUES (101)");
  EXPECT_EQ(peer.count("SELECT sum(n) FROM FORMS.owned_rows"), 10);
  EXPECT_EQ(peer.count("SELECT sum(n) FROM owned_rows"), 201);
  EXPECT_EQ(peer.count("SELECT sum(n) FROM FORMS_PEER.owned_rows"), 201);
  EXPECT_EQ(s.count("SELECT sum(n) FROM FORMS.owned_rows"), 6);
  peer.must("COMMIT");
  {
    // A transaction's first use, rolled back, takes the session's tables
    // back; the next statement has them again.
    Session again;
    ASSERT_EQ(again.logon("FORMS_PEER", "pw"), OCI_SUCCESS) << errtext(again.err);
    again.must("INSERT INTO FORMS.owned_rows VALUES (20)");
    again.must("ROLLBACK");
    again.must("INSERT INTO FORMS.owned_rows VALUES (21)");
    EXPECT_EQ(again.count("SELECT sum(n) FROM FORMS.owned_rows"), 21);
  }
  s.must("REVOKE SELECT, INSERT ON owned_rows FROM FORMS_PEER");
  // At once in the session that used it, in SQL and in a block; the peer's
  // own table of the name stays its own.
  for (const char *refused :
       {"SELECT * FROM FORMS.owned_rows", "INSERT INTO FORMS.owned_rows VALUES (11)",
        "BEGIN INSERT INTO FORMS.owned_rows VALUES (12); END;"}) {
    EXPECT_EQ(peer.exec(refused), OCI_ERROR) << refused;
    EXPECT_EQ(errcode(peer.err), 942) << refused << ": " << errtext(peer.err);
  }
  EXPECT_EQ(peer.count("SELECT sum(n) FROM owned_rows"), 201);
  s.must("GRANT SELECT ON owned_rows TO FORMS_PEER");
  EXPECT_EQ(peer.count("SELECT sum(n) FROM FORMS.owned_rows"), 10);
  // The refused statements never went out: they run as any other now.
  EXPECT_EQ(peer.exec("SELECT * FROM FORMS.owned_rows"), OCI_SUCCESS) << errtext(peer.err);
  s.must("REVOKE SELECT ON owned_rows FROM FORMS_PEER");
  {
    Session revoked;
    ASSERT_EQ(revoked.logon("FORMS_PEER", "pw"), OCI_SUCCESS) << errtext(revoked.err);
    EXPECT_EQ(revoked.exec("SELECT * FROM FORMS.owned_rows"), OCI_ERROR);
    EXPECT_EQ(errcode(revoked.err), 942) << errtext(revoked.err);
  }
  s.must("TRUNCATE TABLE FORMS.owned_rows");
  EXPECT_EQ(s.count("SELECT count(*) FROM owned_rows"), 0);
  peer.must("DROP TABLE FORMS_PEER.owned_rows");
  s.must("DROP TABLE FORMS.owned_rows");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_tables WHERE table_name = 'OWNED_ROWS'"), 0);
  Session later;
  ASSERT_EQ(later.logon("FORMS", "pw"), OCI_SUCCESS) << errtext(later.err);
  EXPECT_EQ(later.exec("SELECT * FROM FORMS.owned_rows"), OCI_ERROR);
  EXPECT_EQ(errcode(later.err), 942) << errtext(later.err);
}

// Stored units that name a global temporary table with its owner reach the
// calling session's rows: a package of the owner called by the owner's
// sessions and by another user's (each sees its own rows; the table's name
// in the caller's own statements still needs a grant), a trigger writing
// it, and a procedure made before the table. The owner still drops it.
TEST_F(OciOracleForms, StoredUnitsNamingATemporaryTableReachTheCallersRows) {
  make_user("FORMS_CALLER", "pw");
  s.exec("DROP TABLE FORMS.unit_rows");
  s.must(
      "CREATE OR REPLACE PROCEDURE unit_rows_count (n OUT NUMBER) IS BEGIN SELECT count(*) INTO "
      "n FROM FORMS.unit_rows; END;");
  s.must(
      "CREATE GLOBAL TEMPORARY TABLE unit_rows (n NUMBER, tag VARCHAR2(10) DEFAULT 'unit') ON "
      "COMMIT PRESERVE ROWS");
  s.must(
      "CREATE OR REPLACE PACKAGE unit_rows_pkg AS PROCEDURE put (v IN NUMBER); FUNCTION total "
      "RETURN NUMBER; END;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY unit_rows_pkg AS PROCEDURE put (v IN NUMBER) IS BEGIN "
      "INSERT INTO FORMS.unit_rows (n) VALUES (v); END; FUNCTION total RETURN NUMBER IS t "
      "NUMBER; BEGIN SELECT NVL(SUM(n), 0) INTO t FROM FORMS.unit_rows; RETURN t; END; END;");
  s.must("CREATE TABLE unit_src (n NUMBER)");
  s.must(
      "CREATE OR REPLACE TRIGGER unit_src_copy AFTER INSERT ON unit_src FOR EACH ROW BEGIN "
      "INSERT INTO FORMS.unit_rows (n, tag) VALUES (:new.n, 'trigger'); END;");
  for (const char *grant : {"GRANT EXECUTE ON unit_rows_pkg TO FORMS_CALLER",
                            "GRANT EXECUTE ON unit_rows_count TO FORMS_CALLER",
                            "GRANT INSERT ON unit_src TO FORMS_CALLER"})
    s.must(grant);
  const std::string total = "SELECT FORMS.unit_rows_pkg.total FROM dual";

  // The owner's session: the unit's rows are those its own statements see.
  s.must("BEGIN unit_rows_pkg.put(1); FORMS.unit_rows_pkg.put(2); END;");
  s.must("INSERT INTO unit_rows (n) VALUES (4)");
  EXPECT_EQ(s.scalar(total), "7");
  EXPECT_EQ(rows("SELECT tag, count(*) FROM FORMS.unit_rows GROUP BY tag"),
            std::vector<std::string>{"unit|3"});

  Session caller;
  ASSERT_EQ(caller.logon("FORMS_CALLER", "pw"), OCI_SUCCESS) << errtext(caller.err);
  EXPECT_EQ(caller.scalar(total), "0");
  caller.must("BEGIN FORMS.unit_rows_pkg.put(10); END;");
  caller.must("INSERT INTO FORMS.unit_src VALUES (100)");
  EXPECT_EQ(caller.scalar(total), "110");
  caller.must("COMMIT");
  EXPECT_EQ(caller.scalar(total), "110");
  EXPECT_EQ(caller.exec("SELECT * FROM FORMS.unit_rows"), OCI_ERROR);
  EXPECT_EQ(errcode(caller.err), 942) << errtext(caller.err);
  {
    OCIStmt *st = caller.prepare("BEGIN FORMS.unit_rows_count(:n); END;");
    Binds b(caller, st);
    b.integer(":n", -1);
    ASSERT_EQ(OCIStmtExecute(caller.svc, st, caller.err, 1, 0, nullptr, nullptr, OCI_DEFAULT),
              OCI_SUCCESS)
        << errtext(caller.err);
    EXPECT_EQ(b.ints[0], 2);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }

  // A second session of the owner starts empty; the first keeps its rows.
  Session again;
  ASSERT_EQ(again.logon("FORMS", "pw"), OCI_SUCCESS) << errtext(again.err);
  EXPECT_EQ(again.scalar(total), "0");
  again.must("INSERT INTO unit_src VALUES (1000)");
  EXPECT_EQ(again.scalar(total), "1000");
  EXPECT_EQ(again.count("SELECT count(*) FROM unit_rows WHERE tag = 'trigger'"), 1);
  EXPECT_EQ(s.scalar(total), "7");
  EXPECT_EQ(caller.scalar(total), "110");

  // The owner's session, which reached its table through the units, drops
  // it (the others' transactions ended first, as DDL waits for them).
  again.must("COMMIT");
  caller.must("COMMIT");
  s.must("DROP TABLE unit_rows");
  EXPECT_EQ(s.count("SELECT count(*) FROM user_tables WHERE table_name = 'UNIT_ROWS'"), 0);
  s.must("DROP TRIGGER unit_src_copy");
}

// Interval and conversion functions, exact powers, and character columns
// compared with numbers, as Oracle computes them.
TEST_F(OciOracleForms, IntervalConversionAndComparisonFunctions) {
  s.must(
      "CREATE TABLE ivals (ds INTERVAL DAY(3) TO SECOND(2), ym INTERVAL YEAR TO MONTH, "
      "code VARCHAR2(10))");
  s.must("INSERT INTO ivals VALUES (TO_DSINTERVAL('1 02:03:04.5'), TO_YMINTERVAL('1-2'), '10')");
  EXPECT_EQ(rows("SELECT ds, ym, NUMTODSINTERVAL(90, 'MINUTE'), NUMTOYMINTERVAL(30, 'MONTH') FROM "
                 "ivals"),
            std::vector<std::string>{"+001 02:03:04.50|+01-02|+00 01:30:00.000000|+02-06"});
  EXPECT_EQ(rows("SELECT POWER(3, 40), POWER(2, 100), TO_CHAR(TO_DATE(20240131, 'YYYYMMDD'), "
                 "'YYYY-MM-DD'), TO_CHAR(TO_TIMESTAMP_TZ('2024-01-02 03:04:05.25 +02:00', "
                 "'YYYY-MM-DD HH24:MI:SS.FF TZH:TZM'), 'YYYY-MM-DD') FROM dual"),
            std::vector<std::string>{
                "12157665459056928801|1267650600228229401496703205376|2024-01-31|2024-01-02"});
  // A character column compared with a number is read as a number.
  EXPECT_EQ(s.count("SELECT count(*) FROM ivals WHERE code = 10"), 1);
  EXPECT_EQ(s.count("SELECT count(*) FROM ivals WHERE code > 9"), 1);  // as text '10' < '9'
  EXPECT_EQ(s.count("SELECT count(*) FROM ivals WHERE code IN (1, 10)"), 1);
  EXPECT_EQ(s.count("SELECT count(*) FROM ivals WHERE code BETWEEN 9 AND 11"), 1);
  EXPECT_EQ(s.count("SELECT count(*) FROM ivals WHERE code = '10'"), 1);
  EXPECT_EQ(s.exec("SELECT TO_DSINTERVAL('x') FROM dual"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1867) << errtext(s.err);
  // Zoned timestamps fetched as text follow NLS_TIMESTAMP_TZ_FORMAT, in the
  // session's zone; a model of elements it cannot write is ORA-01821.
  s.must("ALTER SESSION SET TIME_ZONE = '+02:00'");
  s.must("ALTER SESSION SET NLS_TIMESTAMP_TZ_FORMAT = 'DD.MM.YYYY HH24:MI:SS.FF2 TZR'");
  EXPECT_EQ(s.scalar("SELECT TO_TIMESTAMP_TZ('2024-01-02 03:04:05.25 +02:00', 'YYYY-MM-DD "
                     "HH24:MI:SS.FF TZH:TZM') FROM dual"),
            "02.01.2024 03:04:05.25 +02:00");
  EXPECT_EQ(s.exec("ALTER SESSION SET NLS_TIMESTAMP_TZ_FORMAT = 'J'"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1821) << errtext(s.err);
}

// Fractional seconds of a datetime model: TO_TIMESTAMP keeps the fraction
// FF and FF1..FF9 read (seven to nine digits rounded to the microseconds a
// TIMESTAMP column holds), and TO_CHAR writes as many digits as the element
// asks; quoted text is no element.
TEST_F(OciOracleForms, FractionalSecondsOfDatetimeModels) {
  s.must("CREATE TABLE ts_frac (k NUMBER, t TIMESTAMP)");
  struct Read {
    const char *text, *model, *stored;
  };
  const Read reads[] = {
      {"2024-02-29 13:14:15.123", "YYYY-MM-DD HH24:MI:SS.FF", "2024-02-29 13:14:15.123000"},
      {"2024-02-29 13:14:15.123", "YYYY-MM-DD HH24:MI:SS.FF3", "2024-02-29 13:14:15.123000"},
      {"2024-02-29 13:14:15.5", "YYYY-MM-DD HH24:MI:SS.ff6", "2024-02-29 13:14:15.500000"},
      {"2024-02-29 13:14:15.123456", "YYYY-MM-DD HH24:MI:SS.FF", "2024-02-29 13:14:15.123456"},
      {"2024-02-29 13:14:15.123456789", "YYYY-MM-DD HH24:MI:SS.FF9", "2024-02-29 13:14:15.123457"},
      {"2024-02-29 13:14:15.1234561", "YYYY-MM-DD HH24:MI:SS.FF", "2024-02-29 13:14:15.123456"},
      {"2024-02-29 23:59:59.9999999", "YYYY-MM-DD HH24:MI:SS.FF", "2024-03-01 00:00:00.000000"},
      {"2024-02-29 13:14:15", "YYYY-MM-DD HH24:MI:SS", "2024-02-29 13:14:15.000000"},
      {"15.250 2024-02-29", "SS.FF YYYY-MM-DD", "2024-02-29 00:00:15.250000"},
      // A zone's daylight-saving gap does not move a TIMESTAMP.
      {"2024-03-31 02:30:00.75", "YYYY-MM-DD HH24:MI:SS.FF", "2024-03-31 02:30:00.750000"},
  };
  s.must("ALTER SESSION SET TIME_ZONE = 'Europe/Berlin'");
  int k = 0;
  for (const Read &r : reads) {
    OCIStmt *st = s.prepare("INSERT INTO ts_frac VALUES (:k, TO_TIMESTAMP(:txt, :model))");
    Binds b(s, st);
    b.integer("K", ++k);
    b.text("TXT", r.text);
    b.text("MODEL", r.model);
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << r.text << ": " << errtext(s.err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    EXPECT_EQ(rows("SELECT TO_CHAR(t, 'YYYY-MM-DD HH24:MI:SS.FF6') FROM ts_frac WHERE k = " +
                   std::to_string(k)),
              std::vector<std::string>{r.stored})
        << r.text << " read by " << r.model;
  }
  // The same read from literals, as the translator meets it in a statement.
  EXPECT_EQ(rows("SELECT TO_CHAR(TO_TIMESTAMP('2024-02-29 13:14:15.123', 'YYYY-MM-DD "
                 "HH24:MI:SS.FF'), 'HH24:MI:SS.FF') FROM dual"),
            std::vector<std::string>{"13:14:15.123000"});
  struct Write {
    const char *model, *text;
  };
  const Write writes[] = {
      {"SS.FF", "15.123456"},  {"SS.FF1", "15.1"},         {"SS.FF3", "15.123"},
      {"SS.ff6", "15.123456"}, {"SS.FF9", "15.123456000"}, {"SS.FF7 \"FF\"", "15.1234560 FF"},
      {"\"ff\" FF2", "ff 12"},
  };
  for (const Write &w : writes)
    EXPECT_EQ(rows(std::string("SELECT TO_CHAR(t, '") + w.model + "') FROM ts_frac WHERE k = 4"),
              std::vector<std::string>{w.text})
        << w.model;
  // A model of 42,000 characters is written element by element like a short
  // one (in time that grows with its length: seconds per call otherwise).
  std::string model, text;
  for (int i = 0; i < 6000; i++) model += "SS.FF3/", text += "15.123/";
  // (Compared in the statement: the text is longer than a fetched value here.)
  EXPECT_EQ(rows("SELECT LENGTH(TO_CHAR(t, '" + model + "')), CASE WHEN TO_CHAR(t, '" + model +
                 "') = '" + text + "' THEN 'same' ELSE 'differs' END FROM ts_frac WHERE k = 4"),
            std::vector<std::string>{"42000|same"});
}

// TO_TIMESTAMP_TZ reads its model element by element as Oracle does: a
// fraction the text leaves out reads as none (the zone after it is still
// the zone), and TZR reads an offset or a region.
TEST_F(OciOracleForms, ZonedTimestampModelsReadOptionalFractionsAndZones) {
  struct Read {
    const char *text, *model, *utc;
  };
  const Read reads[] = {
      {"2001-02-03 04:05:06 -01:00", "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM",
       "2001-02-03 05:05:06.000000"},
      {"2001-02-03 04:05:06.5 -01:00", "YYYY-MM-DD HH24:MI:SS.FF TZH:TZM",
       "2001-02-03 05:05:06.500000"},
      {"2001-02-03 04:05:06 -01", "YYYY-MM-DD HH24:MI:SS.FF TZH", "2001-02-03 05:05:06.000000"},
      {"2001-02-03 04:05:06 +05:30", "YYYY-MM-DD HH24:MI:SSXFF TZH:TZM",
       "2001-02-02 22:35:06.000000"},
      {"2001-02-03 04:05:06 -01:30", "YYYY-MM-DD HH24:MI:SS,FF3 TZH:TZM",
       "2001-02-03 05:35:06.000000"},
      {"2001-02-03 04:05:06.123456789 -01:00", "YYYY-MM-DD HH24:MI:SS.FF9 TZH:TZM",
       "2001-02-03 05:05:06.123457"},
      {"03-FEB-2001 04.05.06 PM -01:30", "DD-MON-YYYY HH.MI.SSXFF AM TZH:TZM",
       "2001-02-03 17:35:06.000000"},
      {"2001-02-03 04:05:06 PM", "YYYY-MM-DD HH:MI:SS.FF AM", "2001-02-03 16:05:06.000000"},
      {"2001-02-03 04:05:06", "YYYY-MM-DD HH24:MI:SS.FF", "2001-02-03 04:05:06.000000"},
      {"2001-02-03 04:05:06 +02:00", "YYYY-MM-DD HH24:MI:SS.FF TZR", "2001-02-03 02:05:06.000000"},
      {"2001-02-03 04:05:06.25 +02:00", "YYYY-MM-DD HH24:MI:SS.FF TZR",
       "2001-02-03 02:05:06.250000"},
      {"2001-02-03 04:05:06 Europe/Paris", "YYYY-MM-DD HH24:MI:SS.FF TZR",
       "2001-02-03 03:05:06.000000"},
      {"2001-07-03 04:05:06.125 Europe/Paris CEST", "YYYY-MM-DD HH24:MI:SS.FF TZR TZD",
       "2001-07-03 02:05:06.125000"},
  };
  s.must("ALTER SESSION SET TIME_ZONE = '+00:00'");
  for (const Read &r : reads)
    EXPECT_EQ(s.scalar(std::string("SELECT TO_CHAR(TO_TIMESTAMP_TZ('") + r.text + "', '" + r.model +
                       "'), 'YYYY-MM-DD HH24:MI:SS.FF6') FROM dual"),
              r.utc)
        << r.text << " read by " << r.model << ": " << errtext(s.err);
  EXPECT_EQ(s.exec("SELECT TO_TIMESTAMP_TZ('2001-02-03 04:05:06 Nowhere/Never', 'YYYY-MM-DD "
                   "HH24:MI:SS TZR') FROM dual"),
            OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1882) << errtext(s.err);
}

// RR and RRRR read a two-digit year by the current year: 00-49 in the
// current century while its last two digits are 00-49 (else the next),
// 50-99 in the previous century while they are 00-49 (else the current);
// more digits read as they stand. TO_DATE, TO_TIMESTAMP and TO_TIMESTAMP_TZ
// read them alike.
TEST_F(OciOracleForms, RoundedYearsReadByTheCurrentYear) {
  const int now = std::atoi(s.scalar("SELECT TO_CHAR(SYSDATE, 'YYYY') FROM dual").c_str());
  if (now < 2000 || now > 2099) GTEST_SKIP() << "the table holds years for 2000-2099: " << now;
  struct Case {
    const char *text, *model;
    int early, late;  // the year read while the current one is 2000-2049, 2050-2099
  };
  const Case cases[] = {
      {"06-MAY-00", "DD-MON-RR", 2000, 2100},     {"06-MAY-11", "DD-MON-RR", 2011, 2111},
      {"06-MAY-49", "DD-MON-RR", 2049, 2149},     {"06-MAY-50", "DD-MON-RR", 1950, 2050},
      {"06-MAY-69", "DD-MON-RR", 1969, 2069},     {"06-MAY-99", "DD-MON-RR", 1999, 2099},
      {"06-MAY-11", "DD-MON-RRRR", 2011, 2111},   {"06-MAY-69", "DD-MON-RRRR", 1969, 2069},
      {"06-MAY-1911", "DD-MON-RRRR", 1911, 1911}, {"06-MAY-2069", "DD-MON-RRRR", 2069, 2069},
      {"06-MAY-1969", "DD-MON-RR", 1969, 1969},   {"990506", "RRMMDD", 1999, 2099},
      {"19690506", "RRRRMMDD", 1969, 1969},
  };
  s.must("ALTER SESSION SET TIME_ZONE = '+00:00'");
  for (const Case &c : cases) {
    char want[32];
    std::snprintf(want, sizeof want, "%04d-05-06 10:20:30", now < 2050 ? c.early : c.late);
    const std::string text = std::string("'") + c.text + " 10:20:30'";
    const std::string model = std::string("'") + c.model + " HH24:MI:SS'";
    const std::string shown = "'YYYY-MM-DD HH24:MI:SS'";
    for (const char *fn : {"TO_DATE", "TO_TIMESTAMP", "TO_TIMESTAMP_TZ"})
      EXPECT_EQ(s.scalar(std::string("SELECT TO_CHAR(") + fn + "(" + text + ", " + model + "), " +
                         shown + ") FROM dual"),
                want)
          << fn << "(" << text << ", " << model << "): " << errtext(s.err);
  }
  // In a stored unit.
  s.must(
      "CREATE OR REPLACE FUNCTION rr_year(t VARCHAR2) RETURN NUMBER IS BEGIN "
      "RETURN TO_NUMBER(TO_CHAR(TO_DATE(t, 'DD-MON-RR'), 'YYYY')); END;");
  EXPECT_EQ(s.scalar("SELECT rr_year('06-MAY-69') FROM dual"), now < 2050 ? "1969" : "2069");
}

// TO_DATE without a model reads by the session's NLS_DATE_FORMAT as it was
// given: RR stays RR (not the server's two-digit year, 50-69 as 2050-2069),
// and NLS_SESSION_PARAMETERS shows the model as written.
TEST_F(OciOracleForms, DatesWithoutAModelReadRoundedYears) {
  const int now = std::atoi(s.scalar("SELECT TO_CHAR(SYSDATE, 'YYYY') FROM dual").c_str());
  if (now < 2000 || now > 2049) GTEST_SKIP() << "the years below are for 2000-2049: " << now;
  const std::string shown = "'YYYY-MM-DD'";
  EXPECT_EQ(s.scalar("SELECT TO_CHAR(TO_DATE('06-MAY-69'), " + shown + ") FROM dual"),
            "1969-05-06");
  EXPECT_EQ(s.scalar("SELECT TO_CHAR(TO_DATE('06-MAY-11'), " + shown + ") FROM dual"),
            "2011-05-06");
  s.must("ALTER SESSION SET NLS_DATE_FORMAT = 'DD/MM/RR'");
  EXPECT_EQ(
      s.scalar("SELECT VALUE FROM NLS_SESSION_PARAMETERS WHERE PARAMETER = 'NLS_DATE_FORMAT'"),
      "DD/MM/RR");
  EXPECT_EQ(s.scalar("SELECT TO_CHAR(TO_DATE('06/05/55'), " + shown + ") FROM dual"), "1955-05-06");
  EXPECT_EQ(s.scalar("SELECT TO_CHAR(DATE '1955-05-06') FROM dual"), "06/05/55");
  s.must(
      "CREATE OR REPLACE FUNCTION rr_default_year(t VARCHAR2) RETURN NUMBER IS BEGIN "
      "RETURN TO_NUMBER(TO_CHAR(TO_DATE(t), 'YYYY')); END;");
  EXPECT_EQ(s.scalar("SELECT rr_default_year('06/05/60') FROM dual"), "1960");
  s.must("ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD HH24:MI'");
  EXPECT_EQ(s.scalar("SELECT TO_CHAR(TO_DATE('1960-05-06 10:20'), 'YYYY-MM-DD HH24:MI:SS') "
                     "FROM dual"),
            "1960-05-06 10:20:00");
}

// Text that ends before the date its model asks for, or does not fit it, is
// refused with Oracle's errors (it read as year 1 BC, or the server's
// message); a time of day the text ends before reads as midnight.
TEST_F(OciOracleForms, DateTextsThatDoNotFitTheirModel) {
  struct Case {
    const char *text, *model;
    int error;         // 0: reads as `want`
    const char *want;  // YYYY-MM-DD HH24:MI:SS
  };
  const Case cases[] = {
      {"06-MAY-", "DD-MON-YY", 1840, ""},
      {"06-MAY-", "DD-MON-RR", 1840, ""},
      {"06-MAY", "DD-MON-YYYY", 1840, ""},
      {"06-", "DD-MON-YY", 1840, ""},
      {"202401", "YYYYMMDD", 1840, ""},
      {"06-XYZ-24", "DD-MON-YY", 1843, ""},
      {"06-13-24", "DD-MM-YY", 1843, ""},
      {"32-01-24", "DD-MM-YY", 1847, ""},
      {"x6-MAY-24", "DD-MON-YY", 1858, ""},
      {"06-MAY-24x", "DD-MON-YY", 1830, ""},
      {"2024-01-02 10:20:30", "YYYY-MM-DD", 1830, ""},
      {"06-MAY-24 25", "DD-MON-YY HH24", 1850, ""},
      {"06-MAY-24 13", "DD-MON-YY HH", 1849, ""},
      {"06-MAY-24 10:60", "DD-MON-YY HH24:MI", 1851, ""},
      {"06-MAY-24 10:20:61", "DD-MON-YY HH24:MI:SS", 1852, ""},
      {"2024-01-02", "YYYY-MM-DD HH24:MI:SS", 0, "2024-01-02 00:00:00"},
      {"2024-01-02 7", "YYYY-MM-DD HH24:MI:SS", 0, "2024-01-02 07:00:00"},
      {"06/MAY/2024", "DD-MON-YYYY", 0, "2024-05-06 00:00:00"},
      {"06-may-2024", "DD-MON-YYYY", 0, "2024-05-06 00:00:00"},
      {"06-MAY-2", "DD-MON-YYYY", 0, "0002-05-06 00:00:00"},
  };
  for (const Case &c : cases) {
    const std::string sql = std::string("SELECT TO_CHAR(TO_DATE('") + c.text + "', '" + c.model +
                            "'), 'YYYY-MM-DD HH24:MI:SS') FROM dual";
    if (c.error) {
      EXPECT_EQ(s.exec(sql), OCI_ERROR) << sql;
      EXPECT_EQ(errcode(s.err), c.error) << sql << ": " << errtext(s.err);
    } else {
      EXPECT_EQ(s.scalar(sql), c.want) << sql << ": " << errtext(s.err);
    }
  }
  // TO_TIMESTAMP reads its text alike.
  EXPECT_EQ(s.exec("SELECT TO_TIMESTAMP('06-MAY-', 'DD-MON-RR') FROM dual"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1840) << errtext(s.err);
}

// A zoned timestamp read as text in a region whose offset at that date has
// seconds (local mean time) shows the offset to the nearest minute and the
// time moved by as much: the text reads back as the same instant.
TEST_F(OciOracleForms, ZonedTimestampTextOfOffsetsWithSeconds) {
  struct Case {
    const char *zone, *utc, *shown;
  };
  const Case cases[] = {
      {"Europe/Paris", "1900-01-01 00:00:00.250", "1900-01-01 00:09:00.250 +00:09"},  // +00:09:21
      {"Europe/Paris", "1899-12-31 23:50:45.000", "1899-12-31 23:59:45.000 +00:09"},
      {"Europe/Amsterdam", "1920-06-01 12:00:00.000",
       "1920-06-01 13:20:00.000 +01:20"},                                              // +01:19:32
      {"Europe/Dublin", "1900-01-01 00:25:30.000", "1900-01-01 00:00:30.000 -00:25"},  // -00:25:21
  };
  s.must("ALTER SESSION SET NLS_TIMESTAMP_TZ_FORMAT = 'YYYY-MM-DD HH24:MI:SS.FF3 TZH:TZM'");
  for (const Case &c : cases) {
    s.must(std::string("ALTER SESSION SET TIME_ZONE = '") + c.zone + "'");
    const std::string value =
        std::string("TO_TIMESTAMP_TZ('") + c.utc + " +00:00', 'YYYY-MM-DD HH24:MI:SS.FF TZH:TZM')";
    EXPECT_EQ(s.scalar("SELECT " + value + " FROM dual"), c.shown) << c.zone << " " << c.utc;
    EXPECT_EQ(s.count(std::string("SELECT count(*) FROM dual WHERE TO_TIMESTAMP_TZ('") + c.shown +
                      "', 'YYYY-MM-DD HH24:MI:SS.FF TZH:TZM') = " + value),
              1)
        << c.shown;
    // The same through an OCIDateTime descriptor, and bound back.
    OCIDateTime *got = nullptr;
    OCIDescriptorAlloc(s.env, reinterpret_cast<void **>(&got), OCI_DTYPE_TIMESTAMP_TZ, 0, nullptr);
    OCIStmt *sel = s.prepare("SELECT " + value + " FROM dual");
    OCIDefine *d = nullptr;
    OCIDefineByPos(sel, &d, s.err, 1, &got, sizeof got, SQLT_TIMESTAMP_TZ, nullptr, nullptr,
                   nullptr, OCI_DEFAULT);
    EXPECT_EQ(OCIStmtExecute(s.svc, sel, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << c.zone << " " << c.utc << ": " << errtext(s.err);
    OCIHandleFree(sel, OCI_HTYPE_STMT);
    sb2 y = 0;
    ub1 mo = 0, dd = 0, hh = 0, mi = 0, ss = 0;
    ub4 fs = 0;
    sb1 zh = 0, zm = 0;
    OCIDateTimeGetDate(s.env, s.err, got, &y, &mo, &dd);
    OCIDateTimeGetTime(s.env, s.err, got, &hh, &mi, &ss, &fs);
    OCIDateTimeGetTimeZoneOffset(s.env, s.err, got, &zh, &zm);
    char fields[64];
    std::snprintf(fields, sizeof fields, "%04d-%02d-%02d %02d:%02d:%02d.%03u %c%02d:%02d", y, mo,
                  dd, hh, mi, ss, fs / 1000000, zh < 0 || zm < 0 ? '-' : '+', std::abs(zh),
                  std::abs(zm));
    EXPECT_STREQ(fields, c.shown) << c.zone << " " << c.utc;
    OCIStmt *back = s.prepare("SELECT count(*) FROM dual WHERE :1 = " + value);
    OCIBind *b = nullptr;
    OCIBindByPos(back, &b, s.err, 1, &got, sizeof got, SQLT_TIMESTAMP_TZ, nullptr, nullptr, nullptr,
                 0, nullptr, OCI_DEFAULT);
    int same = 0;
    OCIDefineByPos(back, &d, s.err, 1, &same, sizeof same, SQLT_INT, nullptr, nullptr, nullptr,
                   OCI_DEFAULT);
    EXPECT_EQ(OCIStmtExecute(s.svc, back, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    EXPECT_EQ(same, 1) << c.shown;
    OCIHandleFree(back, OCI_HTYPE_STMT);
    OCIDescriptorFree(got, OCI_DTYPE_TIMESTAMP_TZ);
  }
}

// Character text the statement cannot type by its place (a bind selected
// in a subquery, as in MERGE's USING) compared with a number is read as a
// number, as Oracle reads it; text that is no number answers ORA-01722.
TEST_F(OciOracleForms, CharacterTextComparedWithNumbersReadsAsANumber) {
  s.must("CREATE TABLE cn_emp (id NUMBER, name VARCHAR2(20))");
  s.must("INSERT INTO cn_emp VALUES (7, 'none')");
  const char *merge =
      "MERGE INTO cn_emp e USING (SELECT :id id, :name name FROM dual) s ON (e.id = s.id) "
      "WHEN MATCHED THEN UPDATE SET e.name = s.name";
  for (const char *name : {"first", "second"}) {
    OCIStmt *st = s.prepare(merge);
    Binds b(s, st);
    b.text("ID", "7");
    b.text("NAME", name);
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  EXPECT_EQ(rows("SELECT id, name FROM cn_emp"), std::vector<std::string>{"7|second"});
  s.must("INSERT INTO cn_emp VALUES (10, 'ten')");
  struct Case {
    const char *where;
    const char *ids;
  } const cases[] = {
      {"id = (SELECT :v FROM dual)", "10"},
      {"id IN (SELECT :v FROM dual)", "10"},
      {"id < (SELECT :v FROM dual)", "7"},  // as text '10' < '7'
      {"(SELECT :v FROM dual) >= id", "10|7"},
      {"id <> (SELECT :v FROM dual)", "7"},
      {"NOT (id > (SELECT :v FROM dual))", "10|7"},
      // A concatenation is character text too: as text '7' < '10' is false.
      {"id < :v || ''", "7"},
      {":v || '' <= id", "10"},
      {"id = :v || ''", "10"},
      {"id BETWEEN 0 AND :v || ''", "10|7"},
  };
  for (const Case &c : cases) {
    std::string sql = std::string("SELECT id FROM cn_emp WHERE ") + c.where + " ORDER BY id DESC";
    OCIStmt *st = s.prepare(sql);
    Binds b(s, st);
    b.text("V", "10");
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << sql << ": " << errtext(s.err);
    sb4 id = 0;
    OCIDefine *d = nullptr;
    OCIDefineByPos(st, &d, s.err, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr,
                   OCI_DEFAULT);
    std::string got;
    while (OCIStmtFetch2(st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT) == OCI_SUCCESS)
      got += (got.empty() ? "" : "|") + std::to_string(id);
    EXPECT_EQ(got, c.ids) << sql;
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  for (const char *sql : {"SELECT id FROM cn_emp WHERE id = (SELECT :v FROM dual)",
                          "SELECT id FROM cn_emp WHERE id < :v || ''"}) {
    OCIStmt *st = s.prepare(sql);
    Binds b(s, st);
    b.text("V", "ten");
    EXPECT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DEFAULT) == OCI_SUCCESS
                  ? OCIStmtFetch2(st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT)
                  : OCI_ERROR,
              OCI_ERROR)
        << sql;
    EXPECT_EQ(errcode(s.err), 1722) << sql << ": " << errtext(s.err);
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
}

// MERGE stores the character binds its USING subquery selects into NUMBER
// columns as numbers, in either branch; text that is no number is
// ORA-01722, as Oracle converts it.
TEST_F(OciOracleForms, MergeStoresCharacterTextIntoNumbers) {
  s.must("CREATE TABLE mg_t (id NUMBER, qty NUMBER, name VARCHAR2(20))");
  const char *merge =
      "MERGE INTO mg_t t USING (SELECT :id id, :qty qty, :name name FROM dual) s "
      "ON (t.id = s.id) WHEN MATCHED THEN UPDATE SET t.qty = s.qty, t.name = s.name "
      "WHEN NOT MATCHED THEN INSERT (id, qty, name) VALUES (s.id, s.qty, s.name)";
  struct Case {
    const char *id, *qty, *name;
    int code;  // expected Oracle error, 0 for success
  } const cases[] = {
      {"7", "1.5", "seven", 0}, {"7", " 2 ", "again", 0}, {"8", "3", "eight", 0},
      {"x9", "1", "bad", 1722}, {"9", "1e", "bad", 1722},
  };
  for (const Case &c : cases) {
    OCIStmt *st = s.prepare(merge);
    Binds b(s, st);
    b.text("ID", c.id);
    b.text("QTY", c.qty);
    b.text("NAME", c.name);
    sword rc = OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    if (c.code == 0) {
      EXPECT_EQ(rc, OCI_SUCCESS) << c.id << ": " << errtext(s.err);
    } else {
      EXPECT_EQ(rc, OCI_ERROR) << c.id;
      EXPECT_EQ(errcode(s.err), c.code) << c.id << ": " << errtext(s.err);
    }
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  EXPECT_EQ(rows("SELECT id, qty, name FROM mg_t ORDER BY id"),
            (std::vector<std::string>{"7|2|again", "8|3|eight"}));
}

// Hierarchical queries walk the tree from the START WITH rows (every row
// without it) down the CONNECT BY links, each row before its children;
// WHERE filters the walked rows, a loop is ORA-01436 unless NOCYCLE.
TEST_F(OciOracleForms, HierarchicalQueriesWalkTheTree) {
  s.must("CREATE TABLE hq (id NUMBER, parent NUMBER, name VARCHAR2(10))");
  for (const char *row : {"1, NULL, 'root'", "2, 1, 'a'", "3, 1, 'b'", "4, 2, 'a1'", "5, 3, 'b1'",
                          "6, 4, 'a11'", "7, NULL, 'other'"})
    s.must(std::string("INSERT INTO hq VALUES (") + row + ")");
  using Rows = std::vector<std::string>;
  struct Case {
    const char *sql;
    Rows rows;
  } const cases[] = {
      {"SELECT id, LEVEL FROM hq START WITH parent IS NULL CONNECT BY PRIOR id = parent",
       {"1|1", "2|2", "4|3", "6|4", "3|2", "5|3", "7|1"}},
      {"SELECT SYS_CONNECT_BY_PATH(name, '/') p FROM hq WHERE LEVEL = 3 START WITH id = 1 "
       "CONNECT BY parent = PRIOR id ORDER BY p",
       {"/root/a/a1", "/root/b/b1"}},
      {"SELECT h.id FROM hq h CONNECT BY PRIOR h.id = h.parent AND LEVEL <= 2 START WITH h.id = 2",
       {"2", "4"}},
      {"SELECT COUNT(*) FROM hq CONNECT BY PRIOR id = parent", {"16"}},
      {"SELECT * FROM hq START WITH id = 3 CONNECT BY PRIOR id = parent", {"3|1|b", "5|3|b1"}},
      {"SELECT id FROM hq WHERE ROWNUM <= 3 START WITH id = 1 CONNECT BY PRIOR id = parent",
       {"1", "2", "4"}},
      {"SELECT name FROM hq WHERE id IN (SELECT id FROM hq START WITH id = 2 "
       "CONNECT BY PRIOR id = parent) ORDER BY name",
       {"a", "a1", "a11"}},
  };
  for (const Case &c : cases) EXPECT_EQ(rows(c.sql), c.rows) << c.sql;

  s.must("UPDATE hq SET parent = 6 WHERE id = 1");
  EXPECT_EQ(rows("SELECT id FROM hq START WITH id = 1 CONNECT BY NOCYCLE PRIOR id = parent"),
            (Rows{"1", "2", "4", "6", "3", "5"}));
  OCIStmt *st = s.prepare("SELECT id FROM hq START WITH id = 1 CONNECT BY PRIOR id = parent");
  sword rc = OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DEFAULT);
  while (rc == OCI_SUCCESS) rc = OCIStmtFetch2(st, s.err, 1, OCI_FETCH_NEXT, 0, OCI_DEFAULT);
  EXPECT_EQ(rc, OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1436) << errtext(s.err);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  EXPECT_EQ(s.exec("SELECT id FROM hq ORDER SIBLINGS BY name"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 30929) << errtext(s.err);
}

// A hierarchical query joins its FROM items first (FROM-clause joins, (+)
// and WHERE terms naming two of them), walks the joined rows and then
// filters them by the rest of WHERE; a subquery in FROM is walked as a
// table. ORDER SIBLINGS BY orders each row's children; CONNECT_BY_ROOT
// reads the root's value, CONNECT_BY_ISLEAF whether CONNECT BY finds no
// child.
TEST_F(OciOracleForms, HierarchicalQueriesOverJoinsAndSubqueries) {
  s.must("CREATE TABLE hemp (id NUMBER, mgr NUMBER, name VARCHAR2(10), dept NUMBER)");
  s.must("CREATE TABLE hdept (id NUMBER, dname VARCHAR2(12))");
  for (const char *row :
       {"1, NULL, 'KING', 10", "2, 1, 'JONES', 20", "3, 1, 'BLAKE', 30", "4, 2, 'SCOTT', 20",
        "5, 2, 'FORD', 20", "6, 3, 'ALLEN', 30", "7, 4, 'ADAMS', 20", "8, 3, 'WARD', 40"})
    s.must(std::string("INSERT INTO hemp VALUES (") + row + ")");
  for (const char *row : {"10, 'ACCOUNTING'", "20, 'RESEARCH'", "30, 'SALES'"})
    s.must(std::string("INSERT INTO hdept VALUES (") + row + ")");
  using Rows = std::vector<std::string>;
  struct Case {
    const char *sql;
    Rows rows;
  } const cases[] = {
      {"SELECT e.name, d.dname, LEVEL FROM hemp e, hdept d WHERE e.dept = d.id "
       "START WITH e.mgr IS NULL CONNECT BY PRIOR e.id = e.mgr ORDER SIBLINGS BY e.name",
       {"KING|ACCOUNTING|1", "BLAKE|SALES|2", "ALLEN|SALES|3", "JONES|RESEARCH|2",
        "FORD|RESEARCH|3", "SCOTT|RESEARCH|3", "ADAMS|RESEARCH|4"}},
      // The filter on the joined table applies to the walked rows: KING
      // starts the walk but is not shown.
      {"SELECT e.name, LEVEL FROM hemp e, hdept d WHERE e.dept = d.id AND d.dname = 'RESEARCH' "
       "START WITH e.mgr IS NULL CONNECT BY PRIOR e.id = e.mgr ORDER SIBLINGS BY e.name DESC",
       {"JONES|2", "SCOTT|3", "ADAMS|4", "FORD|3"}},
      {"SELECT e.name FROM hemp e JOIN hdept d ON d.id = e.dept START WITH e.id = 1 "
       "CONNECT BY PRIOR e.id = e.mgr AND d.dname <> 'SALES' ORDER SIBLINGS BY e.name",
       {"KING", "JONES", "FORD", "SCOTT", "ADAMS"}},
      {"SELECT e.name, NVL(d.dname, '-') FROM hemp e, hdept d WHERE e.dept = d.id(+) "
       "START WITH e.id = 3 CONNECT BY PRIOR e.id = e.mgr ORDER SIBLINGS BY e.name",
       {"BLAKE|SALES", "ALLEN|SALES", "WARD|-"}},
      {"SELECT * FROM hemp e, hdept d WHERE e.dept = d.id START WITH e.id = 3 "
       "CONNECT BY PRIOR e.id = e.mgr",
       {"3|1|BLAKE|30|30|SALES", "6|3|ALLEN|30|30|SALES"}},
      {"SELECT name, LEVEL FROM (SELECT id, mgr, name FROM hemp WHERE dept <> 30) "
       "START WITH mgr IS NULL CONNECT BY PRIOR id = mgr ORDER SIBLINGS BY name",
       {"KING|1", "JONES|2", "FORD|3", "SCOTT|3", "ADAMS|4"}},
      {"SELECT name, CONNECT_BY_ROOT name, CONNECT_BY_ISLEAF, SYS_CONNECT_BY_PATH(name, '/') "
       "FROM hemp START WITH mgr = 1 CONNECT BY PRIOR id = mgr ORDER SIBLINGS BY name",
       {"BLAKE|BLAKE|0|/BLAKE", "ALLEN|BLAKE|1|/BLAKE/ALLEN", "WARD|BLAKE|1|/BLAKE/WARD",
        "JONES|JONES|0|/JONES", "FORD|JONES|1|/JONES/FORD", "SCOTT|JONES|0|/JONES/SCOTT",
        "ADAMS|JONES|1|/JONES/SCOTT/ADAMS"}},
      // A row CONNECT BY stops at is a leaf.
      {"SELECT name FROM hemp WHERE CONNECT_BY_ISLEAF = 1 START WITH id = 1 "
       "CONNECT BY PRIOR id = mgr AND LEVEL <= 3 ORDER BY name",
       {"ALLEN", "FORD", "SCOTT", "WARD"}},
      {"SELECT CONNECT_BY_ROOT d.dname, e.name FROM hemp e, hdept d WHERE d.id = e.dept "
       "AND LEVEL = 3 START WITH e.id = 2 CONNECT BY e.mgr = PRIOR e.id",
       {"RESEARCH|ADAMS"}},
      // Siblings by more than one key; the query's own WITH list.
      {"WITH m AS (SELECT id, mgr, name, dept FROM hemp) SELECT name FROM m START WITH id = 1 "
       "CONNECT BY PRIOR id = mgr AND LEVEL <= 2 ORDER SIBLINGS BY dept DESC, name",
       {"KING", "BLAKE", "JONES"}},
      {"SELECT name FROM hemp START WITH id = 4 CONNECT BY PRIOR id = mgr "
       "UNION ALL SELECT dname FROM hdept WHERE id = 10 ORDER BY 1",
       {"ACCOUNTING", "ADAMS", "SCOTT"}},
      {"SELECT d.dname FROM hdept d WHERE d.id IN (SELECT e.dept FROM hemp e, hdept x "
       "WHERE e.dept = x.id START WITH e.id = 3 CONNECT BY PRIOR e.id = e.mgr) ORDER BY 1",
       {"SALES"}},
  };
  for (const Case &c : cases) EXPECT_EQ(rows(c.sql), c.rows) << c.sql;

  // In PL/SQL: SELECT INTO and a cursor loop.
  s.must("CREATE TABLE hout (s VARCHAR2(40))");
  s.must(
      "DECLARE v VARCHAR2(40); BEGIN "
      "SELECT SYS_CONNECT_BY_PATH(name, '/') INTO v FROM hemp WHERE id = 7 START WITH id = 1 "
      "CONNECT BY PRIOR id = mgr; INSERT INTO hout VALUES (v); "
      "FOR r IN (SELECT CONNECT_BY_ROOT e.name rn, e.name FROM hemp e, hdept d WHERE e.dept = d.id "
      "AND CONNECT_BY_ISLEAF = 1 START WITH e.id = 2 CONNECT BY PRIOR e.id = e.mgr) LOOP "
      "INSERT INTO hout VALUES (r.rn || ':' || r.name); END LOOP; END;");
  EXPECT_EQ(rows("SELECT s FROM hout ORDER BY s"),
            (Rows{"/KING/JONES/SCOTT/ADAMS", "JONES:ADAMS", "JONES:FORD"}));
}

// Hierarchical queries over a view and a WITH entry walk its rows with
// siblings in the order it gives them; ORDER SIBLINGS BY names a select
// item by its alias or position; under NOCYCLE, CONNECT_BY_ISCYCLE tells the
// rows with a child that closes a loop (a child that still makes its parent
// no leaf).
TEST_F(OciOracleForms, HierarchicalQueriesCyclesSiblingsAndViews) {
  s.must("CREATE TABLE hcy (id NUMBER, parent NUMBER, name VARCHAR2(10))");
  for (const char *row : {"1, NULL, 'root'", "2, 1, 'b'", "3, 1, 'a'", "4, 2, 'c'", "5, 4, 'd'"})
    s.must(std::string("INSERT INTO hcy VALUES (") + row + ")");
  s.must("CREATE VIEW hcy_v AS SELECT id, parent, name FROM hcy");
  using Rows = std::vector<std::string>;
  struct Case {
    const char *sql;
    Rows rows;
  };
  const Case walks[] = {
      {"SELECT id, LEVEL FROM hcy_v START WITH parent IS NULL CONNECT BY PRIOR id = parent",
       {"1|1", "2|2", "4|3", "5|4", "3|2"}},
      {"WITH w AS (SELECT id, parent, name FROM hcy WHERE id <> 5) SELECT name FROM w "
       "START WITH id = 1 CONNECT BY PRIOR id = parent",
       {"root", "b", "c", "a"}},
      {"SELECT name AS n, id FROM hcy START WITH id = 1 CONNECT BY PRIOR id = parent "
       "ORDER SIBLINGS BY n",
       {"root|1", "a|3", "b|2", "c|4", "d|5"}},
      {"SELECT id, name FROM hcy_v START WITH id = 1 CONNECT BY PRIOR id = parent "
       "ORDER SIBLINGS BY 2",
       {"1|root", "3|a", "2|b", "4|c", "5|d"}},
      {"SELECT UPPER(name) up FROM hcy START WITH id = 1 CONNECT BY PRIOR id = parent "
       "ORDER SIBLINGS BY up DESC",
       {"ROOT", "B", "C", "D", "A"}},
  };
  for (const Case &c : walks) EXPECT_EQ(rows(c.sql), c.rows) << c.sql;

  s.must("UPDATE hcy SET parent = 5 WHERE id = 1");
  const Case cycles[] = {
      {"SELECT id, CONNECT_BY_ISCYCLE, CONNECT_BY_ISLEAF FROM hcy START WITH id = 1 "
       "CONNECT BY NOCYCLE PRIOR id = parent",
       {"1|0|0", "2|0|0", "4|0|0", "5|1|0", "3|0|1"}},
      {"SELECT name, LEVEL FROM hcy_v WHERE CONNECT_BY_ISCYCLE = 1 START WITH id = 2 "
       "CONNECT BY NOCYCLE PRIOR id = parent",
       {"root|4"}},
      {"SELECT id, CONNECT_BY_ISCYCLE FROM hcy START WITH id = 3 CONNECT BY NOCYCLE PRIOR id = "
       "parent",
       {"3|0"}},
  };
  for (const Case &c : cycles) EXPECT_EQ(rows(c.sql), c.rows) << c.sql;

  const struct {
    const char *sql;
    int code;
  } refused[] = {
      {"SELECT id, CONNECT_BY_ISCYCLE FROM hcy START WITH id = 1 CONNECT BY PRIOR id = parent",
       30930},
      {"SELECT id, name FROM hcy START WITH id = 1 CONNECT BY NOCYCLE PRIOR id = parent "
       "ORDER SIBLINGS BY 3",
       1785},
  };
  for (const auto &r : refused) {
    EXPECT_EQ(s.exec(r.sql), OCI_ERROR) << r.sql;
    EXPECT_EQ(errcode(s.err), r.code) << r.sql << ": " << errtext(s.err);
  }
}

// ALTER INDEX ... PARAMETERS of the index-type upkeep: a domain index takes
// it ('validate' has nothing to do here), any other index refuses it. The
// Part's NVARCHAR(32) is no Oracle type: refused as Oracle refuses it.
TEST_F(OciOracleForms, AlterIndexParametersAndRefusedForms) {
  s.must("CREATE TABLE shapes (id NUMBER, g MDSYS.SDO_GEOMETRY)");
  s.must(
      "INSERT INTO user_sdo_geom_metadata VALUES ('SHAPES', 'G', "
      "MDSYS.SDO_DIM_ARRAY(MDSYS.SDO_DIM_ELEMENT('X', 0, 100, 0.05), "
      "MDSYS.SDO_DIM_ELEMENT('Y', 0, 100, 0.05)), NULL)");
  s.must("CREATE INDEX shapes_sx ON shapes (g) INDEXTYPE IS MDSYS.SPATIAL_INDEX");
  s.must("CREATE INDEX shapes_ix ON shapes (id)");
  s.must("ALTER INDEX FORMS.shapes_sx PARAMETERS('validate')");
  s.must("ALTER INDEX shapes_sx PARAMETERS('layer_gtype=POINT')");
  EXPECT_EQ(s.scalar("SELECT parameters FROM user_indexes WHERE index_name = 'SHAPES_SX'"),
            "layer_gtype=POINT");
  EXPECT_EQ(s.exec("ALTER INDEX shapes_ix PARAMETERS('validate')"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 2243) << errtext(s.err);
  EXPECT_EQ(s.exec("ALTER INDEX nosuch_ix PARAMETERS('validate')"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 1418) << errtext(s.err);
  s.must("DROP TABLE shapes");  // the database's spatial indexes are counted elsewhere
  EXPECT_EQ(s.exec("CREATE TABLE bc_tmp (row_id NVARCHAR(32), b BLOB)"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 907) << errtext(s.err);
}

}  // namespace

// Interval literals and types with a leading precision, in SQL and in
// PL/SQL declarations: the leading field's value must fit its precision (2
// digits unless given: ORA-01873); SECOND's fraction rounds to its own.
TEST_F(OciOracleForms, IntervalLeadingPrecision) {
  s.must("CREATE TABLE ivp (a INTERVAL DAY(3) TO SECOND(2), b INTERVAL YEAR(4) TO MONTH)");
  s.must(
      "INSERT INTO ivp VALUES (INTERVAL '123 1:2:3.456' DAY(3) TO SECOND(3), "
      "INTERVAL '1234-5' YEAR(4) TO MONTH)");
  s.must(
      "DECLARE v INTERVAL DAY(3) TO SECOND(2); y INTERVAL YEAR(4) TO MONTH; BEGIN "
      "v := INTERVAL '45' DAY(3) + INTERVAL '1.5' SECOND; y := INTERVAL '999' YEAR(3); "
      "INSERT INTO ivp VALUES (v, y); END;");
  EXPECT_EQ(rows("SELECT EXTRACT(DAY FROM a), EXTRACT(SECOND FROM a), EXTRACT(YEAR FROM b), "
                 "EXTRACT(MONTH FROM b) FROM ivp ORDER BY 1"),
            (std::vector<std::string>{"45|1.5|999|0", "123|3.46|1234|5"}));
  // As text, in the precisions the columns were declared with; the
  // describe gives the leading one.
  s.must("CREATE TABLE ivp0 (c INTERVAL DAY TO SECOND(0), d INTERVAL DAY(4) TO SECOND(3))");
  s.must(
      "INSERT INTO ivp0 VALUES (INTERVAL '2 3:04:05' DAY TO SECOND, "
      "INTERVAL '1 0:0:0.5' DAY TO SECOND)");
  EXPECT_EQ(rows("SELECT a, b FROM ivp ORDER BY a"),
            (std::vector<std::string>{"+045 00:00:01.50|+0999-00", "+123 01:02:03.46|+1234-05"}));
  EXPECT_EQ(rows("SELECT c, d FROM ivp0"),
            (std::vector<std::string>{"+02 03:04:05|+0001 00:00:00.500"}));
  OCIStmt *st = s.prepare("SELECT a, b, c FROM ivp, ivp0");
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 0, 0, nullptr, nullptr, OCI_DESCRIBE_ONLY),
            OCI_SUCCESS)
      << errtext(s.err);
  const int leading[] = {3, 4, 2}, fraction[] = {2, 0, 0};
  for (ub4 k = 0; k < 3; ++k) {
    OCIParam *p = nullptr;
    ASSERT_EQ(OCIParamGet(st, OCI_HTYPE_STMT, s.err, reinterpret_cast<void **>(&p), k + 1),
              OCI_SUCCESS);
    sb2 precision = -1;
    sb1 scale = -1;
    OCIAttrGet(p, OCI_DTYPE_PARAM, &precision, nullptr, OCI_ATTR_PRECISION, s.err);
    OCIAttrGet(p, OCI_DTYPE_PARAM, &scale, nullptr, OCI_ATTR_SCALE, s.err);
    EXPECT_EQ(precision, leading[k]) << k;
    EXPECT_EQ(scale, fraction[k]) << k;
    OCIDescriptorFree(p, OCI_DTYPE_PARAM);
  }
  OCIHandleFree(st, OCI_HTYPE_STMT);
  struct Case {
    const char *sql, *value;
  } const cases[] = {
      {"SELECT TO_CHAR(DATE '2024-01-01' + INTERVAL '123' DAY(3), 'YYYY-MM-DD') FROM dual",
       "2024-05-03"},
      {"SELECT EXTRACT(SECOND FROM INTERVAL '12 3:04:05.678' DAY TO SECOND(2)) FROM dual", "5.68"},
      {"SELECT EXTRACT(MINUTE FROM INTERVAL '150' MINUTE(3)) FROM dual", "30"},
      {"SELECT EXTRACT(SECOND FROM INTERVAL '100.27' SECOND(3, 1)) FROM dual", "40.3"},
      {"SELECT EXTRACT(HOUR FROM INTERVAL '007' HOUR) FROM dual", "7"},
  };
  for (const Case &c : cases) EXPECT_EQ(s.scalar(c.sql), c.value) << c.sql;
  for (const char *sql : {"SELECT INTERVAL '123' DAY FROM dual",
                          "SELECT INTERVAL '12345-1' YEAR(4) TO MONTH FROM dual",
                          "SELECT INTERVAL '-100 1:00:00' DAY TO SECOND FROM dual"}) {
    EXPECT_EQ(s.exec(sql), OCI_ERROR) << sql;
    EXPECT_EQ(errcode(s.err), 1873) << sql << ": " << errtext(s.err);
  }
}
