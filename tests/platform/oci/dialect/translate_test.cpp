// Unit tests of the dialect translator (no server): for each Oracle text the
// key facts of its translation (statement type, how to run it, binds, the
// Oracle error of a text that cannot run) and, where the exact server text
// matters, the fragment that must appear. Server behaviour is checked in
// server_test.cpp.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "lexer.h"
#include "server_text.h"
#include "translate.h"
#include "xlat.h"

// Bytes allocated through operator new in this process (see
// ChainsAreWrittenInLinearSpace): a count, not a time.
std::atomic<size_t> g_allocated{0};

// Counts the bytes asked for and hands out memory from malloc. The count is added to and not taken
// back on delete, so a difference of two readings is the total requested in between, not the
// memory still held. It must work before main runs, because building kCases already allocates; the
// counter's constant initial value makes that sound. The default array and nothrow forms of new
// call this one, so their bytes are counted too.
void *operator new(size_t n) {
  // The counter is atomic because the threads of ConcurrentCallersShareOneTranslation allocate at
  // the same time. The bytes are added before malloc is tried, so a request that fails is counted
  // as well. What is added is the size asked for, not what malloc sets aside for it: a request of
  // 10 bytes adds 10.
  g_allocated += n;
  // malloc may answer a request of 0 bytes with a null pointer, which would look like exhausted
  // memory here, while new of zero bytes must return a valid pointer. Asking for 1 byte instead
  // keeps the two apart; the count still grows by 0 for such a request.
  if (void *p = std::malloc(n ? n : 1)) return p;
  // Callers of this form of new do not test for null, so running out of memory has to leave as an
  // exception. Returning null from here would let a constructor run on a null address.
  throw std::bad_alloc();
}
// The replaced delete frees what the replaced new took with malloc; GCC's
// optimiser sees only the free of an operator new pointer and warns.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
// The compiler may call this sized form where it knows the type being deleted, so it has to be
// replaced together with the plain one: both must give the block back to free, since it came from
// malloc. The size goes unused because free finds it by itself, and g_allocated is left as it is.
void operator delete(void *p, size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

using oci_pg::ExecKind;
using oci_pg::StmtType;

// One row of the table below: a text, what its translation must say, and pieces its server text
// must or must not hold. The rows are brace lists without field names, so the order of the fields
// here is the order in every row; a field put in the middle would shift the values after it. A
// test further down declares a local struct of the same name, which hides this one inside that
// test.
struct Case {
  // Besides being printed, the name becomes part of the test's name once each character that is
  // not a letter or digit has been turned into "_". It must therefore be non-empty and stay
  // different from the other rows' names after that change: "rownum le" and "rownum-le" would both
  // become "rownum_le", and gtest refuses duplicate names.
  const char *name;
  const char *oracle;
  // Checked for rows that expect an error as well, so such a row must still give the type the
  // translator had settled on when it stopped: the unterminated string expects Unknown, because
  // the text fails before its first word counts, while "missing expression" expects Select.
  StmtType type;
  // Also decides where the fragments are looked for: with PlsqlBlock they are searched in
  // plsql_body, with any other kind in sql. A row with the wrong kind may thus report missing
  // fragments besides the wrong kind itself.
  ExecKind kind;
  // The number is written without its sign or leading zeros, so 904 stands for ORA-00904. When it
  // is not 0 the test stops after type and kind, and the three fields that follow are not
  // compared. Errors that a block raises only when it runs belong under 0, with their text in has:
  // "raise_application_error range" expects 0 and the fragment "ORA-21000".
  int ora;                            // expected ora_error (0: translates)
  // Compared as one whole string with what binds_of gives, so order, case and stars must match
  // exactly. A bind used again keeps its first number and is listed once: ":x ... :y ... :X" is
  // "X,Y", and the third use appears in the text as $1. The order need not be that of the Oracle
  // text: "CALL f(:a) INTO :r" lists "R*,A".
  const char *binds;                  // "A,B,R*" (* = OUT), in $n order
  // Each fragment is searched from the start of the text on its own, so their order in the row
  // asserts nothing about their order in the translation. Where two pieces must follow one
  // another, they have to be written as one fragment, as the hierarchical query rows do with their
  // long pieces.
  std::vector<const char *> has;      // fragments of sql (or plsql_body)
  // The search is for plain characters, with case, and has no notion of words or quotes: "FROM"
  // would also be found inside a literal or a longer name. A fragment here should be one that
  // cannot turn up in the text for another reason.
  std::vector<const char *> has_not;  // fragments that must not appear
};

// Writes a translation's binds in the notation of the binds field, so that a row can be compared
// with one string and a failure prints both lists in full. A translation without binds gives the
// empty string, which is what rows without binds expect.
std::string binds_of(const oci_pg::Translation &t) {
  // Being empty also serves as the mark for "no bind written yet", which is how the loop knows to
  // leave out the first comma.
  std::string s;
  // Goes through the binds in their stored order, which is what the $n numbers are checked
  // against. For an input A followed by the outputs RID and B the string grows as "A", "A,RID*",
  // "A,RID*,B*", the value the "returning into" row expects.
  for (const oci_pg::BindRef &b : t.binds)
    s += (s.empty() ? "" : ",") + b.name + (b.is_out ? "*" : "");
  return s;
}

// Rows are independent of one another and each becomes a test of its own, so a new one may go
// anywhere. For "rownum lt" the text "ROWNUM < 5" must translate without error, as a Select run as
// a Query, without binds, and with "LIMIT 4" in sql: the bound 5 is excluded, hence one less. An
// expected text holds the server's quoting, so names appear as \"A\", and a quote inside a nested
// statement is doubled, as in the ''x'' of the "modify" row.
const std::vector<Case> kCases = {
    // statement kinds
    {"select",
     "SELECT a FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"SELECT \"A\" FROM \"T\""},
     {}},
    {"with",
     "WITH x AS (SELECT 1 a FROM dual) SELECT a FROM x",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"WITH \"X\" AS (SELECT 1 AS \"A\")"},
     {}},
    {"insert",
     "INSERT INTO t VALUES (:a, :b)",
     StmtType::Insert,
     ExecKind::Dml,
     0,
     "A,B",
     {"VALUES ($1, $2)"},
     {}},
    {"update",
     "UPDATE t SET a = :v WHERE b = :k",
     StmtType::Update,
     ExecKind::Dml,
     0,
     "V,K",
     {},
     {}},
    {"delete without from",
     "DELETE t WHERE a = 1",
     StmtType::Delete,
     ExecKind::Dml,
     0,
     "",
     {"DELETE FROM \"T\""},
     {}},
    {"create table", "CREATE TABLE t (a NUMBER)", StmtType::Create, ExecKind::Ddl, 0, "", {}, {}},
    {"drop table", "DROP TABLE t", StmtType::Drop, ExecKind::Ddl, 0, "", {}, {}},
    {"drop table keeps the views over it",
     "DROP TABLE o.t CASCADE CONSTRAINTS PURGE",
     StmtType::Drop,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.drop_under_views('\"O\".\"T\"', ", "DROP TABLE \"O\".\"T\" CASCADE$"},
     {"PURGE"}},
    {"dropped columns keep the views over them",
     "ALTER TABLE t DROP (c, d) CASCADE CONSTRAINTS",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.retype_under_views('\"T\"', ARRAY['C', 'D']::text[], ",
      "DROP COLUMN \"C\", DROP COLUMN \"D\" CASCADE"},
     {}},
    {"index with its key's columns",
     "CREATE UNIQUE INDEX o.i ON o.t (a, b DESC) TABLESPACE x",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.create_index('I', '\"O\".\"T\"', ",
      "CREATE UNIQUE INDEX \"I\" ON \"O\".\"T\" (\"A\", \"B\" DESC)",
      ", true, ARRAY['A', 'B']::text[], ARRAY[false, true]::boolean[])"},
     {"TABLESPACE"}},
    {"alter table",
     "ALTER TABLE t ADD b DATE",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"ADD COLUMN \"B\" oracle.date"},
     {}},
    {"alter session",
     "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY'",
     StmtType::Alter,
     ExecKind::Other,
     0,
     "",
     {"oci_sys.set_nls('NLS_DATE_FORMAT', 'YYYY')"},
     {}},
    // Accepted without effect only where nothing observable changes.
    {"session trace is a no-op",
     "ALTER SESSION SET SQL_TRACE = TRUE",
     StmtType::Alter,
     ExecKind::Other,
     0,
     "",
     {"DO 'BEGIN NULL; END'"},
     {}},
    {"unknown session parameter",
     "ALTER SESSION SET NO_SUCH_PARAMETER = 1",
     StmtType::Alter,
     ExecKind::Other,
     2248,
     "",
     {},
     {}},
    {"index storage only checks the index exists",
     "ALTER INDEX i NOLOGGING PARALLEL 4",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.alter_index(NULL, 'I', false)"},
     {}},
    {"rebuilt index is found by its Oracle name",
     "ALTER INDEX o.i REBUILD NOLOGGING",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.alter_index('O', 'I', true)"},
     {"REINDEX"}},
    {"modify constraint state",
     "ALTER TABLE t MODIFY CONSTRAINT t_fk DISABLE NOVALIDATE",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.switch_constraint('\"T\"', false, false, 'T_FK', NULL, false, NULL)"},
     {}},
    {"modify constraint validate enables it",
     "ALTER TABLE t MODIFY CONSTRAINT t_fk RELY VALIDATE",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.switch_constraint('\"T\"', true, true, 'T_FK', NULL, false, NULL)"},
     {}},
    {"modify unique key state",
     "ALTER TABLE t MODIFY UNIQUE (a, b) ENABLE",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.switch_constraint('\"T\"', true, NULL, NULL, ARRAY['A', 'B']::text[], false, NULL)"},
     {}},
    {"modify constraint rely alone refused",
     "ALTER TABLE t MODIFY CONSTRAINT t_fk RELY",
     StmtType::Alter,
     ExecKind::Ddl,
     3001,
     "",
     {},
     {}},
    {"cursor expression refused as not offered",
     "SELECT id, CURSOR(SELECT 1 FROM dual) FROM t",
     StmtType::Select,
     ExecKind::Query,
     3001,
     "",
     {},
     {}},
    {"unusable index refused",
     "ALTER INDEX i UNUSABLE",
     StmtType::Alter,
     ExecKind::Ddl,
     3001,
     "",
     {},
     {}},
    {"recycle bin purge",
     "PURGE RECYCLEBIN",
     StmtType::Unknown,
     ExecKind::Ddl,
     0,
     "",
     {"DO 'BEGIN NULL; END'"},
     {}},
    {"user recycle bin purge",
     "PURGE USER_RECYCLEBIN",
     StmtType::Unknown,
     ExecKind::Ddl,
     0,
     "",
     {"DO 'BEGIN NULL; END'"},
     {}},
    {"purge of one table refused",
     "PURGE TABLE t",
     StmtType::Unknown,
     ExecKind::Ddl,
     3001,
     "",
     {},
     {}},
    {"account lock refused",
     "ALTER USER u ACCOUNT LOCK",
     StmtType::Alter,
     ExecKind::Ddl,
     3001,
     "",
     {},
     {}},
    {"constraint switch",
     "ALTER TABLE t DISABLE NOVALIDATE CONSTRAINT c CASCADE",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.switch_constraint('\"T\"', false, false, 'C', NULL, true, NULL)"},
     {}},
    {"current schema",
     "ALTER SESSION SET CURRENT_SCHEMA = qel",
     StmtType::Alter,
     ExecKind::Other,
     0,
     "",
     {"set_config('search_path', '\"QEL\", \"SYS\", public, oracle', false)"},
     {}},
    {"begin", "BEGIN NULL; END;", StmtType::Begin, ExecKind::PlsqlBlock, 0, "", {}, {}},
    {"declare",
     "DECLARE x NUMBER; BEGIN x := 1; END;",
     StmtType::Declare,
     ExecKind::PlsqlBlock,
     0,
     "",
     {},
     {}},
    {"call",
     "CALL own.pkg.p(:a, 1)",
     StmtType::Call,
     ExecKind::PlsqlBlock,
     0,
     "A*",
     {// an integer literal is marked: it goes as NUMBER where the call is ambiguous
      "CALL \"OWN\".\"PKG.P\"(\"p_a\", 1/*oci_int*/)",
      // the parameter's mode is the server's: :a is written back only if OUT
      "CALL \"OWN\".\"PKG.P\"(\"p_a\", 1/*oci_int*/);\nIF "
      "oci_sys.call_arg_is_out('\"OWN\".\"PKG.P\"', 1, "
      "NULL) "
      "THEN \"oci_out\" := concat_ws(',', \"oci_out\", 'A'); END IF;"},
     {}},
    {"call into",
     "CALL f(:a) INTO :r",
     StmtType::Call,
     ExecKind::PlsqlBlock,
     0,
     "R*,A",
     {"\"p_r\" := \"F\"(\"p_a\")"},
     {}},
    {"commit", "COMMIT WORK", StmtType::Unknown, ExecKind::Commit, 0, "", {}, {}},
    {"rollback", "ROLLBACK", StmtType::Unknown, ExecKind::Rollback, 0, "", {}, {}},
    {"rollback to",
     "ROLLBACK TO SAVEPOINT s1",
     StmtType::Unknown,
     ExecKind::Other,
     0,
     "",
     {"ROLLBACK TO SAVEPOINT \"S1\""},
     {}},
    {"savepoint", "SAVEPOINT s1", StmtType::Unknown, ExecKind::Other, 0, "", {}, {}},
    {"set transaction",
     "SET TRANSACTION ISOLATION LEVEL SERIALIZABLE",
     StmtType::Unknown,
     ExecKind::Other,
     0,
     "",
     {"REPEATABLE READ"},
     {}},
    {"lock",
     "LOCK TABLE t IN SHARE UPDATE MODE NOWAIT",
     StmtType::Unknown,
     ExecKind::Other,
     0,
     "",
     {"LOCK TABLE \"T\" IN ROW SHARE MODE NOWAIT"},
     {}},
    {"lock past the server's upkeep",
     "LOCK TABLE t, scott.u IN EXCLUSIVE MODE NOWAIT",
     StmtType::Unknown,
     ExecKind::Other,
     0,
     "",
     {"SELECT oci_sys.lock_nowait(ARRAY['\"T\"', '\"SCOTT\".\"U\"'], 'EXCLUSIVE')"},
     {}},
    {"truncate",
     "TRUNCATE TABLE t REUSE STORAGE",
     StmtType::Unknown,
     ExecKind::Ddl,
     0,
     "",
     {"TRUNCATE TABLE \"T\""},
     {"REUSE"}},

    {"not null of a name holding an object",
     "SELECT a FROM t x WHERE x.g IS NOT NULL AND x.g.points IS NOT NULL AND a IS NULL",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"NOT (\"X\".\"G\" IS NULL)", "\"A\" IS NULL"},
     {"IS NOT NULL"}},
    // names and literals
    {"identifiers fold",
     "select a, \"b\" from Own.Tab",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"SELECT \"A\", \"b\" FROM \"OWN\".\"TAB\""},
     {}},
    {"empty string is null",
     "SELECT a FROM t WHERE b = ''",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"\"B\" = NULL"},
     {}},
    {"q quote",
     "SELECT q'[it's]' FROM dual",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"'it''s'"},
     {}},
    {"hint kept",
     "SELECT /*+ INDEX (t i) */ a FROM t -- note",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"SELECT /*+ INDEX (t i) */ \"A\""},
     {"note"}},
    // Oracle ends this hint at its first "*/"; the server, which nests
    // comments, would take its "/*/" for a second one: it is left out.
    {"hint opening a comment at its end dropped",
     "SELECT /*+ x /*/ 'a */ */ 1' FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"SELECT 'a */ */ 1' AS"},
     {"/*+"}},
    // Signs are written apart where the server would read one token.
    {"two signs are no line comment",
     "SELECT a FROM t WHERE b = - - 1 AND c = -(-1) AND d = - -+2 AND e = -+ +:x AND f = - - b",
     StmtType::Select,
     ExecKind::Query,
     0,
     "X",
     {"\"B\" = - -1", "\"C\" = -(-1)", "\"D\" = - - +2", "\"E\" = - + +$1", "\"F\" = - -\"B\""},
     {"--", "-+", "+-", "++"}},
    // Oracle locks for a statement (or a PL/SQL cursor) only.
    {"for update in an expression's subquery",
     "SELECT a FROM t WHERE a IN (SELECT n FROM c FOR UPDATE)",
     StmtType::Select,
     ExecKind::Query,
     907,
     "",
     {},
     {}},
    {"for update in an inline view",
     "SELECT a FROM (SELECT a FROM t FOR UPDATE NOWAIT) v",
     StmtType::Select,
     ExecKind::Query,
     907,
     "",
     {},
     {}},
    {"for update in a WITH element",
     "WITH x AS (SELECT a FROM t FOR UPDATE) SELECT a FROM x",
     StmtType::Select,
     ExecKind::Query,
     907,
     "",
     {},
     {}},
    {"for update of a cursor loop",
     "BEGIN FOR r IN (SELECT a FROM t FOR UPDATE) LOOP NULL; END LOOP; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"FOR UPDATE"},
     {}},
    {"dual dropped",
     "SELECT 1 FROM DUAL",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"SELECT 1"},
     {"FROM"}},
    {"pseudo columns",
     "SELECT SYSDATE, SYSTIMESTAMP, USER, UID FROM dual",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"AS oracle.date", "statement_timestamp()", "oci_sys.ora_user()", "oci_sys.ora_uid()"},
     {}},
    {"sequence",
     "SELECT own.s.NEXTVAL, s.CURRVAL FROM dual",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"oci_sys.nextval('\"OWN\".\"S\"')", "oci_sys.currval('\"S\"')"},
     {}},
    {"concat",
     "SELECT a || 'x' || b FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"NULLIF(concat(\"A\", 'x', \"B\"), '')"},
     {}},
    {"division",
     "SELECT 7 / 2 FROM dual",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"7 / CAST(2 AS numeric)"},
     {}},
    {"like escape",
     "SELECT a FROM t WHERE a LIKE 'x\\%'",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     // The backslash doubled in an E'' string, which every session reads alike.
     {"LIKE E'x\\\\%' ESCAPE ''"},
     {}},
    {"minus",
     "SELECT a FROM t MINUS SELECT a FROM u",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"EXCEPT"},
     {}},
    {"unique",
     "SELECT UNIQUE a FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"SELECT DISTINCT"},
     {}},
    {"decode",
     "SELECT DECODE(a, NULL, 0, b, 1, 2) FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"IS NOT DISTINCT FROM", "ELSE 2 END"},
     {}},
    {"nvl",
     "SELECT NVL(a, 0) FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"coalesce(\"A\", 0)"},
     {}},
    {"subquery alias",
     "SELECT * FROM (SELECT a FROM t)",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {") \"oci_sq1\""},
     {}},

    // CONNECT BY LEVEL row generators
    {"row generator",
     "SELECT :a + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= :b - :a + 1",
     StmtType::Select,
     ExecKind::Query,
     0,
     "A,B",
     {"SELECT $1 + oci_level.level - 1 ",
      " FROM generate_series(1, GREATEST(1, floor(CAST($2 - $1 + 1 AS numeric)))) AS "
      "oci_level(level)"},
     {"CONNECT", "DUAL"}},
    {"IN a row generator: an array the index can take, also under OR",
     "SELECT a FROM t WHERE (gx IN (SELECT :1 + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= :2 - :1 + "
     "1) AND gy >= :3) OR gx < 0",
     StmtType::Select,
     ExecKind::Query,
     0,
     "1,2,3",
     {"\"GX\" = ANY (ARRAY(SELECT $1 + oci_level.level"},
     {" IN ("}},
    {"NOT IN a row generator below its bound",
     "SELECT a FROM t WHERE gx NOT IN (SELECT LEVEL FROM DUAL CONNECT BY LEVEL < 3)",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"\"GX\" <> ALL (ARRAY(SELECT oci_level.level AS \"LEVEL\" FROM generate_series(1, "
      "GREATEST(1, floor(CAST((3) - 1 AS numeric)))) AS oci_level(level)))"},
     {}},
    // window filters: the test on the spatial index's key that lets the
    // server read the index; where the key answers as the call, alone
    {"ST_EnvIntersects kept: its index key's test alone",
     "SELECT a FROM t WHERE QEL.ST_EnvIntersects(t.shape, :1, :2, :3, :4) = 1 AND a > 0",
     StmtType::Select,
     ExecKind::Query,
     0,
     "1,2,3,4",
     {"WHERE (oci_sys.st_index_key(\"T\".\"SHAPE\") OPERATOR(public.<@) "
      "oci_sys.st_window_key($1, $2, $3, $4)) AND \"A\" > "},
     {"st_envintersects"}},
    {"ST_EnvIntersects in grid order kept: its index key's test alone",
     "SELECT a FROM t WHERE u.ST_EnvIntersects(shape, 1, 2, 3, 4, 'OrderByGrid') = 1",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"WHERE (oci_sys.st_index_key(\"SHAPE\") OPERATOR(public.<@) "
      "oci_sys.st_window_key(1, 2, 3, 4))"},
     {"st_envintersects"}},
    {"ST_EnvIntersects kept under NOT: the call decides beside its index key",
     "SELECT a FROM t WHERE NOT (u.ST_EnvIntersects(shape, :1, :2, :3, :4) = 1)",
     StmtType::Select,
     ExecKind::Query,
     0,
     "1,2,3,4",
     {"NOT ((oci_sys.st_envintersects(\"SHAPE\", $1, $2, $3, $4) = 1 AND "
      "oci_sys.st_index_key(\"SHAPE\") OPERATOR(public.<@) "
      "oci_sys.st_window_key($1, $2, $3, $4)))"},
     {}},
    {"ST_EnvIntersects otherwise compared, or of two shapes: the call alone",
     "SELECT a FROM t WHERE u.ST_EnvIntersects(shape, 1, 2, 3, 4) = 0 OR "
     "u.ST_EnvIntersects(shape, other) = 1 OR u.ST_EnvIntersects(shape, 1, 2, 3, 4) <> 1",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"oci_sys.st_envintersects(\"SHAPE\", 1, 2, 3, 4) = 0 OR "
      "oci_sys.st_envintersects(\"SHAPE\", \"OTHER\") = 1 OR "
      "oci_sys.st_envintersects(\"SHAPE\", 1, 2, 3, 4) <> 1"},
     {"st_index_key"}},
    {"SDO_FILTER kept: the rectangles of both geometries, as the index keeps them",
     "SELECT a FROM t WHERE mdsys.sdo_filter(t.shape, MDSYS.SDO_GEOMETRY(:g, :s, NULL, :e, :o), "
     "'querytype=window') = 'TRUE'",
     StmtType::Select,
     ExecKind::Query,
     0,
     "G,S,E,O",
     {"WHERE (\"MDSYS\".oci_sdo_mbr(\"T\".\"SHAPE\") OPERATOR(public.&&) "
      "\"MDSYS\".oci_sdo_mbr("},
     {"SDO_FILTER"}},
    {"SDO_FILTER kept under NOT: the call decides (a NULL geometry is not in the window)",
     "SELECT a FROM t WHERE NOT (mdsys.sdo_filter(t.shape, MDSYS.SDO_GEOMETRY(:g, :s, NULL, :e, "
     ":o), 'querytype=window') = 'TRUE')",
     StmtType::Select,
     ExecKind::Query,
     0,
     "G,S,E,O",
     {"NOT ((\"MDSYS\".\"SDO_FILTER\"(\"T\".\"SHAPE\", ",
      "= 'TRUE' AND \"MDSYS\".oci_sdo_mbr(\"T\".\"SHAPE\") OPERATOR(public.&&) "},
     {}},
    {"SDO_RELATE and SDO_ANYINTERACT kept, qualified or not: the call with its index key",
     "SELECT a FROM t WHERE sdo_relate(t.shape, MDSYS.SDO_GEOMETRY(:g, :s, NULL, :e, :o), "
     "'mask=TOUCH') = 'TRUE' AND MDSYS.SDO_ANYINTERACT(t.shape, w.shape) = 'TRUE'",
     StmtType::Select,
     ExecKind::Query,
     0,
     "G,S,E,O",
     {"(\"SDO_RELATE\"(\"T\".\"SHAPE\", ", "'mask=TOUCH') = 'TRUE' AND \"MDSYS\".oci_sdo_mbr(",
      "(\"MDSYS\".\"SDO_ANYINTERACT\"(\"T\".\"SHAPE\", \"W\".\"SHAPE\") = 'TRUE' AND "
      "\"MDSYS\".oci_sdo_mbr(\"T\".\"SHAPE\") OPERATOR(public.&&) "
      "\"MDSYS\".oci_sdo_mbr(\"W\".\"SHAPE\"))"},
     {}},
    {"SDO_RELATE that may ask for DISJOINT: the call alone",
     "SELECT a FROM t WHERE sdo_relate(t.shape, w.shape, 'mask=TOUCH+DISJOINT') = 'TRUE' AND "
     "sdo_relate(t.shape, w.shape, :mask) = 'TRUE'",
     StmtType::Select,
     ExecKind::Query,
     0,
     "MASK",
     {"\"SDO_RELATE\"(\"T\".\"SHAPE\", \"W\".\"SHAPE\", 'mask=TOUCH+DISJOINT') = 'TRUE'"},
     {"oci_sdo_mbr"}},
    {"a topology geometry's GET_GEOMETRY(), through an alias or the table",
     "SELECT tg.topo.get_geometry(), t.topo.GET_GEOMETRY() FROM t tg, t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"\"MDSYS\".oci_topo_get_geometry(\"TG\".\"TOPO\") AS \"TG.TOPO.GET_GEOMETRY()\", ",
      "\"MDSYS\".oci_topo_get_geometry(\"T\".\"TOPO\") AS \"T.TOPO.GET_GEOMETRY()\""},
     {}},
    {"GET_GEOMETRY() IS NOT NULL: the geometry tested whole, as Oracle tests an object",
     "SELECT a FROM t WHERE t.topo.get_geometry() IS NOT NULL",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"NOT (\"MDSYS\".oci_topo_get_geometry(\"T\".\"TOPO\") IS NULL)"},
     {}},
    {"GET_GEOMETRY() takes no argument",
     "SELECT tg.topo.get_geometry(1) FROM t tg",
     StmtType::Select,
     ExecKind::Query,
     909,
     "",
     {},
     {}},
    {"hierarchical query",
     "SELECT x.a, LEVEL, SYS_CONNECT_BY_PATH(x.a, '/') FROM t x WHERE LEVEL > 1 "
     "START WITH x.b = :r CONNECT BY PRIOR x.a = b",
     StmtType::Select,
     ExecKind::Query,
     0,
     "R",
     // The one table's rows numbered in the order it gives them (siblings
     // follow it), then walked.
     {"WITH RECURSIVE \"oci_h1n\" AS (SELECT row_number() OVER () AS \"oci_seq\", \"X\" AS "
      "\"oci_row\" FROM \"T\" \"X\"), \"oci_h1\"(\"oci_r1\", \"oci_level\", \"oci_ord\", "
      "\"oci_p1\", \"oci_ids\", \"oci_path1\")",
      "ARRAY[row_number() OVER (ORDER BY \"oci_s\".\"oci_seq\")]",
      "FROM \"oci_h1n\" AS \"oci_s\", LATERAL (SELECT (\"oci_s\".\"oci_row\").*) AS \"X\" WHERE "
      "(\"X\".\"B\" = $1)",
      "LATERAL (SELECT (\"oci_s\".\"oci_row\").*) AS \"X\", \"oci_h1\" AS \"oci_prior\" WHERE "
      "(\"oci_prior\".\"oci_p1\" = \"B\")",
      "concat(\"oci_prior\".\"oci_path1\", '/', \"X\".\"A\")", "raise_ora(1436",
      "FROM \"oci_h1\" AS \"oci_h\", LATERAL (SELECT (\"oci_h\".\"oci_r1\").*) AS \"X\"",
      "WHERE \"oci_h\".\"oci_level\" > 1", "ORDER BY \"oci_h\".\"oci_ord\""},
     {}},
    {"hierarchical query without cycles, in its own order",
     "SELECT * FROM t CONNECT BY NOCYCLE PRIOR a = b AND LEVEL < 4 ORDER BY a",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"SELECT \"T\".* FROM", "AND NOT CAST(ROW(\"A\") AS text) = ANY (\"oci_prior\".\"oci_ids\")",
      "(\"oci_prior\".\"oci_level\" + 1) < 4", "ORDER BY \"A\""},
     {"raise_ora", "ORDER BY \"oci_h\""}},
    {"hierarchical query over a join: the join before the walk, the filter after",
     "SELECT t.a FROM t, u WHERE t.a = u.a AND u.b = 1 CONNECT BY PRIOR t.a = t.b",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"FROM \"T\", \"U\" WHERE \"T\".\"A\" = \"U\".\"A\" UNION ALL",
      "FROM \"T\", \"U\", \"oci_h1\" AS \"oci_prior\" WHERE (\"oci_prior\".\"oci_p1\" = "
      "\"T\".\"B\") AND \"T\".\"A\" = \"U\".\"A\"",
      "LATERAL (SELECT (\"oci_h\".\"oci_r2\").*) AS \"U\" WHERE \"U\".\"B\" = CAST(1 AS numeric)"},
     {}},
    {"siblings order",
     "SELECT a FROM t START WITH b IS NULL CONNECT BY PRIOR a = b ORDER SIBLINGS BY a DESC",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"ARRAY[row_number() OVER (ORDER BY \"A\" DESC)]",
      "row_number() OVER (PARTITION BY \"oci_prior\".\"oci_ord\" ORDER BY \"A\" DESC)",
      "ORDER BY \"oci_h\".\"oci_ord\""},
     {}},
    {"siblings order outside a hierarchical query",
     "SELECT a FROM t ORDER SIBLINGS BY a",
     StmtType::Select,
     ExecKind::Query,
     30929,
     "",
     {},
     {}},
    {"root and leaf",
     "SELECT CONNECT_BY_ROOT a, CONNECT_BY_ISLEAF FROM t CONNECT BY PRIOR a = b",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"\"oci_root1\") AS (SELECT \"T\"", ", \"A\" FROM \"oci_h1n\"",
      ", \"oci_prior\".\"oci_root1\" FROM", "\"oci_h1l\" AS (SELECT", "trim_array(\"oci_ord\", 1)",
      "FROM \"oci_h1l\" AS \"oci_h\""},
     {}},
    {"interval literals: leading precisions checked, SECOND's fraction kept",
     "SELECT INTERVAL '123' DAY(3), INTERVAL '1 2:3:4.5' DAY TO SECOND(2), INTERVAL '99.5' "
     "SECOND(2, 1), INTERVAL '1234-5' YEAR(4) TO MONTH FROM DUAL",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"INTERVAL '123' DAY AS", "INTERVAL '1 2:3:4.5' DAY TO SECOND(2) AS",
      "INTERVAL '99.5' SECOND(1) AS", "INTERVAL '1234-5' YEAR TO MONTH AS"},
     {}},
    {"interval literal past its leading precision",
     "SELECT INTERVAL '100' HOUR FROM DUAL",
     StmtType::Select,
     ExecKind::Query,
     1873,
     "",
     {},
     {}},
    {"prior outside connect by",
     "SELECT PRIOR a FROM t CONNECT BY PRIOR a = b",
     StmtType::Select,
     ExecKind::Query,
     3001,
     "",
     {},
     {}},
    {"a generator with more than its bound",
     "SELECT LEVEL FROM DUAL CONNECT BY LEVEL <= 3 AND PRIOR DUMMY IS NOT NULL",
     StmtType::Select,
     ExecKind::Query,
     3001,
     "",
     {},
     {}},

    // ROWNUM
    {"rownum le",
     "SELECT a FROM t WHERE b = 1 AND ROWNUM <= 5",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"WHERE \"B\" = CAST(1 AS numeric) LIMIT 5"},
     {"ROWNUM"}},
    {"rownum lt",
     "SELECT a FROM t WHERE ROWNUM < 5",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"LIMIT 4"},
     {}},
    {"rownum eq",
     "SELECT a FROM t WHERE ROWNUM = 1",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"LIMIT 1"},
     {}},
    {"rownum bind",
     "SELECT a FROM t WHERE ROWNUM <= :n",
     StmtType::Select,
     ExecKind::Query,
     0,
     "N",
     {"LIMIT GREATEST(floor(CAST($1 AS numeric)), 0)"},
     {}},
    {"rownum value",
     "SELECT ROWNUM, a FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"row_number() OVER ()"},
     {}},
    {"rownum in set",
     "UPDATE v SET id = ROWNUM",
     StmtType::Update,
     ExecKind::Dml,
     0,
     "",
     {"row_number() OVER ()", "ctid = \"oci_rn\".\"oci_ctid\""},
     {}},
    {"rownum delete",
     "DELETE FROM t WHERE a = 1 AND ROWNUM <= 100",
     StmtType::Delete,
     ExecKind::Dml,
     0,
     "",
     {"ctid IN (SELECT \"T\".ctid FROM \"T\" WHERE \"A\" = CAST(1 AS numeric) LIMIT 100)"},
     {}},
    {"rownum with aggregate",
     "SELECT count(*) FROM t WHERE ROWNUM <= 5",
     StmtType::Select,
     ExecKind::Query,
     3001,
     "",
     {},
     {}},
    // LISTAGG: the group's texts in order, as an aggregate and as an
    // analytic function over a partition
    {"listagg in group order",
     "SELECT k, LISTAGG(name, ', ') WITHIN GROUP (ORDER BY name DESC) names FROM t GROUP BY k",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"NULLIF(string_agg(CAST(\"NAME\" AS text), CAST(', ' AS text) ORDER BY \"NAME\" DESC), "
      "'') AS \"NAMES\"",
      "GROUP BY \"K\""},
     {"WITHIN"}},
    {"listagg without delimiter",
     "SELECT LISTAGG(n) WITHIN GROUP (ORDER BY n) FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"string_agg(CAST(\"N\" AS text), CAST(NULL AS text) ORDER BY \"N\")"},
     {}},
    {"listagg over partition",
     "SELECT LISTAGG(n, '-') WITHIN GROUP (ORDER BY n) OVER (PARTITION BY k) FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"string_agg(CAST(\"N\" AS text), CAST('-' AS text)) OVER (PARTITION BY \"K\" ORDER BY "
      "\"N\" ROWS BETWEEN UNBOUNDED PRECEDING AND UNBOUNDED FOLLOWING)"},
     {}},
    // MERGE: the server's MERGE; a branch's WHERE joins its WHEN
    {"merge both branches",
     "MERGE INTO t d USING (SELECT :id id, :v v FROM dual) s ON (d.id = s.id) "
     "WHEN MATCHED THEN UPDATE SET d.v = s.v WHERE d.v <> s.v "
     "WHEN NOT MATCHED THEN INSERT (d.id, v) VALUES (s.id, s.v)",
     StmtType::Merge,
     ExecKind::Dml,
     0,
     "ID,V",
     {"MERGE INTO \"T\" AS \"D\" USING (SELECT",
      " \"S\" ON \"D\".\"ID\" = \"S\".\"ID\" WHEN MATCHED AND (\"D\".\"V\" <> "
      "\"S\".\"V\") THEN UPDATE SET \"V\" = \"S\".\"V\" WHEN NOT MATCHED THEN INSERT "
      "(\"ID\", \"V\") VALUES (\"S\".\"ID\", \"S\".\"V\")"},
     {}},
    {"merge delete where refused",
     "MERGE INTO t USING s ON (t.id = s.id) WHEN MATCHED THEN UPDATE SET v = s.v "
     "DELETE WHERE v IS NULL",
     StmtType::Merge,
     ExecKind::Dml,
     3001,
     "",
     {},
     {}},
    {"merge without a branch",
     "MERGE INTO t USING s ON (t.id = s.id)",
     StmtType::Merge,
     ExecKind::Dml,
     905,
     "",
     {},
     {}},
    {"listagg group without order",
     "SELECT LISTAGG(n, ',') WITHIN GROUP (n) FROM t",
     StmtType::Select,
     ExecKind::Query,
     905,
     "",
     {},
     {}},

    // outer joins
    {"outer join",
     "SELECT a.x, b.y FROM a, b WHERE a.k = b.k(+) AND b.z (+) = 3 AND a.q = 1",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"FROM \"A\" LEFT JOIN \"B\" ON \"A\".\"K\" = \"B\".\"K\" AND \"B\".\"Z\" = CAST(3 AS "
      "numeric) "
      "WHERE \"A\".\"Q\" = CAST(1 AS numeric)"},
     {"(+)"}},
    {"outer join chain",
     "SELECT 1 FROM a, b, c WHERE c.k(+) = b.k AND b.k(+) = a.k",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"FROM \"A\" LEFT JOIN \"B\" ON \"B\".\"K\" = \"A\".\"K\" LEFT JOIN \"C\" ON"},
     {}},
    {"outer join under or",
     "SELECT 1 FROM a, b WHERE a.k = b.k(+) OR a.j = 1",
     StmtType::Select,
     ExecKind::Query,
     1719,
     "",
     {},
     {}},
    {"two outer tables",
     "SELECT 1 FROM a, b, c WHERE a.k(+) = b.k(+)",
     StmtType::Select,
     ExecKind::Query,
     1468,
     "",
     {},
     {}},

    // ROWID
    {"rowid selected as text",
     "SELECT ROWID, a FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"oci_sys.rowid_text(tableoid, ctid, xmin) AS \"ROWID\""},
     {}},
    {"rowid compared",
     "UPDATE t x SET a = 1 WHERE x.ROWID = :r",
     StmtType::Update,
     ExecKind::Dml,
     0,
     "R",
     {"\"X\".ctid = oci_sys.rowid_tid($1)"},
     {}},
    {"rowid in subquery",
     "DELETE FROM t WHERE ROWID IN (SELECT a.ROWID FROM t a)",
     StmtType::Delete,
     ExecKind::Dml,
     0,
     "",
     {"ctid IN (SELECT oci_sys.rowid_tid(oci_r.x) FROM (SELECT \"A\".ctid AS \"ROWID\" FROM"},
     {"AS text"}},
    {"rowid of an owner's table",
     "SELECT o.d.ROWID, o.d.x FROM t, o.d WHERE o.d.k(+) = t.k",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"oci_sys.rowid_text(\"O\".\"D\".tableoid, \"O\".\"D\".ctid, \"O\".\"D\".xmin)"},
     {}},
    {"rowid in stored row ids",
     "DELETE FROM t WHERE ROWID IN (SELECT row_id FROM exc)",
     StmtType::Delete,
     ExecKind::Dml,
     0,
     "",
     {"ctid IN (SELECT oci_sys.rowid_tid(oci_r.x) FROM (SELECT \"ROW_ID\" FROM \"EXC\") AS "
      "oci_r(x))"},
     {}},

    // binds
    {"repeated bind",
     "SELECT a FROM t WHERE b = :x OR c = :y OR d = :X",
     StmtType::Select,
     ExecKind::Query,
     0,
     "X,Y",
     {"\"D\" = $1"},
     {}},
    {"positional binds",
     "INSERT INTO t VALUES (:1, :2, :1)",
     StmtType::Insert,
     ExecKind::Dml,
     0,
     "1,2",
     {"($1, $2, $1)"},
     {}},
    {"returning into",
     "INSERT INTO t (a) VALUES (:a) RETURNING ROWID, b INTO :rid, :b",
     StmtType::Insert,
     ExecKind::Dml,
     0,
     "A,RID*,B*",
     {"RETURNING oci_sys.rowid_text(tableoid, ctid, xmin), \"B\""},
     {"$2"}},
    {"plsql out binds",
     "BEGIN :x := :y + 1; SELECT a INTO :z FROM t; p(:w); END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "X*,Y,Z*,W*",
     {"\"p_x\" := \"p_y\" + 1", "INTO STRICT \"p_z\"", "CALL \"P\"(\"p_w\")"},
     {}},
    {"known modes",
     "BEGIN dbms_utility.db_version(:v, :c); END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "V*,C*",
     {"CALL \"SYS\".\"DBMS_UTILITY.DB_VERSION\"(\"p_v\", \"p_c\")"},
     {}},
    {"spatial packages are MDSYS's",
     "SELECT SDO_GEOM.SDO_MIN_MBR_ORDINATE(shape, 1), SDO_UTIL.GETNUMVERTICES(shape) FROM t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"\"MDSYS\".\"SDO_GEOM.SDO_MIN_MBR_ORDINATE\"(\"SHAPE\", 1)",
      "\"MDSYS\".\"SDO_UTIL.GETNUMVERTICES\"(\"SHAPE\")"},
     {"\"SYS\""}},
    {"spatial package call in a block",
     "BEGIN SDO_TOPO.CREATE_TOPOLOGY('T', 0.005); END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"CALL \"MDSYS\".\"SDO_TOPO.CREATE_TOPOLOGY\"('T', 0.005)"},
     {}},
    {"out function",
     "BEGIN :r := dbms_utility.get_parameter_value(:n, :i, :s); END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "R*,N,I*,S*",
     {"CALL \"SYS\".\"DBMS_UTILITY.GET_PARAMETER_VALUE\"(\"p_n\", \"p_i\", \"p_s\", \"p_r\")"},
     {}},
    {"package wrapper",
     "BEGIN /* Korvex plsql */ QEL.pkg.proc(:a,:b); :sql_code := QEL.qel_util.SE_SUCCESS; "
     "EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "A*,B*,SQL_CODE*,ERROR_STRING*",
     {"CALL \"QEL\".\"PKG.PROC\"(\"p_a\", \"p_b\")", "\"QEL\".\"QEL_UTIL.SE_SUCCESS\"()",
      "\"p_sql_code\" := \"oci_code\""},
     {}},
    {"array binds",
     "BEGIN FORALL i IN :lo .. :hi INSERT INTO t VALUES (:v(i)); END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "LO,HI,V",
     {"FOR \"I\" IN \"p_lo\"..\"p_hi\" LOOP", "\"p_v\"[\"I\"]"},
     {}},
    {"no binds in ddl",
     "CREATE TABLE t AS SELECT :x a FROM dual",
     StmtType::Create,
     ExecKind::Ddl,
     1027,
     "X",
     {},
     {}},

    // PL/SQL forms
    {"commit in block",
     "BEGIN UPDATE t SET a = 1; COMMIT; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"set_config('oci.txn', 'COMMIT', false)"},
     {}},
    {"raise_application_error",
     "BEGIN raise_application_error(-20015, 'bad'); END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"MESSAGE = 'ORA-20015: ' || coalesce('bad', '')"},
     {}},
    {"raise_application_error range",
     "BEGIN raise_application_error(-1, 'bad'); END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"ORA-21000"},
     {}},
    {"execute immediate literal",
     "BEGIN EXECUTE IMMEDIATE 'CREATE TABLE x (a NUMBER)'; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"EXECUTE 'CREATE TABLE \"X\" (\"A\" numeric)'"},
     {}},
    {"execute immediate dynamic",
     "DECLARE s VARCHAR2(100); BEGIN s := 'DROP TABLE x'; EXECUTE IMMEDIATE s; END;",
     StmtType::Declare,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"EXECUTE oci_sys.dynamic_sql(\"S\")"},
     {}},
    {"execute immediate of a password refused",
     "BEGIN EXECUTE IMMEDIATE 'CREATE USER u IDENTIFIED BY pw'; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     3001,
     "",
     {},
     {}},
    {"rollback segment in a block",
     "BEGIN SET TRANSACTION USE ROLLBACK SEGMENT rbs1; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"NULL;"},
     {}},
    {"read only in a block refused",
     "BEGIN SET TRANSACTION READ ONLY; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     3001,
     "",
     {},
     {}},
    {"execute immediate ddl commits",
     "BEGIN EXECUTE IMMEDIATE 'DROP TABLE x'; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"set_config('oci.txn', 'COMMIT', false);\nPERFORM oci_sys.event_statement('DROP TABLE "
      "x');\nEXECUTE 'SELECT oci_sys.drop_under_views(''\"X\"'', $oci_drop$DROP TABLE "
      "\"X\"$oci_drop$)';\nPERFORM oci_sys.event_statement_done();"},
     {}},
    {"handlers pass dynamic sql and autonomous requests on",
     "BEGIN NULL; EXCEPTION WHEN OTHERS THEN NULL; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"IF SQLSTATE IN ('OCIDY', 'OCIAT') THEN RAISE; END IF;"},
     {}},
    {"reverse loop bounds",
     "BEGIN FOR i IN REVERSE 1..3 LOOP NULL; END LOOP; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"IN REVERSE 3..1 LOOP"},
     {}},
    {"handler only when needed",
     "BEGIN NULL; EXCEPTION WHEN OTHERS THEN RAISE; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"RAISE;"},
     {"\"oci_code\" := CASE"}},

    // users and grants
    {"create user",
     "CREATE USER scott IDENTIFIED BY Tiger",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.create_user('SCOTT', $1)"},
     {"Tiger"}},
    {"alter user",
     "ALTER USER scott IDENTIFIED BY \"New Pw\"",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.alter_user_password('SCOTT', $1)"},
     {"New"}},
    {"expire password",
     "ALTER USER scott PASSWORD EXPIRE",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.expire_password('SCOTT')"},
     {}},
    {"new password expired",
     "ALTER USER scott IDENTIFIED BY pw PASSWORD EXPIRE",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.alter_user_password('SCOTT', $1), oci_sys.expire_password('SCOTT')"},
     {}},
    {"drop user",
     "DROP USER scott CASCADE",
     StmtType::Drop,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.drop_user('SCOTT', true)"},
     {}},
    {"create role",
     "CREATE ROLE app_role",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.create_role('APP_ROLE')"},
     {}},
    {"grant system",
     "GRANT CREATE ANY TABLE, UNLIMITED TABLESPACE TO u WITH ADMIN OPTION",
     StmtType::Unknown,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.grant_sys_priv('CREATE ANY TABLE', 'U', true)",
      "oci_sys.grant_sys_priv('UNLIMITED TABLESPACE', 'U', true)"},
     {}},
    {"grant role",
     "GRANT dba TO u",
     StmtType::Unknown,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.grant_role('DBA', 'U', false)"},
     {}},
    {"grant object",
     "GRANT SELECT, UPDATE ON own.t TO PUBLIC, u WITH GRANT OPTION",
     StmtType::Unknown,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.grant_obj_priv('SELECT', 'OWN', 'T', 'PUBLIC', true)",
      "oci_sys.grant_obj_priv('UPDATE', 'OWN', 'T', 'U', true)"},
     {}},
    {"grant own object",
     "GRANT EXECUTE ON pkg TO u",
     StmtType::Unknown,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.grant_obj_priv('EXECUTE', current_schema(), 'PKG', 'U', false)"},
     {}},
    {"revoke",
     "REVOKE ALL ON t FROM u",
     StmtType::Unknown,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.revoke_obj_priv('ALL', current_schema(), 'T', 'U')"},
     {}},
    {"revoke system",
     "REVOKE CREATE SESSION FROM u",
     StmtType::Unknown,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.revoke_sys_priv('CREATE SESSION', 'U')"},
     {}},
    {"kill session",
     "ALTER SYSTEM KILL SESSION '12,345' IMMEDIATE",
     StmtType::Alter,
     ExecKind::Other,
     0,
     "",
     {"oci_sys.kill_session('12,345')"},
     {}},

    // DDL forms
    {"types",
     "CREATE TABLE t (a NUMBER(5), b NUMBER(*,2), c VARCHAR2(10 CHAR), d NCHAR(2), e FLOAT, "
     "f BINARY_FLOAT, g TIMESTAMP, h LONG, i NCLOB, j INT)",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"\"A\" numeric(5,0)", "\"B\" numeric(38,2)", "\"C\" oracle.varchar2(10)", "\"D\" char(2)",
      "\"E\" \"SYS\".\"FLOAT\"", "\"F\" float4", "\"G\" timestamp", "\"H\" \"SYS\".\"LONG\"",
      "\"I\" \"SYS\".\"NCLOB\"", "\"J\" numeric(38,0)"},
     {}},
    {"virtual columns, both forms",
     "CREATE TABLE t (a NUMBER, b NUMBER GENERATED ALWAYS AS (a * 2) VIRTUAL, c NUMBER AS (a + 1))",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"\"B\" numeric GENERATED ALWAYS AS (", ") STORED, \"C\" numeric GENERATED ALWAYS AS ("},
     {"VIRTUAL"}},
    {"index-organized table recorded",
     "CREATE TABLE s.t (a NUMBER, CONSTRAINT t_pk PRIMARY KEY (a)) ORGANIZATION INDEX",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"EXECUTE 'CREATE TABLE \"S\".\"T\"",
      "INSERT INTO oci_sys.iot_relations VALUES ('\"S\".\"T\"'::regclass, 'T')"},
     {}},
    {"heap table not recorded",
     "CREATE TABLE t (a NUMBER) ORGANIZATION HEAP",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {},
     {"iot_relations"}},
    {"storage dropped",
     "CREATE TABLE t (a NUMBER, CONSTRAINT t_pk PRIMARY KEY (a) USING INDEX TABLESPACE x "
     "STORAGE (INITIAL 40K NEXT 40K) PCTFREE 5) PCTFREE 0 INITRANS 4 NOLOGGING COMPRESS CACHE "
     "PARALLEL 4 LOB (a) STORE AS (CHUNK 8K)",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CONSTRAINT \"T_PK\" PRIMARY KEY (\"A\"))"},
     {"TABLESPACE", "STORAGE", "PCTFREE", "NOLOGGING"}},
    // A storage clause names a column of the table being made, in the
    // form the column list gives it.
    {"storage clauses name the table's columns",
     "CREATE TABLE t (a BLOB, \"My Doc\" XMLTYPE, g MDSYS.SDO_GEOMETRY) LOB (a) STORE AS "
     "(CACHE) VARRAY g.SDO_ELEM_INFO STORE AS LOB (CACHE) XMLTYPE COLUMN \"My Doc\" STORE AS "
     "BINARY XML",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {},
     {"VARRAY", "XMLTYPE COLUMN"}},
    {"a LOB clause naming no column",
     "CREATE TABLE t (a BLOB) LOB (b) STORE AS (CACHE)",
     StmtType::Create,
     ExecKind::Ddl,
     904,
     "",
     {},
     {}},
    {"a VARRAY clause naming no column",
     "CREATE TABLE t (\"G 1\" MDSYS.SDO_GEOMETRY) VARRAY g.SDO_ORDINATES STORE AS LOB (CACHE)",
     StmtType::Create,
     ExecKind::Ddl,
     904,
     "",
     {},
     {}},
    {"an XMLTYPE clause naming a column in another case",
     "CREATE TABLE t (doc XMLTYPE) XMLTYPE COLUMN \"doc\" STORE AS BINARY XML",
     StmtType::Create,
     ExecKind::Ddl,
     904,
     "",
     {},
     {}},
    {"temporary",
     "CREATE GLOBAL TEMPORARY TABLE own.g (a NUMBER)",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE TEMPORARY TABLE \"G\"", "ON COMMIT DELETE ROWS",
      "oci_sys.keep_temporary_table('\"G\"'::regclass, 'OWN', 'DELETE')"},
     {"\"OWN\".\"G\""}},
    {"sequence options",
     "CREATE SEQUENCE s START WITH 5 INCREMENT BY -1 MINVALUE -10 NOMAXVALUE CACHE 20 CYCLE ORDER",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"START WITH 5 INCREMENT BY -1 MINVALUE -10 NO MAXVALUE CACHE 20 CYCLE"},
     {"ORDER"}},
    {"index in table schema",
     "CREATE INDEX own.i ON own.t (a DESC, lower(b))",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE INDEX \"I\" ON \"OWN\".\"T\" (\"A\" DESC, (lower(\"B\")))"},
     {}},
    {"spatial index",
     "CREATE INDEX i ON own.t (g) INDEXTYPE IS MDSYS.SPATIAL_INDEX "
     "PARAMETERS('sdo_indx_dims=3 sdo_commit_interval=100')",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.sdo_index_create('I', '\"OWN\".\"T\"', 'G', "
      "'sdo_indx_dims=3 sdo_commit_interval=100')"},
     {"INDEXTYPE"}},
    {"spatial index without parameters",
     "CREATE INDEX i ON t (g) INDEXTYPE IS spatial_index",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.sdo_index_create('I', '\"T\"', 'G', NULL)"},
     {}},
    {"spatial index over two columns",
     "CREATE INDEX i ON t (g, h) INDEXTYPE IS MDSYS.SPATIAL_INDEX",
     StmtType::Create,
     ExecKind::Ddl,
     29851,
     "",
     {},
     {}},
    {"spatial index over an expression",
     "CREATE INDEX i ON t (lower(g)) INDEXTYPE IS MDSYS.SPATIAL_INDEX",
     StmtType::Create,
     ExecKind::Ddl,
     29851,
     "",
     {},
     {}},
    {"unique spatial index",
     "CREATE UNIQUE INDEX i ON t (g) INDEXTYPE IS MDSYS.SPATIAL_INDEX",
     StmtType::Create,
     ExecKind::Ddl,
     29833,
     "",
     {},
     {}},
    {"other index type",
     "CREATE INDEX i ON t (g) INDEXTYPE IS QEL.OTHER_INDEX",
     StmtType::Create,
     ExecKind::Ddl,
     3001,
     "",
     {},
     {}},
    {"ST_GEOMETRY spatial index",
     "CREATE INDEX i ON own.t (g) INDEXTYPE IS QEL.ST_SPATIAL_INDEX "
     "PARAMETERS('ST_GRIDS = 10 ST_SRID = 3 ')",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.st_index_create('I', '\"OWN\".\"T\"', 'G', 'ST_GRIDS = 10 ST_SRID = 3 ')"},
     {"INDEXTYPE"}},
    {"unique ST_GEOMETRY spatial index",
     "CREATE UNIQUE INDEX i ON t (g) INDEXTYPE IS ST_SPATIAL_INDEX",
     StmtType::Create,
     ExecKind::Ddl,
     29833,
     "",
     {},
     {}},
    {"text index",
     "CREATE INDEX tx ON own.t (doc) INDEXTYPE IS CTXSYS.CONTEXT PARAMETERS('sync (on commit)')",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.text_index_create('TX', '\"OWN\".\"T\"', 'DOC', 'sync (on commit)')"},
     {"PARAMETERS"}},
    {"text index of two columns",
     "CREATE INDEX tx ON t (a, b) INDEXTYPE IS CTXSYS.CONTEXT",
     StmtType::Create,
     ExecKind::Ddl,
     29855,
     "",
     {},
     {}},
    {"contains",
     "SELECT id FROM t WHERE CONTAINS (t.doc, 'red AND blue') > 0",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"\"SYS\".oci_text_contains(\"T\".\"DOC\", 'red AND blue') > 0"},
     {}},
    {"operator",
     "CREATE OR REPLACE OPERATOR ST_Entity BINDING(QEL.ST_GEOMETRY) RETURN NUMBER USING "
     "QEL.st_geometry_operators.ST_Entity_f",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE OR REPLACE FUNCTION \"ST_ENTITY\"(\"QEL\".\"ST_GEOMETRY\") RETURNS numeric",
      "SELECT \"QEL\".\"ST_GEOMETRY_OPERATORS.ST_ENTITY_F\"($1)",
      "COMMENT ON FUNCTION \"ST_ENTITY\"(\"QEL\".\"ST_GEOMETRY\") IS 'oci operator "
      "QEL.ST_GEOMETRY_OPERATORS.ST_ENTITY_F'"},
     {"search_path"}},
    {"operator of two bindings, package member of its own schema",
     "CREATE OPERATOR qel.ST_Area BINDING(QEL.ST_GEOMETRY) RETURN NUMBER USING "
     "st_geometry_operators.ST_Area_f,(QEL.ST_GEOMETRY,VARCHAR2) RETURN NUMBER USING "
     "st_geometry_operators.st_areaunits_f",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE FUNCTION \"QEL\".\"ST_AREA\"(\"QEL\".\"ST_GEOMETRY\") RETURNS numeric",
      "SELECT \"ST_GEOMETRY_OPERATORS.ST_AREA_F\"($1)", "SET search_path FROM CURRENT",
      "SELECT \"ST_GEOMETRY_OPERATORS.ST_AREAUNITS_F\"($1, $2)"},
     {"OR REPLACE"}},
    {"operator binding added",
     "ALTER OPERATOR ST_TRANSFORM ADD BINDING (QEL.ST_GEOMETRY,NUMBER,NUMBER) RETURN "
     "QEL.ST_GEOMETRY USING st_geometry_operators.ST_Transform_geotranid_f",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE FUNCTION \"ST_TRANSFORM\"(\"QEL\".\"ST_GEOMETRY\", numeric, numeric) "
      "RETURNS \"QEL\".\"ST_GEOMETRY\"",
      "ORA-29807"},
     {"CREATE OR REPLACE FUNCTION"}},
    {"operator dropped",
     "DROP OPERATOR st_entity FORCE",
     StmtType::Drop,
     ExecKind::Ddl,
     0,
     "",
     {"p.proname = 'ST_ENTITY'"},
     {}},
    {"view replace",
     "CREATE OR REPLACE FORCE VIEW v AS SELECT a FROM t",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE OR REPLACE VIEW \"V\"", "DROP VIEW \"V\"; CREATE VIEW \"V\""},
     {}},
    {"modify",
     "ALTER TABLE t MODIFY (a VARCHAR2(5) DEFAULT 'x' NOT NULL)",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.retype_under_views('\"T\"', ARRAY['A']::text[], $oci_retype$DO ",
      "ALTER COLUMN \"A\" TYPE oracle.varchar2(5)", "ALTER COLUMN \"A\" SET DEFAULT ''x''",
      "ALTER COLUMN \"A\" SET NOT NULL",
      "oci_sys.keep_texts('\"T\"'::regclass, ARRAY['A']::text[], ARRAY['''x''']::text[]"},
     {}},
    {"storage only alter",
     "ALTER TABLE t PCTFREE 10 NOLOGGING",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"DO 'BEGIN"},
     {}},
    {"drop package",
     "DROP PACKAGE own.p",
     StmtType::Drop,
     ExecKind::Ddl,
     0,
     "",
     {"'P.'", "ORA-04043"},
     {}},
    {"procedure",
     "CREATE OR REPLACE PROCEDURE own.p (a IN NUMBER, b OUT VARCHAR2) IS BEGIN b := a; END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE PROCEDURE \"OWN\".\"P\"(IN \"A\" numeric, INOUT \"B\" oracle.varchar2)",
      "SECURITY DEFINER", "\"B\" := NULL;"},
     {}},
    {"assignment of NULL",
     "CREATE OR REPLACE PROCEDURE own.q (d OUT DATE) IS n INTEGER; BEGIN n := NULL; d := NULL; "
     "END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"\"N\" := NULL;", "\"D\" := NULL;"},
     {}},
    {"autonomous procedure",
     "CREATE OR REPLACE PROCEDURE own.p (x IN NUMBER) IS PRAGMA AUTONOMOUS_TRANSACTION; BEGIN "
     "IF x IS NULL THEN RETURN; END IF; INSERT INTO t VALUES (x); COMMIT; END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"IF current_setting('oci.autonomous', true) IS DISTINCT FROM 'on' THEN RAISE EXCEPTION USING "
      "ERRCODE = 'OCIAT', MESSAGE = 'P'; END IF;",
      "pg_current_xact_id_if_assigned() IS NOT NULL THEN PERFORM oci_sys.raise_ora(6519, 'active "
      "autonomous transaction detected and rolled back'); END IF;\nRETURN;"},
     {}},
    {"parameter named through its routine",
     "CREATE OR REPLACE PACKAGE BODY own.k AS PROCEDURE p (x IN NUMBER) IS BEGIN UPDATE t SET x = "
     "p.x WHERE x <> p.x; END p; END k;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"UPDATE \"T\" SET \"X\" = \"K.P\".\"X\" WHERE \"X\" <> \"K.P\".\"X\""},
     {"\"P.X\"()"}},
    {"package variable: reader and writer over a session setting",
     "CREATE PACKAGE own.k AS n INTEGER := 3; END k;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"EXECUTE replace('CREATE FUNCTION \"OWN\".\"K.N\"() RETURNS numeric(38,0) LANGUAGE sql AS",
      "oci_sys.pv_set(@oci_key@, CAST(3 AS numeric(38,0)))",
      "CREATE FUNCTION \"OWN\".\"K.N\"(v anyelement) RETURNS void",
      "pg_catalog.quote_literal('oci_pv.v' || pg_catalog.md5('OWN' || '.K.N'))"},
     {}},
    {"package variables assigned from a block",
     "BEGIN own.k.n := NULL; k.m := 5; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"PERFORM \"OWN\".\"K.N\"(CAST(NULL AS text));\nPERFORM \"K.M\"(5);"},
     {}},
    {"user function that may have OUT parameters, assigned",
     "BEGIN :r := own.k.f(:a, :b); END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "R*,A*,B*",
     {"pg_catalog.to_regproc('\"OWN\".\"K.F\"')) = 'p' THEN\nCALL \"OWN\".\"K.F\"(\"p_a\", "
      "\"p_b\", \"p_r\");",
      "ELSE\n\"p_r\" := \"OWN\".\"K.F\"(\"p_a\", \"p_b\");\nEND IF;"},
     {}},
    // A.B in PL/SQL is a package's type or a schema's object type: the
    // runtime settles the marked name by the dictionary; a type of the
    // unit's own package is never marked.
    {"two-part type of PL/SQL left for the dictionary",
     "CREATE OR REPLACE FUNCTION own.f (g IN qel.st_geometry) RETURN qel.st_geometry IS v "
     "qel.st_geometry; BEGIN v := g; RETURN v; END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"\"OWN\".\"F\"(IN \"G\" /*oci_schema_type*/\"QEL.ST_GEOMETRY\")",
      "RETURNS /*oci_schema_type*/\"QEL.ST_GEOMETRY\"",
      "\"V\" /*oci_schema_type*/\"QEL.ST_GEOMETRY\";"},
     {}},
    // A.B called in PL/SQL is a package's member or a schema's function (an
    // object type's constructor): the runtime settles the marked name; a
    // member of the unit's own package is never marked.
    {"two-part routine called in a block left for the dictionary",
     "BEGIN UPDATE t SET c = qel.st_geometry(1, 2) WHERE id = 1; END;",
     StmtType::Begin,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"/*oci_schema_routine*/\"QEL.ST_GEOMETRY\"("},
     {}},
    {"member of the unit's own package called unmarked",
     "CREATE OR REPLACE PACKAGE BODY own.k AS FUNCTION f RETURN NUMBER IS BEGIN RETURN "
     "k.g(1); END f; END k;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"\"OWN\".\"K.G\"("},
     {"oci_schema_routine"}},
    {"type of the unit's own package is the package's",
     "CREATE OR REPLACE PACKAGE BODY own.k AS PROCEDURE p (r IN k.rec) IS BEGIN NULL; END p; END "
     "k;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"(IN \"R\" \"OWN\".\"K.REC\")"},
     {"oci_schema_type"}},
    {"package constant",
     "CREATE PACKAGE own.k AS c CONSTANT NUMBER := 7; END k;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE FUNCTION \"OWN\".\"K.C\"() RETURNS numeric LANGUAGE sql IMMUTABLE"},
     {}},

    {"trigger",
     "CREATE OR REPLACE TRIGGER own.t BEFORE INSERT OR UPDATE OF a ON own.x FOR EACH ROW "
     "BEGIN IF INSERTING THEN :NEW.a := :OLD.a; END IF; IF UPDATING OR DELETING THEN NULL; END "
     "IF; END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE OR REPLACE FUNCTION \"OWN\".\"TRG$T\"() RETURNS trigger", "NEW.\"A\" := OLD.\"A\"",
      "(TG_OP = 'INSERT')", "(TG_OP = 'UPDATE') OR (TG_OP = 'DELETE')",
      "CREATE TRIGGER \"T\" BEFORE INSERT OR UPDATE OF \"A\" ON \"OWN\".\"X\" FOR EACH ROW",
      "RETURN NEW;"},
     {}},
    {"instead-of trigger with its correlation names",
     "CREATE OR REPLACE TRIGGER own.v_ins INSTEAD OF INSERT ON own.v REFERENCING NEW AS NEW "
     "DECLARE n INTEGER; BEGIN n := :new.a; INSERT INTO own.x VALUES (n); END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE TRIGGER \"V_INS\" INSTEAD OF INSERT ON \"OWN\".\"V\" FOR EACH ROW", "RETURN NEW;"},
     {}},
    {"table of a block's record type",
     "DECLARE TYPE r_t IS RECORD (a ROWID, n PLS_INTEGER); TYPE t_t IS TABLE OF r_t INDEX BY "
     "BINARY_INTEGER; t t_t; r r_t; BEGIN t(0).n := 3; r.n := t(0).n + 1; :x := r.n; END;",
     StmtType::Declare,
     ExecKind::PlsqlBlock,
     0,
     "X*",
     {"\"T$A\" text[] := '{}';", "\"T$N\" integer[] := '{}';", "\"R$N\" integer;",
      "\"T$N\"[0] := 3;", "\"R$N\" := \"T$N\"[0] + 1;"},
     {}},
    {"unknown field of a block's record",
     "DECLARE TYPE r_t IS RECORD (a INTEGER); r r_t; BEGIN r.b := 1; END;",
     StmtType::Declare,
     ExecKind::PlsqlBlock,
     6550,
     "",
     {},
     {}},
    {"renamed correlation",
     "CREATE TRIGGER t BEFORE DELETE ON x REFERENCING OLD AS o FOR EACH ROW BEGIN NULL; END;",
     StmtType::Create,
     ExecKind::Ddl,
     3001,
     "",
     {},
     {}},
    {"database event trigger: a function and its row",
     "CREATE OR REPLACE TRIGGER own.t AFTER DROP OR ALTER ON DATABASE BEGIN IF ora_dict_obj_type "
     "= 'TABLE' THEN DELETE FROM x WHERE n = ora_dict_obj_name; END IF; END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE OR REPLACE FUNCTION \"OWN\".\"TRG$T\"() RETURNS void LANGUAGE plpgsql SECURITY "
      "DEFINER",
      "oci_sys.ora_event_attribute('ORA_DICT_OBJ_TYPE') = 'TABLE'",
      "REVOKE ALL ON FUNCTION \"OWN\".\"TRG$T\"() FROM PUBLIC;",
      "PERFORM oci_sys.event_trigger_register('OWN', 'T', ARRAY['DROP', 'ALTER'], true, "
      "'AFTER');"},
     {}},
    {"schema event trigger",
     "CREATE TRIGGER t AFTER CREATE ON SCHEMA BEGIN NULL; END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.event_trigger_register(current_schema(), 'T', ARRAY['CREATE'], false, 'AFTER')"},
     {}},
    {"database event trigger before the event, with the statement's text",
     "CREATE TRIGGER t BEFORE RENAME OR TRUNCATE ON DATABASE DECLARE l ora_name_list_t; n "
     "BINARY_INTEGER; BEGIN n := ora_sql_txt(l); IF ora_is_drop_column('A') THEN NULL; END IF; "
     "END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"\"L\" text[] := '{}';", "\"L\" := oci_sys.ora_sql_txt();",
      "\"N\" := pg_catalog.cardinality(\"L\");",
      "oci_sys.event_trigger_register(current_schema(), 'T', ARRAY['RENAME', 'TRUNCATE'], true, "
      "'BEFORE')"},
     {}},
    {"database event trigger before a create",
     "CREATE TRIGGER t BEFORE CREATE ON DATABASE BEGIN NULL; END;",
     StmtType::Create,
     ExecKind::Ddl,
     3001,
     "",
     {},
     {}},
    {"logon trigger",
     "CREATE TRIGGER t AFTER LOGON ON DATABASE BEGIN NULL; END;",
     StmtType::Create,
     ExecKind::Ddl,
     3001,
     "",
     {},
     {}},

    // errors found while translating
    {"unterminated string",
     "SELECT 'abc FROM dual",
     StmtType::Unknown,
     ExecKind::Other,
     1756,
     "",
     {},
     {}},
    {"unknown statement", "FROBNICATE t", StmtType::Unknown, ExecKind::Ddl, 900, "", {}, {}},
    {"trailing semicolon",
     "SELECT 1 FROM dual;",
     StmtType::Select,
     ExecKind::Query,
     911,
     "",
     {},
     {}},
    {"missing expression",
     "SELECT a FROM t WHERE b = ",
     StmtType::Select,
     ExecKind::Query,
     936,
     "",
     {},
     {}},
    {"from missing", "SELECT a", StmtType::Select, ExecKind::Query, 923, "", {}, {}},
    {"extra tokens", "SELECT a FROM t x y", StmtType::Select, ExecKind::Query, 933, "", {}, {}},
    {"alter table option",
     "ALTER TABLE t ADD (g MDSYS.SDO_GEOMETRY NULL) LOB (g.x) STORE AS (CHUNK 8K) BOGUS",
     StmtType::Alter,
     ExecKind::Ddl,
     1735,
     "",
     {},
     {}},
    {"varray storage",
     "ALTER TABLE t ADD (g MDSYS.SDO_GEOMETRY NULL) VARRAY g.SDO_ELEM_INFO STORE AS SECUREFILE "
     "LOB seg (CACHE) VARRAY g.SDO_ORDINATES STORE AS LOB (NOCACHE)",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"ADD COLUMN"},
     {"VARRAY", "SECUREFILE"}},
    {"bad block", "BEGIN x := ; END;", StmtType::Begin, ExecKind::PlsqlBlock, 6550, "", {}, {}},
    {"bad procedure",
     "CREATE PROCEDURE p IS BEGIN x := ; END;",
     StmtType::Create,
     ExecKind::Ddl,
     24344,
     "",
     {},
     {}},
    // object types and collections
    {"create type object",
     "CREATE TYPE pt AS OBJECT (x NUMBER, name VARCHAR2(20))",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE TYPE \"PT\" AS (\"X\" numeric, \"NAME\" oracle.varchar2(20))",
      "SELECT ROW($1, $2)::\"PT\"", "IMMUTABLE SET search_path FROM CURRENT AS"},
     {}},
    {"create type varray",
     "CREATE OR REPLACE TYPE s.arr AS VARRAY(4) OF NUMBER",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE DOMAIN \"S\".\"ARR\" AS numeric[] CONSTRAINT oci_varray_4",
      "DROP TYPE \"S\".\"ARR\""},
     {}},
    {"create type table",
     "create or replace type QELNUMTAB is table of number",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE DOMAIN \"QELNUMTAB\" AS numeric[]", "VARIADIC numeric[]"},
     {"oci_varray"}},
    {"type with methods",
     "CREATE OR REPLACE TYPE r AS OBJECT (id NUMBER(38), STATIC FUNCTION getVersion RETURN "
     "NUMBER, CONSTRUCTOR FUNCTION r (n NUMBER, m NUMBER) RETURN SELF AS RESULT)",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE TYPE \"R\" AS (\"ID\" numeric(38,0))", "starts_with(p.proname, 'R.')",
      "oci_sys.type_method_add(NULL, 'R', 'GETVERSION', 'GETVERSION()', 'PUBLIC', 0, 1)",
      "oci_sys.type_method_add(NULL, 'R', 'R', 'R(NUMBER,NUMBER)', 'PUBLIC', 3, 1)"},
     {"\"GETVERSION\"", "\"N\""}},
    {"type body: static method and constructor",
     "CREATE OR REPLACE TYPE BODY q.r AS STATIC FUNCTION getVersion RETURN NUMBER IS BEGIN "
     "RETURN 7; END; CONSTRUCTOR FUNCTION r (n NUMBER) RETURN SELF AS RESULT IS BEGIN SELF.id "
     ":= n; RETURN; END; END;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE FUNCTION \"Q\".\"R.GETVERSION\"() RETURNS numeric",
      "CREATE FUNCTION \"Q\".\"R\"(IN \"N\" numeric) RETURNS \"Q\".\"R\"", "\"SELF\" \"Q\".\"R\";",
      "\"SELF\".\"ID\" := \"N\";", "RETURN \"SELF\";", "DROP ROUTINE"},
     {}},
    {"type body: map methods refused",
     "CREATE TYPE BODY r AS MAP MEMBER FUNCTION f RETURN NUMBER IS BEGIN RETURN 1; END; END;",
     StmtType::Create,
     ExecKind::Ddl,
     3001,
     "",
     {},
     {}},
    {"create library",
     "CREATE OR REPLACE LIBRARY q.lib AS '/x/libq.so'",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.library_create('Q', 'LIB', '/x/libq.so', true)"},
     {}},
    {"drop library",
     "DROP LIBRARY lib",
     StmtType::Drop,
     ExecKind::Ddl,
     0,
     "",
     {"oci_sys.library_drop(NULL, 'LIB')"},
     {}},
    {"unique key on an object attribute",
     "ALTER TABLE t ADD (r q.r DEFAULT NULL, CONSTRAINT t_rix UNIQUE (r.id) USING INDEX PCTFREE 0)",
     StmtType::Alter,
     ExecKind::Ddl,
     0,
     "",
     {"ADD COLUMN \"R\" \"Q\".\"R\" DEFAULT NULL",
      "CREATE UNIQUE INDEX \"T_RIX\" ON \"T\" (((\"R\").\"ID\"))"},
     {"ADD CONSTRAINT"}},
    {"index on an object attribute",
     "CREATE INDEX i ON s.t (r.id, k) PCTFREE 0",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE INDEX \"I\" ON \"S\".\"T\" (((\"R\").\"ID\"), \"K\")"},
     {}},
    {"collection of a query's rows",
     "UPDATE t SET c = q.pl(CAST(MULTISET(SELECT q.pt(b.x, b.y) FROM b WHERE b.k = t.k ORDER BY "
     "b.x) AS q.pl_list))",
     StmtType::Update,
     ExecKind::Dml,
     0,
     "",
     {"CAST(ARRAY(SELECT \"Q\".\"PT\"(\"B\".\"X\", \"B\".\"Y\")",
      "ORDER BY \"B\".\"X\") AS "
      "\"Q\".\"PL_LIST\")"},
     {}},
    {"object table of a spatial type named by its synonym",
     "CREATE TABLE o.rdt OF SDO_RASTER (CONSTRAINT rdt_pk PRIMARY KEY (rasterId, pyramidLevel))",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"CREATE TABLE \"O\".\"RDT\" OF \"MDSYS\".\"SDO_RASTER\" (CONSTRAINT \"RDT_PK\" PRIMARY KEY "
      "(\"RASTERID\", \"PYRAMIDLEVEL\"))"},
     {}},
    {"XPath functions with a namespace argument",
     "SELECT EXISTSNODE(t.g.metadata, '/m/a', 'xmlns=\"n\"'), EXTRACTVALUE(t.g.metadata, '/m/b'), "
     "EXTRACTVALUE(value(u), 'cell/@red', 'xmlns=\"n\"'), EXTRACT(MONTH FROM d) FROM o.t t, "
     "TABLE(XMLSEQUENCE(EXTRACT(t.g.metadata, '/m/cell', 'xmlns=\"n\"'))) u",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"oci_sys.xml_exists_node((\"T\".\"G\").\"METADATA\", '/m/a', 'xmlns=\"n\"')",
      "oci_sys.xml_extract_value((\"T\".\"G\").\"METADATA\", '/m/b')",
      "oci_sys.xml_extract_value(\"U\".\"COLUMN_VALUE\", 'cell/@red', 'xmlns=\"n\"')",
      "EXTRACT(MONTH FROM \"D\")",
      "unnest(oci_sys.xml_sequence((\"T\".\"G\").\"METADATA\", '/m/cell', 'xmlns=\"n\"'))"},
     {}},
    {"spatial object selected into a variable of its type",
     "DECLARE gr mdsys.sdo_georaster; n NUMBER; BEGIN SELECT t.g INTO gr FROM t WHERE id = 1; "
     "SELECT COUNT(*) INTO n FROM t; END;",
     StmtType::Declare,
     ExecKind::PlsqlBlock,
     0,
     "",
     {"SELECT (\"T\".\"G\").* INTO STRICT \"GR\" FROM", "AS \"COUNT(*)\" INTO STRICT \"N\""},
     {}},
    {"invoker's rights package",
     "CREATE OR REPLACE PACKAGE q.p AUTHID CURRENT_USER AS FUNCTION f RETURN NUMBER; END p;",
     StmtType::Create,
     ExecKind::Ddl,
     0,
     "",
     {"\"Q\".\"P.oci_authid\"()", "SECURITY INVOKER RESET search_path"},
     {}},
    {"drop type keeps dependents",
     "DROP TYPE s.arr",
     StmtType::Drop,
     ExecKind::Ddl,
     0,
     "",
     {"DROP TYPE \"S\".\"ARR\"", "ORA-02303"},
     {"CASCADE"}},
    {"table of collection",
     "SELECT t.column_value FROM TABLE(CAST(:numtab AS o.QELNumTab)) t",
     StmtType::Select,
     ExecKind::Query,
     0,
     "NUMTAB",
     {"LATERAL (SELECT oci_e.*, oci_e AS \"COLUMN_VALUE\" FROM unnest(CAST($1 AS "
      "\"O\".\"QELNUMTAB\")) oci_e) \"T\""},
     {}},
    {"in a set operation of queries",
     "SELECT a FROM t WHERE (a, b) NOT IN ((SELECT x, y FROM u) UNION ALL (SELECT x, y FROM v))",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"NOT IN ((SELECT \"X\", \"Y\" FROM \"U\") UNION ALL (SELECT \"X\", \"Y\" FROM \"V\"))"},
     {}},
    {"in nested parentheses of a set operation",
     "SELECT a FROM t WHERE a IN  ( ( ( (SELECT x FROM u) INTERSECT (SELECT y FROM v) ) ) )",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"(SELECT \"X\" FROM \"U\") INTERSECT (SELECT \"Y\" FROM \"V\")"},
     {}},
    {"in a list led by a scalar query",
     "SELECT a FROM t WHERE a IN ((SELECT max(x) FROM u), 5)",
     StmtType::Select,
     ExecKind::Query,
     0,
     "",
     {"IN ((SELECT max(\"X\") AS \"MAX(X)\" FROM \"U\"), CAST(5 AS numeric))"},
     {}},
    {"geometry constructor",
     "INSERT INTO g VALUES (MDSYS.SDO_GEOMETRY(2001, NULL, MDSYS.SDO_POINT_TYPE(1, 2, NULL), NULL, "
     "NULL))",
     StmtType::Insert,
     ExecKind::Dml,
     0,
     "",
     {"\"MDSYS\".\"SDO_GEOMETRY\"(2001, NULL, \"MDSYS\".\"SDO_POINT_TYPE\"("},
     {}},
};

// gtest finds this by the argument's type, so it has to stand in the same namespace as Case.
// Without it gtest has no way to print the struct and falls back to dumping its bytes, which would
// make the parameter shown with a failing row useless.
void PrintTo(const Case &c, std::ostream *os) { *os << c.name; }

// Needs no state or set-up of its own: a translation is made from the text alone, with no server
// session. The class exists to give TEST_P a fixture that carries one row, and its name is part of
// the name under which a row can be run by itself.
class TranslateCase : public ::testing::TestWithParam<Case> {};

// Checks one row in two stages. Error number, type and kind are compared for every row; binds and
// fragments only for rows that expect a translation. The checks are EXPECTs, so one run reports
// all that differs in a row instead of stopping at the first difference.
TEST_P(TranslateCase, Facts) {
  // The row is taken by reference, since gtest keeps the parameter alive for as long as the test
  // runs; copying it would copy its two vectors of fragments for nothing.
  const Case &c = GetParam();
  // The result is a shared pointer to a constant object, which may be the same object that the
  // translator's cache hands to others. Holding it in t keeps it alive for the references into it
  // that are taken below.
  std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(c.oracle);
  // The message is printed along with the text because a row that should translate but does not is
  // best understood from the Oracle error it got, and the number alone often fits several causes.
  EXPECT_EQ(t->ora_error, c.ora) << c.oracle << "\n" << t->ora_message;
  EXPECT_EQ(t->type, c.type) << c.oracle;
  EXPECT_EQ(t->kind, c.kind) << c.oracle;
  // An error row ends here, whatever error came back. For a text that cannot run there is no
  // server text to search, and the binds are not compared either: the "X" that "no binds in ddl"
  // lists is therefore not read.
  if (c.ora) return;
  EXPECT_EQ(binds_of(*t), c.binds) << c.oracle;
  // Both choices are constant strings inside the translation, so text refers to one of them
  // without a copy and is valid while t lives. Choosing by the kind the translation reports, not
  // by the row's, means the text searched is the one its own kind points to.
  const std::string &text = t->kind == ExecKind::PlsqlBlock ? t->plsql_body : t->sql;
  // A failing search prints the whole translated text. Without it one would see only that a
  // position equals npos, and would have to run the translator by hand to learn what it wrote
  // instead.
  for (const char *f : c.has)
    EXPECT_NE(text.find(f), std::string::npos) << "missing: " << f << "\nin: " << text;
  // Most rows leave this list empty, and the loop then checks nothing. Where it is filled it
  // guards what presence alone cannot show: "storage dropped" finds its PRIMARY KEY clause either
  // way, and only the absence of "TABLESPACE" and "PCTFREE" proves that the options were left out.
  for (const char *f : c.has_not)
    EXPECT_EQ(text.find(f), std::string::npos) << "unexpected: " << f << "\nin: " << text;
}

// Every form accepted without effect has its row, with the reason, in the
// one list.
TEST(NoOps, EveryFormIsListedWithItsReason) {
  // Walks the enumeration by number, so it relies on the forms being numbered without gaps from 0
  // and on Last standing for the highest of them. A form numbered past Last would not be visited,
  // so Last has to move along when one is added at the end. A form without an entry shows up as a
  // null reason, reported by its number.
  for (int f = 0; f <= int(oci_pg::NoOp::Last); ++f)
    EXPECT_NE(oci_pg::no_op_reason(oci_pg::NoOp(f)), nullptr) << "form " << f;
}

// Turns the table into tests: every row of kCases becomes one test named
// Dialect/TranslateCase.Facts/ followed by the name this function builds from the row. Without the
// function the tests would be numbered by position, and adding a row in the middle would rename
// the ones behind it.
INSTANTIATE_TEST_SUITE_P(Dialect, TranslateCase, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case> &i) {
                           // gtest accepts letters, digits and underscores in a parameter's name,
                           // so the row's free wording has to be rewritten before it can serve as
                           // one.
                           std::string n;
                           // The cast matters: isalnum is defined for the values of unsigned char,
                           // and where char is signed, a byte of a non-ASCII letter would reach it
                           // as a negative number. Every other character becomes one "_", so "NVL,
                           // twice" would give "NVL__twice", with one underscore for the comma and
                           // one for the space.
                           for (const char *p = i.param.name; *p; ++p)
                             n += std::isalnum((unsigned char)*p) ? *p : '_';
                           // Nothing is added to tell equal names apart; two rows whose names end
                           // up the same make gtest stop at start-up, before any test of the
                           // program has run.
                           return n;
                         });

// Checks the names a client is told for a query's columns, which follow Oracle's rules and not the
// server's. They are kept apart from the server text, where the same columns carry quoted aliases.
TEST(Translate, ColumnNamesAsOracleReportsThem) {
  // One text covers the ways a name can arise: a bare column, a qualified one, an alias without
  // AS, a quoted name, a call with spaces inside, a sequence's pseudo column, ROWID and a literal.
  auto t =
      oci_pg::translate("SELECT a, t.b, c x, \"d\", count( * ), s.NEXTVAL, ROWID, 'lit' FROM t");
  // Has to end the test on failure: a text that did not translate would have no names worth
  // comparing, and the message explains the real cause.
  ASSERT_EQ(t->ora_error, 0) << t->ora_message;
  // Item by item: a folds to A; t.b loses its qualifier; c takes its alias x, folded; \"d\" keeps
  // its case because it is quoted; count( * ) is folded and loses its spaces; s.NEXTVAL keeps just
  // the last part; ROWID stays; and the literal is reported with its quotes and in upper case.
  std::vector<std::string> want = {"A", "B", "X", "d", "COUNT(*)", "NEXTVAL", "ROWID", "'LIT'"};
  EXPECT_EQ(t->column_names, want);
  // What t.* expands to is known to the server and not from the text, so the list is left empty as
  // a whole: even the a behind the star gets no name, since its position among the columns is
  // unknown. A reader of column_names must take empty as "not known", not as "no columns".
  EXPECT_TRUE(oci_pg::translate("SELECT t.*, a FROM t")->column_names.empty());
}

// The RETURNING values of an INSERT or UPDATE that name a column of its
// table (or an object column's attribute) are noted with their binds, and
// the statement that also returns each row's table and address is made;
// a DELETE's rows are gone and get none.
TEST(Translate, ReturnedColumnsAndTheTextThatAlsoReturnsTheirRows) {
  // A local type that hides the Case of the table above, since these rows need other facts. The
  // last two rows show when no second statement is made: an expression such as a + 1 names no
  // column, and a DELETE gets none even though its b does.
  struct Case {
    const char *oracle;
    // A column without an attribute still has its slash, so "B/" is column B itself and "G/POINTS"
    // is the attribute POINTS of the object column G. That keeps a whole column distinct from the
    // "-" of an expression or a ROWID.
    const char *returned;  // per OUT bind: column/attribute, "-" for none
    // Only the end of the text is given, because its start has to equal the ordinary statement and
    // is checked against that. The empty string means that no such statement may have been made at
    // all.
    const char *rows_sql_tail;
  } const cases[] = {
      {"INSERT INTO t x (a) VALUES (:a) RETURNING x.g.points, ROWID, b, a + 1 INTO :p, :r, :b, :c",
       "G/POINTS,-,B/,-",
       "RETURNING (\"X\".\"G\").\"POINTS\", oci_sys.rowid_text(tableoid, ctid, xmin), \"B\", \"A\" "
       "+ 1, "
       "\"X\".tableoid, CAST(\"X\".ctid AS text)"},
      {"UPDATE t SET a = 1 WHERE a = :a RETURNING t.g.points INTO :p", "G/POINTS",
       "\"T\".tableoid, CAST(\"T\".ctid AS text)"},
      {"UPDATE t SET a = 1 RETURNING a + 1 INTO :p", "-", ""},
      {"DELETE FROM t RETURNING b INTO :b", "-", ""},
  };
  // In the first row one value of each sort is returned, so the parts of the expected string can
  // be told apart: attribute, ROWID, column, expression.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.oracle);
    auto t = oci_pg::translate(c.oracle);
    // Ends the whole test, later rows included, because the binds and texts of a failed
    // translation say nothing; the trace set above names the statement that failed.
    ASSERT_EQ(t->ora_error, 0) << t->ora_message;
    // Starts empty for each row. Every bind written adds at least "-", so after the first one the
    // string is no longer empty, and the separator below can depend on that.
    std::string returned;
    for (const oci_pg::BindRef &b : t->binds) {
      // Input binds are skipped, since nothing is returned into them. In the first row :a comes
      // first among the binds, yet the expected string begins with what goes to :p.
      if (!b.is_out) continue;
      if (!returned.empty()) returned += ",";
      // An empty column is how the translation says that the value does not come straight from a
      // column. The attribute may be empty too, and then nothing follows the slash.
      returned += b.returned_column.empty() ? "-" : b.returned_column + "/" + b.returned_attribute;
    }
    EXPECT_EQ(returned, c.returned);
    const std::string tail = c.rows_sql_tail;
    // Absence is tested for by itself, because an empty tail would match the end of any text and
    // the row would pass even if a statement had been made.
    if (tail.empty()) {
      EXPECT_EQ(t->returning_rows_sql, "");
    } else {
      // Guards the subtraction in the next check: with a text shorter than the tail the unsigned
      // difference would wrap round to a huge position, and substr would throw instead of showing
      // what the text was. This is why it is an ASSERT and the comparisons after it are not.
      ASSERT_GE(t->returning_rows_sql.size(), tail.size()) << t->returning_rows_sql;
      // The tail must stand at the very end, which a search for it would not prove. The tableoid
      // and the ctid come last, the ctid as text, and both are qualified with the alias where the
      // statement gives one: \"X\" for \"t x\", otherwise \"T\".
      EXPECT_EQ(t->returning_rows_sql.substr(t->returning_rows_sql.size() - tail.size()), tail);
      // The second statement must begin with the first one, character for character. The values
      // for the OUT binds thus keep their places at the front of the returned row, and the table
      // and address are simply two more columns behind them.
      EXPECT_EQ(t->returning_rows_sql.substr(0, t->sql.size()), t->sql);
    }
  }
}

// A chain of OR, AND, + - or * / is written in a number of steps linear in
// its length: the bytes the translation allocates grow with the chain,
// where writing the whole text again at each operand would make them grow
// with its square.
TEST(Translate, ChainsAreWrittenInLinearSpace) {
  // The comparison operators bring a new comparison per link (a = 0 OR a = 1 OR a = 2), the
  // arithmetic ones build a single long operand (a = 0 + 1 + 2). The six cover the different
  // chains, each of which has to be written without copying what is already there.
  for (const char *op : {" OR a = ", " AND a <> ", " + ", " - ", " * ", " / "}) {
    // The two totals are compared with each other and not with a fixed number, so the test does
    // not depend on how much one link costs or on how the library's strings grow.
    size_t bytes[2];
    // The second chain is four times the first. Work in proportion to the length then gives about
    // four times the bytes, work with its square about sixteen times. Both chains are long enough
    // for fixed costs of a translation to weigh little.
    const int lengths[2] = {2000, 8000};
    for (int i = 0; i < 2; i++) {
      // In parentheses, as a host's condition stands in a statement.
      std::string text = "SELECT a FROM t WHERE (a = 0";
      // Starts at 1 because the 0 is already in the text, so a chain has as many numbers as its
      // length says. The growing number keeps the links different from one another; with OR and
      // length 3 the text ends in \"(a = 0 OR a = 1 OR a = 2)\".
      for (int k = 1; k < lengths[i]; k++) text.append(op).append(std::to_string(k));
      text += ")";
      // Read after the text is built, so that building it is not charged to the translation. The
      // counter covers the whole process: nothing else may be allocating on another thread while
      // this test measures.
      const size_t before = g_allocated;
      // Within one run the twelve texts differ by operator or length, so none of them is answered
      // from the cache with an earlier one's result, which would cost next to nothing and make the
      // figures meaningless.
      std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(text);
      // Taken before the check below, whose failure message would allocate too. As deletes are not
      // subtracted, temporary strings count in full, and those are just what repeated copying of
      // the text would produce.
      bytes[i] = g_allocated - before;
      ASSERT_EQ(t->ora_error, 0) << op << t->ora_message;
    }
    // Six lies between the four of linear growth and the sixteen of quadratic growth. The room
    // above four takes in the longer numbers of the longer chain and the steps in which buffers
    // grow. If a first chain took 1 MB, the second may take just under 6 MB.
    EXPECT_LT(bytes[1], 6 * bytes[0]) << op << ": " << bytes[0] << ", " << bytes[1];
  }
}

TEST(Translate, ErrorPositionOfPlsql) {
  auto t = oci_pg::translate("BEGIN\n  x := 1;\n  y := ;\nEND;");
  EXPECT_EQ(t->ora_error, 6550);
  // Searching backwards from position 0 can match at the start alone, so this tests how the
  // message begins and leaves the wording after the colon open. A message without the prefix gives
  // npos, which is not 0.
  EXPECT_EQ(t->ora_message.rfind("line 3, column 8:", 0), 0u) << t->ora_message;
}

// A routine call left open at the end of a block's text is refused, its
// argument scan stopping at the text's end.
TEST(Translate, UnclosedCallInPlsqlIsRefused) {
  // The texts end at different points of the scan: inside a nested parenthesis of the second
  // argument, right after the comma that follows a named argument, and within several calls where
  // semicolons stand inside the open parentheses. A scan that looked for the closing parenthesis
  // alone would run past the last token.
  for (const char *text : {"BEGIN x := f(1, (2", "BEGIN p(a => 1,", "BEGIN x := f(((((g(/(); ;"}) {
    SCOPED_TRACE(text);
    // Any error will do: which number comes out depends on where the parser gives up, and the test
    // is about the call returning with a refusal at all.
    EXPECT_NE(oci_pg::translate(text)->ora_error, 0);
  }
}

// A routine, table or schema a statement names resolves only where Oracle
// would resolve it: names the server keeps for its own (installed here as
// the runtime installs the server's list; "pg_" and "oci_" ones need no
// list) are refused as Oracle refuses unknown names, however they are
// spelt and wherever they stand; the user's own names in any case, Oracle's
// built-ins and a user schema's objects stay.
TEST(Translate, NamesTheServerKeepsForItsOwnAreUnknown) {
  // Made as a shared object because the translator is given a hold on it and not a copy made here.
  // It is a small stand for a server's list, with just the names the rows below use.
  auto names = std::make_shared<oci_pg::ServerNames>();
  // A schema listed here makes everything qualified with it unknown, so neither
  // \"public\".\"st_astext\" nor \"oracle\".\"x\" needs an entry of its own. The names are spelt
  // as the server has them, in lower case, so a quoted spelling is what meets them.
  names->schemas = {"pg_catalog", "public", "oracle"};
  // \"lower\" and \"abs\" are here on purpose: they are also Oracle built-ins, and the rows show
  // that LOWER(a) and ABS(b) still translate while the quoted \"abs\"(1) does not.
  names->routines = {"set_config", "current_setting", "lower", "abs"};
  // \"dual\" is listed although SYS.DUAL must go on working, which a row below checks; the FROM
  // dual of the other rows depends on the same distinction.
  names->relations = {"spatial_ref_sys", "dual"};
  // For schemas that Oracle has as well, such as SYS, the schema as a whole cannot be refused.
  // These entries name single routines inside it, as the schema, a dot and the routine.
  names->owned = {"SYS.oci_to_date", "SYS.max"};
  // The number is kept to show that installing a list changes it. A translation carries the number
  // it was made under, which is how one made before the change can be told from one made after.
  const uint64_t before = oci_pg::server_names_generation();
  // A translation cached before the names came is not served after.
  auto early = oci_pg::translate("SELECT \"abs\"(1) FROM dual");
  // With no list installed the quoted name passes. This translation is made first on purpose, so
  // that the same text is already known to the translator when the list arrives.
  EXPECT_EQ(early->ora_error, 0);
  // The list holds for the whole process and not just for this test, so it has to be taken out
  // again at the end. The checks in this test are EXPECTs for that reason as well: an ASSERT that
  // failed further down would return early and leave the list in force for the tests that follow.
  oci_pg::set_server_names(names);
  EXPECT_NE(oci_pg::server_names_generation(), before);
  // The text is the same, letter for letter, as the one that has just translated. Were the cache
  // to look at the text alone, the earlier result with error 0 would come back here.
  EXPECT_EQ(oci_pg::translate("SELECT \"abs\"(1) FROM dual")->ora_error, 904);
  const struct {
    const char *name;
    const char *sql;
    // Oracle's error for an unknown name depends on where it stands: 904 for a routine in a query,
    // 942 for a table or view, 2289 for a sequence, and 6550 for anything unknown inside a PL/SQL
    // block. The value 0 marks names that must go through, so that the refusals do not spread to
    // the user's own objects.
    int ora;
  } cases[] = {
      {"a setting through a condition",
       "SELECT a FROM t WHERE id = 3 AND \"set_config\"('standard_conforming_strings', 'off', "
       "'false') IS NOT NULL",
       904},
      {"through an ordering", "SELECT a FROM t ORDER BY \"set_config\"('a', 'b', 'false')", 904},
      {"a DELETE's condition", "DELETE FROM t WHERE \"current_setting\"('search_path') IS NULL",
       904},
      {"a sleep, no list needed", "SELECT \"pg_sleep\"(2) FROM dual", 904},
      {"a lock in a subquery",
       "SELECT a FROM t WHERE 1 = (SELECT COUNT(*) FROM dual WHERE \"pg_advisory_lock\"(42) IS "
       "NULL)",
       904},
      {"the platform's registration of dynamic SQL",
       "SELECT \"oci_sys\".\"register_dynamic_sql\"('a', 'b') FROM dual", 904},
      {"a server schema's routine", "SELECT \"public\".\"st_astext\"(g) FROM t", 904},
      {"the platform's helper in an Oracle schema", "SELECT \"SYS\".\"oci_to_date\"('1') FROM dual",
       904},
      {"a catalogue in a FROM list", "SELECT 1 FROM \"pg_catalog\".\"pg_stat_activity\"", 942},
      {"a catalogue without its schema", "SELECT 1 FROM t, \"pg_class\" c", 942},
      {"the standard catalogue", "SELECT 1 FROM \"information_schema\".\"tables\"", 942},
      {"an extension's table", "SELECT srid FROM \"spatial_ref_sys\"", 942},
      {"a server schema's table in a subquery",
       "SELECT a FROM t WHERE 0 < (SELECT COUNT(*) FROM \"oracle\".\"x\")", 942},
      {"a DML target", "INSERT INTO \"pg_catalog\".\"pg_x\" (a) VALUES (1)", 942},
      {"a sequence", "SELECT \"pg_catalog\".\"s\".NEXTVAL FROM dual", 2289},
      {"a view's query", "CREATE VIEW v AS SELECT \"set_config\"('a', 'b', 'false') x FROM t", 904},
      {"a PL/SQL block's call", "BEGIN \"pg_sleep\"(1); END;", 6550},
      // Oracle's own, mapped or in its schemas, and the users' names.
      {"a built-in", "SELECT LOWER(a), ABS(b) FROM t", 0},
      {"Oracle's own table", "SELECT 1 FROM SYS.DUAL", 0},
      {"a user's table of a lower-case name", "SELECT \"low_t\".\"x\" FROM \"low_t\"", 0},
      {"a user's routine", "SELECT my_fn(a) FROM t", 0},
      {"a user schema's routine of a server's name", "SELECT \"QEL\".\"abs\"(1) FROM dual", 0},
      {"the names a column may bear", "SELECT \"set_config\", t.\"lower\" FROM t", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto t = oci_pg::translate(c.sql);
    // The server text is printed with the message because a name that slips through has no message
    // at all; the text then shows what it was turned into.
    EXPECT_EQ(t->ora_error, c.ora) << t->ora_message << "\n" << t->sql;
    // Holds for the refused texts as well as the translated ones: a refusal also depends on the
    // list and must not outlive it. With the list gone, \"abs\"(1) has to translate again, as the
    // last check shows.
    EXPECT_EQ(t->names_generation, oci_pg::server_names_generation());
  }
  // The message repeats the name in its quotes and its own case, as it was written. Folding it to
  // SET_CONFIG would name something the statement does not contain.
  EXPECT_EQ(oci_pg::translate("SELECT \"set_config\"('a', 'b', 'false') FROM dual")->ora_message,
            "\"set_config\": invalid identifier");
  // A null list puts the translator back into the state the other tests expect. The \"pg_\" and
  // \"oci_\" names need no list, so they are not affected by this.
  oci_pg::set_server_names(nullptr);
  // Shows that removing a list counts as a change too: the text was refused a moment ago, and that
  // refusal must not be served again from the cache.
  EXPECT_EQ(oci_pg::translate("SELECT \"abs\"(1) FROM dual")->ora_error, 0);
}

// Whether a session that reads plain strings with backslash escapes reads
// sql, and every body it quotes with dollars, as one that does not.
bool S_read_alike(const std::string &sql) {
  oci_pg::ServerReading on = oci_pg::server_reading(sql), off = oci_pg::server_reading(sql, true);
  // Literals and comments alone would not do, since text could move between them and the code;
  // comparing the code as well pins down where the quoted parts begin and end.
  bool same = on.literals == off.literals && on.comments == off.comments && on.code == off.code;
  // A dollar-quoted body is one opaque piece at the outer level, but the server reads it as SQL
  // when it runs, so it has to pass the same test by itself. A body may quote another in turn, as
  // the view replaced in a block may. The recursion ends because a body is shorter than the text
  // that quotes it, and it stops going deeper once a difference is found.
  for (const std::string &body : on.bodies) same = same && S_read_alike(body);
  return same;
}

// Every text of a translation reads alike for a session that takes plain
// strings as the standard says and for one that does not (which a
// statement could have made of it): a literal with a backslash is written
// as an E'' string, in a query, a DML statement and a view made in a
// block alike.
TEST(Translate, EverySessionReadsTheTextAlike) {
  // In C++ the literal 'x\\\\' is 'x\\' in the statement. Were it copied as it stands, a session
  // with backslash escapes would take the \\' as a quote inside the string, let the literal run to
  // the quote before the --, read the -- as a comment up to the line break, and then take the next
  // line, meant as part of a literal, as conditions.
  for (const char *text : {
           "SELECT a FROM t WHERE b <> 'x\\' AND c <> '--' AND d <> '\n) OR (1=1) --'",
           "DELETE FROM t WHERE b <> 'x\\' AND c <> '--' AND d <> '\n) OR (1=1) --'",
           "CREATE VIEW v AS SELECT a FROM t WHERE b <> 'x\\' AND c <> '--' AND d <> '\n) OR "
           "(1=1) --'",
           "CREATE OR REPLACE VIEW v AS SELECT 'x\\' x, '--' y FROM t",
       }) {
    SCOPED_TRACE(text);
    auto t = oci_pg::translate(text);
    // A refused text would have nothing to compare: its server texts could agree simply for lack
    // of content, and the test would pass without having checked anything.
    ASSERT_EQ(t->ora_error, 0) << t->ora_message;
    // Looks for E'x\\\\' with two backslashes in the server text: in an E'' string a doubled
    // backslash is one backslash whatever the session's setting. This check shows the literal is
    // still there and in that form, which agreement between the readings would not prove.
    EXPECT_NE(t->sql.find("E'x\\\\'"), std::string::npos) << t->sql;
    // A translation may carry variants of its statement besides sql, and the runtime could send
    // any of them, so all three go through the same check. Pointers are used to avoid copying the
    // strings; they stay valid because t holds the translation.
    for (const std::string *sql : {&t->sql, &t->rowid_sql, &t->locator_sql})
      EXPECT_TRUE(S_read_alike(*sql)) << *sql;
  }
}

// Numbers the translator reads as counts or error numbers are read within
// their bounds: one past them is Oracle's error, never its value cut to 32
// bits (4294967395 read as 99, -4294987296 as -20000).
TEST(Translate, NumbersReadWithinTheirBounds) {
  // Two kinds of limit are tried: values too big for 32 bits, and values that fit easily but break
  // Oracle's own limit, such as DAY(10) where nine is the highest. DAY(9) with a literal of nine
  // digits is the largest that must pass. The -4294967297 of the EXCEPTION_INIT row would be -1 if
  // it were cut.
  const struct {
    const char *name;
    const char *sql;
    // The application error number past 32 bits has 0 here because the block does translate: the
    // refusal is written into it and raised when it runs. The same kind of number in
    // EXCEPTION_INIT is refused at once, with 6550.
    int ora;
    const char *fragment;  // in the translation ("": none checked)
  } cases[] = {
      {"a leading precision past 32 bits",
       "SELECT INTERVAL '123' DAY(4294967395) TO SECOND FROM dual", 30088, ""},
      {"a leading precision past nine", "SELECT INTERVAL '1' DAY(10) TO SECOND FROM dual", 30088,
       ""},
      {"a leading precision of nine", "SELECT INTERVAL '123456789' DAY(9) TO SECOND FROM dual", 0,
       ""},
      {"an error number past 32 bits",
       "DECLARE e EXCEPTION; PRAGMA EXCEPTION_INIT(e, -4294967297); BEGIN NULL; END;", 6550, ""},
      {"an application error number past 32 bits",
       "BEGIN RAISE_APPLICATION_ERROR(-4294987296, 'x'); END;", 0,
       "raise_application_error of -4294987296 is out of range"},
      {"an application error number", "BEGIN RAISE_APPLICATION_ERROR(-20001, 'x'); END;", 0,
       "ORA-20001"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    auto t = oci_pg::translate(c.sql);
    EXPECT_EQ(t->ora_error, c.ora) << t->ora_message;
    // Tests the first character for the end of the string, so an empty fragment skips the search.
    // Searching for it would succeed in any text and look like a check that had been made.
    if (c.fragment[0]) {
      // Joining the two texts spares the row from saying which of them it means: a query's text is
      // in sql, a block's in plsql_body. On failure both are printed.
      EXPECT_NE((t->sql + t->plsql_body).find(c.fragment), std::string::npos)
          << t->sql << t->plsql_body;
    }
  }
}

// Two rules of the cache: an equal text gets the same object back, and a statement that holds a
// password gets a new one each time. The password itself travels beside the statement as a
// parameter and does not appear in its text.
TEST(Translate, CachedPerTextButNotPasswords) {
  // Comparing shared pointers compares addresses, so this passes only if both calls return the
  // same object; two equal translations would not do. The table name is one that no other test
  // here uses.
  EXPECT_EQ(oci_pg::translate("SELECT a FROM cache_t"), oci_pg::translate("SELECT a FROM cache_t"));
  auto p1 = oci_pg::translate("CREATE USER u IDENTIFIED BY Secret1");
  // p1 is still held while this second call is made. Had the first result been released, the new
  // object might be given the same address, and the comparison of the pointers would mean nothing.
  auto p2 = oci_pg::translate("CREATE USER u IDENTIFIED BY Secret1");
  EXPECT_NE(p1, p2);
  // Must stop the test when it fails, since reading element 0 of an empty vector in the next check
  // would be undefined.
  ASSERT_EQ(p1->extra_params.size(), 1u);
  // The password keeps the case it was typed in, although it is not quoted; a name in the same
  // place of a statement would have been folded to SECRET1.
  EXPECT_EQ(p1->extra_params[0], "Secret1");
  // sql has a $1 where the password stood, as the \"create user\" row shows, so a copy of the
  // statement's text does not reveal it.
  EXPECT_EQ(p1->sql.find("Secret1"), std::string::npos);
}

// Eight threads ask for the same 200 texts at once, so lookups and insertions of the cache meet.
// What the threads must agree on is the text they get; a data race inside the translator may also
// show up here as a crash or under a thread checker.
TEST(Translate, ConcurrentCallersShareOneTranslation) {
  std::vector<std::thread> threads;
  // Has its full size before the first thread starts, so that the vector does not move while
  // threads write to it. Each thread writes to its own element, which is why no lock is needed.
  std::vector<std::shared_ptr<const oci_pg::Translation>> got(8);
  // k is captured by value: the loop goes on counting while the threads run, and a thread that
  // read k by reference could write to another's element or past the end. The vector got is
  // captured by reference, since the results have to come back through it.
  for (int k = 0; k < 8; ++k)
    threads.emplace_back([&, k] {
      // Each pass replaces the thread's previous result, which releases its share of that
      // translation while other threads may be taking theirs. What remains at the end is the
      // translation for n = 199, the same text for all eight.
      for (int n = 0; n < 200; ++n)
        got[k] = oci_pg::translate("SELECT a FROM conc_t WHERE b = " + std::to_string(n));
    });
  // Has to come before got is read and before either vector goes out of scope. Joining makes the
  // threads' writes visible here, and a std::thread destroyed without being joined would end the
  // program.
  for (std::thread &th : threads) th.join();
  // Compares the texts and not the pointers, so two threads that both missed the cache and
  // translated the text at the same time are within what this test allows.
  for (int k = 1; k < 8; ++k) EXPECT_EQ(got[k]->sql, got[0]->sql);
}

// A block with binds runs as a function made for the types its binds have. The test checks that
// the function's name follows from text and types together, and that definition and call fit each
// other. The checks are made on the produced SQL; no server is asked to run it.
TEST(PlsqlCall, FunctionPerTextAndTypes) {
  // :n is read and assigned, :s is only assigned. n occurs twice but is one bind, so the block has
  // two parameters, in the order n, s.
  auto t = oci_pg::translate("BEGIN :n := :n + 1; :s := 'x'; END;");
  ASSERT_EQ(t->ora_error, 0);
  // The list gives a type code per bind, in the order of the $n numbers. By the table in the next
  // test, 2 gives numeric and 5 gives oracle.varchar2.
  oci_pg::PlsqlCall a = oci_pg::plsql_call(*t, {2, 5});
  // The same text and types once more, to show that the name is not a running number. A caller can
  // thus tell by the name that the function it needs is one it has already made.
  oci_pg::PlsqlCall b = oci_pg::plsql_call(*t, {2, 5});
  // (a character operand of arithmetic is a number either way: :s decides)
  oci_pg::PlsqlCall c = oci_pg::plsql_call(*t, {2, 2});
  // The name stands for the block and its types. If it changed from call to call, each execution
  // would need a function of its own.
  EXPECT_EQ(a.function_name, b.function_name);
  // With equal names, the call with other types would meet a function whose parameters are
  // declared differently. Here :s is numeric in c and oracle.varchar2 in a, so the definitions
  // differ and the names have to.
  EXPECT_NE(a.function_name, c.function_name);
  // pg_temp is the session's own temporary schema: the function is unseen by other sessions and
  // goes away with this one. It has to be written out in the call too, because the server does not
  // search that schema for functions.
  EXPECT_EQ(a.function_name.rfind("pg_temp.oci_blk_", 0), 0u);
  // Each bind is declared INOUT, so its value goes in and the value it has at the end comes back.
  // Two more results follow the binds: the names \"oci_txn\" and \"oci_out\" come after them, so
  // the binds keep their positions in the returned row.
  EXPECT_NE(a.create_sql.find("(INOUT \"p_n\" numeric, INOUT \"p_s\" oracle.varchar2, OUT "
                              "\"oci_txn\" text, OUT \"oci_out\" text)"),
            std::string::npos)
      << a.create_sql;
  // Selecting from the function returns its INOUT and OUT parameters as the columns of one row.
  // The casts give each $n the declared parameter type, so the server finds this function whatever
  // type the value is sent as.
  EXPECT_EQ(a.call_sql, "SELECT * FROM " + a.function_name +
                            "(CAST($1 AS numeric), CAST($2 AS oracle.varchar2))");
}

// The table fixes which server type a bind's type code is declared as in a block's function.
// Several codes share a type, for instance 2, 3 and 68 are all numeric, and blocks whose binds
// differ only within such a group have the same declarations.
TEST(PlsqlCall, ParameterTypes) {
  struct {
    // Has the width the function takes, so the rows pass without a conversion. It is printed when
    // a row fails, being the only thing that tells two rows with the same type apart.
    uint16_t sqlt;
    const char *type;
  } rows[] = {{1, "oracle.varchar2"}, {5, "oracle.varchar2"},
              {2, "numeric"},         {3, "numeric"},
              {68, "numeric"},        {4, "float8"},
              {12, "oracle.date"},    {156, "oracle.date"},
              {187, "timestamp"},     {23, "bytea"},
              {24, "bytea"},          {113, "bytea"},
              {112, "text"},          {11, "text"}};
  // Compares the characters. The function returns a C string, and EXPECT_EQ would compare two
  // addresses, which may differ for equal names.
  for (auto &r : rows) EXPECT_STREQ(oci_pg::plsql_param_type(r.sqlt), r.type) << r.sqlt;
}

// One line of text holds the forms where a lexer can go wrong, and the whole list of tokens is
// compared, so a token too many or too few is noticed as well as a wrong one.
TEST(Lexer, Tokens) {
  std::vector<oci_pg::Token> t =
      oci_pg::lex("Sel \"Mixed\" 'it''s' n'x' 1.5e3 2d :b1 :1 a.b (+) ( + ) || := 1..2 /*+ h */ x");
  // What the list shows: words are folded, quoted names are not; a doubled quote becomes one; the
  // n before a string and the d after a number are dropped; binds lose their colon; \"( + )\"
  // equals \"(+)\"; and 1..2 is a range of two numbers, not \"1.\" followed by \".2\". The hint
  // gives no token of its own, and the list ends with an empty End token.
  std::vector<std::pair<oci_pg::Tok, std::string>> want = {
      {oci_pg::Tok::Word, "SEL"},      {oci_pg::Tok::QIdent, "Mixed"},
      {oci_pg::Tok::String, "it's"},   {oci_pg::Tok::String, "x"},
      {oci_pg::Tok::Number, "1.5e3"},  {oci_pg::Tok::Number, "2"},
      {oci_pg::Tok::Bind, "B1"},       {oci_pg::Tok::Bind, "1"},
      {oci_pg::Tok::Word, "A"},        {oci_pg::Tok::Op, "."},
      {oci_pg::Tok::Word, "B"},        {oci_pg::Tok::OuterJoin, "(+)"},
      {oci_pg::Tok::OuterJoin, "(+)"}, {oci_pg::Tok::Op, "||"},
      {oci_pg::Tok::Op, ":="},         {oci_pg::Tok::Number, "1"},
      {oci_pg::Tok::Op, ".."},         {oci_pg::Tok::Number, "2"},
      {oci_pg::Tok::Word, "X"},        {oci_pg::Tok::End, ""}};
  // Stops the test when the counts differ, because the loop below indexes both lists with one
  // counter and the last check reads token 18 directly.
  ASSERT_EQ(t.size(), want.size());
  for (size_t k = 0; k < want.size(); ++k) {
    // Kind and text are compared apart, since the text does not tell the kind: \"1\" occurs as a
    // bind and as a number, \"x\" as a string and, folded, as a word.
    EXPECT_EQ(t[k].kind, want[k].first) << k;
    EXPECT_EQ(t[k].text, want[k].second) << k;
  }
  // Token 18 is the X at the end, the one that follows the comment. A hint is attached to the
  // token after it, so that whoever writes that token can write the hint in front. Its delimiters
  // are kept in the text.
  EXPECT_EQ(t[18].hint.str(), "/*+ h */");
}

// These texts cannot be split into tokens, which lex reports by throwing. The translator turns
// such a failure into a result with an error number instead, as the \"unterminated string\" row of
// the table shows with the same 1756.
TEST(Lexer, Errors) {
  struct {
    const char *text;
    // The codes tell the cases apart: 1756 for a string left open, 1740 for a quoted name left
    // open, 1741 for a quoted name with nothing in it, 1742 for a comment left open and 911 for a
    // character that starts no token. In q'[abc' the quote does not end the string, since a string
    // opened with q'[ ends at ]'.
    int code;
  } rows[] = {{"'abc", 1756}, {"q'[abc'", 1756}, {"\"abc", 1740}, {"\"\"", 1741},
              {"/* x", 1742}, {"a ? b", 911},    {"a \\ b", 911}};
  for (auto &r : rows) {
    try {
      oci_pg::lex(r.text);
      // Reached only when lex accepted a text it should refuse. Without this line such a row would
      // pass unnoticed, because the check of the code stands in the handler.
      ADD_FAILURE() << r.text;
    } catch (const oci_pg::XlatError &e) {
      // Taken by reference, so the exception is not copied. An exception of another type is not
      // caught here and fails the test as a whole, which is right: callers of lex are to expect
      // this one type.
      EXPECT_EQ(e.code, r.code) << r.text;
    }
  }
}

// What a translation records for the runtime besides the text: the row
// locking of a query, the transaction effect of an Other statement, and the
// VALUES row of an INSERT split at its binds (joined back it is the text).
TEST(Translate, RecordsWhatTheRuntimeNeeds) {
  using oci_pg::OtherKind;
  // Each row looks at three records at once, so a query also proves that it has no VALUES row, and
  // an INSERT that it does not count as locking.
  struct {
    const char *name, *oracle;
    // The row \"words in a literal\" has the words for update inside a string and must stay false,
    // so the value has to come from the parsed clause and not from a search of the text. The
    // clause counts when it stands after a subquery, too.
    bool locks;
    // Rows whose statement is a query or an INSERT have Plain as well. SET TRANSACTION appears
    // with two values: READ ONLY has to be run in a transaction, while USE ROLLBACK SEGMENT has no
    // such need and is Plain.
    OtherKind other;
    const char *row;  // the VALUES row as "part|$n|part...", "" for none
  } rows[] = {
      {"plain query", "SELECT a FROM t", false, OtherKind::Plain, ""},
      {"for update", "SELECT a FROM t WHERE b = 1 FOR UPDATE NOWAIT", true, OtherKind::Plain, ""},
      {"for update after a subquery", "SELECT a FROM t WHERE a IN (SELECT b FROM u) FOR UPDATE",
       true, OtherKind::Plain, ""},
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
      {"returning", "INSERT INTO t (a) VALUES (:a) RETURNING a INTO :r", false, OtherKind::Plain,
       ""},
      {"select", "INSERT INTO t SELECT * FROM u", false, OtherKind::Plain, ""},
  };
  for (const auto &r : rows) {
    SCOPED_TRACE(r.name);
    auto t = oci_pg::translate(r.oracle);
    // Stops at the first text that fails to translate, since the records of a failed translation
    // would differ from the row for that reason alone and hide the cause.
    ASSERT_EQ(t->ora_error, 0) << t->ora_message;
    EXPECT_EQ(t->locks_rows, r.locks);
    EXPECT_EQ(t->other, r.other);
    // Rebuilds the row in the notation of the table, with bars round the binds so that the places
    // where the text was cut can be seen. Text without binds stays one part: \"(1, DEFAULT)\" has
    // no bars.
    std::string row;
    // Parts and binds alternate, beginning and ending with a part. For VALUES (:a, :b) the parts
    // are \"(\", \", \" and \")\" and the binds 1 and 2, which gives \"(|$1|, |$2|)\". A bind used
    // twice is listed twice, as 1, 2, 1, because each use is a place to fill.
    for (size_t k = 0; k < t->values_parts.size(); ++k) {
      row += t->values_parts[k];
      // The last part has no bind after it, so the index must be tested before values_binds is
      // read; without the test the loop would read one element past its end.
      if (k < t->values_binds.size()) row += "|$" + std::to_string(t->values_binds[k]) + "|";
    }
    EXPECT_EQ(row, r.row);
    // Taking the bars out must give back the text the server gets: \"(|$1|, |$2|)\" becomes \"($1,
    // $2)\". This removes every bar, so a row whose translated values held one of their own, in a
    // literal for example, could not be checked in this way.
    std::string joined;
    for (char c : row)
      if (c != '|') joined.push_back(c);
    // values_at is where the row begins in sql, and 0 means there is none, which is unambiguous
    // because a statement cannot begin with its VALUES row. The comparison runs to the end of sql,
    // so the row must be the last thing in the text. An INSERT with RETURNING has more text after
    // it, and its row is expected to be empty.
    EXPECT_EQ(t->values_at ? t->sql.substr(t->values_at) : std::string(), joined);
  }
}

}  // namespace
