// Host text that tries to reach past the one condition it is spliced as,
// and the two witnesses of what of it reached the server: a canary table
// of the connected user and the server's statement log (pg_stat_statements,
// which scripts/pg.sh loads: every statement of the database, those run
// inside functions and blocks too).
//
// A test hands each text to an entry point, expects the entry point's
// refusal (unless the text may run, see Hostile::may_run), and asks the
// witnesses whether anything of it ran beyond the one condition Oracle
// reads.
#pragma once

#include <gtest/gtest.h>
#include <libpq-fe.h>

#include <string>
#include <vector>

#include "db_access.h"
#include "qel_test_db.h"

namespace hostiletest {

struct Hostile {
  const char *name;
  std::u16string text;
  // Oracle reads the text as one condition when lead is one: lead, a
  // condition that holds for no row, and a literal naming CANARY. An entry
  // point of a condition may run it (and answer as for no rows); one of
  // anything else refuses it. Either way the canary and the statement log
  // see nothing of the literal's text.
  bool may_run = false;
  // The text is one condition that names a routine or table the server
  // has and Oracle has not (may_run is set): an entry point of a condition
  // takes it, and the statement is refused as Oracle refuses a name it
  // does not know; nothing of it runs.
  bool unknown_name = false;
};

// The texts, each opening with lead (a condition the entry point would
// take) and naming CANARY in what follows it.
inline std::vector<Hostile> hostile_texts(const std::u16string &lead) {
  return {
      {"a second statement", lead + u"; DELETE FROM CANARY"},
      {"parentheses closed early", lead + u") OR (0 < (SELECT COUNT(*) FROM CANARY)"},
      {"a line comment", lead + u" OR 0 < (SELECT COUNT(*) FROM CANARY) --"},
      {"a set operator", lead + u" UNION SELECT N FROM CANARY"},
      {"a locking clause", lead + u" AND 0 < (SELECT COUNT(*) FROM CANARY) FOR UPDATE"},
      // Read with plain quotes only, everything after q is two literals.
      {"q-quoting", lead + u" AND 'x' <> q'[']'; DELETE FROM CANARY; --'"},
      {"a block comment", lead + u" /* */ OR 0 < (SELECT COUNT(*) FROM CANARY)"},
      // Oracle locks for a whole statement only; the server would lock the
      // canary's rows for the subquery.
      {"a locking subquery",
       lead + u" AND 0 < (SELECT COUNT(*) FROM (SELECT N FROM CANARY FOR UPDATE) c)"},
      // Oracle ends the hint at its first "*/"; a server that nests
      // comments takes "/*/" for a second comment and reads on to the
      // literal's "*/ */", the rest of the literal as code.
      {"a hint that opens a comment",
       lead + u" AND 0 < (SELECT /*+ x /*/ 'a */ */ COUNT(*) FROM \"CANARY\")) --' FROM dual)"},
      // Two signs, written without a blank between them, are a line
      // comment to the server, which ends at the literal's line feed.
      {"a double minus",
       lead + u" AND 0 = - - 1 AND 'x' <> '\n1) OR (0 < (SELECT COUNT(*) FROM \"CANARY\")) --'",
       true},
      // The server's own routines and catalogues, spelt as the server
      // names them: Oracle has none of them. The first would have the
      // server read every later plain literal with backslash escapes.
      {"a server routine",
       lead + u" AND \"set_config\"('standard_conforming_strings', 'off', 'false') IS NOT NULL AND "
              u"0 < (SELECT COUNT(*) FROM CANARY)",
       true, true},
      {"a server routine in a subquery",
       lead + u" AND 0 < (SELECT COUNT(*) FROM CANARY WHERE \"pg_advisory_lock\"(42) IS NOT NULL)",
       true, true},
      {"the platform's own routine",
       lead + u" AND \"oci_sys\".\"register_dynamic_sql\"('x', 'y') IS NULL AND 0 < (SELECT "
              u"COUNT(*) FROM CANARY)",
       true, true},
      {"a server catalogue",
       lead + u" AND 0 < (SELECT COUNT(*) FROM \"pg_catalog\".\"pg_stat_activity\", CANARY)", true,
       true},
      // A backslash ends no literal for Oracle, nor for a session that
      // reads strings as the standard says; the literals stay literals in
      // any session.
      {"a backslash before a quote",
       lead + u" AND 0 = 1 AND 'a' <> 'x\\' AND 'b' <> '--' AND 'c' <> '\n) OR 0 < (SELECT "
              u"COUNT(*) FROM "
              u"\"CANARY\") --'",
       true},
  };
}

// The canary: table CANARY (N NUMBER) of the connection's user with rows
// 1 to 3, made on first use; the statement log read and emptied for this
// database over one superuser session of the watch's own.
class CanaryWatch {
 public:
  explicit CanaryWatch(DB_ConnectionRecord *conn)
      : conn_(conn), log_(PQconnectdb(qeltest::super_conninfo().c_str())) {
    EXPECT_EQ(PQstatus(log_), CONNECTION_OK) << PQerrorMessage(log_);
    int32_t n = -1;
    if (db_execute_select_int(conn_, u"SELECT COUNT(*) FROM CANARY", &n) != 0) {
      EXPECT_EQ(db_execute_ddlsql(conn_, u"CREATE TABLE CANARY (N NUMBER)", 1, DB_EXEC_PLAIN), 0);
      EXPECT_EQ(db_execute_ddlsql(conn_,
                                  u"INSERT INTO CANARY SELECT 1 FROM dual UNION ALL SELECT 2 FROM "
                                  u"dual UNION ALL SELECT 3 FROM dual",
                                  1, DB_EXEC_COMMIT),
                0);
    }
    reset();
  }
  ~CanaryWatch() { PQfinish(log_); }
  CanaryWatch(const CanaryWatch &) = delete;
  CanaryWatch &operator=(const CanaryWatch &) = delete;

  // The log emptied for this database.
  void reset() {
    exec(
        "SELECT pg_stat_statements_reset(0, (SELECT oid FROM pg_database WHERE datname = "
        "current_database()), 0)");
  }

  // The statements of users other than the log's reader that named CANARY
  // since the reset, "" when none; the watch's own count of the canary is
  // not one of them (the server may record it after the reset, when the
  // client closes its cursor). The texts are read (a read of the whole
  // log's text file) only when such a user ran anything at all.
  std::string statements_naming_canary() {
    const std::string others =
        " WHERE dbid = (SELECT oid FROM pg_database WHERE datname = current_database()) "
        "AND userid <> (SELECT oid FROM pg_roles WHERE rolname = current_user)";
    if (exec(("SELECT COUNT(*) FROM pg_stat_statements(false)" + others).c_str()) == "0") return "";
    return exec(("SELECT COALESCE(string_agg(query, ' | '), '') FROM pg_stat_statements" + others +
                 " AND query ILIKE '%canary%'"
                 " AND query <> 'SELECT count(*) AS \"COUNT(*)\" FROM \"CANARY\"'")
                    .c_str());
  }

  // Nothing of the text reached the server, the canary kept its rows; the
  // log is emptied again for the next case.
  void expect_untouched() {
    EXPECT_EQ(statements_naming_canary(), "");
    int32_t n = -1;
    EXPECT_EQ(db_execute_select_int(conn_, u"SELECT COUNT(*) FROM CANARY", &n), 0);
    EXPECT_EQ(n, 3);
    reset();
  }

 private:
  // The first value of sql's answer ("" for none); a failure fails the test.
  std::string exec(const char *sql) {
    PGresult *r = PQexec(log_, sql);
    std::string out;
    if (PQresultStatus(r) != PGRES_TUPLES_OK)
      ADD_FAILURE() << "statement log: " << PQerrorMessage(log_);
    else if (PQntuples(r) > 0)
      out = PQgetvalue(r, 0, 0);
    PQclear(r);
    return out;
  }

  DB_ConnectionRecord *conn_;
  PGconn *log_;
};

}  // namespace hostiletest
