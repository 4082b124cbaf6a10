// libpq sessions for the catalogue tests: the superuser, or an emulated
// Oracle user logged on with its password (then set up as the client does,
// through oci_sys.session_init()). A scripted step runs one statement as one
// of them and compares the outcome with what Oracle would answer.
#pragma once

#include <libpq-fe.h>

#include <map>
#include <memory>
#include <string>

#include "qel_test_db.h"

namespace catalog_test {

// The outcome of one statement: the values of the first row joined by '|'
// ("" when none), or the error's SQLSTATE and message.
struct Outcome {
  bool ok = false;
  std::string value;
  std::string sqlstate;
  std::string message;
};

class Session {
 public:
  // Superuser session on the test database (user empty), or log-on as the
  // Oracle user of this database. connected() tells whether it succeeded.
  Session(const std::string &user, const std::string &password, const std::string &dbname = {});
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  bool connected() const;
  std::string error() const;
  Outcome run(const std::string &sql);

 private:
  PGconn *conn_ = nullptr;
};

// The SYS and SYSTEM password the fixture set up the database with.
using qeltest::sys_password;

// Replaces every "{DB}" in text by the test database's name and every
// "{SYSPW}" by the SYS password.
std::string with_db(std::string text);

// One scripted step. user: nullptr for the superuser, else "NAME/password".
// expect: "ORA-nnnnn" (error message starting so), "!deny" (the server's
// permission denied, 42501), "!login" (log-on refused), "!error" (any
// failure), or the expected first row ("" for none).
struct Step {
  const char *user;
  const char *sql;
  const char *expect;
};

// Runs steps in order, keeping one session per user; "<disconnect>" as sql
// closes that user's session. Failures name the step.
class Script {
 public:
  void run(const Step *steps, size_t n);

 private:
  Session *session_for(const std::string &user, bool *login_failed);
  std::map<std::string, std::unique_ptr<Session>> sessions_;
};

}  // namespace catalog_test
