// XML documents of multiversioned tables: whether a document is referenced
// by more than one row (the base table's and the adds table's rows of
// every state), and the versioned edit of one row's XML columns, which
// keeps a document other rows still reference and gives the row a new one
// instead. The documents' writers are xml_documents.cpp.
//
// Invariants:
//   1. A stored document's id never changes: an edit either keeps the id
//      (the document replaced or deleted in place) or gives the row a new
//      id with a new document.
//   2. A shared document is never written by an edit. A document that the
//      base table's row references is shared: every state that has not
//      changed the row reads it there.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "xml_internal.h"

namespace {

using Text = std::u16string;
constexpr int32_t kVarnumBytes = 24;

// A sub-stream on the registration's table over the edit's columns, with
// the stream's settings.
int S_sub_stream(DB_StreamRecord *s, const SE_Registration *reg, const DB_XmlStateEdit *edit,
                 DB_StreamRecord **out) {
  int rc = DB_stream_init(out, s->connection, nullptr, &s->stream_settings);
  if (rc != SE_SUCCESS) return rc;
  DB_StreamRecord *sub = *out;
  SES_wstrncpy(sub->table_owner, reg->owner, DB_OWNER_NAME_UNITS - 1);
  SES_wstrncpy(sub->table_name, reg->table_name, DB_TABLE_NAME_UNITS - 1);
  sub->column_count = edit->column_count;
  sub->column_defs = edit->column_defs;
  return SE_SUCCESS;
}

int S_sub_failed(DB_StreamRecord *s, DB_StreamRecord *sub, int rc) {
  if (sub && sub->extended_error.status != 0) DB_stream_set_xerr(s, &sub->extended_error);
  return rc;
}

int S_insert_stream(DB_StreamRecord *s, const SE_Registration *reg, DB_XmlStateEdit *edit) {
  if (edit->insert_stream) return SE_SUCCESS;
  int rc = S_sub_stream(s, reg, edit, &edit->insert_stream);
  if (rc == SE_SUCCESS) rc = db_xml_insert_init(edit->insert_stream, 0);
  return rc == SE_SUCCESS ? rc : S_sub_failed(s, edit->insert_stream, rc);
}

int S_update_stream(DB_StreamRecord *s, const SE_Registration *reg, DB_XmlStateEdit *edit,
                    const int16_t *ind) {
  if (edit->update_stream) return SE_SUCCESS;
  int rc = S_sub_stream(s, reg, edit, &edit->update_stream);
  DB_StreamRecord *sub = edit->update_stream;
  if (rc == SE_SUCCESS)
    rc = db_init_insert_update_xml_handle(sub, reg->owner, reg->table_name, nullptr);
  if (rc == SE_SUCCESS) rc = db_init_update_xml(sub, 1, ind);
  int32_t n = db_xml_column_count(sub);
  if (rc == SE_SUCCESS && !db_xml_alloc(&edit->doc_ids, n)) rc = SE_OUT_OF_MEMORY;
  return rc == SE_SUCCESS ? rc : S_sub_failed(s, sub, rc);
}

// Whether the base table's row references the document (no row: 0).
int S_in_base_table(DB_StreamRecord *s, const SE_WCHAR *base, const SE_WCHAR *column,
                    int32_t doc_id, bool *in_base) {
  int32_t rows = 0;
  int rc = db_execute_select_int(
      s->connection,
      db_wformat("SELECT COUNT(*) FROM %U WHERE %U = %d", base, column, doc_id).c_str(), &rows);
  if (rc != SE_SUCCESS) {
    db_copy_dberrno_to_stream(s->connection, s);
    return rc;
  }
  *in_base = rows > 0;
  return SE_SUCCESS;
}

// What the edit of one column does, by the current and new indicators and
// whether the current document is shared.
enum Action { kNone, kNewDocument, kInPlace };
Action S_action(int16_t current, int16_t wanted, bool shared) {
  if (current == 1) return wanted == 2 ? kNewDocument : kNone;
  if (current != 2 || (wanted != 1 && wanted != 2)) return kNone;
  if (shared) return wanted == 2 ? kNewDocument : kNone;
  return kInPlace;
}

}  // namespace

extern "C" {

int db_is_xml_multiply_used(DB_StreamRecord *stream, const SE_WCHAR *base_table,
                            const SE_WCHAR *adds_table, const SE_WCHAR *rowid_column,
                            const SE_WCHAR *xml_column, int32_t doc_id, int32_t prepare,
                            DB_SDA_DEF *sda, int32_t *shared) try {
  if (!stream || !base_table || !adds_table || !rowid_column || !xml_column || !sda || !shared)
    return SE_INVALID_POINTER;
  *shared = 0;
  if (prepare) {
    db_sda_init(stream->connection, sda);
    sda->nbind_cols = 2;
    sda->ndfn_cols = 2;
    Text sql = db_wformat(
        "SELECT %U,0 as QEL_STATE_ID FROM %U WHERE %U = :base_xml_id UNION ALL "
        "       SELECT %U,%U FROM %U WHERE %U = :adds_xml_id",
        rowid_column, base_table, xml_column, rowid_column, QEL_STATE_ID_W, adds_table, xml_column);
    int rc = db_stream_prepare_stmt(stream, sda, sql.c_str());
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(stream->connection), 0,
                       "db_is_xml_multiply_used() parse error (%d).\n", rc);
      db_sda_free(sda);  // the caller prepares it again on its next call
      return rc;
    }
  }
  int32_t id = doc_id, row_id = 0;
  unsigned char state[kVarnumBytes] = {};
  if (db_sda_bind_by_name(sda, ":base_xml_id", &id, 4, SQLT_INT, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(sda, ":adds_xml_id", &id, 4, SQLT_INT, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(sda, 1, &row_id, 4, SQLT_INT, nullptr, nullptr, nullptr) != 0 ||
      db_sda_define_by_pos(sda, 2, state, kVarnumBytes, SQLT_VNU, nullptr, nullptr, nullptr) != 0) {
    db_stream_err(stream, db_sda_oci_error(sda));
    db_sda_free(sda);
    return SE_DB_IO_ERROR;
  }
  int rc = db_sda_execute_and_fetch(sda, 1);
  if (rc == DB_ORA_NO_DATA) return SE_SUCCESS;
  if (rc == SE_SUCCESS) rc = db_sda_fetch(sda, 1);
  if (rc != SE_SUCCESS && rc != DB_ORA_NO_DATA) {
    db_stream_err(stream, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  *shared = rc == SE_SUCCESS ? 1 : 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_update_state(DB_StreamRecord *stream, const SE_Registration *reg, const int16_t *ind,
                        void *const *values, DB_XmlStateEdit *edit, int32_t *in_place) try {
  if (!stream || !reg || !ind || !values || !edit || !in_place || !edit->column_defs)
    return SE_INVALID_POINTER;
  *in_place = 0;
  // Each row's edit keeps its own in-place documents: those of a row before
  // whose edit failed or was never finished are no longer to be written.
  if (edit->doc_ids)
    memset(edit->doc_ids, 0, sizeof(int32_t) * size_t(db_xml_column_count(edit->update_stream)));
  int rc = S_insert_stream(stream, reg, edit);
  if (rc != SE_SUCCESS) return rc;
  DB_StreamRecord *ins = edit->insert_stream;
  int32_t n = db_xml_column_count(ins);
  SE_WCHAR base[DB_QUALIFIED_NAME_UNITS], adds[DB_QUALIFIED_NAME_UNITS];
  if ((rc = db_xml_table_sql(reg->owner, reg->table_name, base)) != SE_SUCCESS) return rc;
  db_make_adds_table_name(reg->registration_id, reg->owner, adds);
  bool any_new = false;
  for (int32_t c = 0; c < n; c++) {
    int32_t pos = db_xml_column_position(ins, c);
    auto *value = static_cast<SE_XmlValue *>(values[pos]);
    int16_t current = edit->current_indicators[pos];
    int32_t current_id =
        current == 2 ? static_cast<const SE_XmlValue *>(edit->current_values[pos])->doc_id : 0;
    int32_t shared = 0;
    if (current == 2) {
      DB_SDA_DEF sda;
      rc = db_is_xml_multiply_used(stream, base, adds, reg->rowid_column,
                                   edit->column_defs[pos].name, current_id, 1, &sda, &shared);
      db_sda_free(&sda);
      if (rc != SE_SUCCESS) return rc;
      bool in_base = false;
      if (!shared && (rc = S_in_base_table(stream, base, edit->column_defs[pos].name, current_id,
                                           &in_base)) != SE_SUCCESS)
        return rc;
      if (in_base) shared = 1;
    }
    Action a = S_action(current, ind[pos], shared != 0);
    if (a == kNewDocument) {
      int32_t id = db_table_get_xml_id_range(stream->connection, reg->registration_id,
                                             &edit->column_defs[pos], 1);
      if (id <= 0) return id < 0 ? id : SE_FAILURE;
      value->doc_id = id;
      any_new = true;
    } else if (a == kInPlace) {
      if ((rc = S_update_stream(stream, reg, edit, ind)) != SE_SUCCESS) return rc;
      edit->doc_ids[c] = current_id;
      if (value) value->doc_id = -1;
      *in_place = 1;
    }
  }
  for (int32_t c = 0; any_new && c < n; c++)
    if ((rc = db_execute_insert_xml(ins, ind, values, nullptr, c)) != SE_SUCCESS)
      return S_sub_failed(stream, ins, rc);
  for (int32_t c = 0; c < n; c++) {  // the row keeps referencing its document
    int32_t pos = db_xml_column_position(ins, c);
    auto *value = static_cast<SE_XmlValue *>(values[pos]);
    if (value && value->doc_id == -1) value->doc_id = edit->doc_ids[c];
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_xml_update_state_finish(DB_StreamRecord *stream, DB_XmlStateEdit *edit, const int16_t *ind,
                               void *const *values) try {
  if (!stream || !edit || !ind || !values) return SE_INVALID_POINTER;
  DB_StreamRecord *upd = edit->update_stream;
  int rc = SE_SUCCESS;
  for (int32_t c = 0; upd && rc == SE_SUCCESS && c < db_xml_column_count(upd); c++) {
    if (edit->doc_ids[c] <= 0) continue;
    rc = db_execute_update_xml(upd, ind, values, c, 1, &edit->doc_ids[c]);
    edit->doc_ids[c] = 0;
  }
  return rc == SE_SUCCESS ? rc : S_sub_failed(stream, upd, rc);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_xml_state_edit_free(DB_XmlStateEdit *edit) try {
  if (!edit) return;
  for (DB_StreamRecord **sub : {&edit->insert_stream, &edit->update_stream}) {
    if (!*sub) continue;
    (*sub)->column_defs = nullptr;  // the caller's
    DB_stream_free(*sub);
    free(*sub);
    *sub = nullptr;
  }
  free(edit->doc_ids);
  edit->doc_ids = nullptr;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
