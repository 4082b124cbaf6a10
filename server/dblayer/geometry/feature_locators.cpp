// The points of OGCWKB feature rows written through LOB locators: the
// INSERT (or the UPDATE) puts EMPTY_BLOB() into points and returns each
// row's ROWID through the dynamic-bind callbacks of ":row_id", as the list
// UPDATE returns those of the rows it changed (update mode). The
// locators of those rows are then selected by ROWID with a row lock, in
// fid order, and each row's WKB is written through its own. The feature rows' INSERT
// and UPDATE texts and their order of work are feature_rows.cpp,
// feature_buffer.cpp and feature_updates.cpp.
//
// Invariants:
//   1. The returned-ROWID arrays live in the INSERT's descriptor (its ret_*
//      fields) and grow to the largest capacity asked; each execution's
//      first callback re-arms them.
//   2. The locator statement stays prepared in the stream's LOB record for
//      as many ROWIDs as it was prepared with; a call for more prepares it
//      again. Surplus placeholders are bound NULL.
//   3. Update mode (update_row_count not 0) asks for DB_UPDATE_MAX_ROWS
//      placeholders, as many as a list update may name. Its ROWIDs are the
//      ones the UPDATE returned, not the caller's list: a row's ROWID on
//      the server changes when the row is updated.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "feature_internal.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr ub4 kRowidBytes = 36;  // 18 UTF-16 characters
constexpr int32_t kRowidUnits = 18;
constexpr int32_t kUpdateRows = DB_UPDATE_MAX_ROWS;
constexpr int32_t kMaxInsertRows = 250;

// The returned-ROWID arrays of sda for `capacity` executions.
int S_arm_returned(DB_SDA_DEF *sda, int32_t capacity) {
  if (sda->ret_count >= capacity && sda->ret_values) return 0;
  for (int32_t i = 0; i < sda->ret_count; i++) {
    free(sda->ret_indicators[i]);
    free(sda->ret_rcodes[i]);
    free(sda->ret_lengths[i]);
    free(sda->ret_values[i]);
  }
  free(sda->ret_indicators);
  free(sda->ret_rcodes);
  free(sda->ret_lengths);
  free(sda->ret_values);
  sda->ret_count = 0;
  size_t n = size_t(capacity);
  sda->ret_indicators = static_cast<sb2 **>(calloc(n, sizeof(sb2 *)));
  sda->ret_rcodes = static_cast<ub2 **>(calloc(n, sizeof(ub2 *)));
  sda->ret_lengths = static_cast<ub4 **>(calloc(n, sizeof(ub4 *)));
  sda->ret_values = static_cast<void **>(calloc(n, sizeof(void *)));
  if (!sda->ret_indicators || !sda->ret_rcodes || !sda->ret_lengths || !sda->ret_values)
    return SE_OUT_OF_MEMORY;
  for (size_t i = 0; i < n; i++) {
    sda->ret_count = int32_t(i + 1);
    sda->ret_indicators[i] = static_cast<sb2 *>(calloc(1, sizeof(sb2)));
    sda->ret_rcodes[i] = static_cast<ub2 *>(calloc(1, sizeof(ub2)));
    sda->ret_lengths[i] = static_cast<ub4 *>(calloc(1, sizeof(ub4)));
    sda->ret_values[i] = calloc(DB_LOB_ROW_TEXT_UNITS, sizeof(SE_WCHAR));
    if (!sda->ret_indicators[i] || !sda->ret_rcodes[i] || !sda->ret_lengths[i] ||
        !sda->ret_values[i])
      return SE_OUT_OF_MEMORY;
  }
  return 0;
}

sb4 S_cbf_LOBRowid_data_in(void *, OCIBind *, ub4, ub4, void **bufpp, ub4 *alenp, ub1 *piecep,
                           void **indpp) {
  *bufpp = nullptr;
  *alenp = 0;
  *indpp = nullptr;
  *piecep = OCI_ONE_PIECE;
  return OCI_CONTINUE;
}

// OCI hands each execution iteration's ROWID to the iteration's slot, or
// the ROWIDs of the rows one UPDATE changed to the slots by their index.
sb4 S_cbf_LOBRowid_data_out(void *ctx, OCIBind *, ub4 iter, ub4 index, void **bufpp, ub4 **alenpp,
                            ub1 *piecep, void **indpp, ub2 **rcodepp) {
  auto *sda = static_cast<DB_SDA_DEF *>(ctx);
  if (iter == 0 && index == 0 && S_arm_returned(sda, sda->ret_capacity) != 0)
    return SE_OUT_OF_MEMORY;
  ub4 slot = iter + index;
  if (int32_t(slot) >= sda->ret_count) return SE_OUT_OF_MEMORY;
  *sda->ret_lengths[slot] = kRowidBytes;
  *sda->ret_indicators[slot] = 0;
  *sda->ret_rcodes[slot] = 0;
  memset(sda->ret_values[slot], 0, DB_LOB_ROW_TEXT_UNITS * sizeof(SE_WCHAR));
  *bufpp = sda->ret_values[slot];
  *alenpp = sda->ret_lengths[slot];
  *piecep = OCI_ONE_PIECE;
  *indpp = sda->ret_indicators[slot];
  *rcodepp = sda->ret_rcodes[slot];
  return OCI_CONTINUE;
}

int S_locator_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, int code) {
  SES_print_qelerr(db_conn_log(s->connection), 0, "db_LOB_get_feat_descriptors OCI Error (%d)\n",
                   code);
  db_stream_err(s, db_sda_oci_error(sda));
  db_sda_free(sda);
  s->lob_record.locator_prepared = 0;
  return SE_DB_IO_ERROR;
}

// The locator statement for p ROWIDs: fid and points of the rows, locked.
int S_prepare_locators(DB_StreamRecord *s, int32_t p) {
  DB_LOB_DEF &lob = s->lob_record;
  void **work[] = {&lob.fids, &lob.fid_indicators, &lob.locator_indicators, &lob.rowid_indicators};
  size_t sizes[] = {sizeof(int32_t), sizeof(sb2), sizeof(sb2), sizeof(sb2)};
  for (int k = 0; k < 4; k++) {
    free(*work[k]);
    if (!(*work[k] = calloc(size_t(p), sizes[k]))) return SE_OUT_OF_MEMORY;
  }
  std::u16string sql =
      u"SELECT fid,points FROM " + std::u16string(s->feature_table) + u" WHERE ROWID IN (";
  for (int32_t i = 0; i < p; i++) {
    std::string mark = " :r" + std::to_string(i) + ",";
    sql += std::u16string(mark.begin(), mark.end());
  }
  sql.back() = u')';
  sql += u" ORDER BY fid FOR UPDATE";  // Oracle takes the lock clause last
  DB_SDA_DEF *sda = &lob.locator_stmt;
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  sda->nbind_cols = p;
  sda->ndfn_cols = 2;
  int rc = db_stream_prepare_stmt(s, sda, sql.c_str());
  if (rc != 0) return rc;
  rc = db_sda_define_by_pos(sda, 1, lob.fids, 4, SQLT_INT, lob.fid_indicators, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(sda, 2, lob.locators, sizeof(OCILobLocator *), SQLT_BLOB,
                              lob.locator_indicators, nullptr, nullptr);
  if (rc != 0) return S_locator_failed(s, sda, rc);
  lob.locator_prepared = 1;
  lob.placeholder_count = p;
  return 0;
}

}  // namespace

extern "C" {

int S_LOB_bind_returning_rowids(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  if (!s || !sda || !s->connection) return SE_INVALID_POINTER;
  sda->callback_context = sda;
  sda->use_callback_context = 1;
  if (db_sda_bind_at_execute(sda, ":row_id", nullptr, sb4(kRowidBytes), SQLT_CHR, 1,
                             S_cbf_LOBRowid_data_in, S_cbf_LOBRowid_data_out) != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "S_LOB_bind_returning_rowids: OCI Bind At Execute Error (%d)\n",
                     sda->ora_status);
    db_stream_err(s, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  DB_LOB_DEF &lob = s->lob_record;
  int32_t rows = lob.update_row_count != 0 ? kUpdateRows : s->stream_settings.array_size;
  if (rows < 1) rows = 1;
  if (rows > kMaxInsertRows) rows = kMaxInsertRows;
  if (lob.locators && s->lob_record_count >= rows) {
    lob.locator_prepared = 0;
    return 0;
  }
  if (lob.locators) db_LOB_free_bind_arrays(&lob, s->lob_record_count);
  s->lob_record_count = 0;
  int rc = db_LOB_alloc_bind_arrays(s->connection, &lob, rows);
  if (rc != 0) return rc;
  s->lob_record_count = rows;
  lob.locator_prepared = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_LOB_set_update_rows(DB_StreamRecord *s, int32_t n) try {
  if (!s || !s->connection || n < 0 || n > kUpdateRows) return SE_INVALID_POINTER;
  DB_LOB_DEF &lob = s->lob_record;
  lob.update_row_count = n;
  if (n == 0 || (lob.locators && s->lob_record_count >= kUpdateRows)) return 0;
  if (lob.locators) db_LOB_free_bind_arrays(&lob, s->lob_record_count);
  s->lob_record_count = 0;
  lob.placeholder_count = 0;
  lob.locator_prepared = 0;
  int rc = db_LOB_alloc_bind_arrays(s->connection, &lob, kUpdateRows);
  if (rc == 0) s->lob_record_count = kUpdateRows;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_LOB_get_feat_descriptors(DB_StreamRecord *s, int32_t rows) try {
  if (!s || !s->connection || rows < 1) return SE_INVALID_POINTER;
  DB_LOB_DEF &lob = s->lob_record;
  DB_SDA_DEF *insert =
      s->feature_stmt_mode == DB_FEATURE_STMT_OWN ? &s->main_sda : db_feature_insert_sda(s);
  if (!insert) return SE_DB_IO_ERROR;
  int32_t p = lob.update_row_count != 0 ? kUpdateRows : rows;
  if (p > s->lob_record_count || rows > p) return SE_INVALID_PARAM_VALUE;
  if (p > lob.placeholder_count) lob.locator_prepared = 0;
  int rc = 0;
  if (!lob.locator_prepared && (rc = S_prepare_locators(s, p)) != 0) return rc;
  p = lob.placeholder_count;
  auto *rowid_ind = static_cast<sb2 *>(lob.rowid_indicators);
  for (int32_t m = 0; m < p; m++) {
    SE_WCHAR *text = lob.row_texts[m];
    memset(text, 0, DB_LOB_ROW_TEXT_UNITS * sizeof(SE_WCHAR));
    if (m >= rows) {
      for (int32_t k = 0; k < kRowidUnits; k++) text[k] = u' ';
      rowid_ind[m] = -1;
    } else {
      if (m >= insert->ret_count) return SE_INVALID_PARAM_VALUE;
      memcpy(text, insert->ret_values[m], kRowidBytes);
      memset(insert->ret_values[m], 0, kRowidBytes);
      rowid_ind[m] = 0;
    }
  }
  DB_SDA_DEF *sda = &lob.locator_stmt;
  for (int32_t m = 0; m < p; m++) {
    std::string name = ":r" + std::to_string(m);
    int32_t units = 0;
    while (units < kRowidUnits && lob.row_texts[m][units]) units++;
    if ((rc = db_sda_bind_by_name(sda, name.c_str(), lob.row_texts[m], units * 2, SQLT_CHR,
                                  &rowid_ind[m], nullptr)) != 0)
      return S_locator_failed(s, sda, rc);
  }
  rc = db_sda_execute_and_fetch(sda, ub4(p));
  if (rc != 0 && rc != DB_ORA_NO_DATA) return S_locator_failed(s, sda, rc);
  if (sda->rows_processed <= 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "db_LOB_get_feat_descriptors::No locators retuned on fetch.\n");
    db_sda_free(sda);
    lob.locator_prepared = 0;
    return DB_ORA_NO_DATA;
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_feature_write_wkb_rows(DB_StreamRecord *s, int32_t rows, const void *const *values,
                              const int32_t *sizes) try {
  if (!s || !values || !sizes || rows < 1) return SE_INVALID_POINTER;
  int rc = db_LOB_get_feat_descriptors(s, rows);
  if (rc != 0) return rc;
  DB_LOB_DEF &lob = s->lob_record;
  DB_SDA_DEF *sda = &lob.locator_stmt;
  if (sda->rows_processed != rows) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "db_LOB_get_feat_descriptors::No locators retuned on fetch.\n");
    return DB_ORA_NO_DATA;
  }
  for (int32_t i = 0; i < rows; i++) {
    if (sizes[i] <= 0) continue;  // an empty value stays the empty BLOB
    ub4 amount = ub4(sizes[i]);
    rc = db_sda_LOB_write(sda, lob.locators[i], const_cast<void *>(values[i]), ub4(sizes[i]), 1,
                          &amount, DB_COLTYPE_BLOB);
    if (rc != 0) return S_locator_failed(s, sda, rc);
  }
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
