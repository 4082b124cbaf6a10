// Statement descriptor lifecycle: initialisation, slot and handle
// allocation, preparing (a copy of the UTF-16 text, OCIStmtPrepare and the
// recording of a parse failure in the connection, db_sda_prepare_stmt, or
// in a stream, db_stream_prepare_stmt), and release. The descriptor owns
// its statement, error, bind and define handles and its name buffers; the
// environment and service context are the connection's and are never freed
// here. Binding (sda_bind.cpp) and executing (sda_execute.cpp) are apart.
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_internal.h"
#include "db_attr_arrays.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "qel_convert.h"

// Written at the front of use by db_sda_init and compared by db_sda_is_initialised. It is how a
// descriptor with arbitrary memory contents is told from one whose pointers may be followed.
const char *_ActiveSdaString = DB_SDA_MARKER;

namespace {

bool S_tracing(const DB_SDA_DEF *sda) { return sda->connection && sda->connection->session_trace; }

// Grows the name buffers from `from` to `to` entries; on failure the new
// buffers are released again so no partial growth is left behind.
int S_grow_bind_names(DB_SDA_DEF *sda, int from, int to) {
  for (int i = from; i < to; i++) {
    sda->bind_names[i] = static_cast<char *>(calloc(1, DB_SDA_BIND_NAME_BYTES));
    if (!sda->bind_names[i]) {
      for (int j = from; j < i; j++) {
        free(sda->bind_names[j]);
        sda->bind_names[j] = nullptr;
      }
      return SE_OUT_OF_MEMORY;
    }
  }
  return SE_SUCCESS;
}

// Used while bind_slots is 0. Arrays left by an attempt that failed halfway are freed first; their
// entries need no freeing, since S_grow_bind_names releases its own on failure. bind_slots is set
// last, so it does not promise buffers that are not there.
int S_first_bind_slots(DB_SDA_DEF *sda) {
  free(sda->bind_handles);
  free(sda->bind_names);
  int n = sda->nbind_cols;
  sda->bind_handles = static_cast<OCIBind **>(calloc(n, sizeof(OCIBind *)));
  sda->bind_names = static_cast<char **>(calloc(n, sizeof(char *)));
  if (!sda->bind_handles || !sda->bind_names) return SE_OUT_OF_MEMORY;
  if (S_grow_bind_names(sda, 0, n) != SE_SUCCESS) return SE_OUT_OF_MEMORY;
  sda->bind_slots = n;
  return SE_SUCCESS;
}

// Grows from bind_slots to nbind_cols and keeps the existing handles and names. Each array is
// stored back as soon as its realloc succeeds, because the old pointer is dead from then on. If
// the second realloc fails, the first array is merely larger than bind_slots says.
int S_more_bind_slots(DB_SDA_DEF *sda) {
  int old = sda->bind_slots, n = sda->nbind_cols;
  void *h = realloc(sda->bind_handles, n * sizeof(OCIBind *));
  if (!h) return SE_OUT_OF_MEMORY;
  sda->bind_handles = static_cast<OCIBind **>(h);
  void *names = realloc(sda->bind_names, n * sizeof(char *));
  if (!names) return SE_OUT_OF_MEMORY;
  sda->bind_names = static_cast<char **>(names);
  // realloc leaves the added entries undefined. They are cleared before the name buffers are
  // allocated, so a failure there leaves null entries.
  for (int i = old; i < n; i++) {
    sda->bind_handles[i] = nullptr;
    sda->bind_names[i] = nullptr;
  }
  if (S_grow_bind_names(sda, old, n) != SE_SUCCESS) return SE_OUT_OF_MEMORY;
  sda->bind_slots = n;
  return SE_SUCCESS;
}

// Frees the arrays of handle pointers, not the handles: OCI releases bind and define handles
// together with their statement handle. bind_slots is still needed here to find the name buffers,
// so callers must reset it afterwards.
void S_free_bind_and_define_arrays(DB_SDA_DEF *sda) {
  if (sda->bind_names) {
    for (int i = 0; i < sda->bind_slots; i++) free(sda->bind_names[i]);
  }
  free(sda->bind_names);
  free(sda->bind_handles);
  free(sda->define_handles);
  sda->bind_names = nullptr;
  sda->bind_handles = nullptr;
  sda->define_handles = nullptr;
}

// The buffers are held per row in four parallel arrays, any of which may be missing, hence the
// test before each index. Pointers and counts are cleared so that a second call finds nothing to
// free.
void S_free_return_rows(DB_SDA_DEF *sda) {
  for (int i = 0; i < sda->ret_count; i++) {
    if (sda->ret_indicators) free(sda->ret_indicators[i]);
    if (sda->ret_rcodes) free(sda->ret_rcodes[i]);
    if (sda->ret_lengths) free(sda->ret_lengths[i]);
    if (sda->ret_values) free(sda->ret_values[i]);
  }
  free(sda->ret_indicators);
  free(sda->ret_rcodes);
  free(sda->ret_lengths);
  free(sda->ret_values);
  sda->ret_indicators = nullptr;
  sda->ret_rcodes = nullptr;
  sda->ret_lengths = nullptr;
  sda->ret_values = nullptr;
  sda->ret_count = 0;
  sda->ret_capacity = 0;
}

// The array-fetch layout a descriptor keeps (db_attr_arrays.h); made by the
// attribute-array cache, freed here with the descriptor's defines.
void S_free_items(void **&items, int32_t count) {
  for (int32_t i = 0; items && i < count; i++) free(items[i]);
  free(items);
  items = nullptr;
}

void S_free_lob(DB_AttrLobArray *r) {
  db_oci_LOB_free_descriptors(r->locators, r->rows);  // the array goes with them
  for (int32_t i = 0; r->texts && i < r->rows; i++) free(r->texts[i]);
  free(r->texts);
  *r = DB_AttrLobArray{};
}

}  // namespace

// The comparison covers the marker's terminating zero as well. A null pointer gives false, which
// lets callers use this as their null test.
bool db_sda_is_initialised(const DB_SDA_DEF *sda) {
  return sda && memcmp(sda->marker, DB_SDA_MARKER, sizeof(DB_SDA_MARKER)) == 0;
}

extern "C" void db_sda_init(DB_ConnectionRecord *conn, DB_SDA_DEF *sda) try {
  if (!sda) return;
  // Overwrites the whole descriptor without freeing anything. One that still owns handles or
  // buffers has to go through db_sda_free first, or they are lost.
  memset(sda, 0, sizeof(*sda));
  sda->connection = conn;
  // Without a connection the environment and service context stay null, and the marker is set all
  // the same.
  if (conn) {
    sda->envhp = conn->primary_session.envhp;
    sda->svchp = conn->primary_session.svchp;
  }
  memcpy(sda->marker, _ActiveSdaString, sizeof(DB_SDA_MARKER));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Picks first allocation, growth or nothing from bind_slots and nbind_cols. The slots do not
// shrink: with 8 slots and 5 binds nothing is allocated. The name counter restarts in each case,
// even after a failure.
extern "C" int db_sda_alloc_bind_handles(DB_SDA_DEF *sda) try {
  if (!sda) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  if (sda->nbind_cols <= 0)
    rc = SE_SUCCESS;
  else if (sda->bind_slots == 0)
    rc = S_first_bind_slots(sda);
  else if (sda->bind_slots < sda->nbind_cols)
    rc = S_more_bind_slots(sda);
  sda->bind_names_used = 0;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The define counterpart of db_sda_alloc_bind_handles, without name buffers. Slots from 4 to 6
// keep handles 0 to 3 and get null in 4 and 5, which makes OCI allocate those on their first
// define.
extern "C" int db_sda_alloc_define_handles(DB_SDA_DEF *sda) try {
  if (!sda) return SE_INVALID_POINTER;
  int n = sda->ndfn_cols;
  if (n <= 0) return SE_SUCCESS;
  if (sda->define_slots == 0) {
    free(sda->define_handles);
    sda->define_handles = static_cast<OCIDefine **>(calloc(n, sizeof(OCIDefine *)));
    if (!sda->define_handles) return SE_OUT_OF_MEMORY;
  } else if (sda->define_slots < n) {
    void *p = realloc(sda->define_handles, n * sizeof(OCIDefine *));
    if (!p) return SE_OUT_OF_MEMORY;
    sda->define_handles = static_cast<OCIDefine **>(p);
    for (int i = sda->define_slots; i < n; i++) sda->define_handles[i] = nullptr;
  } else {
    return SE_SUCCESS;
  }
  sda->define_slots = n;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stmt_allocate(DB_SDA_DEF *sda) try {
  if (!sda) return SE_INVALID_POINTER;
  sword rc = OCIHandleAlloc(sda->envhp, reinterpret_cast<void **>(&sda->stmthp), OCI_HTYPE_STMT, 0,
                            nullptr);
  // A raw OCI status is returned, not an SE_ code, and it travels up through db_sda_allocate and
  // db_sda_prepare_stmt unchanged.
  if (rc != OCI_SUCCESS) return rc;
  if (S_tracing(sda)) sda->connection->session_trace->cursors_allocated++;
  return OCIHandleAlloc(sda->envhp, reinterpret_cast<void **>(&sda->errhp), OCI_HTYPE_ERROR, 0,
                        nullptr);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Can be repeated on the same descriptor: the arrays grow if more columns were declared, and an
// existing statement handle is kept, so one descriptor can prepare several texts in turn.
extern "C" int db_sda_allocate(DB_SDA_DEF *sda) try {
  if (!sda) return SE_INVALID_POINTER;
  int rc = SE_SUCCESS;
  if (sda->nbind_cols > 0 && (rc = db_sda_alloc_bind_handles(sda)) != SE_SUCCESS) return rc;
  if (sda->ndfn_cols > 0 && (rc = db_sda_alloc_define_handles(sda)) != SE_SUCCESS) return rc;
  if (!sda->stmthp) rc = db_stmt_allocate(sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// The statement handle goes before the text, because OCI reads the prepared statement from
// sql_text for as long as the handle uses it. The cursor is counted as freed just when there was
// one, which keeps repeated calls from unbalancing the trace.
extern "C" void db_stmt_free(DB_SDA_DEF *sda) try {
  if (!sda) return;
  if (sda->stmthp) {
    OCIHandleFree(sda->stmthp, OCI_HTYPE_STMT);
    sda->stmthp = nullptr;
    if (S_tracing(sda)) sda->connection->session_trace->cursors_free++;
  }
  if (sda->errhp) {
    OCIHandleFree(sda->errhp, OCI_HTYPE_ERROR);
    sda->errhp = nullptr;
  }
  free(sda->sql_text);
  sda->sql_text = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Frees from the inside out: the items, the maps, the LOB columns with their locators and texts,
// the XML buffers, the type and size arrays, and finally the structure. The inner arrays may be
// missing after a partly failed setup, hence the tests before indexing. Clearing fetch_arrays
// makes a second call harmless.
extern "C" void db_cache_attr_arrays_free(DB_SDA_DEF *sda) try {
  if (!sda || !sda->fetch_arrays) return;
  DB_AttrArrays *a = sda->fetch_arrays;
  S_free_items(a->date_items, a->date_count);
  S_free_items(a->varnum_items, a->varnum_count);
  for (int64_t *&map : a->lob_maps) free(map);
  for (int32_t i = 0; a->lob_arrays && i < a->lob_column_count; i++) S_free_lob(&a->lob_arrays[i]);
  free(a->lob_arrays);
  for (int32_t c = 0; c < a->xml_doc_count; c++) {
    if (a->xml_docs) free(a->xml_docs[c]);
    if (a->xml_return_codes) free(a->xml_return_codes[c]);
  }
  free(a->xml_docs);
  free(a->xml_return_codes);
  free(a->array_types);
  free(a->array_sizes);
  free(a);
  sda->fetch_arrays = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Releases what the descriptor owns but leaves the marker and the connection's handles in place,
// so it can be prepared again without db_sda_init. Column counts return to 0 and must be declared
// anew. A second call finds null pointers and zero counts.
extern "C" void db_sda_free(DB_SDA_DEF *sda) try {
  if (!db_sda_is_initialised(sda)) return;
  db_cache_attr_arrays_free(sda);  // the array-fetch layout goes with the defines
  S_free_bind_and_define_arrays(sda);
  db_stmt_free(sda);
  S_free_return_rows(sda);
  sda->nbind_cols = sda->bind_slots = sda->bind_names_used = 0;
  sda->ndfn_cols = sda->define_slots = 0;
  sda->executed = sda->ora_status = sda->rows_processed = sda->rows_traced = 0;
  sda->piece_handle = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

// Also ends the descriptor's life: the marker is wiped, so later calls that test it refuse the
// descriptor until db_sda_init is run on it again.
extern "C" void db_sda_free_stmt(DB_SDA_DEF *sda) try {
  if (!db_sda_is_initialised(sda)) return;
  db_cache_attr_arrays_free(sda);
  S_free_bind_and_define_arrays(sda);
  db_stmt_free(sda);
  sda->bind_slots = sda->define_slots = sda->bind_names_used = 0;
  sda->executed = sda->ora_status = sda->rows_processed = 0;
  memset(sda->marker, 0, sizeof(sda->marker));
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The trace keeps the statement's first 4,000 bytes of UTF-8, cut between
// characters.
void S_trace_prepare(DB_SDA_DEF *sda, const SE_WCHAR *sql) {
  DB_SessionTrace *trace = sda->connection ? sda->connection->session_trace : nullptr;
  if (!trace || trace->level == 0) return;
  // The parse is counted at any level above 0, while the text is kept at level 2 alone.
  trace->current.parse++;
  if (trace->level != 2) return;
  try {
    std::u16string text = db_sql_text_for_log(sql);
    // One UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair takes 4 for its two
    // units, so three bytes per unit plus the terminator is enough.
    std::string bytes(text.size() * 3 + 1, '\0');
    SES_awstrcpy(bytes.data(), text.c_str());
    size_t n = std::char_traits<char>::length(bytes.c_str());
    const size_t room = sizeof trace->sql_text - 1;
    if (n > room) {
      // bytes[n] is the first byte to be dropped. If it is a continuation byte the cut falls
      // inside a character, and n moves back to that character's lead byte, which is then dropped
      // too. A 3-byte character starting at room - 1 leaves n = room - 1.
      n = room;
      while (n > 0 && (static_cast<unsigned char>(bytes[n]) & 0xC0) == 0x80) n--;
    }
    memcpy(trace->sql_text, bytes.data(), n);
    trace->sql_text[n] = '\0';
  } catch (...) {
    trace->sql_text[0] = '\0';  // no memory for the copy: the row goes without text
  }
}

// OCIStmtPrepare does not copy the text, which must outlive the call, so the descriptor keeps its
// own copy instead of relying on the caller's string. units excludes the terminator, and the copy
// takes one unit more to include it.
int S_copy_text(DB_SDA_DEF *sda, const SE_WCHAR *sql, size_t units) {
  free(sda->sql_text);
  sda->sql_text = static_cast<SE_WCHAR *>(malloc((units + 10) * sizeof(SE_WCHAR)));
  if (!sda->sql_text) return SE_OUT_OF_MEMORY;
  memcpy(sda->sql_text, sql, (units + 1) * sizeof(SE_WCHAR));
  return SE_SUCCESS;
}

// Logs the text as db_sql_text_for_log returns it, maps the error and records it in the
// connection. The result is SE_DB_IO_ERROR whatever the Oracle number was; callers that need the
// number read it from the error handle, as db_execute_ddlsql does.
int S_prepare_failed(DB_SDA_DEF *sda, sword oci_rc) {
  std::u16string logged = db_sql_text_for_log(sda->sql_text);
  SES_print_qelerr(nullptr, 0, "db_sda_prepare_stmt: Error parsing SQL statement: %U.\n",
                   logged.c_str());
  S_get_error_code(sda, oci_rc);
  ErrorVector v = db_sda_oci_error(sda);
  if (oci_rc == OCI_INVALID_HANDLE)
    v = db_error_vector(OCI_INVALID_HANDLE, "db_sda_prepare_stmt::Invalid OCI handle (%d)\n",
                        OCI_INVALID_HANDLE);
  SES_print_qelerr(nullptr, 0,
                   "db_stream_prepare_stmt::db_sda_prepare_stmt: OCIStmtPrepare Error (%d).\n",
                   v.code);
  dberr(sda->connection, v);
  return SE_DB_IO_ERROR;
}

// A new text starts with no placeholder names: the names and bind handles
// of the previous text (the prepare releases its binds) are forgotten, and
// the descriptor counts as not executed.
void S_forget_binds(DB_SDA_DEF *sda) {
  for (int i = 0; i < sda->bind_slots; i++) {
    if (sda->bind_names && sda->bind_names[i]) sda->bind_names[i][0] = 0;
    if (sda->bind_handles) sda->bind_handles[i] = nullptr;
  }
  sda->bind_names_used = 0;
  sda->executed = 0;
}

// For these errors db_stream_prepare_stmt still records the error in the stream, but leaves out
// its second log line and returns the status of the prepare.
bool S_quiet_parse_error(int ora) {
  static constexpr int kQuiet[] = {DB_ORA_INVALID_IDENTIFIER,
                                   DB_ORA_INVALID_RELATIONAL_OPERATOR,
                                   DB_ORA_NO_TABLE,
                                   DB_ORA_NAME_IN_USE,
                                   DB_ORA_INSUFFICIENT_PRIVILEGES,
                                   DB_ORA_SET_TRANSACTION_NOT_FIRST};
  for (int q : kQuiet) {
    if (q == ora) return true;
  }
  return false;
}

}  // namespace

extern "C" int db_sda_prepare_stmt(DB_SDA_DEF *sda, const SE_WCHAR *sql) try {
  if (!sda || !sql) return SE_INVALID_POINTER;
  if (!db_sda_is_initialised(sda)) return SE_INVALID_PARAM_VALUE;
  sda->ora_status = 0;
  sda->rows_processed = 0;
  // Allocation comes first because the steps below use the slots and handles it makes. nbind_cols
  // and ndfn_cols therefore have to be set before the prepare.
  int rc = db_sda_allocate(sda);
  if (rc != SE_SUCCESS) return rc;
  // Must follow the allocation, so that newly added slots are covered by bind_slots as well.
  S_forget_binds(sda);
  size_t units = db_wlen(sql);
  if ((rc = S_copy_text(sda, sql, units)) != SE_SUCCESS) return rc;
  sword oci_rc =
      OCIStmtPrepare(sda->stmthp, sda->errhp, reinterpret_cast<OraText *>(sda->sql_text),
                     static_cast<ub4>(units * sizeof(SE_WCHAR)), OCI_NTV_SYNTAX, OCI_DEFAULT);
  // The length passed above is in bytes, two for each UTF-16 unit: 20 units give 40. On failure
  // the copied text stays in the descriptor until the next prepare or free.
  rc = oci_rc == OCI_SUCCESS ? SE_SUCCESS : S_prepare_failed(sda, oci_rc);
  // Runs after a failed prepare as well, so the parse counter includes refused statements. It
  // comes last because its own trouble must not change rc.
  S_trace_prepare(sda, sql);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_stream_prepare_stmt(DB_StreamRecord *stream, DB_SDA_DEF *sda,
                                      const SE_WCHAR *sql) try {
  // The prepare has already recorded a parse error in the connection; what follows adds it to the
  // stream. Success, an invalid handle and a missing descriptor return at once, the last two
  // having no error handle worth reading.
  int rc = db_sda_prepare_stmt(sda, sql);
  if (rc == SE_SUCCESS || rc == OCI_INVALID_HANDLE || !sda) return rc;
  std::u16string logged = db_sql_text_for_log(sql);
  if (stream)
    SES_print_qelerr(
        db_conn_log(stream->connection), 0,
        "db_stream_prepare_stmt::db_sda_prepare_stmt: Error parsing SQL statement: %U.\n",
        logged.c_str());
  else
    SES_print_qelerr(
        nullptr, 0,
        "db_stream_prepare_stmt:: db_sda_prepare_stmt: Error parsing SQL statement: %U.\n",
        logged.c_str());
  ErrorVector v = db_sda_oci_error(sda);
  db_stream_err(stream, v);
  if (S_quiet_parse_error(v.code)) return rc;
  // Reached for errors outside the quiet list. The number goes to the connection's log, or to the
  // default one without a stream, and whatever status the prepare gave is replaced by
  // SE_DB_IO_ERROR.
  SES_print_qelerr(db_conn_log(stream ? stream->connection : nullptr), 0,
                   "db_stream_prepare_stmt::db_sda_prepare_stmt: OCIStmtPrepare Error (%d).\n",
                   v.code);
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
