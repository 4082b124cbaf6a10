// Temporary files of the host: the process-wide directory and error-number
// place, and the creation and removal of one file.
//
// Invariants:
//   1. A file is made with O_EXCL (mkstemp): a name that already exists,
//      whoever owns it and whatever it links to, is never opened.
//   2. A file is readable and writable by its owner only.
// Message catalogues are message_catalog.cpp.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "qel_convert.h"
#include "qel_env.h"
#include "qel_status.h"

namespace {

char Tmppath[DB_TEMP_PATH_BYTES];
int32_t *Ext_ecode;

constexpr char kPrefix[] = "qelXXXXXX";

void S_set_ecode(int err) {
  if (Ext_ecode) *Ext_ecode = err;
}

}  // namespace

extern "C" {

void initialize_temporary_files(const SE_WCHAR *dir, int32_t *ecode) try {
  Ext_ecode = ecode;
  Tmppath[0] = '\0';
  if (dir && SES_ACharsFromWChars_n(Tmppath, sizeof Tmppath, dir, -1) < 0) Tmppath[0] = '\0';
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int open_temporary_file(char **path, int *fd) try {
  if (!path || !fd) return SE_TEMP_FILE_ERROR;
  *path = nullptr;
  size_t room = strlen(Tmppath) + sizeof kPrefix + 1;
  char *name = static_cast<char *>(malloc(room));
  if (!name) {
    S_set_ecode(ENOMEM);
    return SE_TEMP_FILE_ERROR;
  }
  if (!Tmppath[0] || SES_pathcat(name, room, Tmppath, kPrefix) != 0) {
    free(name);
    S_set_ecode(Tmppath[0] ? ENAMETOOLONG : ENOENT);
    return SE_TEMP_FILE_ERROR;
  }
  // mkstemp opens with O_EXCL and mode 0600.
  *fd = mkstemp(name);
  if (*fd < 0) {
    S_set_ecode(errno);
    perror("OPEN");
    free(name);
    return SE_TEMP_FILE_ERROR;
  }
  *path = name;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_TEMP_FILE_ERROR);
}

void cleanup_temporary_file(char *path, int fd) try {
  if (fd >= 0) close(fd);
  if (path) {
    unlink(path);
    free(path);
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
