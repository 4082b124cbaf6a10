// The XML handle of a write stream: the stream's XML columns of the
// system's own kind (entries of the connection's XML column cache), their
// positions among the stream's columns, their text-index settings, the
// statements prepared for them and the shared document, text and
// compressor state. Freed with the stream. The statements' use is
// xml_documents.cpp.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_guard.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "qel_deflate.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

// Builds the handle's column list and per-column arrays.
int S_make_columns(DB_StreamRecord *s, DB_XmlStreamHandle *h, const SE_WCHAR *full_name) {
  // The pointers go straight into the stream's column definitions, with no copies made. A stream
  // without XML columns succeeds here with column_count still 0, so the look-ups below answer 0,
  // -1 or null for it.
  std::vector<const SE_WCHAR *> names;
  for (int16_t i = 0; s->column_defs && i < s->column_count; i++)
    if (s->column_defs[i].qel_type == DB_COLTYPE_XML) names.push_back(s->column_defs[i].name);
  if (names.empty()) return SE_SUCCESS;
  const SE_WCHAR *tables[1] = {full_name};
  // The cache decides which of the named columns become entries and in what order, so an index
  // into h->columns is not a stream column index; positions translates between the two.
  int rc = db_construct_xml_cache(s->connection, nullptr, int32_t(names.size()), names.data(), 1,
                                  tables, &h->column_count, &h->columns);
  if (rc != SE_SUCCESS || h->column_count == 0) return rc;
  int32_t n = h->column_count;
  // The arrays come zeroed, which makes every doc_kinds entry 0 (unknown). On failure the arrays
  // already made stay in the handle and go when it is freed.
  if (!db_xml_alloc(&h->positions, n) || !db_xml_alloc(&h->doc_kinds, n) ||
      !db_xml_alloc(&h->text_methods, n) || !db_xml_alloc(&h->text_memory, n) ||
      !db_xml_alloc(&h->doc_inserts, n) || !db_xml_alloc(&h->index_inserts, n) ||
      !db_xml_alloc(&h->doc_updates, n) || !db_xml_alloc(&h->doc_deletes, n) ||
      !db_xml_alloc(&h->index_update_inserts, n) || !db_xml_alloc(&h->index_deletes, n))
    return SE_OUT_OF_MEMORY;
  for (int32_t c = 0; c < n; c++) {
    // -1 stays for an entry whose name matches no stream column. With stream columns ID, DOC, NAME
    // and one XML entry DOC, positions[0] becomes 1.
    h->positions[c] = -1;
    for (int16_t i = 0; i < s->column_count; i++)
      if (SES_wstrcmp(s->column_defs[i].name, h->columns[c]->column) == 0) h->positions[c] = i;
  }
  return SES_deflate_init(&h->compressor);
}

// Method and memory of each column's text-index synchronisation.
int S_read_text_settings(DB_ConnectionRecord *conn, DB_XmlStreamHandle *h) {
  for (int32_t c = 0; c < h->column_count; c++) {
    const DB_XmlColumnEntry *e = h->columns[c];
    // Reset first, because a handle that is used again still holds the settings of the previous
    // call. A column without a keyword or without an index keeps method 0 and an empty memory
    // text.
    h->text_methods[c] = 0;
    h->text_memory[c][0] = 0;
    if (!e->config_keyword[0] || e->index.index_id <= 0) continue;
    DBTUNE_KEYWORD_INFO *kw = nullptr;
    int rc = db_read_layer_config(conn, nullptr, e->config_keyword, &kw);
    if (rc != SE_SUCCESS) return rc;
    if (!kw || !kw->loaded) return SE_INVALID_DBTUNE_KEYWORD;
    const SE_WCHAR *method = db_get_dbtune_str_param(kw, 137);
    // 1 is BUFFERED and 2 IMMEDIATE. NONE and an empty setting leave 0 silently; any other text
    // also leaves 0 but is logged, and the call goes on.
    if (SES_wa_strcmp(method, "BUFFERED") == 0)
      h->text_methods[c] = 1;
    else if (SES_wa_strcmp(method, "IMMEDIATE") == 0)
      h->text_methods[c] = 2;
    else if (method[0] && SES_wa_strcmp(method, "NONE") != 0)
      SES_print_qelerr(db_conn_log(conn), 0,
                       "Warning: Invalid XML_IDX_TEXT_UPDATE_METHOD setting.\nSetting this "
                       "parameter to default value.\n\n");
    const char *memory = TOASTR(conn, db_get_dbtune_str_param(kw, 138), 0);
    // text_memory holds 35 bytes per column. strncpy writes no terminator when the source has 34
    // characters or more, so the last byte is set by hand: a 40-character setting keeps its first
    // 34.
    strncpy(h->text_memory[c], memory ? memory : "", 34);
    h->text_memory[c][34] = 0;
  }
  return SE_SUCCESS;
}

void S_free_sdas(DB_SDA_DEF *sdas, int32_t n) {
  // Each statement is released before the array that holds it. The loop covers all n elements,
  // including those never prepared, which are still zero from the allocation; a null array skips
  // it.
  for (int32_t i = 0; sdas && i < n; i++) db_sda_free(&sdas[i]);
  free(sdas);
}

// The XPath filters' texts; their log files are deleted (a failure there
// leaves an orphan the session's purge removes).
void S_free_xpaths(DB_ConnectionRecord *conn, DB_XmlStreamHandle *h) {
  for (int32_t i = 0; i < h->xpath_count; i++) {
    if (h->xpath_sql) free(h->xpath_sql[i]);
    // Deleting a log needs the connection and the name, so this runs before xpath_logs is freed.
    // Without a connection only the memory is released.
    if (conn && h->xpath_logs && h->xpath_logs[i][0]) DB_log_delete(conn, h->xpath_logs[i]);
  }
  free(h->xpath_sql);
  free(h->xpath_logs);
  free(h->xpath_data_ids);
  // Only the pointer array is freed, as for property_columns below; the column entries it points
  // to are left alone.
  free(h->xpath_columns);
  free(h->xpath_joined);
  free(h->property_columns);
  free(h->property_values);
}

}  // namespace

extern "C" {

int db_init_insert_update_xml_handle(DB_StreamRecord *s, const SE_WCHAR *owner,
                                     const SE_WCHAR *table, const SE_COLUMN_DEFW *) try {
  if (!s || !s->connection || !table) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = s->connection;
  SE_WCHAR full[DB_QUALIFIED_NAME_UNITS];
  // An empty or null owner falls back to the stream's table owner.
  int rc = db_xml_table_sql(owner && owner[0] ? owner : s->table_owner, table, full);
  if (rc != SE_SUCCESS) return rc;
  SE_Registration reg{};
  rc = db_registration_get_by_name(conn, full, &reg);
  // An unregistered table is accepted; any other look-up failure ends the call before a handle is
  // made.
  if (rc != SE_SUCCESS && rc != SE_REGISTRATION_NOEXIST) return rc;
  DB_XmlStreamHandle *h = s->xml_handle;
  if (!h) {
    h = static_cast<DB_XmlStreamHandle *>(calloc(1, sizeof(DB_XmlStreamHandle)));
    if (!h) return SE_OUT_OF_MEMORY;
    // The handle is attached to the stream before its columns are built, so whatever a failing
    // build leaves behind is still reachable for the stream's release.
    s->xml_handle = h;
    if ((rc = S_make_columns(s, h, full)) != SE_SUCCESS) return rc;
  }
  // Runs on every call, also for an existing handle, whose column list is kept as it is.
  if ((rc = S_read_text_settings(conn, h)) != SE_SUCCESS) return rc;
  // Pointer and size are cleared together so that a reused handle never pairs an old size with no
  // buffer. The document buffer is kept.
  free(h->text_buffer);
  h->text_buffer = nullptr;
  h->text_size = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_xml_column_count(const DB_StreamRecord *s) try {
  return s && s->xml_handle ? s->xml_handle->column_count : 0;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// 0 means either no usable current column or a column with no flags set; the caller cannot tell
// them apart.
int32_t db_xml_current_column_flags(const DB_StreamRecord *s) try {
  const DB_XmlStreamHandle *h = s ? s->xml_handle : nullptr;
  if (!h || !h->columns || h->current_column < 0 || h->current_column >= h->column_count ||
      !h->columns[h->current_column])
    return 0;
  return h->columns[h->current_column]->xflags;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return 0;
}

// -1 covers a missing handle, an index out of range and a column not found among the stream's.
int32_t db_xml_column_position(const DB_StreamRecord *s, int32_t c) try {
  const DB_XmlStreamHandle *h = s ? s->xml_handle : nullptr;
  return h && h->positions && c >= 0 && c < h->column_count ? h->positions[c] : -1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return -1;
}

// The name returned lies inside the cache entry; the caller must not free it.
const SE_WCHAR *db_xml_column_name(const DB_StreamRecord *s, int32_t c) try {
  const DB_XmlStreamHandle *h = s ? s->xml_handle : nullptr;
  return h && h->columns && c >= 0 && c < h->column_count ? h->columns[c]->column : nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

int db_xml_column_doc_table(const DB_StreamRecord *s, int32_t c, SE_WCHAR *out) try {
  const DB_XmlStreamHandle *h = s ? s->xml_handle : nullptr;
  if (!out || !h || !h->columns || c < 0 || c >= h->column_count) return SE_INVALID_PARAM_VALUE;
  // The name is built from the entry's own column id and owner, not from the stream's table.
  db_make_xmldoc_table_name(h->columns[c]->column_id, h->columns[c]->owner, out);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Releases what the handle owns and zeroes it, but does not free the structure itself. conn may be
// null, in which case the XPath log files are not deleted.
void db_free_xml_handle(DB_ConnectionRecord *conn, DB_XmlStreamHandle *h) try {
  if (!h) return;
  int32_t n = h->column_count;
  for (DB_SDA_DEF **set : {&h->doc_inserts, &h->index_inserts, &h->doc_updates, &h->doc_deletes,
                           &h->index_update_inserts, &h->index_deletes}) {
    S_free_sdas(*set, n);
    *set = nullptr;
  }
  // Frees the list only; the entries belong to the connection's column cache.
  free(h->columns);
  free(h->positions);
  free(h->doc_kinds);
  free(h->text_methods);
  free(h->text_memory);
  free(h->select_positions);
  S_free_sdas(h->doc_reads, n);
  free(h->doc_read_ids);
  free(h->doc_written);
  for (int32_t c = 0; h->host_buffers && c < n; c++) free(h->host_buffers[c]);
  free(h->host_buffers);
  free(h->host_sizes);
  // Allocated with new[], so delete[] is needed to run the strings' destructors; the other buffers
  // here are released with free.
  delete[] h->read_buffers;
  S_free_xpaths(conn, h);
  SES_deflate_end(h->compressor);
  free(h->doc_buffer);
  free(h->text_buffer);
  // Comes last because the steps above still read the counts and pointers. Afterwards the handle
  // has no columns and no dangling pointers.
  memset(h, 0, sizeof *h);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases an XML handle through its slot.
int S_release_xml_handle(DB_StreamRecord *s, void *state, int) {
  db_free_xml_handle(s->connection, static_cast<DB_XmlStreamHandle *>(state));
  return 0;
}
// The initialiser runs when the program's static objects are set up and is there for its side
// effect, entering the function in the release slot; the constant's value is not read.
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_XML_HANDLE, S_release_xml_handle);

}  // namespace
