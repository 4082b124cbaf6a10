// PL/SQL blocks through the client: autonomous transactions and DDL run by
// EXECUTE IMMEDIATE, with the library's own block texts (names filled in).
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

class OciPlsql : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { make_user("PLQ", "pw"); }
};

// An autonomous block commits its own work: it survives the caller's
// rollback, while the caller's uncommitted row does not. Its writes are
// visible to the caller once committed.
TEST_F(OciPlsql, AutonomousWriteSurvivesCallersRollback) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE status_rows (name NVARCHAR2(32), at DATE)");
  s.must("CREATE TABLE tag_idx (tag_id NUMBER)");
  s.must("INSERT INTO tag_idx VALUES (1)");
  s.must("INSERT INTO tag_idx VALUES (2)");
  s.must("COMMIT");

  s.must("INSERT INTO status_rows VALUES ('CALLER', SYSDATE)");  // the caller's open transaction
  s.must(
      "DECLARE PRAGMA AUTONOMOUS_TRANSACTION; BEGIN INSERT INTO status_rows VALUES ('AUTO', "
      "SYSDATE); COMMIT; "
      "EXCEPTION WHEN OTHERS THEN ROLLBACK; RAISE; END; ");
  EXPECT_EQ(s.count("SELECT count(*) FROM status_rows"), 2);
  s.must("ROLLBACK");
  EXPECT_EQ(s.scalar("SELECT name FROM status_rows"), "AUTO");

  // The index-table cleanup block: a FORALL delete committed on its own.
  s.must("INSERT INTO status_rows VALUES ('CALLER2', SYSDATE)");
  s.must(
      "DECLARE PRAGMA AUTONOMOUS_TRANSACTION; BEGIN /* Korvex plsql */ FORALL indx IN 1 .. 1 "
      "DELETE FROM "
      "tag_idx WHERE tag_id = 2; COMMIT; EXCEPTION WHEN OTHERS THEN ROLLBACK; RAISE; END; ");
  s.must("ROLLBACK");
  EXPECT_EQ(s.count("SELECT count(*) FROM tag_idx"), 1);
  EXPECT_EQ(s.count("SELECT count(*) FROM status_rows"), 1);

  // A block that leaves its transaction open is rolled back with ORA-06519.
  EXPECT_EQ(
      s.exec("DECLARE PRAGMA AUTONOMOUS_TRANSACTION; BEGIN INSERT INTO tag_idx VALUES (3); END;"),
      OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 6519) << errtext(s.err);
  EXPECT_EQ(s.count("SELECT count(*) FROM tag_idx"), 1);

  // Waiting for a row its own caller holds locked is a deadlock (ORA-00060),
  // not a wait that never ends; the caller's work stays.
  s.must("UPDATE tag_idx SET tag_id = 5");
  EXPECT_EQ(s.exec("DECLARE PRAGMA AUTONOMOUS_TRANSACTION; BEGIN UPDATE tag_idx SET tag_id = 6; "
                   "COMMIT; END;"),
            OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 60) << errtext(s.err);
  s.must("COMMIT");
  EXPECT_EQ(s.scalar("SELECT tag_id FROM tag_idx"), "5");
}

// The instance stamp: an autonomous block that reads the stored time FOR
// UPDATE through a cursor, moves it forward and commits at once, whatever
// its caller does with its own transaction.
TEST_F(OciPlsql, InstanceStampCommitsOnItsOwn) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE plq.instances (instance_name NVARCHAR2(64), time_last_modified DATE)");
  s.must(
      "INSERT INTO instances VALUES ('QEL', TO_DATE('2020-01-02 10:00:00', 'YYYY-MM-DD "
      "HH24:MI:SS'))");
  s.must("COMMIT");
  s.must(
      "CREATE OR REPLACE PACKAGE plq.qel_util IS SE_SUCCESS CONSTANT NUMBER := 0; END qel_util;");
  const std::string block =
      "DECLARE PRAGMA AUTONOMOUS_TRANSACTION; CURSOR check_tlm_cursor (check_schema_name  IN  "
      "NVARCHAR2) IS SELECT "
      "time_last_modified FROM   PLQ.instances WHERE  instance_name = check_schema_name FOR "
      "UPDATE; "
      "passed_time_last_modified  DATE := :time_last_modified; found_time_last_modified   DATE; "
      "new_time_last_modified     DATE; passed_schema_name         NVARCHAR2(30) := :schema_name; "
      "a_second          "
      "         NUMBER := 1/(24 * 60 * 60); BEGIN /* Korvex plsql */ OPEN check_tlm_cursor "
      "(passed_schema_name); "
      "FETCH check_tlm_cursor INTO found_time_last_modified; CLOSE check_tlm_cursor;IF "
      "passed_time_last_modified > "
      "found_time_last_modified THEN new_time_last_modified := passed_time_last_modified; ELSE "
      "new_time_last_modified := found_time_last_modified + a_second; END IF; UPDATE PLQ.instances "
      "SET    "
      "time_last_modified = new_time_last_modified WHERE  instance_name = passed_schema_name; "
      "COMMIT; :sql_code := "
      "PLQ.qel_util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
      "SQLERRM; "
      "ROLLBACK; END;";
  s.must("CREATE TABLE stamp_work (id NUMBER)");
  s.must("INSERT INTO stamp_work VALUES (77)");  // the caller's own open work
  OCIStmt *st = s.prepare(block);
  std::string when = s.text("2020-01-01 00:00:00"), schema = s.text("QEL");
  int code = -1;
  char16_t error_string[512];
  sb2 code_ind = 0, err_ind = 0;
  OCIBind *b = nullptr;
  auto bind = [&](const char *name, void *v, sb4 size, ub2 dty, sb2 *ind) {
    std::string n = s.text(name);
    ASSERT_EQ(OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(n.data()),
                            sb4(n.size()), v, size, dty, ind, nullptr, nullptr, 0, nullptr, 0),
              OCI_SUCCESS)
        << name;
  };
  bind(":time_last_modified", when.data(), sb4(when.size()), SQLT_CHR, nullptr);
  bind(":schema_name", schema.data(), sb4(schema.size()), SQLT_CHR, nullptr);
  bind(":sql_code", &code, sizeof code, SQLT_INT, &code_ind);
  bind(":error_string", error_string, sizeof error_string, SQLT_CHR, &err_ind);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(code, 0);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  s.must("ROLLBACK");
  // The passed time was earlier: the stored one moved on by one second.
  EXPECT_EQ(s.scalar("SELECT TO_CHAR(time_last_modified, 'YYYY-MM-DD HH24:MI:SS') FROM instances"),
            "2020-01-02 10:00:01");
  EXPECT_EQ(s.count("SELECT count(*) FROM stamp_work"), 0);
}

// Runs a block with one text bind :table_name; the OCI status.
sword run_with_table_name(Session &s, const std::string &block, const std::string &table_name) {
  OCIStmt *st = s.prepare(block);
  std::string name = s.text(":table_name"), value = s.text(table_name);
  OCIBind *b = nullptr;
  sword rc = OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(name.data()),
                           sb4(name.size()), value.data(), sb4(value.size()), SQLT_CHR, nullptr,
                           nullptr, nullptr, 0, nullptr, 0);
  if (rc == OCI_SUCCESS) rc = OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return rc;
}

// EXECUTE IMMEDIATE of text built at run time: the keyset table's creation
// block (a CLOB built up in pieces) and its removal block (autonomous), DML with USING, a text that
// fails (the block's handler sees Oracle's error), a handler that swallows
// every error (the statement still runs), and several texts in a loop.
TEST_F(OciPlsql, ExecuteImmediateOfTextInAVariable) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  const char *create =
      "DECLARE sqlstmt CLOB; tname   VARCHAR2(256); BEGIN /* Korvex plsql */ tname  := "
      ":table_name; sqlstmt "
      ":='CREATE TABLE '|| tname ||'(KEYSET_ID INTEGER NOT NULL,';sqlstmt "
      ":=sqlstmt||'LONG_VAL\tINTEGER,STR_VAL\t\t"
      "VARCHAR2(256),DBL_VAL\t\tFLOAT(64),';sqlstmt :=sqlstmt||'DATE_VAL\tDATE ) ';sqlstmt "
      ":=sqlstmt||'PCTFREE 0 "
      "INITRANS 4';EXECUTE IMMEDIATE TO_CHAR(sqlstmt); EXCEPTION WHEN OTHERS THEN ROLLBACK; RAISE; "
      "END; ";
  ASSERT_EQ(run_with_table_name(s, create, "plq.keyset_7"), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(s.count("SELECT count(*) FROM user_tab_columns WHERE table_name = 'KEYSET_7'"), 5);
  const char *remove =
      "DECLARE PRAGMA AUTONOMOUS_TRANSACTION; sqlstmt VARCHAR2(1024); tname   VARCHAR2(256); BEGIN "
      "/* Korvex plsql "
      "*/ tname  := :table_name; sqlstmt :='DROP TABLE '||tname||'';EXECUTE IMMEDIATE sqlstmt; "
      "EXCEPTION WHEN "
      "OTHERS THEN ROLLBACK; RAISE; END; ";
  ASSERT_EQ(run_with_table_name(s, remove, "keyset_7"), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(s.count("SELECT count(*) FROM user_tables WHERE table_name = 'KEYSET_7'"), 0);
  EXPECT_EQ(run_with_table_name(s, remove, "keyset_7"), OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 942) << errtext(s.err);

  s.must("CREATE TABLE dyn_t (id NUMBER, name VARCHAR2(20))");
  s.must(
      "DECLARE v VARCHAR2(200) := 'INSERT INTO dyn_t (id, name) VALUES (:1, :2)'; BEGIN EXECUTE "
      "IMMEDIATE v "
      "USING 7, 'seven'; END;");
  EXPECT_EQ(s.scalar("SELECT name FROM dyn_t WHERE id = 7"), "seven");
  // Values bind by placeholder position: a name used twice takes two.
  s.must(
      "BEGIN EXECUTE IMMEDIATE 'INSERT INTO dyn_t (id, name) VALUES (:x, :x)' USING 8, 'eight'; "
      "END;");
  s.must(
      "DECLARE v VARCHAR2(99) := 'UPDATE dyn_t SET name = :x WHERE id = :x'; BEGIN EXECUTE "
      "IMMEDIATE v USING "
      "'EIGHT', 8; END;");
  EXPECT_EQ(s.scalar("SELECT name FROM dyn_t WHERE id = 8"), "EIGHT");
  s.must("DELETE FROM dyn_t WHERE id = 8");
  s.must(
      "DECLARE v VARCHAR2(200); n NUMBER; BEGIN v := 'SELECT count(*) FROM dyn_t WHERE id = :id'; "
      "EXECUTE "
      "IMMEDIATE v INTO n USING 7; IF n <> 1 THEN RAISE_APPLICATION_ERROR(-20001, 'count ' || n); "
      "END IF; END;");
  s.must("CREATE TABLE dyn_log (code NUMBER)");
  s.must(
      "DECLARE v VARCHAR2(200) := 'DELETE FROM no_such_table'; BEGIN EXECUTE IMMEDIATE v; "
      "EXCEPTION WHEN OTHERS "
      "THEN INSERT INTO dyn_log VALUES (SQLCODE); END;");
  EXPECT_EQ(s.scalar("SELECT code FROM dyn_log"), "-942");
  s.must(
      "DECLARE v VARCHAR2(200) := 'UPDATE dyn_t SET name = ''changed'''; BEGIN EXECUTE IMMEDIATE "
      "v; "
      "EXCEPTION WHEN OTHERS THEN NULL; END;");
  EXPECT_EQ(s.scalar("SELECT name FROM dyn_t"), "changed");
  s.must(
      "BEGIN FOR i IN 1 .. 3 LOOP EXECUTE IMMEDIATE 'INSERT INTO dyn_t VALUES (' || i || ', "
      "''n'')'; END LOOP; "
      "EXECUTE IMMEDIATE 'COMMIT'; END;");
  s.must("ROLLBACK");
  EXPECT_EQ(s.count("SELECT count(*) FROM dyn_t"), 4);

  // BULK COLLECT INTO one collection, of a literal and of a built text: no
  // rows leave it empty.
  s.must("CREATE TABLE dyn_seen (k NUMBER, v VARCHAR2(40))");
  s.must(
      "DECLARE TYPE names_t IS TABLE OF VARCHAR2(20); names names_t; w VARCHAR2(20) := 'dyn_t'; "
      "BEGIN EXECUTE IMMEDIATE 'SELECT to_char(id) FROM dyn_t WHERE id > :1 ORDER BY id' BULK "
      "COLLECT INTO names USING 1; INSERT INTO dyn_seen VALUES (1, names.COUNT || ':' || "
      "names(1) || names(3)); EXECUTE IMMEDIATE 'SELECT name FROM ' || w || ' WHERE id > 99' "
      "BULK COLLECT INTO names; INSERT INTO dyn_seen VALUES (2, names.COUNT); END;");
  // SUBSTR of a VARCHAR2 at NUMBER positions; CHR(0), which the server's
  // text cannot hold, is empty.
  s.must(
      "DECLARE t VARCHAR2(40) := 'RENAME A TO B'; p NUMBER; r VARCHAR2(40); BEGIN p := INSTR(t, "
      "' TO ') + 4; r := REPLACE(SUBSTR(t, p), CHR(0)) || '/' || SUBSTR(t, 1, p - 5); INSERT "
      "INTO dyn_seen VALUES (3, r); END;");
  // And of an NVARCHAR2 parameter at INTEGER positions (the owner's part of
  // "owner.name").
  s.must(
      "CREATE OR REPLACE PROCEDURE dyn_split (n IN NVARCHAR2) IS d INTEGER; BEGIN d := INSTR(n, "
      "'.'); INSERT INTO dyn_seen VALUES (4, SUBSTR(n, 1, d - 1) || '|' || SUBSTR(n, d + 1)); "
      "END;");
  s.must("BEGIN dyn_split('OWNER.edit'); END;");
  EXPECT_EQ(s.scalar("SELECT listagg(v, ' ') WITHIN GROUP (ORDER BY k) FROM dyn_seen"),
            "3:27 0 B/RENAME A OWNER|edit");
}

// Dynamic SQL in a definer-rights procedure runs with its owner's rights
// for any caller: the peer, who may not write the owner's table, adds a
// row through the procedure.
TEST_F(OciPlsql, DynamicSqlOfAnotherUsersDefinerUnitRunsWithTheOwnersRights) {
  make_user("PLQ_PEER", "pw");
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE dyn_owned (id NUMBER)");
  s.must(
      "CREATE OR REPLACE PROCEDURE dyn_add (n IN NUMBER) IS v VARCHAR2(99) := 'INSERT INTO "
      "plq.dyn_owned VALUES "
      "(:1)'; BEGIN EXECUTE IMMEDIATE v USING n; END;");
  s.must("GRANT EXECUTE ON dyn_add TO plq_peer");
  s.must("BEGIN dyn_add(1); END;");
  s.must("COMMIT");
  Session peer;
  ASSERT_EQ(peer.logon("PLQ_PEER", "pw"), OCI_SUCCESS) << errtext(peer.err);
  peer.must("ALTER SESSION SET CURRENT_SCHEMA = plq");
  EXPECT_EQ(peer.exec("INSERT INTO plq.dyn_owned VALUES (3)"), OCI_ERROR);
  EXPECT_EQ(peer.exec("BEGIN dyn_add(2); END;"), OCI_SUCCESS) << errtext(peer.err);
  peer.must("COMMIT");
  EXPECT_EQ(s.count("SELECT count(*) FROM dyn_owned"), 2);
}

// A sequence made readable by everyone for another schema: a procedure of
// that schema runs the GRANT through EXECUTE IMMEDIATE and is called by its
// schema-qualified name.
TEST_F(OciPlsql, SchemaQualifiedProcedureRunsItsGrant) {
  Session sys;
  ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
  sys.must("CREATE SEQUENCE plq.gs_seq");
  sys.must(
      "CREATE PROCEDURE plq.gs2p_gs_seq IS BEGIN /* Korvex plsql */ EXECUTE IMMEDIATE 'GRANT "
      "SELECT ON gs_seq TO "
      "PUBLIC'; END;");
  sys.must("BEGIN /* Korvex plsql */ plq.gs2p_gs_seq; END;");
  sys.must("DROP PROCEDURE plq.gs2p_gs_seq");
  make_user("PLQ_PEER", "pw");
  Session peer;
  ASSERT_EQ(peer.logon("PLQ_PEER", "pw"), OCI_SUCCESS) << errtext(peer.err);
  EXPECT_EQ(peer.scalar("SELECT plq.gs_seq.NEXTVAL FROM DUAL"), "1");
}

// Inside a definer's unit SESSION_USER is the caller, CURRENT_USER the
// definer.
TEST_F(OciPlsql, SessionUserInsideADefinersUnitIsTheCaller) {
  Session owner;
  ASSERT_EQ(owner.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(owner.err);
  owner.must(
      "CREATE OR REPLACE FUNCTION plq_who RETURN VARCHAR2 IS BEGIN RETURN SYS_CONTEXT "
      "('USERENV', 'SESSION_USER') || '/' || SYS_CONTEXT ('USERENV', 'CURRENT_USER'); END;");
  owner.must("GRANT EXECUTE ON plq_who TO PUBLIC");
  EXPECT_EQ(owner.scalar("SELECT plq_who() FROM DUAL"), "PLQ/PLQ");
  make_user("PLQ_CALLER", "pw");
  Session caller;
  ASSERT_EQ(caller.logon("PLQ_CALLER", "pw"), OCI_SUCCESS) << errtext(caller.err);
  EXPECT_EQ(caller.scalar("SELECT plq.plq_who() FROM DUAL"), "PLQ_CALLER/PLQ");
}

// Another user's procedures, functions and packages run only for those
// granted EXECUTE on them (on the package, for its members): a caller
// without the grant is told the name is not declared, as for a unit that
// does not exist; a replaced package keeps its grants; REVOKE takes them.
TEST_F(OciPlsql, AnotherUsersRoutinesRunOnlyThroughExecuteGrants) {
  make_user("PLQ_GUEST", "pw");
  Session owner;
  ASSERT_EQ(owner.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(owner.err);
  owner.must("CREATE TABLE ex_rows (n NUMBER)");
  owner.must(
      "CREATE OR REPLACE PROCEDURE ex_put (n IN NUMBER) IS BEGIN INSERT INTO ex_rows VALUES (n); "
      "END;");
  owner.must(
      "CREATE OR REPLACE FUNCTION ex_twice (n IN NUMBER) RETURN NUMBER IS BEGIN RETURN 2 * n; "
      "END;");
  owner.must(
      "CREATE OR REPLACE PACKAGE ex_pkg AS PROCEDURE put (n IN NUMBER); FUNCTION half (n IN "
      "NUMBER) RETURN NUMBER; END ex_pkg;");
  owner.must(
      "CREATE OR REPLACE PACKAGE BODY ex_pkg AS PROCEDURE put (n IN NUMBER) IS BEGIN INSERT "
      "INTO ex_rows VALUES (n); END put; FUNCTION half (n IN NUMBER) RETURN NUMBER IS BEGIN "
      "RETURN n / 2; END half; END ex_pkg;");
  owner.must("COMMIT");
  Session guest;
  ASSERT_EQ(guest.logon("PLQ_GUEST", "pw"), OCI_SUCCESS) << errtext(guest.err);
  struct Call {
    const char *sql;
    int refused;  // the Oracle error without the grant
  };
  const Call proc_calls[] = {
      {"BEGIN plq.ex_put(1); END;", 6550},
      {"SELECT plq.ex_twice(4) FROM DUAL", 904},
  };
  const Call pkg_calls[] = {
      {"BEGIN plq.ex_pkg.put(2); END;", 6550},
      {"SELECT plq.ex_pkg.half(4) FROM DUAL", 904},
  };
  auto expect_refused = [&](const Call *calls, size_t n, const char *when) {
    for (size_t i = 0; i < n; ++i) {
      EXPECT_EQ(guest.exec(calls[i].sql), OCI_ERROR) << when << ": " << calls[i].sql;
      EXPECT_EQ(errcode(guest.err), calls[i].refused) << when << ": " << errtext(guest.err);
    }
    guest.must("ROLLBACK");
  };
  auto expect_allowed = [&](const Call *calls, size_t n, const char *when) {
    for (size_t i = 0; i < n; ++i)
      EXPECT_EQ(guest.exec(calls[i].sql), OCI_SUCCESS)
          << when << ": " << calls[i].sql << ": " << errtext(guest.err);
    guest.must("ROLLBACK");
  };
  expect_refused(proc_calls, 2, "no grant");
  expect_refused(pkg_calls, 2, "no grant");
  EXPECT_EQ(guest.exec("BEGIN plq.ex_put(1); END;"), OCI_ERROR);
  EXPECT_NE(errtext(guest.err).find("PLS-00201"), std::string::npos) << errtext(guest.err);

  owner.must("GRANT EXECUTE ON ex_put TO plq_guest");
  owner.must("GRANT EXECUTE ON ex_twice TO plq_guest");
  expect_allowed(proc_calls, 2, "procedure granted");
  expect_refused(pkg_calls, 2, "procedure granted");
  owner.must("GRANT EXECUTE ON ex_pkg TO plq_guest");
  expect_allowed(pkg_calls, 2, "package granted");

  // Replacing the units keeps their grants, new members included.
  owner.must(
      "CREATE OR REPLACE PACKAGE ex_pkg AS PROCEDURE put (n IN NUMBER); FUNCTION half (n IN "
      "NUMBER) RETURN NUMBER; FUNCTION third (n IN NUMBER) RETURN NUMBER; END ex_pkg;");
  owner.must(
      "CREATE OR REPLACE PACKAGE BODY ex_pkg AS PROCEDURE put (n IN NUMBER) IS BEGIN INSERT "
      "INTO ex_rows VALUES (n); END put; FUNCTION half (n IN NUMBER) RETURN NUMBER IS BEGIN "
      "RETURN n / 2; END half; FUNCTION third (n IN NUMBER) RETURN NUMBER IS BEGIN RETURN n / 3; "
      "END third; END ex_pkg;");
  owner.must(
      "CREATE OR REPLACE PROCEDURE ex_put (n IN NUMBER) IS BEGIN INSERT INTO ex_rows VALUES (-n); "
      "END;");
  expect_allowed(proc_calls, 2, "replaced");
  expect_allowed(pkg_calls, 2, "replaced");
  EXPECT_EQ(guest.scalar("SELECT plq.ex_pkg.third(9) FROM DUAL"), "3");

  owner.must("REVOKE EXECUTE ON ex_pkg FROM plq_guest");
  owner.must("REVOKE EXECUTE ON ex_put FROM plq_guest");
  expect_refused(pkg_calls, 2, "revoked");
  expect_refused(proc_calls, 1, "revoked");
  // Nothing the guest ran without its grant reached the owner's table.
  EXPECT_EQ(owner.count("SELECT count(*) FROM ex_rows"), 0);
  // A grant to PUBLIC opens the package to every user.
  owner.must("GRANT EXECUTE ON ex_pkg TO PUBLIC");
  expect_allowed(pkg_calls, 2, "granted to PUBLIC");
}

// A package header replaced and left without a body is still the package:
// it is listed, granted and dropped; its grants go with the DROP, so a later
// package of the same name starts with none.
TEST_F(OciPlsql, AHeaderWithoutBodyIsThePackageItsDropTakesTheGrants) {
  make_user("PLQ_HDR", "pw");
  Session owner;
  ASSERT_EQ(owner.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(owner.err);
  const char *header = "CREATE OR REPLACE PACKAGE hd_pkg AS FUNCTION one RETURN NUMBER; END;";
  const char *body =
      "CREATE OR REPLACE PACKAGE BODY hd_pkg AS FUNCTION one RETURN NUMBER IS BEGIN RETURN 1; "
      "END one; END hd_pkg;";
  auto kinds = [&] {
    return owner.scalar(
        "SELECT count(CASE WHEN object_type = 'PACKAGE' THEN 1 END) || ' package, ' || "
        "count(CASE WHEN object_type = 'PACKAGE BODY' THEN 1 END) || ' body' FROM user_objects "
        "WHERE object_name = 'HD_PKG'");
  };
  owner.must(header);
  owner.must(body);
  owner.must("GRANT EXECUTE ON hd_pkg TO plq_hdr");
  Session guest;
  ASSERT_EQ(guest.logon("PLQ_HDR", "pw"), OCI_SUCCESS) << errtext(guest.err);
  EXPECT_EQ(guest.scalar("SELECT plq.hd_pkg.one() FROM DUAL"), "1");

  owner.must(header);  // the body goes with the old header
  EXPECT_EQ(kinds(), "1 package, 0 body");
  EXPECT_EQ(owner.count("SELECT count(*) FROM user_tab_privs WHERE table_name = 'HD_PKG' AND "
                        "grantee = 'PLQ_HDR'"),
            1);
  EXPECT_EQ(owner.exec("DROP PACKAGE BODY hd_pkg"), OCI_ERROR);  // no body
  EXPECT_EQ(errcode(owner.err), 4043) << errtext(owner.err);
  owner.must("DROP PACKAGE hd_pkg");
  EXPECT_EQ(kinds(), "0 package, 0 body");
  EXPECT_EQ(owner.exec("DROP PACKAGE hd_pkg"), OCI_ERROR);
  EXPECT_EQ(errcode(owner.err), 4043) << errtext(owner.err);

  owner.must(header);
  owner.must(body);
  EXPECT_EQ(kinds(), "1 package, 1 body");
  EXPECT_EQ(guest.exec("SELECT plq.hd_pkg.one() FROM DUAL"), OCI_ERROR);
  EXPECT_EQ(errcode(guest.err), 904) << errtext(guest.err);
  // A body dropped alone leaves the header and its grants.
  owner.must("GRANT EXECUTE ON hd_pkg TO plq_hdr");
  owner.must("DROP PACKAGE BODY hd_pkg");
  EXPECT_EQ(kinds(), "1 package, 0 body");
  owner.must(body);
  EXPECT_EQ(guest.scalar("SELECT plq.hd_pkg.one() FROM DUAL"), "1");
}

// DDL in a block through EXECUTE IMMEDIATE of a literal, DROP USER included.
TEST_F(OciPlsql, ExecuteImmediateRunsDdlInABlock) {
  make_user("PLQ_GONE", "pw");
  Session sys;
  ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
  sys.must("BEGIN EXECUTE IMMEDIATE 'DROP USER PLQ_GONE CASCADE'; END;");
  EXPECT_EQ(sys.count("SELECT count(*) FROM dba_users WHERE username = 'PLQ_GONE'"), 0);
  EXPECT_EQ(sys.exec("BEGIN EXECUTE IMMEDIATE 'DROP USER PLQ_GONE CASCADE'; END;"), OCI_ERROR);
  EXPECT_EQ(errcode(sys.err), 1918) << errtext(sys.err);
  // The same with the name spliced in at run time.
  make_user("PLQ_GONE2", "pw");
  ASSERT_EQ(run_with_table_name(
                sys, "BEGIN EXECUTE IMMEDIATE 'DROP USER ' || :table_name || ' CASCADE'; END;",
                "PLQ_GONE2"),
            OCI_SUCCESS)
      << errtext(sys.err);
  EXPECT_EQ(sys.count("SELECT count(*) FROM dba_users WHERE username = 'PLQ_GONE2'"), 0);
}

// One integer bind of a block, with what the caller left in it and what
// the block left there.
struct IntBind {
  const char *name;
  int value;
  sb2 ind;
  ub2 rcode;
};

// Runs a block with integer binds; the OCI status.
sword run_with_ints(Session &s, const std::string &block, std::vector<IntBind> &binds) {
  OCIStmt *st = s.prepare(block);
  for (IntBind &b : binds) {
    OCIBind *h = nullptr;
    std::string n = s.text(b.name);
    OCIBindByName(st, &h, s.err, reinterpret_cast<const OraText *>(n.data()), sb4(n.size()),
                  &b.value, sizeof b.value, SQLT_INT, &b.ind, nullptr, &b.rcode, 0, nullptr, 0);
  }
  sword rc = OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
  OCIHandleFree(st, OCI_HTYPE_STMT);
  return rc;
}

// A block writes back only its OUT and IN OUT binds: a bind passed to an IN
// parameter, or only read, keeps its value, indicator and return code, as
// the caller left them; binds passed to OUT and IN OUT parameters (by
// position or by name, of a procedure or a package member) get theirs.
TEST_F(OciPlsql, OnlyOutBindsAreWrittenBack) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must(
      "CREATE OR REPLACE PROCEDURE modes_p (a IN NUMBER, b OUT NUMBER, c IN OUT NUMBER) IS BEGIN "
      "b := a + 1; c := c * 2; END;");
  s.must(
      "CREATE OR REPLACE PACKAGE modes_pkg AS PROCEDURE p (a IN NUMBER, b OUT NUMBER, c IN OUT "
      "NUMBER); END modes_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY modes_pkg AS PROCEDURE p (a IN NUMBER, b OUT NUMBER, c IN "
      "OUT NUMBER) IS BEGIN b := a + 1; c := c * 2; END p; END modes_pkg;");
  const char *blocks[] = {
      "BEGIN modes_p(:a, :b, :c); END;",        "BEGIN modes_p(c => :c, a => :a, b => :b); END;",
      "BEGIN modes_pkg.p(:a, :b, :c); END;",    "BEGIN plq.modes_pkg.p(:a, :b, :c); END;",
      "BEGIN :b := :a + 1; :c := :c * 2; END;",
  };
  for (const char *block : blocks) {
    std::vector<IntBind> b = {{":a", 5, 7, 777}, {":b", -1, -1, 777}, {":c", 7, 3, 777}};
    ASSERT_EQ(run_with_ints(s, block, b), OCI_SUCCESS) << block << ": " << errtext(s.err);
    EXPECT_EQ((std::vector<int>{b[0].value, b[0].ind, b[0].rcode}), (std::vector<int>{5, 7, 777}))
        << block;
    EXPECT_EQ((std::vector<int>{b[1].value, b[1].ind, b[1].rcode}), (std::vector<int>{6, 0, 0}))
        << block;
    EXPECT_EQ((std::vector<int>{b[2].value, b[2].ind, b[2].rcode}), (std::vector<int>{14, 0, 0}))
        << block;
  }
  // A call that fails passes nothing back; the handler's assignment does.
  std::vector<IntBind> b = {{":a", 5, 7, 777}, {":b", 1, 4, 777}, {":c", 9, 3, 777}};
  ASSERT_EQ(
      run_with_ints(s,
                    "BEGIN modes_p(:a / 0, :b, :c); EXCEPTION WHEN OTHERS THEN :c := SQLCODE; "
                    "END;",
                    b),
      OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ((std::vector<int>{b[0].ind, b[1].value, b[1].ind, b[1].rcode, b[2].value}),
            (std::vector<int>{7, 1, 4, 777, -1476}));
}

// A character bind where the block wants a number (an operand of
// arithmetic, a system routine's NUMBER parameter) is the number it spells,
// as Oracle converts it; a character OUT bind takes the number back as text.
TEST_F(OciPlsql, CharacterBindsAreNumbersWhereTheBlockWantsOne) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  const struct {
    const char *block, *in;
    const char *out_i, *out_o;  // the texts :i and :o hold afterwards
  } cases[] = {
      {"BEGIN :o := :i * 2; END;", "21", "21", "42"},
      {"BEGIN :o := 1 + :i; END;", " 2.5", " 2.5", "3.5"},
  };
  for (const auto &c : cases) {
    OCIStmt *st = s.prepare(c.block);
    char16_t i[32] = {}, o[32] = {}, str[32] = {};
    const std::string in = s.text(c.in);
    std::memcpy(i, in.data(), in.size());
    ub2 ilen = ub2(in.size()), olen = 0, slen = 0;
    sb2 iind = in.empty() ? -1 : 0, oind = -1, sind = -1;
    struct {
      const char *name;
      char16_t *buf;
      ub2 *len;
      sb2 *ind;
    } binds[] = {{":i", i, &ilen, &iind}, {":o", o, &olen, &oind}, {":s", str, &slen, &sind}};
    for (const auto &b : binds) {
      const std::string n = s.text(b.name);
      if (std::string(c.block).find(b.name) == std::string::npos) continue;
      OCIBind *h = nullptr;
      ASSERT_EQ(
          OCIBindByName(st, &h, s.err, reinterpret_cast<const OraText *>(n.data()), sb4(n.size()),
                        b.buf, sizeof i, SQLT_CHR, b.ind, b.len, nullptr, 0, nullptr, OCI_DEFAULT),
          OCI_SUCCESS);
    }
    ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << c.block << ": " << errtext(s.err);
    EXPECT_EQ(u8(i, ilen / 2) + "|" + u8(o, olen / 2), std::string(c.out_i) + "|" + c.out_o)
        << c.block;
    OCIHandleFree(st, OCI_HTYPE_STMT);
  }
  // A system routine's INTEGER OUT parameter given a character bind.
  OCIStmt *st =
      s.prepare("BEGIN :r := dbms_utility.get_parameter_value('open_cursors', :i, :s); END;");
  int r = -5;
  char16_t i[32] = {}, str[32] = {};
  ub2 ilen = 0, slen = 0;
  sb2 rind = -1, iind = -1, sind = -1;
  OCIBind *h = nullptr;
  const std::string rn = s.text(":r"), in = s.text(":i"), sn = s.text(":s");
  OCIBindByName(st, &h, s.err, reinterpret_cast<const OraText *>(rn.data()), sb4(rn.size()), &r,
                sizeof r, SQLT_INT, &rind, nullptr, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByName(st, &h, s.err, reinterpret_cast<const OraText *>(in.data()), sb4(in.size()), i,
                sizeof i, SQLT_CHR, &iind, &ilen, nullptr, 0, nullptr, OCI_DEFAULT);
  OCIBindByName(st, &h, s.err, reinterpret_cast<const OraText *>(sn.data()), sb4(sn.size()), str,
                sizeof str, SQLT_CHR, &sind, &slen, nullptr, 0, nullptr, OCI_DEFAULT);
  ASSERT_EQ(OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(std::to_string(r) + "|" + u8(i, ilen / 2) + "|" + std::to_string(sind), "0|300|-1");
  OCIHandleFree(st, OCI_HTYPE_STMT);
}

// The lineage stamp: a package procedure whose parameters share the table's
// column names and are named through the procedure's name, updating the
// lineage's row or inserting it when there is none (SQL%ROWCOUNT = 0),
// called by the library's block with the lineage and time as IN binds.
TEST_F(OciPlsql, LineageStampUpdatesOrInserts) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must(
      "CREATE TABLE lineages_modified (lineage_name INTEGER NOT NULL, time_last_modified DATE NOT "
      "NULL, CONSTRAINT lineages_mod_pk PRIMARY KEY (lineage_name))");
  s.must(
      "CREATE OR REPLACE PACKAGE version_util AS PROCEDURE touch_lineage (lineage_name IN NUMBER, "
      "time_last_modified IN DATE); END version_util;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY version_util AS\n"
      "  -- Stamps a lineage's change time: its row is updated, or made.\n"
      "  PROCEDURE touch_lineage (lineage_name IN NUMBER, time_last_modified IN DATE) IS\n"
      "  BEGIN\n"
      "    UPDATE lineages_modified\n"
      "       SET time_last_modified = touch_lineage.time_last_modified\n"
      "     WHERE lineage_name = touch_lineage.lineage_name;\n"
      "    IF SQL%ROWCOUNT = 0 THEN\n"
      "      INSERT INTO lineages_modified (lineage_name, time_last_modified)\n"
      "        VALUES (touch_lineage.lineage_name, touch_lineage.time_last_modified);\n"
      "    END IF;\n"
      "  END touch_lineage;\n"
      "END version_util;");
  s.must("INSERT INTO lineages_modified VALUES (-1, TO_DATE('2001-01-01', 'YYYY-MM-DD'))");
  const std::string block =
      "BEGIN /* Korvex plsql */ PLQ.version_util.touch_lineage (:lineage_name,:time_last_modified);"
      " :sql_code := 0; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := "
      "SQLERRM; END;";
  struct Stamp {
    int lineage;
    unsigned char when[7];  // Oracle DATE bytes
    const char *stored;
  } stamps[] = {
      {7, {120, 124, 3, 5, 15, 8, 10}, "2024-03-05 14:07:09"},
      {7, {120, 124, 3, 6, 1, 1, 1}, "2024-03-06 00:00:00"},
      {8, {120, 123, 12, 31, 24, 60, 60}, "2023-12-31 23:59:59"},
  };
  for (Stamp &st : stamps) {
    OCIStmt *h = s.prepare(block);
    int code = 99;
    char16_t msg[256];
    sb2 lin_ind = 5, when_ind = 6, code_ind = -1, msg_ind = -1;
    ub2 lin_rc = 777, when_rc = 777;
    unsigned char when[7];
    std::memcpy(when, st.when, 7);
    OCIBind *b = nullptr;
    auto bind = [&](const char *name, void *v, sb4 size, ub2 dty, sb2 *ind, ub2 *rc) {
      std::string n = s.text(name);
      ASSERT_EQ(OCIBindByName(h, &b, s.err, reinterpret_cast<const OraText *>(n.data()),
                              sb4(n.size()), v, size, dty, ind, nullptr, rc, 0, nullptr, 0),
                OCI_SUCCESS)
          << name;
    };
    bind(":lineage_name", &st.lineage, sizeof st.lineage, SQLT_INT, &lin_ind, &lin_rc);
    bind(":time_last_modified", when, 7, SQLT_DAT, &when_ind, &when_rc);
    bind(":sql_code", &code, sizeof code, SQLT_INT, &code_ind, nullptr);
    bind(":error_string", msg, sizeof msg, SQLT_STR, &msg_ind, nullptr);
    ASSERT_EQ(OCIStmtExecute(s.svc, h, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT), OCI_SUCCESS)
        << errtext(s.err);
    OCIHandleFree(h, OCI_HTYPE_STMT);
    EXPECT_EQ(code, 0) << (msg_ind == 0 ? u8(msg, std::char_traits<char16_t>::length(msg)) : "");
    EXPECT_EQ((std::vector<int>{lin_ind, lin_rc, when_ind, when_rc}),
              (std::vector<int>{5, 777, 6, 777}));
    EXPECT_EQ(s.scalar("SELECT TO_CHAR(time_last_modified, 'YYYY-MM-DD HH24:MI:SS') FROM "
                       "lineages_modified WHERE lineage_name = " +
                       std::to_string(st.lineage)),
              st.stored);
  }
  EXPECT_EQ(s.count("SELECT count(*) FROM lineages_modified"), 3);
  EXPECT_EQ(s.scalar("SELECT TO_CHAR(time_last_modified, 'YYYY') FROM lineages_modified WHERE "
                     "lineage_name = -1"),
            "2001");
}

// A package procedure declared PRAGMA AUTONOMOUS_TRANSACTION: a block that
// only calls it runs it in a transaction of its own, whose commit survives
// the caller's rollback and whose failure reaches the block's handler; one
// that leaves its transaction open is rolled back (ORA-06519). Called from a
// block that also changes data it is ORA-03001, and nothing of that block
// stays.
TEST_F(OciPlsql, AutonomousPackageProcedure) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE auto_log (msg VARCHAR2(40))");
  s.must("CREATE TABLE auto_work (id NUMBER)");
  s.must(
      "CREATE OR REPLACE PACKAGE auto_pkg AS PROCEDURE log_it (msg IN VARCHAR2); PROCEDURE "
      "leave_open (msg IN VARCHAR2); PROCEDURE log_then_fail (msg IN VARCHAR2); END auto_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY auto_pkg AS\n"
      "  PROCEDURE log_it (msg IN VARCHAR2) IS\n"
      "    PRAGMA AUTONOMOUS_TRANSACTION;\n"
      "  BEGIN\n"
      "    IF msg IS NULL THEN RAISE_APPLICATION_ERROR(-20001, 'no message'); END IF;\n"
      "    INSERT INTO auto_log VALUES (msg);\n"
      "    COMMIT;\n"
      "  END log_it;\n"
      "  PROCEDURE leave_open (msg IN VARCHAR2) IS\n"
      "    PRAGMA AUTONOMOUS_TRANSACTION;\n"
      "  BEGIN\n"
      "    INSERT INTO auto_log VALUES (msg);\n"
      "    IF msg = 'early' THEN RETURN; END IF;\n"
      "  END leave_open;\n"
      "  PROCEDURE log_then_fail (msg IN VARCHAR2) IS\n"
      "    PRAGMA AUTONOMOUS_TRANSACTION;\n"
      "  BEGIN\n"
      "    INSERT INTO auto_log VALUES (msg);\n"
      "    RAISE_APPLICATION_ERROR(-20002, 'failed after writing');\n"
      "  END log_then_fail;\n"
      "END auto_pkg;");
  s.must("INSERT INTO auto_work VALUES (1)");  // the caller's open work
  const std::string block =
      "BEGIN auto_pkg.log_it(:msg); :code := 0; EXCEPTION WHEN OTHERS THEN :code := SQLCODE; END;";
  auto run = [&](const std::string &text, const char *msg, int *code) {
    OCIStmt *st = s.prepare(text);
    std::string m = s.text(msg ? msg : ""), mn = s.text(":msg"), cn = s.text(":code");
    OCIBind *b = nullptr;
    OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(mn.data()), sb4(mn.size()),
                  m.data(), sb4(m.size()), SQLT_CHR, nullptr, nullptr, nullptr, 0, nullptr, 0);
    if (code)
      OCIBindByName(st, &b, s.err, reinterpret_cast<const OraText *>(cn.data()), sb4(cn.size()),
                    code, sizeof *code, SQLT_INT, nullptr, nullptr, nullptr, 0, nullptr, 0);
    sword rc = OCIStmtExecute(s.svc, st, s.err, 1, 0, nullptr, nullptr, OCI_DEFAULT);
    OCIHandleFree(st, OCI_HTYPE_STMT);
    return rc;
  };
  int code = 99;
  ASSERT_EQ(run(block, "logged", &code), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(code, 0);
  code = 99;
  ASSERT_EQ(run(block, nullptr, &code), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(code, -20001);
  for (const char *msg : {"left open", "early"}) {
    EXPECT_EQ(run("BEGIN auto_pkg.leave_open(:msg); END;", msg, nullptr), OCI_ERROR) << msg;
    EXPECT_EQ(errcode(s.err), 6519) << errtext(s.err);
  }
  // Its failure undoes its work and reaches the block's handler.
  code = 99;
  ASSERT_EQ(run("BEGIN auto_pkg.log_then_fail(:msg); :code := 0; EXCEPTION WHEN OTHERS THEN "
                ":code := SQLCODE; END;",
                "not kept", &code),
            OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(code, -20002);
  EXPECT_EQ(
      run("BEGIN INSERT INTO auto_work VALUES (2); auto_pkg.log_it(:msg); END;", "mixed", nullptr),
      OCI_ERROR);
  EXPECT_EQ(errcode(s.err), 3001) << errtext(s.err);
  s.must("ROLLBACK");
  EXPECT_EQ(s.scalar("SELECT msg FROM auto_log"), "logged");
  EXPECT_EQ(s.count("SELECT count(*) FROM auto_log"), 1);
  EXPECT_EQ(s.count("SELECT count(*) FROM auto_work"), 0);
}

// A subtype of a package declaration names a type other units declare
// their variables with, also after the package is replaced.
TEST_F(OciPlsql, PackageSubtypesNameTypesForOtherUnits) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  const std::string spec =
      "CREATE OR REPLACE PACKAGE plq_types AS SUBTYPE short_t IS NVARCHAR2(4); SUBTYPE id_t IS "
      "INTEGER NOT NULL; TYPE cur_t IS REF CURSOR; END plq_types;";
  s.must(spec);
  s.must(spec);
  s.must("CREATE TABLE plq_sub (v NVARCHAR2(10), n INTEGER)");
  s.must(
      "DECLARE a plq.plq_types.short_t; b plq_types.id_t; BEGIN a := 'abc'; b := 7; INSERT "
      "INTO plq_sub VALUES (a, b); END;");
  EXPECT_EQ(s.scalar("SELECT v || n FROM plq_sub"), "abc7");
}

// A package body names its header's record, index-by and nested table
// types bare in its routines' parameters and variables, as Oracle lets it;
// a type its header does not declare is the schema's. Callers pass values
// of those types, named with the package.
TEST_F(OciPlsql, PackageBodiesNameTheirHeadersTypesBare) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE OR REPLACE TYPE plq_pair AS OBJECT (x NUMBER, y NUMBER)");
  s.must(
      "CREATE OR REPLACE PACKAGE own_types AS TYPE t_r IS RECORD (a NUMBER, b VARCHAR2(10)); "
      "TYPE t_l IS TABLE OF NUMBER INDEX BY BINARY_INTEGER; TYPE t_n IS TABLE OF VARCHAR2(10); "
      "PROCEDURE twice (a IN OUT t_l); PROCEDURE bump (a IN OUT t_r); "
      "FUNCTION joined (a IN t_n) RETURN VARCHAR2; FUNCTION summed (p IN plq_pair) RETURN NUMBER; "
      "END own_types;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY own_types AS "
      "PROCEDURE twice (a IN OUT t_l) IS BEGIN FOR i IN 1 .. a.COUNT LOOP a(i) := a(i) * 2; END "
      "LOOP; END; "
      "PROCEDURE bump (a IN OUT t_r) IS BEGIN a.a := a.a + 1; a.b := a.b || '!'; END; "
      "FUNCTION joined (a IN t_n) RETURN VARCHAR2 IS s VARCHAR2(100); BEGIN FOR i IN 1 .. "
      "a.COUNT LOOP s := s || a(i); END LOOP; RETURN s; END; "
      "FUNCTION summed (p IN plq_pair) RETURN NUMBER IS q plq_pair := p; BEGIN RETURN q.x + q.y; "
      "END; END own_types;");
  EXPECT_EQ(s.count("SELECT COUNT(*) FROM user_errors WHERE name = 'OWN_TYPES'"), 0);
  s.must("CREATE TABLE own_out (v VARCHAR2(100))");
  s.must(
      "DECLARE l own_types.t_l; r own_types.t_r; n own_types.t_n := own_types.t_n('x', 'y'); "
      "BEGIN l(1) := 3; l(2) := 4; own_types.twice(l); r.a := 1; r.b := 'b'; own_types.bump(r); "
      "INSERT INTO own_out VALUES (l(1) || ',' || l(2) || ',' || r.a || r.b || ',' || "
      "own_types.joined(n) || ',' || own_types.summed(plq_pair(5, 6))); END;");
  EXPECT_EQ(s.scalar("SELECT v FROM own_out"), "6,8,2b!,xy,11");
}

// Package variables keep their values for the session, as Oracle's do:
// header and body variables start at their defaults, members change them,
// another unit reads and assigns them by name, NULL is a value of its own,
// another session sees only its own, and a rollback leaves them.
TEST_F(OciPlsql, PackageVariablesLastForTheSession) {
  Session s, other;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  ASSERT_EQ(other.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(other.err);
  s.must(
      "CREATE OR REPLACE PACKAGE pv_pkg AS SUBTYPE id_t IS INTEGER; counter id_t := 10; label "
      "NVARCHAR2(20); started BOOLEAN := FALSE; PROCEDURE bump; FUNCTION hidden_value RETURN "
      "INTEGER; FUNCTION first_value RETURN INTEGER; first_seen INTEGER := first_value; END "
      "pv_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY pv_pkg AS hidden INTEGER := 0; PROCEDURE bump IS BEGIN "
      "counter := counter + 1; hidden := hidden + 2; pv_pkg.label := 'n' || counter; started := "
      "TRUE; END bump; FUNCTION hidden_value RETURN INTEGER IS BEGIN RETURN hidden; END "
      "hidden_value; FUNCTION first_value RETURN INTEGER IS BEGIN RETURN 77; END first_value; END "
      "pv_pkg;");
  struct Step {
    const char *what;
    Session *on;
    const char *block;
    std::vector<int> expect;  // :c, :h, :s (started 1/0), :n (label NULL 1/0)
  };
  const char *read =
      "BEGIN :c := pv_pkg.counter; :h := pv_pkg.hidden_value; :s := CASE WHEN pv_pkg.started "
      "THEN 1 ELSE 0 END; :n := CASE WHEN pv_pkg.label IS NULL THEN 1 ELSE 0 END; END;";
  const Step steps[] = {
      {"defaults", &s, read, {10, 0, 0, 1}},
      {"two bumps", &s, "BEGIN pv_pkg.bump; plq.pv_pkg.bump; END;", {}},
      {"kept after the calls", &s, read, {12, 4, 1, 0}},
      {"another session", &other, read, {10, 0, 0, 1}},
      {"assigned from a block",
       &s,
       "BEGIN plq.pv_pkg.counter := 100; pv_pkg.label := NULL; END;",
       {}},
      {"assignment kept, NULL kept", &s, read, {100, 4, 1, 1}},
      {"bump after assignment", &s, "BEGIN pv_pkg.bump; END;", {}},
      {"read again", &s, read, {101, 6, 1, 0}},
      {"other session untouched", &other, read, {10, 0, 0, 1}},
  };
  for (const Step &st : steps) {
    std::vector<IntBind> b = {
        {":c", -1, 0, 0}, {":h", -1, 0, 0}, {":s", -1, 0, 0}, {":n", -1, 0, 0}};
    if (st.expect.empty()) b.clear();
    ASSERT_EQ(run_with_ints(*st.on, st.block, b), OCI_SUCCESS)
        << st.what << ": " << errtext(st.on->err);
    if (st.expect.empty()) continue;
    EXPECT_EQ((std::vector<int>{b[0].value, b[1].value, b[2].value, b[3].value}), st.expect)
        << st.what;
  }
  // Commits and rollbacks do not touch package state: a bump in a
  // transaction that is rolled back stays.
  s.must("COMMIT");
  s.must("CREATE TABLE pv_work (n INTEGER)");
  s.must("INSERT INTO pv_work VALUES (1)");
  std::vector<IntBind> none;
  ASSERT_EQ(run_with_ints(s, "BEGIN pv_pkg.bump; END;", none), OCI_SUCCESS) << errtext(s.err);
  s.must("ROLLBACK");
  EXPECT_EQ(s.count("SELECT count(*) FROM pv_work"), 0);
  std::vector<IntBind> b = {{":c", -1, 0, 0}, {":h", -1, 0, 0}, {":s", -1, 0, 0}, {":n", -1, 0, 0}};
  ASSERT_EQ(run_with_ints(s, read, b), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ((std::vector<int>{b[0].value, b[1].value}), (std::vector<int>{102, 8}));
  // An initial value from a member of the body.
  EXPECT_EQ(s.scalar("SELECT plq.pv_pkg.first_value + 0 FROM DUAL"), "77");
  std::vector<IntBind> first = {{":f", -1, 0, 0}};
  ASSERT_EQ(run_with_ints(s, "BEGIN :f := pv_pkg.first_seen; END;", first), OCI_SUCCESS)
      << errtext(s.err);
  EXPECT_EQ(first[0].value, 77);
}

// A function with OUT parameters called as a function from a block: the
// result goes to the target and the OUT argument is written back, by the
// package's name alone or with its owner. A plain function of a package is
// called from plain SQL (queries and DML) with its owner's name, also when
// it runs dynamic SQL built at run time.
TEST_F(OciPlsql, PackageFunctionsFromBlocksAndPlainSql) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE SEQUENCE plq_fn_seq START WITH 41");
  s.must(
      "CREATE OR REPLACE PACKAGE fn_pkg AS FUNCTION split (a IN INTEGER, b OUT INTEGER) RETURN "
      "INTEGER; FUNCTION twice (a IN INTEGER) RETURN INTEGER; FUNCTION next_of (seq IN VARCHAR2) "
      "RETURN INTEGER; END fn_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY fn_pkg AS FUNCTION split (a IN INTEGER, b OUT INTEGER) "
      "RETURN INTEGER IS BEGIN b := a * 10; RETURN a + 1; END split; FUNCTION twice (a IN "
      "INTEGER) RETURN INTEGER IS BEGIN RETURN a * 2; END twice; FUNCTION next_of (seq IN "
      "VARCHAR2) RETURN INTEGER IS n INTEGER; BEGIN EXECUTE IMMEDIATE 'SELECT ' || seq || "
      "'.NEXTVAL FROM DUAL' INTO n; RETURN n; END next_of; END fn_pkg;");
  for (const char *block :
       {"BEGIN :r := fn_pkg.split(:a, :b); END;", "BEGIN :r := plq.fn_pkg.split(:a, :b); END;",
        "DECLARE x INTEGER; y INTEGER; BEGIN x := fn_pkg.split(:a, y); :r := "
        "x; :b := y; END;"}) {
    std::vector<IntBind> b = {{":r", -1, 0, 0}, {":a", 4, 0, 0}, {":b", -1, 0, 0}};
    ASSERT_EQ(run_with_ints(s, block, b), OCI_SUCCESS) << block << ": " << errtext(s.err);
    EXPECT_EQ((std::vector<int>{b[0].value, b[2].value}), (std::vector<int>{5, 40})) << block;
  }
  EXPECT_EQ(s.scalar("SELECT plq.fn_pkg.twice(4) FROM DUAL"), "8");
  EXPECT_EQ(s.scalar("SELECT plq.fn_pkg.next_of('plq_fn_seq') FROM DUAL"), "41");
  s.must("CREATE TABLE plq_fn_rows (id INTEGER)");
  s.must("INSERT INTO plq_fn_rows VALUES (plq.fn_pkg.next_of('plq_fn_seq'))");
  EXPECT_EQ(s.scalar("SELECT id FROM plq_fn_rows WHERE plq.fn_pkg.twice(id) = 84"), "42");
}

// A schema's function and an object type's constructor named with their
// schema inside a block, in its expressions, in the SQL it runs and
// assigned on their own, are the schema's (no package of that name is in
// reach), as plain SQL takes them; a package's member named the same
// two-part way stays the member.
TEST_F(OciPlsql, SchemaQualifiedFunctionsAndConstructorsInBlocks) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must(
      "CREATE OR REPLACE FUNCTION plq_add (a IN NUMBER, b IN NUMBER) RETURN NUMBER IS BEGIN "
      "RETURN a + b; END;");
  s.must("CREATE OR REPLACE TYPE plq_pt AS OBJECT (x NUMBER, y NUMBER)");
  s.must("CREATE TABLE plq_pts (id INTEGER, p plq_pt, v NUMBER)");
  s.must("INSERT INTO plq_pts (id, v) VALUES (1, 10)");
  s.must("INSERT INTO plq_pts (id, v) VALUES (2, 20)");
  s.must(
      "CREATE OR REPLACE PACKAGE plq_add_pkg AS FUNCTION plq_add (a IN NUMBER, b IN NUMBER) "
      "RETURN NUMBER; END plq_add_pkg;");
  s.must(
      "CREATE OR REPLACE PACKAGE BODY plq_add_pkg AS FUNCTION plq_add (a IN NUMBER, b IN "
      "NUMBER) RETURN NUMBER IS BEGIN RETURN a * b; END plq_add; END plq_add_pkg;");
  std::vector<IntBind> b = {{":r", -1, 0, 0}, {":a", 4, 0, 0}};
  const char *block =
      "DECLARE n NUMBER; CURSOR c IS SELECT id FROM plq_pts; BEGIN /* Korvex plsql */ FOR r IN c "
      "LOOP UPDATE plq_pts SET v = plq.plq_add(v, :a), p = plq.plq_pt(r.id, plq.plq_add(r.id, "
      "1)) WHERE id = r.id; END LOOP; SELECT plq.plq_add(v, 0) INTO n FROM plq_pts WHERE id = "
      "1; :r := n + plq_add_pkg.plq_add(:a, 10); END;";
  ASSERT_EQ(run_with_ints(s, block, b), OCI_SUCCESS) << errtext(s.err);
  EXPECT_EQ(b[0].value, 14 + 40);
  EXPECT_EQ(s.scalar("SELECT LISTAGG(t.id || ':' || t.v || ':' || t.p.x || ':' || t.p.y, ',') "
                     "WITHIN GROUP (ORDER BY t.id) FROM plq_pts t"),
            "1:14:1:2,2:24:2:3");
  std::vector<IntBind> assigned = {{":r", -1, 0, 0}, {":a", 4, 0, 0}};
  ASSERT_EQ(run_with_ints(s, "BEGIN :r := plq.plq_add(:a, 2); END;", assigned), OCI_SUCCESS)
      << "assigned on its own: " << errtext(s.err);
  EXPECT_EQ(assigned[0].value, 6);
}

// A trigger AFTER CREATE OR DROP ON SCHEMA hears of the owner's tables made
// and dropped, with the event's attributes; USER_TRIGGERS lists it; once
// dropped it hears nothing, and dropping it again is ORA-04080.
TEST_F(OciPlsql, SchemaEventTriggerFollowsCreateAndDrop) {
  Session sys;
  ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
  sys.must("GRANT CREATE TABLE, CREATE TRIGGER, CREATE PROCEDURE TO PLQ");
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  for (const char *drop : {"DROP TRIGGER plq_ev", "DROP TABLE plq_ev_log", "DROP TABLE plq_ev_t"})
    s.exec(drop);
  s.must("CREATE TABLE plq_ev_log (n INTEGER, what VARCHAR2(200))");
  s.must(
      "CREATE OR REPLACE TRIGGER plq_ev AFTER CREATE OR DROP ON SCHEMA BEGIN INSERT INTO "
      "plq_ev_log SELECT count(*), ora_sysevent || ' ' || ora_dict_obj_type || ' ' || "
      "ora_dict_obj_owner || '.' || ora_dict_obj_name FROM plq_ev_log; END;");
  EXPECT_EQ(s.scalar("SELECT triggering_event || ' ' || base_object_type FROM user_triggers "
                     "WHERE trigger_name = 'PLQ_EV'"),
            "CREATE OR DROP SCHEMA");
  s.must("CREATE TABLE plq_ev_t (a NUMBER)");
  s.must("DROP TABLE plq_ev_t");
  EXPECT_EQ(s.scalar("SELECT listagg(what, ', ') WITHIN GROUP (ORDER BY n) FROM plq_ev_log"),
            "CREATE TABLE PLQ.PLQ_EV_T, DROP TABLE PLQ.PLQ_EV_T");
  EXPECT_EQ(s.scalar("SELECT nvl(ora_sysevent, 'none') FROM dual"), "none");

  s.must("DROP TRIGGER plq_ev");
  s.must("CREATE TABLE plq_ev_t (a NUMBER)");
  s.must("DROP TABLE plq_ev_t");
  EXPECT_EQ(s.count("SELECT count(*) FROM plq_ev_log"), 2);
  EXPECT_EQ(s.count("SELECT count(*) FROM user_triggers WHERE trigger_name = 'PLQ_EV'"), 0);
  EXPECT_NE(s.exec("DROP TRIGGER plq_ev"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 4080);
  s.must("DROP TABLE plq_ev_log");
}

// What the platform does to a table a statement made (naming its key,
// handing it to its owner, granting it) is no ALTER of the owner's: a
// trigger AFTER ALTER ON SCHEMA hears nothing of CREATE TABLE, by the owner
// or by SYS in the owner's schema, and hears a real ALTER once.
TEST_F(OciPlsql, SchemaAlterTriggerHearsNoCreate) {
  Session sys;
  ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
  sys.must("GRANT CREATE TABLE, CREATE TRIGGER, CREATE PROCEDURE TO PLQ");
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  for (const char *drop : {"DROP TRIGGER plq_alt", "DROP TABLE plq_alt_log", "DROP TABLE plq_alt_t",
                           "DROP TABLE plq_alt_s"})
    s.exec(drop);
  s.must("CREATE TABLE plq_alt_log (what VARCHAR2(200))");
  s.must(
      "CREATE OR REPLACE TRIGGER plq_alt AFTER ALTER ON SCHEMA BEGIN INSERT INTO plq_alt_log "
      "VALUES (ora_sysevent || ' ' || ora_dict_obj_name); END;");
  s.must("CREATE TABLE plq_alt_t (a NUMBER PRIMARY KEY, b NUMBER UNIQUE)");
  sys.must("CREATE TABLE plq.plq_alt_s (a NUMBER PRIMARY KEY)");
  EXPECT_EQ(s.count("SELECT count(*) FROM plq_alt_log"), 0)
      << s.scalar("SELECT listagg(what, ', ') WITHIN GROUP (ORDER BY what) FROM plq_alt_log");
  s.must("ALTER TABLE plq_alt_t ADD (c NUMBER)");
  EXPECT_EQ(s.scalar("SELECT listagg(what, ', ') WITHIN GROUP (ORDER BY what) FROM plq_alt_log"),
            "ALTER PLQ_ALT_T");
  for (const char *drop : {"DROP TRIGGER plq_alt", "DROP TABLE plq_alt_log", "DROP TABLE plq_alt_t",
                           "DROP TABLE plq_alt_s"})
    s.must(drop);
}

// Triggers BEFORE and AFTER RENAME and ALTER ON SCHEMA: a RENAME (which
// the server runs as an ALTER) is a RENAME naming the old name, an ALTER
// TABLE ... RENAME TO an ALTER naming the old name; ora_sql_txt gives the
// statement's own text in pieces of 64 characters, ora_is_drop_column and
// ora_is_alter_column the columns the ALTER TABLE drops or alters; dynamic
// SQL of a block (of a literal and of a built text) fires them the same,
// TRUNCATE too (which the server itself has no event for).
TEST_F(OciPlsql, SchemaEventTriggersHearRenameAlterAndTruncate) {
  Session sys;
  ASSERT_EQ(sys.logon("SYS", sys_password()), OCI_SUCCESS) << errtext(sys.err);
  sys.must("GRANT CREATE TABLE, CREATE TRIGGER, CREATE PROCEDURE TO PLQ");
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  for (const char *drop :
       {"DROP TRIGGER plq_ev_before", "DROP TRIGGER plq_ev_after", "DROP TABLE plq_ren_log",
        "DROP TABLE plq_ren_a", "DROP TABLE plq_ren_b", "DROP TABLE plq_ren_c"})
    s.exec(drop);
  s.must("CREATE TABLE plq_ren_log (n INTEGER, what VARCHAR2(400))");
  s.must(
      "CREATE OR REPLACE TRIGGER plq_ev_before BEFORE RENAME OR ALTER OR TRUNCATE ON SCHEMA BEGIN "
      "INSERT INTO "
      "plq_ren_log SELECT count(*), 'before ' || ora_sysevent || ' ' || ora_dict_obj_type || ' ' "
      "|| ora_dict_obj_name FROM plq_ren_log; END;");
  s.must(
      "CREATE OR REPLACE TRIGGER plq_ev_after AFTER RENAME OR ALTER OR TRUNCATE ON SCHEMA DECLARE "
      "txt ora_name_list_t; pieces BINARY_INTEGER; whole VARCHAR2(2000); cols VARCHAR2(200); "
      "BEGIN pieces := ora_sql_txt(txt); FOR i IN 1 .. pieces LOOP whole := whole || txt(i); END "
      "LOOP; "
      "FOR c IN (SELECT column_name FROM user_tab_columns WHERE table_name = 'PLQ_REN_LOG' UNION "
      "ALL SELECT 'A' FROM dual UNION ALL SELECT 'B' FROM dual UNION ALL SELECT 'C' FROM dual) "
      "LOOP IF ora_is_drop_column(c.column_name) THEN cols := cols || ' drop ' || c.column_name; "
      "END IF; IF ora_is_alter_column(c.column_name) THEN cols := cols || ' alter ' || "
      "c.column_name; END IF; END LOOP; INSERT INTO plq_ren_log SELECT count(*), ora_sysevent || "
      "' ' || ora_dict_obj_type || ' ' || ora_dict_obj_owner || '.' || ora_dict_obj_name || ' ' "
      "|| pieces || ': ' || whole || cols FROM plq_ren_log; END;");
  EXPECT_EQ(s.scalar("SELECT listagg(trigger_type || ' ' || triggering_event, ', ') WITHIN GROUP "
                     "(ORDER BY trigger_name) FROM user_triggers WHERE trigger_name LIKE "
                     "'PLQ\\_EV\\_%' ESCAPE '\\'"),
            "AFTER EVENT RENAME OR ALTER OR TRUNCATE, BEFORE EVENT RENAME OR ALTER OR TRUNCATE");
  s.must("CREATE TABLE plq_ren_a (a NUMBER, b NUMBER, c NUMBER)");
  auto log = [&]() {
    std::string all =
        s.scalar("SELECT listagg(what, ' | ') WITHIN GROUP (ORDER BY n) FROM plq_ren_log");
    s.must("DELETE FROM plq_ren_log");
    return all;
  };
  const std::string rename = "RENAME plq_ren_a TO plq_ren_b";
  s.must(rename);
  EXPECT_EQ(log(), "before RENAME TABLE PLQ_REN_A | RENAME TABLE PLQ.PLQ_REN_A 1: " + rename);
  // A text longer than one piece comes back whole.
  const std::string alter =
      "ALTER TABLE plq_ren_b DROP COLUMN b                                                    ";
  s.must(alter);
  EXPECT_EQ(log(),
            "before ALTER TABLE PLQ_REN_B | ALTER TABLE PLQ.PLQ_REN_B 2: " + alter + " drop B");
  s.must("ALTER TABLE plq_ren_b MODIFY (a NUMBER(10), c VARCHAR2(10))");
  EXPECT_EQ(log(),
            "before ALTER TABLE PLQ_REN_B | ALTER TABLE PLQ.PLQ_REN_B 1: ALTER TABLE plq_ren_b "
            "MODIFY (a NUMBER(10), c VARCHAR2(10)) alter A alter C");
  s.must("ALTER TABLE plq_ren_b RENAME COLUMN c TO d");
  EXPECT_EQ(log(),
            "before ALTER TABLE PLQ_REN_B | ALTER TABLE PLQ.PLQ_REN_B 1: ALTER TABLE plq_ren_b "
            "RENAME COLUMN c TO d alter C");
  s.must("ALTER TABLE plq_ren_b RENAME TO plq_ren_c");
  EXPECT_EQ(log(),
            "before ALTER TABLE PLQ_REN_B | ALTER TABLE PLQ.PLQ_REN_B 1: ALTER TABLE plq_ren_b "
            "RENAME TO plq_ren_c");
  // Dynamic SQL: of a literal, and of a text built when the block runs.
  s.must("BEGIN EXECUTE IMMEDIATE 'RENAME plq_ren_c TO plq_ren_b'; END;");
  EXPECT_EQ(log(),
            "before RENAME TABLE PLQ_REN_C | RENAME TABLE PLQ.PLQ_REN_C 1: RENAME plq_ren_c TO "
            "plq_ren_b");
  s.must(
      "DECLARE t VARCHAR2(30) := 'plq_ren_b'; BEGIN EXECUTE IMMEDIATE 'ALTER TABLE ' || t || "
      "' DROP (a)'; END;");
  EXPECT_EQ(log(),
            "before ALTER TABLE PLQ_REN_B | ALTER TABLE PLQ.PLQ_REN_B 1: ALTER TABLE plq_ren_b "
            "DROP (a) drop A");
  for (const std::string &truncate :
       {std::string("TRUNCATE TABLE plq_ren_b"),
        std::string("BEGIN EXECUTE IMMEDIATE 'TRUNCATE TABLE plq_ren_b'; END;"),
        std::string("DECLARE t VARCHAR2(30) := 'plq_ren_b'; BEGIN EXECUTE IMMEDIATE 'TRUNCATE "
                    "TABLE ' || t; END;")}) {
    s.must(truncate);
    EXPECT_EQ(log(),
              "before TRUNCATE TABLE PLQ_REN_B | TRUNCATE TABLE PLQ.PLQ_REN_B 1: TRUNCATE TABLE "
              "plq_ren_b")
        << truncate;
  }
  // A BEFORE trigger that raises stops the statement.
  s.must(
      "CREATE OR REPLACE TRIGGER plq_ev_before BEFORE RENAME ON SCHEMA BEGIN "
      "raise_application_error(-20001, 'no renames'); END;");
  EXPECT_NE(s.exec("RENAME plq_ren_b TO plq_ren_c"), OCI_SUCCESS);
  EXPECT_EQ(errcode(s.err), 20001);
  EXPECT_EQ(s.count("SELECT count(*) FROM user_tables WHERE table_name = 'PLQ_REN_B'"), 1);
  s.must("DELETE FROM plq_ren_log");
  EXPECT_EQ(s.scalar("SELECT nvl(ora_sysevent, 'none') FROM dual"), "none");
  s.must("DROP TRIGGER plq_ev_before");
  s.must("DROP TRIGGER plq_ev_after");
  s.must("RENAME plq_ren_b TO plq_ren_a");
  EXPECT_EQ(s.count("SELECT count(*) FROM plq_ren_log"), 0);
  s.must("DROP TABLE plq_ren_a");
  s.must("DROP TABLE plq_ren_log");
}

// Subprograms declared in an anonymous block see the block's variables as
// Oracle scopes them: they read the values the block holds when called, and
// what they assign stays assigned in the block, through calls of other
// subprograms, subprograms nested in them, functions in expressions and
// SQL, and recursion. Each block leaves one row telling what it saw.
TEST_F(OciPlsql, LocalSubprogramsSeeTheirBlocksVariables) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE plq_lp_out (v VARCHAR2(200))");
  struct Case {
    const char *what, *block, *seen;
  };
  const Case cases[] = {
      {"read",
       "DECLARE base NUMBER := 10; label VARCHAR2(10) := 'n'; k CONSTANT NUMBER := 7; "
       "got VARCHAR2(50); "
       "PROCEDURE put (v NUMBER) IS BEGIN got := got || label || (base + v + k) || ' '; END; "
       "BEGIN put(1); base := 20; put(2); INSERT INTO plq_lp_out VALUES (got); END;",
       "n18 n29 "},
      {"write",
       "DECLARE total NUMBER := 0; cnt PLS_INTEGER := 0; "
       "PROCEDURE add_to (v IN NUMBER, times IN NUMBER DEFAULT 1) IS BEGIN "
       "total := total + v * times; cnt := cnt + 1; END add_to; "
       "BEGIN add_to(5); add_to(v => 7); add_to(1, times => 3); "
       "INSERT INTO plq_lp_out VALUES (total || '/' || cnt); END;",
       "15/3"},
      {"record and INTO",
       "DECLARE TYPE pt IS RECORD (x NUMBER, y NUMBER); p pt; n NUMBER; "
       "PROCEDURE move_by (d NUMBER) IS BEGIN p.x := p.x + d; p.y := d; "
       "SELECT count(*) INTO n FROM plq_lp_out; END; "
       "BEGIN p.x := 1; move_by(3); INSERT INTO plq_lp_out VALUES (p.x || ',' || p.y || ',' || n); "
       "END;",
       "4,3,0"},
      {"nested",
       "DECLARE acc VARCHAR2(50) := 'a'; "
       "PROCEDURE app (s VARCHAR2) IS BEGIN acc := acc || s; END; "
       "PROCEDURE twice (s VARCHAR2) IS n NUMBER := 0; "
       "  PROCEDURE once IS BEGIN app(s); n := n + 1; END once; "
       "BEGIN once; once; app(TO_CHAR(n)); END twice; "
       "BEGIN twice('b'); INSERT INTO plq_lp_out VALUES (acc); END;",
       "abb2"},
      {"inner block",
       "DECLARE a NUMBER := 1; BEGIN DECLARE b NUMBER := 2; "
       "PROCEDURE swap IS t NUMBER := a; BEGIN a := b; b := t; END; "
       "BEGIN swap; INSERT INTO plq_lp_out VALUES (a || b); END; END;",
       "21"},
      {"function in expressions",
       "DECLARE rate NUMBER := 3; t VARCHAR2(10); "
       "FUNCTION scaled (v NUMBER) RETURN NUMBER IS BEGIN RETURN v * rate; END; "
       "BEGIN rate := 4; IF scaled(1) = 4 THEN t := TO_CHAR(scaled(2) + 1); "
       "INSERT INTO plq_lp_out VALUES (t); END IF; END;",
       "9"},
      {"function assigning",
       "DECLARE seen NUMBER := 0; r NUMBER; q NUMBER; "
       "FUNCTION next_id RETURN NUMBER IS BEGIN seen := seen + 1; RETURN seen * 10; END; "
       "FUNCTION bump (by_n NUMBER) RETURN NUMBER IS BEGIN seen := seen + by_n; RETURN seen; END; "
       "BEGIN r := next_id; r := next_id(); q := bump(5); "
       "INSERT INTO plq_lp_out VALUES (r || '/' || q || '/' || seen); END;",
       "20/7/7"},
      {"recursion",
       "DECLARE calls NUMBER := 0; step NUMBER := 2; one NUMBER := 1; "
       "FUNCTION fact (n NUMBER) RETURN NUMBER IS BEGIN IF n <= one THEN RETURN 1; END IF; "
       "RETURN n * fact(n - one); END; "
       "PROCEDURE count_down (n NUMBER) IS BEGIN calls := calls + 1; "
       "IF n > 0 THEN count_down(n - step); END IF; END; "
       "BEGIN count_down(5); INSERT INTO plq_lp_out VALUES (fact(5) || '/' || calls); END;",
       "120/4"},
      // Declared ahead of their bodies and called before them: the calls
      // pass what the bodies use and assign.
      {"declared ahead, mutual recursion",
       "DECLARE n NUMBER := 0; PROCEDURE a (k NUMBER); "
       "PROCEDURE b (k NUMBER) IS BEGIN IF k > 0 THEN a(k - 1); END IF; END; "
       "PROCEDURE a (k NUMBER) IS BEGIN n := n + 1; b(k); END; "
       "BEGIN a(3); INSERT INTO plq_lp_out VALUES (n); END;",
       "4"},
      {"declared ahead, function reading and procedure writing",
       "DECLARE base NUMBER := 100; step NUMBER := 1; log_text VARCHAR2(50) := '>'; "
       "FUNCTION f (v NUMBER) RETURN NUMBER; PROCEDURE note (t VARCHAR2); "
       "PROCEDURE g IS BEGIN base := f(step); note(TO_CHAR(base)); END; "
       "FUNCTION f (v NUMBER) RETURN NUMBER IS BEGIN RETURN base + v * step; END; "
       "PROCEDURE note (t VARCHAR2) IS BEGIN log_text := log_text || t || ' '; step := step + 1; "
       "END; "
       "BEGIN g; g; INSERT INTO plq_lp_out VALUES (log_text || base); END;",
       ">101 105 105"},
  };
  for (const Case &c : cases) {
    s.must("DELETE FROM plq_lp_out");
    s.must(c.block);
    EXPECT_EQ(s.scalar("SELECT v FROM plq_lp_out"), c.seen) << c.what;
  }
  // Many declared ahead, each body calling the next: each forward
  // declaration reads the bodies after it once.
  {
    std::string block = "DECLARE n NUMBER := 0; ";
    const int count = 30;
    for (int k = 1; k <= count; ++k) block += "PROCEDURE p" + std::to_string(k) + "; ";
    for (int k = 1; k <= count; ++k)
      block += "PROCEDURE p" + std::to_string(k) + " IS BEGIN n := n + 1; " +
               (k < count ? "p" + std::to_string(k + 1) + "; " : std::string()) + "END; ";
    block += "BEGIN p1; INSERT INTO plq_lp_out VALUES (n); END;";
    s.must("DELETE FROM plq_lp_out");
    s.must(block);
    EXPECT_EQ(s.scalar("SELECT v FROM plq_lp_out"), std::to_string(count));
  }
  // A function that assigns them, called inside a larger expression, is
  // refused before anything runs, rather than losing what it assigns.
  s.must("DELETE FROM plq_lp_out");
  for (const char *refused :
       {"DECLARE seen NUMBER := 0; r NUMBER; "
        "FUNCTION next_id RETURN NUMBER IS BEGIN seen := seen + 1; RETURN seen; END; "
        "BEGIN INSERT INTO plq_lp_out VALUES ('x'); r := next_id + 1; END;"}) {
    EXPECT_EQ(s.exec(refused), OCI_ERROR) << refused;
    EXPECT_EQ(errcode(s.err), 3001) << refused;
  }
  EXPECT_EQ(s.count("SELECT count(*) FROM plq_lp_out"), 0);
  s.must("DROP TABLE plq_lp_out");
}

// Fields of the elements of a table of rows (TABLE OF cursor%ROWTYPE or
// table%ROWTYPE), read and assigned, before the rows go on to an insert.
TEST_F(OciPlsql, FieldsOfATableOfRows) {
  Session s;
  ASSERT_EQ(s.logon("PLQ", "pw"), OCI_SUCCESS) << errtext(s.err);
  s.must("CREATE TABLE plq_rows_src (id NUMBER, name VARCHAR2(20))");
  s.must("CREATE TABLE plq_rows_dst (id NUMBER, name VARCHAR2(20))");
  s.must("INSERT INTO plq_rows_src VALUES (1, 'a')");
  s.must("INSERT INTO plq_rows_src VALUES (2, NULL)");
  for (const char *of : {"c%ROWTYPE", "plq_rows_src%ROWTYPE"}) {
    s.must("DELETE FROM plq_rows_dst");
    s.must(std::string("DECLARE CURSOR c IS SELECT * FROM plq_rows_src ORDER BY id; "
                       "TYPE rows_t IS TABLE OF ") +
           of +
           "; r rows_t; total NUMBER := 0; BEGIN OPEN c; FETCH c BULK COLLECT INTO r; CLOSE c; "
           "FOR i IN 1 .. r.COUNT LOOP total := total + r(i).id; "
           "r(i).name := nvl(r(i).name, 'none') || '!'; r(i).id := r(i).id * 10 + total; "
           "END LOOP; "
           "FORALL i IN 1 .. r.COUNT INSERT INTO plq_rows_dst VALUES r(i); "
           "INSERT INTO plq_rows_dst VALUES (total, r(2).name); END;");
    EXPECT_EQ(s.scalar("SELECT LISTAGG(id || ':' || name, ',') WITHIN GROUP (ORDER BY id) FROM "
                       "plq_rows_dst"),
              "3:none!,11:a!,23:none!")
        << of;
  }
  s.must("DROP TABLE plq_rows_src");
  s.must("DROP TABLE plq_rows_dst");
}

}  // namespace
