// Releasing a stream (DB_stream_close, DB_stream_free) and draining its
// BLOB statements (S_fetch_and_discard_blobs). Creation and the reset
// values are stream_record.cpp.
//
// The close runs its steps in a fixed order (the comments number them);
// every pointer it releases is cleared, so that closing twice is harmless,
// and it never fails: the row-lock flush, the BLOB drain and the text-index
// update log their failures at level 1 and the release goes on.
//
// What higher subsystems keep in the stream is released through the table
// of release slots (db_stream_set_release), which they fill; an empty slot
// is skipped. The close calls the slots in this order:
//   steps 1 to 10:  ROW_LOCKS (when row locks are pending), ATTRIBUTE_BUFFERS
//                   (when the stream has position values), FEATURE_ARRAY,
//                   SQLTYPE;
//   steps 11 to 20: SEARCH (step 14), LENT_STATEMENTS, QUERY_INFO (when
//                   set), ST_GEOMETRY
//                   (step 16), FEATURE_SPECS (step 18, with query_spec),
//                   XMLDB_HANDLE;
//   steps 21 to 33: TEMP_LOG (step 21, with the log flag), XML_TEXT_INDEXES
//                   then XML_HANDLE (step 21's handle), INSERT, UPDATE,
//                   RASTER, XMLDB_HANDLE, XML_TEXT_INDEXES then XML_HANDLE
//                   (the stream's handle), SPATIAL_CACHE (when the
//                   connection bypassed it).
#include <cassert>
#include <cstdlib>
#include <cstring>

#include "access_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_rows.h"
#include "stream_internal.h"

namespace {

// The slots the higher subsystems fill; constant-initialised, so that a
// fill from another module's static initialiser is never lost.
DB_StreamRelease g_release[DB_STREAM_RELEASE_SLOTS] = {};

// Calls a slot when it is filled: its status, else 0.
int S_release(DB_StreamReleaseSlot slot, DB_StreamRecord *s, void *state = nullptr,
              int release_all = 0) {
  return g_release[slot] ? g_release[slot](s, state, release_all) : 0;
}

template <class T>
void S_free(T *&p) {
  free(p);
  p = nullptr;
}

void S_free_sda(DB_SDA_DEF *sda) { db_sda_free(sda); }

void S_log_close_error(DB_StreamRecord *s, int rc) {
  SES_print_qelerr(db_conn_log(s->connection), 1, "DB_stream_close: QEL Error (%d).\n", rc);
}

void S_log_text_index_error(DB_StreamRecord *s, int rc) {
  SES_print_qelerr(db_conn_log(s->connection), 1,
                   "Unable to update Oracle Text Index, Error = %d.\n\n", rc);
}

// Step 4: the attribute buffer set, its LONG buffers and position_values.
void S_free_attribute_set(DB_StreamRecord *s) {
  S_free(s->define_sizes);
  S_free(s->define_types);
  S_free(s->long_position_map);
  S_free(s->long_buffer_sizes);
  S_free(s->attribute_blob_buffers[0]);
  S_free(s->attribute_blob_buffers[1]);
  S_free(s->attribute_extra);
  for (int32_t i = 0; s->long_buffers && i < s->long_buffer_count; i++) free(s->long_buffers[i]);
  S_free(s->long_buffers);
  s->long_buffer_count = 0;
  S_free(s->position_values);
}

// Step 6: the feature record, released only when the fetch path made it.
void S_release_feature(DB_StreamRecord *s) {
  bool owned =
      (s->fetch_words[0] && s->table_flag) || (s->shape_column_index < 0 && s->raster_query);
  if (owned && s->feature) {
    SES_comp_feature_free(s->feature);
    free(s->feature);
  }
  s->feature = nullptr;
}

// Step 7: head descriptors and the feature-insert state.
void S_release_head(DB_StreamRecord *s) {
  for (DB_SDA_DEF &sda : s->work_sda) S_free_sda(&sda);
  S_free_sda(&s->lob_record.locator_stmt);
  S_free_sda(&s->envelope_sda);
  s->shape_column_index = -1;
  S_stream_reset_insert_counters(s);
  S_free(s->feature_insert_buffers[0]);
  S_free(s->feature_insert_buffers[1]);
  s->feature_insert_count = 0;
}

// Step 11: the query builder's texts ([2] and [3] may be one block).
void S_release_query_texts(DB_StreamRecord *s) {
  if (s->query_texts[3] == s->query_texts[2]) s->query_texts[3] = nullptr;
  S_free(s->where_clause);
  for (SE_WCHAR *&t : s->query_texts) S_free(t);
  memset(s->query_text_counters, 0, sizeof(s->query_text_counters));
  s->column_count = 0;
  s->layer_column_name[0] = 0;
}

// Step 12: the BLOB statement entries.
void S_release_blob_statements(DB_StreamRecord *s) {
  for (int32_t i = 0; s->blob_stmts && i < s->blob_stmt_count; i++) {
    DB_BlobStatement &e = s->blob_stmts[i];
    S_free(e.buffers[0]);
    S_free(e.buffers[1]);
    if (!s->raster_query) S_free(e.piece_buffer);
    S_free(e.return_codes);
    S_free(e.statement_text);
    if (e.sda_in_use) S_free_sda(&e.sda);
  }
  s->blob_stmt_count = 0;
  s->blob_stmt_capacity = 0;
  s->blob_stmt_index = -1;
  S_free(s->blob_stmts);
  s->blob_fetch_pending = 0;
  s->blob_statements_open = 0;
  s->blob_split = 0;
}

// Step 13: the LOB bind record. Both descriptors are freed before the
// record is cleared (freeing one never prepared is harmless), so that a
// prepared one cannot be lost.
void S_reset_lob_record(DB_StreamRecord *s) {
  DB_LOB_DEF &lob = s->lob_record;
  int32_t rows = s->lob_record_count > lob.locator_count ? s->lob_record_count : lob.locator_count;
  db_LOB_free_bind_arrays(&lob, rows);
  S_free_sda(&lob.locator_stmt);
  S_free_sda(&lob.second_stmt);
  s->lob_record_count = 0;
  db_LOB_initialize(s->connection, &lob);
}

// Step 14: search state.
void S_reset_search(DB_StreamRecord *s) {
  s->search_index_1 = -1;
  s->search_index_2 = -1;
  S_stream_reset_position_maps(s);
  s->grid_flags = 0;
  s->search_state = 0;
  s->grid_layer_id = 0;
  s->grid_level = 0;
  memset(s->grid_sizes, 0, sizeof(s->grid_sizes));
  memset(s->grid_envelopes, 0, sizeof(s->grid_envelopes));
  memset(s->spatial_search_counters, 0, sizeof(s->spatial_search_counters));
  S_release(DB_STREAM_RELEASE_SEARCH, s);
  s->search_anno = 0;
  S_free(s->search_buffers[0]);
  S_free(s->search_buffers[1]);
  s->spatial_index_rows = nullptr;  // the claimed buffer is the connection's
  S_stream_reset_search_envelope(s);
}

// The fields whose reset the record's layout names beside the steps.
void S_reset_marked_fields(DB_StreamRecord *s) {
  memset(s->fetch_words, 0, sizeof(s->fetch_words));
  s->filter_shape_set = 0;
  s->filter_shape_kind = 0;
  s->filter_shape_value = -1;
  s->lob_bound = 0;
  S_free(s->filter_work);
  memset(s->filter_work_words, 0, sizeof(s->filter_work_words));
  s->table_flag = 0;
  s->shape_fetched = 0;
  s->shape_position = -1;
  s->autolog_column_added = 0;
  s->autolog_column_position = -1;
  s->feature_id_column_added = 0;
  s->filter_fid_column_added = 0;
  s->lob_flag = 0;
  s->shape_in_attribute_stmt = 0;
  s->anno_cad_columns_added = 0;
  s->two_shape_positions_added = 0;
  s->one_shape_position_added = 0;
  s->anno_cad_shape_position = -1;
  s->anno_cad_text_position = -1;
  S_free(s->anno_shape_buffer);
  s->anno_shape_buffer_size = 0;
  s->anno_only = 0;
  s->cad_only = 0;
  s->storage_kind = 0;
  s->archive_mode = 0;
}

// Step 16.
void S_release_descriptions(DB_StreamRecord *s) {
  S_free(s->column_udt_kinds);
  s->st_shape_position = -1;
  s->st_shape_define = -1;
  s->st_shape_selected = 0;
  s->st_attributes_selected = 0;
  memset(s->st_words, 0, sizeof(s->st_words));
  S_release(DB_STREAM_RELEASE_ST_GEOMETRY, s);
  if (s->feature_sda_used) {
    S_free_sda(&s->feature_sda);
    s->feature_sda_used = 0;
  }
  s->feature_sda_count = 0;
  KvrCoordRefFree(s->coordref);
  s->coordref = nullptr;
  S_free_sda(&s->spatial_sda);
  S_free_sda(&s->spatial_sda_2);
  if (s->sql_string) db_release_SQLstring(s->connection, s->sql_string);
  s->sql_string = nullptr;
}

// Step 18: the query specifications.
void S_release_query_spec(DB_StreamRecord *s) {
  S_free(s->spec_buffers[0]);
  S_free(s->spec_buffers[1]);
  for (int32_t i = 0; s->spec_rows && i < s->stream_settings.array_size; i++) free(s->spec_rows[i]);
  S_free(s->spec_rows);
  S_release(DB_STREAM_RELEASE_FEATURE_SPECS, s);
  s->feature_specs = nullptr;
  s->spec_count = 0;
  memset(s->spec_words, 0, sizeof(s->spec_words));
  s->spec_links[0] = s->spec_links[1] = nullptr;
}

void S_release_xml_handle(DB_StreamRecord *s, DB_XmlStreamHandle *&h) {
  if (!h) return;
  int rc = S_release(DB_STREAM_RELEASE_XML_TEXT_INDEXES, s, h);
  if (rc != 0) S_log_text_index_error(s, rc);
  S_release(DB_STREAM_RELEASE_XML_HANDLE, s, h);
  free(h);
  h = nullptr;
}

void S_free_nested(DB_StreamRecord *&nested) {
  if (!nested) return;
  DB_stream_free(nested);
  free(nested);
  nested = nullptr;
}

// Step 21: the versioned-update work record, whole.
void S_release_state_update_work(DB_StreamRecord *s) {
  DB_StateUpdateWork *w = s->state_update_work;
  if (!w) return;
  for (void *&b : w->buffers) S_free(b);
  S_free(w->blob_sdo_buffers[0]);
  S_free(w->blob_sdo_buffers[1]);
  S_free(w->blob_buffer);
  if (w->row_pointers) SES_free_row_pointers(w->row_pointers);
  S_free(w->row_pointers);
  if (w->nested_streams[0]) db_BLOBTYPE_free(&w->nested_streams[0]->blobtype);
  for (DB_StreamRecord *&nested : w->nested_streams) S_free_nested(nested);
  S_free(w->values_columns);
  for (DB_SDA_DEF &sda : w->sdas) S_free_sda(&sda);
  if (w->log_flag && w->temp_log_name) S_release(DB_STREAM_RELEASE_TEMP_LOG, s, w->temp_log_name);
  S_free(w->temp_log_name);
  S_free(w->log_buffer);
  S_release_xml_handle(s, w->xml_handle);
  S_free(s->state_update_work);
}

// Step 22: the per-column indicator and length arrays.
void S_release_position_arrays(DB_StreamRecord *s, int16_t columns) {
  for (int16_t i = 0; i < columns; i++) {
    if (s->position_indicators) free(s->position_indicators[i]);
    if (s->position_lengths) free(s->position_lengths[i]);
  }
  S_free(s->position_indicators);
  S_free(s->position_lengths);
  S_free(s->row_slots);
  s->position_array_count = 0;
}

// Step 23: the row-lock block.
void S_release_row_locks(DB_StreamRecord *s) {
  DB_RowLockRecord &r = s->row_lock;
  if (r.row_lock_sda_used) S_free_sda(&r.sda);
  r.row_lock_sda_used = 0;
  memset(&r.batch, 0, sizeof(r.batch));
  r.index_1 = -1;
  r.index_2 = -1;
  r.pending_row_lock_count = 0;
  memset(r.counters, 0, sizeof(r.counters));
  r.lock_flags = 0;
  r.search_flags = 0;
  for (void *&b : r.buffers) S_free(b);
  S_free(r.state_list);
  char *set_up = reinterpret_cast<char *>(&r.initialised);
  memset(set_up, 0, sizeof r - size_t(set_up - reinterpret_cast<char *>(&r)));
  r.state_id = -1;
}

// Step 31: the temporary LOB.
void S_release_temp_lob(DB_StreamRecord *s) {
  if (s->temp_lob_count <= 0) return;
  if (s->temp_lob) {
    db_oci_LOB_free_temp(s->connection, s->temp_lob);
    db_oci_LOB_free_descriptor(&s->temp_lob);
  }
  s->temp_lob = nullptr;
  S_free(s->temp_lob_buffer);
  s->temp_lob_count = -1;
}

// Steps 1 to 10.
void S_close_fetch_state(DB_StreamRecord *s, int release_all) {
  if (s->row_lock.pending_row_lock_count > 0) {
    int rc = S_release(DB_STREAM_RELEASE_ROW_LOCKS, s);
    if (rc != 0) S_log_close_error(s, rc);
  }
  s->state_word_1 = 0;
  s->operation_mode = 0;
  s->delete_flag = 0;
  s->invalidshape_mode = 0;
  s->uncompressed_features = 0;
  s->uncompressed_features_held = 0;
  s->tail_flag = 0;
  // The fetch state is the stream's own: released even when the host has
  // already freed (and cleared) the described columns it was laid out from.
  if (s->position_values) S_release(DB_STREAM_RELEASE_ATTRIBUTE_BUFFERS, s, nullptr, release_all);
  if (!(s->raster_query && !(s->query_flags & DB_QFLAG_RASTER_ATTR_RELEASE)))
    S_free_attribute_set(s);
  memset(s->delete_by_ids, 0, sizeof(s->delete_by_ids));
  s->query_flags = 0;
  S_release(DB_STREAM_RELEASE_FEATURE_ARRAY, s, nullptr, release_all);
  if (s->query_kind == 3) {
    S_free(s->attribute_blob_buffers[0]);
    S_free(s->attribute_blob_buffers[1]);
  }
  s->spatial_join_flag = 0;
  S_release_feature(s);
  S_release_head(s);
  S_release(DB_STREAM_RELEASE_SQLTYPE, s);
  S_free_sda(&s->fifth_sda);
  S_free_sda(&s->main_sda);
  S_free_sda(&s->main_sda_next[0]);
  S_free_sda(&s->main_sda_next[1]);
  if (s->blob_fetch_pending && s->blob_statements_open) {
    int rc = S_fetch_and_discard_blobs(s);
    if (rc != 0) S_log_close_error(s, rc);
  }
  if (!s->raster_query) db_BLOBTYPE_free(&s->blobtype);
}

// Steps 11 to 20.
void S_close_query_state(DB_StreamRecord *s, int query_spec) {
  S_release_query_texts(s);
  S_release_blob_statements(s);
  S_reset_lob_record(s);
  S_reset_search(s);
  S_reset_marked_fields(s);
  // A statement of the connection's caches that the stream's query ran on
  // goes back to them before the query state is cleared.
  if (s->connection) S_release(DB_STREAM_RELEASE_LENT_STATEMENTS, s);
  if (s->query_info) S_release(DB_STREAM_RELEASE_QUERY_INFO, s, s->query_info);
  s->query_info = nullptr;
  free(s->query.param_slots);
  memset(&s->query, 0, sizeof s->query); /* its texts were the copy's */
  S_release_descriptions(s);
  s->raster_query = 0;
  S_stream_reset_search_envelope(s);
  s->query_kind = 5;
  if (query_spec) S_release_query_spec(s);
  S_stream_release_own_layer(s);
  s->state_word_0 = 0;
  s->state_word_2 = 0;
  memset(&s->search_info, 0, sizeof(s->search_info));
  if (s->xmldb_handle) {
    S_release(DB_STREAM_RELEASE_XMLDB_HANDLE, s, s->xmldb_handle);
    S_free(s->xmldb_handle);
  }
}

// Steps 21 to 33.
void S_close_tail(DB_StreamRecord *s, int release_all, int16_t columns) {
  S_release_state_update_work(s);
  if (release_all) S_release_position_arrays(s, columns);
  // The two descriptors after the state-select link stay prepared across
  // closes for the paths that use them; the final release frees them.
  if (release_all) {
    S_free_sda(&s->state_sda[0]);
    S_free_sda(&s->state_sda[1]);
  }
  S_release_row_locks(s);
  S_release(DB_STREAM_RELEASE_INSERT, s);
  S_release(DB_STREAM_RELEASE_UPDATE, s);
  s->write_extent[0] = 2147483647.0;
  s->write_extent[1] = 2147483647.0;
  s->write_extent[2] = 0;
  s->write_extent[3] = 0;
  S_stream_reset_zm_range(s);
  S_release(DB_STREAM_RELEASE_RASTER, s, nullptr, release_all);
  db_stream_sql_buffers_reset(s->connection);
  if (s->xmldb_handle) {
    S_release(DB_STREAM_RELEASE_XMLDB_HANDLE, s, s->xmldb_handle);
    S_free(s->xmldb_handle);
  }
  S_release_xml_handle(s, s->xml_handle);
  db_stream_misc_cursors_free(s);
  s->describe_entry = nullptr;
  s->describe_lookup_flag = 0;
  memset(s->delete_by_ids, 0, sizeof(s->delete_by_ids));
  s->query_desc_words[0] = -1;
  s->query_desc_words[1] = -1;
  s->query_desc_words[2] = 0;
  s->query_desc_words[3] = 0;
  DB_ConnectionRecord *conn = s->connection;
  if (conn && conn->ptsonly_cache_bypass == 1) {
    S_release(DB_STREAM_RELEASE_SPATIAL_CACHE, s);
    conn->ptsonly_cache_bypass = 0;
  }
  s->schema_edit_mode = 0;
  s->noreg_insert_mode = 0;
  s->noreg_dml_mode = 0;
  s->tail_word = 0;
  s->tail_shorts[0] = s->tail_shorts[1] = 0;
  S_release_temp_lob(s);
  if (release_all) {
    memset(s->tail_text, 0, sizeof(s->tail_text));
    s->globalid_position = -1;
    if (s->archive_error_cache_set) S_free(s->archive_error_cache);
    s->archive_error_cache_set = 0;
  }
  s->last_tail_word = 0;
}

}  // namespace

extern "C" int db_stream_set_release(DB_StreamReleaseSlot slot, DB_StreamRelease release) try {
  if (slot < 0 || slot >= DB_STREAM_RELEASE_SLOTS) return 0;
  g_release[slot] = release;
  return 1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

extern "C" DB_StreamRelease db_stream_release_of(DB_StreamReleaseSlot slot) try {
  return slot < 0 || slot >= DB_STREAM_RELEASE_SLOTS ? nullptr : g_release[slot];
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" void db_stream_free_position_arrays(DB_StreamRecord *stream) try {
  if (!stream) return;
  int16_t columns = stream->column_count;
  if (columns < stream->position_array_count) columns = stream->position_array_count;
  S_release_position_arrays(stream, columns);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" DB_StreamRecord *DB_stream_close(DB_StreamRecord *stream, int query_spec,
                                            int release_all) try {
  if (!stream) return stream;
  assert(db_stream_is_sound(stream));
  // Step 11 clears column_count; the per-column arrays of step 22 are
  // counted by the value the stream had when the close began, or, when a
  // plain close kept them, by the count it noted.
  int16_t columns = stream->column_count;
  if (columns < stream->position_array_count) columns = stream->position_array_count;
  if (!release_all && (stream->position_indicators || stream->position_lengths))
    stream->position_array_count = columns;
  S_close_fetch_state(stream, release_all);
  S_close_query_state(stream, query_spec);
  S_close_tail(stream, release_all, columns);
  return stream;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" void DB_stream_free(DB_StreamRecord *stream) try {
  DB_stream_close(stream, 1, 1);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int S_fetch_and_discard_blobs(DB_StreamRecord *stream) {
  if (!stream) return SE_INVALID_POINTER;
  void *work = malloc(DB_STREAM_BLOB_PIECE_BYTES);
  if (!work) return SE_OUT_OF_MEMORY;
  int status = 0;
  for (int32_t i = 0; stream->blob_stmts && i < stream->blob_stmt_count; i++) {
    DB_BlobStatement &e = stream->blob_stmts[i];
    while (e.fetch_status == 99) {
      ub4 len = DB_STREAM_BLOB_PIECE_BYTES;
      int rc = db_sda_set_piecewise_info(&e.sda, work, len, nullptr, &len, nullptr);
      if (rc != 0) {
        free(work);
        return rc;
      }
      status = e.fetch_status = db_sda_fetch(&e.sda, 1);
    }
  }
  free(work);
  return status;
}
