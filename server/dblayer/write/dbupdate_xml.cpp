// XML documents of update streams: the rows an update reaches are selected
// with their document ids (for a feature-table shape value, those whose
// feature exists, with its id; the one row of a row-id update by the
// stream's id lookup), 100 a fetch, and each batch is written before the
// next is fetched: the rows that keep their documents and features are
// updated (S_update_existing_xml) and those that lack one get it
// (S_update_non_existent_xml): the business columns updated by ROWID,
// and each XML column's documents are rewritten in place under their ids,
// deleted with their index rows when the column is set NULL, or stored
// under new ids for rows that had none, each such row updated on its own
// with its references and business columns in one UPDATE (a row is never
// reached twice by ROWID: an update may move a row). A feature-table shape
// value rewrites the features of the rows that have one in place (the
// business rows keep their ids); a row without one gets a new feature
// within that one UPDATE; the rows whose shape column is NULL come last,
// from a select of their own, 100 a fetch, each batch written before the
// next is fetched. The document and index-row writers are the XML
// subsystem's (db_xml.h), the feature writers dbupdate_feature.cpp's.
// Not here: updates without XML columns (dbupdate_exec.cpp).
//
// Invariants:
//   1. the where clause is evaluated once, on the rows as they were: each
//      select, open while its batches are written, reads the rows as they
//      were when it was executed, and the rows whose shape column is NULL
//      are not among those of the first select;
//   2. a host value's document id is lent to the document insert and
//      given back before the next row;
//   3. every statement prepared here is freed before the call returns.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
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
// shape value each row's feature id (0 for none). For a table with a row-id
// column (keyed) the select lists the row id too, by which it orders them.
struct Rows {
  std::vector<SE_WCHAR> rowids;
  std::vector<std::vector<int32_t>> ids;
  std::vector<int32_t> fids;
  bool features = false;
  bool keyed = false;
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

// The with-shape flag of a business UPDATE: a feature-table shape set NULL
// (the reference column is written), and an SDO_GEOMETRY or ST_GEOMETRY
// shape, whose value is the row's own.
int32_t S_with_shape(const DB_StreamRecord *s, const int16_t *ind) {
  const bool typed = s->layer && s->shape_position >= 0 && !S_feature_table_layer(s);
  return typed || S_feature_null(s, ind) ? 1 : 0;
}

// An XML column of the system's own storage (a native XMLType column is
// written with the business row).
bool S_xml(const DB_StreamRecord *s, int32_t i) {
  return s->column_defs[i].qel_type == DB_COLTYPE_XML && !S_xmltype_column(s, i);
}

// Fetches the rows of a select text of the update (its list: the document
// id of each XML column of the handle, the ROWID, with with_fid the
// feature id, for keyed rows the row id) and adds them to *rows, kBatch a
// fetch; without with_fid a row's feature id is 0 (none). -38 when the
// text names a column the table lacks (a where clause over the feature
// table's columns). Failures are logged as the select of the rows whose
// shape column is NULL (null_shapes) or as that of the existing rows.
// With each, every fetched batch is handed to it and then let go before
// the next fetch; its failure ends the select.
int S_select_rows(DB_StreamRecord *s, const SE_WCHAR *text, bool with_fid, bool null_shapes,
                  Rows *rows, const std::function<int(Rows *)> &each = nullptr) {
  int32_t n = db_xml_column_count(s);
  DB_SDA_DEF sel;
  db_sda_init(s->connection, &sel);
  const int32_t key_position = n + 2 + (with_fid ? 1 : 0);
  sel.ndfn_cols = key_position - 1 + (rows->keyed ? 1 : 0);
  sel.nbind_cols = S_where_binds(s);
  std::vector<SE_WCHAR> rowids(size_t(kBatch) * kRowIdUnits);
  std::vector<std::vector<int32_t>> ids{size_t(n), std::vector<int32_t>(kBatch)};
  std::vector<std::vector<int16_t>> inds{size_t(n), std::vector<int16_t>(kBatch)};
  std::vector<int32_t> fids(kBatch);
  std::vector<int16_t> fid_inds(kBatch);
  std::vector<int64_t> keys(kBatch);
  std::vector<int16_t> key_inds(kBatch);
  if (db_stream_prepare_stmt(s, &sel, text) != 0) {
    ErrorVector e = db_sda_oci_error(&sel);
    db_stream_err(s, e);
    db_sda_free(&sel);
    return S_write_status(e.code);
  }
  bool failed = false;
  for (int32_t c = 0; c < n && !failed; c++)
    failed = db_sda_define_by_pos(&sel, ub4(c + 1), ids[size_t(c)].data(), 4, SQLT_INT,
                                  inds[size_t(c)].data(), nullptr, nullptr) != 0;
  if (!failed)
    failed = db_sda_define_by_pos(&sel, ub4(n + 1), rowids.data(), kRowIdUnits * 2, SQLT_AFC,
                                  nullptr, nullptr, nullptr) != 0;
  if (!failed && with_fid)
    failed = db_sda_define_by_pos(&sel, ub4(n + 2), fids.data(), 4, SQLT_INT, fid_inds.data(),
                                  nullptr, nullptr) != 0;
  if (!failed && rows->keyed)
    failed = db_sda_define_by_pos(&sel, ub4(key_position), keys.data(), 8, SQLT_INT,
                                  key_inds.data(), nullptr, nullptr) != 0;
  if (failed)
    return S_bind_failed(s, &sel,
                         null_shapes
                             ? "S_init_select_non_existent_features_xml: OCI Define Error (%d).\n"
                             : "S_init_select_existing_features_xml: OCI Define Error (%d).\n");
  int rc = 0;
  if ((rc = S_bind_where(s, &sel)) != 0) {
    db_sda_free(&sel);
    return rc;
  }
  if (rows->ids.size() != size_t(n)) rows->ids.assign(size_t(n), {});
  for (int32_t seen = 0, status = 0; status == 0;) {
    status = seen == 0 ? db_sda_execute_and_fetch(&sel, kBatch) : db_sda_fetch(&sel, kBatch);
    if (status != 0 && status != DB_ORA_NO_DATA) {
      if (db_sda_oci_error(&sel).code == DB_ORA_INVALID_IDENTIFIER) {
        db_stream_err(s, db_sda_oci_error(&sel));
        db_sda_free(&sel);
        return SE_ATTR_NOEXIST;
      }
      if (!null_shapes)
        return S_bind_failed(s, &sel,
                             seen == 0
                                 ? "S_update_existing_features_xml: OCI Execute/Fetch Error (%d).\n"
                                 : "S_update_existing_features_xml: OCI Fetch Error (%d).\n");
      return S_bind_failed(s, &sel,
                           seen == 0
                               ? "S_update_non_existent_features: OCI Execute/Fetch Error (%d).\n"
                               : "S_update_non_existent_features: OCI Fetch Error (%d).\n");
    }
    int32_t got = sel.rows_processed - seen;
    seen = sel.rows_processed;
    rows->rowids.insert(rows->rowids.end(), rowids.begin(),
                        rowids.begin() + size_t(got) * kRowIdUnits);
    for (int32_t c = 0; c < n; c++)
      for (int32_t r = 0; r < got; r++)
        rows->ids[size_t(c)].push_back(
            inds[size_t(c)][size_t(r)] == -1 ? 0 : ids[size_t(c)][size_t(r)]);
    for (int32_t r = 0; rows->features && r < got; r++)
      rows->fids.push_back(!with_fid || fid_inds[size_t(r)] == -1 ? 0 : fids[size_t(r)]);
    rows->count += got;
    if (each && got > 0) {
      if ((rc = each(rows)) != 0) break;
      rows->rowids.clear();
      for (std::vector<int32_t> &column : rows->ids) column.clear();
      rows->fids.clear();
      rows->count = 0;
    }
    if (got < kBatch) break;
  }
  db_sda_free(&sel);
  return rc;
}

// Whether the host's registration of the stream's table (into *reg) names
// a row-id column.
bool S_keyed(DB_StreamRecord *s, SE_Registration *reg) {
  U16 full = U16(s->table_owner) + u"." + U16(s->table_name);
  return db_registration_get_by_name(s->connection, full.c_str(), reg) == 0 &&
         reg->rowid_column[0] != 0;
}

// A select text of the rows, ordered by the row id (named as the select
// list names it) when there is one: the rows that get new documents or
// features take their ids in that order, however the table's rows lie (the
// select alone promises none, and a DISTINCT list may come hashed). A row
// without a row id comes after those with one.
U16 S_ordered(const DB_StreamRecord *s, SE_WCHAR *text, const SE_WCHAR *key) {
  U16 sql = text;
  free(text);
  if (key) sql += u" ORDER BY " + U16(s->layer ? s->layer->table_name : s->table_name) + u"." + key;
  return sql;
}

// The rows of the where clause with their documents' ids: all of them, or
// for a feature-table shape value those whose feature exists (with its
// id); in the order of their row ids when the table has a row-id column,
// handed to each kBatch at a time as they are fetched; *count receives how
// many there were. The rows whose shape column is NULL are
// S_null_shape_rows'.
int S_where_rows(DB_StreamRecord *s, bool features, const std::function<int(Rows *)> &each,
                 int32_t *count) {
  *count = 0;
  Rows rows;
  rows.features = features;
  SE_Registration reg{};
  rows.keyed = S_keyed(s, &reg);
  const SE_WCHAR *key = rows.keyed ? reg.rowid_column : nullptr;
  SE_WCHAR *text = nullptr;
  int rc = S_gen_select_attr_ftr_xml_stmt(s, features ? 1 : 0, &text, key);
  if (rc != 0) return rc;
  const U16 sql = S_ordered(s, text, key);
  return S_select_rows(s, sql.c_str(), features, false, &rows, [&](Rows *batch) {
    *count += batch->count;
    return each(batch);
  });
}

// The rows of the where clause whose shape column is NULL (for a
// feature-table shape value), in the order of their row ids when the table
// has a row-id column, handed to each kBatch at a time as they are
// fetched; *count receives how many there were. A where clause over the
// feature table's columns finds none: such rows have no feature to
// satisfy it.
int S_null_shape_rows(DB_StreamRecord *s, const std::function<int(Rows *)> &each, int32_t *count) {
  *count = 0;
  Rows rows;
  rows.features = true;
  SE_Registration reg{};
  rows.keyed = S_keyed(s, &reg);
  const SE_WCHAR *key = rows.keyed ? reg.rowid_column : nullptr;
  SE_WCHAR *text = nullptr;
  int rc = S_gen_select_attr_stmt(s, 1, -1, &text, key);
  if (rc != 0) return rc;
  const U16 sql = S_ordered(s, text, key);
  rc = S_select_rows(s, sql.c_str(), false, true, &rows, [&](Rows *batch) {
    *count += batch->count;
    return each(batch);
  });
  if (rc == SE_ATTR_NOEXIST) {
    DB_stream_clear_xerr(s);
    rc = 0;
  }
  return rc;
}

// The one row whose row id is the last value: its feature id and its
// documents' ids; -1005 when no row has that id.
int S_row_by_id(DB_StreamRecord *s, const SE_WCHAR *rowid_column, int32_t row_id, Rows *rows) {
  const int32_t n = db_xml_column_count(s);
  std::vector<int32_t> ids(static_cast<size_t>(n));
  int32_t fid = 0;
  int rc = S_get_fid_xmlid_by_rowid(s, rowid_column, &row_id, &fid, ids.data());
  if (rc != 0) return rc;
  rows->ids.assign(size_t(n), {});
  for (int32_t c = 0; c < n; c++) rows->ids[size_t(c)].push_back(ids[size_t(c)]);
  if (rows->features) rows->fids.push_back(fid);
  rows->rowids.assign(kRowIdUnits, u' ');
  rows->count = 1;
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
    rc = S_init_update_table_by_rowid(s, n, &rowids[size_t(at) * kRowIdUnits], S_with_shape(s, ind),
                                      flags.data(), prepared_for == n ? 1 : 0);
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
    const int32_t with_shape = feature ? 1 : S_with_shape(s, ind);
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

namespace {

// A handle another operation left on the stream (a row's document ids
// make one of every XML column of the table, a delete empties it) goes:
// the update's handle holds the stream's own-storage columns, each at its
// place among them.
void S_drop_foreign_handle(DB_StreamRecord *s) {
  if (!s->xml_handle) return;
  int32_t own = 0;
  for (int32_t i = 0; i < s->column_count; i++) own += S_xml(s, i) ? 1 : 0;
  bool fits = db_xml_column_count(s) == own;
  for (int32_t c = 0; fits && c < own; c++) fits = db_xml_column_position(s, c) >= 0;
  if (fits) return;
  db_free_xml_handle(s->connection, s->xml_handle);
  free(s->xml_handle);
  s->xml_handle = nullptr;
}

}  // namespace

bool S_updates_xml(const DB_StreamRecord *s) {
  for (int32_t i = 0; s->column_defs && i < s->column_count; i++)
    if (S_xml(s, i)) return true;
  return false;
}

namespace {

// The rows that keep their documents and features: their business columns
// (by ROWID in batches, or the one row by its row id), their documents
// rewritten in place or deleted, their features rewritten in place; the
// feature ids rewritten are added to kept.
int S_update_existing_xml(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                          const SE_WCHAR *rowid_column, const Rows &rows,
                          std::vector<int32_t> *kept) {
  int rc = 0;
  if (rowid_column && !S_missing(s, ind, rows, 0)) {
    std::vector<int32_t> flags;
    if (S_business_flags(s, ind, true, &flags) &&
        (rc = S_init_update_table_row(s, rowid_column, S_with_shape(s, ind), flags.data())) == 0)
      rc = S_execute_update_table(s);
  } else if (!rowid_column) {
    rc = S_update_business_rows(s, ind, rows);
  }
  const int32_t n = int32_t(rows.ids.size());
  for (int32_t c = 0; c < n && rc == 0; c++) {
    int16_t given = ind[db_xml_column_position(s, c)];
    if (given == 1 || given == 2) rc = S_existing_documents(s, ind, values, c, rows.ids[size_t(c)]);
  }
  // The features the rows keep take the new shape in place.
  std::vector<int32_t> fids;
  for (int32_t fid : rows.fids)
    if (fid > 0) fids.push_back(fid);
  if (rc != 0 || fids.empty()) return rc;
  rc = rowid_column ? S_rewrite_features_by_fid(s, fids) : S_rewrite_features(s, fids);
  if (rc == 0) kept->insert(kept->end(), fids.begin(), fids.end());
  return rc;
}

// The rows that lack a document the host gives or a feature for a shape
// value: each gets them and its references (S_new_documents); made
// receives the feature ids made.
int S_update_non_existent_xml(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                              const SE_WCHAR *rowid_column, const Rows &rows,
                              std::vector<int32_t> *made) {
  if (rowid_column && !S_missing(s, ind, rows, 0)) return 0;
  return S_new_documents(s, ind, values, rowid_column, rows, made);
}

// One batch of rows whose shape column is NULL: their documents rewritten
// in place or deleted, then each row given its feature, the documents it
// lacks and its references (S_new_documents); made receives the feature
// ids made.
int S_null_shape_batch(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                       const Rows &rows, std::vector<int32_t> *made) {
  int rc = 0;
  for (int32_t c = 0; c < int32_t(rows.ids.size()) && rc == 0; c++) {
    int16_t given = ind[db_xml_column_position(s, c)];
    if (given == 1 || given == 2) rc = S_existing_documents(s, ind, values, c, rows.ids[size_t(c)]);
  }
  return rc != 0 ? rc : S_new_documents(s, ind, values, nullptr, rows, made);
}

}  // namespace

int S_update_xml_rows(DB_StreamRecord *s, const int16_t *ind, void *const *values,
                      const SE_WCHAR *rowid_column, int32_t *row_fid) {
  if (row_fid) *row_fid = 0;
  S_drop_foreign_handle(s);
  int rc = db_init_insert_update_xml_handle(s, s->table_owner, s->table_name, nullptr);
  if (rc != 0) return rc;
  const bool features = S_feature_value(s, ind);
  // The where clause's rows are logged and locked once, before the first
  // write.
  bool logged = rowid_column != nullptr;
  auto log_once = [&]() {
    if (logged) return 0;
    logged = true;
    return S_log_rowlck_update_business_table(s, 0);
  };
  std::vector<int32_t> kept, made;
  auto write = [&](const Rows &rows) {
    int brc = log_once();
    if (brc == 0) brc = S_update_existing_xml(s, ind, values, rowid_column, rows, &kept);
    if (brc == 0) brc = S_update_non_existent_xml(s, ind, values, rowid_column, rows, &made);
    return brc;
  };
  int32_t found = 0;
  if (rowid_column) {
    // The row id as the host gave it (the bind buffer holds its column's
    // Oracle form, a 24-byte number for a 64-bit integer).
    Rows rows;
    rows.features = features;
    const int32_t last = s->column_count - 1;
    int32_t row_id = ind[last] == 1 ? 0 : S_read_rowid(s->column_defs[last], values[last]);
    rc = S_row_by_id(s, rowid_column, row_id, &rows);
    if (rc != 0) return rc;
    found = rows.count;
    rc = write(rows);
  } else {
    // Each batch written as it comes.
    rc = S_where_rows(
        s, features, [&](Rows *batch) { return write(*batch); }, &found);
  }
  // The rows whose shape column is NULL, each batch written as it comes.
  int32_t null_rows = 0;
  if (rc == 0 && features && !rowid_column)
    rc = S_null_shape_rows(
        s,
        [&](Rows *batch) {
          int brc = log_once();
          return brc != 0 ? brc : S_null_shape_batch(s, ind, values, *batch, &made);
        },
        &null_rows);
  if (rc == 0 && found + null_rows == 0) return SE_NO_ROW_UPDATED;
  if (rc == 0 && row_fid && rowid_column)
    *row_fid = !kept.empty() ? kept[0] : !made.empty() ? made[0] : 0;
  // A layer log takes the feature ids written.
  if (rc == 0 && features && !rowid_column) {
    kept.insert(kept.end(), made.begin(), made.end());
    rc = S_autolog_ids(s, kept.data(), int32_t(kept.size()), nullptr, 0);
  }
  return rc;
}
