// Feature updates of the update streams: the rows of a where clause whose
// feature exists are updated by ROWID in batches of 100 with their feature
// rewritten in place (feature-table storages) or their SDO_GEOMETRY or
// ST_GEOMETRY value set; the rows whose shape column is still NULL get a
// new feature and their reference. The same for one row named by its row
// id. Updates that carry XML columns go through dbupdate_xml.cpp, which
// writes the features of their rows with the two writers at the end.
// Not here: the UPDATE texts and their execution (dbupdate_text.cpp,
// dbupdate_exec.cpp).
//
// Invariants:
//   1. a batch holds at most kBatch rows; the business statement of a batch
//      is prepared for its size and kept while the next batch is as large;
//   2. every statement a call prepares is freed before it returns, except
//      the stream's once-per-stream feature statements.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_write.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

constexpr int32_t kBatch = 100;
constexpr int32_t kFetchedUnits = 24;  // a fetched ROWID and its terminator
constexpr int32_t kNoGridSteps = 0x100000;
constexpr int32_t kNoGridWrite = 0x40100000;

// The fetched rows of one batch and their ROWIDs packed for the binds.
struct Batch {
  std::vector<SE_WCHAR> fetched = std::vector<SE_WCHAR>(kBatch * kFetchedUnits);
  std::vector<SE_WCHAR> feature_fetched = std::vector<SE_WCHAR>(kBatch * kFetchedUnits);
  std::vector<int32_t> fids = std::vector<int32_t>(kBatch);
  std::vector<int16_t> fid_ind = std::vector<int16_t>(kBatch);
  std::vector<SE_WCHAR> rowids = std::vector<SE_WCHAR>(kBatch * kRowIdUnits);
  std::vector<SE_WCHAR> feature_rowids = std::vector<SE_WCHAR>(kBatch * kRowIdUnits);
};

// Blank-padded copies of n fetched ROWIDs.
void S_pack(const std::vector<SE_WCHAR> &from, std::vector<SE_WCHAR> *to, int32_t n) {
  for (int32_t r = 0; r < n; r++) {
    const SE_WCHAR *src = &from[size_t(r) * kFetchedUnits];
    SE_WCHAR *dst = &(*to)[size_t(r) * kRowIdUnits];
    int32_t k = 0;
    for (; k < kRowIdUnits && src[k]; k++) dst[k] = src[k];
    for (; k < kRowIdUnits; k++) dst[k] = u' ';
  }
}

COMPRESSED_FEATURE *S_shape(DB_StreamRecord *s) {
  return static_cast<COMPRESSED_FEATURE *>(s->insert.values[s->shape_position]);
}

bool S_shape_null(const DB_StreamRecord *s) {
  return s->insert.indicators[s->shape_position] == -1;
}

bool S_grid_kept(const DB_StreamRecord *s) {
  return S_feature_table_layer(s) && !(s->layer->eflags & kNoGridSteps);
}

// The log texts of a select of the update rows: its define, its
// execution, its later fetches.
struct SelectTexts {
  const char *define, *execute, *fetch;
};
constexpr SelectTexts kExistingTexts{
    "S_init_select_existing_features_xml: OCI Define Error (%d).\n",
    "S_update_existing_features_xml: OCI Execute/Fetch Error (%d).\n",
    "S_update_existing_features_xml: OCI Fetch Error (%d).\n"};
constexpr SelectTexts kMissingTexts{
    "S_init_select_non_existent_features_xml: OCI Define Error (%d).\n",
    "S_update_non_existent_features: OCI Execute/Fetch Error (%d).\n",
    "S_update_non_existent_features: OCI Fetch Error (%d).\n"};

int S_fail(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message) {
  ErrorVector e = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, message, e.code);
  db_stream_err(s, e);
  return SE_DB_IO_ERROR;
}

// The business table needs no update when the stream's one column is a
// feature-table shape.
bool S_business_needed(const DB_StreamRecord *s) {
  return !(s->column_count == 1 && S_feature_table_layer(s) && s->shape_position == 0);
}

// Prepares, defines and executes a select of the update rows on sel:
// ROWID first, then for feature rows the feature id and its ROWID.
// Failures are logged with texts.
int S_open_select(DB_StreamRecord *s, DB_SDA_DEF *sel, const SE_WCHAR *text, bool features,
                  Batch *b, const SelectTexts &texts) {
  db_sda_init(s->connection, sel);
  sel->ndfn_cols = features ? 3 : 1;
  sel->nbind_cols = S_where_binds(s);
  int rc = db_stream_prepare_stmt(s, sel, text);
  if (rc != 0) return S_write_status(db_sda_oci_error(sel).code);
  if (db_sda_define_by_pos(sel, 1, b->fetched.data(), kFetchedUnits * 2, SQLT_STR, nullptr, nullptr,
                           nullptr) != 0 ||
      (features && (db_sda_define_by_pos(sel, 2, b->fids.data(), 4, SQLT_INT, b->fid_ind.data(),
                                         nullptr, nullptr) != 0 ||
                    db_sda_define_by_pos(sel, 3, b->feature_fetched.data(), kFetchedUnits * 2,
                                         SQLT_STR, nullptr, nullptr, nullptr) != 0)))
    return S_fail(s, sel, texts.define);
  if ((rc = S_bind_where(s, sel)) != 0) return rc;
  if (db_sda_execute_stmt(sel, 0, DB_EXEC_PLAIN) != 0) {
    ErrorVector e = db_sda_oci_error(sel);
    db_stream_err(s, e);
    if (e.code == DB_ORA_INVALID_IDENTIFIER) return SE_ATTR_NOEXIST;
    SES_print_qelerr(db_conn_log(s->connection), 0, texts.execute, e.code);
    return SE_DB_IO_ERROR;
  }
  return 0;
}

// The next batch: *n rows (0 at the end).
int S_next(DB_StreamRecord *s, DB_SDA_DEF *sel, int32_t *seen, int32_t *n, bool *last,
           const SelectTexts &texts) {
  int rc = db_sda_fetch(sel, kBatch);
  if (rc != 0 && rc != DB_ORA_NO_DATA) return S_fail(s, sel, texts.fetch);
  *n = sel->rows_processed - *seen;
  *seen = sel->rows_processed;
  *last = rc == DB_ORA_NO_DATA || *n < kBatch;
  return 0;
}

// One batch of existing rows: the business rows by ROWID, then the shape.
int S_existing_batch(DB_StreamRecord *s, Batch *b, int32_t n, bool features, int32_t *prepared_for,
                     bool first) {
  S_pack(b->fetched, &b->rowids, n);
  bool shape_value = features && s->shape_position >= 0 && !S_shape_null(s);
  int rc = 0;
  if (S_business_needed(s)) {
    int32_t with_shape =
        features && s->shape_position >= 0 &&
        (s->insert.sdo_flag || S_shape_null(s) || (s->layer->eflags & DB_STORAGE_ST_GEOMETRY));
    rc = S_init_update_table_by_rowid(s, n, b->rowids.data(), with_shape, nullptr,
                                      *prepared_for == n ? 1 : 0);
    *prepared_for = n;
    if (rc == 0) rc = S_execute_update_table(s);
    if (rc != 0) return rc;
  }
  if (!shape_value || !S_feature_table_layer(s)) return 0;
  std::vector<int32_t> fids;
  std::vector<SE_WCHAR> frows;
  for (int32_t r = 0; r < n; r++) {
    if (b->fid_ind[size_t(r)] == -1) continue;
    fids.push_back(b->fids[size_t(r)]);
  }
  if (fids.empty()) return 0;
  S_pack(b->feature_fetched, &b->feature_rowids, n);
  for (int32_t r = 0; r < n; r++)
    if (b->fid_ind[size_t(r)] != -1)
      frows.insert(frows.end(), &b->feature_rowids[size_t(r) * kRowIdUnits],
                   &b->feature_rowids[size_t(r) * kRowIdUnits] + kRowIdUnits);
  COMPRESSED_FEATURE *f = S_shape(s);
  rc =
      db_init_update_features(s, first ? 1 : 0, f, int32_t(fids.size()), frows.data(), fids.data());
  s->feature = f;
  if (rc == 0) rc = db_execute_update_features(s, int32_t(fids.size()), fids.data());
  return rc;
}

// The statements of a feature-table layer's feature writers; the one-row
// feature update kept on them is gone with them.
void S_free_feature_statements(DB_StreamRecord *s) {
  if (!S_feature_table_layer(s)) return;
  db_sda_free(&s->main_sda);
  if (S_grid_kept(s)) db_sda_free(&s->work_sda[0]);
  s->update.one_feature_prepared = 0;
}

// The select of the rows whose shape column is NULL, in the order of their
// row ids when the host's registration of the table names a row-id column:
// the rows take their new feature ids in that order, however the table's
// rows lie (the select alone promises no order).
int S_missing_rows_text(DB_StreamRecord *s, U16 *out) {
  SE_WCHAR *text = nullptr;
  int rc = S_gen_select_attr_stmt(s, 1, -1, &text);
  if (rc != 0) return rc;
  *out = text;
  free(text);
  SE_Registration reg{};
  U16 full = U16(s->table_owner) + u"." + U16(s->table_name);
  SE_WCHAR key[DB_COLUMN_NAME_UNITS + 2];
  if (db_registration_get_by_name(s->connection, full.c_str(), &reg) == 0 && reg.rowid_column[0] &&
      db_quote_identifier(reg.rowid_column, key, DB_COLUMN_NAME_UNITS + 2) == 0)
    *out += U16(u" ORDER BY ") + key;
  return 0;
}

int S_add_new_fid(DB_StreamRecord *s, int32_t fid) {
  DB_UpdateRecord &u = s->update;
  if (u.new_fid_count == u.new_fid_capacity) {
    int32_t cap = u.new_fid_capacity ? u.new_fid_capacity * 2 : kBatch;
    void *p = realloc(u.new_fids, size_t(cap) * sizeof(int32_t));
    if (!p) return SE_OUT_OF_MEMORY;
    u.new_fids = static_cast<int32_t *>(p);
    u.new_fid_capacity = cap;
  }
  u.new_fids[u.new_fid_count++] = fid;
  return 0;
}

// One missing row: a new feature id into the shape, the business row
// pointed at it, the feature row written.
int S_missing_row(DB_StreamRecord *s) {
  bool features = S_feature_table_layer(s);
  int32_t fid = 0;
  if (features) {
    fid = db_layer_get_fid_range(s, 1);
    if (fid == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
    if (fid < 0) return fid;
    S_shape(s)->fid = fid;
    int rc = S_add_new_fid(s, fid);
    if (rc != 0) return rc;
  }
  int rc = S_execute_update_table(s);
  if (rc != 0 || !features) return rc;
  s->feature = S_shape(s);
  return db_execute_insert_feature(s, &fid);
}

}  // namespace

int S_update_existing_features_xml(DB_StreamRecord *s, const int16_t *, int32_t with_features) {
  bool features = with_features && S_feature_table_layer(s);
  SE_WCHAR *text = nullptr;
  int rc = S_gen_select_attr_ftr_xml_stmt(s, with_features, &text);
  if (rc != 0) return rc;
  Batch b;
  DB_SDA_DEF sel;
  rc = S_open_select(s, &sel, text, features, &b, kExistingTexts);
  free(text);
  int32_t seen = 0, n = 0, prepared_for = 0;
  bool last = false, first = true;
  while (rc == 0 && !last) {
    if ((rc = S_next(s, &sel, &seen, &n, &last, kExistingTexts)) != 0 || n == 0) break;
    if (first && (rc = S_log_rowlck_existing_features(s)) != 0) break;
    rc = S_existing_batch(s, &b, n, with_features != 0, &prepared_for, first);
    first = false;
  }
  db_sda_free(&sel);
  if (rc == 0 && seen == 0) rc = SE_NO_ROW_UPDATED;
  bool shape_value = features && s->shape_position >= 0 && !S_shape_null(s);
  if (rc == 0 && shape_value && S_grid_kept(s)) rc = db_execute_insert_spix(s);
  db_sda_free(S_update_sda(s));
  s->update.prepared = 0;
  if (shape_value) S_free_feature_statements(s);
  return rc;
}

int S_update_non_existent_features_xml(DB_StreamRecord *s, const int16_t *, int32_t with_features,
                                       int32_t) {
  if (!with_features || !s->layer || s->shape_position < 0) return SE_NO_ROW_UPDATED;
  U16 plain;
  int rc = S_missing_rows_text(s, &plain);
  if (rc != 0) return rc;
  Batch b;
  DB_SDA_DEF sel;
  rc = S_open_select(s, &sel, plain.c_str(), false, &b, kMissingTexts);
  int join = 0;
  if (rc == SE_ATTR_NOEXIST && S_feature_table_layer(s) && s->layer->layer_id != 0) {
    // A where clause over the feature table's columns: the join form,
    // which no row without a feature can satisfy.
    db_sda_free(&sel);
    SE_WCHAR *text = nullptr;
    if ((rc = S_gen_select_attr_join_stmt(s, &text)) != 0) return rc;
    rc = S_open_select(s, &sel, text, false, &b, kMissingTexts);
    free(text);
    join = 1;
  }
  s->update.new_fid_count = 0;
  bool features = S_feature_table_layer(s);
  int32_t seen = 0, n = 0;
  bool last = false, ready = false;
  while (rc == 0 && !last) {
    if ((rc = S_next(s, &sel, &seen, &n, &last, kMissingTexts)) != 0 || n == 0) break;
    if (!ready) {
      if ((rc = S_log_rowlck_non_existing_features(s, join)) != 0) break;
      SE_WCHAR one[kRowIdUnits];
      std::fill(one, one + kRowIdUnits, u' ');
      rc = S_init_update_table_by_rowid(s, 1, one, 1, nullptr, 1);
      if (rc == 0 && features) rc = db_init_insert_feature(s);
      if (rc == 0 && features)
        rc = db_bind_insert_update_feature(s, int16_t(s->shape_position), S_shape(s), 1);
      if (rc != 0) break;
      ready = true;
    }
    S_pack(b.fetched, &b.rowids, n);
    DB_SDA_DEF *sda = S_update_sda(s);
    for (int32_t r = 0; r < n && rc == 0; r++) {
      SE_WCHAR *rowid = &b.rowids[size_t(r) * kRowIdUnits];
      if (db_sda_bind_by_name(sda, ":row1", rowid, kRowIdUnits * 2, SQLT_CHR, nullptr, nullptr) !=
          0)
        rc = S_fail(s, sda, "S_init_update_table_by_rowid OCI Bind Error (%d).\n");
      else
        rc = S_missing_row(s);
    }
  }
  db_sda_free(&sel);
  db_sda_free(S_update_sda(s));
  s->update.prepared = 0;
  if (rc == 0 && seen == 0) rc = SE_NO_ROW_UPDATED;
  if (rc == 0 && features && S_grid_kept(s) && !(s->layer->eflags & kNoGridWrite))
    rc = db_execute_insert_spix(s);
  if (features) S_free_feature_statements(s);
  if (rc == 0 && s->autolog_on && s->update.new_fid_count > 0)
    rc = S_autolog_ids(s, s->update.new_fids, s->update.new_fid_count, nullptr, 0);
  return rc;
}

int S_update_non_existent_features(DB_StreamRecord *s) {
  return S_update_non_existent_features_xml(s, nullptr, 1, -1);
}

int S_update_row_existing_feature(DB_StreamRecord *s, const SE_WCHAR *rowid_column) {
  COMPRESSED_FEATURE *f = S_shape(s);
  int rc = 0;
  bool only_shape = s->column_count == 2 && s->shape_position == 0;
  if (!only_shape) {
    rc = S_init_update_table_row(s, rowid_column, 1, nullptr);
    if (rc == 0) rc = S_execute_update_table(s);
    if (rc != 0) return rc;
  }
  return S_rewrite_features_by_fid(s, {f->fid});
}

int S_update_row_non_existent_feature(DB_StreamRecord *s, const SE_WCHAR *rowid_column,
                                      int32_t *fid) {
  COMPRESSED_FEATURE *f = S_shape(s);
  *fid = db_layer_get_fid_range(s, 1);
  if (*fid == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
  if (*fid < 0) return *fid;
  f->fid = *fid;
  int rc = S_init_update_table_row(s, rowid_column, 1, nullptr);
  if (rc != 0) return rc;
  DB_UpdateRecord &u = s->update;
  if (!u.row_feature_prepared) {
    if ((rc = db_init_insert_row_feature(s)) != 0) return rc;
    u.row_feature_prepared = 1;
  }
  rc = db_bind_insert_update_row_feature(s, int16_t(s->shape_position), f, 1);
  s->feature = f;
  if (rc == 0) rc = db_execute_insert_row_feature(s, fid);
  if (rc == 0) rc = S_execute_update_table(s);
  if (rc != 0) u.row_feature_prepared = 0;
  return rc;
}

int S_rewrite_features_by_fid(DB_StreamRecord *s, const std::vector<int32_t> &fids) {
  if (!S_feature_table_layer(s) || fids.empty()) return 0;
  COMPRESSED_FEATURE *f = S_shape(s);
  DB_UpdateRecord &u = s->update;
  u.row_fid = fids[0];
  int rc = u.one_feature_prepared ? 0 : db_init_update_one_feature(s, f, &u.row_fid);
  u.one_feature_prepared = rc == 0;
  s->feature = f;
  for (size_t i = 0; rc == 0 && i < fids.size(); i++) {
    u.row_fid = f->fid = fids[i];
    rc = db_execute_update_features(s, 1, &u.row_fid);
  }
  if (rc == 0 && !(s->layer->eflags & kNoGridWrite) && S_grid_kept(s))
    rc = db_execute_insert_spix(s);
  if (rc != 0) S_free_feature_statements(s);
  return rc;
}

int S_rewrite_features(DB_StreamRecord *s, const std::vector<int32_t> &fids) {
  if (!S_feature_table_layer(s) || fids.empty()) return 0;
  DB_ConnectionRecord *c = s->connection;
  if (!c->numtab_tdo) return S_rewrite_features_by_fid(s, fids);
  // The features' ROWIDs, the ids bound as one collection.
  dbwrite::U16 text;
  int rc = S_gen_select_ftr_rowid_stmt(s, &text);
  void *collection = nullptr;
  if (rc == 0) rc = db_oci_new_object(c, c->numtab_tdo, OCI_TYPECODE_VARRAY, &collection);
  if (rc != 0) return rc;
  Batch b;
  std::vector<SE_WCHAR> rowids;
  DB_SDA_DEF sel;
  db_sda_init(c, &sel);
  sel.nbind_cols = 1;
  sel.ndfn_cols = 1;
  rc = db_oci_collection_append_int_array(c, fids.data(), int32_t(fids.size()),
                                          static_cast<OCIColl *>(collection));
  if (rc == 0 && db_stream_prepare_stmt(s, &sel, text.c_str()) != 0)
    rc = S_fail(s, &sel, "S_init_select_feature_rowids: OCI Prepare Error (%d).\n");
  if (rc == 0 && db_sda_bind_object_by_name(&sel, ":numtab", c->numtab_tdo, &collection, SQLT_NTY,
                                            nullptr) != 0)
    rc = S_fail(s, &sel, "S_init_select_existing_features: OCI Bind Error.\n");
  if (rc == 0 && db_sda_define_by_pos(&sel, 1, b.fetched.data(), kFetchedUnits * 2, SQLT_STR,
                                      nullptr, nullptr, nullptr) != 0)
    rc = S_fail(s, &sel, "S_init_select_feature_rowids: OCI Define Error (%d).\n");
  for (int32_t seen = 0, status = 0; rc == 0 && status == 0;) {
    status = seen == 0 ? db_sda_execute_and_fetch(&sel, kBatch) : db_sda_fetch(&sel, kBatch);
    if (status != 0 && status != DB_ORA_NO_DATA) {
      rc = S_fail(s, &sel, "S_update_existing_features_xml: OCI Execute/Fetch Error (%d).\n");
      break;
    }
    int32_t got = sel.rows_processed - seen;
    seen = sel.rows_processed;
    S_pack(b.fetched, &b.rowids, got);
    rowids.insert(rowids.end(), b.rowids.begin(), b.rowids.begin() + size_t(got) * kRowIdUnits);
    if (got < kBatch) break;
  }
  db_sda_free(&sel);
  db_oci_free_object(c, collection);
  if (rc != 0) return rc;
  // A feature gone since the rows were read: one at a time, by id.
  if (rowids.size() != fids.size() * kRowIdUnits) return S_rewrite_features_by_fid(s, fids);
  COMPRESSED_FEATURE *f = S_shape(s);
  const int32_t count = int32_t(fids.size());
  for (int32_t at = 0; rc == 0 && at < count; at += kBatch) {
    const int32_t n = count - at < kBatch ? count - at : kBatch;
    rc = db_init_update_features(s, at == 0 ? 1 : 0, f, n, &rowids[size_t(at) * kRowIdUnits],
                                 &fids[size_t(at)]);
    s->feature = f;
    if (rc == 0) rc = db_execute_update_features(s, n, &fids[size_t(at)]);
  }
  if (rc == 0 && S_grid_kept(s) && !(s->layer->eflags & kNoGridWrite))
    rc = db_execute_insert_spix(s);
  S_free_feature_statements(s);
  return rc;
}

int S_new_row_feature(DB_StreamRecord *s, bool *ready, int32_t *fid) {
  *fid = 0;
  if (!*ready) {
    // The feature insert takes the statements a kept one-row feature
    // update was prepared on.
    s->update.one_feature_prepared = 0;
    int rc = db_init_insert_feature(s);
    if (rc == 0) rc = db_bind_insert_update_feature(s, int16_t(s->shape_position), S_shape(s), 1);
    if (rc != 0) return rc;
    *ready = true;
  }
  int32_t id = db_layer_get_fid_range(s, 1);
  if (id == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
  if (id < 0) return id;
  S_shape(s)->fid = *fid = id;
  return 0;
}

int S_write_row_feature(DB_StreamRecord *s, int32_t fid) {
  s->feature = S_shape(s);
  return db_execute_insert_feature(s, &fid);
}

int S_finish_row_features(DB_StreamRecord *s, bool ready, int rc) {
  if (!ready) return rc;
  if (rc == 0 && S_grid_kept(s) && !(s->layer->eflags & kNoGridWrite))
    rc = db_execute_insert_spix(s);
  S_free_feature_statements(s);
  return rc;
}
