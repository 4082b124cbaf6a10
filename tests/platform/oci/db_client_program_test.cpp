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

// Runs a client program on a library; its standard output (and standard
// error), and its exit status in *status.
std::string run(const std::string &program, const std::string &library, const std::string &args,
                int *status) {
  std::string cmd = program + " " + library + " " + args + " 2>&1";
  std::string out;
  FILE *p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[512];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  *status = pclose(p);
  return out;
}

std::string run_client(const std::string &user, const std::string &password, int *status) {
  return run(QEL_OCI_CLIENT_PROGRAM, QEL_LIBQELDB, user + " " + password, status);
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
      "describe handle NAME 1\n",
      "timestamps 4 2024-01-01T10:00:00.0 2024-02-02T11:00:00.0 null 2024-04-04T13:00:00.5\n",
      "plsql iterations rowcount=4 rows=4:50\n",
      "plsql out iterations 2/0 4/0 6/0\n",
      "plsql out positions 2/X 4/XX 6/XXX\n",
      "row ids 18 chars, updated 1 then 1\n",
      "package types 42,2\n",
      "threads 8 queries 160\n",
      "sdo type 5: SDO_GTYPE SDO_SRID SDO_POINT SDO_ELEM_INFO SDO_ORDINATES | gtype=2002 "
      "srid=null ordinates=4 1 2 3 4\n",
      "timestamp format 2024-04-04 13:00:00.500\n",
      "char [ab        ] len=10 interval type=190 1 01:01:01.5\n",
      "batch errors 1 offset=2 code=1\n",
      "batch rows 3\n",
      "lob was temporary=0\n",
      "lob value 0102030405\n",
      "clob from bytes ab€|3\n",
      "ref cursor 11 12 13 14\n",
      "done\n",
  };
  size_t at = 0;
  for (const char *line : expected) {
    size_t found = out.find(line, at);
    EXPECT_NE(found, std::string::npos) << "missing: " << line << "in:\n" << out;
    if (found != std::string::npos) at = found + std::strlen(line);
  }
}

#ifdef QEL_OCI_CLIENT_TSAN
// Threads sharing one connection, with the client program and the OCI
// runtime under ThreadSanitizer: the calls on the one service context take
// turns, with no data race between them (the sanitizer fails the program on
// any). Address space randomization is off for the run, as the sanitizer's
// memory layout needs on current kernels.
TEST(OciClientProgram, ThreadsShareOneConnectionWithoutRaces) {
  make_user("CLIENTTSAN", "pw");
  int status = -1;
  std::string program =
      std::string("setarch $(uname -m) -R env TSAN_OPTIONS=halt_on_error=1 ") + QEL_OCI_CLIENT_TSAN;
  std::string out = run(program, QEL_OCI_TSAN_LIBRARY, "CLIENTTSAN pw threads", &status);
  EXPECT_EQ(status, 0) << out;
  EXPECT_NE(out.find("threads 8 queries 160\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("WARNING: ThreadSanitizer"), std::string::npos) << out;
}
#endif

}  // namespace
