// Change times of the repository instances in one database: stamping an
// instance changed in QEL's INSTANCES (the stored time always moves
// forward), and the refresh that reloads the registry of every other
// instance whose time moved since this connection last looked. The table
// and lineage change times of a server record are not built yet.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db_guard.h"
#include "db_system_tables.h"
#include "db_values.h"
#include "qel_date.h"
#include "shared_state_internal.h"

namespace {

constexpr int kNoData = 1403;
constexpr int kTableMissing = 942;
constexpr int kRows = 100;

int64_t S_seconds(const unsigned char *date) {
  struct tm when {};
  db_dbms_to_qel_date(date, &when);
  when.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&when));
}

// The instance's entry of the connection's list; a new one at the head when
// there is none (null when memory fails).
DB_InstanceTlmRecord *S_entry(DB_ConnectionRecord *conn, const SE_WCHAR *name, bool *fresh) {
  for (DB_InstanceTlmRecord *r = conn->instance_tlm_list; r; r = r->next)
    if (SES_wstrcasecmp(r->instance_name, name) == 0) return r;
  auto *r = static_cast<DB_InstanceTlmRecord *>(calloc(1, sizeof(DB_InstanceTlmRecord)));
  if (!r) return nullptr;
  SES_wstrncpy(r->instance_name, name, 32);
  r->next = conn->instance_tlm_list;
  conn->instance_tlm_list = r;
  *fresh = true;
  return r;
}

struct S_TimeRows {
  SE_WCHAR names[kRows][32];
  unsigned char dates[kRows][7];
  sb2 name_ind[kRows];
  sb2 date_ind[kRows];
};

int S_apply_rows(DB_ConnectionRecord *conn, const S_TimeRows &rows, int n) {
  for (int i = 0; i < n; i++) {
    if (rows.name_ind[i] == -1 || rows.date_ind[i] == -1) continue;
    bool fresh = false;
    DB_InstanceTlmRecord *e = S_entry(conn, rows.names[i], &fresh);
    if (!e) return SE_OUT_OF_MEMORY;
    int64_t t = S_seconds(rows.dates[i]);
    if (!fresh && e->time_last_modified == t) continue;
    int rc = DB_instance_registry_load(conn, e->instance_name);
    if (rc != SE_SUCCESS) return rc;
    e->time_last_modified = t;
  }
  return SE_SUCCESS;
}

}  // namespace

extern "C" int DBS_instance_time_last_modified_set(DB_ConnectionRecord *conn, const SE_WCHAR *schema,
                                                   int64_t when) try {
  if (!conn || !schema) return SE_INVALID_POINTER;
  time_t t = static_cast<time_t>(when);
  struct tm local {};
  SES_localtime(&t, &local);
  unsigned char date[7] = {0};
  db_qel_date_to_dbms(&local, date);
  // The stored time moves forward: the given time when later, else one
  // second past the stored one.
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  int rc = db_sda_prepare_stmt(
      &sda, S_sql(conn,
                  "UPDATE %s.instances SET time_last_modified = CASE WHEN time_last_modified IS "
                  "NULL OR :time_last_modified > time_last_modified THEN :time_last_modified ELSE "
                  "time_last_modified + 1/86400 END WHERE instance_name = :schema_name",
                  "QEL"));
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  rc = db_sda_bind_by_name(&sda, ":time_last_modified", date, 7, SQLT_DAT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":schema_name", const_cast<SE_WCHAR *>(schema),
                             static_cast<sb4>(SES_wstrlen(schema) * 2), SQLT_CHR, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_COMMIT);
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc == 0 ? SE_SUCCESS : (rc < 0 ? rc : SE_DB_IO_ERROR);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DBS_instance_time_last_modified_refresh(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  auto *rows = static_cast<S_TimeRows *>(calloc(1, sizeof(S_TimeRows)));
  if (!rows) return SE_OUT_OF_MEMORY;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 2;
  int rc = db_sda_prepare_stmt(
      &sda, S_sql(conn, "SELECT instance_name,time_last_modified FROM   %s.instances WHERE instance_name <> :owner",
                  "QEL"));
  if (rc == 0) {
    sda.nbind_cols = 1;
    rc = db_sda_bind_by_name(&sda, ":owner", conn->schema_owner,
                             static_cast<sb4>(SES_wstrlen(conn->schema_owner) * 2), SQLT_CHR, nullptr, nullptr);
  }
  if (rc == 0)
    rc = db_sda_define_array_by_pos(&sda, 1, rows->names, sizeof rows->names[0], SQLT_STR, rows->name_ind,
                                    nullptr, sizeof rows->names[0], nullptr);
  if (rc == 0)
    rc = db_sda_define_array_by_pos(&sda, 2, rows->dates, 7, SQLT_DAT, rows->date_ind, nullptr, 7, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  int fetched = 0;
  while (rc == 0) {
    rc = db_sda_fetch(&sda, kRows);
    int n = sda.rows_processed - fetched;
    fetched = sda.rows_processed;
    if (rc != 0 && rc != kNoData) break;
    int applied = S_apply_rows(conn, *rows, n);
    if (applied != SE_SUCCESS) {
      rc = applied;
      break;
    }
  }
  int ora = rc < 0 ? sda.ora_status : rc;
  if (rc > 0 && rc != kNoData && rc != kTableMissing) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  free(rows);
  if (rc == kNoData) return SE_SUCCESS;
  if (ora == kTableMissing) return SE_TABLE_NOEXIST;
  return rc < 0 ? rc : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
