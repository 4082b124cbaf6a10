// Row locks of registered tables: the stream's DB_RowLockRecord (mode bits,
// registration, table names, batches), the row-lock table L<registration id>
// of a table registered with row locks, and the operations that lock,
// unlock, check and list rows in it for the stream's user. A versioned
// table's rows are looked up through the record's state: the business
// table and the adds table, less the rows the lineage deleted.
// Not here: who calls the locks (insert streams, queries, updates).
//
// Invariants:
//   1. all row-lock SQL runs on the record's one statement (r.sda), which
//      is ready (row_lock_sda_used) once DB_row_lock_init has run;
//   2. pending ids (buffers[2]) never exceed the batch size; a failed flush
//      keeps them for the next one;
//   3. the library commits nothing here: locks live in the caller's
//      transaction, and the unique ROW_ID of L<id> decides between users.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_write.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

constexpr int32_t kLockBits = 0x7;     // lock fetched, inserted, updated rows
constexpr int32_t kUnlockBits = 0x18;  // unlock fetched, updated rows
constexpr int32_t kDefaultBatch = 150;
constexpr int32_t kUserSlotBytes = 64;
constexpr int32_t kSlotEntryBytes = 80;  // per entry: its pointer, its 64-byte slot and spare

DB_RowLockRecord &S_rec(DB_StreamRecord *s) { return s->row_lock; }
int32_t *S_fetch_ids(DB_RowLockRecord &r) { return static_cast<int32_t *>(r.buffers[0]); }
char *S_name_slots(DB_RowLockRecord &r) { return static_cast<char *>(r.buffers[1]); }
int32_t *S_pending(DB_RowLockRecord &r) { return static_cast<int32_t *>(r.buffers[2]); }

void S_clear_errors(DB_StreamRecord *s) {
  db_clear_qel_error(s->connection);
  DB_stream_clear_xerr(s);
}

U16 S_where(const SE_WCHAR *where) {
  const SE_WCHAR *w = where ? db_leftjust_where_clause(where) : nullptr;
  return w && !db_is_string_empty(w) ? U16(reinterpret_cast<const char16_t *>(w)) : U16();
}

// The host's pieces of a lock query, each spliced in parentheses (the
// condition) or where a list of names (the FROM list) or one select item
// stands: 0 when each is what it claims to be, else -42 (nothing runs).
int S_check_pieces(const U16 &where, const SE_WCHAR *from, const SE_WCHAR *extra) {
  int rc = where.empty() ? SE_SUCCESS : db_check_condition(where.c_str());
  if (rc == SE_SUCCESS && from && from[0]) rc = db_check_from_list(from);
  if (rc == SE_SUCCESS && extra && extra[0]) rc = db_check_condition(extra);
  return db_host_text_status(rc, SE_INVALID_SQL);
}

U16 S_id_list(const int32_t *ids, int32_t n) {
  U16 out = u"(";
  for (int32_t i = 0; i < n; i++) {
    if (i) out += u",";
    std::string d = std::to_string(ids[i]);
    out.append(d.begin(), d.end());
  }
  return out + u")";
}

// The lock statement freed and prepared again with text; 0 or the
// prepare's status (recorded in the stream).
int S_prepare(DB_StreamRecord *s, const U16 &sql, int32_t ndefine) {
  DB_RowLockRecord &r = S_rec(s);
  db_sda_free(&r.sda);
  db_sda_init(s->connection, &r.sda);
  r.sda.ndfn_cols = ndefine;
  return db_stream_prepare_stmt(s, &r.sda, dbwrite::wtext(sql));
}

// -51 with the statement's Oracle error on the connection and the
// statement freed, logged with the message given.
int S_fail(DB_StreamRecord *s, const char *message, bool table) {
  DB_RowLockRecord &r = S_rec(s);
  ErrorVector e = db_sda_oci_error(&r.sda);
  if (table)
    SES_print_qelerr(db_conn_log(s->connection), 0, message, e.code, r.lock_table);
  else
    SES_print_qelerr(db_conn_log(s->connection), 0, message, e.code);
  dberr(s->connection, e);
  db_sda_free(&r.sda);
  db_sda_init(s->connection, &r.sda);
  return SE_DB_IO_ERROR;
}

// -51 with the Oracle error in the stream (define and fetch failures).
int S_fail_stream(DB_StreamRecord *s, const char *message) {
  DB_RowLockRecord &r = S_rec(s);
  ErrorVector e = db_sda_oci_error(&r.sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, message, e.code);
  db_stream_err(s, e);
  return SE_DB_IO_ERROR;
}

// The select text of the table's rows: plain (business table) or through
// the record's version (base and adds rows less the lineage's deletes).
// Each id comes once: a table that keeps its history in its own rows holds
// every version of an object under the object's id, so its ids are made
// distinct; any other table's row-id column names a row once, and a
// version's rows are its base rows and its adds, each id in one of them.
U16 S_select_plain(DB_RowLockRecord &r, const U16 &extra, const U16 &from, const U16 &where,
                   bool not_exists) {
  U16 t = r.business_table, c = db_sql_identifier(r.row_query_column);
  U16 sql = (S_keeps_history(&r.registration) ? u"SELECT DISTINCT " : u"SELECT ") + t + u"." + c +
            (extra.empty() ? U16() : u", " + extra);
  sql += u" FROM " + (from.empty() ? t : from);
  if (not_exists) {
    sql += u" WHERE NOT EXISTS (select ROW_ID from " + U16(r.lock_table) + u" where ROW_ID = " + t +
           u"." + c + u" and USER_NAME = " + db_sql_literal(r.lock_owner);
    sql += where.empty() ? U16(u") ") : u" AND (" + where + u")) AND (" + where + u")";
  } else if (!where.empty()) {
    sql += u" WHERE (" + where + u")";
  }
  return sql;
}

U16 S_select_versioned(DB_RowLockRecord &r, const U16 &extra, const U16 &where, bool not_exists,
                       bool ordered) {
  U16 c = db_sql_identifier(r.row_query_column),
      states = r.state_list ? U16(r.state_list) : U16(u"0");
  U16 deletes = u"SELECT QEL_DELETES_ROW_ID, QEL_STATE_ID FROM " + U16(r.deletes_table) +
                u" WHERE DELETED_AT IN (" + states + u")";
  U16 items = u"b." + c + (extra.empty() ? U16() : u", " + extra);
  U16 base = u"SELECT " + items + u" FROM " + U16(r.business_table) + u" b, (" + deletes +
             u") d WHERE b." + c + u" = d.QEL_DELETES_ROW_ID(+) AND d.QEL_STATE_ID IS NULL ";
  U16 adds = u"SELECT " + items + u" FROM " + U16(r.adds_table) + u" b, (" + deletes +
             u") d WHERE b." + c +
             u" = d.QEL_DELETES_ROW_ID(+) AND b.QEL_STATE_ID = "
             u"d.QEL_STATE_ID(+) AND b.QEL_STATE_ID IN (" +
             states + u") AND d.QEL_STATE_ID IS NULL ";
  if (not_exists) {
    U16 cond = u"NOT EXISTS (SELECT ROW_ID FROM " + U16(r.lock_table) + u" WHERE ROW_ID = b." + c +
               u" AND USER_NAME = " + db_sql_literal(r.lock_owner) +
               (where.empty() ? U16(u")") : u" AND (" + where + u"))");
    base += u" AND (" + cond + u")";
    adds += u" AND (" + cond + u")";
  }
  if (!where.empty()) {
    base += u" AND (" + where + u")";
    adds += u" AND (" + where + u")";
  }
  U16 sql = base + u" UNION ALL " + adds;
  if (ordered) sql += u" ORDER BY " + c + u" ASC";
  return sql;
}

U16 S_select(DB_RowLockRecord &r, const U16 &extra, const U16 &from, const U16 &where,
             bool not_exists, bool ordered) {
  return r.versioned ? S_select_versioned(r, extra, where, not_exists, ordered)
                     : S_select_plain(r, extra, from, where, not_exists);
}

// A new state id of a versioned record; a version name drops its list.
void S_take_state(DB_RowLockRecord &r, int64_t state_id, const SE_WCHAR *version) {
  if (!r.versioned) return;
  if (state_id >= 0 && state_id != r.state_id) r.state_id = state_id;
  if (version) {
    free(r.state_list);
    r.state_list = nullptr;
  }
}

// -49 with *conflict when another user locks a row the condition on L<id>
// selects; 0; the prepare's status; -51.
int S_conflict_where(DB_StreamRecord *s, const U16 &where, int32_t *conflict) {
  DB_RowLockRecord &r = S_rec(s);
  if (!r.row_lock_sda_used) return SE_ROW_LOCKS_NOT_ENABLED;
  S_clear_errors(s);
  U16 sql = u"SELECT   ROW_ID FROM     " + U16(r.lock_table) + u" WHERE    USER_NAME != " +
            db_sql_literal(r.lock_owner) + u" AND (" + (where.empty() ? U16(u"1 = 1") : where) +
            u") ";
  int rc = S_prepare(s, sql, 1);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "S_db_row_lock_conflict_where: OCI oparse error (%d).\n", rc);
    return rc;
  }
  int32_t id = 0;
  if (db_sda_define_by_pos(&r.sda, 1, &id, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0)
    return S_fail_stream(s, "S_db_row_lock_conflict_where: OCI Define Error (%d).\n");
  rc = db_sda_execute_and_fetch(&r.sda, 1);
  if (rc == DB_ORA_NO_DATA || (rc == 0 && r.sda.rows_processed == 0)) return 0;
  if (rc != 0) return S_fail_stream(s, "S_db_row_lock_conflict_where: OCI Define Error (%d).\n");
  if (id >= 1) {
    if (conflict) *conflict = id;
    return SE_LOCK_CONFLICT;
  }
  return 0;
}

// The ids the select text (without the not-exists condition) returns for
// where; *count always, *out (allocated) with collect.
int S_rowid_where(DB_StreamRecord *s, const U16 &where, bool collect, int32_t *count,
                  std::vector<int32_t> *out) {
  DB_RowLockRecord &r = S_rec(s);
  *count = 0;
  int rc = S_prepare(s, S_select(r, U16(), U16(), where, false, true), 1);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "S_db_row_lock_get_rowid_where: OCI oparse error (%d).\n", rc);
    return rc;
  }
  int32_t *ids = S_fetch_ids(r);
  if (db_sda_define_by_pos(&r.sda, 1, ids, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
      db_sda_execute_stmt(&r.sda, 0, DB_EXEC_PLAIN) != 0)
    return S_fail_stream(s, "S_db_row_lock_get_rowid_where: OCI Define Error (%d).\n");
  int32_t seen = 0;
  for (;;) {
    rc = db_sda_fetch(&r.sda, ub4(r.batch_size));
    if (rc != 0 && rc != DB_ORA_NO_DATA)
      return S_fail_stream(s, "S_db_row_lock_get_rowid_where: OCI Define Error (%d).\n");
    int32_t got = r.sda.rows_processed - seen;
    seen = r.sda.rows_processed;
    if (collect && out) out->insert(out->end(), ids, ids + got);
    if (rc == DB_ORA_NO_DATA || got == 0) break;
  }
  *count = seen;
  return 0;
}

// Allocates or grows the fetch ids and name slots for n entries and lays
// the slot pointers out again; 0 or -12.
int S_size_arrays(DB_RowLockRecord &r, int32_t n) {
  if (n > r.array_size) {
    void *ids = realloc(r.buffers[0], size_t(n) * 4);
    if (!ids) return SE_OUT_OF_MEMORY;
    r.buffers[0] = ids;
    void *slots = realloc(r.buffers[1], size_t(n) * kSlotEntryBytes);
    if (!slots) return SE_OUT_OF_MEMORY;
    r.buffers[1] = slots;
    r.array_size = n;
  }
  char *block = S_name_slots(r);
  char **pointers = reinterpret_cast<char **>(block);
  for (int32_t i = 0; i < n; i++) pointers[i] = block + size_t(n) * 8 + size_t(i) * kUserSlotBytes;
  return 0;
}

// Readies the pending batch for the record's mode; 0, -12, -241. The
// pending ids keep room for the largest batch set up before (array_size):
// ids a larger batch left pending stay there for the next flush.
int S_ready_buffer(DB_RowLockRecord &r, int32_t n) {
  if (!(r.mode & kLockBits) && !(r.mode & kUnlockBits)) return 0;
  void *pending = realloc(r.buffers[2], size_t(n > r.array_size ? n : r.array_size) * 4);
  if (!pending) return SE_OUT_OF_MEMORY;
  r.buffers[2] = pending;
  r.buffer_ready = 1;
  r.hold = r.buffered ? 1 : 0;
  r.add_flag = (r.mode & kLockBits) != 0;
  r.remove_flag = (r.mode & kUnlockBits) != 0;
  return r.add_flag && r.remove_flag ? SE_ROW_LOCK_MODE_CONFLICT : 0;
}

int32_t S_batch_size(int32_t n) {
  if (n <= 0) return kDefaultBatch;
  return n > DB_STREAM_MAX_ARRAY_SIZE ? DB_STREAM_MAX_ARRAY_SIZE : n;
}

U16 S_id_where(DB_RowLockRecord &r, const int32_t *ids, int32_t n, bool row_query) {
  return (row_query ? db_sql_identifier(r.row_query_column) : U16(u"ROW_ID")) + u" IN " +
         S_id_list(ids, n);
}

// After a -51 that left the stream's error empty, the connection's error.
int S_copy_error(DB_StreamRecord *s, int rc) {
  if (rc == SE_DB_IO_ERROR && s->extended_error.status == 0)
    db_copy_dberrno_to_stream(s->connection, s);
  return rc;
}

// One batch of the unbuffered add: others' locks, existence, then the
// insert of the owner's locks.
int S_add_batch(DB_StreamRecord *s, const int32_t *ids, int32_t n, int32_t *conflict) {
  DB_RowLockRecord &r = S_rec(s);
  int rc = S_conflict_where(s, S_id_where(r, ids, n, false), conflict);
  if (rc != 0) return rc;
  int32_t found = 0;
  std::vector<int32_t> existing;
  U16 where = S_id_where(r, ids, n, true);
  if ((rc = S_rowid_where(s, where, true, &found, &existing)) != 0) return rc;
  if (found < n) {
    // Both lists in id order, so the first difference names a missing id.
    std::vector<int32_t> sorted(ids, ids + n);
    std::sort(sorted.begin(), sorted.end());
    std::sort(existing.begin(), existing.end());
    *conflict = ids[0];
    for (int32_t i = 0; i < n && found > 0; i++) {
      if (i >= found || sorted[size_t(i)] != existing[size_t(i)]) {
        *conflict = sorted[size_t(i)];
        break;
      }
    }
    return SE_ROW_NOEXIST;
  }
  return db_row_lock_add_by_query(s, 0, nullptr, dbwrite::wtext(where));
}

// Appends ids to the pending batch, flushing each full batch and, unless
// the record holds them, the remainder. A full batch whose flush was
// refused keeps its ids (invariant 2): the next id waits until a flush
// takes them, and the call ends with the refusal, the ids from there on
// not taken.
int S_buffer_ids(DB_StreamRecord *s, int32_t count, const int32_t *ids) {
  DB_RowLockRecord &r = S_rec(s);
  for (int32_t i = 0; i < count; i++) {
    if (r.pending_row_lock_count >= r.batch_size) {
      int rc = DB_row_lock_flush(s);
      if (rc != 0) return rc;
    }
    S_pending(r)[r.pending_row_lock_count++] = ids[i];
    if (r.pending_row_lock_count >= r.batch_size) {
      int rc = DB_row_lock_flush(s);
      if (rc != 0) return rc;
    }
  }
  return r.hold || r.pending_row_lock_count == 0 ? 0 : DB_row_lock_flush(s);
}

int S_lock_prologue(DB_StreamRecord *s, int32_t *conflict) {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  if (!S_rec(s).row_lock_sda_used) return SE_ROW_LOCKS_NOT_ENABLED;
  return conflict ? (*conflict = 0, 0) : 0;
}

// One batch of the unbuffered remove: others' locks, then the delete of
// the owner's locks.
int S_remove_batch(DB_StreamRecord *s, const int32_t *ids, int32_t n, int32_t *conflict) {
  DB_RowLockRecord &r = S_rec(s);
  int rc = S_conflict_where(s, S_id_where(r, ids, n, false), conflict);
  if (rc != 0) return rc;
  U16 where = S_id_where(r, ids, n, r.versioned != 0);
  return DB_row_lock_remove_by_query(s, r.lock_owner, r.state_id, nullptr, nullptr, nullptr,
                                     dbwrite::wtext(where));
}

// The add (or remove) of a list of ids: into the pending batch of a
// buffered record, else batch by batch with its checks; the last batch's
// result, or the first check that stops the call.
int S_by_ids(DB_StreamRecord *s, int32_t count, const int32_t *ids, int64_t state_id,
             const SE_WCHAR *version, int32_t *conflict, bool add) {
  int32_t dummy = 0;
  if (!conflict) conflict = &dummy;
  int rc = S_lock_prologue(s, conflict);
  if (rc != 0) return rc;
  DB_RowLockRecord &r = S_rec(s);
  if (!(add ? r.add_flag : r.remove_flag)) return SE_INVALID_MODE;
  S_clear_errors(s);
  S_take_state(r, state_id, version);
  if (count > 0 && !ids) return SE_INVALID_POINTER;
  if (r.buffered) return S_copy_error(s, S_buffer_ids(s, count, ids));
  for (int32_t at = 0; at < count; at += r.batch_size) {
    int32_t n = count - at < r.batch_size ? count - at : r.batch_size;
    rc = add ? S_add_batch(s, ids + at, n, conflict) : S_remove_batch(s, ids + at, n, conflict);
    if (rc != 0) break;
  }
  return S_copy_error(s, rc);
}

// The listed locks handed to the caller: a malloc'd id array and, with
// users, one block of count pointers followed by their 64-byte names.
int S_hand_out_locks(const std::vector<int32_t> &ids, const std::vector<U16> &names, bool users,
                     int32_t **ids_out, SE_WCHAR ***users_out) {
  size_t n = ids.size();
  int32_t *out = static_cast<int32_t *>(malloc(n * 4));
  if (!out) return SE_OUT_OF_MEMORY;
  memcpy(out, ids.data(), n * 4);
  if (users && users_out) {
    char *block = static_cast<char *>(calloc(1, n * (sizeof(SE_WCHAR *) + kUserSlotBytes)));
    if (!block) {
      free(out);
      return SE_OUT_OF_MEMORY;
    }
    SE_WCHAR **ptrs = reinterpret_cast<SE_WCHAR **>(block);
    for (size_t i = 0; i < n; i++) {
      ptrs[i] = reinterpret_cast<SE_WCHAR *>(block + n * sizeof(SE_WCHAR *) + i * kUserSlotBytes);
      SES_wstrncpy(ptrs[i], names[i].c_str(), kUserSlotBytes / 2 - 1);
    }
    *users_out = ptrs;
  }
  if (ids_out)
    *ids_out = out;
  else
    free(out);
  return 0;
}

// count pointers all naming one copy of name, in one block.
int S_hand_out_one_name(int32_t count, const SE_WCHAR *name, SE_WCHAR ***users) {
  size_t n = size_t(count);
  char *block = static_cast<char *>(calloc(1, n * sizeof(SE_WCHAR *) + kUserSlotBytes));
  if (!block) return SE_OUT_OF_MEMORY;
  SE_WCHAR **ptrs = reinterpret_cast<SE_WCHAR **>(block);
  SE_WCHAR *copy = reinterpret_cast<SE_WCHAR *>(block + n * sizeof(SE_WCHAR *));
  SES_wstrncpy(copy, name, kUserSlotBytes / 2 - 1);
  for (size_t i = 0; i < n; i++) ptrs[i] = copy;
  *users = ptrs;
  return 0;
}

}  // namespace

extern "C" {

int DB_row_lock_is_enable(const SE_Registration *reg, int *status) try {
  int st = 0, result = 0;
  if (!reg)
    st = SE_INVALID_POINTER;
  else if (reg->registration_id <= 0)
    st = SE_INVALID_REGISTRATION_ID;
  else if (!(reg->object_flags & DB_REG_ROW_LOCKS))
    st = SE_ROW_LOCKS_NOT_ENABLED;
  else if ((reg->object_flags & (DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM)) ==
           (DB_REG_HAS_ROWID | DB_REG_ROWID_BY_SYSTEM))
    result = 1;
  else
    st = (reg->object_flags & DB_REG_HAS_ROWID) ? SE_ROWID_NOT_BY_SERVER : SE_NO_ROWID_COLUMN;
  if (status) *status = st;
  return result;
} catch (...) {
  return db_entry_failed(__func__, 0);
}

void db_make_row_lock_table_name(int32_t id, const SE_WCHAR *owner, SE_WCHAR *out) try {
  if (!out) return;
  if (owner && owner[0])
    SES_wsnprintf(out, DB_QUALIFIED_NAME_UNITS, "%U.L%d", owner, id);
  else
    SES_wsnprintf(out, DB_QUALIFIED_NAME_UNITS, "L%d", id);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_set_reginfo(DB_StreamRecord *s, const SE_Registration *reg) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  S_clear_errors(s);
  if (!reg) return SE_INVALID_POINTER;
  if (reg->registration_id < 1) return SE_INVALID_REGISTRATION_ID;
  DB_RowLockRecord &r = S_rec(s);
  r.registration = *reg;
  int status = 0;
  r.enabled = DB_row_lock_is_enable(reg, &status);
  r.initialised = 0;
  r.versioned = 0;
  r.lock_table[0] = r.row_query_column[0] = 0;
  if (!r.enabled) return 0;
  DB_table_make_name(nullptr, reg->owner, reg->table_name, r.business_table);
  SES_wstrncpy(r.row_query_column, reg->rowid_column, DB_COLUMN_NAME_UNITS - 1);
  db_make_row_lock_table_name(reg->registration_id, reg->owner, r.lock_table);
  if (reg->object_flags & DB_REG_MULTIVERSION) {
    r.versioned = 1;
    SES_wsnprintf(r.adds_table, DB_QUALIFIED_NAME_UNITS, "%U.A%d", reg->owner,
                  reg->registration_id);
    SES_wsnprintf(r.deletes_table, DB_QUALIFIED_NAME_UNITS, "%U.D%d", reg->owner,
                  reg->registration_id);
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_get_rowlocking(DB_StreamRecord *s, int32_t *mode) try {
  int32_t m = s ? S_rec(s).mode : 0;
  if (mode) *mode = m;
  return m;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_set_rowlocking(DB_StreamRecord *s, int32_t m, int *accepted) try {
  if (!s) return SE_INVALID_POINTER;
  if (s->connection) S_clear_errors(s);
  DB_RowLockRecord &r = S_rec(s);
  if (accepted) *accepted = 0;
  if (m == 0 || m == r.mode) return 0;
  if ((m & ~DB_ROWLOCK_ALL_BITS) || !(m & DB_ROWLOCK_ALL_BITS)) return SE_INVALID_PARAM_VALUE;
  if ((m & 0x4) && (m & 0x10)) return SE_ROW_LOCK_MODE_CONFLICT;
  int32_t cur = r.mode, before = r.mode;
  if (m & 0x1) {
    if (m & 0x8) return SE_ROW_LOCK_MODE_CONFLICT;
    cur &= ~0x8;
  } else if (m & 0x8) {
    cur &= ~0x1;
  }
  if (m & 0x4) cur &= ~0x10;
  if (m & 0x10) cur &= ~0x4;
  int32_t n = m | cur;
  int rc = 0, flag = 0;
  if (n & 0x1) {
    if ((n & 0x40) || ((n & 0x20) && !(n & 0x80)) || (!(n & 0x20) && (n & 0x8) && (n & 0x80)))
      rc = SE_ROW_LOCK_MODE_CONFLICT;
    else if (n & 0x100)
      flag = 1;
  } else if (n & 0x8) {
    if ((n & 0x40) || ((n & 0x80) && !(n & 0x20)))
      rc = SE_ROW_LOCK_MODE_CONFLICT;
    else if (n & 0x100)
      flag = 1;
  } else if (n & 0x100) {
    rc = SE_INVALID_PARAM_VALUE;
  }
  if (rc != 0) {
    r.mode = before;
    return rc;
  }
  r.mode = n;
  if (accepted) *accepted = flag;
  r.initialised = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_init(DB_StreamRecord *s, const SE_Registration *reg, int32_t buffered,
                     int32_t action, int32_t batch_size, int32_t mode) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  S_clear_errors(s);
  DB_RowLockRecord &r = S_rec(s);
  if (r.initialised) return 0;
  if (reg && reg->registration_id != r.registration.registration_id) {
    int rc = DB_row_lock_set_reginfo(s, reg);
    if (rc != 0) {
      r.initialised = 1;
      return rc;
    }
  }
  if (!r.enabled) {
    r.initialised = 1;
    return r.registration.registration_id > 0 ? 0 : SE_INVALID_REGISTRATION_ID;
  }
  r.buffered = buffered;
  if (action >= 0) r.action = action;
  if (mode != 0) {
    int rc = DB_stream_set_rowlocking(s, mode, nullptr);
    if (rc != 0) return rc;
  }
  SE_WCHAR user[66] = {};
  DB_instance_get_current_user(s->connection, user);
  SES_wstrncpy(r.lock_owner, user, DB_OWNER_NAME_UNITS - 1);
  r.lock_owner[DB_OWNER_NAME_UNITS - 1] = 0;
  if (!r.row_lock_sda_used) {
    db_sda_init(s->connection, &r.sda);
    r.row_lock_sda_used = 1;
    r.pending_row_lock_count = 0;
  }
  int32_t n = S_batch_size(batch_size);
  int rc = S_size_arrays(r, n);
  if (rc != 0) return rc;
  r.batch_size = n;
  rc = S_ready_buffer(r, n);
  r.initialised = 1;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_table_create(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS], sql[512];
  db_make_row_lock_table_name(reg->registration_id, nullptr, name);
  SES_wsnprintf(sql, 512,
                "CREATE TABLE %U ( ROW_ID     INTEGER NOT NULL, USER_NAME  NVARCHAR2(32) NOT NULL, "
                "CONSTRAINT L%d_UK1 UNIQUE (ROW_ID))",
                name, reg->registration_id);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
  if (rc != 0) {
    ErrorVector e = db_sda_oci_error(&sda);
    if (e.code == DB_ORA_NAME_IN_USE) {
      rc = SE_OBJECT_EXISTS;
    } else {
      SES_print_qelerr(db_conn_log(conn), 0, "DB_row_lock_table_create: OCI Define Error (%d).\n",
                       e.code);
      dberr(conn, e);
      dberr_append_msg(conn, name);
      rc = SE_DB_IO_ERROR;
    }
  }
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_table_drop(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  db_make_row_lock_table_name(reg->registration_id, nullptr, name);
  return DB_table_drop(conn, name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_table_truncate(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  SE_WCHAR sql[DB_QUALIFIED_NAME_UNITS + 32];
  SES_wsnprintf(sql, DB_QUALIFIED_NAME_UNITS + 32, "TRUNCATE TABLE L%d", reg->registration_id);
  return db_execute_ddlsql(conn, sql, 1, DB_EXEC_PLAIN);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_row_lock_add_by_query(DB_StreamRecord *s, int32_t, const SE_WCHAR *from,
                             const SE_WCHAR *where) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  DB_RowLockRecord &r = S_rec(s);
  if (!r.row_lock_sda_used) return SE_ROW_LOCKS_NOT_ENABLED;
  S_clear_errors(s);
  U16 owner = db_sql_literal(r.lock_owner), cond = S_where(where);
  if (int rc = S_check_pieces(cond, from, nullptr)) return rc;
  U16 select = S_select(r, owner, from ? U16(from) : U16(), cond, true, false);
  U16 sql = u"INSERT INTO " + U16(r.lock_table) + u" (ROW_ID, USER_NAME) (" + select + u") ";
  int rc = S_prepare(s, sql, 0);
  if (rc != 0) return rc;
  if (db_sda_execute_stmt(&r.sda, 1, DB_EXEC_PLAIN) == 0) return 0;
  if (db_sda_oci_error(&r.sda).code == DB_ORA_UNIQUE_VIOLATION) {
    db_sda_free(&r.sda);
    db_sda_init(s->connection, &r.sda);
    return SE_LOCK_CONFLICT;
  }
  return S_fail(s, "db_row_lock_add_by_query: OCI Define Error (%d).  table = \"%U\" \n", true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_remove_by_query(DB_StreamRecord *s, const SE_WCHAR *user, int64_t state_id,
                                const SE_WCHAR *version, const SE_WCHAR *extra,
                                const SE_WCHAR *from, const SE_WCHAR *where) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  DB_RowLockRecord &r = S_rec(s);
  if (!r.row_lock_sda_used) return SE_ROW_LOCKS_NOT_ENABLED;
  S_clear_errors(s);
  U16 who = db_sql_literal(user && user[0] ? user : r.lock_owner);
  U16 cond = S_where(where), sql;
  if (int rc = S_check_pieces(cond, from, extra)) return rc;
  bool plain = !(extra && extra[0]) && !(from && from[0]) && !r.versioned;
  if (plain) {
    sql = u"DELETE FROM " + U16(r.lock_table) + u" WHERE USER_NAME = " + who + u" ";
    if (!cond.empty()) sql += u" AND (" + cond + u") ";
  } else {
    S_take_state(r, state_id, version);
    U16 select =
        S_select(r, extra ? U16(extra) : U16(), from ? U16(from) : U16(), cond, false, false);
    sql = u"DELETE FROM " + U16(r.lock_table) + u" WHERE USER_NAME = " + who + u" AND ROW_ID IN (" +
          select + u")";
  }
  int rc = S_prepare(s, sql, 0);
  if (rc != 0) return rc;
  if (db_sda_execute_stmt(&r.sda, 1, DB_EXEC_PLAIN) == 0) return 0;
  return S_fail(s, "DB_db_row_lock_remove_by_query: OCI Define Error (%d).  table = \"%U\" \n",
                true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_add(DB_StreamRecord *s, int32_t count, const int32_t *ids, int64_t state_id,
                    const SE_WCHAR *version, int32_t *conflict) try {
  return S_by_ids(s, count, ids, state_id, version, conflict, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_remove_by_ids(DB_StreamRecord *s, int32_t count, const int32_t *ids,
                              int64_t state_id, const SE_WCHAR *version, int32_t *conflict) try {
  return S_by_ids(s, count, ids, state_id, version, conflict, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_flush(DB_StreamRecord *s) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  DB_RowLockRecord &r = S_rec(s);
  if (r.pending_row_lock_count == 0) return 0;
  if (!r.row_lock_sda_used || !r.buffers[2]) return SE_ROW_LOCKS_NOT_ENABLED;
  const int32_t *ids = S_pending(r);
  int32_t n = r.pending_row_lock_count;
  int rc = 0;
  if (r.action == 3) {
    int32_t conflict = 0;
    rc = S_conflict_where(s, S_id_where(r, ids, n, false), &conflict);
    if (rc != 0) {
      r.pending_row_lock_count = 0;
      return rc;
    }
  }
  if (r.add_flag)
    rc = db_row_lock_add_by_query(s, 0, nullptr, dbwrite::wtext(S_id_where(r, ids, n, true)));
  else if (r.remove_flag)
    rc = DB_row_lock_remove_by_query(s, r.lock_owner, r.state_id, nullptr, nullptr, nullptr,
                                     dbwrite::wtext(S_id_where(r, ids, n, r.versioned != 0)));
  if (rc == 0) r.pending_row_lock_count = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_conflict_by_ids(DB_StreamRecord *s, int32_t count, const int32_t *ids,
                                int32_t *conflict) try {
  int32_t dummy = 0;
  if (!conflict) conflict = &dummy;
  int rc = S_lock_prologue(s, conflict);
  if (rc != 0 || count <= 0) return rc;
  if (!ids) return SE_INVALID_POINTER;
  DB_RowLockRecord &r = S_rec(s);
  for (int32_t at = 0; at < count && rc == 0; at += r.batch_size) {
    int32_t n = count - at < r.batch_size ? count - at : r.batch_size;
    rc = S_conflict_where(s, S_id_where(r, ids + at, n, false), conflict);
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_conflict_by_query(DB_StreamRecord *s, int64_t state_id, const SE_WCHAR *version,
                                  const SE_WCHAR *extra, const SE_WCHAR *from,
                                  const SE_WCHAR *where, int32_t *conflict) try {
  int32_t dummy = 0;
  if (!conflict) conflict = &dummy;
  int rc = S_lock_prologue(s, conflict);
  if (rc != 0) return rc;
  DB_RowLockRecord &r = S_rec(s);
  U16 mine = S_where(s->where_clause), given = S_where(where), cond;
  if ((rc = S_check_pieces(mine, nullptr, nullptr)) != 0 ||
      (rc = S_check_pieces(given, from, extra)) != 0)
    return rc;
  if (!mine.empty() && !given.empty())
    cond = mine + u" AND (" + given + u")";
  else
    cond = mine.empty() ? given : mine;
  S_take_state(r, state_id, version);
  U16 select =
      S_select(r, extra ? U16(extra) : U16(), from ? U16(from) : U16(), cond, false, false);
  return S_conflict_where(s, u"ROW_ID IN (" + select + u")", conflict);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_get_where(DB_StreamRecord *s, const SE_WCHAR *where, int32_t count_only,
                          int32_t with_users, int32_t *count, int32_t **ids_out,
                          SE_WCHAR ***users_out) try {
  if (count) *count = 0;
  if (ids_out) *ids_out = nullptr;
  if (users_out) *users_out = nullptr;
  if (!s || !s->connection || !count) return SE_INVALID_POINTER;
  DB_RowLockRecord &r = S_rec(s);
  if (!r.row_lock_sda_used) return SE_ROW_LOCKS_NOT_ENABLED;
  U16 cond = S_where(where);
  if (int rc = S_check_pieces(cond, nullptr, nullptr)) return rc;
  U16 sql = u"SELECT   " + U16(with_users ? u"ROW_ID, USER_NAME" : u"ROW_ID") + u" FROM     " +
            U16(r.lock_table) + u" WHERE   (" + (cond.empty() ? U16(u"1 = 1") : cond) +
            u") ORDER BY ROW_ID ASC";
  int rc = S_prepare(s, sql, with_users ? 2 : 1);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "DB_row_lock_get_where: OCI oparse error (%d).\n", rc);
    return rc;
  }
  const char *failed = "DB_row_lock_get_where: OCI Define Error (%d).\n";
  int32_t *fetch = S_fetch_ids(r);
  char *slots = S_name_slots(r) + size_t(r.batch_size) * 8;
  if (db_sda_define_by_pos(&r.sda, 1, fetch, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
      (with_users && db_sda_define_by_pos(&r.sda, 2, slots, kUserSlotBytes, SQLT_STR, nullptr,
                                          nullptr, nullptr) != 0) ||
      db_sda_execute_stmt(&r.sda, 0, DB_EXEC_PLAIN) != 0)
    return S_fail_stream(s, failed);
  std::vector<int32_t> ids;
  std::vector<U16> names;
  int32_t seen = 0;
  for (;;) {
    rc = db_sda_fetch(&r.sda, ub4(r.batch_size));
    if (rc != 0 && rc != DB_ORA_NO_DATA) return S_fail_stream(s, failed);
    int32_t got = r.sda.rows_processed - seen;
    seen = r.sda.rows_processed;
    for (int32_t i = 0; i < got && !count_only; i++) {
      ids.push_back(fetch[i]);
      if (with_users)
        names.emplace_back(reinterpret_cast<const char16_t *>(slots + size_t(i) * kUserSlotBytes));
    }
    if (rc == DB_ORA_NO_DATA || got == 0) break;
  }
  *count = seen;
  if (count_only || seen == 0) return 0;
  return S_hand_out_locks(ids, names, with_users != 0, ids_out, users_out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_row_lock_get_by_user(DB_StreamRecord *s, const SE_WCHAR *user, int32_t *count, int32_t **ids,
                            SE_WCHAR ***users) try {
  if (count) *count = 0;
  if (ids) *ids = nullptr;
  if (users) *users = nullptr;
  if (!user) return SE_INVALID_POINTER;
  if (!user[0]) return SE_INVALID_PARAM_VALUE;
  if (!s || !S_rec(s).row_lock_sda_used) return SE_ROW_LOCKS_NOT_ENABLED;
  SE_WCHAR upper[DB_OWNER_NAME_UNITS] = {};
  SES_wstrncpy(upper, user, DB_OWNER_NAME_UNITS - 1);
  SES_wtoupper(upper, DB_OWNER_NAME_UNITS);
  U16 where = u"USER_NAME = " + db_sql_literal(upper);
  int rc = DB_row_lock_get_where(s, dbwrite::wtext(where), 0, 0, count, ids, nullptr);
  if (rc != 0 || *count == 0 || !users) return rc;
  rc = S_hand_out_one_name(*count, upper, users);
  if (rc != 0) {
    free(*ids);
    *ids = nullptr;
    *count = 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases the pending row locks, flushed through its slot.
int S_release_row_locks(DB_StreamRecord *s, void *, int) { return DB_row_lock_flush(s); }
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_ROW_LOCKS, S_release_row_locks);

}  // namespace
