// Helpers for the OCI runtime tests: a logged-on session through the public
// API, UTF-16 text, statement shortcuts and test users.
#pragma once

#include <oci.h>

#include <string>
#include <vector>

#include "qel_test_db.h"

namespace ocitest {

// UTF-8 <-> UTF-16 for test texts (ASCII and BMP are enough here).
std::u16string u16(const std::string &s);
std::string u8(const char16_t *p, size_t units);

// Error code and message of the last failure on an error handle.
int errcode(OCIError *err);
std::string errtext(OCIError *err);

// Oracle user U of the test database, made directly on the server with the
// naming rule of the runtime (role "<db>.U", schema U). Idempotent.
void make_user(const std::string &name, const std::string &password);

using qeltest::server_plan;

// The SYS password the fixture set up.
using qeltest::sys_password;

// One session: environment, handles, log-on through ServerAttach and
// SessionBegin.
struct Session {
  OCIEnv *env = nullptr;
  OCIError *err = nullptr;
  OCIServer *srv = nullptr;
  OCISvcCtx *svc = nullptr;
  OCISession *ses = nullptr;
  bool utf16 = true;

  explicit Session(bool utf16_env = true);
  ~Session();
  Session(const Session &) = delete;
  Session &operator=(const Session &) = delete;

  // Attaches to `connect` and begins a session; the OCI status.
  sword logon(const std::string &user, const std::string &password, const std::string &connect = "",
              ub4 mode = OCI_DEFAULT);
  void logoff();

  // Client text of a string in this environment's encoding.
  std::string text(const std::string &s) const;

  // Prepares (and for exec, executes once) a statement on a new handle.
  OCIStmt *prepare(const std::string &sql, sword *rc = nullptr);
  sword exec(const std::string &sql, ub4 iters = 1, ub4 mode = OCI_DEFAULT);
  // Executes and fails the test on error.
  void must(const std::string &sql);
  // First column of the first row as text (UTF-8), "<null>" for NULL.
  std::string scalar(const std::string &sql);
  int64_t count(const std::string &sql);
  // First value of the server's own SQL run as written on this session's
  // server session (QELOCIServerValue): its prepared statements, its
  // process. Fails the test on error.
  std::string server_value(const std::string &sql);
  // Data types of the select list of sql, as a describe-only execution
  // gives them (OCI_ATTR_DATA_TYPE); empty when the describe fails.
  std::vector<ub2> column_types(const std::string &sql);
};

}  // namespace ocitest
