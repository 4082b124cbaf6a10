// The connection's raster column cache: copies of raster column records,
// each with a private copy of its coordinate reference and text, kept while
// the raster columns' one time-last-modified stays the same. The catalogue
// reads that fill it are the raster subsystem's (raster_columns.cpp).
//
// Invariants:
//   1. An entry is one zeroed allocation owning its record, coordinate
//      reference and text; its record's coordref points into the entry or
//      is null, and the copy's projection handles are always null (a copy
//      never shares what the caller's coordinate reference owns).
//   2. Entries are searched newest first; a stale entry found by a check
//      moves to the free list, which the next add reuses.
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_raster.h"
#include "kvr_coordref.h"
#include "layers_internal.h"
#include "qel_status.h"
#include "qel_string.h"

constexpr size_t kTextBytes = 1024;

struct DB_RasterColumnCache {
  SE_RasterColumnRecord record;
  KvrCoordRefRecord coordref;
  char text[kTextBytes];
  int32_t tlm;
  DB_RasterColumnCache *next;
};

namespace {

// The entry of owner, table and column as the catalogue stores them (a
// null column: any of the table's), compared as they stand: "Rast" is not
// the column RAST.
bool S_names_match(const DB_RasterColumnCache *e, const SE_WCHAR *database, const SE_WCHAR *owner,
                   const SE_WCHAR *table, const SE_WCHAR *column) {
  const SE_RasterColumnRecord &r = e->record;
  if (!db_are_tables_equal(r.owner, r.table_name, r.database_name, owner, table, database))
    return false;
  return !column || SES_wstrcmp(column, r.column_name) == 0;
}

// Unlinks the entry after prev (or the head when prev is null).
void S_unlink(DB_RasterColumnCache **head, DB_RasterColumnCache *prev, DB_RasterColumnCache *e) {
  if (prev)
    prev->next = e->next;
  else
    *head = e->next;
  e->next = nullptr;
}

// The caller's record takes the entry's, keeping its own coordinate
// reference pointer, text pointer and projection handles.
void S_copy_out(const DB_RasterColumnCache *e, SE_RasterColumnRecord *out) {
  KvrCoordRefRecord *mine = out->coordref;
  *out = e->record;
  out->coordref = mine;
  if (!mine || !e->record.coordref) {
    out->coordref = nullptr;
    return;
  }
  char *text = mine->description;
  kro_coordsys handle = mine->coordsys, vertical = mine->vertcs;
  if (text) {
    std::strncpy(text, e->coordref.description ? e->coordref.description : "", kTextBytes - 1);
    text[kTextBytes - 1] = '\0';
  }
  *mine = e->coordref;
  mine->description = text;
  mine->coordsys = handle;
  mine->vertcs = vertical;
}

}  // namespace

extern "C" {

int db_rastercolumn_cache_check(DB_ConnectionRecord *conn, int32_t id, const SE_WCHAR *database,
                                const SE_WCHAR *owner, const SE_WCHAR *table,
                                const SE_WCHAR *column, SE_RasterColumnRecord *out,
                                uint32_t *tlm) try {
  if (!conn || !out) return SE_FAILURE;
  uint32_t now = db_rastercolumn_get_TLM(conn);
  if (tlm) *tlm = now;
  DB_RasterColumnCache *prev = nullptr, *e = conn->rastercolumn_cache;
  for (; e; prev = e, e = e->next) {
    if (id > 0 ? e->record.rastercolumn_id == id
               : S_names_match(e, database ? database : u"", owner ? owner : u"",
                               table ? table : u"", column))
      break;
  }
  if (!e) return SE_FAILURE;
  if (uint32_t(e->tlm) != now) {
    S_unlink(&conn->rastercolumn_cache, prev, e);
    std::memset(e, 0, sizeof *e);
    e->next = conn->rastercolumn_free;
    conn->rastercolumn_free = e;
    return SE_FAILURE;
  }
  S_copy_out(e, out);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_rastercolumn_cache_add(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                              uint32_t tlm) try {
  if (!conn || !record) return SE_INVALID_POINTER;
  DB_RasterColumnCache *e = conn->rastercolumn_free;
  if (e) {
    conn->rastercolumn_free = e->next;
    std::memset(e, 0, sizeof *e);
  } else {
    e = static_cast<DB_RasterColumnCache *>(calloc(1, sizeof *e));
    if (!e) return SE_OUT_OF_MEMORY;
  }
  e->record = *record;
  e->record.coordref = nullptr;
  if (record->coordref) {
    e->coordref = *record->coordref;
    e->coordref.coordsys = nullptr;
    e->coordref.vertcs = nullptr;
    e->coordref.description = nullptr;
    if (record->coordref->description) {
      std::strncpy(e->text, record->coordref->description, kTextBytes - 1);
      e->coordref.description = e->text;
    }
    e->record.coordref = &e->coordref;
  }
  e->tlm = int32_t(tlm);
  e->next = conn->rastercolumn_cache;
  conn->rastercolumn_cache = e;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_rastercolumn_cache_delete(DB_ConnectionRecord *conn, const SE_RasterColumnRecord *record,
                                  int32_t id) try {
  if (!conn) return;
  // A record names its owner (the user's when empty), table and column as
  // the catalogue stores them.
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {0};
  if (record && !record->owner[0]) DB_instance_get_current_user(conn, user);
  const SE_WCHAR *owner = record && record->owner[0] ? record->owner : user;
  DB_RasterColumnCache *prev = nullptr, *e = conn->rastercolumn_cache;
  for (; e; prev = e, e = e->next) {
    if (record ? S_names_match(e, u"", owner, record->table_name, record->column_name)
               : e->record.rastercolumn_id == id)
      break;
  }
  if (!e) return;
  S_unlink(&conn->rastercolumn_cache, prev, e);
  free(e);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

void db_rastercolumn_cache_free(DB_ConnectionRecord *conn) try {
  if (!conn) return;
  for (DB_RasterColumnCache **head : {&conn->rastercolumn_cache, &conn->rastercolumn_free}) {
    while (DB_RasterColumnCache *e = *head) {
      *head = e->next;
      free(e);
    }
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The connection close releases the raster column cache through its slot.
[[maybe_unused]] const int kServiceFilled = db_connection_set_service(
    DB_CONNECTION_RELEASE_RASTER_CACHE, db_connection_release_service<db_rastercolumn_cache_free>);

}  // namespace
