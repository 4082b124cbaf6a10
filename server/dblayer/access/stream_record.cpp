// The stream record's creation (DB_stream_init), its reset values, the
// connection's stream SQL text buffers, the miscellaneous cursor and the
// small mode setters. Release is stream_close.cpp; what the query, write,
// raster and XML paths put into the record is theirs.
//
// Invariants of a created stream:
//   1. all 19 statement descriptors carry the "SdA" marker and the
//      connection's handles, so that any of them can be prepared or freed;
//   2. stream_settings.array_size <= DB_STREAM_MAX_ARRAY_SIZE;
//   3. connection and dbms_release are those of the connection it was made
//      on, for the record's whole life;
//   4. every counted array the record owns has its memory when its count is
//      not 0: the room for BLOB statements, the long-value buffers, the
//      feature fetch's LOB locators; no count is negative (the temporary
//      LOB count is -1 or more).
// db_stream_is_sound checks 2 and 4 and that the connection is set (by
// assert, at creation and each close).
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "kvr_coordref.h"
#include "stream_internal.h"

namespace {

// The descriptors DB_stream_init initialises, feature query first.
void S_init_descriptors(DB_StreamRecord *s, DB_ConnectionRecord *conn) {
  DB_SDA_DEF *sdas[DB_STREAM_SQL_DESCRIPTORS] = {
      &s->feature_sda,   &s->work_sda[0],   &s->work_sda[1],      &s->work_sda[2],
      &s->fifth_sda,     &s->main_sda,      &s->main_sda_next[0], &s->main_sda_next[1],
      &s->spatial_sda,   &s->spatial_sda_2, &s->raster_sda[0],    &s->raster_sda[1],
      &s->raster_sda[2], &s->raster_sda[3], &s->raster_sda[4],    &s->row_lock.sda,
      &s->state_sda[0],  &s->state_sda[1],  &s->envelope_sda};
  for (DB_SDA_DEF *sda : sdas) db_sda_init(conn, sda);
}

void S_set_defaults(DB_StreamRecord *s) {
  s->filter_shape_value = -1;
  s->shape_column_index = -1;
  s->feature_view_word = -1;
  S_stream_reset_insert_counters(s);
  s->shape_position = -1;
  s->autolog_column_position = -1;
  s->blob_stmt_index = -1;
  s->anno_cad_shape_position = -1;
  s->anno_cad_text_position = -1;
  S_stream_reset_position_maps(s);
  s->search_index_1 = -1;
  s->search_index_2 = -1;
  s->st_shape_position = -1;
  s->st_shape_define = -1;
  s->raster_column_index = -1;
  s->row_lock.index_1 = -1;
  s->row_lock.index_2 = -1;
  s->row_lock.state_id = -1;
  s->insert.rowid_position = -1;
  s->insert.st_null_id_position = -1;
  s->query_kind = 5;
  S_stream_reset_search_envelope(s);
  // A fresh stream's minima start at 2^63; the close resets them to 2^31 - 1.
  s->write_extent[0] = 9223372036854775808.0;
  s->write_extent[1] = 9223372036854775808.0;
  S_stream_reset_zm_range(s);
  s->query_desc_words[0] = -1;
  s->query_desc_words[1] = -1;
}

void S_copy_info(DB_StreamRecord *s, const DB_StreamInfo *info) {
  if (!info) return;
  s->info_owner = info->owner;
  memcpy(s->info_text, info->text, DB_STREAM_INFO_TEXT_BYTES);
  s->info_text[DB_STREAM_INFO_TEXT_BYTES - 1] = 0;  // at most 15 characters
}

}  // namespace

bool db_stream_is_sound(const DB_StreamRecord *s) {
  if (!s || !s->connection) return false;
  if (s->stream_settings.array_size > DB_STREAM_MAX_ARRAY_SIZE) return false;
  if (s->blob_stmt_count < 0 || (s->blob_stmt_capacity > 0 && !s->blob_stmts) ||
      s->blob_stmt_index < -1)
    return false;
  if (s->long_buffer_count < 0 || (s->long_buffer_count > 0 && !s->long_buffers)) return false;
  const DB_StreamFeatureFetch &f = s->feature_fetch;
  if (f.locator_count < 0 || (f.locator_count > 0 && !f.locators)) return false;
  return s->lob_column_count >= 0 && s->temp_lob_count >= -1;
}

void S_stream_reset_search_envelope(DB_StreamRecord *s) {
  s->search_envelope[0] = 0x7fffffff;
  s->search_envelope[1] = -1;
  s->search_envelope[2] = 0x7fffffff;
  s->search_envelope[3] = -1;
  for (void *&p : s->search_envelope_ptrs) p = nullptr;
}

void S_stream_reset_position_maps(DB_StreamRecord *s) {
  for (int i = 0; i < DB_STREAM_POSITION_MAP_SIZE; i++) {
    s->position_map_1[i] = -1;
    s->position_map_2[i] = -1;
  }
}

void S_stream_reset_zm_range(DB_StreamRecord *s) {
  s->write_zm_range[0] = 9.999e35;
  s->write_zm_range[1] = 9.999e35;
  s->write_zm_range[2] = -9.999e35;
  s->write_zm_range[3] = -9.999e35;
}

void S_stream_reset_insert_counters(DB_StreamRecord *s) {
  s->insert_counters[0] = 0;
  s->insert_counters[1] = -1;
  s->insert_counters[2] = 0;
  s->insert_counters[3] = 1;
}

void S_stream_release_own_layer(DB_StreamRecord *s) {
  if (s->layer && s->layer->layer_id == -1) {
    KvrCoordRefFree(s->layer->coordref);
    free(s->layer);
  }
  s->layer = nullptr;
}

extern "C" void db_stream_sql_buffers_reset(DB_ConnectionRecord *conn) try {
  if (!conn) return;
  int32_t pretty = getenv("QELPRETTYSQL") ? 1 : 0;
  for (DB_StreamSQLBuffer &b : conn->stream_sql_buffers) {
    if (b.set_up && b.string.growable) free(b.string.text);
    b.set_up = 1;
    // An owned, growable buffer without memory: the first append allocates.
    b.string = DB_SQLstring{nullptr, 0, 0, 1, pretty, 0};
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_stream_init(DB_StreamRecord **out, DB_ConnectionRecord *conn,
                              const DB_StreamInfo *info, const DB_StreamSettings *settings) try {
  if (!out) return SE_INVALID_POINTER;
  *out = nullptr;
  if (!conn) return SE_INVALID_POINTER;
  auto *s = static_cast<DB_StreamRecord *>(calloc(1, sizeof(DB_StreamRecord)));
  if (!s) return SE_OUT_OF_MEMORY;
  S_copy_info(s, info);
  s->dbms_release = conn->dbms_release;
  S_set_defaults(s);
  S_init_descriptors(s, conn);
  db_sqltype_init(&s);
  if (settings) s->stream_settings = *settings;
  if (s->stream_settings.array_size > DB_STREAM_MAX_ARRAY_SIZE)
    s->stream_settings.array_size = DB_STREAM_MAX_ARRAY_SIZE;
  db_stream_sql_buffers_reset(conn);
  s->connection = conn;
  db_stream_misc_cursors_init(&s);
  s->temp_lob_count = -1;
  s->globalid_position = -1;
  assert(db_stream_is_sound(s));
  *out = s;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sqltype_init(DB_StreamRecord **place) try {
  if (!place || !*place) return SE_SUCCESS;
  DB_SqlTypeRecord *t = &(*place)->sqltype;
  memset(t, 0, sizeof *t);
  t->build_feature = 1;
  t->index_dims = -1;
  t->cached_index_dims = -1;
  t->export_dim_code = -1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_stream_misc_cursors_init(DB_StreamRecord **place) try {
  if (!place || !*place) return;
  (*place)->misc_cursor.in_use = 0;
  (*place)->misc_cursor.buffer = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_stream_misc_cursors_free(DB_StreamRecord *stream) try {
  if (!stream || !stream->misc_cursor.in_use) return;
  stream->misc_cursor.in_use = 0;
  free(stream->misc_cursor.buffer);
  stream->misc_cursor.buffer = nullptr;
  db_sda_free(&stream->misc_cursor.sda);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// ---- Mode setters ------------------------------------------------------------------

extern "C" int DB_stream_set_operation_mode(DB_StreamRecord *stream, int32_t mode) try {
  if (!stream) return SE_INVALID_POINTER;
  if (static_cast<uint32_t>(mode) > 3) return SE_INVALID_PARAM_VALUE;
  stream->operation_mode = mode;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_stream_set_invalidshape_mode(DB_StreamRecord *stream, int32_t mode) try {
  if (!stream) return SE_INVALID_POINTER;
  stream->invalidshape_mode = mode;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_stream_set_rastercolumn_id(DB_StreamRecord *stream, int32_t id) try {
  if (!stream) return SE_INVALID_POINTER;
  stream->rastercolumn_id = id;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_stream_get_rastercolumn_id(DB_StreamRecord *stream, int32_t *id) try {
  if (!stream || !id) return SE_INVALID_POINTER;
  *id = stream->rastercolumn_id;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_stream_set_schema_edit_mode(DB_StreamRecord *stream, int32_t mode) try {
  if (stream) stream->schema_edit_mode = mode;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_stream_set_noreg_insert_mode(DB_StreamRecord *stream, int32_t mode) try {
  if (stream) stream->noreg_insert_mode = mode;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_stream_set_noreg_dml_mode(DB_StreamRecord *stream, const SE_WCHAR *table,
                                            const SE_WCHAR *text, int32_t mode) try {
  if (!stream) return SE_SUCCESS;
  // The text stands in the statements as it is (the key column of the
  // writes): a name, qualified or not, and nothing else.
  if (text && text[0] && !db_is_sql_name(text, db_wlen(text), 3)) return SE_INVALID_PARAM_VALUE;
  stream->noreg_dml_mode = mode;
  DB_ConnectionRecord *conn = stream->connection;
  if (conn && table)
    db_parse_table_name(conn, table, conn->user_name, nullptr, stream->table_owner,
                        stream->table_name);
  db_wcopy(stream->noreg_dml_table, DB_TABLE_NAME_UNITS, text ? text : u"");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_stream_release_own_layer(DB_StreamRecord *stream) try {
  if (stream) S_stream_release_own_layer(stream);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
