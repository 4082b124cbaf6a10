// The history table of a registered table: the host's archive record when
// the host answers archive look-ups, else the archive's own row.
#include <string>

#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"

extern "C" int db_make_history_table_name(DB_ConnectionRecord *conn,
                                          const SE_Registration *registration, SE_WCHAR *out) try {
  if (!conn || !registration || !out) return SE_INVALID_POINTER;
  // The host is asked for the table as stored: "OWNER."Gsq"", where the
  // joined OWNER.Gsq would name GSQ.
  const std::u16string table = db_table_sql(registration->owner, registration->table_name);
  SE_ArchiveInfo info{};
  int rc = conn->host_block.host_archive_info_cb
               ? conn->host_block.host_archive_info_cb(conn->host_block.host_context, table.c_str(),
                                                       0, &info)
               : DB_archive_get_info(conn, registration->registration_id, -1, &info);
  if (rc != 0) return rc;
  SES_wstrcpy(out, info.history_table);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
