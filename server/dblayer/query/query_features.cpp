// Shapes of the rows a query stream fetches: the feature arrays of the
// feature-table storages (fid, point count, entity, the feature row's ROWID,
// annotation text and the points slots) carved from the connection's
// feature row buffer and defined behind the select list of a statement
// joined to the feature table, or on the feature statement that reads the
// fids of each attribute array in one query (a statement without the
// join); and the copy of each fetched row's shape into the stream's shape
// buffer, dispatched on the layer's storage.
//
// Invariants:
//   1. Row r of the points buffer is the slot at base + r x slot size; a
//      stored value longer than its slot arrives cut (return code 1406) and
//      is read whole by row id (query_points.cpp); the slot head still
//      gives the value's full size.
//   2. The QELBINARY and QELLOB points are the host's compressed buffer
//      byte for byte: they are copied, never decoded. OGCWKB values are
//      converted by the geometry subsystem, SDO_GEOMETRY objects read by it.
//   3. A row whose feature id is the one already in the shape buffer keeps
//      that shape (no copy, no re-read).
// Execute and the row loop are query_fetch.cpp.
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_row_buffers.h"
#include "db_state_records.h"
#include "db_xml.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "query_internal.h"

namespace {

constexpr int32_t kMinPointsPerRow = 16;
constexpr int32_t kRowidBytes = DB_FEATURE_ROWID_UNITS * 2;
constexpr int32_t kAnnoBytes = DB_FEATURE_ANNO_UNITS * 2;
constexpr int32_t kWkbStep = 8192;
constexpr int32_t kAnnoCadLayer = 0x600000;
constexpr int32_t kWholeShapeKept = 0x80;  // layer_mask: SE_ANNO_CAD_DATA holds the whole shape

int32_t S_rows(const DB_StreamRecord *s) {
  int32_t n = s->stream_settings.array_size;
  return n > 0 ? n : 1;
}

int32_t S_storage(const DB_StreamRecord *s) {
  return s->layer ? s->layer->eflags & (DB_FEATURE_TABLE_STORAGE | DB_STORAGE_SDO_GEOMETRY |
                                        DB_STORAGE_SDO_TOPO_GEOMETRY | DB_STORAGE_ST_GEOMETRY)
                  : 0;
}

bool S_annotated(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & DB_LAYER_ANNOTATION) && s->anno_cad_text_position < 0;
}

// Carves n elements of bytes each from the feature row block.
template <typename T>
T *S_carve(DB_StreamRecord *s, int32_t n, int32_t bytes) {
  T *at = reinterpret_cast<T *>(s->feature_block_cursor);
  s->feature_block_cursor += size_t(n) * size_t(bytes);
  return at;
}

int S_define_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, int rc) {
  SES_print_qelerr(db_conn_log(s->connection), 0,
                   "db_prepare_feature_query OCI Define Error (%d).\n", rc);
  db_stream_err(s, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

// The returned lengths (bytes) of the rows' annotation texts: carved right
// behind the texts; null without them.
uint16_t *S_anno_lengths(const DB_StreamRecord *s) {
  const SE_WCHAR *texts = s->feature_fetch.anno_texts;
  if (!texts) return nullptr;
  return reinterpret_cast<uint16_t *>(
      const_cast<SE_WCHAR *>(texts + size_t(S_rows(s)) * DB_FEATURE_ANNO_UNITS));
}

// The feature columns from position p: fid, point count, entity, points,
// row id and, with annotation text, the text.
int S_define_feature_columns(DB_StreamRecord *s, DB_SDA_DEF *sda, ub4 p) {
  DB_StreamFeatureFetch &f = s->feature_fetch;
  int16_t *ind = s->feature_indicators;
  int rc = db_sda_define_array_by_pos(sda, p, f.fids, 4, SQLT_INT, ind, nullptr, 4, nullptr);
  if (rc == 0)
    rc = db_sda_define_array_by_pos(sda, p + 1, f.point_counts, 4, SQLT_INT, ind, nullptr, 4,
                                    nullptr);
  if (rc == 0)
    rc = db_sda_define_array_by_pos(sda, p + 2, f.entities, 2, SQLT_INT, ind, nullptr, 2, nullptr);
  if (rc == 0) {
    if (s->layer->eflags & DB_STORAGE_OGCWKB)
      rc = db_sda_define_array_by_pos(sda, p + 3, f.locators, sizeof(OCILobLocator *), SQLT_BLOB,
                                      s->points_indicators, s->points_lengths,
                                      sizeof(OCILobLocator *), s->points_rcodes);
    else
      rc = db_sda_define_array_by_pos(sda, p + 3, s->points_buffer, s->points_row_size, SQLT_LBI,
                                      s->points_indicators, s->points_lengths,
                                      ub4(s->points_row_size), s->points_rcodes);
  }
  if (rc == 0)
    rc = db_sda_define_array_by_pos(sda, p + 4, f.rowids, kRowidBytes, SQLT_CHR, ind, nullptr,
                                    kRowidBytes, nullptr);
  if (rc == 0 && f.anno_texts)
    rc = db_sda_define_array_by_pos(sda, p + 5, f.anno_texts, kAnnoBytes, SQLT_CHR,
                                    s->anno_indicators, S_anno_lengths(s), kAnnoBytes, nullptr);
  return rc == 0 ? 0 : S_define_failed(s, sda, rc);
}

// The fid in attribute row `row` of the select list's spatial column; 0
// when it is NULL or no integer a 32-bit one holds.
int32_t S_attribute_fid(const DB_StreamRecord *s, int32_t row) {
  return db_attr_array_int32(s, s->shape_column_index, row, 0);
}

// The attribute row the fetch hands out now.
int32_t S_attribute_row(const DB_StreamRecord *s) {
  return s->fetch.blob_mode ? 0 : s->fetch.current_row;
}

bool S_searching(const DB_StreamRecord *s) {
  int32_t plan = s->query.plan;
  return plan == DB_PLAN_SEARCH || plan == DB_PLAN_SEARCH_ATTR || plan == DB_PLAN_POINTS_SEARCH ||
         plan == DB_PLAN_POINTS_SEARCH_ATTR;
}

// The feature statement: the feature columns of F<layer id> (with the
// business table joined when the version selection asks for it), the whole
// table for a stream that reads features alone, else the rows of the
// ":fid<n>" list in fid order.
std::u16string S_feature_sql(const DB_StreamRecord *s) {
  const DB_StreamFeatureFetch &f = s->feature_fetch;
  const SE_LayerRecord *l = s->layer;
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  db_get_feature_table_name(l, table, 1);
  std::u16string id = u"";
  for (char ch : std::to_string(l->layer_id)) id += char16_t(ch);
  std::u16string sql = u"SELECT ";
  sql += f.features_only ? u"/*+ FULL (F_) */" : u"/*+ INDEX(F_ F" + id + u"_UK1) */";
  sql += u" F_.fid,F_.numofpts,F_.entity,F_.points,F_.rowid";
  if (f.anno_texts) sql += u", F_.anno_text";
  sql += u" FROM " + std::u16string(table) + u" F_";
  bool join = s->state_select && s->state_select->filter_type == 1;
  if (join) sql += u", " + db_table_sql(l->owner, l->table_name) + u" B_";
  std::u16string match = u"F_.fid = B_." + db_layer_column_sql(l);
  if (f.features_only) return join ? sql + u" WHERE " + match : sql;
  sql += u" WHERE F_.FID IN (";
  for (int32_t i = 1; i <= f.placeholders; i++) {
    if (i > 1) sql += u",";
    sql += u":fid";
    for (char ch : std::to_string(i)) sql += char16_t(ch);
  }
  sql += u")";
  if (join) sql += u" AND " + match;
  return sql + u" ORDER BY F_.FID";
}

// The shape buffer of the fetch: the host's, or one the library owns.
COMPRESSED_FEATURE *S_shape(DB_StreamRecord *s) {
  if (s->feature) return s->feature;
  DB_StreamFeatureFetch &f = s->feature_fetch;
  if (!f.own_shape)
    f.own_shape = static_cast<COMPRESSED_FEATURE *>(calloc(1, sizeof(COMPRESSED_FEATURE)));
  return s->feature = f.own_shape;
}

// Copies size bytes of a whole compressed buffer into the shape.
int S_put_points(DB_StreamRecord *s, COMPRESSED_FEATURE *shape, const unsigned char *from,
                 int32_t size) {
  int rc = SES_comp_feature_alloc_by_size(shape, s->layer->eflags, size);
  if (rc == SE_OUT_OF_CLMEM) return SE_OUT_OF_MEMORY;
  if (rc != 0) return rc;
  memcpy(shape->compressed, from, size_t(size));
  return 0;
}

// The statement the feature arrays were fetched by.
DB_SDA_DEF *S_feature_statement(DB_StreamRecord *s) {
  if (s->query.plan != DB_PLAN_FEATURES) return &s->feature_sda;
  return s->attribute_sda ? s->attribute_sda : &s->main_sda;
}

int S_points_error(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t code, int32_t fid) {
  SES_print_qelerr(db_conn_log(s->connection), 0,
                   "db_copy_feature_row Error fetching POINTS data (%d/%d).\n", code, fid);
  db_stream_err(s, db_sda_oci_error(sda));
  return SE_DB_IO_ERROR;
}

// The binary feature tables: the slot's whole value copied, a cut one
// read whole by row id; 1 for a NULL value.
int S_copy_QELBINARY_feature(DB_StreamRecord *s, int32_t row) {
  COMPRESSED_FEATURE *shape = S_shape(s);
  if (!shape) return SE_OUT_OF_MEMORY;
  uint16_t code = s->points_indicators[row] == -1 ? DB_ORA_NULL_FETCHED : s->points_rcodes[row];
  int rc = 0;
  if (code == DB_ORA_NULL_FETCHED) return 1;
  if (code != 0 && code != DB_ORA_TRUNCATED)
    return S_points_error(s, S_feature_statement(s), code, shape->fid);
  S_set_ptsbuf_position(s, row, 0);
  const auto *slot = reinterpret_cast<const unsigned char *>(s->points_cursor);
  if (code == 0) {
    int32_t size = SES_get_compressed_buffer_size_checked(slot, size_t(s->points_row_size));
    rc = size < 0 ? SE_INVALID_SHAPE : S_put_points(s, shape, slot, size);
  } else if ((rc = db_fetch_points_only(s, row)) != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "db_copy_feature_row Error fetching POINTS buffer (%d/%d).\n",
                     s->feature_fetch.fids[row], rc);
  }
  S_set_ptsbuf_position(s, row, 1);
  if (rc != 0) return rc;
  db_copy_feature_columns(s, shape, row);
  return 0;
}

// An OGCWKB feature: the row's LOB read whole and converted.
int S_copy_LOB_feature(DB_StreamRecord *s, int32_t row) {
  COMPRESSED_FEATURE *shape = S_shape(s);
  if (!shape) return SE_OUT_OF_MEMORY;
  if (s->points_indicators[row] == -1) return 1;
  DB_SDA_DEF *sda = S_feature_statement(s);
  std::string wkb;
  int rc = db_read_whole_lob(s, sda, s->feature_fetch.locators[row], &wkb);
  if (rc != 0) {
    SES_print_qelerr(db_conn_log(s->connection), 0, "S_copy_LOB_feature::OCILobRead error (%d)\n",
                     rc);
    db_stream_err(s, db_sda_oci_error(sda));
    return SE_DB_IO_ERROR;
  }
  COMPRESSED_FEATURE converted{};
  rc = db_comp_feature_from_wkb(reinterpret_cast<const unsigned char *>(wkb.data()),
                                int32_t(wkb.size()), s->layer, s->feature_fetch.entities[row],
                                &converted);
  if (rc != 0) {
    SES_print_qelerr(
        db_conn_log(s->connection), 0,
        "S_copy_LOB_feature: Error converting OGC WKB to compressed feature, rc = %d.\n\n", rc);
    SES_comp_feature_free(&converted);
    return rc;
  }
  rc = S_put_points(s, shape, converted.compressed,
                    SES_get_compressed_buffer_size(converted.compressed));
  SES_comp_feature_free(&converted);
  if (rc == 0) db_copy_feature_columns(s, shape, row);
  return rc;
}

// An SDO_GEOMETRY object of the row, read by the geometry subsystem into
// the shape buffer; 1 for a NULL object. A layer of annotation or CAD data
// takes the whole shape kept in the row's SE_ANNO_CAD_DATA value when its
// layer_mask has 0x80, else the object's shape with the annotation and CAD
// parts of the kept one.
int S_copy_SPATIAL_feature(DB_StreamRecord *s, int32_t row) {
  COMPRESSED_FEATURE *shape = S_shape(s);
  if (!shape) return SE_OUT_OF_MEMORY;
  int kept = db_sdo_kept_shape(s, row);
  if (kept == 2) return db_sqltype_read_compressed_lob_buffer(s, row);
  s->sqltype.build_feature = 1;
  int rc = db_sqltype_get_feature(s, row);
  if (rc != 0) return rc;
  if (s->sqltype.null_geometry) return 1;
  int32_t id = db_get_current_fid(s);
  if (id > 0) shape->fid = id;
  return kept ? db_sqltype_merge_anno_cad(s, row) : 0;
}

// The select position of the registered row-id column: the cached
// describe's, the statement builder's (the id column it appended stands
// last but for the spatial filter's and the own-storage XML columns' row
// id and document pairs), else the described column the registration
// marked; -1 without one.
int32_t S_rowid_position(const DB_StreamRecord *s) {
  if (s->describe_entry && s->describe_entry->rowid_position >= 0)
    return s->describe_entry->rowid_position;
  if (s->query.rowid_column_index >= 0) return s->query.rowid_column_index;
  if (s->feature_id_column_added && !(s->layer && (s->layer->eflags & DB_STORAGE_ST_GEOMETRY)))
    return s->fetch.positions - 1 - (s->filter_fid_column_added ? 1 : 0) -
           2 * db_xml_array_doc_count(s);
  for (int32_t i = 0; s->column_defs && i < s->column_count; i++)
    if (s->column_defs[i].qel_type == DB_COLTYPE_INT32 &&
        (s->column_defs[i].row_id_type == DB_ROWID_SERVER ||
         s->column_defs[i].row_id_type == DB_ROWID_USER))
      return i;
  return -1;
}

// A marked versioned row's ST_GEOMETRY value from its fetched attributes:
// the points inline, or read again by the row's rowid from the table its
// branch marker names when the fetch cut them; 1 for a NULL value.
int S_copy_marked_ST_feature(DB_StreamRecord *s, COMPRESSED_FEATURE *shape, int32_t row) {
  int32_t fid = std::max(db_get_current_fid(s), 0);
  int code = db_stgeom_fetched_points_code(s, row);
  if (code == -1) return SE_INVALID_POINTER;
  if (code == DB_ORA_NULL_FETCHED) return 1;
  // S_shape made the shape the stream's current feature.
  DB_SDA_DEF *sda = s->query.borrowed_sda ? s->query.borrowed_sda : &s->main_sda;
  if (code != DB_ORA_TRUNCATED) return db_stgeom_copy_feature(s, sda, row, fid);
  int rc = db_fetch_points_only(s, row);
  if (rc == 0) rc = db_stgeom_get_type_columns(s, row);
  if (rc == 0) rc = db_stgeom_copy_shape(s, shape, row);
  if (rc == 0) shape->fid = fid;
  return rc;
}

// An ST_GEOMETRY value of the row: its object column classified, its
// header and envelope taken from the object and its points read through
// the object's locator; 1 for a NULL or empty value (an empty shape).
// Marked versioned rows come attribute-wise.
int S_copy_ST_feature(DB_StreamRecord *s, int32_t row) {
  COMPRESSED_FEATURE *shape = S_shape(s);
  if (!shape) return SE_OUT_OF_MEMORY;
  int kind = 0;
  if (s->query.st_marker_form && !db_stgeom_fetched_by_object(s)) {
    kind = S_copy_marked_ST_feature(s, shape, row);
    if (kind != 1) return kind;
    kind = SE_SDO_GEOMETRY_NULL;
  } else {
    kind = db_stgeom_get_udt_indicator(s, row);
    if (kind == 2) kind = db_stgeom_get_udt_indicator_for_wkt_nil(s, nullptr, row);
  }
  if (kind == SE_SDO_GEOMETRY_NULL || kind == SE_SDO_GEOMETRY_EMPTY) {
    int rc = SES_comp_feature_alloc_by_size(shape, s->layer->eflags, 0);
    if (rc != 0) return rc == SE_OUT_OF_CLMEM ? SE_OUT_OF_MEMORY : rc;
    shape->entity = 0;
    shape->numofpts = 0;
    shape->area = 0;
    KvrsShapeSetLengthFlag(shape, 0);
    KvrsShapeSetAreaFlag(shape, 0);
    return 1;
  }
  if (kind != 2) return 0;
  int rc = db_stgeom_get_type_columns(s, row);
  if (rc == 0) rc = db_stgeom_get_points_by_udt_locator(s, row);
  if (rc == 0) rc = db_stgeom_copy_shape(s, shape, row);
  if (rc != 0) return rc;
  int32_t id = db_get_current_fid(s);
  if (id > 0) shape->fid = id;
  return 0;
}

}  // namespace

bool db_stream_shapes_by_fid_list(const DB_StreamRecord *s) {
  return s->shape_fetched && !s->feature_fetch.features_only &&
         s->query.plan == DB_PLAN_ATTRIBUTES_BY_FID && s->layer &&
         (s->layer->eflags & DB_FEATURE_TABLE_STORAGE) && s->shape_column_index >= 0;
}

int db_sdo_kept_shape(const DB_StreamRecord *s, int32_t row) {
  int32_t p = s->anno_cad_shape_position;
  if (!s->layer || !(s->layer->eflags & kAnnoCadLayer) || p < 0 || p >= s->position_array_count ||
      !s->position_indicators || s->position_indicators[p][row] == -1)
    return 0;
  return (s->layer->layer_mask & kWholeShapeKept) ? 2 : 1;
}

extern "C" {

int db_get_feature_array_params(DB_StreamRecord *stream) try {
  if (!stream) return SE_INVALID_POINTER;
  int32_t rows = S_rows(stream), bytes = stream->stream_settings.points_buffer_size;
  if (bytes < rows * kMinPointsPerRow) return SE_SHAPE_BUFFER_TOO_SMALL;
  stream->points_row_size = bytes / rows;
  stream->points_buffer_size = bytes;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_init_feature_array(DB_StreamRecord *stream, int32_t layout_only) try {
  if (!stream || !stream->connection || !stream->layer) return SE_INVALID_POINTER;
  int rc = db_get_feature_array_params(stream);
  if (rc != 0) return rc;
  DB_ConnectionRecord *c = stream->connection;
  if (!layout_only && !stream->spatial_buffer_node) {
    if ((rc = db_buffer_spatial_initialize(c, stream)) != 0) return rc;
    if ((rc = db_cache_set_buffer_ptrs(stream, BUFFER_FEATURE)) != 0) return rc;
  }
  if (!stream->feature_block) return SE_INVALID_POINTER;
  int32_t n = S_rows(stream);
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  stream->feature_block_cursor = stream->feature_block;
  stream->points_cursor = stream->points_buffer;
  f.fids = S_carve<int32_t>(stream, n, 4);
  f.point_counts = S_carve<int32_t>(stream, n, 4);
  f.entities = S_carve<int16_t>(stream, n, 2);
  f.rowids = S_carve<SE_WCHAR>(stream, n, kRowidBytes);
  f.anno_texts = S_annotated(stream) ? S_carve<SE_WCHAR>(stream, n, kAnnoBytes) : nullptr;
  if (f.anno_texts) S_carve<uint16_t>(stream, n, 2);  // their lengths (S_anno_lengths)
  if ((stream->layer->eflags & (DB_STORAGE_QELLOB | DB_STORAGE_OGCWKB)) && !f.locators) {
    if ((rc = db_oci_LOB_alloc_descriptors(c, &f.locators, n)) != 0) return rc;
    f.locator_count = n;
  }
  f.first_time = 1;
  f.laid_out = 1;
  f.points_only_reads = f.shapes_reused = 0;
  if (f.points_only_size == 0) f.points_only_size = -1;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_prepare_feature_query(DB_StreamRecord *stream, int32_t fids) try {
  if (!stream || !stream->layer || !stream->feature_fetch.laid_out) return SE_INVALID_POINTER;
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  f.placeholders = S_rows(stream);
  f.counters[3] = 0;
  // Plan 2: the feature columns come with each row of the joined
  // statement, after every position its attribute layout reads.
  if (stream->query.plan == DB_PLAN_FEATURES) {
    DB_SDA_DEF *sda = stream->attribute_sda ? stream->attribute_sda : &stream->main_sda;
    const DB_AttrArrays *a = sda->fetch_arrays;
    f.first_position = (a ? a->array_positions : stream->column_count) + 1;
    f.first_time = 0;
    return S_define_feature_columns(stream, sda, ub4(f.first_position));
  }
  DB_SDA_DEF *sda = &stream->feature_sda;
  db_sda_free(sda);
  db_sda_init(stream->connection, sda);
  memset(f.counters, 0, sizeof f.counters);
  std::u16string sql = S_feature_sql(stream);
  sda->ndfn_cols = 7;
  sda->nbind_cols = f.features_only ? 0 : f.placeholders;
  int rc = db_stream_prepare_stmt(stream, sda, sql.c_str());
  if (rc != 0) {
    db_sda_free(sda);
    return rc;
  }
  stream->feature_sda_used = 1;
  f.first_position = 1;
  rc = S_define_feature_columns(stream, sda, 1);
  if (rc == 0 && !f.features_only) rc = db_bind_FidList_array(stream, fids);
  if (rc != 0) {
    db_sda_free(sda);
    stream->feature_sda_used = 0;
    return rc;
  }
  f.first_time = 0;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_bind_FidList_array(DB_StreamRecord *stream, int32_t n) try {
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  DB_SDA_DEF *sda = &stream->feature_sda;
  int32_t total = f.placeholders;
  if (n < 1) n = 0;
  if (n > total) n = total;
  int rc = db_sda_alloc_bind_handles(sda);
  // The first n placeholders read the list's first n entries backwards,
  // the others its tail backwards: the binds point into the list, so a new
  // list is sent by rewriting it.
  for (int32_t i = 1; rc == 0 && i <= total; i++) {
    int32_t entry = i <= n ? n - i : total - (i - n);
    std::string name = ":fid" + std::to_string(i);
    rc = db_sda_bind_by_name(sda, name.c_str(), &stream->fid_list[entry], 4, SQLT_INT, nullptr,
                             nullptr);
  }
  if (rc == 0) return 0;
  SES_print_qelerr(db_conn_log(stream->connection), 0,
                   "db_bind_FidList_array OCI obndrv Error (%d).\n", rc);
  db_stream_err(stream, db_sda_oci_error(sda));
  db_sda_free(sda);
  stream->feature_sda_used = 0;
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_get_next_fid(DB_StreamRecord *stream, int32_t index) try {
  return stream->ordered_fids[index];
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_build_feature_FidList(DB_StreamRecord *stream, int32_t *count) try {
  const int32_t *c = stream->fetch_counters;
  int32_t n = S_rows(stream), taken = 0;
  int32_t last = c[0];
  for (int32_t i = c[0] - c[2] - 1; i < last && taken < n; i++) {
    if (i < 0) continue;
    int32_t fid = db_get_next_fid(stream, i);
    if (taken > 0 && stream->fid_list[taken - 1] == fid) continue;
    stream->fid_list[taken++] = fid;
  }
  for (int32_t i = taken; i < n; i++) stream->fid_list[i] = 0;
  *count = taken;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_exec_feat_array_query(DB_StreamRecord *stream) try {
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  int32_t n = S_rows(stream);
  if (S_searching(stream)) {
    int32_t got = f.search_fid_count;
    for (int32_t i = got; i < n; i++) stream->fid_list[i] = 0;
    if (!f.first_time) return 0;
    return db_prepare_feature_query(stream, got);
  }
  int32_t count = 0;
  int rc = db_build_feature_FidList(stream, &count);
  if (rc != 0) return rc;
  memset(f.counters, 0, sizeof f.counters);
  if (stream->feature_sda_used && !f.first_time)
    return 0;  // the next fetch runs it with the new list
  return db_prepare_feature_query(stream, count);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_array_fetch_features(DB_StreamRecord *stream) try {
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  DB_SDA_DEF *sda = &stream->feature_sda;
  int32_t *c = f.counters;
  ub4 rows = ub4(S_rows(stream));
  int rc = c[1] != 0 ? db_sda_fetch(sda, rows) : db_sda_execute_and_fetch(sda, rows);
  int32_t count = sda->rows_processed;
  if (rc == 0) {
    c[0] = count - c[1];
    c[2] = c[0];
    c[1] = count;
    c[3] = 0;
    return 0;
  }
  if (rc == DB_ORA_NO_DATA) {
    // The cumulative count stays, as the attribute arrays' does: a call
    // after the end fetches from the exhausted cursor again rather than
    // running the statement anew (a new fid list or execute resets it).
    if (count == 0 || count == c[1]) {
      c[0] = c[2] = 0;
      return DB_ORA_NO_DATA;
    }
    c[0] = count - c[1];
    c[2] = c[0];
    c[1] = count;
    c[3] = DB_ORA_NO_DATA;
    return 0;
  }
  stream->feature_sda_used = 0;
  return db_stream_fetch_failed(stream, sda, rc, "db_array_fetch_features OCI Fetch Error (%d)\n");
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_buildSortSpColList(DB_StreamRecord *stream) try {
  int32_t p = stream->shape_column_index;
  int32_t rows = stream->fetch_counters[0];
  if (p < 0 || !stream->ordered_fids || !stream->sort_positions) return;
  std::vector<std::pair<int32_t, int32_t>> list;
  for (int32_t i = 0; i < rows; i++) list.emplace_back(S_attribute_fid(stream, i), i);
  std::stable_sort(list.begin(), list.end(),
                   [](const auto &a, const auto &b) { return a.first < b.first; });
  for (int32_t i = 0; i < rows; i++) {
    stream->ordered_fids[i] = list[size_t(i)].first;
    stream->sort_positions[i] = list[size_t(i)].second;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_GetAttrRowPosition(DB_StreamRecord *stream) try {
  int32_t *c = stream->fetch_counters;
  int32_t r = c[0] - c[2];
  c[2]--;
  int32_t plan = stream->query.plan;
  bool sorted = stream->shape_fetched && stream->layer &&
                (stream->layer->eflags & DB_FEATURE_TABLE_STORAGE) &&
                (plan == DB_PLAN_ATTRIBUTES_BY_FID || plan == DB_PLAN_SEARCH);
  return sorted && stream->sort_positions ? stream->sort_positions[r] : r;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_fetch_features_only(DB_StreamRecord *stream, int16_t *indicator) try {
  if (!stream || !stream->layer) return SE_INVALID_POINTER;
  if (!(stream->layer->eflags & DB_FEATURE_TABLE_STORAGE)) return SE_INVALID_LAYER_STORAGE;
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  int32_t *c = f.counters;
  if (c[2] <= 0) {
    if (c[3] == DB_ORA_NO_DATA) {
      c[3] = 0;
      return SE_FINISHED;
    }
    int rc = db_array_fetch_features(stream);
    if (rc == DB_ORA_NO_DATA) return SE_FINISHED;
    if (rc != 0) return rc;
  }
  int32_t row = c[0] - c[2];
  int rc = db_copy_feature_row(stream, row);
  c[2]--;
  if (rc == 1 || rc == 0) {
    if (indicator) *indicator = rc == 1 ? 1 : 2;
    return 0;
  }
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_fetch_feature_by_fid(DB_StreamRecord *stream) try {
  if (!stream || !stream->layer || !stream->feature_fetch.laid_out) return SE_INVALID_POINTER;
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  int32_t row = S_attribute_row(stream);
  if (row == 0) {
    // A new attribute array: the features of all its rows in one query,
    // at most one feature row per placeholder, so one array holds them.
    db_buildSortSpColList(stream);
    int rc = db_exec_feat_array_query(stream);
    if (rc == 0) rc = db_array_fetch_features(stream);
    if (rc == DB_ORA_NO_DATA) rc = 0;  // none of them exists: the counters say 0 rows
    if (rc != 0) return rc;
  }
  int32_t fid = S_attribute_fid(stream, row);
  if (fid <= 0) return 1;
  COMPRESSED_FEATURE *shape = S_shape(stream);
  if (!shape) return SE_OUT_OF_MEMORY;
  if (shape->fid == fid && shape->compressed) {
    f.shapes_reused++;
    return 3;
  }
  // The feature rows come in fid order.
  const int32_t *first = f.fids, *last = f.fids + f.counters[0];
  const int32_t *at = std::lower_bound(first, last, fid);
  if (at == last || *at != fid) return 1;
  return db_copy_feature_row(stream, int32_t(at - first));
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_prepare_feature_query_by_storage_type(DB_StreamRecord *stream) try {
  if (!stream || !stream->layer) return SE_INVALID_POINTER;
  if (stream->layer->eflags & DB_FEATURE_TABLE_STORAGE) return db_prepare_feature_query(stream, -1);
  return 0;  // the spatial types' shapes are positions of the attribute layout
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_copy_feature_columns(DB_StreamRecord *stream, COMPRESSED_FEATURE *shape, int32_t row) try {
  const DB_StreamFeatureFetch &f = stream->feature_fetch;
  if (!shape || !f.fids) return;
  shape->fid = f.fids[row];
  shape->numofpts = f.point_counts[row];
  shape->entity = f.entities[row];
  if (f.anno_texts && shape->anno) {
    SE_WCHAR *text = shape->anno->text;
    // The text ends at the row's own length: the slot keeps the rest of
    // a longer text an earlier row left there.
    size_t units = stream->anno_indicators[row] == -1 ? 0 : size_t(S_anno_lengths(stream)[row]) / 2;
    if (units > DB_FEATURE_ANNO_UNITS) units = DB_FEATURE_ANNO_UNITS;
    memcpy(text, f.anno_texts + size_t(row) * DB_FEATURE_ANNO_UNITS, units * 2);
    text[units] = 0;
  }
  shape->area = 0;
  shape->len = 0;
  KvrsShapeSetLengthFlag(shape, 0);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

int32_t db_get_current_fid(DB_StreamRecord *stream) try {
  int32_t row = S_attribute_row(stream);
  if (db_stream_shapes_by_fid_list(stream)) return S_attribute_fid(stream, row);
  if (stream->layer && (stream->layer->eflags & DB_FEATURE_TABLE_STORAGE)) {
    const DB_StreamFeatureFetch &f = stream->feature_fetch;
    if (!f.fids || stream->feature_indicators[row] == -1) return 0;
    return f.fids[row];
  }
  // The spatial types: the registered row-id column of the row, 1 without one.
  int32_t p = S_rowid_position(stream);
  if (p < 0 || p >= stream->fetch.positions || stream->define_types[p] != SQLT_INT) return 1;
  // 0 for a NULL; a NUMBER(<=4) column comes as a 2-byte integer.
  return db_attr_array_int32(stream, p, row, 0);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_copy_feature_row(DB_StreamRecord *stream, int32_t row) try {
  if (!stream || !stream->layer) return SE_INVALID_POINTER;
  if (row < 0 && stream->query.plan != DB_PLAN_FEATURES) {
    const int32_t *c = stream->feature_fetch.counters;
    if (c[2] <= 0) return SE_FINISHED;
    row = c[0] - c[2];
  } else if (row < 0) {
    row = stream->fetch.blob_mode ? 0 : stream->fetch.current_row;
  }
  int32_t storage = S_storage(stream);
  COMPRESSED_FEATURE *shape = S_shape(stream);
  if (!shape) return SE_OUT_OF_MEMORY;
  // Repeated rows of one feature keep the shape already in the buffer.
  if (storage & DB_FEATURE_TABLE_STORAGE) {
    const DB_StreamFeatureFetch &f = stream->feature_fetch;
    int32_t fid = f.fids && stream->feature_indicators[row] != -1 ? f.fids[row] : 0;
    if (fid > 0 && fid == shape->fid && shape->compressed && stream->points_indicators[row] != -1) {
      stream->feature_fetch.shapes_reused++;
      return 0;
    }
  }
  switch (storage) {
    case DB_STORAGE_QELBINARY:
    case DB_STORAGE_QELLOB:
      return S_copy_QELBINARY_feature(stream, row);
    case DB_STORAGE_OGCWKB:
      return S_copy_LOB_feature(stream, row);
    case DB_STORAGE_SDO_GEOMETRY:
    case DB_STORAGE_SDO_TOPO_GEOMETRY:
      return S_copy_SPATIAL_feature(stream, row);
    case DB_STORAGE_ST_GEOMETRY:
      return S_copy_ST_feature(stream, row);
    default:
      SES_print_qelerr(db_conn_log(stream->connection), 0, "Invalid layer storage type.\n");
      return SE_INVALID_LAYER_STORAGE;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_free_feature_array(DB_StreamRecord *stream, int) try {
  if (!stream) return;
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  db_free_points_only(stream);
  if (f.locators) db_oci_LOB_free_descriptors(f.locators, f.locator_count);
  if (f.own_shape) {
    if (stream->feature == f.own_shape) stream->feature = nullptr;
    SES_comp_feature_free(f.own_shape);
    free(f.own_shape);
  }
  if (f.laid_out) db_buffer_deactivate(stream);
  db_sda_free(&stream->feature_sda);
  stream->feature_sda_used = 0;
  f = DB_StreamFeatureFetch{};
  f.points_only_size = -1;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"

int db_read_whole_lob(DB_StreamRecord *s, DB_SDA_DEF *sda, OCILobLocator *locator,
                      std::string *value) {
  value->clear();
  ub4 length = 0;
  int rc = db_oci_LOB_get_length(s->connection, locator, &length);
  if (rc == 0) value->reserve(length);
  // The whole value in steps of the points buffer, then 8192 bytes.
  ub4 step = ub4(s->points_buffer_size > 0 ? s->points_buffer_size : kWkbStep);
  while (rc == 0 && value->size() < length) {
    size_t at = value->size();
    ub4 want = length - ub4(at) < step ? length - ub4(at) : step;
    value->resize(at + want);
    ub4 amount = want;
    rc = db_sda_LOB_read(sda, locator, &(*value)[at], want, ub4(at + 1), &amount, 0);
    if (rc == 0 && amount == 0) rc = SE_DB_IO_ERROR;
    value->resize(at + (rc == 0 ? amount : 0));
    step = kWkbStep;
  }
  return rc;
}

namespace {

// The stream close releases the fetched features through its slot.
int S_release_feature_array(DB_StreamRecord *s, void *, int release_all) {
  db_free_feature_array(s, release_all);
  return 0;
}
[[maybe_unused]] const int kReleaseFilled =
    db_stream_set_release(DB_STREAM_RELEASE_FEATURE_ARRAY, S_release_feature_array);

}  // namespace
