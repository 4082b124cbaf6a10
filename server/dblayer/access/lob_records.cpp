// The LOB bind record of one LOB column (row texts, locators, two statement
// descriptors) and a table's LOB bookkeeping: initialising, sizing for a
// number of rows and freeing. The LOB write and read paths use the records.
#include <cstdlib>

#include "access_internal.h"
#include "conn_neighbours.h"
#include "db_values.h"

namespace {

void S_free_rows(DB_LOB_DEF *lob, int32_t rows) {
  if (!lob->row_texts) return;
  for (int32_t i = 0; i < rows; i++) free(lob->row_texts[i]);
  free(lob->row_texts);
  lob->row_texts = nullptr;
}

}  // namespace

extern "C" void db_LOB_initialize(DB_ConnectionRecord *conn, DB_LOB_DEF *lob) {
  if (!lob) return;
  *lob = DB_LOB_DEF{};
  lob->position = -1;
  db_sda_init(conn, &lob->locator_stmt);
  db_sda_init(conn, &lob->second_stmt);
}

extern "C" int db_LOB_alloc_bind_arrays(DB_ConnectionRecord *conn, DB_LOB_DEF *lob, int32_t rows) {
  if (!conn || !lob || rows < 0) return SE_INVALID_PARAM_VALUE;
  lob->locator_prepared = 0;
  lob->row_texts = static_cast<SE_WCHAR **>(calloc(rows > 0 ? rows : 1, sizeof(SE_WCHAR *)));
  if (!lob->row_texts) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < rows; i++) {
    lob->row_texts[i] = static_cast<SE_WCHAR *>(calloc(DB_LOB_ROW_TEXT_UNITS, sizeof(SE_WCHAR)));
    if (!lob->row_texts[i]) {
      S_free_rows(lob, i);
      return SE_OUT_OF_MEMORY;
    }
  }
  int rc = db_oci_LOB_alloc_descriptors(conn, &lob->locators, rows);
  db_sda_init(conn, &lob->locator_stmt);
  db_sda_init(conn, &lob->second_stmt);
  lob->locator_count = rows;
  return rc;
}

// The rows given beyond the record's own count are not there to free.
extern "C" int db_LOB_free_bind_arrays(DB_LOB_DEF *lob, int32_t rows) {
  if (!lob) return SE_INVALID_POINTER;
  if (rows > lob->locator_count) rows = lob->locator_count;
  S_free_rows(lob, rows);
  if (lob->second_stmt.ndfn_cols != 0) db_sda_free(&lob->second_stmt);
  db_sda_free(&lob->locator_stmt);
  int rc = db_oci_LOB_free_descriptors(lob->locators, rows);
  if (rc == 0) lob->locators = nullptr;
  void **work[] = {&lob->fids, &lob->fid_indicators, &lob->locator_indicators,
                   &lob->rowid_indicators};
  for (void **buffer : work) {
    free(*buffer);
    *buffer = nullptr;
  }
  return rc;
}

extern "C" void db_BLOBTYPE_initialize(BLOBTYPE *blob) {
  if (blob) *blob = BLOBTYPE{};
}

extern "C" void db_BLOBTYPE_free(BLOBTYPE *blob) {
  if (!blob) return;
  for (int32_t i = 0; blob->column_types && blob->lob_records && i < blob->definition_count; i++) {
    if (blob->column_types[i] != DB_ORA_CLOB && blob->column_types[i] != DB_ORA_BLOB) continue;
    DB_LOB_DEF *lob = &blob->lob_records[i];
    db_LOB_free_bind_arrays(lob, lob->locator_count);
    lob->position = -1;
  }
  free(blob->lob_records);
  free(blob->column_types);
  free(blob->work1);
  free(blob->work2);
  free(blob->work3);
  *blob = BLOBTYPE{};
}
