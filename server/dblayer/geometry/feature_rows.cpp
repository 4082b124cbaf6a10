// Feature-table rows of the QELBINARY, QELLOB and OGCWKB storages: the
// INSERT of one F<layer id> row per feature (single-row and row-at-a-time
// forms), the binds of its placeholders to the host's COMPRESSED_FEATURE and
// to the stream's conversion buffers, the order of one insert (feature row,
// spatial-index rows, extent), and the stream extent accumulator that every
// shape writer of the subsystem shares. Updates are feature_updates.cpp; the
// grid rows are grid_index.cpp; WKB conversion is feature_wkb.cpp, and the
// WKB's way through the new row's locator feature_locators.cpp.
//
// Invariants:
//   1. The envelope columns are plane coordinates of the layer's reference;
//      area and len are divided by the xy units (squared for area) in the
//      caller's record before the row is written.
//   2. A measure range is stored only when the layer has measures and both
//      bounds are numbers; otherwise both measure columns are NULL.
//   3. Nothing here commits: the calling stream operation owns the
//      transaction.
//   4. A nil shape has no extent: its zero envelope is never merged into
//      the stream extent (it would stand for the false origin).
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_edit_caches.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "kro.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

constexpr double kEmptyLow = 9.999e35;
constexpr double kEmptyHigh = -9.999e35;
constexpr int kAnnoTextBytes = 510;

enum Slot { kMinX, kMinY, kMaxX, kMaxY, kMinZ, kMaxZ, kMinM, kMaxM };

// The columns and placeholders shared by both insert forms, in table order.
const char *const kColumns[] = {"fid",         "numofpts", "entity", "eminx", "eminy",
                                "emaxx",       "emaxy",    "eminz",  "emaxz", "min_measure",
                                "max_measure", "area",     "len",    nullptr};

std::u16string S_list(const char *prefix, const char *sep) {
  std::u16string out;
  for (int i = 0; kColumns[i]; i++) out += db_wformat("%s%s%s", prefix, kColumns[i], sep);
  return out;
}

// Records an Oracle failure of sda on the stream, logs it and lets sda go
// (db_feature_statement_release).
int S_fail(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *message) {
  ErrorVector ev = db_sda_oci_error(sda);
  SES_print_qelerr(db_conn_log(s->connection), 0, message, ev.code);
  db_stream_err(s, ev);
  db_feature_statement_release(s, sda);
  return SE_DB_IO_ERROR;
}

// The cached insert counts as prepared and used. It stays prepared while
// the stream runs; the connection's ceiling is weighed when the stream lets
// it go (the insert stream's release).
void S_count_cached_use(DB_StreamRecord *s) {
  if (s->feature_stmt_mode != DB_FEATURE_STMT_EDIT_CACHE) return;
  DB_ConnectionCursor *cursor = db_feature_edit_cursor(s, DB_EDIT_FEATURE_INSERT);
  if (!cursor) return;
  cursor->prepared = 1;
  cursor->hits++;
}

int S_prepare(DB_StreamRecord *s, DB_SDA_DEF *sda, const std::u16string &sql, int32_t nbinds) {
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  sda->nbind_cols = nbinds;
  return db_stream_prepare_stmt(s, sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
}

// The edit cache's record whose statement sda is, or null.
DB_ConnectionCursor *S_edit_record_of(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  for (int which : {DB_EDIT_FEATURE_INSERT, DB_EDIT_SPIX_INSERT}) {
    DB_ConnectionCursor *cached = db_feature_edit_cursor(s, which);
    if (cached && &cached->sda == sda) return cached;
  }
  return nullptr;
}

bool S_wkb(const SE_LayerRecord *layer) { return layer->eflags & DB_STORAGE_OGCWKB; }

// The points value of an INSERT: bound, or for OGCWKB an empty BLOB whose
// WKB goes through the new row's locator (the INSERT returns its ROWID).
const char *S_points_value(const SE_LayerRecord *layer) {
  return S_wkb(layer) ? "EMPTY_BLOB()" : ":points";
}
const char *S_returning(const SE_LayerRecord *layer) {
  return S_wkb(layer) ? " RETURNING ROWID INTO :row_id" : "";
}

// Single-row INSERT text.
std::u16string S_insert_text(const SE_LayerRecord *layer, const SE_WCHAR *table) {
  bool anno = layer->eflags & SES_EFLAG_ANNO;
  std::u16string cols = S_list("", ",") + (anno ? u"anno_text," : u"") + u"points";
  std::u16string vals =
      S_list(":", ",") + (anno ? u":anno_text," : u"") + db_wformat("%s", S_points_value(layer));
  return db_wformat("INSERT INTO %U (%U) VALUES (%U)%s", table,
                    reinterpret_cast<const SE_WCHAR *>(cols.c_str()),
                    reinterpret_cast<const SE_WCHAR *>(vals.c_str()), S_returning(layer));
}

std::u16string S_row_insert_text(const SE_LayerRecord *layer, const SE_WCHAR *table) {
  std::u16string cols = S_list("", ", ");
  std::u16string vals = S_list(":", ", ");
  cols.resize(cols.size() - 2);
  vals.resize(vals.size() - 2);
  const char *form = (layer->eflags & SES_EFLAG_ANNO)
                         ? "INSERT INTO %U (%U, points, anno_text) VALUES (%U, %s, :anno_text)%s"
                         : "INSERT INTO %U (%U, points) VALUES (%U, %s)%s";
  return db_wformat(form, table, reinterpret_cast<const SE_WCHAR *>(cols.c_str()),
                    reinterpret_cast<const SE_WCHAR *>(vals.c_str()), S_points_value(layer),
                    S_returning(layer));
}

// The placeholders of f's row over the stream's conversion buffers.
DB_FeatureRowBinds S_row_binds(DB_StreamRecord *s, COMPRESSED_FEATURE *f, bool bind_fid) {
  static SE_WCHAR empty[SE_ANNO_TEXT_UNITS];
  return {bind_fid ? &f->fid : nullptr,
          &f->numofpts,
          &f->entity,
          s->feature_values,
          &s->measure_indicator,
          &f->area,
          &f->len,
          f->anno ? f->anno->text : empty,
          0};
}

int S_bind_all(DB_StreamRecord *s, DB_SDA_DEF *sda, COMPRESSED_FEATURE *f, int bind_fid) {
  double *v = s->feature_values;
  for (int i = kMinZ; i <= kMaxM; i++) v[i] = 0;
  DB_FeatureRowBinds b = S_row_binds(s, f, bind_fid);
  return db_feature_bind_row_values(s, sda, &b);
}

// The single-row insert prepared on sda (the feature table's name made).
int S_prepare_insert(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  int32_t nbinds = (s->layer->eflags & (DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB)) ? 16 : 15;
  return db_feature_statement_prepare(s, sda, S_insert_text(s->layer, s->feature_table), nbinds);
}

int S_prepare_spix(DB_StreamRecord *s, DB_SDA_DEF *own) {
  if (!db_spix_maintained(s->layer->eflags)) return SE_SUCCESS;
  int rc = db_init_insert_spix(s);
  if (rc != SE_SUCCESS) db_feature_statement_release(s, own);
  return rc;
}

// Step 2 of both insert forms: a new id when *fid is 0.
int S_take_fid(DB_StreamRecord *s, COMPRESSED_FEATURE *f, int32_t *fid, bool copy_given) {
  if (*fid != 0) {
    if (copy_given) f->fid = *fid;
    return SE_SUCCESS;
  }
  int32_t id = db_layer_get_fid_range(s, 1);
  if (id < 0) {
    if (id == SE_DB_IO_ERROR) db_copy_dberrno_to_stream(s->connection, s);
    return id;
  }
  f->fid = *fid = id;
  return SE_SUCCESS;
}

// Steps 4 to 6: the layer read again, the envelope converted into the
// conversion buffers, area and len into plane units.
int S_convert_feature(DB_StreamRecord *s, COMPRESSED_FEATURE *f) {
  SE_LayerRecord *layer = nullptr;
  int rc = DB_layer_get_info(s->connection, s, s->layer->layer_id, &layer);
  if (rc != SE_SUCCESS) return rc;
  if (!layer || !layer->coordref) return SE_INVALID_LAYER_STORAGE;
  const KvrCoordRefRecord *cr = layer->coordref;
  double *v = s->feature_values;
  S_convert_to_plane(f->minx, &v[kMinX], cr, 1);
  S_convert_to_plane(f->maxx, &v[kMaxX], cr, 1);
  S_convert_to_plane(f->miny, &v[kMinY], cr, 2);
  S_convert_to_plane(f->maxy, &v[kMaxY], cr, 2);
  if (layer->eflags & SES_EFLAG_HAS_Z) {
    S_convert_to_plane(f->minz, &v[kMinZ], cr, 3);
    S_convert_to_plane(f->maxz, &v[kMaxZ], cr, 3);
  }
  s->measure_indicator = -1;
  if (layer->eflags & SES_EFLAG_HAS_M) {
    S_convert_to_plane(f->minm, &v[kMinM], cr, 4);
    S_convert_to_plane(f->maxm, &v[kMaxM], cr, 4);
    s->measure_indicator = (kro_double_is_nan(v[kMinM]) || kro_double_is_nan(v[kMaxM])) ? -1 : 0;
  }
  f->len = f->len / cr->xyunits;
  f->area = f->area / (cr->xyunits * cr->xyunits);
  return SE_SUCCESS;
}

// Step 9 and 10: grid rows, then the extent.
int S_finish_insert(DB_StreamRecord *s, COMPRESSED_FEATURE *f) {
  if (db_spix_maintained(s->layer->eflags) && f->entity != 0) {
    int rc = db_gen_feature_spix_records(s, f);
    if (rc == SE_SUCCESS) rc = db_execute_insert_spix(s);
    if (rc != SE_SUCCESS) return rc;
  }
  return f->entity == 0 ? SE_SUCCESS : db_feature_merge_extent(s);
}

// The shape checks every insert form makes before anything is written;
// sound_checked: the caller has decoded the buffer already.
int S_check_feature(DB_StreamRecord *s, COMPRESSED_FEATURE *f, bool sound_checked = false) {
  if (!f) return SE_INVALID_POINTER;
  int32_t storage = s->layer->eflags & DB_FEATURE_TABLE_STORAGES;
  if (!storage) return SE_INVALID_LAYER_STORAGE;
  if ((storage & DB_STORAGE_OGCWKB) && (s->layer->eflags & SES_EFLAG_CAD) &&
      SES_comp_feature_entity_has_cad(f))
    return SE_CAD_IN_WKB_LAYER;
  return sound_checked ? SE_SUCCESS : db_feature_check_sound(f);
}

}  // namespace

extern "C" {

int db_feature_bind_row_values(DB_StreamRecord *s, DB_SDA_DEF *sda, const DB_FeatureRowBinds *r) {
  struct Bind {
    const char *name;
    void *value;
    sb4 size;
    ub2 type;
    void *indicator;
  };
  double *v = r->values;
  const Bind binds[] = {
      {":fid", r->fid, 4, SQLT_INT, nullptr},
      {":numofpts", r->numofpts, 4, SQLT_INT, nullptr},
      {":entity", r->entity, 2, SQLT_INT, nullptr},
      {":eminx", &v[kMinX], 8, SQLT_FLT, nullptr},
      {":eminy", &v[kMinY], 8, SQLT_FLT, nullptr},
      {":emaxx", &v[kMaxX], 8, SQLT_FLT, nullptr},
      {":emaxy", &v[kMaxY], 8, SQLT_FLT, nullptr},
      {":eminz", &v[kMinZ], 8, SQLT_FLT, nullptr},
      {":emaxz", &v[kMaxZ], 8, SQLT_FLT, nullptr},
      {":min_measure", &v[kMinM], 8, SQLT_FLT, r->measure_ind},
      {":max_measure", &v[kMaxM], 8, SQLT_FLT, r->measure_ind},
      {":area", r->area, 8, SQLT_FLT, nullptr},
      {":len", r->len, 8, SQLT_FLT, nullptr},
  };
  auto bind = [&](const Bind &b) {
    return r->row_skip
               ? db_sda_bind_rows_by_name(sda, b.name, b.value, b.size, b.type, b.indicator,
                                          r->row_skip)
               : db_sda_bind_by_name(sda, b.name, b.value, b.size, b.type, b.indicator, nullptr);
  };
  for (const Bind &b : binds) {
    if (!b.value) continue;
    int rc = bind(b);
    if (rc != 0) return rc;
  }
  if (!(s->layer->eflags & SES_EFLAG_ANNO)) return 0;
  return bind({":anno_text", r->anno_text, kAnnoTextBytes, SQLT_STR, nullptr});
}

int db_feature_merge_extent(DB_StreamRecord *s) {
  const double *v = s->feature_values;
  bool z = s->layer->eflags & SES_EFLAG_HAS_Z, m = s->layer->eflags & SES_EFLAG_HAS_M;
  double envelope[4] = {v[kMinX], v[kMinY], v[kMaxX], v[kMaxY]};
  double zm[4] = {z ? v[kMinZ] : kEmptyLow, m ? v[kMinM] : kEmptyLow, z ? v[kMaxZ] : kEmptyHigh,
                  m ? v[kMaxM] : kEmptyHigh};
  return db_layer_update_extent(s, envelope, zm);
}

int db_feature_points_value(DB_StreamRecord *s, COMPRESSED_FEATURE *f, unsigned char **wkb,
                            const void **value, int32_t *size) {
  if (s->layer->eflags & DB_STORAGE_OGCWKB) {
    int32_t capacity = 0;
    int rc = db_feature_to_wkb(f, s->layer->coordref, wkb, &capacity, size);
    if (rc != SE_SUCCESS) {
      SES_print_qelerr(db_conn_log(s->connection), 1,
                       "db_execute_insert_feature:: Error converting feature to OGC WKB.\n\n");
      return rc;
    }
    *value = *wkb;
    return SE_SUCCESS;
  }
  *size = f->compressed ? SES_get_compressed_buffer_size_checked(f->compressed, f->alloc_size) : -1;
  if (*size < 0) return SE_INVALID_SHAPE;
  *value = f->compressed;
  return SE_SUCCESS;
}

int db_feature_prepare_row(DB_StreamRecord *s, COMPRESSED_FEATURE *f, int sound_checked) {
  int rc = S_check_feature(s, f, sound_checked != 0);
  return rc == SE_SUCCESS ? S_convert_feature(s, f) : rc;
}

int db_feature_points_before(DB_StreamRecord *s, DB_SDA_DEF *sda, COMPRESSED_FEATURE *f,
                             unsigned char **wkb, const void **points, int32_t *size) {
  if (!S_wkb(s->layer)) {
    int rc = db_feature_points_value(s, f, wkb, points, size);
    if (rc != SE_SUCCESS) return rc;
    return db_sda_bind_by_name(sda, ":points", const_cast<void *>(*points), *size, SQLT_LBI,
                               nullptr, nullptr);
  }
  int rc = db_feature_points_value(s, f, wkb, points, size);
  if (rc != SE_SUCCESS) return rc;
  sda->ret_capacity = 1;
  return S_LOB_bind_returning_rowids(s, sda);
}

}  // extern "C"

namespace {

// The row values of the feature being inserted, bound again at execute
// time: callers may make another record the current feature after the
// set-up bind (a stream writer binds once and hands over each row's
// feature), and the row must carry that feature's id, counts and plane
// units, as its points do. The conversion buffers stay as converted.
int S_bind_current(DB_StreamRecord *s, DB_SDA_DEF *sda, COMPRESSED_FEATURE *f) {
  DB_FeatureRowBinds b = S_row_binds(s, f, true);
  return db_feature_bind_row_values(s, sda, &b);
}

// Both insert forms: checks, id, conversion, points, one row, grid rows
// and extent. The row form copies a given fid into the feature.
int S_insert_one(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t *fid, bool row_form) {
  COMPRESSED_FEATURE *f = s->feature;
  int rc = S_check_feature(s, f);
  if (rc == SE_SUCCESS) rc = S_take_fid(s, f, fid, row_form);
  if (rc == SE_SUCCESS) rc = S_convert_feature(s, f);
  if (rc != SE_SUCCESS) return rc;
  unsigned char *wkb = nullptr;
  const void *points = nullptr;
  int32_t size = 0;
  rc = S_bind_current(s, sda, f);
  if (rc == SE_SUCCESS) rc = db_feature_points_before(s, sda, f, &wkb, &points, &size);
  bool executed = rc == SE_SUCCESS && db_sda_execute_nrows(sda, 1) == SE_SUCCESS;
  if (executed && !row_form) S_count_cached_use(s);
  if (rc == SE_SUCCESS && !executed)
    rc = S_fail(s, sda,
                row_form ? "db_execute_insert_row_feature Execute Error (%d)\n"
                         : "db_execute_insert_feature Execute Error (%d)\n");
  else if (rc > 0)
    rc = S_fail(s, sda,
                row_form ? "db_execute_insert_row_feature Bind Error (%d)\n"
                         : "db_execute_insert_feature Bind Error (%d)\n");
  if (rc == SE_SUCCESS && S_wkb(s->layer)) rc = db_feature_write_wkb_rows(s, 1, &points, &size);
  free(wkb);
  return rc == SE_SUCCESS ? S_finish_insert(s, f) : rc;
}

}  // namespace

int db_feature_statement_prepare(DB_StreamRecord *s, DB_SDA_DEF *sda, const std::u16string &sql,
                                 int32_t nbinds) {
  DB_ConnectionCursor *cached = S_edit_record_of(s, sda);
  if (cached && cached->prepared) return SE_SUCCESS;
  // A record's statement parsed by an earlier set-up and never run is
  // counted already: parsed again, it stays counted once.
  const bool counted = cached && sda->stmthp;
  int rc = S_prepare(s, sda, sql, nbinds);
  if (rc != SE_SUCCESS) {
    db_sda_free(sda);
    if (counted) s->connection->held_cursors--;
  } else if (cached && !counted) {
    s->connection->held_cursors++;
  }
  return rc;
}

void db_feature_statement_release(DB_StreamRecord *s, DB_SDA_DEF *sda) {
  DB_ConnectionCursor *cached = S_edit_record_of(s, sda);
  if (cached && cached->prepared) {
    db_cache_slot_forget(s->connection, cached);
    return;
  }
  // A statement parsed for the record and never run: its parse counted.
  if (cached && sda->stmthp) s->connection->held_cursors--;
  db_sda_free(sda);
}

extern "C" {

DB_SDA_DEF *db_feature_insert_sda(DB_StreamRecord *s) {
  if (s->feature_stmt_mode == DB_FEATURE_STMT_OWN) return &s->main_sda;
  DB_ConnectionCursor *cursor = db_feature_edit_cursor(s, DB_EDIT_FEATURE_INSERT);
  return cursor ? &cursor->sda : nullptr;
}

DB_SDA_DEF *db_spatial_write_sda(DB_StreamRecord *s) {
  // A stream inserting into a state's adds table writes its rows through
  // the edit cache's adds-table statement: the shape's binds go there too.
  auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
  if (s->feature_stmt_mode == DB_FEATURE_STMT_OWN && s->insert.edit_mode == 1 && entry)
    return &entry->adds_insert.sda;
  if (s->feature_stmt_mode == DB_FEATURE_STMT_OWN) return &s->main_sda;
  if (s->feature_stmt_mode != DB_FEATURE_STMT_EDIT_CACHE || !s->edit_cache_entry) return nullptr;
  return &static_cast<DB_EditCacheEntry *>(s->edit_cache_entry)->adds_insert.sda;
}

DB_ConnectionCursor *db_feature_edit_cursor(DB_StreamRecord *s, int which) {
  if (s->feature_stmt_mode != DB_FEATURE_STMT_EDIT_CACHE || !s->edit_cache_entry) return nullptr;
  auto *entry = static_cast<DB_EditCacheEntry *>(s->edit_cache_entry);
  if (db_cache_edit_alloc_binary(&entry) != SE_SUCCESS || !entry->feature_statements)
    return nullptr;
  DB_EditFeatureStatements *st = entry->feature_statements;
  return which == DB_EDIT_SPIX_INSERT ? &st->spatial_index_insert : &st->feature_insert;
}

void db_feature_edit_insert_done(DB_StreamRecord *s) {
  if (!s || !s->connection) return;
  DB_ConnectionCursor *cursor = db_feature_edit_cursor(s, DB_EDIT_FEATURE_INSERT);
  if (cursor && cursor->prepared) db_cache_check_max_cursors(s->connection, &cursor);
}

int db_spix_maintained(int32_t eflags) {
  return (eflags & DB_FEATURE_TABLE_STORAGES) && !(eflags & DB_EFLAG_NO_SPIX_ROWS);
}

int db_init_insert_feature(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->connection) return SE_INVALID_POINTER;
  s->feature = nullptr;
  s->shape_column_index = -1;
  s->lob_record.update_row_count = 0;
  DB_SDA_DEF *sda = db_feature_insert_sda(s);
  if (!sda) return SE_DB_IO_ERROR;
  int rc = db_buffer_spatial_initialize(s->connection, s);
  if (rc != SE_SUCCESS) return rc;
  db_make_feature_table_name(s->connection, s, s->layer->layer_id, s->feature_table);
  if ((rc = S_prepare_insert(s, sda)) != SE_SUCCESS) return rc;
  return S_prepare_spix(s, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_init_insert_row_feature(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->connection) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = &s->main_sda_next[0];
  int rc = db_buffer_spatial_initialize(s->connection, s);
  if (rc != SE_SUCCESS) return rc;
  db_make_feature_table_name(s->connection, s, s->layer->layer_id, s->feature_table);
  rc = S_prepare(s, sda, S_row_insert_text(s->layer, s->feature_table), 15);
  if (rc != SE_SUCCESS) return rc;
  s->feature = nullptr;
  s->shape_column_index = -1;
  return S_prepare_spix(s, sda);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_bind_insert_update_feature(DB_StreamRecord *s, int16_t position, COMPRESSED_FEATURE *f,
                                  int32_t bind_fid) try {
  if (!s || !s->layer || !f) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = db_feature_insert_sda(s);
  if (!sda) return SE_DB_IO_ERROR;
  s->shape_column_index = position;
  s->feature = f;
  if (S_bind_all(s, sda, f, bind_fid == 1) != 0)
    return S_fail(s, sda, "db_bind_insert_update_feature Bind Error (%d)\n");
  if (!db_spix_maintained(s->layer->eflags)) return SE_SUCCESS;
  return db_bind_insert_update_spix(s);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_bind_insert_update_row_feature(DB_StreamRecord *s, int16_t position, COMPRESSED_FEATURE *f,
                                      int32_t bind_fid) try {
  if (!s || !s->layer || !f) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = &s->main_sda_next[0];
  s->shape_column_index = position;
  s->feature = f;
  if (S_bind_all(s, sda, f, bind_fid == 1) != 0)
    return S_fail(s, sda, "db_bind_insert_update_row_feature Bind Error (%d)\n");
  if (!db_spix_maintained(s->layer->eflags)) return SE_SUCCESS;
  return db_bind_insert_update_spix(s);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_insert_feature(DB_StreamRecord *s, int32_t *fid) try {
  if (!s || !s->layer || !fid) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = db_feature_insert_sda(s);
  if (!sda) return SE_DB_IO_ERROR;
  // A refused insert let its statement go (S_fail): the stream's next one
  // prepares it again; every value is bound at the execution.
  int rc = sda->stmthp ? SE_SUCCESS : S_prepare_insert(s, sda);
  return rc == SE_SUCCESS ? S_insert_one(s, sda, fid, false) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_execute_insert_row_feature(DB_StreamRecord *s, int32_t *fid) try {
  if (!s || !s->layer || !fid) return SE_INVALID_POINTER;
  return S_insert_one(s, &s->main_sda_next[0], fid, true);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
