// Stand-ins for the archiving operations (archive/db_archive.h) until
// archive/ is built: no archive row exists. The build drops this file as
// soon as archive/ has its own CMakeLists.txt.
#include "db_archive.h"
#include "db_guard.h"
#include "qel_status.h"

extern "C" int DB_archive_get_info(DB_ConnectionRecord *, int32_t, int32_t,
                                   SE_ArchiveInfo *out) try {
  if (out) *out = SE_ArchiveInfo{};
  return SE_ROW_NOEXIST;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
