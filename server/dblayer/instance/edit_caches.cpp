// The edit and archive caches of a connection: per registration id, the
// edit entry with its adds, deletes and feature-table statements and the
// archive edit record with its five statements and row arrays, created on
// first use and released at close with a report; and the arrays of archive
// difference queries. Preparing and running the statements is the write
// and archive paths' work.
//
// Invariants:
//   1. At most one entry and one record per registration id.
//   2. Every row of a record's length and date arrays below capacity holds
//      its constant (4, 4, 7, 36, the maximum date).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "instance_internal.h"

namespace {

// 9999-12-31 23:59:59 as an Oracle DATE (century and year plus 100, time
// fields plus 1).
constexpr unsigned char kMaxDate[DB_DATE_BYTES] = {199, 199, 12, 31, 24, 60, 60};
constexpr int16_t kIdLength = 4, kDateLength = 7, kTextLength = 36;

// Changes p only when realloc succeeds: on failure the old block stays allocated and still belongs
// to the caller. Rows added at the end hold undefined bytes until someone writes them. Pass
// element when one row is wider than T, as with the byte arrays that hold a whole date per row.
template <typename T>
bool S_grow(T *&p, int32_t rows, size_t element = sizeof(T)) {
  void *grown = realloc(p, static_cast<size_t>(rows) * element);
  if (!grown) return false;
  p = static_cast<T *>(grown);
  return true;
}

// Overwrites p without freeing it, so p must be null or already released. Zero rows still asks for
// one element, because calloc may return null for an empty request and that would read as out of
// memory.
template <typename T>
bool S_zeroed(T *&p, int32_t rows, size_t element = sizeof(T)) {
  p = static_cast<T *>(calloc(rows ? rows : 1, element));
  return p != nullptr;
}

// Starts at row 0, so after a resize the kept rows and the new ones both hold the constants. The
// arrays must already have room for the given rows; capacity is left to the caller.
void S_fill_constants(DB_ArchiveEditRecord *r, int32_t rows) {
  for (int32_t i = 0; i < rows; i++) {
    r->id_lengths[i] = r->row_id_lengths[i] = kIdLength;
    r->date_lengths[i] = kDateLength;
    r->text_lengths[i] = kTextLength;
    memcpy(r->max_dates + i * DB_DATE_BYTES, kMaxDate, DB_DATE_BYTES);
  }
}

}  // namespace

/* ---- Edit entries --------------------------------------------------------- */

extern "C" int db_cache_edit_get_by_id(DB_ConnectionRecord *c, int32_t registration_id,
                                       DB_EditCacheEntry **out) try {
  if (!c || !out) return SE_INVALID_POINTER;
  // link is the address of the pointer that leads to the current entry. When the search fails it
  // points at the null tail, so storing through it appends the new entry, and an empty list needs
  // no case of its own.
  DB_EditCache **link = &c->edit_cache;
  for (; *link; link = &(*link)->next)
    if ((*link)->registration_id == registration_id) {
      *out = *link;
      return SE_SUCCESS;
    }
  // The zero fill matters: it makes users 0, feature_statements null and both slots unprepared,
  // which the release and close paths test.
  auto *e = static_cast<DB_EditCache *>(calloc(1, sizeof(DB_EditCache)));
  if (!e) return SE_OUT_OF_MEMORY;
  *link = e;
  e->registration_id = registration_id;
  // Both descriptors are initialised even if no statement is ever prepared, since closing the
  // cache frees them in either case.
  db_sda_init(c, &e->adds_insert.sda);
  db_sda_init(c, &e->deletes_insert.sda);
  *out = e;
  return SE_SUCCESS;
} catch (...) {
  // The catch around the whole body keeps a C++ exception from crossing the C interface; the
  // caller gets a status instead. The other entry points here do the same.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_edit_alloc_binary(DB_EditCacheEntry **entry) try {
  if (!entry || !*entry) return SE_INVALID_POINTER;
  // Repeated calls are harmless to the entry: the block is made once and its address stays the
  // same until the entry is freed.
  if ((*entry)->feature_statements) return SE_SUCCESS;  // kept: its statements may be prepared
  auto *f = static_cast<DB_EditFeatureStatements *>(calloc(1, sizeof(DB_EditFeatureStatements)));
  if (!f) return SE_OUT_OF_MEMORY;
  (*entry)->feature_statements = f;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Appends one slot's report to the line and frees its statement and its
// bind record (which a slot released for the ceiling keeps).
void S_report_slot(char *line, size_t size, const char *format, int32_t id,
                   DB_ConnectionCursor &slot, bool with_id) {
  // An unprepared slot adds no text to the line, so its hit count does not appear in the report.
  if (!slot.prepared) {
    free(slot.bind_buffer);
    slot.bind_buffer = nullptr;
    return;
  }
  // The old text is copied first because snprintf may not read from the buffer it writes. With id
  // 7 and 12 hits, "Table Reg [7] " and the format "%s   A%d: %d " give "Table Reg [7]    A7: 12
  // ". Text beyond the buffer is cut off.
  char before[252];
  snprintf(before, sizeof before, "%s", line);
  // with_id must agree with the format: true needs two %d after the %s, false needs one.
  if (with_id)
    snprintf(line, size, format, before, id, slot.hits);
  else
    snprintf(line, size, format, before, slot.hits);
  db_sda_free(&slot.sda);
  slot.prepared = 0;
  free(slot.bind_buffer);
  slot.bind_buffer = nullptr;
}

}  // namespace

// Takes down the whole list at close. Unlike the release by id it does not look at users, and it
// does not pass the slots through db_cache_slot_forget, so pointers to entries held elsewhere
// dangle afterwards.
extern "C" void db_cache_edit_free(DB_ConnectionRecord *c) try {
  if (!c || !c->edit_cache) return;
  SES_print_qelerr(db_conn_log(c), 1, "Cached Versioned Delta and Spatial Tables Cursor Hits.\n\n");
  for (DB_EditCache *e = c->edit_cache, *next; e; e = next) {
    // Read before the body runs, because e is freed at its end.
    next = e->next;
    char line[252];
    int32_t id = e->registration_id;
    snprintf(line, sizeof line, "Table Reg [%d] ", id);
    S_report_slot(line, sizeof line, "%s   A%d: %d ", id, e->adds_insert, true);
    S_report_slot(line, sizeof line, "%s   D%d: %d Inserts\n", id, e->deletes_insert, true);
    // The report step leaves the descriptor of an unprepared slot alone, but these two were
    // initialised when the entry was made, so they are freed here whatever their state.
    db_sda_free(&e->adds_insert.sda);
    db_sda_free(&e->deletes_insert.sda);
    if (DB_EditFeatureStatements *f = e->feature_statements) {
      S_report_slot(line, sizeof line, "%s   \tF# Insert: %d ", id, f->feature_insert, false);
      S_report_slot(line, sizeof line, "%s   S# Insert: %d ", id, f->spatial_index_insert, false);
      S_report_slot(line, sizeof line, "%s   F# Delete by Logfile: %d ", id,
                    f->feature_delete_by_logfile, false);
      S_report_slot(line, sizeof line, "%s   S# Delete by Logfile: %d ", id,
                    f->spatial_index_delete_by_logfile, false);
      free(f);
    }
    SES_print_qelerr(db_conn_log(c), 1, "%s\n", line);
    free(e);
  }
  c->edit_cache = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// A statement of an entry given back: unprepared (uncounted from
// held_cursors when it was counted) and its bind record freed.
void S_forget_slot(DB_ConnectionRecord *c, DB_ConnectionCursor &slot) {
  db_cache_slot_forget(c, &slot);
  db_sda_free(&slot.sda);
  free(slot.bind_buffer);
  slot.bind_buffer = nullptr;
}

}  // namespace

// Success does not prove that the entry is gone: an unknown id and an entry still in use both
// return it, and the one in use stays in the list untouched.
extern "C" int db_cache_edit_release_by_id(DB_ConnectionRecord *c, int32_t registration_id) try {
  if (!c) return SE_INVALID_POINTER;
  for (DB_EditCache **link = &c->edit_cache; *link; link = &(*link)->next) {
    DB_EditCache *e = *link;
    if (e->registration_id != registration_id) continue;
    if (e->users > 0) return SE_SUCCESS;
    S_forget_slot(c, e->adds_insert);
    S_forget_slot(c, e->deletes_insert);
    if (DB_EditFeatureStatements *f = e->feature_statements) {
      // These slots live inside the block f points to, so they must be given back before it is
      // freed.
      for (DB_ConnectionCursor *slot :
           {&f->feature_insert, &f->spatial_index_insert, &f->feature_delete_by_logfile,
            &f->spatial_index_delete_by_logfile})
        S_forget_slot(c, *slot);
      free(f);
    }
    *link = e->next;
    free(e);
    return SE_SUCCESS;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Archive edit records ------------------------------------------------- */

namespace {

// Two sizes are in play: the array_ members follow the connection's maximum array size, the others
// the fixed row count. The chain stops at the first failure, so later arrays stay null and
// capacity stays 0, which marks the record as incomplete.
int S_archive_arrays(DB_ConnectionRecord *c, DB_ArchiveEditRecord *r) {
  int32_t n = DB_ARCHIVE_EDIT_ROWS, array_rows = db_conn_get_max_arr_size(c);
  bool ok = S_zeroed(r->object_ids, n) && S_zeroed(r->row_ids, n) && S_zeroed(r->indicators, n) &&
            S_zeroed(r->id_lengths, n) && S_zeroed(r->row_id_lengths, n) &&
            S_zeroed(r->date_lengths, n) && S_zeroed(r->text_lengths, n) &&
            S_zeroed(r->max_dates, n, DB_DATE_BYTES) &&
            S_zeroed(r->array_timestamps, array_rows, DB_TIMESTAMP_BYTES) &&
            S_zeroed(r->timestamps, n, DB_TIMESTAMP_BYTES) &&
            S_zeroed(r->array_indicators, array_rows) && S_zeroed(r->array_lengths, array_rows);
  if (!ok) return SE_OUT_OF_MEMORY;
  // Set only once all twelve arrays exist, because the lookup takes a capacity above 0 as proof
  // that the record is usable.
  r->capacity = n;
  S_fill_constants(r, n);
  return SE_SUCCESS;
}

// Nulling the pointer lets the same array be released again with no effect, since free ignores
// null.
template <typename T>
void S_release(T *&p) {
  free(p);
  p = nullptr;
}

// The row arrays of a record, freed and cleared (also those a failed
// allocation left unmade).
void S_archive_free_arrays(DB_ArchiveEditRecord *r) {
  S_release(r->object_ids);
  S_release(r->row_ids);
  S_release(r->indicators);
  S_release(r->id_lengths);
  S_release(r->row_id_lengths);
  S_release(r->date_lengths);
  S_release(r->text_lengths);
  S_release(r->max_dates);
  S_release(r->array_timestamps);
  S_release(r->timestamps);
  S_release(r->array_indicators);
  S_release(r->array_lengths);
  // Puts the record back in the incomplete state, so a later lookup would build the arrays again.
  r->capacity = 0;
}

// Has no connection to work with, so it neither unlinks the record nor adjusts any cursor count;
// the caller does what is needed of that first.
void S_archive_free_record(DB_ArchiveEditRecord *r) {
  for (DB_ConnectionCursor &slot : r->statements) {
    db_sda_free(&slot.sda);
    free(slot.bind_buffer);
  }
  S_archive_free_arrays(r);
  free(r->side_ids);
  free(r);
}

}  // namespace

// *out is set even when making the arrays fails, so a caller must check the status before using
// the record. A record that failed stays in the list, and the next lookup of its id tries again.
extern "C" int db_cache_archive_edit_get_by_id(DB_ConnectionRecord *c, int32_t registration_id,
                                               DB_ArchiveEditRecord **out) try {
  if (!c || !out) return SE_INVALID_POINTER;
  DB_ArchiveEditRecord **link = &c->archive_edit_cache;
  for (; *link; link = &(*link)->next)
    if ((*link)->registration_id == registration_id) {
      *out = *link;
      if ((*link)->capacity > 0) return SE_SUCCESS;
      // An earlier lookup ran out of memory while making the row arrays:
      // its users must never see the arrays that are missing.
      S_archive_free_arrays(*link);
      return S_archive_arrays(c, *link);
    }
  auto *r = static_cast<DB_ArchiveEditRecord *>(calloc(1, sizeof(DB_ArchiveEditRecord)));
  if (!r) return SE_OUT_OF_MEMORY;
  *link = r;
  r->registration_id = registration_id;
  for (DB_ConnectionCursor &slot : r->statements) db_sda_init(c, &slot.sda);
  *out = r;
  return S_archive_arrays(c, r);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_cache_archive_edit_release_by_id(DB_ConnectionRecord *c,
                                                    int32_t registration_id) try {
  if (!c) return;
  for (DB_ArchiveEditRecord **link = &c->archive_edit_cache; *link; link = &(*link)->next) {
    DB_ArchiveEditRecord *r = *link;
    if (r->registration_id != registration_id) continue;
    // Must come before the record is freed: the slots are part of it, and the freeing function
    // cannot reach the connection.
    for (DB_ConnectionCursor &slot : r->statements) db_cache_slot_forget(c, &slot);
    *link = r->next;
    S_archive_free_record(r);
    return;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_archive_edit_realloc(DB_ArchiveEditRecord *r, int32_t rows) try {
  if (!r || rows < 0) return SE_INVALID_PARAM_VALUE;
  // Rounds up to whole blocks of DB_ARCHIVE_EDIT_ROWS. If a block were 100 rows, 1 and 100 would
  // give 100 and 101 would give 200; zero asks for one block. The result is the new size, not a
  // minimum, so a smaller request shrinks the arrays.
  int32_t n = rows == 0
                  ? DB_ARCHIVE_EDIT_ROWS
                  : (rows + DB_ARCHIVE_EDIT_ROWS - 1) / DB_ARCHIVE_EDIT_ROWS * DB_ARCHIVE_EDIT_ROWS;
  bool ok = S_grow(r->object_ids, n) && S_grow(r->row_ids, n) && S_grow(r->indicators, n) &&
            S_grow(r->id_lengths, n) && S_grow(r->row_id_lengths, n) &&
            S_grow(r->date_lengths, n) && S_grow(r->text_lengths, n) &&
            S_grow(r->max_dates, n, DB_DATE_BYTES);
  if (!ok) return SE_OUT_OF_MEMORY;
  // realloc leaves the new rows undefined, so the constants go in before capacity admits those
  // rows. The id and indicator arrays are not filled; their users must write them.
  S_fill_constants(r, n);
  r->capacity = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Accepts a half-built set, which is why it serves both for close and for clearing up before a
// retry. Everything is nulled or zeroed on the way, so a second call finds nothing to free.
void S_archive_diff_free(DB_ConnectionRecord *c) {
  DB_ArchiveDiffArrays &d = c->archive_diff;
  for (int i = 0; i < 3; i++) {
    free(d.object_ids[i]);
    free(d.indicators[i]);
    d.object_ids[i] = nullptr;
    d.indicators[i] = nullptr;
    d.counts[i] = d.rooms[i] = 0;
  }
  free(d.fetch_ids);
  d.fetch_ids = nullptr;
  // Each descriptor is an OCI allocation of its own and must go before the array holding its
  // pointer. Null places, left when allocation stopped partway, are skipped.
  for (OCIDateTime **&set : d.timestamps) {
    for (int32_t i = 0; set && i < DB_ARCHIVE_DIFF_ROWS; i++)
      if (set[i]) OCIDescriptorFree(set[i], OCI_DTYPE_TIMESTAMP);
    free(set);
    set = nullptr;
  }
  for (void *&object : d.collections) {
    if (object) db_oci_free_object(c, object);
    object = nullptr;
  }
  c->archive_diff_ready = 0;
}

}  // namespace

extern "C" void db_cache_archive_edit_free(DB_ConnectionRecord *c) try {
  if (!c) return;
  for (DB_ArchiveEditRecord *r = c->archive_edit_cache, *next; r; r = next) {
    next = r->next;
    S_archive_free_record(r);
  }
  c->archive_edit_cache = nullptr;
  S_archive_diff_free(c);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_archive_diff_init(DB_ConnectionRecord *c) try {
  if (!c) return SE_INVALID_POINTER;
  // The flag is set only at the end, so a failure on the way returns at once and leaves its pieces
  // to the next call or to the close.
  if (c->archive_diff_ready) return SE_SUCCESS;
  S_archive_diff_free(c);  // what a failed earlier call left
  DB_ArchiveDiffArrays &d = c->archive_diff;
  for (int i = 0; i < 3; i++) {
    if (!S_zeroed(d.object_ids[i], DB_ARCHIVE_DIFF_ROWS) ||
        !S_zeroed(d.indicators[i], DB_ARCHIVE_DIFF_ROWS))
      return SE_OUT_OF_MEMORY;
    d.rooms[i] = DB_ARCHIVE_DIFF_ROWS;
  }
  if (!S_zeroed(d.fetch_ids, DB_ARCHIVE_DIFF_ROWS)) return SE_OUT_OF_MEMORY;
  for (OCIDateTime **&set : d.timestamps) {
    // The zero fill lets the clean-up tell descriptors that were made from places never reached.
    if (!S_zeroed(set, DB_ARCHIVE_DIFF_ROWS)) return SE_OUT_OF_MEMORY;
    for (int32_t i = 0; i < DB_ARCHIVE_DIFF_ROWS; i++) {
      sword rc = OCIDescriptorAlloc(c->primary_session.envhp, reinterpret_cast<void **>(&set[i]),
                                    OCI_DTYPE_TIMESTAMP, 0, nullptr);
      if (rc != OCI_SUCCESS) return rc;
    }
  }
  // The collections need the connection's number-table type; without it
  // yet, the difference binds make them on first use.
  for (void *&object : d.collections) {
    if (!c->numtab_tdo) break;
    int rc = db_oci_new_object(c, c->numtab_tdo, OCI_TYPECODE_VARRAY, &object);
    if (rc != SE_SUCCESS) return rc;
  }
  // Also reached when the collections were passed over for want of their type, so the flag vouches
  // for the row arrays and descriptors, while a collection may still be null.
  c->archive_diff_ready = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
