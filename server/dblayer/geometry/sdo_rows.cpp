// The SDO_GEOMETRY state of a stream (DB_SqlTypeRecord): its set-up and
// release, the preparation of the claimed object arrays before a fetch or a
// bind, the define of an SDO select column, the binds of a whole object
// (":sdo1", ":a<n>") and of a search window as separate values, and the
// gtype arithmetic shared by the reader (sdo_read.cpp) and the writer
// (sdo_write.cpp); and the whole compressed shape an annotation or CAD
// layer keeps per row in its SE_ANNO_CAD_DATA LOB, read back into the
// stream's feature whole or for its annotation and CAD parts only. The
// codec itself is dbsdo_*.cpp.
//
// Invariants:
//   1. The object arrays belong to the connection's spatial row buffer the
//      stream has claimed; only the work shape, the codec buffer and the
//      write record are the stream's own, and db_sqltype_free releases them.
//   2. The column's srid and index dimensions come from the stream's SDO
//      metadata (stream->sdo_metadata): read here once per layer (for an
//      unregistered table's column, once per owner, table and column) when
//      the define or bind buffers are prepared, unless the caller filled
//      it (metadata_preset). A column without a metadata row is refused
//      (-300); only the define form leaves an unregistered table's column
//      unread (srid 0).
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_row_buffers.h"
#include "db_state_records.h"
#include "feature_internal.h"
#include "geometry_internal.h"
#include "kvr_shape.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "qel_varint.h"

namespace {

int S_bind_fail(DB_StreamRecord *s, DB_SDA_DEF *sda, int level, const char *message) {
  ErrorVector ev = db_sda_oci_error(sda);
  db_sda_free(sda);
  SES_print_qelerr(db_conn_log(s->connection), level, message, ev.code);
  db_stream_err(s, ev);
  return SE_DB_IO_ERROR;
}

// The whole object of every row bound as one placeholder.
int S_bind_object(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *name, const char *message) {
  if (!s || !sda || !s->sdo_arrays[0]) return SE_INVALID_POINTER;
  if (db_sda_bind_object_by_name(sda, name, s->sdo_types[0], s->sdo_arrays[0], SQLT_NTY,
                                 s->sdo_arrays[4]) != 0)
    return S_bind_fail(s, sda, 1, message);
  return SE_SUCCESS;
}

// Which search-window binds a query needs: the first window alone, two
// windows of a version query, or, on a geodetic layer against Oracle 9,
// windows whose srid is given apart for the viewport transform.
const char *const kAnnoCadColumn = "SE_ANNO_CAD_DATA";
const char *const kAnnoTextColumn = "SE_ANNO_TEXT";

enum class WindowForm { Default, Two, GeodeticOne, GeodeticTwo };

WindowForm S_window_form(const DB_StreamRecord *s) {
  const DB_SqlTypeRecord *t = &s->sqltype;
  if (!t->query_window) return WindowForm::Default;
  int32_t filter = s->state_select ? s->state_select->filter_type : 0;
  bool oracle9 = t->release_index >= 10 && t->release_index <= 12;
  if (s->layer && (s->layer->layer_mask & 0x2) && oracle9) {
    bool difference = filter >= DB_FILTER_INSERT;
    if (!difference) return WindowForm::GeodeticOne;
    return t->second_window ? WindowForm::GeodeticTwo : WindowForm::Default;
  }
  bool version = filter == DB_FILTER_STANDARD || filter == DB_FILTER_STANDARD_SL_JOIN;
  return version && t->second_window ? WindowForm::Two : WindowForm::Default;
}

DB_SpatialBuffer *S_node(DB_StreamRecord *s) {
  return static_cast<DB_SpatialBuffer *>(s->spatial_buffer_node);
}

// Steps 1 and 2 of both preparations: the pool made ready and a block
// claimed.
int S_claim(DB_StreamRecord *s) {
  DB_ConnectionRecord *c = s->connection;
  int rc = SE_SUCCESS;
  if (c->row_buffer_flags & 0x10) rc = db_buffer_spatial_initialize(c, s);
  if (rc == SE_SUCCESS && !s->spatial_buffer_node) {
    int32_t rows = s->sqltype.allocated_rows;
    rc = db_cache_set_buffer_ptrs(s, BUFFER_SPATIAL);
    s->sqltype.allocated_rows = rows;
  }
  return rc;
}

int S_release_index(DB_StreamRecord *s) {
  DB_SqlTypeRecord *t = &s->sqltype;
  if (t->release_index != 0) return SE_SUCCESS;
  if (s->dbms_release > 0) {
    t->release_index = s->dbms_release;
    return SE_SUCCESS;
  }
  int32_t r = s->connection->dbms_release;
  int rc = r > 0 ? SE_SUCCESS : db_get_dbms_release(s->connection, &r);
  if (rc == SE_SUCCESS) t->release_index = s->dbms_release = r;
  return rc;
}

constexpr int32_t kZOrMeasures = 0x90000;

bool S_same(const SE_WCHAR *a, const SE_WCHAR *b) { return SES_wstrcmp(a, b) == 0; }

// Whether the stream's metadata was read for its layer's column (by the
// layer id; with by_names also by owner, table and column).
bool S_metadata_cached(const DB_StreamRecord *s, bool by_names) {
  const DB_SqlTypeRecord *t = &s->sqltype;
  const SE_LayerRecord *l = s->layer;
  if (t->cached_layer_id == 0 || t->cached_layer_id != l->layer_id) return false;
  return !by_names ||
         (S_same(t->cached_owner, l->owner) && S_same(t->cached_table, l->table_name) &&
          S_same(t->cached_column, l->spatial_column));
}

// The metadata of the layer's SDO_GEOMETRY column into the stream, once per
// layer: its srid (0 when the row names none) and, where
// wanted (Oracle 11 and up, a layer of known id with z or measures), its
// spatial index's dimensions. by_names: a cached entry must name the same
// column too (the bind form, which also serves layer id -1). 0, -300 for a
// column without a metadata row, or the failing lookup's status.
int S_column_metadata(DB_StreamRecord *s, bool by_names) {
  DB_SqlTypeRecord *t = &s->sqltype;
  const SE_LayerRecord *l = s->layer;
  if (t->metadata_preset || !(l->eflags & DB_STORAGE_SDO_GEOMETRY)) return SE_SUCCESS;
  const bool dims_wanted =
      t->release_index >= 15 && l->layer_id != -1 && (l->eflags & kZOrMeasures);
  // An envelope search carries the metadata its shapes were read with.
  int32_t srid = 0, dims = -1;
  if (db_search_sdo_metadata(s, l->layer_id, &srid, &dims)) {
    t->metadata_srid = srid;
    t->index_dims = dims;
    return SE_SUCCESS;
  }
  if (!S_metadata_cached(s, by_names)) {
    DB_SdoGeomMetadataRecord md{};
    int rc = db_sqltype_select_sdo_geom_metadata(s->connection, l->owner, l->table_name,
                                                 l->spatial_column, t->release_index, &md);
    if (rc == SE_NO_SDO_METADATA) return rc;
    if (rc != SE_SUCCESS) {
      db_copy_dberrno_to_stream(s->connection, s);
      return rc;
    }
    s->sdo_metadata = DB_SdoGeomMetadata{};
    s->sdo_metadata.srid = md.srid > 0 ? md.srid : 0;
    s->sdo_metadata.dimension_count = md.dim_count;
    memcpy(s->sdo_metadata.dims, md.dims, sizeof md.dims);
    t->cached_layer_id = l->layer_id;
    t->cached_index_dims = -1;
    db_wcopy(t->cached_owner, DB_OWNER_NAME_UNITS, l->owner);
    db_wcopy(t->cached_table, DB_TABLE_NAME_UNITS, l->table_name);
    db_wcopy(t->cached_column, DB_COLUMN_NAME_UNITS, l->spatial_column);
    // A layer without a spatial index keeps the dimensions unknown.
    if (dims_wanted)
      db_sqltype_get_sidx_dims(s->connection, l->owner, l->table_name, l->spatial_column,
                               &t->cached_index_dims);
  }
  t->metadata_srid = s->sdo_metadata.srid;
  if (dims_wanted) t->index_dims = t->cached_index_dims;
  return SE_SUCCESS;
}

constexpr int32_t kAnnoCadPiece = 60000;  // the first read of an SE_ANNO_CAD_DATA value
constexpr int32_t kAnnoCadTrailer = 6;    // point count (4 bytes) and entity (2), little-endian

int32_t S_le32(const unsigned char *p) {
  return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                 uint32_t(p[3]) << 24);
}

// The whole SE_ANNO_CAD_DATA value of row `row` into *value: the first
// piece into the stream's 60000-byte buffer, the rest (as its head
// announces) read after it. -31 for a head that is malformed or announces
// more than a value that fits the buffer holds; -51 for a failed read
// (with the Oracle error in the stream) or a second read that comes back
// short.
int S_read_anno_cad(DB_StreamRecord *s, OCILobLocator *locator, std::vector<unsigned char> *value) {
  if (!s->anno_shape_buffer) {
    if (!(s->anno_shape_buffer = static_cast<char *>(calloc(1, kAnnoCadPiece))))
      return SE_OUT_OF_MEMORY;
    s->anno_shape_buffer_size = kAnnoCadPiece;
  }
  DB_SDA_DEF *sda = s->attribute_sda ? s->attribute_sda : &s->main_sda;
  ub4 amount = kAnnoCadPiece;
  int rc = db_sda_LOB_read(sda, locator, s->anno_shape_buffer, kAnnoCadPiece, 1, &amount,
                           DB_COLTYPE_BLOB);
  if (rc != 0 && rc != OCI_NEED_DATA) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "S_copy_SPATIAL_feature::OCILobRead error (%d)\n", sda->ora_status);
    db_stream_err(s, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  const auto *head = reinterpret_cast<const unsigned char *>(s->anno_shape_buffer);
  int32_t size = amount >= 4 ? SES_get_compressed_buffer_size(head) : -1;
  if (size <= 0) return SE_INVALID_SHAPE;
  int32_t total = size + kAnnoCadTrailer;
  value->assign(head, head + std::min<int32_t>(int32_t(amount), total));
  if (int32_t(amount) >= total) return SE_SUCCESS;
  // A read that stopped short of the buffer found the value's end: the
  // value is shorter than its own head says.
  if (rc == 0 && amount < kAnnoCadPiece) return SE_INVALID_SHAPE;
  value->resize(size_t(total));
  ub4 rest = ub4(total) - amount;
  ub4 got = rest;
  rc = db_sda_LOB_read(sda, locator, value->data() + amount, rest, amount + 1, &got,
                       DB_COLTYPE_BLOB);
  sda->ora_status = 0;
  if ((rc != 0 && rc != OCI_NEED_DATA) || got != rest) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "S_copy_SPATIAL_feature::Cannot read LOB of (%d) Bytes\n", int32_t(rest));
    return SE_DB_IO_ERROR;
  }
  return SE_SUCCESS;
}

// The whole compressed shape of row `row`'s annotation CAD value into f:
// its points buffer, point count and entity. 0, -65, -31, -12, -51.
int S_read_stored_shape(DB_StreamRecord *s, int32_t row, COMPRESSED_FEATURE *f) {
  int32_t p = s->anno_cad_shape_position;
  if (!s->layer || p < 0 || p >= s->position_array_count || !s->position_values ||
      !s->define_types || s->define_types[p] != SQLT_BLOB || row < 0 || row >= s->attribute_rows)
    return SE_INVALID_POINTER;
  auto **locators = static_cast<OCILobLocator **>(s->position_values[p]);
  std::vector<unsigned char> value;
  int rc = S_read_anno_cad(s, locators[row], &value);
  if (rc != SE_SUCCESS) return rc;
  int32_t size = int32_t(value.size()) - kAnnoCadTrailer;
  rc = SES_comp_feature_alloc_by_size(f, s->layer->eflags, size);
  if (rc != 0) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
  memcpy(f->compressed, value.data(), size_t(size));
  f->numofpts = S_le32(value.data() + size);
  f->entity = int16_t(value[size_t(size) + 4] | value[size_t(size) + 5] << 8);
  return SE_SUCCESS;
}

// The row's SE_ANNO_TEXT value (empty for NULL) as the annotation's text,
// when the select list has that column.
void S_take_anno_text(DB_StreamRecord *s, int32_t row, SE_ANNO *anno) {
  int32_t t = s->anno_cad_text_position;
  if (t < 0 || t >= s->position_array_count) return;
  anno->text[0] = 0;
  const auto *text = static_cast<const SE_WCHAR *>(db_attr_array_value(s, t, row));
  if (!text || s->position_indicators[t][row] == -1) return;
  size_t units = std::min<size_t>(s->position_lengths[t][row] / 2, SE_ANNO_TEXT_UNITS - 1);
  memcpy(anno->text, text, units * sizeof(SE_WCHAR));
  anno->text[units] = 0;
}

}  // namespace

extern "C" {

int S_get_base_gtype(int32_t g) {
  if (g < 2000) return SE_INVALID_SDO_GTYPE;
  if (g < 3000) return g - 2000;
  if (g < 4000) return (g - 3000) > 300 ? g - 3300 : g - 3000;
  int32_t r = g - 4000;
  if (r <= 300) return r;
  if (r < 400) return r - 300;
  return r > 400 ? r - 400 : 400;
}

int S_dltt_gtype_hasMs(int32_t g) { return g > 3300; }
int S_dltt_gtype_hasZs(int32_t g) { return (g >= 3000 && g <= 3300) || g >= 4000; }

int32_t db_sqltype_get_gtype(DB_StreamRecord *s, int32_t entity) {
  int32_t eflags = s && s->layer ? s->layer->eflags : 0;
  int32_t base = (eflags & 0x10000) ? 3000 : 2000;
  if (eflags & 0x80000) base += 1000;
  if (s && s->sqltype.release_index > 0 && s->sqltype.release_index < 7) base = 0;
  switch (entity) {
    case 0:
      return base;
    case 1:
      return base + 1;
    case 2:
    case 4:
      return base + 2;
    case 8:
      return base + 3;
    case 257:
      return base + 5;
    case 258:
    case 260:
      return base + 6;
    case 264:
      return base + 7;
    default:
      return 0;
  }
}

void db_sqltype_free(DB_StreamRecord *s) try {
  if (!s) return;
  DB_SqlTypeRecord *t = &s->sqltype;
  KvrShapeFree(t->work_shape);
  free(t->binary);
  sdoGEOMETRY_Free(t->write_record);
  free(t->densified);
  free(t->extended_columns);
  db_sqltype_init(&s);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_check_feature_coordrefs(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->layer->coordref) return SE_SUCCESS;
  DB_SqlTypeRecord *t = &s->sqltype;
  if (!t->work_shape) return KvrShapeCreate(s->layer->coordref, &t->work_shape);
  if (t->work_shape->coordref && KvrCoordRefIsEqual(t->work_shape->coordref, s->layer->coordref))
    return SE_SUCCESS;
  return KvrShapeSetCoordRef(t->work_shape, s->layer->coordref);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_allocate_define_buffers(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->connection) return SE_INVALID_POINTER;
  int rc = S_claim(s);
  if (rc == SE_SUCCESS) rc = db_sqltype_check_feature_coordrefs(s);
  if (rc != SE_SUCCESS) return rc;
  s->sqltype.defines_ready = 1;
  s->sqltype.rings_layer = 0;  // the registration is read again for the new statement
  if ((rc = S_release_index(s)) != SE_SUCCESS) return rc;
  // An unregistered table's column is read without its metadata.
  if (s->layer->layer_id == -1 && !s->sqltype.metadata_preset) {
    s->sqltype.metadata_srid = 0;
    return SE_SUCCESS;
  }
  return S_column_metadata(s, false);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_allocate_buffers(DB_StreamRecord *s) try {
  if (!s || !s->layer || !s->connection) return SE_INVALID_POINTER;
  DB_SqlTypeRecord *t = &s->sqltype;
  int rc = S_claim(s);
  if (rc != SE_SUCCESS) return rc;
  DB_SpatialBuffer *g = S_node(s);
  if (t->binds_ready && !t->query_window && !t->window_buffered)
    for (int32_t i = 0; i < t->allocated_rows && i < g->rows; i++) {
      db_oci_trim_elements(s->connection, static_cast<OCIColl *>(g->elem_infos[i]));
      db_oci_trim_elements(s->connection, static_cast<OCIColl *>(g->ordinates[i]));
    }
  if ((rc = S_release_index(s)) != SE_SUCCESS) return rc;
  if ((rc = S_column_metadata(s, true)) != SE_SUCCESS) return rc;
  t->binds_ready = 1;
  t->allocated_rows = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_prepare_feature_query(DB_StreamRecord *s) try {
  if (!s || !s->layer) return SE_INVALID_POINTER;
  if (s->layer->layer_id == -1) return SE_SUCCESS;
  s->fetch_counters[0] = s->stream_settings.array_size;
  s->fetch_counters[1] = s->fetch_counters[2] = s->fetch_counters[3] = 0;
  std::u16string table;
  SE_WCHAR column[DB_COLUMN_NAME_UNITS + 3] = {0};
  if (db_quote_table_name(s->layer->owner, s->layer->table_name, &table) != SE_SUCCESS ||
      db_quote_identifier(s->layer->spatial_column, column, DB_COLUMN_NAME_UNITS + 3) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  std::u16string sql = db_wformat("SELECT %U from %U", column, table.c_str());
  DB_SDA_DEF *sda = &s->feature_sda;
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  sda->ndfn_cols = 1;
  int rc = db_stream_prepare_stmt(s, sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  if (rc != SE_SUCCESS) {
    db_stream_err(s, db_sda_oci_error(sda));
    return rc;
  }
  s->feature_sda_used = 1;
  return db_sqltype_define_columns(s, sda, 1);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_define_columns(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t position) try {
  if (!s || !sda || !s->sdo_arrays[0]) return SE_INVALID_POINTER;
  s->sqltype.rings_layer = 0;  // the new statement's rows read the registration again
  return db_sda_define_object_by_pos(sda, position, s->sdo_types[0], s->sdo_arrays[0], SQLT_NTY,
                                     s->sdo_arrays[4]);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_bind_columns2(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  return S_bind_object(s, sda, ":sdo1", "db_sqltype_bind_columns2 Bind Error (%d)\n");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sdo_bind_column(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  if (!s) return SE_INVALID_POINTER;
  char name[16];
  snprintf(name, sizeof name, ":a%d", s->sqltype.bind_number);
  return S_bind_object(s, sda, name, "db_sdo_bind_columns Bind Error (%d)\n");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_bind_columns(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  if (!s || !sda || !s->spatial_buffer_node) return SE_INVALID_POINTER;
  DB_SqlTypeRecord *t = &s->sqltype;
  DB_SpatialBuffer *g = S_node(s);
  for (int16_t &v : t->null_ind) v = -1;
  WindowForm form = S_window_form(s);
  bool geodetic = form == WindowForm::GeodeticOne || form == WindowForm::GeodeticTwo;
  int windows = (form == WindowForm::Two || form == WindowForm::GeodeticTwo) ? 2 : 1;
  int rc = 0;
  for (int w = 1; rc == 0 && w <= windows; w++) {
    char name[24];
    snprintf(name, sizeof name, ":gtype%d", w);
    rc = db_sda_bind_by_name(sda, name, t->window_gtype, 4, SQLT_INT, t->window_gtype_ind, nullptr);
    snprintf(name, sizeof name, ":srid%d", w);
    if (rc == 0)
      rc = db_sda_bind_by_name(sda, name, t->window_srid, 4, SQLT_INT,
                               geodetic ? t->null_ind : t->window_srid_ind, nullptr);
    if (rc == 0 && form == WindowForm::Default && t->point_only) {
      rc = db_sda_bind_object_by_name(sda, ":point", g->point_type, g->points, SQLT_NTY,
                                      g->point_indicators);
      break;
    }
    snprintf(name, sizeof name, ":elem_info%d", w);
    if (rc == 0)
      rc = db_sda_bind_object_by_name(sda, name, g->elem_info_type, g->elem_infos, SQLT_NTY,
                                      g->elem_info_indicators);
    snprintf(name, sizeof name, ":ordinates%d", w);
    if (rc == 0)
      rc = db_sda_bind_object_by_name(sda, name, g->ordinate_type, g->ordinates, SQLT_NTY,
                                      g->ordinate_indicators);
    snprintf(name, sizeof name, ":srid%d", w + 2);
    if (rc == 0 && geodetic)
      rc = db_sda_bind_by_name(sda, name, t->window_srid, 4, SQLT_INT, t->window_srid_ind, nullptr);
  }
  if (rc != 0) return S_bind_fail(s, sda, 0, "db_sqltype_bind_columns Bind Error (%d)\n");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sdo_bind_ql_filter_columns(DB_StreamRecord *s, DB_SDA_DEF *sda) try {
  if (!s || !sda || !s->spatial_buffer_node) return SE_INVALID_POINTER;
  DB_SqlTypeRecord *t = &s->sqltype;
  DB_SpatialBuffer *g = S_node(s);
  int rc = db_sda_bind_by_name(sda, ":gtype1", t->window_gtype, 4, SQLT_INT, t->window_gtype_ind,
                               nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":srid1", t->window_srid, 4, SQLT_INT, t->window_srid_ind,
                             nullptr);
  if (rc == 0)
    rc = db_sda_bind_object_by_name(sda, ":elem_info1", g->elem_info_type, g->elem_infos, SQLT_NTY,
                                    g->elem_info_indicators);
  if (rc == 0)
    rc = db_sda_bind_object_by_name(sda, ":ordinates1", g->ordinate_type, g->ordinates, SQLT_NTY,
                                    g->ordinate_indicators);
  if (rc != 0) return S_bind_fail(s, sda, 1, "db_sdo_bind_ql_filter_columns Bind Error (%d)\n");
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

/* ---- Write support: indicators, the array insert, the UPDATE suffix ---- */

int db_sqltype_set_indicator2(DB_StreamRecord *s, int16_t value, int32_t row) try {
  if (!s || !s->sdo_arrays[4] || row < 0 || row >= s->sdo_rows) return SE_INVALID_POINTER;
  DB_SqlTypeRecord *t = &s->sqltype;
  auto *ind = static_cast<DB_SdoGeometryInd *>(s->sdo_arrays[4][row]);
  if (value == -1) {
    t->window_gtype[row] = 0;
    ind->_atomic = ind->sdo_srid = ind->sdo_elem_info = ind->sdo_ordinates = -1;
    ind->sdo_point = {-1, -1, -1, -1};
    ind->sdo_gtype = t->release_index > 0 && t->release_index < 10 ? 0 : -1;
    return SE_SUCCESS;
  }
  ind->_atomic = ind->sdo_gtype = value;
  ind->sdo_srid = t->window_srid[row] != 0 ? 0 : -1;
  OCIInd point = t->point_only ? value : -1, parts = t->point_only ? -1 : value;
  ind->sdo_point = {point, point, point, point};
  ind->sdo_elem_info = ind->sdo_ordinates = parts;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_set_indicator(DB_StreamRecord *s, int16_t value, int32_t row) try {
  if (!s || !s->spatial_buffer_node || row < 0 || row >= s->sdo_rows) return SE_INVALID_POINTER;
  DB_SqlTypeRecord *t = &s->sqltype;
  DB_SpatialBuffer *g = S_node(s);
  if (value == -1) {
    t->window_gtype[row] = 0;
    t->window_gtype_ind[row] = t->release_index > 0 && t->release_index < 10 ? 0 : -1;
  }
  t->window_srid_ind[row] = t->window_srid[row] != 0 ? 0 : -1;
  if (t->point_only) {
    auto *p = static_cast<OCIInd *>(g->point_indicators[row]);
    for (int i = 0; p && i < 4; i++) p[i] = value;
  } else {
    if (g->elem_info_indicators[row]) *static_cast<OCIInd *>(g->elem_info_indicators[row]) = value;
    if (g->ordinate_indicators[row]) *static_cast<OCIInd *>(g->ordinate_indicators[row]) = value;
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_alloc_insert_feature_array(DB_StreamRecord *s) try {
  if (!s || !s->layer) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = db_spatial_write_sda(s);
  if (!sda) return SE_DB_IO_ERROR;
  int rc = db_sqltype_allocate_buffers(s);
  if (rc != SE_SUCCESS) return rc;
  rc = s->noreg_insert_mode ? db_sdo_bind_column(s, sda) : db_sqltype_bind_columns2(s, sda);
  if (rc != SE_SUCCESS) return rc;
  s->sqltype.bind_row = 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_add_update_stmt(DB_StreamRecord *s, DB_SQLstring *sql) try {
  if (!s || !s->layer || !sql) return SE_INVALID_POINTER;
  s->sqltype.point_only = (s->layer->eflags & 0xc001c) ? 0 : 1;
  return db_SQLstring_concat(sql, ":sdo1");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_set_annocad_info(DB_StreamRecord *s, const SE_WCHAR *const *names,
                                int32_t count) try {
  if (!s || !s->layer || !s->connection || (count > 0 && !names)) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  int32_t eflags = s->layer->eflags;
  bool annocad = !(eflags & 0x20) && (eflags & (SES_EFLAG_ANNO | SES_EFLAG_CAD));
  bool reserved = false;
  for (int32_t i = 0; i < count; i++) {
    // The shape column is the name whose last part, as the catalogue
    // stores it, is the layer's column: "Shape" is not SHAPE.
    std::u16string qualifier, column;
    if (!s->shape_fetched && names[i] && db_table_stored_parts(c, names[i], &qualifier, &column) &&
        SES_wstrcmp(column.c_str(), s->layer->spatial_column) == 0) {
      s->shape_fetched = 1;
      s->shape_position = i;
    }
    if (!annocad) continue;
    if (SES_wa_strcasecmp(names[i], kAnnoCadColumn) == 0) {
      s->anno_cad_shape_position = i;
      reserved = true;
    } else if (SES_wa_strcasecmp(names[i], kAnnoTextColumn) == 0) {
      s->anno_cad_text_position = i;
      reserved = true;
    }
  }
  if (!annocad || !s->shape_fetched || reserved) return SE_SUCCESS;
  bool anno = eflags & SES_EFLAG_ANNO;
  DB_SqlTypeRecord *t = &s->sqltype;
  free(t->extended_columns);
  t->extended_columns =
      static_cast<SE_WCHAR(*)[32]>(calloc(count + 2, sizeof *t->extended_columns));
  t->extended_column_count = 0;
  if (!t->extended_columns) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < count; i++) db_wcopy(t->extended_columns[i], 32, names[i]);
  SES_wa_strcat(t->extended_columns[count], kAnnoCadColumn);
  if (anno) SES_wa_strcat(t->extended_columns[count + 1], kAnnoTextColumn);
  t->extended_column_count = count + (anno ? 2 : 1);
  s->anno_cad_shape_position = count;
  if (anno) s->anno_cad_text_position = count + 1;
  s->anno_cad_columns_added = 1;
  // The appended values are bound one row at a time.
  s->insert.one_row = 1;
  s->two_shape_positions_added = 1;
  s->one_shape_position_added = 1;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_read_compressed_lob_buffer(DB_StreamRecord *s, int32_t row) try {
  if (!s || !s->feature) return SE_INVALID_POINTER;
  COMPRESSED_FEATURE *f = s->feature;
  int rc = S_read_stored_shape(s, row, f);
  if (rc != SE_SUCCESS) return rc;
  int32_t fid = 0;
  if (s->query.envelope_set && db_sqltype_get_id(s, row, &fid) == SE_SUCCESS)
    f->fid = fid;
  else if (!s->query.envelope_set)
    f->fid = db_get_current_fid(s);
  if (s->uncompressed_features && !s->uncompressed_features_held) {
    const SES_FEATURE_LAYER fl{s->layer->eflags, s->layer->coordref, s->layer->secondary_coordref};
    if ((rc = SES_feature_uncompress(1, f, &fl)) != SE_SUCCESS)
      return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
  }
  if (f->anno) S_take_anno_text(s, row, f->anno);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sqltype_merge_anno_cad(DB_StreamRecord *s, int32_t row) try {
  if (!s || !s->feature || !s->layer) return SE_INVALID_POINTER;
  COMPRESSED_FEATURE *f = s->feature;
  COMPRESSED_FEATURE stored{};
  int rc = S_read_stored_shape(s, row, &stored);
  SE_ANNO *anno = nullptr;
  const unsigned char *cad = nullptr;
  int32_t cad_length = 0;
  if (rc == SE_SUCCESS) rc = SES_get_compressed_anno_cad(&stored, &anno, &cad, &cad_length);
  // A part the kept shape lacks is dropped: the record may hold the one
  // of an earlier row.
  if (rc == SE_SUCCESS && (s->layer->eflags & SES_EFLAG_ANNO) && anno) {
    S_take_anno_text(s, row, anno);
    rc = SES_anno_copy(anno, f);
  } else if (rc == SE_SUCCESS && f->anno) {
    SES_anno_free(f->anno);
    f->anno = nullptr;
  }
  if (rc == SE_SUCCESS && (s->layer->eflags & SES_EFLAG_CAD) && cad && cad_length > 0) {
    LONG k = 0;
    const unsigned char *data = SES_decode_varLONG(cad, &k);
    rc = SES_comp_feature_set_cad(f, data, cad_length);
  } else if (rc == SE_SUCCESS && f->cad) {
    f->cad->length = 0;
  }
  if (rc == SE_SUCCESS) rc = SES_feature_compress(f, s->layer->eflags);
  SES_comp_feature_free(&stored);
  return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

namespace {

// The stream close releases the SDO_GEOMETRY state through its slot.
int S_release_sqltype(DB_StreamRecord *s, void *, int) {
  db_sqltype_free(s);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_SQLTYPE, S_release_sqltype);

}  // namespace
