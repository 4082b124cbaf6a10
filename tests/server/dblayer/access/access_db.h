// Shared set-up of the access tests that talk to the database: connection
// records logged on through db_connect, the users the tests log on as, a
// service map of their own, and one-line statement helpers.
#pragma once

#include <string>

#include "db_access.h"

namespace accesstest {

// A zeroed connection record logged on at construction; disconnected and
// freed at destruction.
class Conn {
 public:
  Conn(const std::u16string &user, const std::u16string &credentials, bool threaded = true);
  ~Conn();
  Conn(const Conn &) = delete;
  Conn &operator=(const Conn &) = delete;

  DB_ConnectionRecord *get() const { return rec_; }
  DB_ConnectionRecord *operator->() const { return rec_; }
  const ErrorVector &logon() const { return logon_; }
  bool ok() const { return logon_.code == 0; }

 private:
  DB_ConnectionRecord *rec_;
  ErrorVector logon_;
};

// The administrative user's password (QEL_OCI_SYS_PASSWORD or its default).
std::u16string sys_password();

// Once per test binary: writes the service map the tests resolve connect
// strings through, and creates the test user ACCESS_U (password "pw_u")
// with the privileges the statement tests need. Returns false (with a
// reason) when the administrative log-on fails.
bool prepare_database(std::string *why);

// Creates a user with CREATE SESSION (and CREATE TABLE) through the
// statement layer, logged on as SYS; fails the test on error.
void create_user(const std::u16string &name, const std::u16string &password);

// Runs one statement; returns the status of db_execute_ddlsql (host
// statuses) and adds the connection's extended error to a failure message.
int exec(DB_ConnectionRecord *conn, const std::u16string &sql, int mode = DB_EXEC_PLAIN);

// The first column of the first row as an integer; -1 when the query fails.
int query_int(DB_ConnectionRecord *conn, const std::u16string &sql);

// The name of a 159-character service in the test map.
std::u16string long_service_name();

// The server-side login role of an Oracle user of this test database.
std::string server_role(const std::string &user);

}  // namespace accesstest
