/* archive_import.cpp -- the import error cache of a stream: while the host
 * loads rows into an archiving table in import-edit mode, the stream writes
 * record each refused row here (its object id, key text and error message)
 * and go on with the next row, until the cache is full; afterwards the host
 * reads the recorded errors back one by one.
 *
 * Invariants:
 *   1. 0 <= read <= count <= DB_ARCHIVE_IMPORT_ERRORS;
 *   2. the cache belongs to the stream (archive_error_cache, with
 *      archive_error_cache_set) and goes with its final close.
 * The writes that refuse the rows are the stream writes'.
 */
#include <stdlib.h>
#include <string.h>

#include "db_access.h"
#include "db_archive.h"
#include "db_guard.h"
#include "db_registry.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

struct ImportCache {
  int32_t count;      /* entries written */
  int32_t read;       /* entries handed out */
  int32_t key_column; /* index of the key column among the row's values, -1 none,
                         kKeyUnknown until the first refusal looks it up */
  DB_ArchiveImportError entries[DB_ARCHIVE_IMPORT_ERRORS];
};

constexpr int32_t kKeyUnknown = -2;

ImportCache *S_cache(DB_StreamRecord *stream) {
  return stream->archive_error_cache_set ? static_cast<ImportCache *>(stream->archive_error_cache)
                                         : nullptr;
}

// The position among the stream's columns of the table's registered UUID
// column (column flags 0x100) of an archiving table; -1 when there is none
// or the registration cannot be read.
int32_t S_key_column(DB_StreamRecord *stream) {
  DB_ConnectionRecord *conn = stream->connection;
  if (!conn || !stream->table_name[0] || !stream->column_defs) return -1;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {};
  DB_table_make_name(nullptr, stream->table_owner, stream->table_name, table);
  SE_RegisteredColumnRecord *cols = nullptr;
  int16_t count = 0;
  int32_t from_host = 0;
  if (db_registered_columns_read(conn, table, &cols, &count, &from_host) != SE_SUCCESS) return -1;
  int32_t found = -1;
  for (int16_t k = 0; found < 0 && k < count; k++) {
    if (!(cols[k].object_flags & DB_REGCOL_GLOBALID)) continue;
    for (int32_t i = 0; found < 0 && i < stream->column_count; i++)
      if (db_compare_names(conn, stream->column_defs[i].name, cols[k].column_name) == 0) found = i;
  }
  db_registered_columns_release(conn, cols, count, from_host);
  return found;
}

}  // namespace

extern "C" {

int DB_stream_archive_import_edit(DB_StreamRecord *stream) try {
  if (!stream) return SE_INVALID_POINTER;
  ImportCache *cache = S_cache(stream);
  if (!cache) {
    cache = static_cast<ImportCache *>(calloc(1, sizeof(ImportCache)));
    if (!cache) return SE_OUT_OF_MEMORY;
    stream->archive_error_cache = cache;
    stream->archive_error_cache_set = 1;
  }
  cache->count = 0;
  cache->read = 0;
  cache->key_column = kKeyUnknown;
  stream->insert.archive_import = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_archive_cache_error(DB_StreamRecord *stream, void *const *values, int *status) try {
  if (!stream || !status) return;
  ImportCache *cache = S_cache(stream);
  if (!cache || cache->count >= DB_ARCHIVE_IMPORT_ERRORS) return;
  DB_ArchiveImportError &e = cache->entries[cache->count];
  memset(&e, 0, sizeof e);
  e.object_id = stream->insert.archive_object_id;
  if (cache->key_column == kKeyUnknown) cache->key_column = S_key_column(stream);
  int32_t key = cache->key_column;
  if (values && key >= 0 && key < stream->column_count && values[key])
    db_wcopy(e.key, DB_ARCHIVE_IMPORT_KEY_UNITS, static_cast<const SE_WCHAR *>(values[key]));
  db_wcopy(e.message, DB_ARCHIVE_IMPORT_MESSAGE_UNITS, stream->extended_error.message);
  cache->count++;
  // The refusal that fills the cache ends the load with its own status.
  if (cache->count < DB_ARCHIVE_IMPORT_ERRORS) *status = SE_SUCCESS;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_archive_import_error(DB_StreamRecord *stream) try {
  ImportCache *cache = stream ? S_cache(stream) : nullptr;
  return cache && cache->count > 0 && cache->read < cache->count ? SE_SUCCESS : -1;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_archive_error_next(DB_StreamRecord *stream, int32_t *object_id, SE_WCHAR *key,
                                 SE_WCHAR *message) try {
  if (!stream || !object_id || !key || !message) return SE_INVALID_POINTER;
  ImportCache *cache = S_cache(stream);
  if (!cache || cache->read >= cache->count) return SE_FINISHED;
  const DB_ArchiveImportError &e = cache->entries[cache->read++];
  *object_id = e.object_id;
  db_wcopy(key, DB_ARCHIVE_IMPORT_KEY_UNITS, e.key);
  db_wcopy(message, DB_ARCHIVE_IMPORT_MESSAGE_UNITS, e.message);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
