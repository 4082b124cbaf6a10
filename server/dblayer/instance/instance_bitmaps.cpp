// The id bitmaps the host sizes its caches with: one bit per layer id or
// raster column id up to the largest the host expects, read 100 ids a
// fetch. An id outside 1..largest means the host's expectation is wrong,
// and no bitmap is returned.
#include "db_names.h"
#include "instance_internal.h"

namespace {

constexpr int kIdsPerFetch = 100;
constexpr int kLayerIdOutOfRange = -28;
constexpr int kRasterIdOutOfRange = -227;

int S_fail(SE_BITMAP *bitmap, DB_SDA_DEF *sda, int status) {
  SES_Bitmap_Destroy(*bitmap);
  *bitmap = nullptr;
  db_sda_free(sda);
  return status;
}

// Sets the bit of every id the query returns.
int S_fill(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t largest,
           int out_of_range, SE_BITMAP *bitmap) {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  if (rc != SE_SUCCESS) return S_fail(bitmap, &sda, rc);
  int32_t ids[kIdsPerFetch];
  rc = db_sda_define_array_by_pos(&sda, 1, ids, 4, SQLT_INT, nullptr, nullptr, 4, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  int seen = 0;
  while (rc == 0) {
    rc = db_sda_fetch(&sda, kIdsPerFetch);
    if (rc != 0 && rc != 1403) break;
    for (int i = 0; i < sda.rows_processed - seen; i++) {
      if (ids[i] < 1 || ids[i] > largest) return S_fail(bitmap, &sda, out_of_range);
      SES_Bitmap_Set(*bitmap, ids[i] - 1);
    }
    seen = sda.rows_processed;
    if (rc == 1403) {
      db_sda_free(&sda);
      return SE_SUCCESS;
    }
  }
  if (rc > 0) dberr(conn, db_sda_oci_error(&sda));
  return S_fail(bitmap, &sda, SE_DB_IO_ERROR);
}

int S_bitmap(DB_ConnectionRecord *conn, const std::u16string &sql, int32_t largest,
             int out_of_range, SE_BITMAP *bitmap) {
  if (!conn || !bitmap) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  *bitmap = SES_Bitmap_Create(largest, 0);
  if (!*bitmap) return SE_OUT_OF_MEMORY;
  return S_fill(conn, sql, largest, out_of_range, bitmap);
}

}  // namespace

extern "C" int DB_instance_get_layer_number_bitmap(DB_ConnectionRecord *conn, int32_t largest,
                                                   SE_BITMAP *bitmap) {
  if (!conn) return SE_INVALID_POINTER;
  return S_bitmap(conn, S_wformat("SELECT layer_id FROM %U.layers", conn->schema_owner), largest,
                  kLayerIdOutOfRange, bitmap);
}

extern "C" int DB_instance_get_rascol_number_bitmap(DB_ConnectionRecord *conn, int32_t largest,
                                                    SE_BITMAP *bitmap) {
  if (!conn) return SE_INVALID_POINTER;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  db_make_rascol_table_name(conn, table);
  return S_bitmap(conn, S_wformat("SELECT rastercolumn_id FROM %U", table), largest,
                  kRasterIdOutOfRange, bitmap);
}
