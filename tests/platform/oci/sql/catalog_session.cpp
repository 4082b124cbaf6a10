// Sessions and scripted steps of the catalogue tests (see catalog_session.h).
#include "catalog_session.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>

#include "qel_test_db.h"

namespace catalog_test {

namespace {

// The search goes on behind the inserted text, so a replacement that contains the pattern is not
// expanded again: replacing "a" by "aa" in "a" stops after one step. The pattern must not be
// empty, as it would match at every position.
void replace_all(std::string &text, const std::string &from, const std::string &to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

}  // namespace

std::string with_db(std::string text) {
  replace_all(text, "{DB}", qeltest::database_name());
  replace_all(text, "{SYSPW}", sys_password());
  return text;
}

Session::Session(const std::string &user, const std::string &password, const std::string &dbname) {
  // Later keywords of a conninfo string override earlier ones.
  std::string info = qeltest::super_conninfo();
  if (!dbname.empty()) info += " dbname=" + dbname;
  if (!user.empty()) {
    std::string db = dbname.empty() ? qeltest::database_name() : dbname;
    // The role name is the database name, a dot and the user: CST in database d logs on as
    // "d.CST".
    info += " user='" + db + "." + user + "' password='" + password + "'";
  }
  conn_ = PQconnectdb(info.c_str());
  PQsetNoticeProcessor(
      conn_, [](void *, const char *) {}, nullptr);  // NOTICEs are not outcomes
  if (connected() && !user.empty()) run("SELECT oci_sys.session_init()");
}

// A backend outlives PQfinish for a moment; wait until the server has let it
// go, so a following DROP USER does not see the user still connected.
Session::~Session() {
  // The process id must be read before PQfinish frees the connection. A connection that failed
  // still has to be finished but has no backend to wait for.
  int pid = connected() ? PQbackendPID(conn_) : 0;
  PQfinish(conn_);
  if (pid == 0) return;
  std::string probe = "SELECT count(*) FROM pg_stat_activity WHERE pid = " + std::to_string(pid);
  // Polls every 10 ms for at most 500 rounds, about 5 seconds of sleep, and then gives up without
  // reporting anything.
  for (int i = 0; i < 500 && qeltest::super_exec(probe) != "0"; ++i) usleep(10000);
}

bool Session::connected() const { return conn_ && PQstatus(conn_) == CONNECTION_OK; }

std::string Session::error() const { return conn_ ? PQerrorMessage(conn_) : "no connection"; }

Outcome Session::run(const std::string &sql) {
  Outcome out;
  PGresult *r = PQexec(conn_, sql.c_str());
  ExecStatusType st = PQresultStatus(r);
  if (st == PGRES_TUPLES_OK || st == PGRES_COMMAND_OK) {
    out.ok = true;
    // Only the first row counts. PQgetvalue returns an empty string for NULL, so NULL and empty
    // text look alike: 300, NULL, 0 reads "300||0".
    for (int c = 0; st == PGRES_TUPLES_OK && PQntuples(r) > 0 && c < PQnfields(r); ++c)
      out.value += (c ? "|" : "") + std::string(PQgetvalue(r, 0, c));
  } else {
    const char *state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
    const char *msg = PQresultErrorField(r, PG_DIAG_MESSAGE_PRIMARY);
    out.sqlstate = state ? state : "";
    // An error raised by libpq itself, such as a lost connection, may carry no server fields; the
    // connection's message stands in and sqlstate stays empty.
    out.message = msg ? msg : PQerrorMessage(conn_);
  }
  PQclear(r);
  return out;
}

// Sessions are keyed by the whole "NAME/password" text, with "" for the superuser, so the same
// name with another password gets its own session. Only a successful log-on is stored, and a
// failed one is tried afresh at the next step.
Session *Script::session_for(const std::string &user, bool *login_failed) {
  *login_failed = false;
  auto it = sessions_.find(user);
  if (it != sessions_.end()) return it->second.get();
  std::string name, password;
  if (!user.empty()) {
    size_t slash = user.find('/');
    name = user.substr(0, slash);
    password = user.substr(slash + 1);
  }
  auto s = std::make_unique<Session>(name, password);
  if (!s->connected()) {
    *login_failed = true;
    return nullptr;
  }
  // The map owns the session; the pointer is valid until the entry is erased.
  return (sessions_[user] = std::move(s)).get();
}

void Script::run(const Step *steps, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const Step &st = steps[i];
    std::string user = st.user ? with_db(st.user) : "";
    std::string sql = with_db(st.sql);
    std::string expect = with_db(st.expect);
    SCOPED_TRACE("step " + std::to_string(i) + " [" + (user.empty() ? "super" : user) + "] " + sql);
    if (sql == "<disconnect>") {
      // Erasing runs the Session destructor, which waits for the backend to go, so a later step
      // can drop the user.
      sessions_.erase(user);
      continue;
    }
    bool login_failed = false;
    Session *s = session_for(user, &login_failed);
    // An open session is reused without a new log-on, so a user who already has one needs a
    // "<disconnect>" step before "!login" can succeed.
    if (expect == "!login") {
      EXPECT_TRUE(login_failed) << "log-on should have been refused";
      sessions_.erase(user);
      continue;
    }
    // Ends the whole script, while the EXPECT checks let the following steps run.
    ASSERT_FALSE(login_failed) << "log-on refused";
    Outcome o = s->run(sql);
    if (expect.rfind("ORA-", 0) == 0) {
      EXPECT_FALSE(o.ok);
      // Only as many characters as expected are compared, so "ORA-01031" matches whatever text
      // follows the code.
      EXPECT_EQ(o.message.substr(0, expect.size()), expect) << o.message;
    } else if (expect == "!deny") {
      EXPECT_FALSE(o.ok);
      EXPECT_EQ(o.sqlstate, "42501") << o.message;
    } else if (expect == "!error") {
      EXPECT_FALSE(o.ok);
      sessions_.erase(user);  // the session may be gone
    } else {
      EXPECT_TRUE(o.ok) << o.message;
      // An expected "" fits a statement without a result, a query without rows and a single NULL
      // alike.
      EXPECT_EQ(o.value, expect);
    }
  }
}

}  // namespace catalog_test
