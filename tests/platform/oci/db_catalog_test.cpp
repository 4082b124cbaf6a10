// Dictionary views and catalogue packages as the library's probes read them:
// each case is the probe's own text with names filled in, run through the
// whole client against the real server.
#include <gtest/gtest.h>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

struct Probe {
  const char *name;
  const char *sql;
  const char *result;  // first value as text, "<no rows>" when none
};

class OciCatalog : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    make_user("CATA", "pw");
    make_user("CATB", "pw");
    Session sys;
    ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
    sys.must("GRANT CREATE VIEW TO CATA");
  }
};

// Types, their attributes and texts answer for the user's own types; kinds
// the server has none of (methods, libraries, operators, XML schemas) answer
// no rows rather than ORA-00942.
TEST_F(OciCatalog, TypeAndCodeViewsAnswerTheProbes) {
  Session s;
  ASSERT_EQ(s.logon("CATA", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TYPE cat_point AS OBJECT (grid1 NUMBER, label VARCHAR2(20))");
  s.must("CREATE TYPE flt_array_tab AS TABLE OF NUMBER");
  const Probe probes[] = {
      {"user_types collection", "select 1 from user_types where type_name = 'FLT_ARRAY_TAB'", "1"},
      {"user_types absent", "select 1 from user_types where type_name = 'STGEOM_AGGR_UNION'",
       "<no rows>"},
      {"user_types typecode", "select typecode from user_types where type_name = 'CAT_POINT'",
       "OBJECT"},
      {"all_type_attrs", "select 1 from all_type_attrs where attr_name = 'GRID1'", "1"},
      {"user_type_attrs absent", "select 1 from user_type_attrs where attr_name = 'CUR_DIST'",
       "<no rows>"},
      {"user_type_attrs type",
       "select attr_type_name || '/' || length from user_type_attrs where attr_name = 'LABEL'",
       "VARCHAR2/20"},
      {"user_type_versions text",
       "select count(*) from user_type_versions where type_name = 'CAT_POINT' and text like "
       "'%grid1 NUMBER%'",
       "1"},
      {"all_type_versions text",
       "select text from ALL_TYPE_VERSIONS where owner = 'CATA' and type_name = "
       "upper('flt_array_tab') and text like "
       "'%TABLE OF%'",
       "TYPE flt_array_tab AS TABLE OF NUMBER"},
      {"user_type_methods",
       "SELECT 1 FROM user_type_methods WHERE type_name = 'ST_DOMAIN_METHODS' AND method_name = "
       "'ODCIINDEXTRUNCATE'",
       "<no rows>"},
      {"user_type_methods count",
       "SELECT count(*) FROM user_type_methods WHERE type_name = 'ST_DOMAIN_STATS' AND method_name "
       "= "
       "'ODCISTATSSELECTIVITY'",
       "0"},
      {"user_libraries", "select count(*) from user_libraries where library_name = 'LIBST_RASTER'",
       "0"},
      {"user_operators",
       "select 1 from user_operators where operator_name = 'ST_BUFFER_INTERSECTS'", "<no rows>"},
      {"user_opbindings",
       "select 1 from user_opbindings where operator_name = 'ST_DISTANCE' and function_name like "
       "'%ST_RELATION_OPERATORS%'",
       "<no rows>"},
      {"user_indextype_operators",
       "select 1 from user_indextype_operators where operator_name = 'ST_CONTAINS'", "<no rows>"},
      {"all_xml_schemas",
       "SELECT SCHEMA_ID FROM ALL_XML_SCHEMAS WHERE OWNER = 'CATA' AND SCHEMA_URL = 'x.xsd' AND "
       "HIDDEN = 'YES' AND "
       "BINARY = 'YES'",
       "<no rows>"},
      {"user_xml_indexes",
       "SELECT INDEX_NAME FROM USER_XML_INDEXES WHERE TABLE_NAME = UPPER('cat_t') AND TABLE_OWNER "
       "= UPPER('cata')",
       "<no rows>"},
      {"user_errors", "SELECT count(*) FROM user_errors", "0"},
  };
  for (const Probe &p : probes) EXPECT_EQ(s.scalar(p.sql), p.result) << p.name;
}

// A unit that does not compile answers success with ORA-24344, leaves its
// error in USER_ERRORS and reads as INVALID; once it compiles both are gone.
TEST_F(OciCatalog, CompilationErrorsAreListed) {
  Session s;
  ASSERT_EQ(s.logon("CATA", "pw"), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(s.exec("CREATE OR REPLACE PROCEDURE cat_bad IS\nBEGIN\n  x := ;\nEND;"),
            OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(errcode(s.err), 24344) << errtext(s.err);
  EXPECT_EQ(
      s.scalar("SELECT name || ':' || type || ':' || line || ':' || attribute FROM user_errors"),
      "CAT_BAD:PROCEDURE:3:ERROR");
  EXPECT_EQ(s.scalar("SELECT text || ':' || message_number FROM user_errors"),
            "PL/SQL: ORA-00936: missing expression:936");
  // The invalid objects probe finds it, as Oracle lists a unit that did not compile.
  EXPECT_EQ(s.scalar("SELECT OBJECT_NAME || ':' || OBJECT_TYPE FROM ALL_OBJECTS WHERE OWNER = "
                     "'CATA' AND STATUS = "
                     "'INVALID'"),
            "CAT_BAD:PROCEDURE");
  s.must("CREATE OR REPLACE PROCEDURE cat_bad IS BEGIN NULL; END;");
  EXPECT_EQ(s.scalar("SELECT count(*) FROM user_errors"), "0");
  EXPECT_EQ(s.scalar("SELECT status FROM user_objects WHERE object_name = 'CAT_BAD'"), "VALID");

  // A package body that does not compile beside its package: the body reads
  // INVALID, the package VALID, until a body compiles.
  auto status = [&] {
    return s.scalar(
               "SELECT status FROM user_objects WHERE object_name = 'CAT_PKG' AND "
               "object_type = 'PACKAGE'") +
           "," +
           s.scalar(
               "SELECT status FROM user_objects WHERE object_name = 'CAT_PKG' AND "
               "object_type = 'PACKAGE BODY'");
  };
  s.must("CREATE OR REPLACE PACKAGE cat_pkg AS PROCEDURE p; END cat_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY cat_pkg AS PROCEDURE p IS BEGIN NULL; END p; END cat_pkg;");
  EXPECT_EQ(status(), "VALID,VALID");
  EXPECT_EQ(s.exec("CREATE OR REPLACE PACKAGE BODY cat_pkg AS PROCEDURE p IS BEGIN x := ; END p; "
                   "END cat_pkg;"),
            OCI_SUCCESS_WITH_INFO);
  EXPECT_EQ(status(), "VALID,INVALID");
  EXPECT_EQ(s.scalar("SELECT name || ':' || type FROM user_errors"), "CAT_PKG:PACKAGE BODY");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY cat_pkg AS PROCEDURE p IS BEGIN NULL; END p; END cat_pkg;");
  EXPECT_EQ(status(), "VALID,VALID");
}

// ALTER ... COMPILE of an object that exists succeeds; of one that does not
// (or not of that kind) it is ORA-04043, as in Oracle.
TEST_F(OciCatalog, CompileOfAMissingObjectIsAnError) {
  Session s;
  ASSERT_EQ(s.logon("CATA", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE OR REPLACE PROCEDURE cat_there IS BEGIN NULL; END;");
  s.must("CREATE OR REPLACE PACKAGE cat_pkg2 AS PROCEDURE p; END cat_pkg2;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY cat_pkg2 AS PROCEDURE p IS BEGIN NULL; END p; END cat_pkg2;");
  struct Case {
    const char *sql;
    int ora;
  } cases[] = {
      {"ALTER PROCEDURE cat_there COMPILE", 0},
      {"ALTER PROCEDURE cata.cat_there COMPILE REUSE SETTINGS", 0},
      {"ALTER PACKAGE cat_pkg2 COMPILE", 0},
      {"ALTER PACKAGE cat_pkg2 COMPILE BODY", 0},
      {"ALTER PROCEDURE cat_missing COMPILE", 4043},
      {"ALTER FUNCTION cat_there COMPILE", 4043},
      {"ALTER PACKAGE cat_missing COMPILE BODY", 4043},
      {"ALTER VIEW cat_missing COMPILE", 4043},
      {"ALTER TYPE cat_missing COMPILE", 4043},
  };
  for (const Case &c : cases) {
    sword rc = s.exec(c.sql);
    EXPECT_EQ(rc == OCI_SUCCESS ? 0 : errcode(s.err), c.ora) << c.sql << ": " << errtext(s.err);
  }
}

// A column's type changes under the views that use it, as in Oracle: a view
// that still compiles is made again at once with its text and grants; one
// that does not (a UNION whose branches no longer match) is
// INVALID, with the views over it, until a statement uses it or ALTER VIEW
// ... COMPILE compiles it once it can.
TEST_F(OciCatalog, ViewsOutliveATypeChangeOfTheirColumns) {
  Session s;
  ASSERT_EQ(s.logon("CATA", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE cat_retyped (id NUMBER, d DATE, note VARCHAR2(10))");
  s.must("INSERT INTO cat_retyped (id, note) VALUES (1, 'short')");
  s.must("CREATE VIEW cat_notes AS SELECT id, note FROM cat_retyped");
  s.must("GRANT SELECT ON cat_notes TO catb");
  s.must(
      "CREATE VIEW cat_days AS SELECT id, d FROM cat_retyped UNION ALL SELECT 0, SYSDATE FROM "
      "dual");
  s.must("CREATE VIEW cat_day_ids AS SELECT id FROM cat_days");
  s.must("COMMIT");
  auto status = [&] {
    return s.scalar(
        "SELECT LISTAGG(object_name || ':' || status, ',') WITHIN GROUP (ORDER BY object_name) "
        "FROM user_objects WHERE object_name IN ('CAT_DAYS', 'CAT_DAY_IDS', 'CAT_NOTES')");
  };
  ASSERT_EQ(status(), "CAT_DAYS:VALID,CAT_DAY_IDS:VALID,CAT_NOTES:VALID");

  // A longer text column: the view compiles again and keeps what it had.
  s.must("ALTER TABLE cat_retyped MODIFY (note VARCHAR2(40))");
  s.must("INSERT INTO cat_retyped (id, note) VALUES (2, 'a note longer than ten characters')");
  s.must("COMMIT");
  EXPECT_EQ(s.scalar("SELECT MAX(LENGTH(note)) FROM cat_notes"), "33");
  EXPECT_EQ(s.scalar("SELECT text FROM user_views WHERE view_name = 'CAT_NOTES'"),
            "SELECT id, note FROM cat_retyped");
  {
    Session peer;
    ASSERT_EQ(peer.logon("CATB", "pw"), OCI_SUCCESS) << errtext(peer.err);
    EXPECT_EQ(peer.scalar("SELECT COUNT(*) FROM cata.cat_notes"), "2") << "the grant stays";
  }

  // The date column as text: the UNION no longer compiles.
  s.must("ALTER TABLE cat_retyped MODIFY (d VARCHAR2(20))");
  EXPECT_EQ(status(), "CAT_DAYS:INVALID,CAT_DAY_IDS:INVALID,CAT_NOTES:VALID");
  EXPECT_EQ(s.scalar("SELECT text FROM user_views WHERE view_name = 'CAT_DAYS'"),
            "SELECT id, d FROM cat_retyped UNION ALL SELECT 0, SYSDATE FROM dual")
      << "the text as written";
  EXPECT_NE(s.exec("SELECT COUNT(*) FROM cat_day_ids"), OCI_SUCCESS) << "still does not compile";
  s.must("ALTER VIEW cat_days COMPILE");
  EXPECT_EQ(status(), "CAT_DAYS:INVALID,CAT_DAY_IDS:INVALID,CAT_NOTES:VALID");

  // A date again: nothing compiles before it is needed; a use of the view
  // over it compiles both.
  s.must("ALTER TABLE cat_retyped MODIFY (d DATE)");
  EXPECT_EQ(status(), "CAT_DAYS:INVALID,CAT_DAY_IDS:INVALID,CAT_NOTES:VALID");
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM cat_day_ids"), "3");
  EXPECT_EQ(status(), "CAT_DAYS:VALID,CAT_DAY_IDS:VALID,CAT_NOTES:VALID");

  // ALTER VIEW ... COMPILE compiles the one it names.
  s.must("ALTER TABLE cat_retyped MODIFY (d VARCHAR2(20))");
  s.must("ALTER TABLE cat_retyped MODIFY (d DATE)");
  s.must("ALTER VIEW cat_days COMPILE");
  EXPECT_EQ(status(), "CAT_DAYS:VALID,CAT_DAY_IDS:INVALID,CAT_NOTES:VALID");
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM cat_days"), "3");

  // Another user may not set the views aside.
  Session peer;
  ASSERT_EQ(peer.logon("CATB", "pw"), OCI_SUCCESS) << errtext(peer.err);
  EXPECT_NE(peer.exec("ALTER TABLE cata.cat_retyped MODIFY (note VARCHAR2(50))"), OCI_SUCCESS);
  EXPECT_EQ(status(), "CAT_DAYS:VALID,CAT_DAY_IDS:INVALID,CAT_NOTES:VALID");

  // An invalid view is dropped like any other.
  s.must("DROP VIEW cat_day_ids");
  EXPECT_EQ(status(), "CAT_DAYS:VALID,CAT_NOTES:VALID");
  EXPECT_EQ(s.exec("DROP VIEW cat_day_ids"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 942);
}

// Views outlive the columns and tables they read, as in Oracle: a view
// whose column (or table) is dropped stays listed, INVALID, and compiles
// again at its next use once the column (or a table of that name) is back;
// views that do not read the dropped column are untouched. A view replaced
// by one of other column types keeps the views over it.
TEST_F(OciCatalog, ViewsOutliveTheirDroppedColumnsAndTables) {
  Session s;
  ASSERT_EQ(s.logon("CATA", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE cat_cols (a NUMBER, b NUMBER)");
  s.must("INSERT INTO cat_cols VALUES (1, 2)");
  s.must("COMMIT");
  s.must("CREATE VIEW cat_col_b AS SELECT a, b FROM cat_cols");
  s.must("CREATE VIEW cat_col_a AS SELECT a FROM cat_cols");
  s.must("CREATE VIEW cat_col_bb AS SELECT b FROM cat_col_b");
  auto status = [&] {
    return s.scalar(
        "SELECT LISTAGG(v.view_name || ':' || o.status, ',') WITHIN GROUP (ORDER BY "
        "v.view_name) FROM user_views v, user_objects o WHERE o.object_name = v.view_name AND "
        "v.view_name LIKE 'CAT_COL%'");
  };
  ASSERT_EQ(status(), "CAT_COL_A:VALID,CAT_COL_B:VALID,CAT_COL_BB:VALID");

  // Dropped with CASCADE CONSTRAINTS: the views that read it stay listed.
  s.must("ALTER TABLE cat_cols DROP (b) CASCADE CONSTRAINTS");
  EXPECT_EQ(status(), "CAT_COL_A:VALID,CAT_COL_B:INVALID,CAT_COL_BB:INVALID");
  EXPECT_EQ(s.scalar("SELECT text FROM user_views WHERE view_name = 'CAT_COL_B'"),
            "SELECT a, b FROM cat_cols");
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM cat_col_a"), "1");
  EXPECT_NE(s.exec("SELECT COUNT(*) FROM cat_col_bb"), OCI_SUCCESS) << "b is gone";
  s.must("ALTER TABLE cat_cols ADD (b NUMBER)");
  EXPECT_EQ(s.scalar("SELECT COUNT(*) FROM cat_col_bb"), "1");
  EXPECT_EQ(status(), "CAT_COL_A:VALID,CAT_COL_B:VALID,CAT_COL_BB:VALID");

  // The table dropped (CASCADE CONSTRAINTS takes the foreign keys only) and
  // made again: each view compiles at its use.
  s.must("DROP TABLE cat_cols CASCADE CONSTRAINTS");
  EXPECT_EQ(status(), "CAT_COL_A:INVALID,CAT_COL_B:INVALID,CAT_COL_BB:INVALID");
  s.must("CREATE TABLE cat_cols (a NUMBER, b NUMBER)");
  s.must("INSERT INTO cat_cols VALUES (5, 6)");
  s.must("COMMIT");
  EXPECT_EQ(s.scalar("SELECT b FROM cat_col_bb"), "6");
  EXPECT_EQ(s.scalar("SELECT a FROM cat_col_a"), "5");

  // Without CASCADE CONSTRAINTS, and a view replaced by one of another type.
  s.must("ALTER TABLE cat_cols DROP COLUMN b");
  EXPECT_EQ(status(), "CAT_COL_A:VALID,CAT_COL_B:INVALID,CAT_COL_BB:INVALID");
  s.must("CREATE VIEW cat_col_aa AS SELECT a FROM cat_col_a");
  s.must("CREATE OR REPLACE VIEW cat_col_a AS SELECT TO_CHAR(a) AS a FROM cat_cols");
  EXPECT_EQ(s.scalar("SELECT a FROM cat_col_aa"), "5");
  EXPECT_EQ(status(), "CAT_COL_A:VALID,CAT_COL_AA:VALID,CAT_COL_B:INVALID,CAT_COL_BB:INVALID");
  for (const char *v : {"cat_col_aa", "cat_col_a", "cat_col_bb", "cat_col_b"})
    s.must(std::string("DROP VIEW ") + v);
  s.must("DROP TABLE cat_cols");
}

// COMMENT ON TABLE takes a table or a view, COMMENT ON COLUMN a column of
// either; TAB_COMMENTS shows each with its kind, an empty text removes the
// comment, and a view's comment outlives the type change that remakes it.
TEST_F(OciCatalog, CommentsOnTablesAndViews) {
  Session s;
  ASSERT_EQ(s.logon("CATA", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE cat_remarked (id NUMBER, note VARCHAR2(10))");
  s.must("CREATE VIEW cat_remarks AS SELECT id, note FROM cat_remarked");
  s.must("GRANT SELECT ON cat_remarks TO catb");
  s.must("COMMENT ON TABLE cat_remarked IS 'the table'");
  s.must("COMMENT ON TABLE cat_remarks IS 'the view'");
  s.must("COMMENT ON COLUMN cata.cat_remarks.note IS 'a note'");
  auto comments = [&](Session &who) {
    return who.scalar(
        "SELECT LISTAGG(table_name || ':' || table_type || ':' || comments, ',') WITHIN GROUP "
        "(ORDER BY table_name) FROM all_tab_comments WHERE owner = 'CATA' AND table_name LIKE "
        "'CAT_REMARK%'");
  };
  EXPECT_EQ(comments(s), "CAT_REMARKED:TABLE:the table,CAT_REMARKS:VIEW:the view");
  EXPECT_EQ(s.scalar("SELECT comments FROM user_col_comments WHERE table_name = 'CAT_REMARKS' "
                     "AND column_name = 'NOTE'"),
            "a note");
  {
    Session peer;
    ASSERT_EQ(peer.logon("CATB", "pw"), OCI_SUCCESS) << errtext(peer.err);
    EXPECT_EQ(comments(peer), "CAT_REMARKS:VIEW:the view") << "the granted view only";
  }

  // The view is remade under a type change of its table, its comment too.
  s.must("ALTER TABLE cat_remarked MODIFY (note VARCHAR2(40))");
  EXPECT_EQ(comments(s), "CAT_REMARKED:TABLE:the table,CAT_REMARKS:VIEW:the view");

  // An empty text takes the comment away; a missing relation is ORA-00942.
  s.must("COMMENT ON TABLE cata.cat_remarks IS ''");
  EXPECT_EQ(comments(s), "CAT_REMARKED:TABLE:the table,CAT_REMARKS:VIEW:");
  EXPECT_EQ(s.exec("COMMENT ON TABLE cat_no_such IS 'x'"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 942) << errtext(s.err);
  EXPECT_EQ(s.exec("COMMENT ON TABLE cata.cat_no_such IS 'x'"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 942) << errtext(s.err);
}

// Column views: TAB_COLS with its hidden/virtual marks and defaults, column
// grants as the grantee reads them (and what they allow), and the SDO index
// metadata (none here).
TEST_F(OciCatalog, ColumnViewsAnswerTheProbes) {
  Session owner;
  ASSERT_EQ(owner.logon("CATA", "pw"), OCI_SUCCESS) << errtext(owner.err);
  owner.must(
      "CREATE TABLE cat_cols (id NUMBER PRIMARY KEY, qty NUMBER DEFAULT 5, note VARCHAR2(10))");
  owner.must("GRANT SELECT ON cat_cols TO catb");
  owner.must("GRANT UPDATE (qty) ON cat_cols TO catb");
  owner.must("CREATE TABLE cat_whole (id NUMBER)");
  owner.must("GRANT INSERT ON cat_whole TO catb");
  Session peer;
  ASSERT_EQ(peer.logon("CATB", "pw"), OCI_SUCCESS) << errtext(peer.err);
  const Probe probes[] = {
      {"tab_cols defaults",
       "select column_name || ',' || default_length || ',' || decode(virtual_column,'YES',1,0) || "
       "',' || data_default "
       "from all_tab_cols where owner = 'CATA' and table_name = 'CAT_COLS' and hidden_column = "
       "'NO' and "
       "default_length > 0",
       "QTY,1,0,5"},
      {"tab_cols count",
       "select count(*) from all_tab_cols where owner = 'CATA' and table_name = 'CAT_COLS'", "3"},
      {"col_privs",
       "SELECT column_name FROM all_col_privs WHERE table_schema = 'CATA' AND table_name = "
       "'CAT_COLS' AND privilege "
       "IN ('INSERT', 'UPDATE', 'DELETE') ",
       "QTY"},
      {"col_privs grantee",
       "SELECT grantee || '/' || grantor FROM all_col_privs WHERE table_name = 'CAT_COLS'",
       "CATB/CATA"},
      // Whole-table grants are table privileges, not column privileges.
      {"col_privs of a table grant",
       "SELECT count(*) FROM all_col_privs WHERE table_name = 'CAT_WHOLE'", "0"},
      {"tab_privs",
       "SELECT count(*) FROM all_tab_privs WHERE table_name = 'CAT_COLS' AND grantee = 'CATB'",
       "1"},
      {"sdo index metadata",
       "select sdo_index_dims from all_sdo_index_metadata where sdo_index_owner = 'CATA' and "
       "sdo_index_name = (select "
       "index_name from all_ind_columns where table_owner = 'CATA' and table_name = 'CAT_COLS' and "
       "column_name = "
       "'ID' )",
       "<no rows>"},
  };
  for (const Probe &p : probes) EXPECT_EQ(peer.scalar(p.sql), p.result) << p.name;
  // A column privilege covers its columns only.
  peer.must("UPDATE cata.cat_cols SET qty = 6");
  EXPECT_NE(peer.exec("UPDATE cata.cat_cols SET note = 'x'"), OCI_SUCCESS);
  EXPECT_EQ(owner.exec("REVOKE UPDATE (qty) ON cat_cols FROM catb"), OCI_ERROR);
  EXPECT_EQ(errcode(owner.err), 1750) << errtext(owner.err);
  // The tables go (the other tests of the user make tables of these names).
  peer.must("ROLLBACK");
  owner.must("DROP TABLE cat_cols");
  owner.must("DROP TABLE cat_whole");
}

// DBMS_UTILITY.VALIDATE accepts both forms; every object here is valid, and
// a missing one is ignored as Oracle does.
TEST_F(OciCatalog, ValidateAcceptsBothForms) {
  Session s;
  ASSERT_EQ(s.logon("CATA", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE cat_valid (id NUMBER)");
  s.must("begin dbms_utility.validate('CATA', 'CAT_VALID', namespace=>1); end;");
  s.must("begin dbms_utility.validate('CATA', 'NO_SUCH_OBJECT', namespace=>1); end;");
  s.must("BEGIN DBMS_UTILITY.VALIDATE(4711); END;");
  EXPECT_EQ(s.scalar("SELECT status FROM user_objects WHERE object_name = 'CAT_VALID'"), "VALID");
}

}  // namespace

namespace {

// A trigger's body columns and the sequence it draws from are in the
// dictionary, as an auto-increment trigger is found again by them.
TEST_F(OciCatalog, TriggerColumnsAndSequencesAreRecorded) {
  Session s;
  ASSERT_EQ(s.logon("CATA", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE cat_trig (id INTEGER, note VARCHAR2(10), other INTEGER)");
  s.must("CREATE SEQUENCE cat_seq");
  s.must(
      "CREATE OR REPLACE TRIGGER cata.cat_bi BEFORE INSERT ON cata.cat_trig FOR EACH ROW "
      "DECLARE BEGIN IF :NEW.id IS NULL THEN :NEW.id := cata.cat_seq.NEXTVAL; END IF; "
      "EXCEPTION WHEN OTHERS THEN RAISE; END;");
  const Probe probes[] = {
      {"body column", "select count(*) from all_trigger_cols where trigger_name = 'CAT_BI'", "1"},
      {"which column", "select column_name from all_trigger_cols where trigger_name = 'CAT_BI'",
       "ID"},
      {"sequence",
       "select referenced_name from all_dependencies where name = 'CAT_BI' and "
       "referenced_type = 'SEQUENCE'",
       "CAT_SEQ"},
      {"table",
       "select referenced_name from all_dependencies where name = 'CAT_BI' and "
       "referenced_type = 'TABLE'",
       "CAT_TRIG"},
  };
  for (const Probe &p : probes) EXPECT_EQ(s.scalar(p.sql), p.result) << p.name;
}

// A virtual column is computed from its expression, which the dictionary
// gives back as an Oracle expression that reads again.
TEST_F(OciCatalog, VirtualColumnsAnswerTheirExpression) {
  Session s;
  ASSERT_EQ(s.logon("CATA", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE cat_virt (a NUMBER, b NUMBER GENERATED ALWAYS AS (a * 2) VIRTUAL)");
  s.must("INSERT INTO cat_virt (a) VALUES (4)");
  EXPECT_EQ(s.scalar("SELECT b FROM cat_virt"), "8");
  EXPECT_EQ(s.scalar("SELECT virtual_column FROM all_tab_cols WHERE table_name = 'CAT_VIRT' AND "
                     "column_name = 'B'"),
            "YES");
  std::string text = s.scalar(
      "SELECT data_default FROM user_tab_columns WHERE table_name = 'CAT_VIRT' AND "
      "column_name = 'B'");
  EXPECT_EQ(text.find("::"), std::string::npos) << text;
  s.must("CREATE TABLE cat_virt2 (a NUMBER, b NUMBER GENERATED ALWAYS AS (" + text + "))");
}

}  // namespace
