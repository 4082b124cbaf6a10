// The dedicated statement slots of a connection as a table: report number,
// place in the record, report line and what the slot's bind record owns.
// The close reports and releases them in table order, the per-table
// row-count statements between slots 49 and 50. The slots of the repair
// scans are neither reported nor released; those of the change-time reads
// and of DBS_pinfo_delete_for_pid are released without a report line.
#include <array>
#include <cstddef>
#include <cstdlib>

#include "cache_slots.h"
#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "instance_internal.h"

namespace {

// Runs the 64 reported statement slots of a connection from one constant table, so that resetting,
// reporting, releasing and looking up are loops over its rows. S_init_connection_cursors comes
// first, because db_cache_slot_prepare believes the prepared flag and the bind pointer it finds. A
// successful prepare adds one to conn->held_cursors, and a forget or the release at close takes
// one off, which keeps that count in step with the prepared flags. The bind record has a longer
// life than the statement: a forget leaves it for the next prepare, and the close frees it.
enum SlotRelease { S_OWNS_BUFFER, S_OWNS_OBJECT, S_OWNS_ARRAYS, S_NO_BIND_RECORD };

// A row holds a byte offset and not a pointer, so the one constant table serves every connection
// record.
struct SlotRow {
  int number;
  size_t offset;
  const char *line;  // the whole report line; "%U" is the schema owner
  // Tells S_release_bind_record what hangs off the bind record and must be freed before it.
  SlotRelease release;
  // Must be true exactly when line contains %U. S_report then passes the schema owner ahead of the
  // hits; a mismatch would make the formatter read a number as a string pointer.
  bool names_owner;
};

// The order of the rows is the order of the report. Row 50 also triggers the release of the
// row-count statements, so it must stay in the table. A new slot needs a number of its own, since
// S_connection_cursor returns the first row that matches.
const SlotRow kSlots[] = {
    {1, offsetof(DB_ConnectionRecord, logfile_delete_slot), "Cached Logfile Delete Hits: %d\n",
     S_OWNS_BUFFER, false},
    {2, offsetof(DB_ConnectionRecord, logfile_data_insert_slot),
     "Cached QEL_LOGFILE_DATA Insert Hits: %d\n", S_OWNS_BUFFER, false},
    {3, offsetof(DB_ConnectionRecord, logfile_insert_slot), "Cached Logfile Insert Hits: %d\n",
     S_OWNS_BUFFER, false},
    {4, offsetof(DB_ConnectionRecord, logfile_query_slot), "Cached Logfile Query Hits: %d\n",
     S_OWNS_BUFFER, false},
    {5, offsetof(DB_ConnectionRecord, logfile_count_slot), "Cached Count Logfile Query Hits: %d\n",
     S_OWNS_BUFFER, false},
    {6, offsetof(DB_ConnectionRecord, all_catalog_count_slot),
     "Cached Count ALL_CATALOG Query Hits: %d\n", S_OWNS_BUFFER, false},
    {7, offsetof(DB_ConnectionRecord, logpool_names_slot),
     "Cached Select Logpool_Table_names Query Hits: %d\n", S_OWNS_BUFFER, false},
    {8, offsetof(DB_ConnectionRecord, logpool_in_use_slot),
     "Cached Select Logpool_Id_in_use Query Hits: %d\n", S_OWNS_BUFFER, false},
    {9, offsetof(DB_ConnectionRecord, logpool_delete_slot),
     "Cached Delete Logpool_by_id Query Hits: %d\n", S_OWNS_BUFFER, false},
    {10, offsetof(DB_ConnectionRecord, logpool_insert_slot),
     "Cached Insert Logpool_id Query Hits: %d\n", S_OWNS_BUFFER, false},
    {11, offsetof(DB_ConnectionRecord, session_log_count_slot),
     "Cached Count Session Logfile Query Hits: %d\n", S_OWNS_BUFFER, false},
    {12, offsetof(DB_ConnectionRecord, logfile_rename_slot),
     "Cached Update Logfile Name Query Hits: %d\n", S_OWNS_BUFFER, false},
    {13, offsetof(DB_ConnectionRecord, logfile_id_seq_slot),
     "Cached Select Log_Lid_Gen Sequence Query Hits: %d\n", S_OWNS_BUFFER, false},
    {14, offsetof(DB_ConnectionRecord, session_logdata_insert_slot),
     "Cached Session LOGFILE_DATA Insert Hits: %d\n", S_OWNS_BUFFER, false},
    {15, offsetof(DB_ConnectionRecord, sequence_increment_slot),
     "Cached Select Sequence Increment Hits: %d\n", S_OWNS_BUFFER, false},
    {16, offsetof(DB_ConnectionRecord, row_state_base_slot), "Cached Get Row State base Hits: %d\n",
     S_OWNS_BUFFER, false},
    {17, offsetof(DB_ConnectionRecord, registration_scan_slot),
     "Cached Get Registration Scan Hits: %d\n", S_OWNS_OBJECT, false},
    {18, offsetof(DB_ConnectionRecord, column_privs_slot), "Cached Sel Col Privs Hits: %d\n",
     S_OWNS_BUFFER, false},
    {19, offsetof(DB_ConnectionRecord, primary_key_slot), "Cached Sel PK Info Hits: %d\n",
     S_OWNS_BUFFER, false},
    {20, offsetof(DB_ConnectionRecord, default_values_slot), "Cached Sel Def Val Hits: %d\n",
     S_OWNS_BUFFER, false},
    {21, offsetof(DB_ConnectionRecord, unique_index_slot), "Cached Sel 1Col UK Idx Hits: %d\n",
     S_OWNS_BUFFER, false},
    {22, offsetof(DB_ConnectionRecord, st_grid_sizes_slot), "Cached Sel St grid sz Hits: %d\n",
     S_OWNS_BUFFER, false},
    {23, offsetof(DB_ConnectionRecord, sdo_index_dims_slot), "Cached Sel Sdo idx dims Hits: %d\n",
     S_OWNS_BUFFER, false},
    {24, offsetof(DB_ConnectionRecord, auto_incr_slot), "Cached Chk Auto Incr Hits: %d\n",
     S_OWNS_BUFFER, false},
    {25, offsetof(DB_ConnectionRecord, auto_incr_nowner_slot),
     "Cached Chk Auto Incr Nowner Hits: %d\n", S_OWNS_BUFFER, false},
    {26, offsetof(DB_ConnectionRecord, registry_by_id_slot),
     "Cached %U.TABLE_REGISTRY (id) Query Hits: %d\n", S_OWNS_BUFFER, true},
    {27, offsetof(DB_ConnectionRecord, registry_by_name_slot),
     "Cached %U.TABLE_REGISTRY (owner:table) Query Hits: %d\n", S_OWNS_BUFFER, true},
    {28, offsetof(DB_ConnectionRecord, column_registry_slot),
     "Cached %U.COLUMN_REGISTRY (owner:table) Query Hits: %d\n", S_OWNS_BUFFER, true},
    {29, offsetof(DB_ConnectionRecord, versions_by_name_slot),
     "Cached %U.VERSIONS (owner:table) Query Hits: %d\n", S_OWNS_BUFFER, true},
    {30, offsetof(DB_ConnectionRecord, versions_by_id_slot),
     "Cached %U.VERSIONS (Id) Query Hits: %d\n", S_OWNS_BUFFER, true},
    {31, offsetof(DB_ConnectionRecord, table_tlm_by_name_slot),
     "Cached %U.ROZ_tables_last_modified (Name) Query Hits: %d\n", S_OWNS_BUFFER, true},
    {32, offsetof(DB_ConnectionRecord, table_tlm_list_slot),
     "Cached %U.ROZ_tables_last_modified (List) Query Hits: %d\n", S_OWNS_BUFFER, true},
    {33, offsetof(DB_ConnectionRecord, add_table_lock_slot),
     "Cached Add_table_lock Query Hits: %d\n", S_OWNS_BUFFER, false},
    {34, offsetof(DB_ConnectionRecord, delete_table_lock_slot),
     "Cached Delete_table_lock Query Hits: %d\n", S_OWNS_BUFFER, false},
    {35, offsetof(DB_ConnectionRecord, new_edit_state_slot),
     "Cached New_edit_state Query Hits: %d\n", S_OWNS_BUFFER, false},
    {36, offsetof(DB_ConnectionRecord, trim_state_slot), "Cached Trim_state Query Hits: %d\n",
     S_OWNS_ARRAYS, false},
    {37, offsetof(DB_ConnectionRecord, change_version_state_slot),
     "Cached Change_version_state Query Hits: %d\n", S_OWNS_BUFFER, false},
    {38, offsetof(DB_ConnectionRecord, change_version_state_trans_slot),
     "Cached Change_version_state_in_trans Query Hits: %d\n", S_OWNS_BUFFER, false},
    {39, offsetof(DB_ConnectionRecord, add_state_lock_slot),
     "Cached Add_state_lock Query Hits: %d\n", S_OWNS_BUFFER, false},
    {40, offsetof(DB_ConnectionRecord, delete_state_lock_slot),
     "Cached Delete_state_lock Query Hits: %d\n", S_OWNS_BUFFER, false},
    {41, offsetof(DB_ConnectionRecord, rowid_range_from_pipe_slot),
     "Cached Rowid_range_from_pipe Query Hits: %d\n", S_OWNS_BUFFER, false},
    {42, offsetof(DB_ConnectionRecord, rowid_range_to_pipe_slot),
     "Cached Rowid_range_return_to_pipe Query Hits: %d\n", S_OWNS_BUFFER, false},
    {43, offsetof(DB_ConnectionRecord, add_object_lock_slot),
     "Cached Add_object_lock Query Hits: %d\n", S_OWNS_BUFFER, false},
    {44, offsetof(DB_ConnectionRecord, delete_object_lock_slot),
     "Cached Del_object_lock Query Hits: %d\n", S_OWNS_BUFFER, false},
    {45, offsetof(DB_ConnectionRecord, logfile_data_delete_slot),
     "Cached QEL_LOGFILE_DATA Delete Hits: %d\n", S_OWNS_BUFFER, false},
    {46, offsetof(DB_ConnectionRecord, open_state_slot), "Cached open_state Query Hits: %d\n",
     S_OWNS_BUFFER, false},
    {47, offsetof(DB_ConnectionRecord, close_state_slot), "Cached close_state Query Hits: %d\n",
     S_OWNS_BUFFER, false},
    {48, offsetof(DB_ConnectionRecord, touch_lineage_slot),
     "Cached %U.version_util.touch_lineage Query Hits: %d\n", S_OWNS_BUFFER, true},
    {49, offsetof(DB_ConnectionRecord, table_tlm_check_slot),
     "Cached Autonomous Trans Check_TLM Hits: %d\n", S_OWNS_BUFFER, false},
    {50, offsetof(DB_ConnectionRecord, delete_state_list_slot),
     "Cached Delete_state_list Query Hits: %d\n", S_OWNS_ARRAYS, false},
    {51, offsetof(DB_ConnectionRecord, max_registration_id_slot),
     "Cached Max Registration Id Hits: %d\n", S_OWNS_BUFFER, false},
    {52, offsetof(DB_ConnectionRecord, mod_mvtables_slot),
     "Cached Get Mod MVTables Scan Hits: %d\n", S_OWNS_OBJECT, false},
    {53, offsetof(DB_ConnectionRecord, mod_mvtables_by_logfile_slot),
     "Cached Get Mod MVTables By Logfile Scan Hits: %d\n", S_OWNS_BUFFER, false},
    {54, offsetof(DB_ConnectionRecord, uuid_temp_insert_slot),
     "Cached Temporary UUID table inserts Hits: %d\n", S_NO_BIND_RECORD, false},
    {55, offsetof(DB_ConnectionRecord, status_query_slot), "Cached Get Server Status Hits: %d\n",
     S_OWNS_BUFFER, false},
    {56, offsetof(DB_ConnectionRecord, max_layer_id_slot), "Cached Select max layer id Hits: %d\n",
     S_OWNS_BUFFER, false},
    {57, offsetof(DB_ConnectionRecord, pinfo_by_server_slot),
     "Cached Get pinfo by server id Hits: %d\n", S_OWNS_BUFFER, false},
    {58, offsetof(DB_ConnectionRecord, svr_config_cursor), "Cached Read server config Hits: %d\n",
     S_OWNS_BUFFER, false},
    {59, offsetof(DB_ConnectionRecord, del_mvmod_base_slot),
     "Cached del_mvmod_base Query Hits: %d\n", S_OWNS_ARRAYS, false},
    {60, offsetof(DB_ConnectionRecord, delete_all_locks_slot),
     "Cached Delete all locks by Id Hits: %d\n", S_OWNS_BUFFER, false},
    {61, offsetof(DB_ConnectionRecord, delete_pinfo_slot), "Cached Delete pinfo Hits: %d\n",
     S_OWNS_BUFFER, false},
    {62, offsetof(DB_ConnectionRecord, instance_tlm_check_slot),
     "Cached check_instance_tlm Hits: %d\n", S_OWNS_BUFFER, false},
    {63, offsetof(DB_ConnectionRecord, instance_tlm_get_slot), "Cached get_instance_tlm Hits: %d\n",
     S_OWNS_BUFFER, false},
    {64, offsetof(DB_ConnectionRecord, st_auth_srid_slot), "Cached ST_GEOM Auth SRID Hits: %d\n",
     S_OWNS_BUFFER, false},
};

// The cast to char* makes the offset count in bytes. The result points into the connection record
// itself, so it lives as long as the record and is not freed on its own.
DB_ConnectionCursor *S_slot(DB_ConnectionRecord *conn, const SlotRow &row) {
  return reinterpret_cast<DB_ConnectionCursor *>(reinterpret_cast<char *>(conn) + row.offset);
}

// Frees what the bind record points to first and the record last, as the pointers are read out of
// the record. S_OWNS_BUFFER and S_NO_BIND_RECORD have no branch: a record that is present is
// simply freed.
void S_release_bind_record(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot,
                           SlotRelease release) {
  if (!slot->bind_buffer) return;
  if (release == S_OWNS_OBJECT) {
    // The object pointer is read from the start of the bind record, so the records of slots 17 and
    // 52 must have it as their first field.
    db_oci_free_object(conn, *static_cast<void **>(slot->bind_buffer));
  } else if (release == S_OWNS_ARRAYS) {
    void **arrays = static_cast<void **>(slot->bind_buffer);
    // The record must begin with DB_SLOT_OWNED_ARRAYS pointers. db_cache_slot_prepare allocates it
    // zeroed, so an array that was not allocated is null here and free ignores it.
    for (int i = 0; i < DB_SLOT_OWNED_ARRAYS; i++) free(arrays[i]);
  }
  free(slot->bind_buffer);
  // The null pointer makes a second release return at the first test and lets a later prepare
  // allocate a new record.
  slot->bind_buffer = nullptr;
}

// Two calls are needed because the arguments must match the conversions in the line: %U and %d for
// a row that names the owner, %d alone for the others.
void S_report(DB_ConnectionRecord *conn, const SlotRow &row, int32_t hits) {
  if (row.names_owner)
    SES_print_qelerr(db_conn_log(conn), 1, row.line, conn->schema_owner, hits);
  else
    SES_print_qelerr(db_conn_log(conn), 1, row.line, hits);
}

// Slots released after use by the ceiling are empty here and report nothing;
// a slot without a row (row null) is released without a report.
void S_free_slot(DB_ConnectionRecord *conn, const SlotRow *row, DB_ConnectionCursor *slot) {
  if (slot->prepared) {
    // The report comes before the hits are cleared, otherwise each line would show 0.
    if (row) S_report(conn, *row, slot->hits);
    slot->prepared = 0;
    slot->hits = 0;
    db_sda_free(&slot->sda);
    // Stays inside the prepared test: a slot already forgotten has been taken off the count, and
    // counting it again would make held_cursors too low.
    conn->held_cursors--;
  }
  // Outside the prepared test on purpose. A slot released by the ceiling has no statement left but
  // still has its bind record, which would leak here. Without a row the record is taken to own
  // nothing else.
  S_release_bind_record(conn, slot, row ? row->release : S_OWNS_BUFFER);
}

// The slots outside the report, released at close without a line: the
// change-time reads and the process-information delete by process id (kept
// on the master schema).
std::array<DB_ConnectionCursor *, 3> S_unreported_slots(DB_ConnectionRecord *conn) {
  // Both the reset and the close walk this list, so a slot added here gets both; the array size
  // must grow with it.
  return {&conn->table_times_read_slot, &conn->lineage_time_read_slot,
          &conn->pinfo_delete_for_pid_slot};
}

// Walks the linked list of row-count statements, reports each and frees the node with its
// statement and its table name.
void S_free_row_count_cursors(DB_ConnectionRecord *conn) {
  for (DB_RowCountCursor *n = conn->row_count_cursors, *next; n; n = next) {
    // The link is read before the node is freed; reading it in the loop header afterwards would
    // touch freed memory.
    next = n->next;
    SES_print_qelerr(db_conn_log(conn), 1, "Cached Get %U row count(*) Hits: %d\n", n->table_name,
                     n->hits);
    db_sda_free(&n->sda);
    free(n->table_name);
    free(n);
  }
  // An empty head keeps a second close from walking freed nodes.
  conn->row_count_cursors = nullptr;
}

}  // namespace

// Overwrites the flags and pointers without freeing anything, so it belongs on a record whose
// slots hold nothing yet; on a slot in use it would lose the statement and the bind record. The
// sda is left alone because db_cache_statement_prepare initialises it.
void S_init_connection_cursors(DB_ConnectionRecord *conn) {
  for (const SlotRow &row : kSlots) {
    DB_ConnectionCursor *slot = S_slot(conn, row);
    slot->prepared = 0;
    slot->hits = 0;
    slot->bind_buffer = nullptr;
  }
  // These slots have no row in the table and would otherwise keep whatever flags the record had,
  // which a prepare would take for a live statement.
  for (DB_ConnectionCursor *slot : S_unreported_slots(conn)) {
    slot->prepared = 0;
    slot->hits = 0;
    slot->bind_buffer = nullptr;
  }
  conn->row_count_cursors = nullptr;
}

// Leaves each slot unprepared and without a bind record, so a second call prints the heading but
// finds nothing more to free.
void S_free_connection_cursors(DB_ConnectionRecord *conn) {
  SES_print_qelerr(db_conn_log(conn), 1, "Connection Cursors...\n");
  for (const SlotRow &row : kSlots) {
    // Tested before slot 50 itself is handled, which puts the row-count lines after the line of
    // slot 49.
    if (row.number == 50) S_free_row_count_cursors(conn);
    S_free_slot(conn, &row, S_slot(conn, row));
  }
  // The null row suppresses the report line and selects the plain release of the bind record.
  for (DB_ConnectionCursor *slot : S_unreported_slots(conn)) S_free_slot(conn, nullptr, slot);
}

// Taken from the size of the table, so it follows when a row is added: with rows 1 to 64 it gives
// 64.
int S_connection_cursor_count(void) { return static_cast<int>(sizeof kSlots / sizeof kSlots[0]); }

// Compares the numbers instead of using the number as an index, so 0, 65 or a negative number ends
// in null and not outside the table.
DB_ConnectionCursor *S_connection_cursor(DB_ConnectionRecord *conn, int number) {
  for (const SlotRow &row : kSlots)
    if (row.number == number) return S_slot(conn, row);
  return nullptr;
}

// Makes a slot ready for use and counts the use. The first call prepares and sets hits to 1, the
// second finds prepared set and raises hits to 2, which puts the slot out of reach of the ceiling.
// On reuse the sql and the counts are not looked at, so a slot must be given the same statement
// each time.
extern "C" int db_cache_slot_prepare(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot,
                                     size_t buffer_bytes, const SE_WCHAR *sql, int32_t ndefines,
                                     int32_t nbinds) try {
  if (!conn || !slot || !sql) return SE_INVALID_POINTER;
  // Allocated once, zeroed, and kept across a forget; buffer_bytes therefore counts only on the
  // first call. If the prepare below fails, the record stays for the next attempt or for the
  // close.
  if (!slot->bind_buffer) slot->bind_buffer = calloc(1, buffer_bytes);
  if (!slot->bind_buffer) return SE_OUT_OF_MEMORY;
  if (slot->prepared) {
    slot->hits++;
    return SE_SUCCESS;
  }
  int rc = db_cache_statement_prepare(conn, &slot->sda, &slot->prepared, sql, ndefines, nbinds);
  // Set only on success, so that a failed prepare does not look like a first use to the ceiling.
  if (rc == SE_SUCCESS) slot->hits = 1;
  return rc;
} catch (...) {
  // The try covers the whole body, so a C++ exception ends here instead of leaving through a
  // function with C linkage.
  return db_entry_failed(__func__, SE_FAILURE);
}

// Gives up the statement but keeps slot->bind_buffer, so the next db_cache_slot_prepare binds to
// the same memory.
extern "C" void db_cache_slot_forget(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot) try {
  if (slot) db_cache_statement_forget(conn, &slot->sda, &slot->prepared, &slot->hits);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// The common path for slots and for callers that keep their own sda and flag. It does not touch a
// hit count: that is the caller's part, as in db_cache_slot_prepare.
extern "C" int db_cache_statement_prepare(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                          int32_t *prepared, const SE_WCHAR *sql, int32_t ndefines,
                                          int32_t nbinds) try {
  if (!conn || !sda || !prepared || !sql) return SE_INVALID_POINTER;
  if (*prepared) return SE_SUCCESS;
  db_sda_init(conn, sda);
  // Set after db_sda_init and before the prepare, which gets the two counts through the sda alone.
  sda->ndfn_cols = ndefines;
  sda->nbind_cols = nbinds;
  int rc = db_sda_prepare_stmt(sda, sql);
  if (rc != SE_SUCCESS) {
    // A failed prepare leaves *prepared at 0 and the count unchanged, so the description must be
    // freed here: a later forget would return early.
    db_sda_free(sda);
    return rc;
  }
  *prepared = 1;
  // Counted only once the statement is really held; each forget takes exactly this one off again.
  conn->held_cursors++;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Does nothing when *prepared is 0, so forgetting twice lowers held_cursors once.
extern "C" void db_cache_statement_forget(DB_ConnectionRecord *conn, DB_SDA_DEF *sda,
                                          int32_t *prepared, int32_t *hits) try {
  if (!conn || !sda || !prepared || !*prepared) return;
  db_sda_free(sda);
  *prepared = 0;
  // Optional, for callers without a hit count.
  if (hits) *hits = 0;
  conn->held_cursors--;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
