// The spatial settings the host gives a stream between its set-up and its
// execution: the coordinate reference and dimension flags of its shape
// column, and a filter shape for a query on a spatial-type column that has
// no registered layer (the stream then carries a layer record of its own,
// id -1, freed with the stream). Two entry points of the host's interface
// are answered with fixed results. Also the host's sort order, whose
// spatial item orders a search's rows by grid cell (search_sql.cpp), and
// whether the shapes come by a feature query of their own (query_fetch.cpp).
#include <cstdlib>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_query.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_status.h"
#include "query_internal.h"
#include "ses_shape_error_map.h"

namespace {

constexpr int32_t kSdoKind = 4, kStKind = 3;
constexpr int32_t kSdoFlags = DB_STORAGE_SDO_GEOMETRY | 0x80;
constexpr int32_t kStFlags = 0x4400080;
constexpr int32_t kGeodetic = 2;

bool S_not_shape_column(const DB_StreamRecord *s, int16_t column) {
  if (!s->column_defs) return false;
  if (column < 0 || column >= s->column_count) return true;
  return s->column_defs[column].qel_type != DB_COLTYPE_SHAPE;
}

// The stream's own layer record for a column without layer: id -1, no
// flags, a coordinate reference copied from the shape's with the srid.
int S_own_layer(DB_StreamRecord *s, const COMPRESSED_FEATURE *shape, int32_t srid) {
  if (!s->layer) {
    s->layer = static_cast<SE_LayerRecord *>(calloc(1, sizeof(SE_LayerRecord)));
    if (!s->layer) return SE_OUT_OF_MEMORY;
  } else if (s->layer->layer_id != -1) {
    // A registered layer's record is the cache's: the column gets its own.
    auto *own = static_cast<SE_LayerRecord *>(calloc(1, sizeof(SE_LayerRecord)));
    if (!own) return SE_OUT_OF_MEMORY;
    s->layer = own;
  }
  SE_LayerRecord *l = s->layer;
  KvrCoordRefFree(l->coordref);
  l->coordref = nullptr;
  l->layer_id = -1;
  l->eflags = 0;
  l->layer_mask = 0;  // no geodetic bit of an earlier filter shape
  KvrCoordRef cref = nullptr;
  int rc = KvrCoordRefCreate(&cref);
  if (rc == 0) l->coordref = cref;
  if (rc == 0) rc = KvrCoordRefSetPrecision(cref, 64);
  if (rc == 0 && shape && shape->coordref) rc = KvrCoordRefDuplicate(shape->coordref, cref);
  if (rc != 0) return SES_map_shape_error_to_qel(rc);
  cref->srid = srid;
  return SE_SUCCESS;
}

// The shape expanded for the layer record and its derived fields computed.
int S_expand(DB_StreamRecord *s, COMPRESSED_FEATURE *shape) {
  SES_FEATURE_LAYER fl{s->layer->eflags, s->layer->coordref, s->layer->secondary_coordref};
  int rc = SES_feature_uncompress(1, shape, &fl);
  if (rc == 0) rc = SES_calc_notransmit_fields(shape);
  return rc;
}

void S_keep_shape(DB_StreamRecord *s, COMPRESSED_FEATURE *shape, int32_t kind, int32_t value) {
  s->feature = shape;
  s->filter_shape_kind = kind;
  s->filter_shape_value = value;
  s->filter_shape_set = 1;
}

}  // namespace

extern "C" {

int DB_stream_set_coordref(DB_StreamRecord *stream, int16_t column,
                           KvrCoordRefRecord *coordref) try {
  if (!stream) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(stream);
  if (S_not_shape_column(stream, column)) return SE_INVALID_COLUMN_TYPE;
  // The stream owns the reference from now on; one it held before goes.
  if (stream->coordref != coordref) KvrCoordRefFree(stream->coordref);
  stream->coordref = coordref;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_set_shape_dimension(DB_StreamRecord *stream, int16_t column, int32_t flags) try {
  if (!stream) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(stream);
  if (!stream->column_defs) return SE_SUCCESS;
  if (S_not_shape_column(stream, column)) return SE_INVALID_COLUMN_TYPE;
  if (stream->layer) stream->layer->eflags |= flags;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_set_spatial_filter_shape(DB_StreamRecord *stream, int32_t kind, int32_t value,
                                       int32_t srid, int32_t coordsys_kind, int32_t dimension_flags,
                                       int32_t metadata_value, const double *xy_extent,
                                       const double *z_range, const double *m_range,
                                       COMPRESSED_FEATURE *shape) try {
  if (!stream) return SE_INVALID_POINTER;
  DB_stream_clear_xerr(stream);
  int rc = S_own_layer(stream, shape, srid);
  if (rc != SE_SUCCESS) return rc;
  SE_LayerRecord *l = stream->layer;
  if (kind == kSdoKind) {
    if (!shape) return SE_INVALID_POINTER;
    l->eflags |= kSdoFlags | dimension_flags;
    if (coordsys_kind == kGeodetic) l->layer_mask |= 0x2;  // the geodetic bit of the layer's flags
    stream->storage_kind = DB_STORAGE_SDO_GEOMETRY;
    // The column's metadata as the host gives it (no metadata row is read
    // for it): an extent or range not given is taken as unknown.
    const double unknown[4] = {1, 1, 0, 0};
    const double *xy = xy_extent ? xy_extent : unknown;
    const double z[2] = {z_range ? z_range[0] : 1, z_range ? z_range[1] : 0};
    const double m[2] = {m_range ? m_range[0] : 1, m_range ? m_range[1] : 0};
    const double zm[4] = {z[0], m[0], z[1], m[1]};
    if ((rc = db_sqltype_set_sdo_metadata(stream, srid, coordsys_kind, l->eflags, metadata_value,
                                          xy, zm)) != 0 ||
        (rc = db_sqltype_allocate_define_buffers(stream)) != 0)
      return rc;
    S_keep_shape(stream, shape, kind, value);
    if ((rc = S_expand(stream, shape)) != 0) return rc;
    // The shape goes into the window binds (":gtype1" ..) that the host's
    // SQL names.
    stream->sqltype.query_window = 1;
    stream->sqltype.bind_row = 0;
    return db_sqltype_buffer_feature(stream);
  }
  if (kind == kStKind) {
    if (!shape) return SE_INVALID_POINTER;
    l->eflags |= kStFlags;
    stream->storage_kind = DB_STORAGE_ST_GEOMETRY;
    S_keep_shape(stream, shape, kind, value);
    if ((rc = db_stgeom_alloc_bind_buffers(stream)) != 0 ||
        (rc = db_stgeom_alloc_define_buffers(stream)) != 0)
      return rc;
    if ((rc = S_expand(stream, shape)) != 0) return rc;
    return db_stgeom_set_attr_bind(stream);
  }
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_set_sort_order(DB_StreamRecord *stream, int16_t count, const int32_t *kinds) try {
  if (!stream) return SE_INVALID_POINTER;
  if (count < 0 || count > kSortItemsMax) return SE_INVALID_PARAM_VALUE;
  if (count > 0 && !kinds) return SE_INVALID_POINTER;
  DB_StreamQueryState &q = stream->query;
  q.sort_count = count;
  for (int16_t i = 0; i < count; i++) q.sort_kinds[i] = kinds[i];
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_set_separate_feature_query(DB_StreamRecord *stream, int32_t on) try {
  if (!stream) return SE_INVALID_POINTER;
  stream->query.separate_feature_query = on ? 1 : 0;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_set_srid_filter(DB_StreamRecord *, int32_t, int32_t) try {
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_stream_get_last_aincr_id(DB_StreamRecord *, const SE_WCHAR *, int64_t *) try {
  return SE_NOT_SUPPORTED_FOR_OBJECT;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

bool db_spatial_order(const DB_StreamRecord *stream) {
  const DB_StreamQueryState &q = stream->query;
  for (int16_t i = 0; i < q.sort_count && i < kSortItemsMax; i++)
    if (q.sort_kinds[i] == kSortSpatial) return true;
  return false;
}
