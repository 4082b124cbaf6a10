// The smallest host of an installed libqeldb.so: it prints the library's
// release and, given an owner, opens that instance as the owner (password
// from QEL_HOST_PASSWORD) and prints the release stored in its repository.
// Built by CI against the installed tree through qeldb.pc and the CMake
// package; see README.md "Using the installed library".
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_instance.h"
#include "qel_dblayer_version.h"

static std::u16string wide(const char *s) {
  return std::u16string(s, s + std::char_traits<char>::length(s));
}

int main(int argc, char **argv) {
  std::printf("%s\n", DB_layer_release_text());
  if (argc < 2) return 0;
  const char *pw = std::getenv("QEL_HOST_PASSWORD");
  std::u16string owner = wide(argv[1]), password = wide(pw ? pw : "");
  DB_ConnectionRecord *conn = nullptr;
  int rc = DB_instance_open(nullptr, owner.c_str(), u"qel", owner.c_str(), password.c_str(),
                            nullptr, 1, &conn, nullptr);
  SE_ReleaseRecord release{};
  if (rc == 0) rc = DB_instance_get_release(conn, &release);
  if (rc == 0)
    std::printf("%s: release %d.%d.%d\n", argv[1], release.major, release.minor, release.bugfix);
  else
    std::printf("%s: status %d\n", argv[1], rc);
  DB_instance_close(conn);
  return rc == 0 ? 0 : 1;
}
