// Registration scans and checks: every registration the user may see, one
// per call from arrays of 100 rows; the privilege masks of a list of
// registrations; the highest row id of a registered table; the checks of a
// table about to be registered; emptying a versioned table's delta tables.
// Single-row lookups are dbs_registry's, registry writes dbregistry_io's;
// closing the open history rows of an archiving table is not done here.
//
// Invariants:
//   1. The scan lives in the connection's registration_scan_stmt holder: its
//      row buffer is a ScanBuffer (rows and scan state), freed by the close.
//   2. Names from the registry are spliced only through db_quote_identifier;
//      a name it refuses is not found.
//   3. One scan is open per connection; a first call drops a running one.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_shared_state.h"
#include "qel_bitmap.h"
#include "qel_log.h"
#include "qel_memory.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

// Sizes the arrays of RowArrays and is also the row count asked of each execute and fetch, so the
// two must stay equal: asking for more rows than the arrays hold would write past their ends.
constexpr int kRows = 100;
// One by-list execution takes at most this many ids. As it is larger than kRows, a full batch can
// need two arrays: 150 matching ids arrive as 100 rows and then 50.
constexpr int32_t kBatchIds = 150;
// Upper bound, exclusive, for the row ids counted in a delta table; S_max_of formats it with %d
// after a cast to int, so it must stay within the positive range of a signed 32-bit integer.
constexpr uint32_t kAddsIdCeiling = 2136997887u;
// The bits sum to 30. S_start_scan tests for an overlap, so one of them is enough: a global mask
// of 4 gives 4 & 30 = 4, and the unfiltered statement is used.
constexpr int32_t kAnyTablePrivileges = 2 | 4 | 8 | 16;

constexpr char kScanAll[] =
    "SELECT /* VANU DAD_10 */ registration_id,table_name,       owner,rowid_column,       "
    "description,object_flags,registration_date,       config_keyword,minimum_id,imv_view_name "
    "FROM   %U.table_registry ORDER BY registration_id";
// The registrations of tables on which the user received a privilege, and
// the user's own; the owner compared without its double quotes. The user
// is a bind here, never part of the text.
constexpr char kScanVisible[] =
    "SELECT /* VANU DAD_10 */ DISTINCT * FROM (SELECT  r.registration_id,       "
    "r.table_name,r.owner,r.rowid_column,       r.description,r.object_flags,"
    "r.registration_date,       r.config_keyword,r.minimum_id,r.imv_view_name FROM   "
    "all_tab_privs_recd a,        %U.table_registry r WHERE  a.owner = REPLACE (r.owner,'\"') "
    "AND        a.table_name = r.table_name AND        a.privilege IN ('SELECT','UPDATE',"
    "'INSERT',                       'DELETE') UNION ALL SELECT r.registration_id,       "
    "r.table_name,r.owner,r.rowid_column,       r.description,r.object_flags,"
    "r.registration_date,       r.config_keyword,r.minimum_id,r.imv_view_name FROM   "
    "%U.table_registry r WHERE  r.owner = :scan_user) ORDER BY registration_id";

// Takes the schema owner twice, for the registry and for the collection type. The ordering holds
// within one batch; S_next_batch hands over ascending ids, so the whole bitmap scan comes out in
// id order too. The CARDINALITY hint only tells the optimizer to expect about 10 ids and does not
// limit the list.
constexpr char kScanList[] =
    "SELECT /* VANU DAD_10 */ /*+ FIRST_ROWS */registration_id,table_name,owner,rowid_column,"
    "description,object_flags,registration_date,config_keyword,minimum_id,imv_view_name FROM "
    "%U.table_registry WHERE registration_id IN (select /*+ CARDINALITY (t 10) */  "
    "t.column_value from table  (CAST (:numtab AS %U.qelnumtab)) t) ORDER BY registration_id";

// Takes the schema owner three times. The state range includes its low end and excludes its high
// end: low 5 and high 8 match states 5, 6 and 7. The IN subqueries give a registration once, even
// when several states modified it.
constexpr char kScanModified[] =
    "SELECT r.registration_id,r.table_name,r.owner,r.rowid_column,r.description,r.object_flags,"
    "r.registration_date,r.config_keyword,r.minimum_id,r.imv_view_name FROM   %U.table_registry "
    "r WHERE  r.registration_id IN (SELECT m.registration_id FROM   %U.mvtables_modified m WHERE  "
    "m.state_id IN (SELECT l.lineage_id FROM   %U.state_lineages l WHERE  l.lineage_name = "
    ":lineage_name AND l.lineage_id >= :low_state_id AND l.lineage_id < :high_state_id)) ORDER "
    "BY r.registration_id";

// 100 fetched rows column by column.
struct RowArrays {
  // A column without an indicator array beside it is taken as never null. S_define_scan gives the
  // database the addresses of these arrays, so the buffer must not move while a statement defined
  // on it can still be fetched.
  int32_t registration_id[kRows];
  SE_WCHAR table_name[kRows][DB_TABLE_NAME_UNITS];
  SE_WCHAR owner[kRows][DB_OWNER_NAME_UNITS];
  SE_WCHAR rowid_column[kRows][DB_COLUMN_NAME_UNITS];
  // Indicators are -1 for a null column; the text beside it must not be read then, as it can be
  // left over from an earlier array.
  sb2 rowid_ind[kRows];
  SE_WCHAR description[kRows][64];
  sb2 description_ind[kRows];
  int32_t object_flags[kRows];
  uint32_t registration_date[kRows];
  SE_WCHAR config_keyword[kRows][32];
  sb2 keyword_ind[kRows];
  uint32_t minimum_id[kRows];
  sb2 minimum_ind[kRows];
  SE_WCHAR imv_view_name[kRows][DB_TABLE_NAME_UNITS];
  sb2 view_ind[kRows];
};

// The bind record of the by-list slot (registration_scan_slot): the
// collection object first (the connection's close frees it), then the
// slot's fetch buffer.
struct ListBuffer {
  void *collection;
  RowArrays rows;
};

// The rows handed out and the scan's state.
struct ScanBuffer {
  RowArrays rows;
  // Bound by address as :scan_user, so it lives in the scan's buffer rather than on the stack of
  // the function that binds it.
  SE_WCHAR scan_user[DB_OWNER_NAME_UNITS * 2 + 2];
  // Set only once a scan has started. The buffer outlives the scan, so this field, not the
  // presence of the buffer, tells whether a continuing call is allowed.
  int32_t open;
  int32_t at_end;
  int32_t rows_left;
  int32_t next_row;
  // Running total for the current statement, not the size of the last array; S_fetch subtracts the
  // previous total to get that size.
  int32_t rows_fetched;
  int32_t by_list; /* rows from the by-list slot, not the own statement */
  /* bitmap scans */
  SE_BITMAP bitmap;
  int32_t nbits;
  // Where the search for the next batch's first set bit begins: one past the last bit already put
  // in a batch.
  int32_t next_bit;
  int32_t batches;
  int32_t batch;
};

// The entries must keep the order of the select lists, which is the same in all four scan
// statements, because columns are matched by position. A column added to one statement has to be
// added to the others, to RowArrays and here, and the ndfn_cols counts raised with it.
int S_define_scan(DB_SDA_DEF *sda, RowArrays *b) {
  struct Define {
    void *value;
    sb4 size;
    ub2 type;
    sb2 *ind;
  } const defines[] = {
      {b->registration_id, 4, SQLT_INT, nullptr},
      {b->table_name, sizeof b->table_name[0], SQLT_STR, nullptr},
      {b->owner, sizeof b->owner[0], SQLT_STR, nullptr},
      {b->rowid_column, sizeof b->rowid_column[0], SQLT_STR, b->rowid_ind},
      {b->description, sizeof b->description[0], SQLT_STR, b->description_ind},
      {b->object_flags, 4, SQLT_INT, nullptr},
      {b->registration_date, 4, SQLT_UIN, nullptr},
      {b->config_keyword, sizeof b->config_keyword[0], SQLT_STR, b->keyword_ind},
      {b->minimum_id, 4, SQLT_UIN, b->minimum_ind},
      {b->imv_view_name, sizeof b->imv_view_name[0], SQLT_STR, b->view_ind},
  };
  // Oracle numbers select-list columns from 1.
  ub4 pos = 1;
  for (const Define &d : defines) {
    int rc = db_sda_define_array_by_pos(sda, pos++, d.value, d.size, d.type, d.ind, nullptr,
                                        static_cast<ub4>(d.size), nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

// Null until the first scan on the connection has created the holder. A buffer that is found may
// belong to a closed scan, so callers test its open field as well.
ScanBuffer *S_buffer(DB_ConnectionRecord *conn) {
  DB_StatementHolder *h = conn->registration_scan_stmt;
  return h ? static_cast<ScanBuffer *>(h->row_buffer) : nullptr;
}

// The by-list slot's statement released as the statement ceiling releases
// one: freed and unprepared (the next by-list scan prepares it again).
void S_release_list_slot(DB_ConnectionRecord *conn) {
  DB_ConnectionCursor *slot = &conn->registration_scan_slot;
  // Without this test, releasing twice would free the statement again and take two off
  // held_cursors for one cursor.
  if (!slot->prepared) return;
  db_sda_free(&slot->sda);
  slot->prepared = 0;
  if (conn->held_cursors > 0) conn->held_cursors--;
}

// The scan closed: its own statement freed, or the by-list statement
// offered to the statement ceiling now that its rows are read; state
// cleared (the buffer is kept).
void S_close_scan(DB_ConnectionRecord *conn) {
  DB_StatementHolder *h = conn->registration_scan_stmt;
  if (!h) return;
  auto *b = static_cast<ScanBuffer *>(h->row_buffer);
  // Must come before the buffer is cleared, since by_list is wiped with the rest of the state.
  if (b && b->by_list && conn->registration_scan_slot.prepared) {
    DB_ConnectionCursor *ref = &conn->registration_scan_slot;
    db_cache_check_max_cursors(conn, &ref);
  }
  if (h->prepared) db_sda_free(&h->sda);
  h->prepared = 0;
  // Zeroing also resets open, the bitmap and the batch counters, so a continuing call after the
  // close gets SE_NO_SCAN_OPEN instead of old rows.
  if (h->row_buffer) memset(h->row_buffer, 0, h->row_buffer_size);
}

// Creates the holder and its buffer on first use and reuses them afterwards. It ends by closing
// whatever scan was running, so a first call loses the old scan even if the new one then fails to
// start.
int S_open_holder(DB_ConnectionRecord *conn) {
  DB_StatementHolder *&h = conn->registration_scan_stmt;
  if (!h) {
    h = static_cast<DB_StatementHolder *>(calloc(1, sizeof *h));
    if (!h) return SE_OUT_OF_MEMORY;
  }
  if (!h->row_buffer) {
    h->row_buffer = SES_buffer_alloc(sizeof(ScanBuffer));
    if (!h->row_buffer) return SE_OUT_OF_MEMORY;
    h->row_buffer_size = sizeof(ScanBuffer);
  }
  S_close_scan(conn);
  return SE_SUCCESS;
}

// Executes (first) or fetches the next array; 0 with the rows in the
// scan's buffer and at_end set at the last array, or -51 with the error
// recorded (a failing by-list statement is released).
int S_fetch(DB_ConnectionRecord *conn, ScanBuffer *b, bool first) {
  // Relies on by_list being set before the first fetch of a batch; the rest of the function treats
  // both statements alike.
  DB_SDA_DEF *sda =
      b->by_list ? &conn->registration_scan_slot.sda : &conn->registration_scan_stmt->sda;
  int before = first ? 0 : b->rows_fetched;
  int rc = first ? db_sda_execute_stmt(sda, kRows, DB_EXEC_PLAIN) : db_sda_fetch(sda, kRows);
  // DB_ORA_NO_DATA is not a failure here: it can come with a last, partly filled array whose rows
  // still have to be handed out.
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    if (!first) dberr(conn, db_sda_oci_error(sda));
    if (b->by_list) S_release_list_slot(conn);
    // Positive database codes and SE_FAILURE are folded into SE_DB_IO_ERROR; other negative codes
    // are already library statuses and pass through unchanged.
    return rc > 0 || rc == SE_FAILURE ? SE_DB_IO_ERROR : rc;
  }
  b->rows_fetched = sda->rows_processed;
  // rows_processed counts from the execute. With 250 rows the totals are 100, 200 and 250, so the
  // arrays hold 100, 100 and 50; with exactly 200 rows a third fetch leaves the total at 200 and
  // rows_left at 0.
  b->rows_left = b->rows_fetched - before;
  b->next_row = 0;
  b->at_end = rc == DB_ORA_NO_DATA;
  if (b->by_list) {
    auto *lb = static_cast<ListBuffer *>(conn->registration_scan_slot.bind_buffer);
    // The slot's statement is defined on the slot's own arrays, while S_next_row reads the scan's.
    // Copying lets the row code ignore where rows came from and keeps them readable if the slot's
    // statement is released.
    memcpy(&b->rows, &lb->rows, sizeof b->rows);
  }
  return SE_SUCCESS;
}

// The ids into the slot's collection, made anew for each list.
int S_fill_collection(DB_ConnectionRecord *conn, ListBuffer *lb, const int32_t *ids, int32_t n) {
  // A kept collection would still hold the previous batch's ids and appending would add to them,
  // so the old object is freed first. The pointer is cleared at once so that a failed creation
  // cannot lead to a second free later.
  if (lb->collection) db_oci_free_object(conn, lb->collection);
  lb->collection = nullptr;
  int rc = db_oci_new_object(conn, conn->numtab_tdo, OCI_TYPECODE_VARRAY, &lb->collection);
  if (rc != SE_SUCCESS) {
    lb->collection = nullptr;
    return rc;
  }
  // Stops at the first failing id. A partly filled collection stays in the slot's buffer, where
  // the next call or the connection's close frees it.
  for (int32_t i = 0; i < n && rc == SE_SUCCESS; i++) {
    OCINumber number;
    rc = db_oci_NUMBER_from_int(conn, ids[i], 1, &number);
    if (rc == SE_SUCCESS)
      rc = db_oci_append_column_to_type(conn, &number, static_cast<OCIColl *>(lb->collection));
  }
  return rc;
}

// S_cached_registration_scan: the registrations of the listed ids through
// the by-list statement kept in registration_scan_slot; its first array.
int S_cached_registration_scan(DB_ConnectionRecord *conn, ScanBuffer *b, const int32_t *ids,
                               int32_t n) {
  if (!conn->numtab_tdo) return SE_TABLE_NOEXIST;  // no QELNUMTAB type in the schema
  DB_ConnectionCursor *slot = &conn->registration_scan_slot;
  std::u16string sql = db_wformat(kScanList, conn->schema_owner, conn->schema_owner);
  // The counts are the ten columns of S_define_scan and the single :numtab bind. The bind buffer
  // has to have room for a whole ListBuffer, as the fetch arrays lie in it behind the collection
  // pointer.
  int rc = db_cache_slot_prepare(conn, slot, sizeof(ListBuffer), sql.c_str(), 10, 1);
  if (rc != SE_SUCCESS) return rc;
  auto *lb = static_cast<ListBuffer *>(slot->bind_buffer);
  rc = S_fill_collection(conn, lb, ids, n);
  if (rc != SE_SUCCESS) return rc;
  // Defines and bind are repeated for each batch, since the collection is a new object each time.
  // The bind passes the address of lb->collection, which stays in the slot's buffer through the
  // execute.
  if (S_define_scan(&slot->sda, &lb->rows) != 0 ||
      db_sda_bind_object_by_name(&slot->sda, ":numtab", conn->numtab_tdo, &lb->collection, SQLT_NTY,
                                 nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    S_release_list_slot(conn);
    return SE_DB_IO_ERROR;
  }
  if (conn->session_trace && conn->session_trace->level == 2) conn->session_trace->sql_type = 1;
  // Has to precede the fetch, which picks its statement by this field.
  b->by_list = 1;
  return S_fetch(conn, b, true);
}

// The next batch of up to 150 set bits that gives rows; -4 when none does.
int S_next_batch(DB_ConnectionRecord *conn, ScanBuffer *b) {
  int32_t ids[kBatchIds];
  while (b->batch < b->batches) {
    int32_t n = 0;
    // The bit found when the list is already full is not consumed: next_bit still points just past
    // the last id taken, so the following batch finds that bit again.
    for (LONG bit = SES_Bitmap_Scan(b->bitmap, b->next_bit, 1); bit >= 0 && n < kBatchIds;
         bit = SES_Bitmap_Scan(b->bitmap, bit + 1, 1)) {
      // Bit 0 stands for registration 1, so bits 0, 4 and 9 ask for ids 1, 5 and 10.
      ids[n++] = bit + 1;
      b->next_bit = bit + 1;
    }
    b->batch++;
    if (n == 0) break;
    int rc = S_cached_registration_scan(conn, b, ids, n);
    if (rc != SE_SUCCESS) return rc;
    // A batch whose ids are all unregistered gives no rows, and the loop goes on to the next one
    // instead of ending the scan early.
    if (b->rows_left > 0) return SE_SUCCESS;
  }
  return SE_FINISHED;
}

void S_copy_row(DB_ConnectionRecord *conn, const RowArrays *b, int i, SE_Registration *reg) {
  // Fields whose column is null are skipped below and rely on this to read as empty. It also wipes
  // whatever the caller had in the record.
  memset(reg, 0, sizeof *reg);
  memcpy(reg->marker, "ReG", 4);
  reg->registration_id = b->registration_id[i];
  db_wcopy(reg->owner, DB_OWNER_NAME_UNITS, b->owner[i]);
  db_wcopy(reg->table_name, DB_TABLE_NAME_UNITS, b->table_name[i]);
  if (b->rowid_ind[i] != -1) db_wcopy(reg->rowid_column, DB_COLUMN_NAME_UNITS, b->rowid_column[i]);
  if (b->description_ind[i] != -1) db_wcopy(reg->description, 64, b->description[i]);
  reg->object_flags = b->object_flags[i];
  reg->registration_date = static_cast<int32_t>(b->registration_date[i]);
  if (b->keyword_ind[i] != -1) db_wcopy(reg->config_keyword, 32, b->config_keyword[i]);
  // A null minimum id means that row ids start at 1.
  reg->minimum_id = b->minimum_ind[i] == -1 ? 1u : b->minimum_id[i];
  // The view name is passed on only if the dictionary confirms a view of that name under the
  // table's owner. A missing view, a table of that name or a failed lookup leaves the field empty
  // and does not fail the scan. This costs one lookup per row that has a view name.
  if (b->view_ind[i] == 0 && b->imv_view_name[i][0]) {
    int32_t is_view = 0, object_id = 0;
    if (db_oci_verify_table_existence(conn, b->owner[i], b->imv_view_name[i], &is_view,
                                      &object_id) == 0 &&
        is_view)
      db_wcopy(reg->imv_view_name, DB_TABLE_NAME_UNITS, b->imv_view_name[i]);
  }
}

// The modified scan's record (the row buffer of the connection's
// registration_modified_scan_stmt holder): its rows, state and binds.
struct ModifiedBuffer {
  RowArrays rows;
  int32_t open;
  int32_t at_end;
  int32_t rows_left;
  int32_t next_row;
  int32_t rows_fetched;
  // Uses of the statement since it was prepared, handed to the statement ceiling when a scan ends.
  int32_t hits;
  int64_t lineage, low, high;
  // The three binds in Oracle's VARNUM form, at most 22 bytes each. They are bound by address and
  // so kept with the scan, and they carry 64-bit state ids without narrowing.
  unsigned char varnums[3][24];
};

// Unlike the visible scan's statement, this one stays prepared from one scan to the next, because
// its text depends only on the schema owner. The caller must still define and bind it before
// executing.
int S_open_modified(DB_ConnectionRecord *conn, ModifiedBuffer **out) {
  DB_StatementHolder *&h = conn->registration_modified_scan_stmt;
  if (!h) {
    h = static_cast<DB_StatementHolder *>(calloc(1, sizeof *h));
    if (!h) return SE_OUT_OF_MEMORY;
  }
  if (!h->row_buffer) {
    h->row_buffer = SES_buffer_alloc(sizeof(ModifiedBuffer));
    if (!h->row_buffer) return SE_OUT_OF_MEMORY;
    h->row_buffer_size = sizeof(ModifiedBuffer);
    memset(h->row_buffer, 0, sizeof(ModifiedBuffer));
  }
  *out = static_cast<ModifiedBuffer *>(h->row_buffer);
  if (h->prepared) {
    (*out)->hits++;
    return SE_SUCCESS;
  }
  std::u16string sql =
      db_wformat(kScanModified, conn->schema_owner, conn->schema_owner, conn->schema_owner);
  db_sda_init(conn, &h->sda);
  h->sda.ndfn_cols = 10;
  h->sda.nbind_cols = 3;
  int rc = db_sda_prepare_stmt(&h->sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&h->sda);
    return rc;
  }
  h->prepared = 1;
  (*out)->hits = 1;
  // Counted as a held cursor while it stays prepared; S_modified_failed takes the count back when
  // it frees the statement.
  conn->held_cursors++;
  return SE_SUCCESS;
}

// A failure of the modified scan: recorded, the scan closed and its
// statement unprepared; -51.
int S_modified_failed(DB_ConnectionRecord *conn, ModifiedBuffer *b) {
  DB_StatementHolder *h = conn->registration_modified_scan_stmt;
  // The error is read from the statement's own handle, so it must be recorded before the statement
  // is freed.
  dberr(conn, db_sda_oci_error(&h->sda));
  db_sda_free(&h->sda);
  h->prepared = 0;
  if (conn->held_cursors > 0) conn->held_cursors--;
  b->open = 0;
  return SE_DB_IO_ERROR;
}

// Counts rows as S_fetch does, but reads straight into the scan's own arrays. A failure drops the
// statement, so the next first call prepares it again.
int S_fetch_modified(DB_ConnectionRecord *conn, ModifiedBuffer *b, bool first) {
  DB_SDA_DEF *sda = &conn->registration_modified_scan_stmt->sda;
  int before = first ? 0 : b->rows_fetched;
  int rc = first ? db_sda_execute_stmt(sda, kRows, DB_EXEC_PLAIN) : db_sda_fetch(sda, kRows);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) return S_modified_failed(conn, b);
  b->rows_fetched = sda->rows_processed;
  b->rows_left = b->rows_fetched - before;
  b->next_row = 0;
  b->at_end = rc == DB_ORA_NO_DATA;
  return SE_SUCCESS;
}

int S_start_modified(DB_ConnectionRecord *conn, int64_t low, int64_t high, int64_t lineage,
                     ModifiedBuffer **out) {
  int rc = S_open_modified(conn, out);
  if (rc != SE_SUCCESS) return rc;
  ModifiedBuffer *b = *out;
  // Closed until the first array has arrived, so a start that fails part way leaves nothing for a
  // continuing call to read.
  b->open = 0;
  b->lineage = lineage;
  b->low = low;
  b->high = high;
  // Values and bind names are paired by index; the order here differs from the parameter order,
  // where lineage comes last.
  const int64_t values[3] = {lineage, low, high};
  const char *const names[3] = {":lineage_name", ":low_state_id", ":high_state_id"};
  DB_SDA_DEF *sda = &conn->registration_modified_scan_stmt->sda;
  rc = S_define_scan(sda, &b->rows);
  for (int i = 0; rc == 0 && i < 3; i++) {
    db_int64_to_varnumber(values[i], b->varnums[i]);
    rc = db_sda_bind_by_name(sda, names[i], b->varnums[i], 22, SQLT_VNU, nullptr, nullptr);
  }
  if (rc != 0) return S_modified_failed(conn, b);
  rc = S_fetch_modified(conn, b, true);
  if (rc == SE_SUCCESS) b->open = 1;
  return rc;
}

// The next row of an open scan: a new array or batch when the buffer is
// used up; -4 (scan closed) after the last.
int S_next_row(DB_ConnectionRecord *conn, ScanBuffer *b, SE_Registration *reg) {
  // The current statement is read to its end before a new batch is considered; starting a batch
  // early would lose the rest of a list that needs a second array.
  if (b->rows_left == 0 && !b->at_end) {
    int rc = S_fetch(conn, b, false);
    if (rc != SE_SUCCESS) {
      S_close_scan(conn);
      return rc;
    }
  }
  if (b->rows_left == 0 && b->bitmap && b->batch < b->batches) {
    DB_ConnectionCursor *ref = &conn->registration_scan_slot;
    // The finished batch's statement is offered to the ceiling first. If it is released there, the
    // next batch prepares it again.
    db_cache_check_max_cursors(conn, &ref);
    int rc = S_next_batch(conn, b);
    // SE_FINISHED is let through: rows_left is still 0, so the test below closes the scan and
    // reports the end.
    if (rc != SE_SUCCESS && rc != SE_FINISHED) {
      S_close_scan(conn);
      return rc;
    }
  }
  if (b->rows_left == 0) {
    S_close_scan(conn);
    return SE_FINISHED;
  }
  S_copy_row(conn, &b->rows, b->next_row++, reg);
  b->rows_left--;
  return SE_SUCCESS;
}

// Starts a bitmap scan: the set bits counted, then the first batch.
int S_start_bitmap_scan(DB_ConnectionRecord *conn, SE_BITMAP bitmap) {
  int rc = S_open_holder(conn);
  if (rc != SE_SUCCESS) return rc;
  ScanBuffer *b = S_buffer(conn);
  int32_t count = 0;
  for (LONG bit = SES_Bitmap_Scan(bitmap, 0, 1); bit >= 0;
       bit = SES_Bitmap_Scan(bitmap, bit + 1, 1))
    count++;
  // An empty bitmap ends the scan at once with nothing open, so a further continuing call gets
  // SE_NO_SCAN_OPEN.
  if (count == 0) return SE_FINISHED;
  // Only the pointer is kept, so the caller's bitmap must stay alive and unchanged until the scan
  // ends; the bitmap passed on continuing calls is not looked at.
  b->bitmap = bitmap;
  b->nbits = count;
  // Rounds up: 320 set bits give (320 + 149) / 150 = 3 batches, of 150, 150 and 20 ids.
  b->batches = (count + kBatchIds - 1) / kBatchIds;
  b->open = 1;
  rc = S_next_batch(conn, b);
  // Also reached with SE_FINISHED, when none of the ids is registered; the close resets open.
  if (rc != SE_SUCCESS) S_close_scan(conn);
  return rc;
}

// Starts the scan of every visible registration and fetches its first rows.
int S_start_scan(DB_ConnectionRecord *conn) {
  int rc = S_open_holder(conn);
  if (rc != SE_SUCCESS) return rc;
  int32_t global = 0;
  rc = db_get_global_privileges(conn, &global);
  if (rc != SE_SUCCESS) return rc;
  ScanBuffer *b = S_buffer(conn);
  bool all = (global & kAnyTablePrivileges) != 0;
  // kScanAll has one place for the schema owner and kScanVisible two; the spare argument is
  // ignored by the shorter text.
  std::u16string sql =
      db_wformat(all ? kScanAll : kScanVisible, conn->schema_owner, conn->schema_owner);
  DB_StatementHolder *h = conn->registration_scan_stmt;
  db_sda_init(conn, &h->sda);
  h->sda.ndfn_cols = 10;
  h->sda.nbind_cols = 1;
  rc = db_sda_prepare_stmt(&h->sda, sql.c_str());
  if (rc != SE_SUCCESS) {
    db_sda_free(&h->sda);
    return rc;
  }
  // From here on S_close_scan frees the statement; the prepare failure above has to free it itself
  // because prepared is still 0.
  h->prepared = 1;
  if (!all) {
    DB_instance_get_current_user(conn, b->scan_user);
    db_strip_delimiters(b->scan_user);
  }
  rc = S_define_scan(&h->sda, &b->rows);
  // SQLT_CHR takes a length in bytes and no terminator, hence two bytes per UTF-16 unit: a
  // five-letter name is bound with 10.
  if (rc == 0 && !all)
    rc = db_sda_bind_by_name(&h->sda, ":scan_user", b->scan_user,
                             static_cast<sb4>(SES_wstrlen(b->scan_user) * 2), SQLT_CHR, nullptr,
                             nullptr);
  if (rc != 0) {
    // Recorded before the close, which frees the statement that holds the error.
    dberr(conn, db_sda_oci_error(&h->sda));
    S_close_scan(conn);
    return SE_DB_IO_ERROR;
  }
  rc = S_fetch(conn, b, true);
  if (rc != SE_SUCCESS) {
    S_close_scan(conn);
    return rc;
  }
  b->open = 1;
  return SE_SUCCESS;
}

// MAX of the row-id column of one table, below ceiling when given.
int S_max_of(DB_ConnectionRecord *conn, const SE_Registration *reg, const std::u16string &table,
             const SE_WCHAR *column, uint32_t ceiling, uint32_t *max) {
  // Names go into the text as given, so the caller must pass them already quoted. A ceiling of 0
  // means no limit.
  std::u16string sql = ceiling ? db_wformat("SELECT MAX(%U) FROM   %U WHERE  %U < %d", column,
                                            table.c_str(), column, static_cast<int>(ceiling))
                               : db_wformat("SELECT MAX(%U) FROM   %U", column, table.c_str());
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  uint32_t value = 0;
  sb2 ind = 0;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc == SE_SUCCESS &&
      db_sda_define_by_pos(&sda, 1, &value, 4, SQLT_UIN, &ind, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  } else if (rc == SE_SUCCESS) {
    rc = db_sda_execute_and_fetch(&sda, 1);
    // MAX over an empty table still returns one row, holding null. That and a missing row both
    // count as 0, not as errors.
    if (rc == DB_ORA_NO_DATA || rc == DB_ORA_NULL_FETCHED || (rc == SE_SUCCESS && ind == -1)) {
      value = 0;
      rc = SE_SUCCESS;
    } else if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(conn), 0,
                       "DB_registered_table_get_max_rowid(%U,%U) OCI Exec/Fet Error(%d)\n",
                       reg->table_name, reg->rowid_column, rc);
      rc = SE_DB_IO_ERROR;
    }
  } else {
    rc = SE_DB_IO_ERROR;
  }
  db_sda_free(&sda);
  // Only ever raises the caller's value, so calls on several tables combine: 40 from the base
  // table and then 55 from the delta table give 55. The caller must set it to a start value first.
  if (rc == SE_SUCCESS && value > *max) *max = value;
  return rc;
}

// Step 3 of the verification: a user-maintained row-id column must be a
// 32-bit integer, or a NUMBER declared without precision.
int S_check_rowid_type(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) {
  // Needs a statement already executed with the row-id column as its first select item, since it
  // describes position 1.
  DB_COLUMN_PARAMS params{};
  int rc = db_sda_describe_params(sda, &params, 1);
  if (rc == SE_OUT_OF_MEMORY) return rc;
  if (rc != 0) {
    dberr(conn, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  // Oracle reports a NUMBER without precision as precision 0 and scale -127. It is accepted before
  // the type mapping, which might not give it the 32-bit integer type.
  if (params.precision == 0 && params.scale == -127) return SE_SUCCESS;
  SE_COLUMN_DEFW def{};
  int32_t size = 0, type = 0;
  if (db_map_dbms_to_qel_type(conn, &params, &def, &size, &type) != SE_SUCCESS) {
    SES_print_qelerr(db_conn_log(conn), 1,
                     "DB_registration_verify_table::Error mapping rowid column data-type\n");
    return SE_INVALID_COLUMN_TYPE;
  }
  return def.qel_type == DB_COLTYPE_INT32 ? SE_SUCCESS : SE_INVALID_COLUMN_TYPE;
}

// The engine of both scans: every visible registration, or those of the
// bitmap's set bits.
int S_registration_scan(DB_ConnectionRecord *conn, int32_t first, SE_BITMAP bitmap,
                        SE_Registration *reg) {
  if (!conn || !reg) return SE_INVALID_POINTER;
  if (first) {
    int rc = bitmap ? S_start_bitmap_scan(conn, bitmap) : S_start_scan(conn);
    if (rc != SE_SUCCESS) return rc;
  }
  ScanBuffer *b = S_buffer(conn);
  // Reached on continuing calls without a first one, or after the scan has ended or failed.
  if (!b || !b->open) return SE_NO_SCAN_OPEN;
  return S_next_row(conn, b, reg);
}

}  // namespace

extern "C" {

int DB_registration_scan(DB_ConnectionRecord *conn, int32_t first, SE_Registration *reg) try {
  // The null bitmap selects the scan of visible registrations.
  return S_registration_scan(conn, first, nullptr, reg);
} catch (...) {
  // The function has C linkage, so an exception is turned into a status here and does not reach a
  // C caller; the other entry points end the same way.
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_registration_scan_by_bitmap(DB_ConnectionRecord *conn, int32_t first, SE_BITMAP bitmap,
                                   SE_Registration *reg) try {
  // A null bitmap on a first call does not mean an empty set: it starts the scan of every visible
  // registration. Both entry points share one scan per connection, so starting either ends the
  // other.
  return S_registration_scan(conn, first, bitmap, reg);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_registration_modified_scan(DB_ConnectionRecord *conn, int32_t first, int64_t low_state_id,
                                  int64_t high_state_id, int64_t lineage_name,
                                  SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  ModifiedBuffer *b = nullptr;
  if (first) {
    int rc = S_start_modified(conn, low_state_id, high_state_id, lineage_name, &b);
    if (rc != SE_SUCCESS) return rc;
  } else {
    // A continuing call uses the range bound by the first call; its own state and lineage
    // arguments are ignored.
    DB_StatementHolder *h = conn->registration_modified_scan_stmt;
    b = h ? static_cast<ModifiedBuffer *>(h->row_buffer) : nullptr;
    if (!b || !b->open) return SE_NO_SCAN_OPEN;
  }
  if (b->rows_left == 0 && !b->at_end) {
    int rc = S_fetch_modified(conn, b, false);
    if (rc != SE_SUCCESS) return rc;
  }
  if (b->rows_left == 0) {
    DB_StatementHolder *h = conn->registration_modified_scan_stmt;
    // The statement is offered to the ceiling, not freed, so that the next modified scan can reuse
    // it. Clearing open makes one more continuing call fail with SE_NO_SCAN_OPEN.
    db_cache_check_max_cursors_by_sda(conn, &h->sda, &b->hits, &h->prepared);
    b->open = 0;
    return SE_FINISHED;
  }
  int i = b->next_row++;
  b->rows_left--;
  // The view name is taken as stored, without the existence check.
  SE_WCHAR view[DB_TABLE_NAME_UNITS];
  db_wcopy(view, DB_TABLE_NAME_UNITS, b->rows.imv_view_name[i]);
  sb2 view_ind = b->rows.view_ind[i];
  // Marking the name null makes S_copy_row skip its dictionary lookup; the saved name is put in
  // afterwards. Overwriting the indicator does no harm, as row i is not handed out again.
  b->rows.view_ind[i] = -1;
  S_copy_row(conn, &b->rows, i, reg);
  if (view_ind == 0) db_wcopy(reg->imv_view_name, DB_TABLE_NAME_UNITS, view);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_registration_list_get_permissions(DB_ConnectionRecord *conn, SE_Registration *list,
                                         int32_t count) try {
  // Tested before the pointers, so an empty list may be null.
  if (count <= 0) return SE_SUCCESS;
  if (!conn || !list) return SE_INVALID_POINTER;
  for (int32_t i = 0; i < count; i++) {
    SE_Registration &r = list[i];
    // A mask of -1 means not yet looked up; other values, 0 included, are kept, so a list can be
    // passed again without repeating the lookups.
    if (r.permissions != -1) continue;
    std::u16string name = db_wformat("%U.%U", r.owner, r.table_name);
    int rc = db_get_access_info_table(conn, nullptr, name.c_str(), &r.permissions);
    // Only a database error stops the list, after the lookup's state is cleared; on other failures
    // the loop goes on to the next registration. Masks already filled in are kept.
    if (rc == SE_DB_IO_ERROR) {
      db_get_access_info_clear(conn);
      return rc;
    }
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_registered_table_get_max_rowid(DB_ConnectionRecord *conn, const SE_Registration *reg,
                                      uint32_t *max) try {
  if (!conn || !reg || !max) return SE_INVALID_POINTER;
  *max = 0;
  std::u16string table;
  SE_WCHAR column[DB_COLUMN_NAME_UNITS + 2];
  int rc = db_quote_table_name(reg->owner, reg->table_name, &table);
  if (rc == SE_SUCCESS) rc = db_quote_identifier(reg->rowid_column, column, sizeof column / 2);
  if (rc != SE_SUCCESS) return rc;
  rc = S_max_of(conn, reg, table, column, 0, max);
  // A table that is not versioned has no delta table to look at, so the base table's maximum is
  // the answer.
  if (rc != SE_SUCCESS || !(reg->object_flags & DB_REG_MULTIVERSION)) return rc;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2], adds[DB_QUALIFIED_NAME_UNITS];
  rc = db_quote_identifier(reg->owner, owner, sizeof owner / sizeof owner[0]);
  if (rc != SE_SUCCESS) return rc;
  db_make_adds_table_name(reg->registration_id, owner, adds);
  // Inserted rows of a versioned table may exist only in its adds table, so the larger of both
  // maxima is returned. Ids at or above the ceiling are left out there.
  return S_max_of(conn, reg, adds, column, kAddsIdCeiling, max);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_registration_verify_table(DB_ConnectionRecord *conn, SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  int rc = db_instance_check_user(conn);
  if (rc != SE_SUCCESS) return rc;
  // Both low flag bits are compared, so a table with the other one set as well does not count as
  // having a user-maintained row-id column, and its column is not checked.
  bool user_rowid = (reg->object_flags & 3) == DB_REG_HAS_ROWID;
  SE_WCHAR table[DB_TABLE_NAME_UNITS + 2], column[DB_COLUMN_NAME_UNITS + 2] = u"*";
  rc = db_quote_identifier(reg->table_name, table, sizeof table / sizeof table[0]);
  if (rc == SE_SUCCESS && user_rowid)
    rc = db_quote_identifier(reg->rowid_column, column, sizeof column / sizeof column[0]);
  if (rc != SE_SUCCESS) return rc;
  std::u16string sql = db_wformat("SELECT %U FROM %U", column, table);
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  rc = db_sda_prepare_stmt(&sda, sql.c_str());
  // Executing with a count of 0 fetches no rows, yet fails if the table or column is missing or
  // may not be read.
  if (rc == SE_SUCCESS) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == SE_SUCCESS && user_rowid) rc = S_check_rowid_type(conn, &sda);
  db_sda_free(&sda);
  if (rc != SE_SUCCESS) return rc;
  // Sets the flag in the caller's record, so the registration can be written with it. A failed
  // lookup is ignored and leaves the flags as they were.
  if (!(reg->object_flags & DB_REG_IS_VIEW)) {
    int32_t is_view = 0, object_id = 0;
    if (db_oci_verify_table_existence(conn, reg->owner, reg->table_name, &is_view, &object_id) ==
            SE_SUCCESS &&
        is_view)
      reg->object_flags |= DB_REG_IS_VIEW;
  }
  return DB_sp_check_table_registry_conflicts(conn, reg->owner, reg->table_name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_registered_table_truncate(DB_ConnectionRecord *conn, const SE_Registration *reg) try {
  if (!conn || !reg) return SE_INVALID_POINTER;
  // Without versioning there are no delta tables, so there is nothing to empty and the call
  // succeeds.
  if (!(reg->object_flags & DB_REG_MULTIVERSION)) return SE_SUCCESS;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS + 2], adds[DB_QUALIFIED_NAME_UNITS];
  SE_WCHAR deletes[DB_QUALIFIED_NAME_UNITS];
  int rc = db_quote_identifier(reg->owner, owner, sizeof owner / sizeof owner[0]);
  if (rc != SE_SUCCESS) return rc;
  db_make_adds_table_name(reg->registration_id, owner, adds);
  db_make_deletes_table_name(reg->registration_id, owner, deletes);
  int first = DB_table_truncate(conn, adds);
  // The second truncate runs even if the first failed and can overwrite the connection's error
  // record. The copy is put back so that the record matches the status returned, which is the
  // first failure.
  DB_ExtendedErrorRecord saved = conn->xerr;
  int second = DB_table_truncate(conn, deletes);
  if (first != SE_SUCCESS) conn->xerr = saved;
  int truncated = first != SE_SUCCESS ? first : second;
  // The edits are gone: the history keeps no version open that they made.
  if (reg->object_flags & DB_REG_ARCHIVING) {
    rc = db_archive_close_history_rows(conn, reg);
    if (rc != SE_SUCCESS) return rc;
  }
  return truncated;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
