// The library tests' one database fixture: a connection record logged on
// through the statement layer, the users the tests log on as, the service
// map they resolve connect strings through, and one-line statement helpers.
// Built into each test binary that talks to the server; the binary's
// private database itself is qel_test_db.h's.
#pragma once

#include <string>

#include "db_access.h"

namespace dbtest {

// The test user every binary may log on as, made by prepare_database with
// CREATE SESSION, CREATE TABLE and CREATE PROCEDURE.
inline constexpr const char16_t *kUser = u"ACCESS_U";
inline constexpr const char16_t *kUserPassword = u"pw_u";

// Once per binary: writes the service map the tests resolve connect strings
// through (DEFAULT, CONN, SVC, B and long_service_name(), each with the
// parameters of the cluster's DEFAULT entry) and creates kUser unless the
// database has it (one cloned from a base). False, with the reason, when
// the administrative log-on fails.
bool prepare_database(std::string *why);

// A zeroed connection record logged on at construction (check ok()); its
// SQL text pool freed, disconnected and freed at destruction. Without
// arguments it logs on as kUser, preparing the database first.
class Conn {
 public:
  Conn();
  Conn(const std::u16string &user, const std::u16string &credentials, bool threaded = true);
  ~Conn();
  Conn(const Conn &) = delete;
  Conn &operator=(const Conn &) = delete;

  DB_ConnectionRecord *get() const { return rec_; }
  DB_ConnectionRecord *operator->() const { return rec_; }
  const ErrorVector &logon() const { return logon_; }
  bool ok() const { return logon_.code == 0; }
  // Why the log-on failed, for a test's failure message.
  std::string why() const;

 private:
  DB_ConnectionRecord *rec_;
  ErrorVector logon_;
};

// The administrative user's password (QEL_OCI_SYS_PASSWORD or its default).
std::u16string sys_password();

// Creates a user with the given system privileges through the statement
// layer, logged on as SYS; failures fail the test.
void create_user(
    const std::u16string &name, const std::u16string &password,
    const std::u16string &privileges = u"CREATE SESSION, CREATE TABLE, CREATE PROCEDURE");

// Runs one statement through db_execute_ddlsql; returns its host status and
// fails the test, with the connection's extended error, when it is not 0.
int exec(DB_ConnectionRecord *conn, const std::u16string &sql, int mode = DB_EXEC_PLAIN);

// The first column of the first row as an integer; -1 when the query fails
// or the value is NULL.
int query_int(DB_ConnectionRecord *conn, const std::u16string &sql);

// The first column of the first row as text (at most 255 units);
// "<error>" when the query fails or the value is NULL.
std::u16string query_text(DB_ConnectionRecord *conn, const std::u16string &sql);

// The name of a 159-character service in the test map.
std::u16string long_service_name();

// The server-side login role of an Oracle user of this test database.
std::string server_role(const std::string &user);

// UTF-8 of UTF-16 text, for failure messages.
std::string utf8(const std::u16string &s);

}  // namespace dbtest
