// Golden cases of the dialect translator on the real server: Oracle texts are
// translated, run through libpq as emulated Oracle users of the test
// database, and checked by what they do (rows, values, Oracle errors mapped
// from the server's failures). Cases of one script run in order.
#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "errors.h"
#include "qel_test_db.h"
#include "translate.h"

namespace {

using oci_pg::ExecKind;

// Chooses how Session::run binds a value to a PL/SQL block: "21" or "-1" goes as a number, "hi" as
// a string. It looks at the characters and not at their arrangement, so a bind made up of digits,
// minus signs and dots has to be a well-formed number. Forms such as "+5" or "1e3" count as
// strings.
bool is_number(const std::string &v) {
  // The empty text has to be refused here, since the loop below finds no character in it to reject
  // and would let it pass as a number. A NULL bind is thereby sent as a string.
  if (v.empty() || v == "<null>") return false;
  for (char c : v)
    if (!((c >= '0' && c <= '9') || c == '-' || c == '.')) return false;
  return true;
}

// A variable that is set but empty counts as not set: with QEL_PGPORT= in the environment the port
// is still the fallback. The value comes back as a string of its own, so it does not depend on the
// environment's memory afterwards.
std::string env_or(const char *name, const char *fallback) {
  const char *v = std::getenv(name);
  return v && *v ? v : fallback;
}

// What one statement gave, whether the translator or the server answered. When ora is not 0, rows
// and out are empty and message says why. A plain statement that returns nothing, such as an
// UPDATE, leaves rows empty with ora 0, so empty rows alone are no sign of failure.
struct Result {
  int ora = 0;                                 // Oracle error number, 0 on success
  std::string message;                         // Oracle message
  std::vector<std::vector<std::string>> rows;  // text values, "<null>" for NULL
  // Filled for a block that ran and returned a row, as a copy of that whole row. Its last element
  // is therefore no bind but the word for the transaction end the block asked for, which run reads
  // with back(). Tests look at the front: out[0] is the first bind.
  std::vector<std::string> out;                // PL/SQL: bind values after the block
};

// One Oracle session: a libpq connection as an emulated user.
class Session {
 public:
  // Logs in as the role named "<database>.<user>", which is how an Oracle user of this test
  // database is spelled on the server; SCOTT of database d is d.SCOTT. The constructor does not
  // throw on a refused login: the caller has to test ok() before using the session, and error()
  // then holds libpq's text.
  Session(const std::string &user, const std::string &password) {
    std::string ci = "host=" + env_or("QEL_PGHOST", "/tmp") +
                     " port=" + env_or("QEL_PGPORT", "55432") +
                     " dbname=" + qeltest::database_name();
    // Keys and values are parallel arrays that libpq reads in step until the null key, so an entry
    // added to one needs its partner at the same place in the other.
    const char *keys[] = {"host", "port", "dbname", "user", "password", nullptr};
    std::string role = qeltest::database_name() + "." + user;
    // Host and port are kept in named strings because the array below stores only their character
    // pointers. Pointers into the temporaries that env_or returns would dangle before the connect
    // call reads them.
    std::string host = env_or("QEL_PGHOST", "/tmp"), port = env_or("QEL_PGPORT", "55432");
    const char *vals[] = {host.c_str(), port.c_str(),     qeltest::database_name().c_str(),
                          role.c_str(), password.c_str(), nullptr};
    // The last argument, 0, makes libpq take dbname as a plain name. Otherwise a name holding an
    // equals sign would be read as a whole connection string.
    conn_ = PQconnectdbParams(keys, vals, 0);
    ok_ = PQstatus(conn_) == CONNECTION_OK;
    // Has to come before the first translated statement of the session. Its result is dropped by
    // exec_raw, so ok() speaks of the login and says nothing about this call.
    if (ok_) exec_raw("SELECT oci_sys.session_init()");
  }
  // Closing is also right after a refused login, since libpq hands out a connection object to be
  // freed in that case too. The session owns this one connection, so helpers such as run_script
  // and drop_user take sessions by reference.
  ~Session() { PQfinish(conn_); }
  bool ok() const { return ok_; }
  std::string error() const { return PQerrorMessage(conn_); }

  // Translates and runs one Oracle text; binds by position ("<null>" = NULL).
  Result run(const std::string &oracle, const std::vector<std::string> &binds = {}) {
    Result r;
    std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(oracle);
    // A text the translator refuses never reaches the server, so an open transaction stays as it
    // was. A step's expected error may come from here or from exec; the "[server: ...]" tail that
    // exec adds to its messages tells the two apart.
    if (t->ora_error) {
      r.ora = t->ora_error;
      r.message = t->ora_message;
      return r;
    }
    std::vector<std::string> params;
    // The number of binds that are sent. A block sends them all, its OUT binds included, while a
    // plain statement leaves its OUT binds out: in "INSERT ... VALUES (:a, 'x') RETURNING ROWID
    // INTO :r" the value for :a is sent and :r comes back as a result row.
    size_t nin = 0;
    for (size_t k = 0; k < t->binds.size(); ++k)
      if (!t->binds[k].is_out || t->kind == ExecKind::PlsqlBlock) ++nin;
    // Binds the caller did not give are sent as NULL, and surplus ones are ignored. That is why
    // "BEGIN :x := 'a' || 'b'; END;" can be run with an empty list: its one bind goes in as NULL
    // and comes out as "ab".
    for (size_t k = 0; k < nin; ++k) params.push_back(k < binds.size() ? binds[k] : "<null>");
    // These have to follow the binds, because the server numbers parameters by position: with two
    // binds sent, the first extra one is the third parameter.
    for (const std::string &p : t->extra_params) params.push_back(p);
    if (t->kind == ExecKind::PlsqlBlock) {
      // Numbers are bound as NUMBER (SQLT_NUM), everything else as strings.
      std::vector<uint16_t> sqlt;
      // One type code per bind, in the order of the binds. For the values {"-1", "0", "x"} this
      // gives 2, 2, 5. A missing bind was filled in above as "<null>", which is no number, so it
      // gets 5 as well.
      for (size_t k = 0; k < t->binds.size(); ++k)
        sqlt.push_back(k < nin && is_number(params[k]) ? 2 : 5);
      // A block takes two statements, one that creates it on the server and one that calls it with
      // the binds. If the first fails, its error is the block's error and the call is not made.
      // The first takes no parameters, since values matter only to the call.
      oci_pg::PlsqlCall c = oci_pg::plsql_call(*t, sqlt);
      Result made = exec(c.create_sql, {});
      if (made.ora) return made;
      r = exec(c.call_sql, params);
      if (!r.ora && !r.rows.empty()) {
        r.out = r.rows[0];
        // A PostgreSQL function called from a SELECT cannot end the transaction around it, so the
        // block hands its COMMIT or ROLLBACK back as the last column and it is carried out here.
        // Inside an explicit BEGIN that means sending the word to the server. With no transaction
        // open the call was a transaction of its own and has already ended, so nothing is sent.
        const std::string &txn = r.out.back();
        if ((txn == "COMMIT" || txn == "ROLLBACK") && PQtransactionStatus(conn_) != PQTRANS_IDLE)
          exec_raw(txn);
      }
      return r;
    }
    return exec(t->sql, params);
  }

  // Sends server SQL as it stands, past the translator, and drops the result, errors included. The
  // tests use it for BEGIN, COMMIT, ROLLBACK and SET; a statement whose failure matters to a test
  // should go through run, which reports it.
  void exec_raw(const std::string &sql) { PQclear(PQexec(conn_, sql.c_str())); }

  // The server's plan of a translated Oracle query, every line, with
  // sequential scans discouraged so that a usable index shows.
  std::string plan(const std::string &oracle, const std::vector<std::string> &binds = {}) {
    // Unlike run, this passes the binds just as given: missing ones are not filled with NULL and
    // the translation's extra parameters are not added. The caller therefore supplies one value
    // for each bind of the query.
    std::shared_ptr<const oci_pg::Translation> t = oci_pg::translate(oracle);
    if (t->ora_error) return "ORA-" + std::to_string(t->ora_error);
    // The test tables hold some fifty rows, for which the planner may well prefer reading the
    // whole table. The setting makes such a scan look costly without forbidding it, so a query
    // that cannot use the index still gets a plan, one without the index's name. The reset below
    // keeps later statements of the session unaffected.
    exec_raw("SET enable_seqscan = off");
    Result r = exec("EXPLAIN " + t->sql, binds);
    exec_raw("RESET enable_seqscan");
    // A failed EXPLAIN has no rows, and its message becomes the returned text. A test that
    // searches for an index name then fails and prints the server's error in place of the plan.
    std::string s = r.message;
    for (const std::vector<std::string> &row : r.rows) s += row[0] + "\n";
    return s;
  }

 private:
  // The one place where translated SQL meets libpq. Parameters go as text without types, leaving
  // the server to infer them, and results come back as text too. libpq accepts a single command
  // per call here, so text holding two statements is refused by the server.
  Result exec(const std::string &sql, const std::vector<std::string> &params) {
    std::vector<const char *> values;
    // The array borrows the characters of params, which outlives the call. The marker "<null>"
    // becomes a null pointer, libpq's way of passing SQL NULL, so a test cannot bind that very
    // text as a string. An empty string is sent as an empty string.
    for (const std::string &p : params) values.push_back(p == "<null>" ? nullptr : p.c_str());
    PGresult *res = PQexecParams(conn_, sql.c_str(), int(values.size()), nullptr, values.data(),
                                 nullptr, nullptr, 0);
    Result r;
    ExecStatusType st = PQresultStatus(res);
    // Statements without a result set end in PGRES_COMMAND_OK and fall through with ora 0 and no
    // rows. Any status other than these two is handled as an error below.
    if (st == PGRES_TUPLES_OK) {
      for (int i = 0; i < PQntuples(res); ++i) {
        std::vector<std::string> row;
        for (int j = 0; j < PQnfields(res); ++j)
          row.push_back(PQgetisnull(res, i, j) ? "<null>" : PQgetvalue(res, i, j));
        r.rows.push_back(row);
      }
    } else if (st != PGRES_COMMAND_OK) {
      // Every field read here points into res, or is null where the server did not send it; a
      // syntax error, for example, names no constraint. The mapping and the message therefore have
      // to be finished before PQclear.
      oci_pg::ServerError e;
      e.sqlstate = PQresultErrorField(res, PG_DIAG_SQLSTATE);
      e.message = PQresultErrorField(res, PG_DIAG_MESSAGE_PRIMARY);
      e.schema = PQresultErrorField(res, PG_DIAG_SCHEMA_NAME);
      e.table = PQresultErrorField(res, PG_DIAG_TABLE_NAME);
      e.column = PQresultErrorField(res, PG_DIAG_COLUMN_NAME);
      e.constraint = PQresultErrorField(res, PG_DIAG_CONSTRAINT_NAME);
      // An anchored search: rfind with position 0 can match only at the very start. It is true for
      // the call of a block and false for the statement that creates it or for plain SQL, so the
      // mapping to an Oracle error can tell a failure inside a running block from the others.
      e.plsql_block = sql.rfind("SELECT * FROM pg_temp.oci_blk_", 0) == 0;
      oci_pg::OraError o = oci_pg::ora_from_server(e);
      r.ora = o.code;
      // The server's own words are appended so that a failed expectation shows both sides of the
      // mapping. The null check is needed because building a std::string from a null pointer is
      // undefined.
      r.message = o.message + "  [server: " + std::string(e.message ? e.message : "") + "]";
    }
    PQclear(res);
    return r;
  }

  PGconn *conn_ = nullptr;
  // The state of the login, taken once in the constructor. A connection that breaks later does not
  // change it; that shows as an error from run.
  bool ok_ = false;
};

// Used twice, and both uses have to agree: SetUp writes it unquoted into CREATE USER, and the
// tests log in with it. A replacement therefore has to be a text that IDENTIFIED BY takes without
// quotes.
const std::string kPassword = "Tiger_1x";

// Drives creation and removal alike, so a name added here gets the password and grants of the
// others and is dropped at the end. The names are in upper case because Session puts them into the
// role name as they are, while Oracle stores an unquoted name in upper case.
const char *const kUsers[] = {"SCOTT", "ADAMS"};

// Drops a test user with what it owns; one that is not there is gone
// already. A closed session's server process leaves a little after its
// client, and a connected user cannot be dropped (ORA-01940): that answer
// is tried again for a short while.
void drop_user(Session &sys, const char *user) {
  // Counts from 0 and gives up at 100, so there are at most 101 tries with 100 pauses of 20 ms
  // between them, about two seconds of waiting. ORA-01918, no such user, ends the loop as a
  // success, which lets SetUp call this on a fresh database.
  for (int attempt = 0;; attempt++) {
    Result r = sys.run(std::string("DROP USER ") + user + " CASCADE");
    if (r.ora == 0 || r.ora == 1918) return;
    // Waiting helps only against ORA-01940, so a different error is reported at once. ADD_FAILURE
    // marks the test as failed without stopping the caller, and the remaining users are still
    // dropped.
    if (r.ora != 1940 || attempt == 100) {
      ADD_FAILURE() << user << ": " << r.message;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// The test users, made for each test through the translated CREATE USER and
// GRANT: a test finds nothing an earlier one made in their schemas or
// granted them, and what it leaves goes with them.
class DialectServer : public ::testing::Test {
 protected:
  // Runs before each test. Dropping comes before creating, so what an earlier or interrupted run
  // left behind is cleared as well. A failed ASSERT here makes Google Test skip the test body,
  // which could not log in anyway. The SYS session closes at the end of this function, before the
  // body starts.
  void SetUp() override {
    Session sys("SYS", qeltest::sys_password());
    ASSERT_TRUE(sys.ok()) << sys.error();
    for (const char *u : kUsers) {
      drop_user(sys, u);
      Result r = sys.run(std::string("CREATE USER ") + u + " IDENTIFIED BY " + kPassword +
                         " DEFAULT TABLESPACE users QUOTA UNLIMITED ON users");
      ASSERT_EQ(r.ora, 0) << r.message;
      // CREATE VIEW is granted by name since several scripts make views. What is not granted
      // matters just as much: later tests expect ORA-01031 for CREATE USER, CREATE PUBLIC SYNONYM
      // and CREATE ANY INDEX, so a wider grant here would break them.
      r = sys.run(std::string("GRANT CONNECT, RESOURCE, CREATE VIEW TO ") + u);
      ASSERT_EQ(r.ora, 0) << r.message;
    }
  }
  // Called once, after the last test of the suite. Between tests the dropping is done by the next
  // SetUp, so this removes what the last one left. It is static and opens its own session because
  // no fixture object exists at that point.
  static void TearDownTestSuite() {
    Session sys("SYS", qeltest::sys_password());
    ASSERT_TRUE(sys.ok()) << sys.error();
    for (const char *u : kUsers) drop_user(sys, u);
  }
};

// One statement of a script with what it should do. When ora is not 0, expect and nrows are not
// looked at, so refused steps carry "" and -1 there.
struct Step {
  const char *name;
  const char *oracle;
  // By position, in the order the binds first appear in the text, OUT binds of a block included:
  // "BEGIN :y := :x * 2; END;" takes {"-1", "21"}, where the first value only fills the place of
  // :y and makes it a number.
  std::vector<std::string> binds;
  int ora;             // expected Oracle error (0: success)
  // Compared as text with what the server sent, so the scale of a number counts: 7/2 is expected
  // as "3.5000000000000000" and not "3.5". NULL reads "<null>". An empty string cannot be asked
  // for, as "" turns the check off.
  const char *expect;  // first value of the first row / first OUT bind ("" = not checked)
  int nrows;           // expected row count of a query (-1: not checked)
};

// Runs the steps in order on one session, and later steps lean on what earlier ones made, so
// inserting, removing or reordering a step can shift counts further down. A wrong result does not
// stop the script. The one ASSERT returns from this function alone, and the calling test goes on
// with its next line.
void run_script(Session &s, const std::vector<Step> &steps) {
  for (const Step &st : steps) {
    SCOPED_TRACE(st.name);
    Result r = s.run(st.oracle, st.binds);
    EXPECT_EQ(r.ora, st.ora) << st.oracle << "\n" << r.message;
    // With an expected error there are no values to compare, and an unexpected one was reported by
    // the line above. Checking further would add a second, misleading failure.
    if (st.ora || r.ora) continue;
    if (st.expect[0]) {
      // A block's values are in out, a query's in its first row. When neither exists the empty out
      // is chosen, and the assertion below reports the missing value before vals[0] could be read.
      const std::vector<std::string> &vals =
          !r.out.empty() ? r.out : (r.rows.empty() ? r.out : r.rows[0]);
      ASSERT_FALSE(vals.empty()) << st.oracle;
      EXPECT_EQ(vals[0], st.expect) << st.oracle;
    }
    if (st.nrows >= 0) {
      EXPECT_EQ(int(r.rows.size()), st.nrows) << st.oracle;
    }
  }
}

// Works through queries, functions, DML and errors on two small tables. Three rows are put into
// emp: (1, SMITH, 10), (2, JONES, 20) and (3, NULL, NULL), the empty string of the third being
// stored as NULL; dept gets the single row (10, SALES). Nearly all later expectations follow from
// these: the outer join gives 3 rows, 2 of them without a department, and NOT IN (1, 2) leaves id
// 3.
TEST_F(DialectServer, TablesRowsAndQueries) {
  Session s("SCOTT", kPassword);
  ASSERT_TRUE(s.ok()) << s.error();
  // The merge steps put their changes back. Row 1 becomes SMYTHE and row 7 is inserted; the block
  // then matches both, but its WHERE lets one be updated, so SQL%ROWCOUNT is 1 and the list reads
  // "1SMYTHE10,7NEW40". Deleting row 7 and renaming row 1 restores the three rows that the steps
  // after them count. The refused statements come last, when rows 1 and 2 remain: id 1 again
  // breaks the key, 26 letters exceed VARCHAR2(20), and 11 digits exceed NUMBER(10).
  run_script(
      s,
      {
          {"create",
           "CREATE TABLE emp (id NUMBER(10) NOT NULL, name VARCHAR2(20), dept INTEGER, "
           "hired DATE DEFAULT SYSDATE, CONSTRAINT emp_pk PRIMARY KEY (id) USING INDEX PCTFREE 5 "
           "STORAGE (INITIAL 40K)) PCTFREE 10 TABLESPACE users",
           {},
           0,
           "",
           -1},
          {"dept table",
           "create table dept (id integer primary key, dname varchar2(10))",
           {},
           0,
           "",
           -1},
          {"insert binds",
           "INSERT INTO emp (id, name, dept) VALUES (:id, :name, :d)",
           {"1", "SMITH", "10"},
           0,
           "",
           -1},
          {"insert 2", "INSERT INTO emp (id, name, dept) VALUES (2, 'JONES', 20)", {}, 0, "", -1},
          {"insert empty is null",
           "INSERT INTO emp (id, name, dept) VALUES (3, '', NULL)",
           {},
           0,
           "",
           -1},
          {"dept rows", "INSERT INTO dept SELECT 10, 'SALES' FROM dual", {}, 0, "", -1},
          {"select upper", "SELECT NAME FROM EMP WHERE ID = 1", {}, 0, "SMITH", 1},
          {"empty string is null", "SELECT count(*) FROM emp WHERE name IS NULL", {}, 0, "1", -1},
          {"concat with null",
           "SELECT name || NULL || '!' FROM emp WHERE id = 1",
           {},
           0,
           "SMITH!",
           -1},
          {"row generator",
           "SELECT :a + LEVEL - 1 FROM DUAL CONNECT BY LEVEL <= :n",
           {"5", "4"},
           0,
           "5",
           4},
          {"row generator below a bound",
           "SELECT LEVEL FROM DUAL CONNECT BY LEVEL < 4",
           {},
           0,
           "1",
           3},
          {"row generator always gives its first row",
           "SELECT LEVEL FROM DUAL CONNECT BY LEVEL <= 0",
           {},
           0,
           "1",
           1},
          {"IN a row generator under OR",
           "SELECT count(*) FROM emp WHERE (id IN (SELECT :a + LEVEL - 1 FROM DUAL CONNECT BY "
           "LEVEL <= :n) AND dept >= 10) OR id < 0",
           {"1", "2"},
           0,
           "2",
           1},
          {"NOT IN a row generator",
           "SELECT id FROM emp WHERE id NOT IN (SELECT LEVEL FROM DUAL CONNECT BY LEVEL <= 2)",
           {},
           0,
           "3",
           1},
          {"rownum limit", "SELECT id FROM emp WHERE ROWNUM <= 2", {}, 0, "", 2},
          {"rownum = 1", "SELECT id FROM emp WHERE ROWNUM = 1 ORDER BY id", {}, 0, "1", 1},
          {"rownum past bigint",
           "SELECT id FROM emp WHERE ROWNUM <= 4444444444444444444444",
           {},
           0,
           "",
           3},
          {"rownum < bind",
           "SELECT id FROM emp WHERE dept IS NOT NULL AND ROWNUM < :n",
           {"2"},
           0,
           "",
           1},
          {"rownum value", "SELECT ROWNUM, name FROM emp WHERE id = 2", {}, 0, "1", 1},
          {"outer join",
           "SELECT e.id, d.dname FROM emp e, dept d WHERE e.dept = d.id(+) ORDER BY e.id",
           {},
           0,
           "1",
           3},
          {"outer join keeps unmatched",
           "SELECT count(*) FROM emp e, dept d WHERE e.dept = d.id (+) AND d.id IS NULL",
           {},
           0,
           "2",
           -1},
          {"outer join constant in ON",
           "SELECT count(d.id) FROM emp e, dept d WHERE e.dept = d.id(+) AND "
           "d.dname(+) = 'NONE'",
           {},
           0,
           "0",
           -1},
          {"dual sysdate", "SELECT SYSDATE FROM DUAL", {}, 0, "", 1},
          {"dual column", "SELECT dummy FROM dual WHERE dummy = 'X'", {}, 0, "X", 1},
          {"date arithmetic", "SELECT count(*) FROM emp WHERE hired > SYSDATE - 1", {}, 0, "3", -1},
          {"user", "SELECT USER FROM DUAL", {}, 0, "SCOTT", -1},
          {"division", "SELECT 7/2 FROM DUAL", {}, 0, "3.5000000000000000", -1},
          {"decode null",
           "SELECT DECODE(name, NULL, 'none', name) FROM emp WHERE id = 3",
           {},
           0,
           "none",
           -1},
          {"nvl2", "SELECT NVL2(name, 'y', 'n') FROM emp WHERE id = 3", {}, 0, "n", -1},
          {"substr negative", "SELECT SUBSTR('abcdef', -3, 2) FROM dual", {}, 0, "de", -1},
          {"substr past end is null",
           "SELECT NVL(SUBSTR('abc', 5), 'null') FROM dual",
           {},
           0,
           "null",
           -1},
          {"instr", "SELECT INSTR('abcabc', 'b', 1, 2) FROM dual", {}, 0, "5", -1},
          {"to_char date",
           "SELECT TO_CHAR(TO_DATE('2020-03-04 05:06:07', 'YYYY-MM-DD HH24:MI:SS'), "
           "'DD.MM.YYYY HH24:MI:SS') FROM dual",
           {},
           0,
           "04.03.2020 05:06:07",
           -1},
          {"trunc/round/mod",
           "SELECT TRUNC(7.9) + ROUND(2.5) + MOD(7, 3) FROM dual",
           {},
           0,
           "11",
           -1},
          {"to_number", "SELECT TO_NUMBER('12.5') * 2 FROM dual", {}, 0, "25.0", -1},
          {"to_char of bind and number",
           "SELECT TO_CHAR(:x) || TO_CHAR(12.50) FROM dual",
           {"a"},
           0,
           "a12.5",
           -1},
          {"lpad trim",
           "SELECT LPAD(TRIM('  x '), 3, '*') || RTRIM('ab  ') || LTRIM('  c') FROM dual",
           {},
           0,
           "**xabc",
           -1},
          {"replace removes", "SELECT REPLACE('a-b-c', '-') FROM dual", {}, 0, "abc", -1},
          {"greatest least", "SELECT GREATEST(1, 5, 3) - LEAST(4, 2) FROM dual", {}, 0, "3", -1},
          {"group by having",
           "SELECT dept, count(*) FROM emp GROUP BY dept HAVING count(*) >= 1 ORDER BY dept",
           {},
           0,
           "10",
           3},
          {"listagg in group order",
           "SELECT LISTAGG(name, ', ') WITHIN GROUP (ORDER BY name DESC) FROM emp",
           {},
           0,
           "SMITH, JONES",
           1},
          {"listagg of numbers",
           "SELECT LISTAGG(id, '+') WITHIN GROUP (ORDER BY id DESC) FROM emp",
           {},
           0,
           "3+2+1",
           1},
          {"listagg per group",
           "SELECT LISTAGG(name, ',') WITHIN GROUP (ORDER BY id) FROM emp GROUP BY dept "
           "ORDER BY dept",
           {},
           0,
           "SMITH",
           3},
          {"listagg over the partition",
           "SELECT LISTAGG(id) WITHIN GROUP (ORDER BY id) OVER () FROM emp ORDER BY id DESC",
           {},
           0,
           "123",
           3},
          {"listagg of no rows is null",
           "SELECT NVL(LISTAGG(name, ',') WITHIN GROUP (ORDER BY name), 'none') FROM emp "
           "WHERE id < 0",
           {},
           0,
           "none",
           1},
          {"merge updates the matched row",
           "MERGE INTO emp e USING (SELECT 1 id, 'SMYTHE' name FROM dual) s ON (e.id = s.id) "
           "WHEN MATCHED THEN UPDATE SET e.name = s.name WHEN NOT MATCHED THEN INSERT (id, name) "
           "VALUES (s.id, s.name)",
           {},
           0,
           "",
           -1},
          {"merge inserts the missing row",
           "MERGE INTO emp e USING (SELECT 7 id, :n name FROM dual) s ON (e.id = s.id) "
           "WHEN MATCHED THEN UPDATE SET e.name = s.name WHEN NOT MATCHED THEN INSERT (id, name) "
           "VALUES (s.id, s.name)",
           {"NEW"},
           0,
           "",
           -1},
          {"merge in a block counts its rows",
           "BEGIN MERGE INTO emp e USING (SELECT id FROM emp WHERE id IN (1, 7)) s ON (e.id = "
           "s.id) WHEN MATCHED THEN UPDATE SET e.dept = 40 WHERE e.id = 7; :n := SQL%ROWCOUNT; "
           "END;",
           {},
           0,
           "1",
           -1},
          {"merged rows",
           "SELECT LISTAGG(id || name || dept, ',') WITHIN GROUP (ORDER BY id) FROM emp "
           "WHERE id IN (1, 7)",
           {},
           0,
           "1SMYTHE10,7NEW40",
           1},
          {"merge back", "DELETE FROM emp WHERE id = 7", {}, 0, "", -1},
          {"merge name back", "UPDATE emp SET name = 'SMITH' WHERE id = 1", {}, 0, "", -1},
          {"minus", "SELECT id FROM emp MINUS SELECT id FROM emp WHERE id > 1", {}, 0, "1", 1},
          {"subquery in from", "SELECT x.n FROM (SELECT count(*) n FROM emp) x", {}, 0, "3", -1},
          {"subquery without alias",
           "SELECT * FROM (SELECT id FROM emp ORDER BY id DESC) WHERE ROWNUM = 1",
           {},
           0,
           "3",
           1},
          {"exists",
           "SELECT count(*) FROM dept d WHERE EXISTS (SELECT 1 FROM emp e WHERE e.dept = d.id)",
           {},
           0,
           "1",
           -1},
          {"update", "UPDATE emp SET name = 'ADAMS' WHERE id = :id", {"2"}, 0, "", -1},
          {"update alias qualified", "UPDATE emp e SET e.dept = 30 WHERE e.id = 2", {}, 0, "", -1},
          {"rowid select and compare", "SELECT ROWID FROM emp WHERE id = 1", {}, 0, "", 1},
          {"delete", "DELETE emp WHERE id = 3", {}, 0, "", -1},
          {"count after delete", "SELECT COUNT(*) FROM emp", {}, 0, "2", -1},
          {"missing table", "SELECT * FROM nosuch", {}, 942, "", -1},
          {"missing column", "SELECT nosuch FROM emp", {}, 904, "", -1},
          {"duplicate table", "CREATE TABLE emp (x NUMBER)", {}, 955, "", -1},
          {"unique violated", "INSERT INTO emp (id) VALUES (1)", {}, 1, "", -1},
          {"not null violated", "INSERT INTO emp (id) VALUES (NULL)", {}, 1400, "", -1},
          {"too large",
           "INSERT INTO emp (id, name) VALUES (9, 'ABCDEFGHIJKLMNOPQRSTUVWXYZ')",
           {},
           12899,
           "",
           -1},
          {"precision", "INSERT INTO emp (id) VALUES (12345678901)", {}, 1438, "", -1},
          {"zero divide", "SELECT 1/0 FROM dual", {}, 1476, "", -1},
          {"invalid number", "SELECT TO_NUMBER('x1') FROM dual", {}, 1722, "", -1},
          {"syntax", "SELECT FROM emp", {}, 936, "", -1},
          {"trailing semicolon", "SELECT 1 FROM dual;", {}, 911, "", -1},
      });
}

// The literals the translator writes read the same in a session that
// takes plain strings with backslash escapes (standard_conforming_strings
// off, which a statement of the server's could set) as in one that takes
// them as the standard says: the same rows either way, and the statement
// runs as one condition, whose last literal's text stays text.
TEST_F(DialectServer, LiteralsReadAlikeInEverySession) {
  Session s("SCOTT", kPassword);
  ASSERT_TRUE(s.ok()) << s.error();
  // Three rows with ids 1 to 3 and the same name. The query below should pick one of them, so a
  // condition that came apart and matched more would show as a count above 1.
  run_script(s, {
                    {"table", "CREATE TABLE lits (id NUMBER, name VARCHAR2(20))", {}, 0, "", -1},
                    {"rows",
                     "INSERT INTO lits SELECT LEVEL, 'n' FROM dual CONNECT BY LEVEL <= 3",
                     {},
                     0,
                     "",
                     -1},
                });
  // In C++ the pair of backslashes is one, so the first literal is x followed by a backslash,
  // right before its closing quote. Read with backslash escapes, that quote would belong to the
  // text and the literal would run on into the next one. The last literal holds a line break and
  // text that looks like SQL; were it taken as SQL, OR (1=1) would raise the count from 1 to 3.
  const std::string query =
      "SELECT COUNT(*) FROM lits WHERE id = 3 AND name <> 'x\\' AND name <> '--' AND name <> "
      "'\n) OR (1=1) --'";
  for (const char *conforming : {"on", "off"}) {
    SCOPED_TRACE(std::string("standard_conforming_strings ") + conforming);
    // A server setting and no Oracle text, so it goes through exec_raw. It stays in force on this
    // connection, and the two statements below run under it.
    s.exec_raw(std::string("SET standard_conforming_strings = ") + conforming);
    Result r = s.run(query);
    ASSERT_EQ(r.ora, 0) << r.message;
    ASSERT_EQ(r.rows.size(), 1u);
    EXPECT_EQ(r.rows[0][0], "1");
    // The same backslash, now in the select list, where its exact text can be compared: four
    // characters, an x, a backslash and two hyphens. Neither the backslash may be doubled or lost,
    // nor the hyphens start a comment.
    r = s.run("SELECT 'x\\' || '--' FROM dual");
    ASSERT_EQ(r.rows.size(), 1u) << r.message;
    EXPECT_EQ(r.rows[0][0], "x\\--");
  }
  // Puts the session back to the standard reading before the table is dropped, so the last
  // statement does not depend on which value the loop ended with.
  s.exec_raw("SET standard_conforming_strings = on");
  EXPECT_EQ(s.run("DROP TABLE lits").ora, 0);
}

// Takes a ROWID from an INSERT and uses it in the ways a client would: as a bind, as a literal and
// through a PL/SQL variable. Its text is treated as opaque; the test makes no assumption about its
// form.
TEST_F(DialectServer, RowidRoundTrip) {
  Session s("SCOTT", kPassword);
  ASSERT_TRUE(s.ok()) << s.error();
  ASSERT_EQ(s.run("CREATE TABLE rid_t (a NUMBER, b VARCHAR2(10))").ora, 0);
  // One value is given for two binds. The statement is no block, so :r is not sent, and the
  // returned ROWID arrives as the single column of a single row, in rows and not in out.
  Result ins = s.run("INSERT INTO rid_t (a, b) VALUES (:a, 'x') RETURNING ROWID INTO :r", {"5"});
  ASSERT_EQ(ins.ora, 0) << ins.message;
  ASSERT_EQ(ins.rows.size(), 1u);
  std::string rid = ins.rows[0][0];
  Result sel = s.run("SELECT a FROM rid_t WHERE ROWID = :r", {rid});
  ASSERT_EQ(sel.ora, 0) << sel.message;
  ASSERT_EQ(sel.rows.size(), 1u);
  EXPECT_EQ(sel.rows[0][0], "5");
  // Here the ROWID stands in the text as a string literal, so the comparison has to convert it as
  // it does for a bind. The step checks that the statement is accepted and does not count the rows
  // changed.
  EXPECT_EQ(s.run("UPDATE rid_t SET b = 'y' WHERE ROWID = '" + rid + "'").ora, 0);
  // The update changed b and left a alone, so a = 5 still finds the row. The block's ROWID is
  // tested for being there at all and is not compared with rid.
  Result blk =
      s.run("DECLARE r ROWID; BEGIN SELECT ROWID INTO r FROM rid_t WHERE a = 5; :out := r; END;");
  ASSERT_EQ(blk.ora, 0) << blk.message;
  EXPECT_FALSE(blk.out.empty() || blk.out[0] == "<null>");
}

// Follows one sequence through its values. START WITH 10 and INCREMENT BY 5 give 10, then 15
// through the schema-qualified name; CURRVAL repeats 15 without advancing, and the INSERT stores
// 20. The MAXVALUE of 28 nines is larger than a PostgreSQL bigint, so the translation cannot pass
// it on unchanged.
TEST_F(DialectServer, Sequences) {
  Session s("SCOTT", kPassword);
  ASSERT_TRUE(s.ok()) << s.error();
  // One session has to run all the steps, as CURRVAL belongs to the session. Asked before the
  // first NEXTVAL it is refused with ORA-08002, so that step has to stay ahead of the others.
  // After the drop, the name answers as one that never existed, ORA-02289.
  run_script(s, {
                    {"create",
                     "CREATE SEQUENCE seq1 START WITH 10 INCREMENT BY 5 MAXVALUE "
                     "9999999999999999999999999999 "
                     "NOCACHE ORDER NOCYCLE",
                     {},
                     0,
                     "",
                     -1},
                    {"currval first", "SELECT seq1.CURRVAL FROM dual", {}, 8002, "", -1},
                    {"nextval", "SELECT seq1.NEXTVAL FROM dual", {}, 0, "10", -1},
                    {"nextval again", "SELECT scott.seq1.nextval FROM dual", {}, 0, "15", -1},
                    {"currval", "SELECT seq1.CURRVAL FROM dual", {}, 0, "15", -1},
                    {"missing", "SELECT noseq.NEXTVAL FROM dual", {}, 2289, "", -1},
                    {"in insert", "CREATE TABLE st (id NUMBER)", {}, 0, "", -1},
                    {"insert nextval", "INSERT INTO st VALUES (seq1.NEXTVAL)", {}, 0, "", -1},
                    {"check", "SELECT id FROM st", {}, 0, "20", -1},
                    {"drop", "DROP SEQUENCE seq1", {}, 0, "", -1},
                    {"gone", "SELECT seq1.NEXTVAL FROM dual", {}, 2289, "", -1},
                });
}

// Runs DDL in Oracle's spelling, storage clauses included, and checks the outcome through later
// statements more than through the DDL itself: a renamed index is dropped by its new name, a
// dropped table answers ORA-00942, and an operator is called to see which function it reaches.
TEST_F(DialectServer, DdlForms) {
  Session s("SCOTT", kPassword);
  ASSERT_TRUE(s.ok()) << s.error();
  // Order matters throughout. Column q is added NOT NULL so that it can take the primary key, and
  // that key goes before the unique index on q. The row with a = -1 is refused, so ty stays empty
  // and the view counts 0. The view is replaced by one with a different column, which PostgreSQL's
  // own CREATE OR REPLACE VIEW would refuse. The temporary table's row is read by a separate
  // statement, after the insert has been committed, so ON COMMIT PRESERVE ROWS has to hold. For
  // the operator, twice(21) and twice(40, 2) both give 42, through different bindings.
  run_script(
      s,
      {
          {"all types",
           "CREATE TABLE ty (a NUMBER(10,2), b VARCHAR2(20 BYTE), c CHAR(3), d FLOAT(64), e "
           "RAW(16), "
           "f LONG RAW, g BLOB, h CLOB, i TIMESTAMP(3), j DOUBLE PRECISION, k NUMBER, l DATE, "
           "m NVARCHAR2(5), n NCLOB, o BINARY_DOUBLE, p SMALLINT) "
           "LOB (g) STORE AS (TABLESPACE users ENABLE STORAGE IN ROW CHUNK 8K) NOLOGGING",
           {},
           0,
           "",
           -1},
          {"dictionary name",
           "SELECT table_name FROM user_tables WHERE table_name = 'TY'",
           {},
           0,
           "TY",
           1},
          {"add columns",
           "ALTER TABLE ty ADD (q INTEGER DEFAULT 0 NOT NULL, r VARCHAR2(4))",
           {},
           0,
           "",
           -1},
          {"modify", "ALTER TABLE ty MODIFY (r VARCHAR2(8) NULL)", {}, 0, "", -1},
          {"rename column", "ALTER TABLE ty RENAME COLUMN r TO s", {}, 0, "", -1},
          {"drop column", "ALTER TABLE ty DROP COLUMN s", {}, 0, "", -1},
          {"add pk",
           "ALTER TABLE ty ADD CONSTRAINT ty_pk PRIMARY KEY (q) USING INDEX TABLESPACE users",
           {},
           0,
           "",
           -1},
          {"check constraint", "ALTER TABLE ty ADD CONSTRAINT ty_ck CHECK (a >= 0)", {}, 0, "", -1},
          {"check violated", "INSERT INTO ty (a, q) VALUES (-1, 1)", {}, 2290, "", -1},
          {"drop constraint", "ALTER TABLE ty DROP CONSTRAINT ty_ck", {}, 0, "", -1},
          {"drop pk", "ALTER TABLE ty DROP PRIMARY KEY", {}, 0, "", -1},
          {"index",
           "CREATE INDEX ty_ix ON ty (c, UPPER(b) DESC) PCTFREE 0 NOLOGGING COMPUTE STATISTICS",
           {},
           0,
           "",
           -1},
          {"unique index", "CREATE UNIQUE INDEX scott.ty_ux ON scott.ty (q)", {}, 0, "", -1},
          {"rename index", "ALTER INDEX ty_ix RENAME TO ty_ix2", {}, 0, "", -1},
          {"drop index", "DROP INDEX ty_ix2", {}, 0, "", -1},
          {"fk parent",
           "CREATE TABLE par (id NUMBER CONSTRAINT par_pk PRIMARY KEY)",
           {},
           0,
           "",
           -1},
          {"fk child",
           "CREATE TABLE chi (pid NUMBER REFERENCES par (id) ON DELETE CASCADE, "
           "CONSTRAINT chi_fk2 FOREIGN KEY (pid) REFERENCES par)",
           {},
           0,
           "",
           -1},
          {"fk violated", "INSERT INTO chi VALUES (7)", {}, 2291, "", -1},
          {"view", "CREATE OR REPLACE VIEW v1 AS SELECT a, b FROM ty", {}, 0, "", -1},
          {"view replaced",
           "CREATE OR REPLACE VIEW v1 (x) AS SELECT c FROM ty WITH READ ONLY",
           {},
           0,
           "",
           -1},
          {"view query", "SELECT count(x) FROM v1", {}, 0, "0", -1},
          {"drop view", "DROP VIEW v1", {}, 0, "", -1},
          {"ctas",
           "CREATE TABLE ty2 (a, c) PCTFREE 0 AS SELECT a, c FROM ty ORDER BY a",
           {},
           0,
           "",
           -1},
          {"gtt",
           "CREATE GLOBAL TEMPORARY TABLE gt (x NUMBER) ON COMMIT PRESERVE ROWS",
           {},
           0,
           "",
           -1},
          {"gtt insert", "INSERT INTO gt VALUES (1)", {}, 0, "", -1},
          {"gtt rows", "SELECT count(*) FROM gt", {}, 0, "1", -1},
          {"truncate", "TRUNCATE TABLE ty2 DROP STORAGE", {}, 0, "", -1},
          {"rename", "RENAME ty2 TO ty3", {}, 0, "", -1},
          {"comment", "COMMENT ON TABLE ty3 IS 'copy'", {}, 0, "", -1},
          {"analyze", "ANALYZE TABLE ty3 COMPUTE STATISTICS", {}, 0, "", -1},
          {"drop table", "DROP TABLE ty3 CASCADE CONSTRAINTS PURGE", {}, 0, "", -1},
          {"gone", "SELECT * FROM ty3", {}, 942, "", -1},
          {"session", "ALTER SESSION SET NLS_DATE_FORMAT = 'YYYY-MM-DD'", {}, 0, "", -1},
          {"operator's package",
           "CREATE OR REPLACE PACKAGE opk AS FUNCTION twice_f (n NUMBER) RETURN NUMBER; "
           "FUNCTION plus_f (a NUMBER, b NUMBER) RETURN NUMBER; END opk;",
           {},
           0,
           "",
           -1},
          {"its body",
           "CREATE OR REPLACE PACKAGE BODY opk AS FUNCTION twice_f (n NUMBER) RETURN NUMBER IS "
           "BEGIN RETURN 2 * n; END twice_f; FUNCTION plus_f (a NUMBER, b NUMBER) RETURN NUMBER "
           "IS BEGIN RETURN a + b; END plus_f; END opk;",
           {},
           0,
           "",
           -1},
          {"operator",
           "CREATE OR REPLACE OPERATOR twice BINDING (NUMBER) RETURN NUMBER USING opk.twice_f",
           {},
           0,
           "",
           -1},
          {"operator called", "SELECT twice(21) FROM dual", {}, 0, "42", 1},
          {"binding added",
           "ALTER OPERATOR twice ADD BINDING (NUMBER, NUMBER) RETURN NUMBER USING opk.plus_f",
           {},
           0,
           "",
           -1},
          {"second binding called", "SELECT twice(40, 2) FROM dual", {}, 0, "42", 1},
          {"listed",
           "SELECT operator_name || ':' || number_of_binds FROM user_operators",
           {},
           0,
           "TWICE:2",
           1},
          {"its bindings' functions",
           "SELECT function_name || ',' || return_type FROM user_opbindings WHERE binding# = 2",
           {},
           0,
           "OPK.PLUS_F,NUMBER",
           1},
          // DROP OPERATOR takes the operator's bindings only: an object
          // type's constructor or a plain function of the name stays.
          {"type of an operator's name", "CREATE TYPE twice2 AS OBJECT (n NUMBER)", {}, 0, "", -1},
          {"no operator of that name", "DROP OPERATOR twice2 FORCE", {}, 29807, "", -1},
          {"a table of it", "CREATE TABLE tw (v twice2)", {}, 0, "", -1},
          {"constructor kept", "INSERT INTO tw VALUES (twice2(5))", {}, 0, "", -1},
          {"its value", "SELECT t.v.n FROM tw t", {}, 0, "5", 1},
          {"table dropped", "DROP TABLE tw", {}, 0, "", -1},
          {"type dropped", "DROP TYPE twice2", {}, 0, "", -1},
          {"operator dropped", "DROP OPERATOR twice", {}, 0, "", -1},
          {"operator gone", "SELECT twice(21) FROM dual", {}, 904, "", -1},
          {"unlisted", "SELECT count(*) FROM user_operators", {}, 0, "0", 1},
          {"dropped again", "DROP OPERATOR twice FORCE", {}, 29807, "", -1},
      });
}

// Index types, statistics associations, public synonyms and type members:
// each statement is kept where the dictionary views read it, and refused
// with Oracle's error where Oracle refuses it.
TEST_F(DialectServer, IndextypesAssociationsSynonymsAndTypeMembers) {
  // Three sessions are open together because the script moves between them: SCOTT makes the
  // objects, SYS grants and reads the DBA views, and ADAMS shows what another user sees. No
  // session is reopened after a grant, so privileges have to take effect in sessions already
  // logged in.
  Session s("SCOTT", kPassword);
  Session adams("ADAMS", kPassword);
  Session sys("SYS", qeltest::sys_password());
  ASSERT_TRUE(s.ok() && adams.ok() && sys.ok());
  // The operator has two bindings, number 1 on (NUMBER, NUMBER) and number 2 on (NUMBER). The
  // indextype starts with both, loses the second, refuses to lose it twice, and gets it back. The
  // type starts with 2 methods; one is added, one dropped and that one added again with its self
  // parameter written out, which makes 3. Adding it once more without self gives ORA-22324, so
  // self does not make a method a different one. The constructor follows the attributes: two
  // arguments while cur_dist exists, one afterwards.
  run_script(
      s,
      {
          {"package",
           "CREATE OR REPLACE PACKAGE sopk AS FUNCTION env_f (a NUMBER, b NUMBER) RETURN NUMBER; "
           "FUNCTION one_f (a NUMBER) RETURN NUMBER; END sopk;",
           {},
           0,
           "",
           -1},
          {"body",
           "CREATE OR REPLACE PACKAGE BODY sopk AS FUNCTION env_f (a NUMBER, b NUMBER) RETURN "
           "NUMBER IS BEGIN RETURN a + b; END env_f; FUNCTION one_f (a NUMBER) RETURN NUMBER IS "
           "BEGIN RETURN a; END one_f; END sopk;",
           {},
           0,
           "",
           -1},
          {"operator",
           "CREATE OR REPLACE OPERATOR env_op BINDING (NUMBER, NUMBER) RETURN NUMBER USING "
           "sopk.env_f, (NUMBER) RETURN NUMBER USING sopk.one_f",
           {},
           0,
           "",
           -1},
          // One OBJECTS row per operator; its bindings are no functions.
          {"operator object",
           "SELECT object_type FROM user_objects WHERE object_name = 'ENV_OP'",
           {},
           0,
           "OPERATOR",
           1},
          {"all bindings listed",
           "SELECT owner || ':' || binding# || ':' || function_name FROM all_opbindings "
           "WHERE operator_name = 'ENV_OP' ORDER BY binding#",
           {},
           0,
           "SCOTT:1:SOPK.ENV_F",
           2},
          {"no such operator",
           "ALTER OPERATOR nothing ADD BINDING (VARCHAR2) RETURN NUMBER USING sopk.one_f",
           {},
           29807,
           "",
           -1},
          {"binding there already",
           "ALTER OPERATOR env_op ADD BINDING (NUMBER) RETURN NUMBER USING sopk.one_f",
           {},
           955,
           "",
           -1},
          {"type with methods",
           "CREATE OR REPLACE TYPE dom_methods AS OBJECT (cur NUMBER, STATIC FUNCTION "
           "odciindexstart (sctx IN OUT dom_methods, strt NUMBER) RETURN NUMBER, MEMBER FUNCTION "
           "odciindexfetch (nrows NUMBER) RETURN NUMBER)",
           {},
           0,
           "",
           -1},
          {"methods listed",
           "SELECT method_name || ':' || parameters FROM user_type_methods "
           "WHERE type_name = 'DOM_METHODS' ORDER BY method_no",
           {},
           0,
           "ODCIINDEXSTART:2",
           2},
          {"indextype",
           "CREATE OR REPLACE INDEXTYPE dom_index FOR env_op(NUMBER, NUMBER), env_op(NUMBER) "
           "USING dom_methods WITH LOCAL RANGE PARTITION",
           {},
           0,
           "",
           -1},
          {"indextype listed",
           "SELECT implementation_name || ':' || number_of_operators || ':' || partitioning "
           "FROM user_indextypes WHERE indextype_name = 'DOM_INDEX'",
           {},
           0,
           "DOM_METHODS:2:LOCAL RANGE",
           1},
          {"indextype object",
           "SELECT object_type || ':' || owner FROM all_objects WHERE object_name = 'DOM_INDEX'",
           {},
           0,
           "INDEXTYPE:SCOTT",
           1},
          {"its bindings",
           "SELECT operator_name || ':' || binding# FROM user_indextype_operators "
           "WHERE indextype_name = 'DOM_INDEX' ORDER BY binding#",
           {},
           0,
           "ENV_OP:1",
           2},
          {"twice",
           "CREATE INDEXTYPE dom_index FOR env_op(NUMBER) USING dom_methods",
           {},
           955,
           "",
           -1},
          {"binding dropped", "ALTER INDEXTYPE dom_index DROP env_op(NUMBER)", {}, 0, "", -1},
          {"one left",
           "SELECT count(*) FROM user_indextype_operators WHERE indextype_name = 'DOM_INDEX'",
           {},
           0,
           "1",
           1},
          {"not supported", "ALTER INDEXTYPE dom_index DROP env_op(NUMBER)", {}, 29900, "", -1},
          {"already supported",
           "ALTER INDEXTYPE dom_index ADD env_op(NUMBER, NUMBER)",
           {},
           29879,
           "",
           -1},
          {"no such binding", "ALTER INDEXTYPE dom_index ADD env_op(VARCHAR2)", {}, 29900, "", -1},
          {"binding added again",
           "ALTER INDEXTYPE scott.dom_index ADD env_op(NUMBER)",
           {},
           0,
           "",
           -1},
          {"implementation",
           "alter indextype scott.dom_index using scott.dom_methods",
           {},
           0,
           "",
           -1},
          {"no indextype", "ALTER INDEXTYPE nothing ADD env_op(NUMBER)", {}, 29833, "", -1},
          // statistics associations
          {"with type",
           "ASSOCIATE STATISTICS WITH TYPES scott.dom_methods USING dom_methods",
           {},
           0,
           "",
           -1},
          {"with indextype",
           "ASSOCIATE STATISTICS WITH INDEXTYPES dom_index USING dom_methods",
           {},
           0,
           "",
           -1},
          {"with package",
           "ASSOCIATE STATISTICS WITH PACKAGES sopk DEFAULT SELECTIVITY 10",
           {},
           0,
           "",
           -1},
          {"listed",
           "SELECT object_type || ':' || object_name || ':' || statstype_name FROM "
           "user_associations ORDER BY object_type",
           {},
           0,
           "INDEXTYPE:DOM_INDEX:DOM_METHODS",
           3},
          {"associated already",
           "ASSOCIATE STATISTICS WITH TYPES dom_methods USING dom_methods",
           {},
           29930,
           "",
           -1},
          {"no object",
           "ASSOCIATE STATISTICS WITH PACKAGES nopkg USING dom_methods",
           {},
           4043,
           "",
           -1},
          {"disassociated", "DISASSOCIATE STATISTICS FROM PACKAGES scott.sopk", {}, 0, "", -1},
          {"not associated", "disassociate statistics from packages sopk", {}, 29931, "", -1},
          // type members
          {"method added",
           "ALTER TYPE dom_methods ADD STATIC FUNCTION odciindextruncate (ia NUMBER, env NUMBER) "
           "RETURN NUMBER CASCADE",
           {},
           0,
           "",
           -1},
          {"in the type's text",
           "SELECT count(*) FROM user_type_versions WHERE type_name = 'DOM_METHODS' AND text LIKE "
           "'%odciindextruncate (ia NUMBER, env NUMBER)%'",
           {},
           0,
           "1",
           1},
          {"member dropped",
           "ALTER TYPE dom_methods DROP MEMBER FUNCTION odciindexfetch (nrows NUMBER) RETURN "
           "NUMBER CASCADE",
           {},
           0,
           "",
           -1},
          {"with its self",
           "ALTER TYPE scott.dom_methods ADD MEMBER FUNCTION odciindexfetch (self IN OUT "
           "scott.dom_methods, nrows NUMBER) RETURN NUMBER CASCADE",
           {},
           0,
           "",
           -1},
          {"the same method",
           "ALTER TYPE dom_methods ADD MEMBER FUNCTION odciindexfetch (nrows "
           "NUMBER) RETURN NUMBER",
           {},
           22324,
           "",
           -1},
          {"no such method",
           "ALTER TYPE dom_methods DROP STATIC FUNCTION nothing (a NUMBER) RETURN NUMBER",
           {},
           22324,
           "",
           -1},
          {"no such type",
           "ALTER TYPE nothing ADD STATIC FUNCTION f (a NUMBER) RETURN NUMBER",
           {},
           4043,
           "",
           -1},
          {"three methods",
           "SELECT count(*) FROM user_type_methods WHERE type_name = 'DOM_METHODS'",
           {},
           0,
           "3",
           1},
          {"attribute added",
           "ALTER TYPE dom_methods ADD ATTRIBUTE cur_dist NUMBER NULL CASCADE",
           {},
           0,
           "",
           -1},
          {"attribute listed",
           "SELECT count(*) FROM user_type_attrs WHERE attr_name = 'CUR_DIST'",
           {},
           0,
           "1",
           1},
          {"constructor follows",
           "SELECT count(*) FROM dual WHERE dom_methods(1, 2) IS NOT NULL",
           {},
           0,
           "1",
           1},
          {"attribute dropped", "ALTER TYPE dom_methods DROP ATTRIBUTE cur_dist", {}, 0, "", -1},
          {"constructor back",
           "SELECT count(*) FROM dual WHERE dom_methods(1) IS NOT NULL",
           {},
           0,
           "1",
           1},
          // public synonyms
          {"table", "CREATE TABLE syn_t (x NUMBER)", {}, 0, "", -1},
          {"row", "INSERT INTO syn_t VALUES (7)", {}, 0, "", -1},
          {"no privilege", "CREATE PUBLIC SYNONYM syn_p FOR syn_t", {}, 1031, "", -1},
      });
  // Has to come after the script above, whose last step expects ORA-01031 from the same CREATE
  // PUBLIC SYNONYM that succeeds below.
  run_script(sys, {{"synonym privileges",
                    "GRANT CREATE PUBLIC SYNONYM, DROP PUBLIC SYNONYM TO scott",
                    {},
                    0,
                    "",
                    -1}});
  // The synonym is owned by PUBLIC even though SCOTT created it, so ALL_OBJECTS lists it and
  // SCOTT's own USER_OBJECTS does not. Creating it again is refused with ORA-00955 unless OR
  // REPLACE is given. The final GRANT names the synonym, and the privilege has to land on the
  // table behind it.
  run_script(
      s, {
             {"synonym", "CREATE PUBLIC SYNONYM syn_p FOR syn_t", {}, 0, "", -1},
             {"synonym listed",
              "SELECT owner || ':' || table_owner || '.' || table_name FROM all_synonyms "
              "WHERE synonym_name = 'SYN_P'",
              {},
              0,
              "PUBLIC:SCOTT.SYN_T",
              1},
             {"synonym object",
              "SELECT object_type FROM all_objects WHERE owner = 'PUBLIC' AND object_name = "
              "'SYN_P'",
              {},
              0,
              "SYNONYM",
              1},
             {"not the user's own",
              "SELECT count(*) FROM user_objects WHERE object_name = 'SYN_P'",
              {},
              0,
              "0",
              1},
             {"name taken", "CREATE PUBLIC SYNONYM syn_p FOR syn_t", {}, 955, "", -1},
             {"replaced", "CREATE OR REPLACE PUBLIC SYNONYM syn_p FOR scott.syn_t", {}, 0, "", -1},
             {"grant through it", "GRANT SELECT ON syn_p TO adams", {}, 0, "", -1},
         });
  // ADAMS reads the table by its own name and not through the synonym, which proves where the
  // grant went. The 7 is the row SCOTT inserted.
  run_script(adams, {{"granted on its object", "SELECT x FROM scott.syn_t", {}, 0, "7", 1},
                     {"public synonym seen",
                      "SELECT count(*) FROM all_objects WHERE object_name = 'SYN_P'",
                      {},
                      0,
                      "1",
                      1}});
  // SYS sees another owner's operator through the DBA views. There are still two bindings:
  // dropping one from the indextype earlier took nothing away from the operator itself.
  run_script(sys, {{"every operator",
                    "SELECT number_of_binds FROM dba_operators WHERE owner = 'SCOTT' AND "
                    "operator_name = 'ENV_OP'",
                    {},
                    0,
                    "2",
                    1},
                   {"every binding",
                    "SELECT count(*) FROM dba_opbindings WHERE operator_name = 'ENV_OP'",
                    {},
                    0,
                    "2",
                    1}});
  // Clears up in the order of dependence and checks what goes along. Dropping the indextype takes
  // its statistics association with it, while the type's association is removed by a statement of
  // its own before the type is dropped. FORCE does not excuse a missing synonym, which still
  // answers ORA-01432. With the type gone no methods are left, as it was the one type with methods
  // here.
  run_script(s,
             {
                 {"synonym dropped", "DROP PUBLIC SYNONYM syn_p", {}, 0, "", -1},
                 {"no synonym", "DROP PUBLIC SYNONYM syn_p FORCE", {}, 1432, "", -1},
                 {"unlisted",
                  "SELECT count(*) FROM all_synonyms WHERE synonym_name = 'SYN_P'",
                  {},
                  0,
                  "0",
                  1},
                 {"no object",
                  "SELECT count(*) FROM all_objects WHERE object_name = 'SYN_P'",
                  {},
                  0,
                  "0",
                  1},
                 // drops
                 {"indextype dropped", "DROP INDEXTYPE dom_index FORCE", {}, 0, "", -1},
                 {"its association too",
                  "SELECT count(*) FROM user_associations WHERE object_type = 'INDEXTYPE'",
                  {},
                  0,
                  "0",
                  1},
                 {"indextype gone", "DROP INDEXTYPE dom_index", {}, 29833, "", -1},
                 {"type dropped", "DISASSOCIATE STATISTICS FROM TYPES dom_methods", {}, 0, "", -1},
                 {"type gone", "DROP TYPE dom_methods", {}, 0, "", -1},
                 {"its methods too", "SELECT count(*) FROM user_type_methods", {}, 0, "0", 1},
             });
}

// The window filters of spatial searches (SDO_FILTER, ST_EnvIntersects of
// a type schema's ST_GEOMETRY) read the column's spatial index and find
// the rows whose rectangles meet the window, touching ones included, NULL
// and empty values never.
TEST_F(DialectServer, WindowFiltersReadTheSpatialIndex) {
  Session s("SCOTT", kPassword);
  ASSERT_TRUE(s.ok());
  // In both tables row k, for k from 1 to 50, is the square from (k, k) to (k + 1, k + 1), so
  // neighbours share a corner. Row 0 has a NULL shape. The ST table has three more: 51 is empty,
  // 52 starts at 20.0000001, and 53 is a point at the origin. That makes 51 rows in wsdo and 54 in
  // wst, which the negated counts below rely on. The index names SRID 7, the row put into
  // ST_SPATIAL_REFERENCES.
  run_script(
      s,
      {
          {"sdo table", "CREATE TABLE wsdo (id NUMBER, shape MDSYS.SDO_GEOMETRY)", {}, 0, "", -1},
          {"sdo row",
           "INSERT INTO wsdo SELECT LEVEL, MDSYS.SDO_GEOMETRY(2003, NULL, NULL, "
           "MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), MDSYS.SDO_ORDINATE_ARRAY(LEVEL, LEVEL, LEVEL "
           "+ 1, LEVEL + 1)) FROM DUAL CONNECT BY LEVEL <= 50",
           {},
           0,
           "",
           -1},
          {"sdo null", "INSERT INTO wsdo VALUES (0, NULL)", {}, 0, "", -1},
          {"sdo index",
           "CREATE INDEX wsdo_sidx ON wsdo(shape) INDEXTYPE IS MDSYS.SPATIAL_INDEX",
           {},
           0,
           "",
           -1},
          {"type",
           "CREATE TYPE ST_GEOMETRY AS OBJECT (entity NUMBER, numpts NUMBER, minx "
           "NUMBER, miny NUMBER, maxx NUMBER, maxy NUMBER)",
           {},
           0,
           "",
           -1},
          {"grid type",
           "CREATE TYPE SP_GRID_INFO AS OBJECT (grid1 NUMBER, grid2 NUMBER, grid3 "
           "NUMBER)",
           {},
           0,
           "",
           -1},
          {"srids", "CREATE TABLE ST_SPATIAL_REFERENCES (srid INTEGER PRIMARY KEY)", {}, 0, "", -1},
          {"srid", "INSERT INTO ST_SPATIAL_REFERENCES VALUES (7)", {}, 0, "", -1},
          {"columns",
           "CREATE TABLE ST_GEOMETRY_COLUMNS (owner NVARCHAR2(32), table_name "
           "NVARCHAR2(32), column_name NVARCHAR2(32), geometry_type NVARCHAR2(32), srid INTEGER)",
           {},
           0,
           "",
           -1},
          {"indexes",
           "CREATE TABLE ST_GEOMETRY_INDEX (owner NVARCHAR2(32), table_name "
           "NVARCHAR2(32), column_name NVARCHAR2(32), index_id INTEGER NOT NULL, grid "
           "SP_GRID_INFO, srid INTEGER NOT NULL, index_name NVARCHAR2(30))",
           {},
           0,
           "",
           -1},
          {"st table", "CREATE TABLE wst (id NUMBER, shape ST_GEOMETRY)", {}, 0, "", -1},
          {"st rows",
           "INSERT INTO wst SELECT LEVEL, ST_GEOMETRY(8, 5, LEVEL, LEVEL, LEVEL + 1, "
           "LEVEL + 1) FROM DUAL CONNECT BY LEVEL <= 50",
           {},
           0,
           "",
           -1},
          {"st null and empty",
           "INSERT INTO wst SELECT 0, NULL FROM DUAL UNION ALL SELECT 51, "
           "ST_GEOMETRY(0, 0, 0, 0, 0, 0) FROM DUAL",
           {},
           0,
           "",
           -1},
          // Beyond 20 by less than a single float's step there, and a
          // point at the origin (an envelope of zeros that has a place).
          {"st near an edge, at the origin",
           "INSERT INTO wst SELECT 52, ST_GEOMETRY(8, 5, 20.0000001, 20.0000001, 21, 21) FROM "
           "DUAL UNION ALL SELECT 53, ST_GEOMETRY(1, 1, 0, 0, 0, 0) FROM DUAL",
           {},
           0,
           "",
           -1},
          {"st index",
           "CREATE INDEX wst_sidx ON wst(shape) INDEXTYPE IS SCOTT.ST_SPATIAL_INDEX "
           "PARAMETERS('ST_GRIDS = 10 ST_SRID = 7')",
           {},
           0,
           "",
           -1},
          {"commit", "COMMIT", {}, 0, "", -1},
      });
  // Packs the set of rows found into one number: id n adds 2^n, so ids 4 and 5 give 16 + 32 = 48.
  // Different sets give different sums, which makes one comparison show a missing or an extra row.
  // NVL turns the sum over no rows into 0.
  const std::string sdo =
      "SELECT TO_CHAR(NVL(SUM(POWER(2, id)), 0)) FROM wsdo WHERE mdsys.sdo_filter(wsdo.shape, "
      "MDSYS.SDO_GEOMETRY(2003, NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), "
      "MDSYS.SDO_ORDINATE_ARRAY(:1, :2, :3, :4)), 'querytype=window') = 'TRUE'";
  const std::string st =
      "SELECT TO_CHAR(NVL(SUM(POWER(2, id)), 0)) FROM wst WHERE SCOTT.ST_EnvIntersects(wst.shape, "
      ":1, :2, "
      ":3, :4) = 1";
  // Each row's ST_EnvIntersects, called: what the index's key must find.
  const std::string st_called =
      "SELECT TO_CHAR(NVL(SUM(POWER(2, id)), 0)) FROM wst WHERE "
      "SCOTT.ST_EnvIntersects(wst.shape, :1, :2, :3, :4) + 0 = 1";
  // Rows 4 and 5 meet at (5, 5), hence 48. The window from 19 to 20 touches row 18, covers 19 and
  // touches 20: 262144 + 524288 + 1048576 = 1835008. Row 52 begins just past 20 and has to stay
  // out, so an index key rounded to single precision is not enough by itself. At the origin row 53
  // gives 2^53, while row 51, with the same zeros but no points, gives nothing. With the corners
  // swapped, a row must start by 29 and reach 30: row 29, 2^29.
  const struct {
    const char *name;
    std::vector<std::string> window;
    const char *sdo_ids;  // the sum of 2^id over the rows found (nullptr: not asked)
    const char *st_ids;
  } cases[] = {
      {"inside one", {"3.2", "3.2", "3.7", "3.7"}, "8", "8"},
      {"touching two corners", {"5", "5", "5", "5"}, "48", "48"},
      {"around the origin: a point there, no empty value",
       {"-1", "-1", "0.5", "0.5"},
       "0",
       "9007199254740992"},
      {"beyond every row", {"60", "60", "70", "70"}, "0", "0"},
      {"an edge short of a row by less than a float's step",
       {"19", "19", "20", "20"},
       "1835008",
       "1835008"},
      {"the corners given the wrong way round: rows spanning the gap",
       {"30", "30", "29", "29"},
       nullptr,
       "536870912"},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The three queries get the same window. The address of the query's string picks the expected
    // column: the SDO text has its own, and the two ST texts share one, so the indexed search and
    // the plain call have to agree.
    for (const std::string *q : {&sdo, &st, &st_called}) {
      const char *ids = q == &sdo ? c.sdo_ids : c.st_ids;
      // The window with swapped corners has no expectation for SDO_FILTER, so that query is not
      // run for it.
      if (!ids) continue;
      Result r = s.run(*q, c.window);
      ASSERT_EQ(r.ora, 0) << r.message;
      EXPECT_EQ(r.rows.at(0).at(0), ids) << *q;
    }
  }
  // Negated, the ST rows the call does not find: the NULL and empty values
  // among them.
  Result st_not = s.run(
      "SELECT COUNT(*) FROM wst WHERE NOT (SCOTT.ST_EnvIntersects(wst.shape, :1, :2, :3, :4) = 1)",
      {"3.2", "3.2", "3.7", "3.7"});
  ASSERT_EQ(st_not.ora, 0) << st_not.message;
  // wst holds 54 rows, ids 0 to 53, and the window meets row 3 alone, which leaves 53. Row 0 is
  // among them only if the comparison on a NULL shape comes out false; were it NULL, NOT would
  // leave it NULL and the row would drop out.
  EXPECT_EQ(st_not.rows.at(0).at(0), "53");
  // Negated, every other row is found, the NULL geometry among them.
  Result r = s.run(
      "SELECT COUNT(*) FROM wsdo WHERE NOT (mdsys.sdo_filter(wsdo.shape, MDSYS.SDO_GEOMETRY(2003, "
      "NULL, NULL, MDSYS.SDO_ELEM_INFO_ARRAY(1, 1003, 3), MDSYS.SDO_ORDINATE_ARRAY(:1, :2, :3, "
      ":4)), 'querytype=window') = 'TRUE')",
      {"3.2", "3.2", "3.7", "3.7"});
  ASSERT_EQ(r.ora, 0) << r.message;
  // The same sum for the other table: 51 rows, ids 0 to 50, less row 3.
  EXPECT_EQ(r.rows.at(0).at(0), "50");
  // Right rows could also come from reading the whole table, so the plan is checked separately.
  // The index is looked for in upper case, the form in which the unquoted name from CREATE INDEX
  // is stored.
  std::string plan = s.plan(sdo, {"3", "3", "4", "4"});
  EXPECT_NE(plan.find("WSDO_SIDX"), std::string::npos) << plan;
  plan = s.plan(st, {"3", "3", "4", "4"});
  EXPECT_NE(plan.find("WST_SIDX"), std::string::npos) << plan;
}

// Two users on one table: first what the owner's grants allow the other, then how their locks
// meet. Both sessions are driven from this one thread, so a statement that waited for the other
// session would hang the test for good. The lock attempts by ADAMS therefore use NOWAIT, and locks
// are released in a set order.
TEST_F(DialectServer, PrivilegesAndLocks) {
  Session scott("SCOTT", kPassword);
  Session adams("ADAMS", kPassword);
  ASSERT_TRUE(scott.ok() && adams.ok());
  run_script(scott, {{"table", "CREATE TABLE priv_t (x NUMBER)", {}, 0, "", -1},
                     {"row", "INSERT INTO priv_t VALUES (1)", {}, 0, "", -1}});
  // Without any privilege the table is reported as missing, ORA-00942, and so its existence is not
  // given away. A missing system privilege is named as such, ORA-01031.
  run_script(adams,
             {
                 {"hidden", "SELECT * FROM scott.priv_t", {}, 942, "", -1},
                 {"no create user", "CREATE USER eve IDENTIFIED BY Eve_pass1", {}, 1031, "", -1},
             });
  run_script(scott, {{"grant", "GRANT SELECT ON priv_t TO adams", {}, 0, "", -1}});
  // SELECT alone does not allow UPDATE, and the expected answer is again ORA-00942, though ADAMS
  // can read the table by now.
  run_script(adams, {
                        {"granted", "SELECT x FROM scott.priv_t", {}, 0, "1", 1},
                        {"update not granted", "UPDATE scott.priv_t SET x = 2", {}, 942, "", -1},
                    });
  // Leaves ADAMS with full rights on the table. The lock attempts below then fail because of the
  // lock, ORA-00054, and not for lack of a privilege.
  run_script(scott,
             {{"revoke", "REVOKE SELECT ON priv_t FROM adams", {}, 0, "", -1},
              {"grant all", "GRANT ALL ON priv_t TO adams WITH GRANT OPTION", {}, 0, "", -1}});
  // LOCK TABLE ... NOWAIT against a lock held by another session.
  scott.exec_raw("BEGIN");
  // The BEGIN above is needed because PostgreSQL keeps a table lock until the transaction ends;
  // without an open transaction there would be nothing left for ADAMS to run into.
  ASSERT_EQ(scott.run("LOCK TABLE priv_t IN EXCLUSIVE MODE").ora, 0);
  adams.exec_raw("BEGIN");
  EXPECT_EQ(adams.run("LOCK TABLE scott.priv_t IN SHARE MODE NOWAIT").ora, 54);
  // The refused lock has put this transaction into the failed state, in which PostgreSQL rejects
  // further statements. It has to be rolled back before the next BEGIN can start a fresh one.
  adams.exec_raw("ROLLBACK");
  scott.exec_raw("COMMIT");
  // A reader does not stand in the way; a writer does, also inside PL/SQL.
  scott.exec_raw("BEGIN");
  // A plain read in an open transaction holds PostgreSQL's weakest table lock, which conflicts
  // with ACCESS EXCLUSIVE alone. That is why the EXCLUSIVE request below is expected to succeed.
  ASSERT_EQ(scott.run("SELECT x FROM priv_t").ora, 0);
  adams.exec_raw("BEGIN");
  EXPECT_EQ(adams.run("LOCK TABLE scott.priv_t IN EXCLUSIVE MODE NOWAIT").ora, 0);
  // Gives up the EXCLUSIVE lock just obtained. If it were still held, SCOTT's UPDATE on the next
  // line would wait for it, and this thread could never come round to releasing it.
  adams.exec_raw("ROLLBACK");
  // Setting x to itself changes no value but still takes a writer's lock on the table, which SHARE
  // conflicts with. The attempt below is made inside a block, so the lock error also has to come
  // through the PL/SQL path with the same number.
  ASSERT_EQ(scott.run("UPDATE priv_t SET x = x").ora, 0);
  adams.exec_raw("BEGIN");
  EXPECT_EQ(adams.run("BEGIN LOCK TABLE scott.priv_t IN SHARE MODE NOWAIT; END;").ora, 54);
  adams.exec_raw("ROLLBACK");
  scott.exec_raw("ROLLBACK");
}

// The errors Oracle answers to index and NOT NULL statements that meet
// what the table already holds: NULLs under NOT NULL (ORA-02296), a key
// another index of the table has (ORA-01408), an index on a view
// (ORA-01702); and another user's table indexed by a holder of CREATE ANY
// INDEX (a key of columns), refused to others (ORA-01031).
TEST_F(DialectServer, IndexAndNotNullRefusals) {
  Session scott("SCOTT", kPassword);
  Session adams("ADAMS", kPassword);
  Session sys("SYS", qeltest::sys_password());
  ASSERT_TRUE(scott.ok() && adams.ok() && sys.ok());
  // An index key is the same when columns, order, direction and expression agree; UNIQUE and
  // storage clauses make no difference. So (a, b), (b, a), a DESC and a + 1 are accepted beside
  // (a), and a second (a) is refused. The accepted ones are ix_a, ix_ab, ix_ba, ix_ad and ix_e,
  // which gives the count of 5. A primary key's own index counts too: indexing ix_k (id) again
  // gives ORA-01408.
  run_script(
      scott,
      {
          {"table", "CREATE TABLE ix_t (a NUMBER, b NUMBER)", {}, 0, "", -1},
          {"a NULL", "INSERT INTO ix_t VALUES (1, NULL)", {}, 0, "", -1},
          {"NOT NULL over it", "ALTER TABLE ix_t MODIFY (b NOT NULL)", {}, 2296, "", -1},
          {"NOT NULL where none", "ALTER TABLE ix_t MODIFY (a NOT NULL)", {}, 0, "", -1},
          {"renamed onto a column", "ALTER TABLE ix_t RENAME COLUMN a TO b", {}, 957, "", -1},
          {"added again", "ALTER TABLE ix_t ADD (b NUMBER)", {}, 1430, "", -1},
          {"index", "CREATE INDEX ix_a ON ix_t (a)", {}, 0, "", -1},
          {"same key, unique", "CREATE UNIQUE INDEX ix_a2 ON ix_t (a)", {}, 1408, "", -1},
          {"same key again", "CREATE INDEX ix_a3 ON ix_t (a) PCTFREE 0", {}, 1408, "", -1},
          {"two columns", "CREATE INDEX ix_ab ON ix_t (a, b)", {}, 0, "", -1},
          {"the other order", "CREATE INDEX ix_ba ON ix_t (b, a)", {}, 0, "", -1},
          {"descending", "CREATE INDEX ix_ad ON ix_t (a DESC)", {}, 0, "", -1},
          {"expression", "CREATE INDEX ix_e ON ix_t (a + 1)", {}, 0, "", -1},
          {"same expression", "CREATE INDEX ix_e2 ON ix_t (a + 1)", {}, 1408, "", -1},
          {"indexes made",
           "SELECT count(*) FROM user_indexes WHERE table_name = 'IX_T'",
           {},
           0,
           "5",
           1},
          {"keyed table", "CREATE TABLE ix_k (id NUMBER PRIMARY KEY)", {}, 0, "", -1},
          {"the key's column", "CREATE INDEX ix_k_id ON ix_k (id)", {}, 1408, "", -1},
          {"view", "CREATE VIEW ix_v AS SELECT a, b FROM ix_t", {}, 0, "", -1},
          {"index on the view", "CREATE INDEX ix_v_a ON ix_v (b)", {}, 1702, "", -1},
      });
  // ADAMS has no right to the table or to SCOTT's schema yet, so this is the refusal before the
  // grant; the next script makes an index on the same column after it.
  run_script(
      adams,
      {{"no CREATE ANY INDEX", "CREATE INDEX scott.ix_b ON scott.ix_t (b)", {}, 1031, "", -1}});
  run_script(sys, {{"grant", "GRANT CREATE ANY INDEX TO adams", {}, 0, "", -1}});
  // The privilege covers keys made of columns, descending ones included, but a * 2 is still
  // refused with ORA-01031. The other refusals are those the owner would get: the key exists, the
  // column does not, the name is taken. For the name, the key (a, b, a) matches no existing index,
  // so ORA-00955 is not hidden behind ORA-01408.
  run_script(
      adams,
      {
          {"another's table", "CREATE INDEX scott.ix_b ON scott.ix_t (b DESC)", {}, 0, "", -1},
          {"its key again", "CREATE INDEX scott.ix_b2 ON scott.ix_t (b DESC)", {}, 1408, "", -1},
          {"no such column", "CREATE INDEX scott.ix_z ON scott.ix_t (z)", {}, 904, "", -1},
          {"a name in use", "CREATE INDEX scott.ix_a ON scott.ix_t (a, b, a)", {}, 955, "", -1},
          {"an expression key", "CREATE INDEX scott.ix_e3 ON scott.ix_t (a * 2)", {}, 1031, "", -1},
      });
  // The index made by ADAMS belongs to SCOTT, the schema it was named in. SCOTT sees it under that
  // owner and can drop it.
  run_script(scott, {{"in the owner's schema",
                      "SELECT table_owner || '.' || table_name FROM all_indexes WHERE owner = "
                      "'SCOTT' AND index_name = 'IX_B'",
                      {},
                      0,
                      "SCOTT.IX_T",
                      1},
                     {"dropped by the owner", "DROP INDEX ix_b", {}, 0, "", -1}});
  run_script(sys, {{"revoke", "REVOKE CREATE ANY INDEX FROM adams", {}, 0, "", -1}});
  // The view goes first, since PostgreSQL refuses to drop a table that a view still reads unless
  // told to cascade.
  run_script(scott, {{"view dropped", "DROP VIEW ix_v", {}, 0, "", -1},
                     {"table dropped", "DROP TABLE ix_t", {}, 0, "", -1},
                     {"keyed table dropped", "DROP TABLE ix_k", {}, 0, "", -1}});
}

// Runs anonymous blocks and compares the first OUT bind. Error numbers appear in two forms: an
// unhandled error is expected as a positive ora, such as 20015, while a block that catches one
// reads SQLCODE, which is negative, as in "-942" and "-20001".
TEST_F(DialectServer, PlsqlBlocks) {
  Session s("SCOTT", kPassword);
  ASSERT_TRUE(s.ok()) << s.error();
  // The steps share table pt. Rows 1 and 2 are inserted early, which gives the cursor loop its sum
  // of 3 and makes SELECT INTO without a WHERE fail with ORA-01422. Row 9 is inserted and deleted
  // within one block. Row 3 comes with the COMMIT step, so the count after it is 3, and the cursor
  // loop has to stay ahead of it. In the first loop 1 + 2 + 3 + 4 = 10 is above 5, hence "big".
  run_script(
      s,
      {
          {"table", "CREATE TABLE pt (id NUMBER PRIMARY KEY, v VARCHAR2(30))", {}, 0, "", -1},
          {"assign", "BEGIN :x := 'a' || 'b'; END;", {}, 0, "ab", -1},
          {"in and out", "BEGIN :y := :x * 2; END;", {"-1", "21"}, 0, "42", -1},
          {"declare loop if",
           "DECLARE n NUMBER := 0; BEGIN FOR i IN 1..4 LOOP n := n + i; END LOOP; "
           "IF n > 5 THEN :r := 'big'; ELSE :r := 'small'; END IF; END;",
           {},
           0,
           "big",
           -1},
          {"reverse loop",
           "DECLARE s VARCHAR2(10); BEGIN FOR i IN REVERSE 1..3 LOOP s := s || i; END LOOP; :r := "
           "s; END;",
           {},
           0,
           "321",
           -1},
          {"while exit",
           "DECLARE i INTEGER := 0; BEGIN WHILE TRUE LOOP i := i + 1; EXIT WHEN i >= 3; END LOOP; "
           ":r := i; END;",
           {},
           0,
           "3",
           -1},
          {"dml in block",
           "BEGIN INSERT INTO pt VALUES (1, 'one'); INSERT INTO pt VALUES (2, 'two'); "
           "UPDATE pt SET v = 'TWO' WHERE id = 2; :n := SQL%ROWCOUNT; END;",
           {},
           0,
           "1",
           -1},
          {"select into", "BEGIN SELECT v INTO :v FROM pt WHERE id = 2; END;", {}, 0, "TWO", -1},
          {"no data found",
           "BEGIN SELECT v INTO :v FROM pt WHERE id = 99; EXCEPTION WHEN NO_DATA_FOUND THEN "
           ":v := 'none'; END;",
           {},
           0,
           "none",
           -1},
          {"unhandled no data",
           "DECLARE x VARCHAR2(10); BEGIN SELECT v INTO x FROM pt WHERE id = 99; END;",
           {},
           1403,
           "",
           -1},
          {"too many rows",
           "DECLARE x VARCHAR2(10); BEGIN SELECT v INTO x FROM pt; END;",
           {},
           1422,
           "",
           -1},
          {"dup val",
           "BEGIN INSERT INTO pt VALUES (1, 'x'); EXCEPTION WHEN DUP_VAL_ON_INDEX THEN :r := "
           "'dup'; END;",
           {},
           0,
           "dup",
           -1},
          {"execute immediate using",
           "BEGIN EXECUTE IMMEDIATE 'INSERT INTO pt VALUES (:1, :2)' USING 9, 'nine'; "
           "SELECT v INTO :v FROM pt WHERE id = 9; DELETE FROM pt WHERE id = 9; END;",
           {},
           0,
           "nine",
           -1},
          {"sqlcode of missing table",
           "BEGIN EXECUTE IMMEDIATE 'DELETE FROM nosuch'; EXCEPTION WHEN OTHERS THEN "
           ":c := SQLCODE; :m := SQLERRM; END;",
           {},
           0,
           "-942",
           -1},
          {"application error",
           "BEGIN raise_application_error(-20015, 'Invalid raster ID ' || 7); END;",
           {},
           20015,
           "",
           -1},
          {"application error caught",
           "BEGIN raise_application_error(-20001, 'bad'); EXCEPTION WHEN OTHERS THEN "
           ":c := SQLCODE; :m := SQLERRM; END;",
           {},
           0,
           "-20001",
           -1},
          {"user exception",
           "DECLARE e EXCEPTION; BEGIN RAISE e; EXCEPTION WHEN e THEN :r := 'caught'; END;",
           {},
           0,
           "caught",
           -1},
          {"exception init",
           "DECLARE e EXCEPTION; PRAGMA EXCEPTION_INIT(e, -942); BEGIN "
           "EXECUTE IMMEDIATE 'SELECT * FROM nosuch'; EXCEPTION WHEN e THEN :r := 'no table'; END;",
           {},
           0,
           "no table",
           -1},
          {"reraise",
           "BEGIN BEGIN raise_application_error(-20002, 'inner'); EXCEPTION WHEN OTHERS THEN "
           "RAISE; END; "
           "END;",
           {},
           20002,
           "",
           -1},
          {"cursor loop",
           "DECLARE s NUMBER := 0; BEGIN FOR r IN (SELECT id FROM pt) LOOP s := s + r.id; END "
           "LOOP; "
           ":s := s; END;",
           {},
           0,
           "3",
           -1},
          {"explicit cursor",
           "DECLARE CURSOR c (p NUMBER) IS SELECT v FROM pt WHERE id = p; x VARCHAR2(10); BEGIN "
           "OPEN c(1); FETCH c INTO x; IF c%NOTFOUND THEN x := 'none'; END IF; CLOSE c; :x := x; "
           "END;",
           {},
           0,
           "one",
           -1},
          {"null statement and labels",
           "BEGIN <<outer>> LOOP NULL; EXIT outer; END LOOP outer; :r := 'ok'; END;",
           {},
           0,
           "ok",
           -1},
          {"return", "BEGIN :r := 'before'; RETURN; :r := 'after'; END;", {}, 0, "before", -1},
          {"labelled block",
           "<<blk>> DECLARE n NUMBER := 2; BEGIN :r := blk.n * 2; END blk;",
           {},
           0,
           "4",
           -1},
          {"commit requested",
           "BEGIN INSERT INTO pt VALUES (3, 'three'); COMMIT; END;",
           {},
           0,
           "",
           -1},
          {"sequence in block",
           "DECLARE n NUMBER; BEGIN SELECT count(*) INTO n FROM pt; :n := n; END;",
           {},
           0,
           "3",
           -1},
          {"lock in block",
           "BEGIN LOCK TABLE pt IN ROW EXCLUSIVE MODE; :r := 'locked'; END;",
           {},
           0,
           "locked",
           -1},
          {"db_version",
           "BEGIN dbms_utility.db_version(:version, :compatibility); END;",
           {},
           0,
           "11.2.0.4.0",
           -1},
          {"get_parameter_value",
           "BEGIN :rval := dbms_utility.get_parameter_value('open_cursors', :ival, :sval); END;",
           {"-1", "0", "x"},
           0,
           "0",
           -1},
          {"call statement",
           "CALL dbms_utility.db_version(:version, :compatibility)",
           {},
           0,
           "11.2.0.4.0",
           -1},
          {"bad block", "BEGIN :x := ; END;", {}, 6550, "", -1},
          {"undefined procedure", "BEGIN nosuch_proc(1); END;", {}, 6550, "", -1},
      });
}

// Creates procedures, functions, a package and a trigger, then uses each from a later statement,
// since creating a unit without an error does not show that it works. The function twice and the
// trigger's table are left in place and go with the user.
TEST_F(DialectServer, StoredUnits) {
  Session s("SCOTT", kPassword);
  ASSERT_TRUE(s.ok()) << s.error();
  // add_one is replaced by a version with two parameters in place of three. PostgreSQL would keep
  // both as overloads, so this checks that the new one is called: 1 + 100 = 101. In util,
  // put(NULL) raises nothing because half(NULL) > 0 is not true, while id 4 gives 2 > 0 and
  // ORA-20005. The trigger fills the id from the sequence and raises the letter's case, hence
  // "1A"; once it is disabled, the row 'b' keeps its NULL id and its small letter.
  run_script(
      s,
      {
          {"procedure",
           "CREATE OR REPLACE PROCEDURE add_one (a IN NUMBER, b OUT NUMBER, c IN OUT VARCHAR2) IS "
           "BEGIN b := a + 1; c := c || '!'; END add_one;",
           {},
           0,
           "",
           -1},
          {"call it",
           "DECLARE b NUMBER; c VARCHAR2(10) := 'hi'; BEGIN add_one(41, b, c); :b := b; :c := c; "
           "END;",
           {},
           0,
           "42",
           -1},
          {"replace signature",
           "CREATE OR REPLACE PROCEDURE add_one (a IN NUMBER, b OUT NUMBER) AS "
           "BEGIN b := a + 100; END;",
           {},
           0,
           "",
           -1},
          {"call replaced", "BEGIN add_one(1, :b); END;", {"0"}, 0, "101", -1},
          {"function",
           "CREATE OR REPLACE FUNCTION twice (x NUMBER) RETURN NUMBER IS BEGIN RETURN x * 2; END;",
           {},
           0,
           "",
           -1},
          {"function in sql", "SELECT twice(4) FROM dual", {}, 0, "8", -1},
          {"package header",
           "CREATE OR REPLACE PACKAGE util AS SE_SUCCESS CONSTANT NUMBER := 0; "
           "SE_FAILURE CONSTANT NUMBER := SE_SUCCESS - 1; "
           "TYPE rec_t IS RECORD (id NUMBER, name VARCHAR2(30)); "
           "PROCEDURE put (r IN util.rec_t); FUNCTION half (x NUMBER) RETURN NUMBER; END util;",
           {},
           0,
           "",
           -1},
          {"package body",
           "CREATE OR REPLACE PACKAGE BODY util AS "
           "FUNCTION half (x NUMBER) RETURN NUMBER IS BEGIN RETURN x / 2; END half; "
           "PROCEDURE put (r IN util.rec_t) IS BEGIN IF half(r.id) > SE_SUCCESS THEN "
           "raise_application_error(-20005, 'put ' || r.name); END IF; END put; END util;",
           {},
           0,
           "",
           -1},
          {"wrapper",
           "BEGIN /* Korvex plsql */ SCOTT.util.put(NULL); :sql_code := SCOTT.util.SE_SUCCESS; "
           "EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; :error_string := SQLERRM; END;",
           {},
           0,
           "0",
           -1},
          {"wrapper error",
           "DECLARE r scott.util.rec_t; BEGIN r.id := 4; r.name := 'x'; SCOTT.util.put(r); "
           ":sql_code := SCOTT.util.SE_SUCCESS; EXCEPTION WHEN OTHERS THEN :sql_code := SQLCODE; "
           "END;",
           {},
           0,
           "-20005",
           -1},
          {"constant", "BEGIN :x := util.SE_FAILURE; END;", {}, 0, "-1", -1},
          {"drop package", "DROP PACKAGE util", {}, 0, "", -1},
          {"trigger sequence", "CREATE SEQUENCE tseq", {}, 0, "", -1},
          {"trigger table", "CREATE TABLE tt (id NUMBER, v VARCHAR2(10))", {}, 0, "", -1},
          {"trigger",
           "CREATE OR REPLACE TRIGGER tt_bi BEFORE INSERT OR UPDATE ON tt FOR EACH ROW "
           "WHEN (new.v IS NOT NULL) BEGIN IF INSERTING AND :NEW.id IS NULL THEN "
           "SELECT tseq.NEXTVAL INTO :NEW.id FROM DUAL; END IF; :NEW.v := UPPER(:NEW.v); END;",
           {},
           0,
           "",
           -1},
          {"trigger fires", "INSERT INTO tt (v) VALUES ('a')", {}, 0, "", -1},
          {"trigger result", "SELECT id || v FROM tt", {}, 0, "1A", -1},
          {"trigger disabled", "ALTER TRIGGER tt_bi DISABLE", {}, 0, "", -1},
          {"insert untouched", "INSERT INTO tt (v) VALUES ('b')", {}, 0, "", -1},
          {"untouched row", "SELECT count(*) FROM tt WHERE id IS NULL AND v = 'b'", {}, 0, "1", -1},
          {"drop trigger", "DROP TRIGGER tt_bi", {}, 0, "", -1},
          {"drop it again", "DROP TRIGGER tt_bi", {}, 4080, "", -1},
          {"drop missing", "DROP PROCEDURE nosuch", {}, 4043, "", -1},
          {"drop procedure", "DROP PROCEDURE add_one", {}, 0, "", -1},
      });
}

}  // namespace
