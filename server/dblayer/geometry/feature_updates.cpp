// Feature-table updates of the QELBINARY, QELLOB and OGCWKB storages: one
// statement that gives the same new shape to the rows named by a list of
// row ids, one that rewrites the row of a given fid, and the shared
// execution that rewrites the rows, deletes their grid rows and generates
// the new ones (the caller inserts them with db_execute_insert_spix and
// owns the transaction). Inserts are feature_rows.cpp.
//
// Invariants:
//   1. Both forms live in the stream's main_sda; the grid deletion is
//      grid_rows.cpp's. Layer flag 0x100000 alone switches every grid step off.
//   2. A list update names at most DB_UPDATE_MAX_ROWS rows; a longer list is
//      refused before anything is prepared.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr int32_t kNoGridSteps = 0x100000;
constexpr int32_t kNoGridGeneration = 0x40000000;
constexpr int32_t kRowIdBytes = 36;

const char *const kSetList =
    " SET numofpts = :numofpts, entity = :entity, eminx = :eminx, eminy = :eminy, emaxx = :emaxx, "
    "emaxy = :emaxy, eminz = :eminz, emaxz = :emaxz, min_measure = :min_measure, max_measure = "
    ":max_measure, area = :area, len = :len";

int S_fail(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message, bool free_it) {
  ErrorVector ev = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, message, ev.code);
  db_stream_err(s, ev);
  if (free_it) db_sda_free(sda);
  return SE_DB_IO_ERROR;
}

bool S_grid_kept(const SE_LayerRecord *l) {
  return (l->eflags & DB_FEATURE_TABLE_STORAGES) && !(l->eflags & kNoGridSteps);
}

bool S_wkb(const SE_LayerRecord *l) { return l->eflags & DB_STORAGE_OGCWKB; }

// SET list and points assignment; empty for a storage without a form. An
// OGCWKB update returns the ROWIDs of its rows, whose points the locator
// writes give: both forms empty them first, as a write from the first
// byte on leaves whatever a longer old value had past the new one's end.
std::u16string S_set_text(DB_StreamRecord *s) {
  const SE_LayerRecord *l = s->layer;
  if (!(l->eflags & DB_FEATURE_TABLE_STORAGES)) return u"";
  std::u16string set = db_wformat("%s", kSetList);
  if (!S_wkb(l))
    set += u", points = :points";
  else
    set += u", points = EMPTY_BLOB()";
  if (l->eflags & SES_EFLAG_ANNO) set += u", anno_text = :anno_text";
  return set;
}

std::u16string S_update_text(DB_StreamRecord *s, int32_t n) {
  std::u16string set = S_set_text(s);
  if (set.empty()) return set;
  db_make_feature_table_name(s->connection, s, s->layer->layer_id, s->feature_table);
  std::u16string sql = db_wformat("UPDATE %U", s->feature_table) + set;
  const char16_t *returning = S_wkb(s->layer) ? u" RETURNING ROWID INTO :row_id" : u"";
  if (n == 0) return sql + u" WHERE fid = :fid" + returning;
  sql += u" WHERE ROWID in (:row0";
  for (int32_t i = 1; i < n; i++) sql += db_wformat(", :row%d", i);
  return sql + u")" + returning;
}

int S_prepare(DB_StreamRecord *s, const std::u16string &sql, int32_t nbinds) {
  if (sql.empty()) return SE_INVALID_LAYER_STORAGE;
  DB_SDA_DEF *sda = &s->main_sda;
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  sda->nbind_cols = nbinds;
  return db_stream_prepare_stmt(s, sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
}

// The grid insert of a feature-table storage, unless 0x100000.
int S_prepare_grid(DB_StreamRecord *s) {
  if (!S_grid_kept(s->layer)) return SE_SUCCESS;
  int rc = db_buffer_spatial_initialize(s->connection, s);
  return rc == SE_SUCCESS ? db_init_insert_spix(s) : rc;
}

void S_free_all(DB_StreamRecord *s) {
  db_sda_free(&s->main_sda);
  if (S_grid_kept(s->layer)) db_sda_free(&s->work_sda[0]);
}

// Step 5 of the execution: old grid rows out, new ones generated.
int S_regrid(DB_StreamRecord *s, COMPRESSED_FEATURE *f, int32_t n, const int32_t *fids) {
  if (!S_grid_kept(s->layer)) return SE_SUCCESS;
  int rc = db_execute_delete_spix_array(s, nullptr, n, fids);
  if (rc != SE_SUCCESS) return rc;
  if ((s->layer->eflags & kNoGridGeneration) || s->layer->gsize1 == -1 || f->entity == 0)
    return SE_SUCCESS;
  int32_t own = f->fid;
  for (int32_t i = 0; i < n && rc == SE_SUCCESS; i++) {
    f->fid = fids[i];
    rc = db_gen_feature_spix_records(s, f);
  }
  f->fid = own;
  return rc;
}

// The one WKB image of the feature written through the locator of every
// row the update changed.
int S_write_wkb(DB_StreamRecord *s, DB_SDA_DEF *sda, const void *wkb, int32_t size) {
  int32_t rows = db_sda_get_rpc(sda);
  if (rows <= 0) return SE_SUCCESS;
  std::vector<const void *> values(size_t(rows), wkb);
  std::vector<int32_t> sizes(size_t(rows), size);
  return db_feature_write_wkb_rows(s, rows, values.data(), sizes.data());
}

}  // namespace

extern "C" {

int db_init_update_features(DB_StreamRecord *s, int32_t first, COMPRESSED_FEATURE *f, int32_t n,
                            const SE_WCHAR *rowids, const int32_t *fids) try {
  if (!s || !s->layer || !f || !rowids || !fids) return SE_INVALID_POINTER;
  if (n < 1 || n > DB_UPDATE_MAX_ROWS) return SE_INVALID_PARAM_VALUE;
  bool lob = s->layer->eflags & (DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB);
  int rc = db_LOB_set_update_rows(s, lob ? n : 0);
  if (rc != SE_SUCCESS) return rc;
  rc = S_prepare(s, S_update_text(s, n), n + 15);
  if (rc != SE_SUCCESS) return rc;
  if (first == 1 && (rc = S_prepare_grid(s)) != SE_SUCCESS) {
    db_sda_free(&s->main_sda);
    return rc;
  }
  rc = db_bind_insert_update_feature(s, s->shape_column_index, f, 0);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t i = 0; i < n; i++) {
    char name[16];
    snprintf(name, sizeof name, ":row%d", i);
    void *text = const_cast<SE_WCHAR *>(rowids) + static_cast<size_t>(i) * (kRowIdBytes / 2);
    if (db_sda_bind_by_name(&s->main_sda, name, text, kRowIdBytes, SQLT_CHR, nullptr, nullptr) !=
        0) {
      rc = S_fail(s, &s->main_sda, "db_init_update_features: OCI Bind Error (%d)\n", false);
      S_free_all(s);
      return rc;
    }
  }
  if (!S_grid_kept(s->layer)) return SE_SUCCESS;
  rc = db_init_delete_spix_array(s, first, n, fids);
  if (rc != SE_SUCCESS) S_free_all(s);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_init_update_one_feature(DB_StreamRecord *s, COMPRESSED_FEATURE *f, int32_t *fid) try {
  if (!s || !s->layer || !f || !fid) return SE_INVALID_POINTER;
  int rc = db_LOB_set_update_rows(s, 0);
  if (rc == SE_SUCCESS) rc = S_prepare(s, S_update_text(s, 0), 16);
  if (rc == SE_SUCCESS) rc = S_prepare_grid(s);
  if (rc == SE_SUCCESS) rc = db_bind_insert_update_feature(s, s->shape_column_index, f, 0);
  if (rc != SE_SUCCESS) return rc;
  if (db_sda_bind_by_name(&s->main_sda, ":fid", fid, 4, SQLT_INT, nullptr, nullptr) != 0) {
    rc = S_fail(s, &s->main_sda, "db_init_update_features: OCI Bind Error (%d)\n", false);
    S_free_all(s);
    return rc;
  }
  return S_grid_kept(s->layer) ? db_init_delete_spix_array(s, 1, 1, fid) : SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_update_features(DB_StreamRecord *s, int32_t n, const int32_t *fids) try {
  if (!s || !s->layer || !s->feature || n < 1 || !fids) return SE_INVALID_POINTER;
  COMPRESSED_FEATURE *f = s->feature;
  DB_SDA_DEF *sda = &s->main_sda;
  int rc = db_feature_prepare_row(s, f, 0);
  if (rc != SE_SUCCESS) return rc;
  unsigned char *wkb = nullptr;
  const void *points = nullptr;
  int32_t size = 0;
  rc = db_feature_points_before(s, sda, f, &wkb, &points, &size);
  // A list update returns as many ROWIDs as it names rows.
  if (S_wkb(s->layer) && s->lob_record.update_row_count > 0)
    sda->ret_capacity = s->lob_record.update_row_count;
  if (rc != SE_SUCCESS) {
    free(wkb);
    return rc < 0 ? rc : S_fail(s, sda, "db_execute_update_feature Bind Error (%d)\n", false);
  }
  if (db_sda_bind_by_name(sda, ":area", &f->area, 8, SQLT_FLT, nullptr, nullptr) != 0 ||
      db_sda_bind_by_name(sda, ":len", &f->len, 8, SQLT_FLT, nullptr, nullptr) != 0) {
    free(wkb);
    return S_fail(s, sda, "db_execute_update_features Bind Error (%d)\n", true);
  }
  if (db_sda_execute_nrows(sda, 1) != SE_SUCCESS) {
    free(wkb);
    return S_fail(s, sda, "db_execute_update_features: OCI Execute Error (%d)\n", false);
  }
  rc = S_wkb(s->layer) ? S_write_wkb(s, sda, points, size) : SE_SUCCESS;
  free(wkb);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = S_regrid(s, f, n, fids)) != SE_SUCCESS) return rc;
  return f->entity == 0 ? SE_SUCCESS : db_feature_merge_extent(s);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
