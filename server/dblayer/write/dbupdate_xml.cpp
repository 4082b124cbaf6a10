// XML documents of update streams: the rows an update reaches are selected
// with their document ids (and, for a feature-table shape value, their
// feature ids) first; then their business columns are updated by ROWID,
// and each XML column's documents are rewritten in place under their ids,
// deleted with their index rows when the column is set NULL, or stored
// under new ids for rows that had none, each such row updated on its own
// with its references and business columns in one UPDATE (a row is never
// reached twice by ROWID: an update may move a row). A feature-table shape
// value rewrites the features of the rows that have one in place (the
// business rows keep their ids); a row without one gets a new feature
// within that one UPDATE. The document and index-row writers are the XML
// subsystem's (db_xml.h), the feature writers dbupdate_feature.cpp's.
// Not here: updates without XML columns (dbupdate_exec.cpp).
//
// Invariants:
//   1. the rows are selected before anything is written, so the where
//      clause is evaluated once, on the rows as they were;
//   2. a host value's document id is lent to the document insert and
//      given back before the next row;
//   3. every statement prepared here is freed before the call returns.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_write.h"
#include "db_xml.h"
#include "qel_log.h"
#include "qel_status.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

constexpr int32_t kBatch = 100;

// The selected rows: blank-padded ROWIDs and, per XML column of the
// handle, the document id of each row (0 for none); with a feature-table
// shape value each row's feature id (0 for none).
struct Rows {
  std::vector<SE_WCHAR> rowids;
  std::vector<std::vector<int32_t>> ids;
  std::vector<int32_t> fids;
  bool features = false;
  int32_t count = 0;
};

// A feature-table shape value among the host's values.
bool S_feature_value(const DB_StreamRecord *s, const int16_t *ind) {
  return S_feature_table_layer(s) && s->shape_position >= 0 && ind[s->shape_position] != 1;
}

// A feature-table shape set NULL: the business column is written.
bool S_feature_null(const DB_StreamRecord *s, const int16_t *ind) {
  return S_feature_table_layer(s) && s->shape_position >= 0 && ind[s->shape_position] == 1;
}

// An XML column of the system's own storage (a native XMLType column is
// written with the business row).
bool S_xml(const DB_StreamRecord *s, int32_t i) {
  return s->column_defs[i].qel_type == DB_COLTYPE_XML && !S_xmltype_column(s, i);
}

// Fetches the rows of the select text into *rows, in arrays of kBatch;
// with row_id, the one row of that id (the text's ":a<count>").
int S_select_rows(DB_StreamRecord *s, const SE_WCHAR *text, int32_t *row_id, Rows *rows) {
  const bool one_row = row_id != nullptr;
  int32_t n = db_xml_column_count(s);
  DB_SDA_DEF sel;
  db_sda_init(s->connection, &sel);
  sel.ndfn_cols = n + 1 + (rows->features ? 1 : 0);
  sel.nbind_cols = one_row ? 1 : s->query.marker_count;
  std::vector<SE_WCHAR> rowids(size_t(kBatch) * kRowIdUnits);
  std::vector<std::vector<int32_t>> ids{size_t(n), std::vector<int32_t>(kBatch)};
  std::vector<std::vector<int16_t>> inds{size_t(n), std::vector<int16_t>(kBatch)};
  std::vector<int32_t> fids(kBatch);
  std::vector<int16_t> fid_inds(kBatch);
  int32_t last = s->column_count - 1;
  int rc = S_prepare_statement(s, &sel, text);
  if (rc != 0) return rc;
  bool failed = db_sda_define_by_pos(&sel, 1, rowids.data(), kRowIdUnits * 2, SQLT_AFC, nullptr,
                                     nullptr, nullptr) != 0;
  for (int32_t c = 0; c < n && !failed; c++)
    failed = db_sda_define_by_pos(&sel, ub4(c + 2), ids[size_t(c)].data(), 4, SQLT_INT,
                                  inds[size_t(c)].data(), nullptr, nullptr) != 0;
  if (!failed && rows->features)
    failed = db_sda_define_by_pos(&sel, ub4(n + 2), fids.data(), 4, SQLT_INT, fid_inds.data(),
                                  nullptr, nullptr) != 0;
  if (!failed && one_row) {
    char name[16];
    snprintf(name, sizeof name, ":a%d", int(last + 1));
    failed = db_sda_bind_by_name(&sel, name, row_id, 4, SQLT_INT, nullptr, nullptr) != 0;
  }
  if (failed) return S_bind_failed(s, &sel, "S_update_xml_rows: OCI Define Error (%d).\n");
  if (!one_row && s->query.marker_count > 0 &&
      (rc = db_stream_set_parameter_values(s, &sel)) != 0) {
    db_sda_free(&sel);
    return rc;
  }
  rows->ids.assign(size_t(n), {});
  for (int32_t seen = 0, status = 0; status == 0;) {
    status = seen == 0 ? db_sda_execute_and_fetch(&sel, kBatch) : db_sda_fetch(&sel, kBatch);
    if (status != 0 && status != DB_ORA_NO_DATA)
      return S_bind_failed(s, &sel, "S_update_xml_rows: OCI Execute/Fetch Error (%d).\n");
    int32_t got = sel.rows_processed - seen;
    seen = sel.rows_processed;
    rows->rowids.insert(rows->rowids.end(), rowids.begin(),
                        rowids.begin() + size_t(got) * kRowIdUnits);
    for (int32_t c = 0; c < n; c++)
      for (int32_t r = 0; r < got; r++)
        rows->ids[size_t(c)].push_back(
            inds[size_t(c)][size_t(r)] == -1 ? 0 : ids[size_t(c)][size_t(r)]);
    for (int32_t r = 0; rows->features && r < got; r++)
      rows->fids.push_back(fid_inds[size_t(r)] == -1 ? 0 : fids[size_t(r)]);
    rows->count += got;
    if (got < kBatch) break;
  }
  db_sda_free(&sel);
  return 0;
}

// The flags that put the XML columns the host sets NULL into the SET
// list; whether the business row needs an UPDATE at all.
bool S_business_flags(const DB_StreamRecord *s, const int16_t *ind, bool one_row,
                      std::vector<int32_t> *flags) {
  flags->assign(size_t(s->column_count), 0);
  bool needed = false;
  int32_t end = one_row ? s->column_count - 1 : s->column_count;
  for (int32_t i = 0; i < end; i++) {
    bool set_null = S_xml(s, i) && ind[i] == 1;
    if (set_null) (*flags)[size_t(i)] = 1;
    // A feature-table shape value is the feature's, not the row's.
    bool feature = i == s->shape_position && S_feature_value(s, ind);
    needed = needed || set_null || (!S_xml(s, i) && !feature);
  }
  return needed;
}

// Whether row r lacks a document for a column the host gives one, or a
// feature for a shape value.
bool S_missing(const DB_StreamRecord *s, const int16_t *ind, const Rows &rows, int32_t r) {
  if (rows.features && rows.fids[size_t(r)] <= 0) return true;
  for (int32_t c = 0; c < int32_t(rows.ids.size()); c++)
    if (ind[db_xml_column_position(s, c)] == 2 && rows.ids[size_t(c)][size_t(r)] <= 0) return true;
  return false;
}

// The business columns of the rows that keep their documents, by ROWID
// in batches (rows that get a new document are updated one by one, with
// their references, by S_new_documents).
int S_update_business_rows(DB_StreamRecord *s, const int16_t *ind, const Rows &rows) {
  std::vector<int32_t> flags;
  if (!S_business_flags(s, ind, false, &flags)) return 0;
  std::vector<SE_WCHAR> rowids;
  for (int32_t r = 0; r < rows.count; r++)
    if (!S_missing(s, ind, rows, r))
      rowids.insert(rowids.end(), &rows.rowids[size_t(r) * kRowIdUnits],
                    &rows.rowids[size_t(r) * kRowIdUnits] + kRowIdUnits);
  int32_t count = int32_t(rowids.size() / kRowIdUnits), prepared_for = 0;
  int rc = 0;
  for (int32_t at = 0; at < count && rc == 0; at += kBatch) {
    int32_t n = count - at < kBatch ? count - at : kBatch;
    rc = S_init_update_table_by_rowid(s, n, &rowids[size_t(at) * kRowIdUnits],
                                      S_feature_null(s, ind) ? 1 : 0, flags.data(),
                                      prepared_for == n ? 1 : 0);
    prepared_for = n;
    if (rc == 0) rc = S_execute_update_table(s);
  }
  db_sda_free(S_update_sda(s));
  s->update.prepared = 0;
  return rc;
}

// Rewrites (host indicator 2) or deletes (1) the existing documents of
// XML column c, kBatch ids at a time.
int S_existing_documents(DB_StreamRecord *s, const int16_t *ind, void *const *values, int32_t c,
                         const std::vector<int32_t> &ids) {
  std::vector<int32_t> existing;
  for (int32_t id : ids)
    if (id > 0) existing.push_back(id);
  int rc = 0;
  int32_t prepared_for = 0;
  for (size_t at = 0; at < existing.size() && rc == 0; at += kBatch) {
    int32_t n =
        int32_t(existing.size() - at < size_t(kBatch) ? existing.size() - at : size_t(kBatch));
    if (n != prepared_for && (rc = db_init_update_xml(s, n, ind)) != 0) return rc;
    prepared_for = n;
    rc = db_execute_update_xml(s, ind, values, c, n, &existing[at]);
  }
  return rc;
}

// Stores the given document of XML column c under a new id and puts the
// id into the row's value slot, which the business UPDATE binds.
int S_store_new_document(DB_StreamRecord *s, const int16_t *ind, void *const *values, int32_t c,
                         int32_t registration_id, std::vector<int32_t> *flags) {
  int32_t pos = db_xml_column_position(s, c);
  auto *value = static_cast<SE_XmlValue *>(values[pos]);
  if (!value) return SE_INVALID_POINTER;
  int32_t id = db_table_get_xml_id_range(s->connection, registration_id, &s->column_defs[pos], 1);
  if (id <= 0) return id < 0 ? id : SE_FAILURE;
  int32_t lent = value->doc_id;
  value->doc_id = id;
  int rc = db_execute_insert_xml(s, ind, values, nullptr, c);
  value->doc_id = lent;
  if (rc != 0) return rc;
  memcpy(s->insert.values[pos], &id, sizeof id);
  s->insert.indicators[pos] = 0;
  (*flags)[size_t(pos)] = 1;
  return 0;
}

// Every row without a document for a column the host gives one (or
// without a feature for a shape value): its new documents stored (and its
// new feature id taken), then the row updated by its ROWID (or, with
// rowid_column, its row id) with its references and business columns, and
// its feature written. new_fids receives the features made.
int S_new_documents(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                    const SE_WCHAR *rowid_column, const Rows &rows,
                    std::vector<int32_t> *new_fids) {
  SE_Registration reg{};
  U16 full = U16(s->table_owner) + u"." + U16(s->table_name);
  int rc = db_registration_get_by_name(s->connection, full.c_str(), &reg);
  if (rc == 0) rc = db_xml_insert_init(s, 0);
  bool features_ready = false;
  for (int32_t r = 0; r < rows.count && rc == 0; r++) {
    if (!S_missing(s, ind, rows, r)) continue;
    std::vector<int32_t> flags;
    bool needed = S_business_flags(s, ind, rowid_column != nullptr, &flags);
    for (int32_t c = 0; c < int32_t(rows.ids.size()) && rc == 0; c++) {
      if (ind[db_xml_column_position(s, c)] != 2 || rows.ids[size_t(c)][size_t(r)] > 0) continue;
      rc = S_store_new_document(s, ind, values, c, reg.registration_id, &flags);
      needed = true;
    }
    // A row without a feature gets one: its id goes with the row's UPDATE.
    int32_t fid = 0;
    const bool feature = rows.features && rows.fids[size_t(r)] <= 0;
    if (rc == 0 && feature) rc = S_new_row_feature(s, &features_ready, &fid);
    if (rc != 0 || !(needed || feature)) continue;
    const int32_t with_shape = feature || S_feature_null(s, ind) ? 1 : 0;
    rc = rowid_column ? S_init_update_table_row(s, rowid_column, with_shape, flags.data())
                      : S_init_update_table_by_rowid(s, 1, &rows.rowids[size_t(r) * kRowIdUnits],
                                                     with_shape, flags.data(), 0);
    if (rc == 0) rc = S_execute_update_table(s);
    if (rc == 0 && feature && (rc = S_write_row_feature(s, fid)) == 0) new_fids->push_back(fid);
  }
  rc = S_finish_row_features(s, features_ready, rc);
  db_sda_free(S_update_sda(s));
  s->update.prepared = 0;
  return rc;
}

}  // namespace

bool S_updates_xml(const DB_StreamRecord *s) {
  for (int32_t i = 0; s->column_defs && i < s->column_count; i++)
    if (S_xml(s, i)) return true;
  return false;
}

int S_update_xml_rows(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                      const SE_WCHAR *rowid_column, int32_t *row_fid) {
  if (row_fid) *row_fid = 0;
  int rc = db_init_insert_update_xml_handle(s, s->table_owner, s->table_name, nullptr);
  if (rc != 0) return rc;
  int32_t n = db_xml_column_count(s), listed = 0;
  for (int32_t i = 0; i < s->column_count; i++) listed += S_xml(s, i) ? 1 : 0;
  if (n != listed || s->xmldb_handle) return SE_NOT_SUPPORTED_FOR_OBJECT;
  Rows rows;
  rows.features = S_feature_value(s, ind);
  SE_WCHAR *text = nullptr;
  if ((rc = S_gen_select_xml_ids_stmt(s, rowid_column, rows.features, &text)) != 0) return rc;
  // The row id as the host gave it (the bind buffer holds its column's
  // Oracle form, a 24-byte number for a 64-bit integer).
  const int32_t last = s->column_count - 1;
  int32_t row_id = ind[last] == 1 ? 0 : S_read_rowid(s->column_defs[last], values[last]);
  rc = S_select_rows(s, text, rowid_column ? &row_id : nullptr, &rows);
  free(text);
  if (rc != 0) return rc;
  if (rows.count == 0) return SE_NO_ROW_UPDATED;
  if (!rowid_column && (rc = S_log_rowlck_update_business_table(s, 0)) != 0) return rc;
  bool one_row_kept = rowid_column && !S_missing(s, ind, rows, 0);
  if (one_row_kept) {
    std::vector<int32_t> flags;
    if (S_business_flags(s, ind, true, &flags) &&
        (rc = S_init_update_table_row(s, rowid_column, S_feature_null(s, ind) ? 1 : 0,
                                      flags.data())) == 0)
      rc = S_execute_update_table(s);
  } else if (!rowid_column) {
    rc = S_update_business_rows(s, ind, rows);
  }
  for (int32_t c = 0; c < n && rc == 0; c++) {
    int16_t given = ind[db_xml_column_position(s, c)];
    if (given == 1 || given == 2) rc = S_existing_documents(s, ind, values, c, rows.ids[size_t(c)]);
  }
  // The features the rows keep take the new shape in place.
  std::vector<int32_t> kept, made;
  for (int32_t fid : rows.fids)
    if (fid > 0) kept.push_back(fid);
  if (rc == 0) rc = S_rewrite_features_by_fid(s, kept);
  if (rc == 0 && !one_row_kept) rc = S_new_documents(s, ind, values, rowid_column, rows, &made);
  if (rc == 0 && row_fid && rowid_column)
    *row_fid = !kept.empty() ? kept[0] : !made.empty() ? made[0] : 0;
  // A layer log takes the feature ids written.
  if (rc == 0 && rows.features && !rowid_column) {
    kept.insert(kept.end(), made.begin(), made.end());
    rc = S_autolog_ids(s, kept.data(), int32_t(kept.size()), nullptr, 0);
  }
  return rc;
}
