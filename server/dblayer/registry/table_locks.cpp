// Table locks of versioned tables: the ROW EXCLUSIVE lock an editor takes
// on a table's deletes table so that a trim of its states waits for the
// editor's transaction, taken once per transaction (the connection keeps
// the registrations locked since the transaction began; the transaction's
// reset forgets them). Not here: the trim's own SHARE lock and the locks
// for a drop, which the trim and drop operations will add.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int32_t kTrimLockingNone = 1;

bool S_locked_already(const DB_ConnectionRecord *conn, int32_t registration_id) {
  for (int32_t i = 0; i < conn->trim_locked_count; i++)
    if (conn->trim_locked_tables[i].registration_id == registration_id) return true;
  return false;
}

}  // namespace

extern "C" int db_table_lock_against_trim(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  if (conn->trim_locking_type == kTrimLockingNone) return SE_SUCCESS;
  if (S_locked_already(conn, reg->registration_id)) return SE_SUCCESS;
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];
  db_make_deletes_table_name(reg->registration_id, reg->owner, deletes);
  std::u16string sql = u"LOCK TABLE " + std::u16string(deletes) + u" IN ROW EXCLUSIVE MODE";
  int rc = db_execute_ddlsql(conn, sql.c_str(), 1, DB_EXEC_PLAIN);
  if (rc != SE_SUCCESS) return rc;
  auto *grown = static_cast<SE_Registration *>(
      std::realloc(conn->trim_locked_tables, sizeof(SE_Registration) * size_t(conn->trim_locked_count + 1)));
  if (!grown) return SE_OUT_OF_MEMORY;
  conn->trim_locked_tables = grown;
  conn->trim_locked_tables[conn->trim_locked_count++] = *reg;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
