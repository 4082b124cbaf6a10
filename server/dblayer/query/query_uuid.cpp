// GlobalID to row id: the host's GlobalIDs of a registered table loaded
// into the session's temporary table QEL_UUID_TEMP$ with one array INSERT
// (the connection keeps it prepared), joined with the table (and with its
// adds table when it is multiversioned) and read back in batches of 100,
// either into a new log file with a bitmap of the GlobalIDs that matched no
// row, or into an array of one row id per GlobalID.
// Not here: the log files themselves (logfile subsystem).
//
// Invariants:
//   1. The GlobalIDs are copied into a block of the library's own, one
//      39-unit slot each (38 characters and a zero): the host's pointers
//      are read one by one, never assumed to lie in one block.
//   2. The temporary table's rows go with the commit (or rollback) that
//      ends each operation; inside the caller's open transaction nothing is
//      committed or rolled back (the table, when it is made, is made by an
//      autonomous block): the operation deletes its own rows instead.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "qel_log.h"

namespace {

constexpr int32_t kUuidUnits = 38;
constexpr int32_t kSlotUnits = kUuidUnits + 1;
constexpr int32_t kBatch = 100;
constexpr int32_t kFetchedUnits = 40;
constexpr int32_t kMultiversioned = 8, kArchiving = 0x40000;
constexpr char16_t kTempTable[] = u"QEL_UUID_TEMP$";

using Text = std::u16string;

// The names of one operation, each through the one quoting path.
struct S_Names {
  Text rowid, column, table, adds;
};

Text S_num(int32_t v) {
  std::string s = std::to_string(v);
  return Text(s.begin(), s.end());
}

int S_names(const SE_Registration *reg, const SE_WCHAR *column, S_Names *n) {
  int rc = db_sql_identifier(reg->rowid_column, &n->rowid);
  if (rc == 0) rc = db_sql_identifier(column, &n->column);
  if (rc == 0) rc = db_quote_table_name(reg->owner, reg->table_name, &n->table);
  if (rc == 0 && (reg->object_flags & kMultiversioned)) {
    const Text adds = u"A" + S_num(reg->registration_id);  // the adds table of its versions
    rc = db_quote_table_name(reg->owner, adds.c_str(), &n->adds);
  }
  return rc;
}

bool S_archiving_only(const SE_Registration *reg) {
  return (reg->object_flags & kArchiving) && !(reg->object_flags & kMultiversioned);
}

// The query of the row ids by release index and form (the log form keeps
// every GlobalID's row, found or not; the array form only found ones).
Text S_query(const SE_Registration *reg, const S_Names &n, int32_t release, bool log_form) {
  const Text &R = n.rowid, &G = n.column, &B = n.table, &A = n.adds,
             N = S_num(reg->registration_id);
  const Text T = kTempTable;
  if (reg->object_flags & kMultiversioned) {
    const Text both = u"(SELECT b." + R + u", b." + G + u"  FROM " + B + u" b  UNION  SELECT a." +
                      R + u", a." + G + u"  FROM " + A + u" a) U_";
    if (release < 10)
      return u"SELECT U_." + R + u", t.globalid FROM " + T + u" t, " + both +
             u" WHERE t.globalid = U_." + G + u"(+) AND  t.registration_id = " + N + u" ";
    if (log_form)
      return u"SELECT U_." + R + u", t.globalid FROM " + T + u" t LEFT OUTER JOIN " + both +
             u" ON t.globalid = U_." + G + u" WHERE t.registration_id = " + N + u" ";
    auto side = [&](const Text &alias, const Text &table) {
      return u"SELECT /*+ use_hash(t) */ distinct " + alias + u"." + R + u", t.globalid FROM " + T +
             u" t LEFT OUTER JOIN " + table + u" " + alias + u" ON t.globalid = " + alias + u"." +
             G + u" WHERE t.registration_id = " + N + u" and " + alias + u"." + R + u" IS NOT NULL";
    };
    return u"SELECT V." + R + u", V.globalid FROM (" + side(u"b", B) + u" UNION " + side(u"a", A) +
           u") V ";
  }
  if (release < 10)
    return u"SELECT b." + R + u", t.globalid FROM " + T + u" t, " + B +
           u" b WHERE t.globalid = b." + G + u"(+) AND t.registration_id = " + N;
  // An archiving table's current rows alone: the date belongs to the join,
  // so that a GlobalID without a current row still comes back, unmatched.
  const Text current = S_archiving_only(reg) ? Text(u" AND b.roz_to_date = :max_date") : Text();
  return u"SELECT b." + R + u", t.globalid FROM " + T + u" t LEFT OUTER JOIN " + B +
         u" b ON t.globalid = b." + G + current + u" WHERE t.registration_id = " + N + u" ";
}

// The connection's kept INSERT into the temporary table.
int S_prepare_load(DB_ConnectionRecord *c) {
  DB_ConnectionCursor &slot = c->uuid_temp_insert_slot;
  if (slot.prepared) return 0;
  db_sda_init(c, &slot.sda);
  slot.sda.nbind_cols = 2;
  const Text sql =
      Text(u"INSERT INTO ") + kTempTable + u" (registration_id,globalid) VALUES (:regid,:uuid)";
  int rc = db_sda_prepare_stmt(&slot.sda, sql.c_str());
  if (rc != 0) return rc;
  slot.prepared = 1;
  c->held_cursors++;
  return 0;
}

int S_run_load(DB_ConnectionRecord *c, std::vector<SE_WCHAR> &uuids, std::vector<int32_t> &ids) {
  int rc = S_prepare_load(c);
  DB_SDA_DEF *sda = &c->uuid_temp_insert_slot.sda;
  if (rc == 0)
    rc =
        db_sda_bind_by_name(sda, ":uuid", uuids.data(), kSlotUnits * 2, SQLT_STR, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":regid", ids.data(), 4, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_nrows(sda, ub4(ids.size()));
  if (rc == 0) c->uuid_temp_insert_slot.hits++;
  return rc;
}

// The load failed: the statement's error on the connection, the kept
// statement released.
int S_load_failed(DB_ConnectionRecord *c) {
  DB_ConnectionCursor &slot = c->uuid_temp_insert_slot;
  dberr(c, db_sda_oci_error(&slot.sda));
  if (slot.prepared)
    db_cache_slot_forget(c, &slot);
  else
    db_sda_free(&slot.sda);  // a failed prepare leaves its statement to free
  return SE_DB_IO_ERROR;
}

// The temporary table made; inside the caller's open transaction by an
// autonomous block, whose DDL leaves that transaction as it is. 0 or the
// Oracle error number.
int S_make_temp_table(DB_ConnectionRecord *c) {
  const Text ddl = Text(u"CREATE GLOBAL TEMPORARY TABLE ") + kTempTable +
                   u" (registration_id  INTEGER,globalid  CHAR(38)) ON COMMIT DELETE ROWS";
  if (!db_is_user_trans(c)) return db_execute_ddlsql(c, ddl.c_str(), 0, DB_EXEC_RESET);
  const Text block =
      u"DECLARE PRAGMA AUTONOMOUS_TRANSACTION; BEGIN EXECUTE IMMEDIATE '" + ddl + u"'; END;";
  return db_execute_ddlsql(c, block.c_str(), 0, DB_EXEC_PLAIN);
}

// The GlobalIDs into the temporary table, which is made on first need.
int S_load(DB_ConnectionRecord *c, std::vector<SE_WCHAR> &uuids, std::vector<int32_t> &ids) {
  int rc = S_run_load(c, uuids, ids);
  if (rc == 0) return 0;
  int oracle = db_sda_oci_error(&c->uuid_temp_insert_slot.sda).code;
  if (rc != SE_TABLE_NOEXIST && oracle != DB_ORA_NO_TABLE) return S_load_failed(c);
  // The kept statement names a table that did not exist: prepared again
  // once the table is there.
  S_load_failed(c);
  int made = S_make_temp_table(c);
  if (made != 0 && made != SE_NAME_IN_USE && made != DB_ORA_NAME_IN_USE) return SE_DB_IO_ERROR;
  return S_run_load(c, uuids, ids) == 0 ? 0 : S_load_failed(c);
}

// The end of an operation that loaded the table's GlobalIDs (status its
// result so far): commit on success and roll back on failure, which empty
// the temporary table; inside the caller's open transaction its rows of
// this registration are deleted instead, the transaction left as it is.
int S_end(DB_ConnectionRecord *c, int32_t registration_id, int status) {
  if (!db_is_user_trans(c)) {
    if (status != 0) {
      db_transaction_rollback(c);
      return status;
    }
    return db_transaction_commit(c);
  }
  const Text sql =
      Text(u"DELETE FROM ") + kTempTable + u" WHERE registration_id = " + S_num(registration_id);
  // A failure of its own is recorded by the execution.
  int rc = db_execute_ddlsql(c, sql.c_str(), 1, DB_EXEC_PLAIN);
  return status != 0 ? status : rc != 0 ? SE_DB_IO_ERROR : 0;
}

// One batch of fetched rows.
struct S_Batch {
  int32_t ids[kBatch];
  int16_t id_ind[kBatch];
  SE_WCHAR uuids[kBatch][kFetchedUnits];
};

// The index of the first GlobalID equal to a fetched one (its first 38
// characters); -1 for none.
int32_t S_find(const std::vector<SE_WCHAR> &uuids, int32_t count, const SE_WCHAR *fetched) {
  for (int32_t i = 0; i < count; i++)
    if (memcmp(&uuids[size_t(i) * kSlotUnits], fetched, kUuidUnits * 2) == 0) return i;
  return -1;
}

// What each form does with a batch of rows.
struct S_Target {
  uint32_t *not_found = nullptr;  // log form
  int32_t log_fd = 0;
  int32_t *row_ids = nullptr;  // array form
};

int S_take_batch(DB_ConnectionRecord *c, const S_Target &t, S_Batch &b, int32_t n,
                 const std::vector<SE_WCHAR> &uuids, int32_t count) {
  for (int32_t r = 0; r < n; r++) {
    int32_t at = S_find(uuids, count, b.uuids[r]);
    bool none = b.id_ind[r] == -1;
    if (t.row_ids) {
      if (at >= 0) t.row_ids[at] = none ? 0 : b.ids[r];
      continue;
    }
    if (none) {
      if (at >= 0) t.not_found[at / 32] |= 1u << (at % 32);
      b.ids[r] = -1;
    }
  }
  if (t.row_ids || n == 0) return 0;
  return DB_log_add_id_list(c, t.log_fd, b.ids, n);
}

int S_query_failed(DB_ConnectionRecord *c, const SE_Registration *reg, DB_SDA_DEF *sda) {
  dberr(c, db_sda_oci_error(sda));
  db_sda_free(sda);
  return S_end(c, reg->registration_id, SE_DB_IO_ERROR);
}

// Runs the query and hands each batch of 100 rows to the target.
int S_fetch_rows(DB_ConnectionRecord *c, const SE_Registration *reg, const Text &sql,
                 const S_Target &t, const std::vector<SE_WCHAR> &uuids, int32_t count) {
  DB_SDA_DEF sda;
  db_sda_init(c, &sda);
  sda.ndfn_cols = 2;
  sda.nbind_cols = S_archiving_only(reg) ? 1 : 0;
  auto b = std::make_unique<S_Batch>();
  unsigned char max_date[7] = {};
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == 0) rc = db_sda_define_by_pos(&sda, 1, b->ids, 4, SQLT_INT, b->id_ind, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, b->uuids, kFetchedUnits * 2, SQLT_AFC, nullptr, nullptr,
                              nullptr);
  if (rc == 0 && S_archiving_only(reg) && db_sql_names_bind(sql, ":max_date"))
    rc = db_sda_bind_by_name(&sda, ":max_date", db_archive_max_dbms_date(max_date), 7, SQLT_DAT,
                             nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc != 0) return S_query_failed(c, reg, &sda);
  int32_t seen = 0;
  for (;;) {
    int fetched = db_sda_fetch(&sda, kBatch);
    if (fetched != 0 && fetched != DB_ORA_NO_DATA) return S_query_failed(c, reg, &sda);
    int32_t n = sda.rows_processed - seen;
    seen = sda.rows_processed;
    if ((rc = S_take_batch(c, t, *b, n, uuids, count)) != 0) {
      db_sda_free(&sda);
      return S_end(c, reg->registration_id, rc);
    }
    if (fetched == DB_ORA_NO_DATA) break;
  }
  db_sda_free(&sda);
  return S_end(c, reg->registration_id, 0);
}

// The common part of both forms: names, the GlobalIDs copied and loaded,
// the query run into the target.
int S_rowids_by_uuid(DB_StreamRecord *s, const SE_Registration *reg, const SE_WCHAR *column,
                     SE_WCHAR **uuids, int32_t count, const S_Target &t) {
  DB_ConnectionRecord *c = s->connection;
  S_Names names;
  int rc = S_names(reg, column, &names);
  if (rc != 0 || count == 0) return rc;  // no GlobalID: nothing to look up
  std::vector<SE_WCHAR> block(size_t(count) * kSlotUnits, 0);
  for (int32_t i = 0; i < count; i++)
    for (int32_t k = 0; uuids[i] && k < kUuidUnits && uuids[i][k]; k++)
      block[size_t(i) * kSlotUnits + k] = uuids[i][k];
  std::vector<int32_t> ids(size_t(count), reg->registration_id);
  if (c->dbms_release == 0 && (rc = db_get_dbms_release(c, &c->dbms_release)) != 0) return rc;
  // A failed load may have put some of the rows in.
  if ((rc = S_load(c, block, ids)) != 0)
    return db_is_user_trans(c) ? S_end(c, reg->registration_id, rc) : rc;
  return S_fetch_rows(c, reg, S_query(reg, names, c->dbms_release, t.row_ids == nullptr), t, block,
                      count);
}

bool S_arguments_valid(const DB_StreamRecord *s, const SE_Registration *reg, const SE_WCHAR *column,
                       SE_WCHAR *const *uuids, int32_t count) {
  return s && s->connection && reg && column && count >= 0 && (count == 0 || uuids);
}

}  // namespace

extern "C" {

int DB_stream_query_rowid_by_uuid(DB_StreamRecord *stream, const SE_Registration *reg, void *,
                                  const SE_WCHAR *column, SE_WCHAR **uuids, int32_t count,
                                  uint32_t *not_found, SE_LogFile *log) try {
  if (!S_arguments_valid(stream, reg, column, uuids, count) || !not_found || !log)
    return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = stream->connection;
  memset(log, 0, sizeof *log);
  int rc = DB_log_make_name(c, log->name);
  if (rc != 0) return rc;
  DB_table_make_name(nullptr, reg->owner, reg->table_name, log->table_name);
  log->flags = 10;
  log->registration_id = reg->registration_id;
  log->registration = *reg;
  int32_t fd = 0;
  if ((rc = DB_log_open(c, log, 1, &fd)) != 0) return rc;
  S_Target t;
  t.not_found = not_found;
  t.log_fd = fd;
  rc = S_rowids_by_uuid(stream, reg, column, uuids, count, t);
  int closed = DB_log_close(c, fd);
  if (closed != 0) {
    SES_print_qelerr(db_conn_log(c), 0,
                     "DB_stream_query_rowid_by_uuid: ERROR: Could not close logfile %U, rc = %d. "
                     "Deleting logfile.\n\n",
                     log->name, closed);
    DB_log_delete(c, log->name);
    rc = closed;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_query_rowid_by_uuid_array(DB_StreamRecord *stream, const SE_Registration *reg, void *,
                                        const SE_WCHAR *column, SE_WCHAR **uuids, int32_t count,
                                        int32_t *row_ids) try {
  if (!S_arguments_valid(stream, reg, column, uuids, count) || !row_ids) return SE_INVALID_POINTER;
  memset(row_ids, 0, sizeof(int32_t) * size_t(count));
  S_Target t;
  t.row_ids = row_ids;
  return S_rowids_by_uuid(stream, reg, column, uuids, count, t);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
