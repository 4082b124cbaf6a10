// State writes: creating, opening, closing and deleting states through the
// repository package version_util (one block per call, package_calls.cpp),
// the check of a range of states before it is deleted, the direct insert of
// a STATES row, and which registered tables a
// state or a list of states has modified (MVTABLES_MODIFIED). Reads of
// states are states.cpp; versions are versions.cpp.
//
// Numbers travel as 8-byte integers and times as Oracle DATEs; the calls
// that end a unit of work in the package reset the connection's
// transaction state afterwards.
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_versioning.h"
#include "qel_bitmap.h"
#include "qel_date.h"
#include "qel_string.h"
#include "versioning_internal.h"

namespace {

// The values of insert_state and new_edit_state.
struct S_NewState {
  // The parent id, the parent's lineage name and the open or closed code go into the package;
  // new_id, new_lineage and new_time come back from it.
  int64_t parent_id = 0, parent_lineage = 0;
  // 1 makes an open state and 2 a closed one; S_new_state picks 2 when the record has a nonzero
  // closing time.
  int32_t open_or_closed = 1;
  // True for insert_state, whose block names the parent's lineage and the open or closed code;
  // false for new_edit_state, whose block names neither.
  bool with_parent_lineage = false;
  int64_t new_id = 0, new_lineage = 0;
  unsigned char new_time[7] = {};
  // Oracle's null indicator for new_time: -1 after the call means the package returned no time.
  sb2 time_null = 0;
};

// Handed to S_package_call as its bind callback, with the S_NewState behind the void pointer. The
// binds take addresses inside that record, so the record has to stay alive and in place until the
// block has run. The first bind that fails ends the chain and its status is returned.
int S_bind_new_state(DB_SDA_DEF *sda, void *values) {
  auto *v = static_cast<S_NewState *>(values);
  int rc =
      db_sda_bind_by_name(sda, ":parent_state_id", &v->parent_id, 8, SQLT_INT, nullptr, nullptr);
  // Oracle rejects a bind by a name that the statement doesn't contain, so the two values that
  // new_edit_state lacks are skipped for it.
  if (rc == 0 && v->with_parent_lineage)
    rc = db_sda_bind_by_name(sda, ":parent_lineage_name", &v->parent_lineage, 8, SQLT_INT, nullptr,
                             nullptr);
  if (rc == 0 && v->with_parent_lineage)
    rc = db_sda_bind_by_name(sda, ":open_or_closed", &v->open_or_closed, 4, SQLT_INT, nullptr,
                             nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":new_state_id", &v->new_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":new_lineage_name", &v->new_lineage, 8, SQLT_INT, nullptr,
                             nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":new_state_time", v->new_time, 7, SQLT_DAT, &v->time_null,
                             nullptr);
  return rc;
}

// The parent of a state to be made: the last id of the record's lineage
// list, 0 for an empty list.
int64_t S_parent_of(const SE_StateRecord *rec) {
  // With a list of 3, 7, 12 the parent is 12. The record's own state_id plays no part, so a caller
  // has to pass a record whose lineage list is filled; DB_state_get_by_id called without lineage
  // leaves it empty, which gives parent 0.
  std::vector<int64_t> ids = S_lineage_ids(rec);
  return ids.empty() ? 0 : ids.back();
}

// The common body of DB_sp_states_def_insert and DB_sp_states_new_edit. The edit flag selects the
// procedure, the set of binds, the message, the statement slot and the way the transaction state
// is reset, and these have to agree with one another.
int S_new_state(DB_ConnectionRecord *conn, const SE_StateRecord *rec, bool edit, int64_t *new_id,
                int64_t *new_lineage, int *new_time) {
  if (!conn || !rec || !new_id || !new_lineage || !new_time) return SE_INVALID_POINTER;
  S_NewState v;
  v.parent_id = S_parent_of(rec);
  v.parent_lineage = rec->lineage_name;
  v.open_or_closed = rec->closing_time ? 2 : 1;
  v.with_parent_lineage = !edit;
  *new_id = 0;
  // The placeholder names here have to match those in S_bind_new_state, and with_parent_lineage
  // has to match the chosen block. Order doesn't matter for the binds, since they go by name.
  std::u16string block =
      edit ? S_package_block(conn,
                             "%U.version_util.new_edit_state (:parent_state_id,:new_state_id,"
                             ":new_lineage_name, :new_state_time);")
           : S_package_block(conn,
                             "%U.version_util.insert_state (:parent_state_id,:parent_lineage_name,"
                             ":open_or_closed,:new_state_id,:new_lineage_name,  :new_state_time);");
  const char16_t *message = edit
                                ? u"Error executing stored procedure qel.version_util.new_edit"
                                : u"Error executing stored procedure qel.version_util.insert_state";
  // new_edit_state runs on a slot of the connection, while insert_state is called with no slot.
  int rc = S_package_call(conn, edit ? &conn->new_edit_state_slot : nullptr, block,
                          S_bind_new_state, &v, message);
  // After a failed call *new_id is the 0 set above, while *new_lineage and *new_time keep what the
  // caller had in them. The transaction state is also left as it was.
  if (rc != SE_SUCCESS) return rc;
  *new_id = v.new_id;
  *new_lineage = v.new_lineage;
  *new_time = v.time_null == -1 ? 0 : S_date_seconds(v.new_time);
  // An edit clears the open-transaction mark alone; the plain insert goes through the full reset.
  if (edit)
    conn->user_trans_open = 0;
  else
    db_transaction_reset(conn);
  return SE_SUCCESS;
}

// The values of open_state and close_state.
struct S_StateTime {
  int64_t state_id = 0;
  // Filled by the package as a 7-byte Oracle DATE and read back after the call; nothing copies the
  // record's closing time into it.
  unsigned char closing[7] = {};
  sb2 closing_null = 0;
};

// Serves both close_state and open_state, because the two blocks use the same two placeholder
// names.
int S_bind_state_time(DB_SDA_DEF *sda, void *values) {
  auto *v = static_cast<S_StateTime *>(values);
  int rc = db_sda_bind_by_name(sda, ":state_id", &v->state_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":closing_time", v->closing, 7, SQLT_DAT, &v->closing_null,
                             nullptr);
  return rc;
}

// The values of delete_states and trim_state: the ids go into the kept
// slot's array cells.
struct S_StateList {
  DB_ConnectionCursor *slot;
  const int64_t *ids;
  int32_t count;
  // Its address goes to S_bind_list_cells. It is kept in this record and not in the bind function
  // so that it still exists when the block runs.
  ub4 bound;
  // Bound for trim_state, where with_range is true; delete_states leaves both at 0 and unbound.
  int64_t low = 0, high = 0;
  // The placeholder of the id array, which differs between the two blocks: ":state_list" for
  // delete_states and ":delete_list" for trim_state.
  const char *list_name;
  bool with_range;
};

int S_bind_state_list(DB_SDA_DEF *sda, void *values) {
  auto *v = static_cast<S_StateList *>(values);
  int rc =
      S_bind_list_cells(sda, v->slot, v->list_name, v->ids, v->count, sizeof(int64_t), &v->bound);
  // The delete_states block has no range placeholders, so binding these two there would fail.
  if (rc == 0 && v->with_range)
    rc = db_sda_bind_by_name(sda, ":high_state_id", &v->high, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0 && v->with_range)
    rc = db_sda_bind_by_name(sda, ":low_state_id", &v->low, 8, SQLT_INT, nullptr, nullptr);
  return rc;
}

// Both members are inputs. The range check has no output value, so its answer is the status of the
// call.
struct S_Range {
  int64_t start_id, end_id;
};

int S_bind_range(DB_SDA_DEF *sda, void *values) {
  auto *v = static_cast<S_Range *>(values);
  int rc = db_sda_bind_by_name(sda, ":start_id", &v->start_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0) rc = db_sda_bind_by_name(sda, ":end_id", &v->end_id, 8, SQLT_INT, nullptr, nullptr);
  return rc;
}

}  // namespace

extern "C" int DB_sp_states_def_insert(DB_ConnectionRecord *conn, const SE_StateRecord *rec,
                                       int64_t *new_state_id, int64_t *new_lineage_name,
                                       int *new_state_time) try {
  return S_new_state(conn, rec, false, new_state_id, new_lineage_name, new_state_time);
} catch (...) {
  // The string and vector work inside can throw, for example std::bad_alloc. The function has C
  // linkage and callers expect a status, so the exception is stopped here and turned into one.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_states_new_edit(DB_ConnectionRecord *conn, const SE_StateRecord *rec,
                                     int64_t *new_state_id, int64_t *new_lineage_name,
                                     int *new_state_time) try {
  return S_new_state(conn, rec, true, new_state_id, new_lineage_name, new_state_time);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Opens or closes one state. The record's closing time selects the direction and nothing more: a
// value of 0 opens the state and a nonzero one closes it. The time that applies is the one the
// package returns through closing_time.
extern "C" int DB_sp_states_def_update(DB_ConnectionRecord *conn, const SE_StateRecord *rec,
                                       int *closing_time) try {
  if (!conn || !rec || !closing_time) return SE_INVALID_POINTER;
  bool close = rec->closing_time != 0;
  S_StateTime v;
  v.state_id = rec->state_id;
  std::u16string block =
      S_package_block(conn, close ? "%U.version_util.close_state (:state_id,:closing_time);"
                                  : "%U.version_util.open_state (:state_id,:closing_time);");
  // The two directions have different block texts, so each has a slot of its own and a kept
  // statement isn't run for the wrong procedure.
  DB_ConnectionCursor *slot = close ? &conn->close_state_slot : &conn->open_state_slot;
  int rc = S_package_call(conn, slot, block, S_bind_state_time, &v,
                          close ? u"Error executing stored procedure qel.version_util.close_state"
                                : u"Error executing stored procedure qel.version_util.open_state");
  // On failure closing_time is left untouched. On success a null DATE becomes 0, the same value
  // that stands for an open state in the record.
  if (rc != SE_SUCCESS) return rc;
  *closing_time = v.closing_null == -1 ? 0 : S_date_seconds(v.closing);
  db_transaction_reset(conn);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_states_def_delete(DB_ConnectionRecord *conn, const int64_t *ids,
                                       int count) try {
  // A null list is accepted when count is 0; the package is then still called, with an empty list.
  if (!conn || (!ids && count > 0)) return SE_INVALID_POINTER;
  if (count < 0) return SE_INVALID_PARAM_VALUE;
  // The values are given by position in the order of the fields: slot, ids, count, bound, low,
  // high, list name, range flag. Moving or adding a field in S_StateList shifts them, here and in
  // the trim below.
  S_StateList v{&conn->delete_state_list_slot, ids, count, 0, 0, 0, ":state_list", false};
  std::u16string block = S_package_block(conn, "%U.version_util.delete_states (:state_list);",
                                         "BEGIN /* Korvex plsql */");
  int rc = S_package_call(conn, v.slot, block, S_bind_state_list, &v,
                          u"Error executing stored procedure qel.version_util.delete_states");
  // The reset follows a success alone, so a failed delete leaves the connection's transaction
  // state as it stood.
  if (rc == SE_SUCCESS) db_transaction_reset(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_sp_states_def_trim_lineage(DB_ConnectionRecord *conn, const int64_t *ids,
                                             int count, int64_t low_state_id,
                                             int64_t high_state_id) try {
  if (!conn || (!ids && count > 0)) return SE_INVALID_POINTER;
  if (count < 0) return SE_INVALID_PARAM_VALUE;
  // Low comes before high here, while trim_state takes high first. Both are 64-bit integers, so
  // the compiler won't notice a swap; the names in S_bind_state_list are what puts each one in its
  // place.
  S_StateList v{&conn->trim_state_slot, ids,           count,          0,
                low_state_id,           high_state_id, ":delete_list", true};
  std::u16string block = S_package_block(
      conn, "%U.version_util.trim_state (:high_state_id,:low_state_id,:delete_list);");
  int rc = S_package_call(conn, v.slot, block, S_bind_state_list, &v,
                          u"Error executing stored procedure qel.version_util.trim_state");
  if (rc == SE_SUCCESS) db_transaction_reset(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Returns the status of range_delete_ok as the verdict on the range. It changes no output and,
// unlike the state writes above, doesn't reset the transaction state.
extern "C" int DB_state_range_delete_ok(DB_ConnectionRecord *conn, int64_t start_id,
                                        int64_t end_id) try {
  if (!conn) return SE_INVALID_POINTER;
  S_Range v{start_id, end_id};
  return S_package_call(
      conn, nullptr, S_package_block(conn, "%U.version_util.range_delete_ok (:start_id,:end_id);"),
      S_bind_range, &v, u"Error executing stored procedure qel.version_util.range_delete_ok");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- The direct insert ----------------------------------------------------------

namespace {

struct S_StateRow {
  // DB_states_def_insert doesn't set parent from the record, so the row is written with parent 0,
  // the value the failure log prints as well.
  int64_t state_id, parent = 0, lineage_name;
  SE_WCHAR owner[32];
  // One buffer holds both the creation and the closing time of the row.
  unsigned char now[7];
  // -1 makes Oracle store NULL in closing_time whatever the buffer holds; 0 stores the buffer.
  sb2 closing_null;
};

// Binds the six placeholders of the INSERT. That number is also passed to S_prepare_direct_insert,
// so a column added to the statement needs a bind here and a higher count there.
int S_bind_state_row(DB_SDA_DEF *sda, S_StateRow *r) {
  int rc = db_sda_bind_by_name(sda, ":state_id", &r->state_id, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":owner", r->owner, sizeof r->owner, SQLT_STR, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":creation_time", r->now, 7, SQLT_DAT, nullptr, nullptr);
  // The same DATE as the creation time is bound again. A closed state therefore gets equal
  // creation and closing times, and the value of the record's closing time isn't stored.
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":closing_time", r->now, 7, SQLT_DAT, &r->closing_null, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":parent_state_id", &r->parent, 8, SQLT_INT, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":lineage_name", &r->lineage_name, 8, SQLT_INT, nullptr, nullptr);
  return rc;
}

void S_log_insert_failure(DB_ConnectionRecord *conn, int status, const S_StateRow &row,
                          time_t now) {
  char when[32] = {};
  struct tm local {};
  SES_localtime(&now, &local);
  // asctime_r writes 26 bytes with its final newline and terminator, so 32 are enough. That
  // newline is why the format below has no line break after the two times.
  asctime_r(&local, when);
  SES_print_qelerr(db_conn_log(conn), 0,
                   "DB_state_def_insert() OCI Exec error (%d).\nstate_id       = %lld\nowner    "
                   "      = \"%U\"\ncreation_time  = %sclosing_time   = %sparent_state   = %lld\n",
                   status, static_cast<long long>(row.state_id), row.owner, when, when, 0LL);
}

}  // namespace

// Writes the row with plain SQL instead of the package. The id and lineage name are taken from the
// record as they are, so the caller has to have chosen them already.
extern "C" int DB_states_def_insert(DB_ConnectionRecord *conn, const SE_StateRecord *rec) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  time_t now = 0;
  DB_dbms_current_time(conn, &now);
  struct tm local {};
  SES_localtime(&now, &local);
  S_StateRow row{};
  row.state_id = rec->state_id;
  row.lineage_name = rec->lineage_name;
  db_wcopy(row.owner, 32, rec->owner);
  db_qel_date_to_dbms(&local, row.now);
  // A record with closing time 0 gives -1, hence NULL and an open state; any other closing time
  // gives 0 and a closed one.
  row.closing_null = rec->closing_time == 0 ? -1 : 0;
  std::u16string sql = db_wformat(
      "INSERT INTO %U.states (state_id,                       owner,                       "
      "creation_time,                       closing_time,                       "
      "parent_state_id,                       lineage_name)               VALUES (:state_id, "
      "                      :owner,                       :creation_time,                    "
      "   :closing_time,                       :parent_state_id,                       "
      ":lineage_name)",
      conn->schema_owner);
  DB_SDA_DEF sda;
  int rc = S_prepare_direct_insert(conn, &sda, sql, 6, "DB_state_def_insert OCI oparse error.\n");
  if (rc != SE_SUCCESS) return rc;
  rc = S_bind_state_row(&sda, &row);
  // A bind failure skips the execute and its log entry, but still reaches S_finish_direct_insert,
  // which gets the status of whichever step failed.
  if (rc == SE_SUCCESS) {
    rc = db_sda_execute_stmt(&sda, 1, DB_EXEC_PLAIN);
    if (rc != SE_SUCCESS) S_log_insert_failure(conn, rc, row, now);
  }
  return S_finish_direct_insert(conn, &sda, rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// ---- Modified tables ------------------------------------------------------------

namespace {

// Both the length of the id buffers and the number of rows asked for per fetch. The two have to
// stay equal, or a fetch could write past a buffer.
constexpr int kBatch = 100;

// Fetches every registration id of the executed statement into the bitmap
// (bit id - 1; ids of 0 or less set nothing). 0, or the fetch's status.
int S_mark_fetched(DB_SDA_DEF *sda, int32_t *ids, SE_BITMAP bitmap) {
  // Bits are set and not cleared, so results add to what the bitmap already holds, and a failure
  // midway leaves the bits of the earlier batches set.
  for (;;) {
    // rows_processed is a running total, so the size of a batch is its growth over one fetch. With
    // 250 rows the totals are 100, 200 and 250, and the batches 100, 100 and 50.
    int32_t before = sda->rows_processed;
    int rc = db_sda_fetch(sda, kBatch);
    // The no-data status can arrive together with a last, partly filled batch. It is let through
    // here so that those rows are marked before the loop ends; with 250 rows, leaving at once
    // would lose the last 50.
    if (rc != 0 && rc != DB_ORA_NO_DATA) return rc;
    // A registration id of 7 sets bit 6.
    for (int32_t i = 0; i < sda->rows_processed - before; i++)
      if (ids[i] > 0) SES_Bitmap_Set(bitmap, ids[i] - 1);
    // The second test ends the loop when a fetch brings no rows without reporting no data;
    // otherwise it could go round forever.
    if (rc == DB_ORA_NO_DATA || sda->rows_processed == before) return SE_SUCCESS;
  }
}

// Runs the statement with the ids bound as ":s1", ":s2", ... (none for an
// empty list) and marks the registration ids it returns.
int S_mark_modified(DB_ConnectionRecord *conn, const std::u16string &sql, const int64_t *values,
                    char **names, int32_t count, SE_BITMAP bitmap) {
  // This statement belongs to the call: it is prepared, run and freed here, which suits texts that
  // change from call to call.
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = count;
  sda.ndfn_cols = 1;
  int32_t ids[kBatch];
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // A prepare failure goes back with its own status. Failures of the later steps are recorded on
  // the connection and come back as SE_DB_IO_ERROR.
  if (rc != SE_SUCCESS) {
    db_sda_free(&sda);
    return rc;
  }
  // The bind takes the address of each value, so the caller's array has to outlast the execute.
  // The const is cast away because the bind interface takes a plain pointer; these are input
  // values of a SELECT.
  for (int32_t i = 0; i < count && rc == SE_SUCCESS; i++)
    rc = db_sda_bind_by_name(&sda, names[i], const_cast<int64_t *>(&values[i]), 8, SQLT_INT,
                             nullptr, nullptr);
  if (rc == SE_SUCCESS)
    rc = db_sda_define_by_pos(&sda, 1, ids, 4, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS) rc = S_mark_fetched(&sda, ids, bitmap);
  // The error is read from the statement before db_sda_free releases it.
  if (rc != SE_SUCCESS) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  return rc;
}

// The bind record of the kept id-list statement: the QELNUMTAB collection
// first (the connection's close frees it), then the fetched ids.
struct S_ListBinds {
  void *collection;
  // Kept in the slot's buffer with the collection, so the fetch target lives as long as the
  // statement that refers to it.
  int32_t ids[kBatch];
};

// The listed states as one QELNUMTAB collection, on the statement the
// connection keeps for every list: prepared at its first call, bound again
// with each list.
int S_modified_by_numtab(DB_ConnectionRecord *conn, const int64_t *values, int32_t count,
                         SE_BITMAP bitmap) {
  // The statement text doesn't depend on how many ids are listed, since they all travel in one
  // collection. That is what lets a single kept statement serve lists of any length.
  DB_ConnectionCursor *slot = &conn->mod_mvtables_slot;
  std::u16string sql = db_wformat(
      "SELECT /*+ FIRST_ROWS */ registration_id FROM %U.mvtables_modified WHERE state_id IN "
      "(select /*+ CARDINALITY (t 10) */ t.column_value from table (CAST (:numtab as "
      "%U.qelnumtab)) t)",
      conn->schema_owner, conn->schema_owner);
  int rc = db_cache_slot_prepare(conn, slot, sizeof(S_ListBinds), sql.c_str(), 1, 1);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_ListBinds *>(slot->bind_buffer);
  // The collection is made once and reused by later calls. If making it fails, the pointer is set
  // back to null so that the next call tries again.
  if (!b->collection &&
      (rc = db_oci_new_object(conn, conn->numtab_tdo, OCI_TYPECODE_VARRAY, &b->collection)) != 0) {
    b->collection = nullptr;
    return rc;
  }
  auto *collection = static_cast<OCIColl *>(b->collection);
  // The collection still holds the ids of the previous call. Without the trim they would stay in
  // front of the new ones, and tables modified by those earlier states would be marked too.
  rc = db_oci_trim_elements(conn, collection);
  if (rc == SE_SUCCESS) rc = db_oci_collection_append_int64_array(conn, values, count, collection);
  if (rc != SE_SUCCESS) return rc;
  // The chain stops at the first step that fails, so the error recorded below is that step's.
  bool ok = db_sda_bind_object_by_name(&slot->sda, ":numtab", conn->numtab_tdo, &b->collection,
                                       SQLT_NTY, nullptr) == SE_SUCCESS &&
            db_sda_define_by_pos(&slot->sda, 1, b->ids, 4, SQLT_INT, nullptr, nullptr, nullptr) ==
                SE_SUCCESS &&
            db_sda_execute_stmt(&slot->sda, 0, DB_EXEC_PLAIN) == SE_SUCCESS &&
            S_mark_fetched(&slot->sda, b->ids, bitmap) == SE_SUCCESS;
  if (!ok) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    return SE_DB_IO_ERROR;
  }
  // Done last, because the cursor ceiling may release the statement and nothing after this may
  // rely on it.
  db_cache_check_max_cursors(conn, &slot);
  return SE_SUCCESS;
}

// States given as comma-separated numbers: one collection bound to the
// kept statement; without the QELNUMTAB type, each id bound on a
// statement of the call's own.
int S_modified_by_ids(DB_ConnectionRecord *conn, const SE_WCHAR *list, SE_BITMAP bitmap) {
  // The list is parsed into an array of numbers and an array of bind names, both allocated for
  // this call. Each of the two paths below frees them after its query has run, since the binds
  // point into them.
  int32_t count = 0;
  int64_t *values = nullptr;
  char **names = nullptr;
  int rc = db_gen_int64_bind_array(TOASTR(conn, list, 1), &count, &values, &names);
  if (rc != SE_SUCCESS) return rc;
  // A null type descriptor means the collection type can't be used, so the ids are bound one by
  // one. The text then changes with the number of ids, and the statement isn't kept.
  if (conn->numtab_tdo) {
    rc = S_modified_by_numtab(conn, values, count, bitmap);
    db_free_int64_bind_array(values, names, count);
    return rc;
  }
  std::u16string in;
  // Three ids give ":s1,:s2,:s3"; the text carries bind names and not the numbers themselves.
  for (int32_t i = 0; i < count; i++) in += (i ? u"," : u"") + db_wformat("%s", names[i]);
  // An empty list becomes IN (NULL), which is valid SQL and matches no row, whereas IN () would be
  // a syntax error.
  std::u16string sql = db_wformat(
      "SELECT /*+ FIRST_ROWS */ registration_id FROM %U.mvtables_modified WHERE state_id IN (%U)",
      conn->schema_owner, count ? in.c_str() : u"NULL");
  rc = S_mark_modified(conn, sql, values, names, count, bitmap);
  db_free_int64_bind_array(values, names, count);
  return rc;
}

// States given by a SELECT text, one of the lineage texts this subsystem
// writes (DB_state_lineage_string and its kin) handed back by the host.
// The text stands in an IN list: one query, or nothing runs (-66).
int S_modified_by_select(DB_ConnectionRecord *conn, const SE_WCHAR *select, SE_BITMAP bitmap) {
  // The check has to come before the text is joined into the statement, because the text goes in
  // as SQL and not as a bound value.
  if (int rc = db_check_query(select); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  std::u16string condition = u"state_id IN (" + std::u16string(select) + u")";
  std::u16string sql =
      db_wformat("SELECT registration_id FROM %U.mvtables_modified WHERE ", conn->schema_owner) +
      condition;
  return S_mark_modified(conn, sql, nullptr, nullptr, 0, bitmap);
}

// The bind record of the kept subquery statement: the three values, then
// the fetched ids.
struct S_SubqueryBinds {
  // Bound by address on a kept statement, so the values live in the slot's buffer and not on the
  // stack.
  int64_t values[3];
  int32_t ids[kBatch];
};

// States given by a subquery record of this subsystem: its three values are
// bound under the names its text holds (":lineage_name", ":state_id",
// ":start_id", each followed by the record's suffix), on the statement the
// connection keeps for the subquery text it was prepared with; a call with
// another text prepares it again (run with an earlier call's text, it would
// read other states).
int S_modified_by_subquery(DB_ConnectionRecord *conn, const DB_ListSubquery *sq, SE_BITMAP bitmap) {
  if (!sq->text) return SE_INVALID_POINTER;
  if (int rc = db_check_query(sq->text); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  std::u16string condition = u"state_id IN (" + std::u16string(sq->text) + u")";
  std::u16string sql =
      db_wformat("SELECT registration_id FROM %U.mvtables_modified WHERE ", conn->schema_owner) +
      condition;
  DB_ConnectionCursor *slot = &conn->mod_mvtables_by_logfile_slot;
  // The slot holds one statement, and db_cache_slot_prepare below is meant to find it ready when
  // the text is unchanged. Forgetting it on a different text forces a new prepare. Alternating
  // between two texts therefore prepares at each call.
  if (slot->prepared && (!slot->sda.sql_text || sql != slot->sda.sql_text))
    db_cache_slot_forget(conn, slot);
  // The 3 is the most values a subquery can name. The loop below binds the ones S_subquery_binds
  // found, which may be fewer.
  int rc = db_cache_slot_prepare(conn, slot, sizeof(S_SubqueryBinds), sql.c_str(), 1, 3);
  if (rc != SE_SUCCESS) return rc;
  auto *b = static_cast<S_SubqueryBinds *>(slot->bind_buffer);
  std::string names[3];
  const int32_t count = S_subquery_binds(sq, names, b->values);
  bool ok = true;
  for (int32_t i = 0; ok && i < count; i++)
    ok = db_sda_bind_by_name(&slot->sda, names[i].c_str(), &b->values[i], 8, SQLT_INT, nullptr,
                             nullptr) == SE_SUCCESS;
  ok = ok &&
       db_sda_define_by_pos(&slot->sda, 1, b->ids, 4, SQLT_INT, nullptr, nullptr, nullptr) ==
           SE_SUCCESS &&
       db_sda_execute_stmt(&slot->sda, 0, DB_EXEC_PLAIN) == SE_SUCCESS &&
       S_mark_fetched(&slot->sda, b->ids, bitmap) == SE_SUCCESS;
  // The error is recorded first, as it is read from the statement that the next step drops.
  if (!ok) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    db_cache_slot_forget(conn, slot);  // prepared again by the next call
    return SE_DB_IO_ERROR;
  }
  db_cache_check_max_cursors(conn, &slot);
  return SE_SUCCESS;
}

}  // namespace

// Finds which of the three placeholders the text contains and packs them at the front of names and
// values, returning how many. With suffix 'b' and a text holding ":lineage_name" and ":start_id"
// with that suffix, names[0] is ":lineage_nameb", names[1] is ":start_idb" and the count is 2.
// Entries from the count onwards are not set.
int32_t S_subquery_binds(const DB_ListSubquery *sq, std::string names[3], int64_t values[3]) {
  const char *const bases[3] = {":lineage_name", ":state_id", ":start_id"};
  // Same order as the base names above; the shared index is what pairs a value with its name.
  const int64_t all[3] = {sq->lineage_name, sq->state_id, sq->start_id};
  int32_t count = 0;
  for (int i = 0; i < 3; i++) {
    std::string name = std::string(bases[i]) + (sq->suffix ? std::string(1, sq->suffix) : "");
    // A placeholder missing from the text has to be left out, since binding it would fail. A null
    // text gives a count of 0.
    if (!sq->text || !SES_wa_strstr(sq->text, name.c_str())) continue;
    names[count] = name;
    values[count++] = all[i];
  }
  return count;
}

// Chooses the source of the states in a fixed order: a subquery record wins over the list, a list
// containing SELECT is taken as query text, and anything else is parsed as comma-separated
// numbers. The owner argument isn't used.
extern "C" int DB_state_list_get_modified_mvtables(DB_ConnectionRecord *conn,
                                                   const SE_WCHAR * /*owner*/,
                                                   const SE_WCHAR *state_list,
                                                   const DB_ListSubquery *subquery,
                                                   SE_BITMAP bitmap) try {
  if (!conn || !bitmap) return SE_INVALID_POINTER;
  // Clears the extended error of earlier calls, so what is found there afterwards comes from this
  // one.
  DB_instance_clear_xerr(conn);
  if (subquery) return S_modified_by_subquery(conn, subquery, bitmap);
  if (!state_list) return SE_FAILURE;
  if (SES_wa_strstr(state_list, "SELECT")) return S_modified_by_select(conn, state_list, bitmap);
  return S_modified_by_ids(conn, state_list, bitmap);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_state_get_modified_mvtables(DB_ConnectionRecord *conn, const SE_StateRecord *rec,
                                              SE_BITMAP bitmap) try {
  if (!conn || !rec) return SE_INVALID_POINTER;
  // State 42 becomes the text "42", a list of one, and takes the number path of the list function,
  // which also checks the bitmap for null.
  std::u16string id = db_wformat("%lld", static_cast<long long>(rec->state_id));
  return DB_state_list_get_modified_mvtables(conn, rec->owner, id.c_str(), nullptr, bitmap);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Does nothing and reports success whatever it is given, so the modified marks of the state stay
// in place.
extern "C" int DB_state_unflag_modified_mvtables(DB_ConnectionRecord *, const SE_StateRecord *) {
  return SE_SUCCESS;
}

// The list form likewise touches neither its arguments nor the database.
extern "C" int DB_state_list_unflag_modified_mvtables(DB_ConnectionRecord *, const SE_WCHAR *,
                                                      const SE_WCHAR *) {
  return SE_SUCCESS;
}
