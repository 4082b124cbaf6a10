// Set-up of the connection-foundation tests that talk to the database: a
// connection record logged on as the administrative user, and one-line
// statement helpers over the statement layer.
#pragma once

#include <string>

#include "db_access.h"

namespace conntest {

// A zeroed connection record logged on at construction (check ok()),
// disconnected, its pools freed, and freed at destruction. Without
// arguments it logs on as the test user CONN_U, created on first use by the
// administrative user with CREATE SESSION and CREATE TABLE.
class DbConn {
 public:
  DbConn();
  DbConn(const std::u16string &user, const std::u16string &password);
  ~DbConn();
  DbConn(const DbConn &) = delete;
  DbConn &operator=(const DbConn &) = delete;

  DB_ConnectionRecord *get() const { return rec_; }
  DB_ConnectionRecord *operator->() const { return rec_; }
  bool ok() const { return logon_.code == 0; }
  std::string why() const;

 private:
  DB_ConnectionRecord *rec_;
  ErrorVector logon_;
};

// Runs one statement (host statuses); a failure message carries the
// connection's extended error.
int exec(DB_ConnectionRecord *conn, const std::u16string &sql);

// The first column of the first row as text ("" when the query fails).
std::u16string query_text(DB_ConnectionRecord *conn, const std::u16string &sql);

std::string utf8(const std::u16string &s);

}  // namespace conntest
