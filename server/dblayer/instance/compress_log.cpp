// COMPRESS_LOG, the record of the state-tree compressions: the row a
// connection opens when a compression starts (the table is made on first
// use), closes with the host's finishing status, and the information on the
// last (successful) compression. The compression itself is the versioning
// subsystem's.
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "instance_internal.h"
#include "qel_status.h"
#include "qel_string.h"
#include "system_table_ddl.h"

namespace {

// Start and finish are tied by two fields of the connection: compress_log_active says a row is
// open, compress_log_rowid says which one. Start gathers the identity and state count into one
// bind block, inserts and commits the row, and after a missing-table result creates the table and
// inserts once more. Finish updates that row by its ROWID, so it works only after a successful
// start on the same connection. The information query stands apart from both fields and reads
// whatever finished row the table holds. The exported functions turn C++ exceptions into a status
// before they reach a C caller.
struct StartBinds {
  int32_t qel_id = 0, server_id = 0, state_count = 0, sql_code = 0;
  SE_WCHAR direct[2] = {u'N', 0};
  SE_WCHAR status[12] = u"IN PROGRESS";
  SE_WCHAR rowid[19] = {};  // a ROWID's 18 characters and the terminator
  ub2 rowid_length = 0;
  SE_WCHAR error_string[512] = {};
  ub2 error_length = 0;
};

// Begins with the connection's own id and this process's pid, then lets the host override both.
// Without a callback, or when it succeeds but gives no record, the first values stand. A nonzero
// callback status goes back unchanged and stops the start before anything is written.
int S_identity(DB_ConnectionRecord *conn, StartBinds *b) {
  b->qel_id = conn->connection_qel_id;
  b->server_id = static_cast<int32_t>(getpid());
  DB_PinfoByIdCallback cb = conn->host_block.host_pinfo_by_id_cb;
  if (!cb) return SE_SUCCESS;
  pinfo_record_t *p = nullptr;
  int rc = cb(conn->host_block.host_context, conn->connection_qel_id, &p);
  if (rc != 0) return rc;
  if (p) {
    b->qel_id = p->qel_id;
    b->server_id = p->server_id;
  }
  return SE_SUCCESS;
}

// Binds addresses, not values, so the block must stay in place until the statement has run; the
// last three entries are written by the server. Sizes are in bytes of 16-bit units: SQLT_CHR
// inputs exclude the terminator, so the 11 characters of IN PROGRESS give 22. A longer status text
// needs a new size here.
int S_bind_start(DB_SDA_DEF *sda, StartBinds *b) {
  struct {
    const char *name;
    void *value;
    sb4 size;
    ub2 type;
    ub2 *length;
  } const binds[] = {
      {":qel_id", &b->qel_id, 4, SQLT_INT, nullptr},
      {":server_id", &b->server_id, 4, SQLT_INT, nullptr},
      {":direct_connect", b->direct, 2, SQLT_CHR, nullptr},
      {":state_count", &b->state_count, 4, SQLT_INT, nullptr},
      {":compress_status", b->status, 22, SQLT_CHR, nullptr},
      {":rowid", b->rowid, sizeof b->rowid, SQLT_STR, &b->rowid_length},
      {":sql_code", &b->sql_code, 4, SQLT_INT, nullptr},
      {":error_string", b->error_string, sizeof b->error_string, SQLT_STR, &b->error_length}};
  for (const auto &x : binds) {
    int rc = db_sda_bind_by_name(sda, x.name, x.value, x.size, x.type, nullptr, x.length);
    if (rc != 0) return rc;
  }
  return 0;
}

// One run of the insert block; the block's sql_code, or -51 recorded.
int S_insert_row(DB_ConnectionRecord *conn, StartBinds *b) {
  std::u16string sql = db_wformat(
      "BEGIN /* Korvex plsql */ INSERT INTO %U.compress_log "
      "(qel_id,server_id,direct_connect,compress_start,"
      "start_state_count,compress_status) VALUES "
      "(:qel_id,:server_id,:direct_connect,SYSDATE,:state_count,"
      ":compress_status) RETURNING ROWID INTO :rowid; :sql_code := %U.qel_util.SE_SUCCESS; "
      "EXCEPTION WHEN OTHERS THEN "
      ":sql_code := SQLCODE; :error_string := SQLERRM; END;",
      conn->schema_owner, conn->schema_owner);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  // Must agree with the number of entries in the bind table of S_bind_start.
  sda.nbind_cols = 8;
  // The second attempt reuses the block, so the result of the first is cleared.
  b->sql_code = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) rc = S_bind_start(&sda, b);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_COMMIT);
  // Read before db_sda_free releases the statement's state.
  int ora = sda.ora_status;
  // A block naming a table that does not exist fails to compile, so its own EXCEPTION handler
  // never runs and :sql_code is not set. That failure is turned into a normal return with
  // DB_ORA_NO_TABLE in sql_code, which sends the caller on to create the table.
  if (rc != 0 &&
      (ora == DB_ORA_PLSQL_COMPILE || rc == DB_ORA_PLSQL_COMPILE || ora == DB_ORA_NO_TABLE)) {
    DB_instance_clear_xerr(conn);
    b->sql_code = DB_ORA_NO_TABLE;
    rc = 0;
  }
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  return rc == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
}

// The end columns and the status allow NULL because a row is inserted before its compression has
// ended.
int S_create_table(DB_ConnectionRecord *conn) {
  return db_execute_ddlsql(
      conn,
      db_wformat("CREATE TABLE %U.compress_log (qel_id INTEGER NOT NULL, server_id INTEGER NOT "
                 "NULL, direct_connect "
                 "VARCHAR2(1) NOT NULL, compress_start DATE NOT NULL, start_state_count INTEGER "
                 "NOT NULL, compress_end "
                 "DATE NULL, end_state_count INTEGER NULL, compress_status VARCHAR2(20) NULL)",
                 conn->schema_owner)
          .c_str(),
      1, DB_EXEC_COMMIT);
}

// The row of the information query. The numbers are read as the record
// holds them, 64 bits wide (the columns are INTEGER); the columns that may
// be NULL are read with their indicators.
struct InfoRow {
  int64_t qel_id, server_id, start_count, end_count;
  char16_t direct[2], status[21];
  unsigned char start[7], end[7];
  sb2 end_ind, end_count_ind, status_ind;
};

// Positions follow the select list of DB_instance_compress_log_get_info, where start_state_count
// comes before compress_start; changing one means changing the other. Stops at the first define
// that fails.
int S_define_info(DB_SDA_DEF *sda, InfoRow *r) {
  int rc = db_sda_define_by_pos(sda, 1, &r->qel_id, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, &r->server_id, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 3, r->direct, sizeof r->direct, SQLT_STR, nullptr, nullptr,
                              nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 4, &r->start_count, 8, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0) rc = db_sda_define_by_pos(sda, 5, r->start, 7, SQLT_DAT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 6, &r->end_count, 8, SQLT_INT, &r->end_count_ind, nullptr,
                              nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 7, r->end, 7, SQLT_DAT, &r->end_ind, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 8, r->status, sizeof r->status, SQLT_STR, &r->status_ind,
                              nullptr, nullptr);
  return rc;
}

// Takes the server's 7-byte DATE and reads it as local time of this process. The -1 leaves it to
// mktime to decide whether daylight saving applied on that date.
int64_t S_seconds(const unsigned char *date) {
  struct tm when {};
  db_dbms_to_qel_date(date, &when);
  when.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&when));
}

// An indicator of -1 means NULL: the end time and end count then become 0, and the status keeps
// the zeros the caller put there.
void S_fill_info(const InfoRow &r, SE_CompressLogInfo *info) {
  info->qel_id = r.qel_id;
  info->server_id = r.server_id;
  info->direct_connect = r.direct[0] == u'Y' || r.direct[0] == u'y';
  info->start_time = S_seconds(r.start);
  info->start_state_count = r.start_count;
  info->end_time = r.end_ind == -1 ? 0 : S_seconds(r.end);
  info->end_state_count = r.end_count_ind == -1 ? 0 : r.end_count;
  if (r.status_ind != -1) db_wcopy(info->status, 20, r.status);
}

}  // namespace

extern "C" int DB_instance_compress_log_start(DB_ConnectionRecord *conn, int32_t direct) try {
  if (!conn) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  StartBinds b;
  int rc = S_identity(conn, &b);
  if (rc != SE_SUCCESS) return rc;
  // Counted once before the loop, so a retry records the same starting count.
  if ((rc = DB_instance_get_state_count(conn, &b.state_count)) != SE_SUCCESS) return rc;
  b.direct[0] = direct ? u'Y' : u'N';
  // With no table, attempt 0 ends in DB_ORA_NO_TABLE, the table is created, and attempt 1 inserts.
  // If attempt 1 reports the same code, the loop ends and the error is recorded below, so creation
  // is tried at most once.
  for (int attempt = 0; attempt < 2; attempt++) {
    if ((rc = S_insert_row(conn, &b)) != SE_SUCCESS) return rc;
    // SQLCODE gives Oracle errors as negative numbers, while S_insert_row stores the constant
    // itself, so both signs are tested.
    if ((b.sql_code != DB_ORA_NO_TABLE && b.sql_code != -DB_ORA_NO_TABLE) || attempt == 1) break;
    if ((rc = S_create_table(conn)) != SE_SUCCESS) return rc;
  }
  if (b.sql_code == 0) {
    conn->compress_log_active = 1;
    // A ROWID fills all 18 units: kept without a terminator.
    size_t units = std::min<size_t>(b.rowid_length / 2, 18);
    memset(conn->compress_log_rowid, 0, sizeof conn->compress_log_rowid);
    memcpy(conn->compress_log_rowid, b.rowid, units * sizeof(SE_WCHAR));
    return SE_SUCCESS;
  }
  // The length is in bytes: 60 gives 30 units and a terminator at index 30. The test keeps the
  // write inside the 512-unit buffer.
  size_t units = b.error_length / 2;
  if (units < 512) b.error_string[units] = 0;
  conn->xerr.status = SE_DB_IO_ERROR;
  conn->xerr.dbms_error = b.sql_code;
  std::u16string message = db_wformat("Error inserting into %U.COMPRESS_LOG.", conn->schema_owner);
  db_wcopy(conn->xerr.message, DB_ERROR_MESSAGE_UNITS, message.c_str());
  db_wcopy(conn->xerr.detail, DB_ERROR_DETAIL_UNITS, b.error_string);
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_compress_log_finish(DB_ConnectionRecord *conn, const char *status) try {
  if (!conn || !status) return SE_INVALID_POINTER;
  if (!conn->compress_log_active) return SE_NO_SCAN_OPEN;
  // The compression may have left its own error here; it is put back at the end, so a failure of
  // this update shows only in the return value.
  DB_ExtendedErrorRecord kept = conn->xerr;
  std::u16string text = db_wformat("%s", status);
  const SE_WCHAR *kept_rowid = conn->compress_log_rowid;
  // The stored ROWID may have no terminator, so the search is bounded at 18 units.
  std::u16string rowid(kept_rowid, std::find(kept_rowid, kept_rowid + 18, u'\0'));
  std::u16string sql = db_wformat(
      "UPDATE %U.compress_log SET    compress_end = SYSDATE,end_state_count = (SELECT count(*) "
      "FROM %U.states),"
      "compress_status = :name WHERE  ROWID = '%U'",
      conn->schema_owner, conn->schema_owner, rowid.c_str());
  // The ROWID is the server's own text; the status is the host's and is bound.
  int rc = db_bound_ddl(conn, sql, text.c_str());
  if (rc == SE_SUCCESS) rc = db_commit_ddlsql(conn);
  // Cleared only after the commit, so a failed finish can be called again for the same row.
  if (rc == SE_SUCCESS) conn->compress_log_active = 0;
  conn->xerr = kept;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_compress_log_get_info(DB_ConnectionRecord *conn, int32_t which,
                                                 SE_CompressLogInfo *info) try {
  if (!conn || !info) return SE_INVALID_POINTER;
  // Done before which is checked, so even a rejected call leaves a zeroed, marked record.
  memset(info, 0, sizeof *info);
  memcpy(info->marker, "ScP", 4);
  DB_instance_clear_xerr(conn);
  if (which != 1 && which != 2) return SE_DB_IO_ERROR;
  const SE_WCHAR *o = conn->schema_owner;
  // With 1 the latest end is taken among SUCCESS rows, with 2 among all rows. A row still in
  // progress has a NULL end, which max ignores and the equality cannot match.
  std::u16string ends =
      which == 1 ? db_wformat(
                       "(SELECT compress_end FROM   %U.compress_log WHERE (compress_status = "
                       "'SUCCESS'))",
                       o)
                 : db_wformat("%U.compress_log", o);
  std::u16string sql = db_wformat(
      "SELECT qel_id, server_id, direct_connect, start_state_count,       compress_start, "
      "end_state_count, compress_end, "
      "compress_status  FROM %U.compress_log  WHERE compress_end = (SELECT max(compress_end)  FROM "
      "%U)",
      o, ends.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 8;
  InfoRow row{};
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0 && S_define_info(&sda, &row) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    db_sda_free(&sda);
    return SE_DB_IO_ERROR;
  }
  // The statement is parsed by its preparation and its execution; the
  // row comes with the fetch.
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  bool parsed = rc == 0;
  if (parsed) rc = db_sda_fetch(&sda, 1);
  // The missing table may show in the return code or in the Oracle status, so both are looked at.
  bool missing =
      rc == DB_ORA_NO_TABLE || rc == SE_TABLE_NOEXIST || sda.ora_status == DB_ORA_NO_TABLE;
  int ora = sda.ora_status;
  db_sda_free(&sda);
  if (!parsed && !missing) {
    SES_print_qelerr(db_conn_log(conn), 0,
                     "DB_instance_compress_log_get_info() OCI Parse Error(%d).\n",
                     ora != 0 ? ora : rc);
    return SE_DB_IO_ERROR;
  }
  // No table and no finished row mean the same to the caller: nothing logged yet. The error record
  // is cleared so that this ordinary case leaves no error behind.
  if (missing || rc == DB_ORA_NO_DATA) {
    DB_instance_clear_xerr(conn);
    if (rc == DB_ORA_NO_DATA)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_instance_compress_log_get_info() Error fetching . (%d)\n", rc);
    return SE_NO_COMPRESS_LOG;
  }
  if (rc < 0) return SE_DB_IO_ERROR;
  S_fill_info(row, info);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
