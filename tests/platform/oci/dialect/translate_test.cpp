// Unit tests of the dialect translator (no server): for each Oracle text the
// key facts of its translation (statement type, how to run it, binds, the
// Oracle error of a text that cannot run) and, where the exact server text
// matters, the fragment that must appear. Server behaviour is checked in
// server_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "lexer.h"
#include "translate.h"
#include "xlat.h"

namespace {

using oci_pg::ExecKind;
using oci_pg::StmtType;

struct Case {
  const char *name;
  const char *oracle;
  StmtType type;
  ExecKind kind;
  int ora;                  // expected ora_error (0: translates)
  const char *binds;        // "A,B,R*" (* = OUT), in $n order
  std::vector<const char *> has;      // fragments of sql (or plsql_body)
  std::vector<const char *> has_not;  // fragments that must not appear
};

std::string binds_of(const oci_pg::Translation &t) {
  std::string s;
  for (const oci_pg::BindRef &b : t.binds) s += (s.empty() ? "" : ",") + b.name + (b.is_out ? "*" : "");
  return s;
}

const std::vector<Case> kCases = {
    // statement kinds
    {"select", "SELECT a FROM t", StmtType::Select, ExecKind::Query, 0, "", {"SELECT \"A\" FROM \"T\""}, {}},
    {"with", "WITH x AS (SELECT 1 a FROM dual) SELECT a FROM x", StmtType::Select, ExecKind::Query, 0, "",
     {"WITH \"X\" AS (SELECT 1 AS \"A\")"}, {}},
    {"insert", "INSERT INTO t VALUES (:a, :b)", StmtType::Insert, ExecKind::Dml, 0, "A,B", {"VALUES ($1, $2)"}, {}},
    {"update", "UPDATE t SET a = :v WHERE b = :k", StmtType::Update, ExecKind::Dml, 0, "V,K", {}, {}},
    {"delete without from", "DELETE t WHERE a = 1", StmtType::Delete, ExecKind::Dml, 0, "",
     {"DELETE FROM \"T\""}, {}},
    {"create table", "CREATE TABLE t (a NUMBER)", StmtType::Create, ExecKind::Ddl, 0, "", {}, {}},
    {"drop table", "DROP TABLE t", StmtType::Drop, ExecKind::Ddl, 0, "", {}, {}},
    {"alter table", "ALTER TABLE t ADD b DATE", StmtType::Alter, ExecKind::Ddl, 0, "", {"ADD COLUMN \"B\" oracle.date"},
     {}},
    {"alter session", "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY'", StmtType::Alter, ExecKind::Other, 0, "",
     {"oci_sys.set_nls('NLS_DATE_FORMAT', 'YYYY')"}, {}},
    // Accepted without effect only where nothing observable changes.
    {"session trace is a no-op", "ALTER SESSION SET SQL_TRACE = TRUE", StmtType::Alter, ExecKind::Other, 0, "",
     {"DO 'BEGIN NULL; END'"}, {}},
    {"unknown session parameter", "ALTER SESSION SET NO_SUCH_PARAMETER = 1", StmtType::Alter, ExecKind::Other,
     2248, "", {}, {}},
    {"index storage is a no-op", "ALTER INDEX i NOLOGGING PARALLEL 4", StmtType::Alter, ExecKind::Ddl, 0, "",
     {"DO 'BEGIN NULL; END'"}, {}},
    {"unusable index refused", "ALTER INDEX i UNUSABLE", StmtType::Alter, ExecKind::Ddl, 3001, "", {}, {}},
    {"account lock refused", "ALTER USER u ACCOUNT LOCK", StmtType::Alter, ExecKind::Ddl, 3001, "", {}, {}},
    {"constraint switch", "ALTER TABLE t DISABLE NOVALIDATE CONSTRAINT c CASCADE", StmtType::Alter, ExecKind::Ddl,
     0, "", {"oci_sys.switch_constraint('\"T\"', false, false, 'C', NULL, true, NULL)"}, {}},
    {"current schema", "ALTER SESSION SET CURRENT_SCHEMA = qel", StmtType::Alter, ExecKind::Other, 0, "",
     {"set_config('search_path', '\"QEL\", \"SYS\", public, oracle', false)"}, {}},
    {"begin", "BEGIN NULL; END;", StmtType::Begin, ExecKind::PlsqlBlock, 0, "", {}, {}},
    {"declare", "DECLARE x NUMBER; BEGIN x := 1; END;", StmtType::Declare, ExecKind::PlsqlBlock, 0, "", {}, {}},
    {"call", "CALL own.pkg.p(:a, 1)", StmtType::Call, ExecKind::PlsqlBlock, 0, "A*", {"CALL \"OWN\".\"PKG.P\"(\"p_a\", 1)"},
     {}},
    {"call into", "CALL f(:a) INTO :r", StmtType::Call, ExecKind::PlsqlBlock, 0, "R*,A", {"\"p_r\" := \"F\"(\"p_a\")"},
     {}},
    {"commit", "COMMIT WORK", StmtType::Unknown, ExecKind::Commit, 0, "", {}, {}},
    {"rollback", "ROLLBACK", StmtType::Unknown, ExecKind::Rollback, 0, "", {}, {}},
    {"rollback to", "ROLLBACK TO SAVEPOINT s1", StmtType::Unknown, ExecKind::Other, 0, "",
     {"ROLLBACK TO SAVEPOINT \"S1\""}, {}},
    {"savepoint", "SAVEPOINT s1", StmtType::Unknown, ExecKind::Other, 0, "", {}, {}},
    {"set transaction", "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE", StmtType::Unknown, ExecKind::Other, 0, "",
     {"REPEATABLE READ"}, {}},
    {"lock", "LOCK TABLE t IN SHARE UPDATE MODE NOWAIT", StmtType::Unknown, ExecKind::Other, 0, "",
     {"LOCK TABLE \"T\" IN ROW SHARE MODE NOWAIT"}, {}},
    {"truncate", "TRUNCATE TABLE t REUSE STORAGE", StmtType::Unknown, ExecKind::Ddl, 0, "", {"TRUNCATE TABLE \"T\""},
     {"REUSE"}},

    // names and literals
    {"identifiers fold", "select a, \"b\" from Own.Tab", StmtType::Select, ExecKind::Query, 0, "",
     {"SELECT \"A\", \"b\" FROM \"OWN\".\"TAB\""}, {}},
    {"empty string is null", "SELECT a FROM t WHERE b = ''", StmtType::Select, ExecKind::Query, 0, "",
     {"\"B\" = NULL"}, {}},
    {"q quote", "SELECT q'[it's]' FROM dual", StmtType::Select, ExecKind::Query, 0, "", {"'it''s'"}, {}},
    {"hint kept", "SELECT /*+ INDEX (t i) */ a FROM t -- note", StmtType::Select, ExecKind::Query, 0, "",
     {"SELECT /*+ INDEX (t i) */ \"A\""}, {"note"}},
    {"dual dropped", "SELECT 1 FROM DUAL", StmtType::Select, ExecKind::Query, 0, "", {"SELECT 1"}, {"FROM"}},
    {"pseudo columns", "SELECT SYSDATE, SYSTIMESTAMP, USER, UID FROM dual", StmtType::Select, ExecKind::Query, 0, "",
     {"AS oracle.date", "statement_timestamp()", "oci_sys.ora_user()", "oci_sys.ora_uid()"}, {}},
    {"sequence", "SELECT own.s.NEXTVAL, s.CURRVAL FROM dual", StmtType::Select, ExecKind::Query, 0, "",
     {"oci_sys.nextval('\"OWN\".\"S\"')", "oci_sys.currval('\"S\"')"}, {}},
    {"concat", "SELECT a || 'x' || b FROM t", StmtType::Select, ExecKind::Query, 0, "",
     {"NULLIF(concat(\"A\", 'x', \"B\"), '')"}, {}},
    {"division", "SELECT 7 / 2 FROM dual", StmtType::Select, ExecKind::Query, 0, "", {"7 / CAST(2 AS numeric)"}, {}},
    {"like escape", "SELECT a FROM t WHERE a LIKE 'x\\%'", StmtType::Select, ExecKind::Query, 0, "",
     {"LIKE 'x\\%' ESCAPE ''"}, {}},
    {"minus", "SELECT a FROM t MINUS SELECT a FROM u", StmtType::Select, ExecKind::Query, 0, "", {"EXCEPT"}, {}},
    {"unique", "SELECT UNIQUE a FROM t", StmtType::Select, ExecKind::Query, 0, "", {"SELECT DISTINCT"}, {}},
    {"decode", "SELECT DECODE(a, NULL, 0, b, 1, 2) FROM t", StmtType::Select, ExecKind::Query, 0, "",
     {"IS NOT DISTINCT FROM", "ELSE 2 END"}, {}},
    {"nvl", "SELECT NVL(a, 0) FROM t", StmtType::Select, ExecKind::Query, 0, "", {"coalesce(\"A\", 0)"}, {}},
    {"subquery alias", "SELECT * FROM (SELECT a FROM t)", StmtType::Select, ExecKind::Query, 0, "",
     {") \"oci_sq1\""}, {}},

    // ROWNUM
    {"rownum le", "SELECT a FROM t WHERE b = 1 AND ROWNUM <= 5", StmtType::Select, ExecKind::Query, 0, "",
     {"WHERE \"B\" = 1 LIMIT 5"}, {"ROWNUM"}},
    {"rownum lt", "SELECT a FROM t WHERE ROWNUM < 5", StmtType::Select, ExecKind::Query, 0, "", {"LIMIT 4"}, {}},
    {"rownum eq", "SELECT a FROM t WHERE ROWNUM = 1", StmtType::Select, ExecKind::Query, 0, "", {"LIMIT 1"}, {}},
    {"rownum bind", "SELECT a FROM t WHERE ROWNUM <= :n", StmtType::Select, ExecKind::Query, 0, "N",
     {"LIMIT GREATEST(floor(CAST($1 AS numeric)), 0)"}, {}},
    {"rownum value", "SELECT ROWNUM, a FROM t", StmtType::Select, ExecKind::Query, 0, "", {"row_number() OVER ()"},
     {}},
    {"rownum in set", "UPDATE v SET id = ROWNUM", StmtType::Update, ExecKind::Dml, 0, "",
     {"row_number() OVER ()", "ctid = \"oci_rn\".\"oci_ctid\""}, {}},
    {"rownum delete", "DELETE FROM t WHERE a = 1 AND ROWNUM <= 100", StmtType::Delete, ExecKind::Dml, 0, "",
     {"ctid IN (SELECT \"T\".ctid FROM \"T\" WHERE \"A\" = 1 LIMIT 100)"}, {}},
    {"rownum with aggregate", "SELECT count(*) FROM t WHERE ROWNUM <= 5", StmtType::Select, ExecKind::Query, 3001,
     "", {}, {}},

    // outer joins
    {"outer join", "SELECT a.x, b.y FROM a, b WHERE a.k = b.k(+) AND b.z (+) = 3 AND a.q = 1", StmtType::Select,
     ExecKind::Query, 0, "", {"FROM \"A\" LEFT JOIN \"B\" ON \"A\".\"K\" = \"B\".\"K\" AND \"B\".\"Z\" = 3 WHERE \"A\".\"Q\" = 1"},
     {"(+)"}},
    {"outer join chain", "SELECT 1 FROM a, b, c WHERE c.k(+) = b.k AND b.k(+) = a.k", StmtType::Select,
     ExecKind::Query, 0, "", {"FROM \"A\" LEFT JOIN \"B\" ON \"B\".\"K\" = \"A\".\"K\" LEFT JOIN \"C\" ON"}, {}},
    {"outer join under or", "SELECT 1 FROM a, b WHERE a.k = b.k(+) OR a.j = 1", StmtType::Select, ExecKind::Query,
     1719, "", {}, {}},
    {"two outer tables", "SELECT 1 FROM a, b, c WHERE a.k(+) = b.k(+)", StmtType::Select, ExecKind::Query, 1468,
     "", {}, {}},

    // ROWID
    {"rowid selected as text", "SELECT ROWID, a FROM t", StmtType::Select, ExecKind::Query, 0, "",
     {"CAST(ctid AS text) AS \"ROWID\""}, {}},
    {"rowid compared", "UPDATE t x SET a = 1 WHERE x.ROWID = :r", StmtType::Update, ExecKind::Dml, 0, "R",
     {"\"X\".ctid = CAST($1 AS tid)"}, {}},
    {"rowid in subquery", "DELETE FROM t WHERE ROWID IN (SELECT a.ROWID FROM t a)", StmtType::Delete, ExecKind::Dml,
     0, "", {"ctid IN (SELECT CAST(oci_r.x AS tid) FROM (SELECT \"A\".ctid AS \"ROWID\" FROM"}, {"AS text"}},
    {"rowid in stored row ids", "DELETE FROM t WHERE ROWID IN (SELECT row_id FROM exc)", StmtType::Delete,
     ExecKind::Dml, 0, "", {"ctid IN (SELECT CAST(oci_r.x AS tid) FROM (SELECT \"ROW_ID\" FROM \"EXC\") AS oci_r(x))"},
     {}},

    // binds
    {"repeated bind", "SELECT a FROM t WHERE b = :x OR c = :y OR d = :X", StmtType::Select, ExecKind::Query, 0,
     "X,Y", {"\"D\" = $1"}, {}},
    {"positional binds", "INSERT INTO t VALUES (:1, :2, :1)", StmtType::Insert, ExecKind::Dml, 0, "1,2",
     {"($1, $2, $1)"}, {}},
    {"returning into", "INSERT INTO t (a) VALUES (:a) RETURNING ROWID, b INTO :rid, :b", StmtType::Insert,
     ExecKind::Dml, 0, "A,RID*,B*", {"RETURNING CAST(ctid AS text), \"B\""}, {"$2"}},
    {"plsql out binds", "BEGIN :x := :y + 1; SELECT a INTO :z FROM t; p(:w); END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "X*,Y,Z*,W*", {"\"p_x\" := \"p_y\" + 1", "INTO STRICT \"p_z\"", "CALL \"P\"(\"p_w\")"},
     {}},
    {"known modes", "BEGIN dbms_utility.db_version(:v, :c); END;", StmtType::Begin, ExecKind::PlsqlBlock, 0,
     "V*,C*", {"CALL \"SYS\".\"DBMS_UTILITY.DB_VERSION\"(\"p_v\", \"p_c\")"}, {}},
    {"out function", "BEGIN :r := dbms_utility.get_parameter_value(:n, :i, :s); END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "R*,N,I*,S*",
     {"CALL \"SYS\".\"DBMS_UTILITY.GET_PARAMETER_VALUE\"(\"p_n\", \"p_i\", \"p_s\", \"p_r\")"}, {}},
    {"package wrapper", "BEGIN /* Korvex plsql */ QEL.pkg.proc(:a,:b); :sql_code := QEL.qel_util.SE_SUCCESS; "
                        "EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
     StmtType::Begin, ExecKind::PlsqlBlock, 0, "A*,B*,SQL_CODE*,ERROR_STRING*",
     {"CALL \"QEL\".\"PKG.PROC\"(\"p_a\", \"p_b\")", "\"QEL\".\"QEL_UTIL.SE_SUCCESS\"()", "\"p_sql_code\" := \"oci_code\""},
     {}},
    {"array binds", "BEGIN FORALL i IN :lo .. :hi INSERT INTO t VALUES (:v(i)); END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "LO,HI,V", {"FOR \"I\" IN \"p_lo\"..\"p_hi\" LOOP", "\"p_v\"[\"I\"]"}, {}},
    {"no binds in ddl", "CREATE TABLE t AS SELECT :x a FROM dual", StmtType::Create, ExecKind::Ddl, 1027, "X", {},
     {}},

    // PL/SQL forms
    {"commit in block", "BEGIN UPDATE t SET a = 1; COMMIT; END;", StmtType::Begin, ExecKind::PlsqlBlock, 0, "",
     {"set_config('oci.txn', 'COMMIT', false)"}, {}},
    {"raise_application_error", "BEGIN raise_application_error(-20015, 'bad'); END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "", {"MESSAGE = 'ORA-20015: ' || coalesce('bad', '')"}, {}},
    {"raise_application_error range", "BEGIN raise_application_error(-1, 'bad'); END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "", {"ORA-21000"}, {}},
    {"execute immediate literal", "BEGIN EXECUTE IMMEDIATE 'CREATE TABLE x (a NUMBER)'; END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "", {"EXECUTE 'CREATE TABLE \"X\" (\"A\" numeric)'"}, {}},
    {"execute immediate dynamic", "DECLARE s VARCHAR2(100); BEGIN s := 'DROP TABLE x'; EXECUTE IMMEDIATE s; END;",
     StmtType::Declare, ExecKind::PlsqlBlock, 0, "", {"EXECUTE oci_sys.dynamic_sql(\"S\")"}, {}},
    {"execute immediate of a password refused", "BEGIN EXECUTE IMMEDIATE 'CREATE USER u IDENTIFIED BY pw'; END;",
     StmtType::Begin, ExecKind::PlsqlBlock, 3001, "", {}, {}},
    {"rollback segment in a block", "BEGIN SET TRANSACTION USE ROLLBACK SEGMENT rbs1; END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "", {"NULL;"}, {}},
    {"read only in a block refused", "BEGIN SET TRANSACTION READ ONLY; END;", StmtType::Begin, ExecKind::PlsqlBlock,
     3001, "", {}, {}},
    {"execute immediate ddl commits", "BEGIN EXECUTE IMMEDIATE 'DROP TABLE x'; END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "", {"set_config('oci.txn', 'COMMIT', false);\nEXECUTE 'DROP TABLE \"X\"'"}, {}},
    {"handlers pass dynamic sql requests on", "BEGIN NULL; EXCEPTION WHEN OTHERS THEN NULL; END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "", {"IF SQLSTATE = 'OCIDY' THEN RAISE; END IF;"}, {}},
    {"reverse loop bounds", "BEGIN FOR i IN REVERSE 1..3 LOOP NULL; END LOOP; END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "", {"IN REVERSE 3..1 LOOP"}, {}},
    {"handler only when needed", "BEGIN NULL; EXCEPTION WHEN OTHERS THEN RAISE; END;", StmtType::Begin,
     ExecKind::PlsqlBlock, 0, "", {"RAISE;"}, {"\"oci_code\" := CASE"}},

    // users and grants
    {"create user", "CREATE USER scott IDENTIFIED BY Tiger", StmtType::Create, ExecKind::Ddl, 0, "",
     {"oci_sys.create_user('SCOTT', $1)"}, {"Tiger"}},
    {"alter user", "ALTER USER scott IDENTIFIED BY \"New Pw\"", StmtType::Alter, ExecKind::Ddl, 0, "",
     {"oci_sys.alter_user_password('SCOTT', $1)"}, {"New"}},
    {"expire password", "ALTER USER scott PASSWORD EXPIRE", StmtType::Alter, ExecKind::Ddl, 0, "",
     {"oci_sys.expire_password('SCOTT')"}, {}},
    {"new password expired", "ALTER USER scott IDENTIFIED BY pw PASSWORD EXPIRE", StmtType::Alter,
     ExecKind::Ddl, 0, "", {"oci_sys.alter_user_password('SCOTT', $1), oci_sys.expire_password('SCOTT')"}, {}},
    {"drop user", "DROP USER scott CASCADE", StmtType::Drop, ExecKind::Ddl, 0, "",
     {"oci_sys.drop_user('SCOTT', true)"}, {}},
    {"create role", "CREATE ROLE app_role", StmtType::Create, ExecKind::Ddl, 0, "", {"oci_sys.create_role('APP_ROLE')"},
     {}},
    {"grant system", "GRANT CREATE ANY TABLE, UNLIMITED TABLESPACE TO u WITH ADMIN OPTION", StmtType::Unknown,
     ExecKind::Ddl, 0, "",
     {"oci_sys.grant_sys_priv('CREATE ANY TABLE', 'U', true)", "oci_sys.grant_sys_priv('UNLIMITED TABLESPACE', 'U', true)"},
     {}},
    {"grant role", "GRANT dba TO u", StmtType::Unknown, ExecKind::Ddl, 0, "", {"oci_sys.grant_role('DBA', 'U', false)"},
     {}},
    {"grant object", "GRANT SELECT, UPDATE ON own.t TO PUBLIC, u WITH GRANT OPTION", StmtType::Unknown,
     ExecKind::Ddl, 0, "",
     {"oci_sys.grant_obj_priv('SELECT', 'OWN', 'T', 'PUBLIC', true)", "oci_sys.grant_obj_priv('UPDATE', 'OWN', 'T', 'U', true)"},
     {}},
    {"grant own object", "GRANT EXECUTE ON pkg TO u", StmtType::Unknown, ExecKind::Ddl, 0, "",
     {"oci_sys.grant_obj_priv('EXECUTE', current_schema(), 'PKG', 'U', false)"}, {}},
    {"revoke", "REVOKE ALL ON t FROM u", StmtType::Unknown, ExecKind::Ddl, 0, "",
     {"oci_sys.revoke_obj_priv('ALL', current_schema(), 'T', 'U')"}, {}},
    {"revoke system", "REVOKE CREATE SESSION FROM u", StmtType::Unknown, ExecKind::Ddl, 0, "",
     {"oci_sys.revoke_sys_priv('CREATE SESSION', 'U')"}, {}},
    {"kill session", "ALTER SYSTEM KILL SESSION '12,345' IMMEDIATE", StmtType::Alter, ExecKind::Other, 0, "",
     {"oci_sys.kill_session('12,345')"}, {}},

    // DDL forms
    {"types", "CREATE TABLE t (a NUMBER(5), b NUMBER(*,2), c VARCHAR2(10 CHAR), d NCHAR(2), e FLOAT, "
              "f BINARY_FLOAT, g TIMESTAMP, h LONG, i NCLOB, j INT)",
     StmtType::Create, ExecKind::Ddl, 0, "",
     {"\"A\" numeric(5,0)", "\"B\" numeric(38,2)", "\"C\" oracle.varchar2(10)", "\"D\" char(2)", "\"E\" \"SYS\".\"FLOAT\"",
      "\"F\" float4", "\"G\" timestamp", "\"H\" \"SYS\".\"LONG\"", "\"I\" \"SYS\".\"NCLOB\"", "\"J\" numeric(38,0)"},
     {}},
    {"index-organized table recorded", "CREATE TABLE s.t (a NUMBER, CONSTRAINT t_pk PRIMARY KEY (a)) ORGANIZATION INDEX",
     StmtType::Create, ExecKind::Ddl, 0, "",
     {"EXECUTE 'CREATE TABLE \"S\".\"T\"", "INSERT INTO oci_sys.iot_relations VALUES ('\"S\".\"T\"'::regclass, 'T')"},
     {}},
    {"heap table not recorded", "CREATE TABLE t (a NUMBER) ORGANIZATION HEAP", StmtType::Create, ExecKind::Ddl, 0, "", {},
     {"iot_relations"}},
    {"storage dropped", "CREATE TABLE t (a NUMBER, CONSTRAINT t_pk PRIMARY KEY (a) USING INDEX TABLESPACE x "
                        "STORAGE (INITIAL 40K NEXT 40K) PCTFREE 5) PCTFREE 0 INITRANS 4 NOLOGGING COMPRESS CACHE "
                        "PARALLEL 4 LOB (a) STORE AS (CHUNK 8K)",
     StmtType::Create, ExecKind::Ddl, 0, "", {"CONSTRAINT \"T_PK\" PRIMARY KEY (\"A\"))"},
     {"TABLESPACE", "STORAGE", "PCTFREE", "NOLOGGING"}},
    {"temporary", "CREATE GLOBAL TEMPORARY TABLE own.g (a NUMBER)", StmtType::Create, ExecKind::Ddl, 0, "",
     {"CREATE TEMPORARY TABLE \"G\"", "ON COMMIT DELETE ROWS"}, {"OWN"}},
    {"sequence options", "CREATE SEQUENCE s START WITH 5 INCREMENT BY -1 MINVALUE -10 NOMAXVALUE CACHE 20 CYCLE ORDER",
     StmtType::Create, ExecKind::Ddl, 0, "",
     {"START WITH 5 INCREMENT BY -1 MINVALUE -10 NO MAXVALUE CACHE 20 CYCLE"}, {"ORDER"}},
    {"index in table schema", "CREATE INDEX own.i ON own.t (a DESC, lower(b))", StmtType::Create, ExecKind::Ddl, 0,
     "", {"CREATE INDEX \"I\" ON \"OWN\".\"T\" (\"A\" DESC, (lower(\"B\")))"}, {}},
    {"spatial index", "CREATE INDEX i ON t (g) INDEXTYPE IS MDSYS.SPATIAL_INDEX", StmtType::Create, ExecKind::Ddl,
     3001, "", {}, {}},
    {"view replace", "CREATE OR REPLACE FORCE VIEW v AS SELECT a FROM t", StmtType::Create, ExecKind::Ddl, 0, "",
     {"CREATE OR REPLACE VIEW \"V\"", "DROP VIEW \"V\"; CREATE VIEW \"V\""}, {}},
    {"modify", "ALTER TABLE t MODIFY (a VARCHAR2(5) DEFAULT 'x' NOT NULL)", StmtType::Alter, ExecKind::Ddl, 0, "",
     {"ALTER COLUMN \"A\" TYPE oracle.varchar2(5)", "ALTER COLUMN \"A\" SET DEFAULT 'x'", "ALTER COLUMN \"A\" SET NOT NULL"},
     {}},
    {"storage only alter", "ALTER TABLE t PCTFREE 10 NOLOGGING", StmtType::Alter, ExecKind::Ddl, 0, "", {"DO 'BEGIN"},
     {}},
    {"drop package", "DROP PACKAGE own.p", StmtType::Drop, ExecKind::Ddl, 0, "", {"'P.'", "ORA-04043"}, {}},
    {"procedure", "CREATE OR REPLACE PROCEDURE own.p (a IN NUMBER, b OUT VARCHAR2) IS BEGIN b := a; END;",
     StmtType::Create, ExecKind::Ddl, 0, "",
     {"CREATE PROCEDURE \"OWN\".\"P\"(IN \"A\" numeric, INOUT \"B\" text)", "SECURITY DEFINER",
      "\"B\" := NULL;"},
     {}},
    {"package constant", "CREATE PACKAGE own.k AS c CONSTANT NUMBER := 7; END k;", StmtType::Create, ExecKind::Ddl,
     0, "", {"CREATE FUNCTION \"OWN\".\"K.C\"() RETURNS numeric LANGUAGE sql IMMUTABLE"}, {}},

    {"trigger", "CREATE OR REPLACE TRIGGER own.t BEFORE INSERT OR UPDATE OF a ON own.x FOR EACH ROW "
                "BEGIN IF INSERTING THEN :NEW.a := :OLD.a; END IF; END;",
     StmtType::Create, ExecKind::Ddl, 0, "",
     {"CREATE OR REPLACE FUNCTION \"OWN\".\"TRG$T\"() RETURNS trigger", "NEW.\"A\" := OLD.\"A\"", "(TG_OP = 'INSERT')",
      "CREATE TRIGGER \"T\" BEFORE INSERT OR UPDATE OF \"A\" ON \"OWN\".\"X\" FOR EACH ROW", "RETURN NEW;"},
     {}},
    {"database trigger", "CREATE TRIGGER t AFTER DROP ON DATABASE BEGIN NULL; END;", StmtType::Create,
     ExecKind::Ddl, 3001, "", {}, {}},

    // errors found while translating
    {"unterminated string", "SELECT 'abc FROM dual", StmtType::Unknown, ExecKind::Other, 1756, "", {}, {}},
    {"unknown statement", "FROBNICATE t", StmtType::Unknown, ExecKind::Ddl, 900, "", {}, {}},
    {"trailing semicolon", "SELECT 1 FROM dual;", StmtType::Select, ExecKind::Query, 911, "", {}, {}},
    {"missing expression", "SELECT a FROM t WHERE b = ", StmtType::Select, ExecKind::Query, 936, "", {}, {}},
    {"from missing", "SELECT a", StmtType::Select, ExecKind::Query, 923, "", {}, {}},
    {"extra tokens", "SELECT a FROM t x y", StmtType::Select, ExecKind::Query, 933, "", {}, {}},
    {"connect by", "SELECT a FROM t CONNECT BY PRIOR a = b", StmtType::Select, ExecKind::Query, 3001, "", {}, {}},
    {"bad block", "BEGIN x := ; END;", StmtType::Begin, ExecKind::PlsqlBlock, 6550, "", {}, {}},
    {"bad procedure", "CREATE PROCEDURE p IS BEGIN x := ; END;", StmtType::Create, ExecKind::Ddl, 24344, "", {}, {}},
    // object types and collections
    {"create type object", "CREATE TYPE pt AS OBJECT (x NUMBER, name VARCHAR2(20))", StmtType::Create, ExecKind::Ddl,
     0, "", {"CREATE TYPE \"PT\" AS (\"X\" numeric, \"NAME\" oracle.varchar2(20))", "SELECT ROW($1, $2)::\"PT\""}, {}},
    {"create type varray", "CREATE OR REPLACE TYPE s.arr AS VARRAY(4) OF NUMBER", StmtType::Create, ExecKind::Ddl, 0,
     "", {"CREATE DOMAIN \"S\".\"ARR\" AS numeric[] CONSTRAINT oci_varray_4", "DROP TYPE \"S\".\"ARR\""}, {}},
    {"create type table", "create or replace type QELNUMTAB is table of number", StmtType::Create, ExecKind::Ddl, 0,
     "", {"CREATE DOMAIN \"QELNUMTAB\" AS numeric[]", "VARIADIC numeric[]"}, {"oci_varray"}},
    {"drop type keeps dependents", "DROP TYPE s.arr", StmtType::Drop, ExecKind::Ddl, 0, "",
     {"DROP TYPE \"S\".\"ARR\"", "ORA-02303"}, {"CASCADE"}},
    {"table of collection", "SELECT t.column_value FROM TABLE(CAST(:numtab AS o.QELNumTab)) t", StmtType::Select,
     ExecKind::Query, 0, "NUMTAB", {"unnest(CAST($1 AS \"O\".\"QELNUMTAB\")) \"T\"(\"COLUMN_VALUE\")"}, {}},
    {"geometry constructor",
     "INSERT INTO g VALUES (MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(1, 2, NULL), NULL, NULL))",
     StmtType::Insert, ExecKind::Dml, 0, "", {"\"MDSYS\".\"SDO_GEOMETRY\"(2001, NULL, \"MDSYS\".\"SDO_POINT_TYPE\"("}, {}},
};

void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

class TranslateCase : public ::testing::TestWithParam<Case> {};

TEST_P(TranslateCase, Facts) {
  const Case &c = GetParam();
  std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(c.oracle);
  EXPECT_EQ(t->ora_error, c.ora) << c.oracle << "\n" << t->ora_message;
  EXPECT_EQ(t->type, c.type) << c.oracle;
  EXPECT_EQ(t->kind, c.kind) << c.oracle;
  if (c.ora) return;
  EXPECT_EQ(binds_of(*t), c.binds) << c.oracle;
  const std::string &text = t->kind == ExecKind::PlsqlBlock ? t->plsql_body : t->sql;
  for (const char *f : c.has) EXPECT_NE(text.find(f), std::string::npos) << "missing: " << f << "\nin: " << text;
  for (const char *f : c.has_not) EXPECT_EQ(text.find(f), std::string::npos) << "unexpected: " << f << "\nin: " << text;
}

// Every form accepted without effect has its row, with the reason, in the
// one list.
TEST(NoOps, EveryFormIsListedWithItsReason) {
  for (int f = 0; f <= int(oci_pg::NoOp::Last); ++f)
    EXPECT_NE(oci_pg::no_op_reason(oci_pg::NoOp(f)), nullptr) << "form " << f;
}

INSTANTIATE_TEST_SUITE_P(Dialect, TranslateCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           std::string n;
                           for (const char *p = i.param.name; *p; ++p) n += std::isalnum((unsigned char)*p) ? *p : '_';
                           return n;
                         });

TEST(Translate, ColumnNamesAsOracleReportsThem) {
  auto t = oci_pg::translate("SELECT a, t.b, c x, \"d\", count( * ), s.NEXTVAL, ROWID, 'lit' FROM t");
  ASSERT_EQ(t->ora_error, 0) << t->ora_message;
  std::vector<std::string> want = {"A", "B", "X", "d", "COUNT(*)", "NEXTVAL", "ROWID", "'LIT'"};
  EXPECT_EQ(t->column_names, want);
  EXPECT_TRUE(oci_pg::translate("SELECT t.*, a FROM t")->column_names.empty());
}

TEST(Translate, ErrorPositionOfPlsql) {
  auto t = oci_pg::translate("BEGIN\n  x := 1;\n  y := ;\nEND;");
  EXPECT_EQ(t->ora_error, 6550);
  EXPECT_EQ(t->ora_message.rfind("line 3, column 8:", 0), 0u) << t->ora_message;
}

TEST(Translate, CachedPerTextButNotPasswords) {
  EXPECT_EQ(oci_pg::translate("SELECT a FROM cache_t"), oci_pg::translate("SELECT a FROM cache_t"));
  auto p1 = oci_pg::translate("CREATE USER u IDENTIFIED BY Secret1");
  auto p2 = oci_pg::translate("CREATE USER u IDENTIFIED BY Secret1");
  EXPECT_NE(p1, p2);
  ASSERT_EQ(p1->extra_params.size(), 1u);
  EXPECT_EQ(p1->extra_params[0], "Secret1");
  EXPECT_EQ(p1->sql.find("Secret1"), std::string::npos);
}

TEST(Translate, ConcurrentCallersShareOneTranslation) {
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<const oci_pg::Translation>> got(8);
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      for (int n = 0; n < 200; ++n) got[k] = oci_pg::translate("SELECT a FROM conc_t WHERE b = " + std::to_string(n));
    });
  for (std::thread &th : threads) th.join();
  for (int k = 1; k < 8; ++k) EXPECT_EQ(got[k]->sql, got[0]->sql);
}

TEST(PlsqlCall, FunctionPerTextAndTypes) {
  auto t = oci_pg::translate("BEGIN :n := :n + 1; :s := 'x'; END;");
  ASSERT_EQ(t->ora_error, 0);
  oci_pg::PlsqlCall a = oci_pg::plsql_call(*t, {2, 5});
  oci_pg::PlsqlCall b = oci_pg::plsql_call(*t, {2, 5});
  oci_pg::PlsqlCall c = oci_pg::plsql_call(*t, {5, 5});
  EXPECT_EQ(a.function_name, b.function_name);
  EXPECT_NE(a.function_name, c.function_name);
  EXPECT_EQ(a.function_name.rfind("pg_temp.oci_blk_", 0), 0u);
  EXPECT_NE(a.create_sql.find("(INOUT \"p_n\" numeric, INOUT \"p_s\" text, OUT \"oci_txn\" text)"), std::string::npos)
      << a.create_sql;
  EXPECT_EQ(a.call_sql, "SELECT * FROM " + a.function_name + "(CAST($1 AS numeric), CAST($2 AS text))");
}

TEST(PlsqlCall, ParameterTypes) {
  struct {
    uint16_t sqlt;
    const char *type;
  } rows[] = {{1, "text"}, {5, "text"}, {2, "numeric"}, {3, "numeric"}, {68, "numeric"}, {4, "float8"},
              {12, "oracle.date"}, {156, "oracle.date"}, {187, "timestamp"}, {23, "bytea"}, {24, "bytea"},
              {113, "bytea"}, {112, "text"}, {11, "text"}};
  for (auto &r : rows) EXPECT_STREQ(oci_pg::plsql_param_type(r.sqlt), r.type) << r.sqlt;
}

TEST(Lexer, Tokens) {
  std::vector<oci_pg::Token> t = oci_pg::lex("Sel \"Mixed\" 'it''s' n'x' 1.5e3 2d :b1 :1 a.b (+) ( + ) || := 1..2 /*+ h */ x");
  std::vector<std::pair<oci_pg::Tok, std::string>> want = {
      {oci_pg::Tok::Word, "SEL"},    {oci_pg::Tok::QIdent, "Mixed"},  {oci_pg::Tok::String, "it's"},
      {oci_pg::Tok::String, "x"},    {oci_pg::Tok::Number, "1.5e3"},  {oci_pg::Tok::Number, "2"},
      {oci_pg::Tok::Bind, "B1"},     {oci_pg::Tok::Bind, "1"},        {oci_pg::Tok::Word, "A"},
      {oci_pg::Tok::Op, "."},        {oci_pg::Tok::Word, "B"},        {oci_pg::Tok::OuterJoin, "(+)"},
      {oci_pg::Tok::OuterJoin, "(+)"}, {oci_pg::Tok::Op, "||"},       {oci_pg::Tok::Op, ":="},
      {oci_pg::Tok::Number, "1"},    {oci_pg::Tok::Op, ".."},         {oci_pg::Tok::Number, "2"},
      {oci_pg::Tok::Word, "X"},      {oci_pg::Tok::End, ""}};
  ASSERT_EQ(t.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    EXPECT_EQ(t[k].kind, want[k].first) << k;
    EXPECT_EQ(t[k].text, want[k].second) << k;
  }
  EXPECT_EQ(t[18].hint, "/*+ h */");
}

TEST(Lexer, Errors) {
  struct {
    const char *text;
    int code;
  } rows[] = {{"'abc", 1756}, {"q'[abc'", 1756}, {"\"abc", 1740}, {"\"\"", 1741}, {"/* x", 1742}, {"a ? b", 911},
              {"a \\ b", 911}};
  for (auto &r : rows) {
    try {
      oci_pg::lex(r.text);
      ADD_FAILURE() << r.text;
    } catch (const oci_pg::XlatError &e) {
      EXPECT_EQ(e.code, r.code) << r.text;
    }
  }
}

// What a translation records for the runtime besides the text: the row
// locking of a query, the transaction effect of an Other statement, and the
// VALUES row of an INSERT split at its binds (joined back it is the text).
TEST(Translate, RecordsWhatTheRuntimeNeeds) {
  using oci_pg::OtherKind;
  struct {
    const char *name, *oracle;
    bool locks;
    OtherKind other;
    const char *row;  // the VALUES row as "part|$n|part...", "" for none
  } rows[] = {
      {"plain query", "SELECT a FROM t", false, OtherKind::Plain, ""},
      {"for update", "SELECT a FROM t WHERE b = 1 FOR UPDATE NOWAIT", true, OtherKind::Plain, ""},
      {"for update in a subquery", "SELECT a FROM (SELECT a FROM t FOR UPDATE)", true, OtherKind::Plain,
       ""},
      {"words in a literal", "SELECT 'for update' FROM t", false, OtherKind::Plain, ""},
      {"savepoint", "SAVEPOINT s1", false, OtherKind::Savepoint, ""},
      {"rollback to", "ROLLBACK TO s1", false, OtherKind::RollbackTo, ""},
      {"lock", "LOCK TABLE t IN EXCLUSIVE MODE", false, OtherKind::InTransaction, ""},
      {"set transaction", "SET TRANSACTION READ ONLY", false, OtherKind::InTransaction, ""},
      {"rollback segment", "SET TRANSACTION USE ROLLBACK SEGMENT r1", false, OtherKind::Plain, ""},
      {"alter session", "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY'", false, OtherKind::Plain, ""},
      {"values row", "INSERT INTO t (a, b) VALUES (:a, :b)", false, OtherKind::Plain,
       "(|$1|, |$2|)"},
      {"bind used twice", "INSERT INTO t VALUES (:a, UPPER(:b), :a || 'x')", false,
       OtherKind::Plain, "(|$1|, upper(|$2|), NULLIF(concat(|$1|, 'x'), ''))"},
      {"no binds", "INSERT INTO t VALUES (1, DEFAULT)", false, OtherKind::Plain, "(1, DEFAULT)"},
      {"returning", "INSERT INTO t (a) VALUES (:a) RETURNING a INTO :r", false, OtherKind::Plain, ""},
      {"select", "INSERT INTO t SELECT * FROM u", false, OtherKind::Plain, ""},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    auto t = oci_pg::translate(r.oracle);
    ASSERT_EQ(t->ora_error, 0) << t->ora_message;
    EXPECT_EQ(t->locks_rows, r.locks);
    EXPECT_EQ(t->other, r.other);
    std::string row;
    for (size_t k = 0; k < t->values_parts.size(); ++k) {
      row += t->values_parts[k];
      if (k < t->values_binds.size()) row += "|$" + std::to_string(t->values_binds[k]) + "|";
    }
    EXPECT_EQ(row, r.row);
    std::string joined;
    for (char c : row)
      if (c != '|') joined.push_back(c);
    EXPECT_EQ(t->values_at ? t->sql.substr(t->values_at) : std::string(), joined);
  }
}

}  // namespace
