// Small services of the layer modules: the extent a stream has written
// merged into a copy of its layer, the change counters the table
// ROZ_tables_last_modified keeps per table (read, never created here), and
// the SQL dialect of this build. Equal spatial references are found by the
// spatial-reference module of the registry.
//
// Invariants:
//   1. The two counter reads keep their statements in the connection's
//      slots table_tlm_by_name_slot and table_tlm_list_slot; each slot's
//      bind_buffer lives until the connection closes.
//   2. The table name is a bound value, never part of the SQL text.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "qel_log.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

// Merges a stream's written extent into a copy of its layer's record and reads change counters for
// one table or for the whole list. The merge reports through its return code whether x/y, z or m
// changed. Both counter reads run the same course: S_prepare readies the connection's slot, the
// slot's bind_buffer is viewed as OneCounter or CounterBatch, the statement's variables are
// attached to it, and rows arrive there through the slot's SDA. A failed execute or fetch goes to
// S_counter_failed, which keeps a missing table apart from other database errors.
constexpr int kBatch = 100;

struct OneCounter {
  int32_t count;
  SE_WCHAR table[DB_TABLE_NAME_UNITS];
};

struct CounterBatch {
  SE_WCHAR tables[kBatch][DB_TABLE_NAME_UNITS];
  int32_t counts[kBatch];
};

// A range is empty when min lies above max, so a single point such as 5 to 5 still counts as a
// range.
bool S_empty(double min, double max) { return min > max; }

// x/y (step 3): 1 when the record changed.
bool S_merge_xy(SE_LayerRecord *r, const double *e) {
  if (S_empty(r->minx, r->maxx) || S_empty(r->miny, r->maxy)) {
    r->minx = e[0];
    r->miny = e[1];
    r->maxx = e[2];
    r->maxy = e[3];
    return true;
  }
  if (S_empty(e[0], e[2]) || S_empty(e[1], e[3])) return false;
  if (r->minx < e[0] && r->miny < e[1] && r->maxx > e[2] && r->maxy > e[3]) return false;
  // The result spans both boxes: a record with x from 0 to 10 and written x from 5 to 12 give 0 to
  // 12.
  r->minx = std::min(r->minx, e[0]);
  r->miny = std::min(r->miny, e[1]);
  r->maxx = std::max(r->maxx, e[2]);
  r->maxy = std::max(r->maxy, e[3]);
  return true;
}

// z or m (steps 4 and 5); zm is z min, m min, z max, m max.
bool S_merge_range(SE_LayerRecord *r, const double *zm, bool is_m) {
  double low = zm[is_m ? 1 : 0], high = zm[is_m ? 3 : 2];
  double *rlow = is_m ? &r->minm : &r->minz, *rhigh = is_m ? &r->maxm : &r->maxz;
  if (S_empty(low, high)) return false;
  if (S_empty(*rlow, *rhigh)) {
    r->minz = zm[0];
    r->minm = zm[1];
    r->maxz = zm[2];
    r->maxm = zm[3];
    return true;
  }
  // A range inside the record's, equal bounds included, changes nothing: 2 to 8 within 2 to 10
  // returns false, while 1 to 8 widens the record to 1 to 10.
  if (low >= *rlow && high <= *rhigh) return false;
  *rlow = std::min(*rlow, low);
  *rhigh = std::max(*rhigh, high);
  return true;
}

int S_prepare(DB_ConnectionRecord *conn, DB_ConnectionCursor *slot, size_t buffer, const char *sql,
              int nbinds) {
  if (!slot->prepared)
    SES_wsnprintf(conn->cursor_sql_text, sizeof conn->cursor_sql_text / sizeof(SE_WCHAR), sql,
                  conn->schema_owner);
  return db_cache_slot_prepare(conn, slot, buffer, conn->cursor_sql_text, 2, nbinds);
}

// A missing table shows either in rc or in the SDA's Oracle status. Both become SE_TABLE_NOEXIST
// without a log line; other failures are logged with the SQL text and come back as SE_DB_IO_ERROR.
int S_counter_failed(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, int rc, const char *log) {
  if (rc == SE_TABLE_NOEXIST || sda->ora_status == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  SES_print_qelerr(db_conn_log(conn), 0, log, conn->cursor_sql_text);
  if (rc > 0) dberr(conn, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

}  // namespace

// SE_FAILURE stands for bad arguments, for a layer that cannot be read and for an extent that
// changed nothing; in the last case out is filled as well. The merge works on the copy, so the
// cached record keeps its values.
extern "C" int DB_layer_update_extent(DB_StreamRecord *stream, SE_LayerRecord *out) try {
  if (!out || !stream || !stream->layer || stream->layer->layer_id <= 0) return SE_FAILURE;
  SE_LayerRecord *cached = nullptr;
  if (DB_layer_get_info(stream->connection, stream, stream->layer->layer_id, &cached) !=
          SE_SUCCESS ||
      !cached)
    return SE_FAILURE;
  *out = *cached;
  bool changed = S_merge_xy(out, stream->write_extent);
  // The merge call stands left of the || so that it runs even when x/y has already changed; the
  // other way round, the short circuit would skip it.
  if (out->eflags & DB_LAYER_HAS_Z)
    changed = S_merge_range(out, stream->write_zm_range, false) || changed;
  if (out->eflags & DB_LAYER_HAS_M)
    changed = S_merge_range(out, stream->write_zm_range, true) || changed;
  return changed ? SE_SUCCESS : SE_FAILURE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// table is both input and output: once the statement is prepared, the caller's buffer is
// overwritten with the stored form of the name and keeps it even when no row is found.
extern "C" int DB_roztable_get_timestamp(DB_ConnectionRecord *conn, SE_WCHAR *table,
                                         int32_t *count) try {
  if (!conn || !table || !count) return SE_INVALID_POINTER;
  DB_ConnectionCursor *slot = &conn->table_tlm_by_name_slot;
  int rc = S_prepare(
      conn, slot, sizeof(OneCounter),
      "SELECT /* VANU DAD_5 */ last_modified_count FROM %U.ROZ_tables_last_modified WHERE "
      "table_name = :roz_table_name",
      1);
  if (rc != SE_SUCCESS) return rc;
  OneCounter *b = static_cast<OneCounter *>(slot->bind_buffer);
  // The caller's name becomes the table as stored (never longer): a plain
  // name upper-cased, one in double quotes without them ("Gsq" is not the
  // table GSQ).
  std::u16string owner, stored;
  db_table_stored_parts(conn, table, &owner, &stored);
  if (!owner.empty()) stored = owner + u"." + stored;
  db_wcopy(table, stored.size() + 1, stored.c_str());
  SES_wsnprintf(b->table, DB_TABLE_NAME_UNITS, "%U", table);
  // The bind length is in bytes, two for each unit: GIS.ROADS has 9 units and binds 18 bytes. It
  // changes with the name, so the bind is repeated on each call.
  if (db_sda_define_by_pos(&slot->sda, 1, &b->count, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(&slot->sda, ":roz_table_name", b->table,
                          static_cast<sb4>(SES_wstrlen(b->table) * 2), SQLT_CHR, nullptr,
                          nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    return SE_DB_IO_ERROR;
  }
  // The buffer outlives the call, so the count left by an earlier lookup is cleared first.
  b->count = 0;
  rc = db_sda_execute_and_fetch(&slot->sda, 1);
  if (rc == DB_ORA_NO_DATA) return SE_TABLE_NOEXIST;
  if (rc != SE_SUCCESS)
    return S_counter_failed(conn, &slot->sda, rc,
                            "Error in DB_roztable_get_timestamp(), SQL: %U\n");
  *count = b->count;
  DB_ConnectionCursor *ref = slot;
  db_cache_check_max_cursors(conn, &ref);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_roztable_get_timestamp_list(DB_ConnectionRecord *conn, DB_RozTimestamp **list,
                                              int32_t *count) try {
  if (!conn || !list || !count) return SE_INVALID_POINTER;
  *list = nullptr;
  *count = 0;
  DB_ConnectionCursor *slot = &conn->table_tlm_list_slot;
  int rc = S_prepare(conn, slot, sizeof(CounterBatch),
                     "SELECT table_name, last_modified_count FROM %U.ROZ_tables_last_modified ", 0);
  if (rc != SE_SUCCESS) return rc;
  CounterBatch *b = static_cast<CounterBatch *>(slot->bind_buffer);
  if (db_sda_define_by_pos(&slot->sda, 1, b->tables, DB_TABLE_NAME_UNITS * 2, SQLT_STR, nullptr,
                           nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(&slot->sda, 2, b->counts, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0) {
    dberr(conn, db_sda_oci_error(&slot->sda));
    return SE_DB_IO_ERROR;
  }
  memset(b->counts, 0, sizeof b->counts);
  for (bool first = true;; first = false) {
    // rows_processed runs on over the fetches of one execute, so a batch's size is the difference:
    // 250 rows show as 100, 200, 250 and give batches of 100, 100 and 50. The first batch counts
    // from 0, because the field may still hold the total of an earlier run.
    int32_t before = first ? 0 : slot->sda.rows_processed;
    int f = first ? db_sda_execute_and_fetch(&slot->sda, kBatch) : db_sda_fetch(&slot->sda, kBatch);
    if (f != SE_SUCCESS && f != DB_ORA_NO_DATA) {
      free(*list);
      *list = nullptr;
      *count = 0;
      return S_counter_failed(conn, &slot->sda, f,
                              "Error in DB_roztable_get_timestamp_list(), SQL: %U\n");
    }
    int rows = static_cast<int>(slot->sda.rows_processed - before);
    // The one spare element keeps the size above zero, so an empty counter table gives a list that
    // is not null with a count of 0.
    void *grown = realloc(*list, sizeof(DB_RozTimestamp) * static_cast<size_t>(*count + rows + 1));
    if (!grown) return SE_OUT_OF_MEMORY;
    *list = static_cast<DB_RozTimestamp *>(grown);
    for (int i = 0; i < rows; i++, (*count)++) {
      SES_wsnprintf((*list)[*count].table_name, DB_TABLE_NAME_UNITS, "%U", b->tables[i]);
      (*list)[*count].count = b->counts[i];
    }
    // A short batch ends the loop without another fetch. With exactly 100 rows the first batch is
    // full, and unless it already reported the end of data, a second fetch has to find it with 0
    // rows.
    if (f == DB_ORA_NO_DATA || rows < kBatch) break;
  }
  DB_ConnectionCursor *ref = slot;
  db_cache_check_max_cursors(conn, &ref);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_dbms_get_id(void) try { return 1; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_layers_table_migrate(void *) try { return SE_SUCCESS; } catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
