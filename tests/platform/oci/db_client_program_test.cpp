// An external OCI client (client/oci_client.c, built against oci.h alone)
// loads libqeldb.so by name and resolves every OCI call with dlsym; this
// runs it against the test database and checks what it printed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "oci_test_util.h"

using namespace ocitest;

namespace {

// Runs the client; its standard output, and its exit status in *status.
std::string run_client(const std::string &user, const std::string &password, int *status) {
  std::string cmd =
      std::string(QEL_OCI_CLIENT_PROGRAM) + " " + QEL_LIBQELDB + " " + user + " " + password;
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

TEST(OciClientProgram, AnUnmodifiedClientRunsAgainstTheLibrary) {
  make_user("CLIENTPROG", "pw");
  int status = -1;
  std::string out = run_client("CLIENTPROG", "pw", &status);
  EXPECT_EQ(status, 0) << out;
  const char *const expected[] = {
      "startup charset=873 al32utf8=873 maxbytes=4\n",
      "logon ok\n",
      "names ID NAME CREATED\n",
      "row a 12345678901234567890123456789012345678 2024-02-29 23:59:58.123456000\n",
      "row b 9223372036854775807\n",
      "row c -98765432100000000000000000000\n",
      "ocinumber 12345678901234567890123456789012345678\n",
      "clob Grüße, €uro bytes=15 chars=11\n",
      "error 942 ORA-00942: table or view does not exist offset=14\n",
      "done\n",
  };
  size_t at = 0;
  for (const char *line : expected) {
    size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing: " << line << "in:\n" << out;
    if (found != std::string::npos) at = found + std::strlen(line);
  }
}

}  // namespace
