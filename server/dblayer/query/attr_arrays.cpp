// Attribute fetch arrays: turns a stream's described select list, with the
// positions the query builders appended to it, into the layout of an array
// fetch (types, sizes, rows per fetch from the attribute buffer budget),
// carves the stream's value arrays out of its attribute row buffer and
// defines every position on the statement; and points a cached search
// statement at a new stream's arrays. The fetch loop that reads the arrays
// is the query paths'.
//
// LONG and LONG RAW positions get buffers of their own (those the stream
// reads itself are dynamic defines, fetched piece by piece), CLOB and BLOB
// positions one locator a row, DATE and VARNUM positions a scratch item
// each; object positions are the SDO_GEOMETRY or ST_GEOMETRY shapes of the
// stream's layer, defined over the geometry subsystem's object arrays, and
// the query's native XMLType columns, defined over the document arrays of
// the stream's XMLType handle, and the GeoRaster and ST_Raster values of
// the stream's raster column, over the raster subsystem's object arrays.
// An own-storage XML column's position is its document id, an integer;
// when the statement selects the documents (behind every other appended
// column: all the columns' document row ids as text, then all the
// documents), each document position fetches into slots of the layout's
// own, a document longer than its slot being cut (return code 1406) for
// the conversion to read it whole by id. A reused search statement keeps
// those slots for the next stream whose columns' storages match.
//
// Invariants:
//   1. The descriptor owns its layout (fetch_arrays) with the scratch
//      items, LOB maps and LOB locator arrays; the stream owns its value
//      pointers, indicators, lengths, row slots, LONG buffers and type and
//      size arrays, which its close releases; its LOB records borrow the
//      layout's locators.
//   2. A statement's defines always point into the arrays of the stream
//      that set it up or reused it last.
//   3. Each attribute-buffer position's values are n elements spaced by its
//      size rounded up to 8, inside the stream's claimed attribute buffer;
//      a LONG position's are n elements of DB_ATTR_LONG_BYTES.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "db_access.h"
#include "db_archive.h"
#include "db_attr_arrays.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_raster.h"
#include "db_row_buffers.h"
#include "db_state_records.h"
#include "db_xml.h"
#include "qel_feature.h"
#include "query_internal.h"

namespace {

constexpr int32_t kAnnoShapeBytes = 60000;  // an annotation or CAD shape position
constexpr int32_t kAnnoTextBytes = 512;     // an annotation layer's text position
constexpr int32_t kSidxDimsFlags = 0x10000 | 0x80000;
constexpr int32_t kDescribeListUnchanged = 0x200000;  // the select list is used as written
constexpr int32_t kRowIdBytes = 38;                   // a BLOB statement's key as text
constexpr int32_t kVarnumBytes = 24;                  // a state id as Oracle NUMBER
constexpr int32_t kDocRowIdBytes = 38;                // an XML document's row id as text

bool S_text(int32_t type) { return type == SQLT_CHR || type == SQLT_STR || type == SQLT_VCS; }
bool S_long(int32_t type) { return type == SQLT_LNG || type == SQLT_LBI; }
bool S_lob(int32_t type) { return type == SQLT_CLOB || type == SQLT_BLOB; }

// Positions whose values lie in the attribute buffer: all but LONG, LOB
// and object positions.
bool S_in_buffer(int32_t type) { return !S_long(type) && !S_lob(type) && type != SQLT_NTY; }

int32_t S_round8(int32_t size) { return size % 8 ? size + 8 - size % 8 : size; }

int32_t S_value_size(int32_t type, int32_t described) {
  if (S_long(type)) return DB_ATTR_LONG_BYTES;
  if (S_lob(type)) return static_cast<int32_t>(sizeof(OCILobLocator *));
  if (type == SQLT_NTY) return 0;
  return S_text(type) ? 2 * described : described;
}

bool S_sdo_storage(const DB_StreamRecord *s) {
  return s->storage_kind == DB_STORAGE_SDO_GEOMETRY ||
         (s->layer && (s->layer->eflags & DB_STORAGE_SDO_TOPO_GEOMETRY));
}
bool S_st_storage(const DB_StreamRecord *s) { return s->storage_kind == DB_STORAGE_ST_GEOMETRY; }
bool S_anno_layer(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & SES_EFLAG_ANNO);
}
bool S_annocad_layer(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & (SES_EFLAG_ANNO | SES_EFLAG_CAD));
}
// The shape column of an annotation or CAD layer is in the select list.
bool S_annocad_shape_selected(const DB_StreamRecord *s) {
  return S_annocad_layer(s) &&
         (s->shape_in_attribute_stmt || s->shape_fetched || s->anno_cad_columns_added > 0);
}

template <typename T>
T *S_alloc(size_t count) {
  return static_cast<T *>(calloc(count ? count : 1, sizeof(T)));
}

// The stream's pooled attribute buffer grown to hold one row of the given
// size (its node keeps the larger buffer for the streams after it).
int S_grow_attribute_buffer(DB_StreamRecord *s, int32_t row_bytes) {
  auto *node = static_cast<DB_AttributeBuffer *>(s->attribute_buffer_node);
  if (!node) return SE_ROW_TOO_LARGE;
  void *grown = realloc(node->buffer, static_cast<size_t>(row_bytes));
  if (!grown) return SE_OUT_OF_MEMORY;
  node->buffer = grown;
  node->size = row_bytes;
  s->attribute_base = s->attribute_cursor = static_cast<char *>(grown);
  s->attribute_capacity = row_bytes;
  return SE_SUCCESS;
}

// Rows one fetch brings: what the attribute buffer holds, at most the
// stream's array size. A row larger than the buffer is refused with -459
// (logged) on a connection to a repository; elsewhere it comes one row a
// fetch, the buffer grown to hold it.
int S_rows(DB_StreamRecord *s, int32_t row_bytes, int32_t *rows) {
  int32_t capacity = s->attribute_capacity;
  if (row_bytes > capacity || capacity < 0) {
    if (!s->connection->repository_present && row_bytes > 0) {
      *rows = 1;
      return S_grow_attribute_buffer(s, row_bytes);
    }
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "Error(SE_ATTRBUFFER_TOO_SMALL): Requested row requires %d bytes, ATTRBUFSIZE "
                     "is only set to %d bytes.\n",
                     row_bytes, capacity);
    SES_print_qelerr(db_conn_log(s->connection), 0,
                     "Error(SE_ATTRBUFFER_TOO_SMALL): Please set the ATTRBUFSIZE value in the "
                     "server_config accordingly.\n");
    return SE_ROW_TOO_LARGE;
  }
  int32_t n = row_bytes == 0 ? 1 : capacity / row_bytes;
  int32_t array_size = s->stream_settings.array_size > 0 ? s->stream_settings.array_size : 1;
  // The spatial column of a table without registration keeps none of its
  // values in the buffer: with nothing counted there a fetch takes whole
  // arrays (a buffer holding one row still bounds the rows to one).
  if (row_bytes == 0 && s->layer && s->layer->layer_id == -1) n = array_size;
  *rows = n > array_size ? array_size : n;
  return SE_SUCCESS;
}

// The select list as the query builders left it: the described columns,
// then the appended shape positions, one LONG RAW position per BLOB
// statement, and the integer id columns.
struct Appended {
  int32_t described = 0;
  int32_t shapes = 0;
  int32_t blobs = 0;       // positions the BLOB statements add (one may be taken back)
  int32_t blob_reads = 0;  // BLOB statements whose LONG RAW position is typed
  int32_t ids = 0;
  int32_t xml_docs = 0;  // XML columns whose row id and document follow
  int32_t total() const { return std::max(described + shapes + blobs + ids + 2 * xml_docs, 0); }
};

Appended S_appended(const DB_StreamRecord *s) {
  Appended ap;
  ap.described = std::max<int32_t>(s->column_count, 0);
  ap.shapes = S_st_storage(s)                ? db_st_shape_positions_added(s)
              : s->two_shape_positions_added ? 2
              : s->one_shape_position_added  ? 1
                                             : 0;
  // The reserved columns of an annotation or CAD layer a query appended
  // behind its appended shape.
  if (s->storage_kind == DB_STORAGE_SDO_GEOMETRY && S_annocad_layer(s) &&
      s->anno_cad_columns_added > 0)
    ap.shapes += s->anno_cad_columns_added;
  if (s->blob_statements_open) {
    // A split query's keys: blob_stmt_index positions (two for a versioned
    // table's statement).
    bool by_index = s->blob_fetch_pending || s->blob_split;
    ap.blob_reads = std::max(by_index ? s->blob_stmt_index : s->blob_stmt_count, 0);
    ap.blobs = ap.blob_reads;
    if (s->shape_in_attribute_stmt && S_annocad_layer(s) && (S_anno_layer(s) || ap.blob_reads == 0))
      ap.blobs--;
  }
  ap.ids = (s->autolog_column_added ? 1 : 0) + (s->feature_id_column_added ? 1 : 0) +
           (s->filter_fid_column_added ? 1 : 0);
  ap.xml_docs = db_xml_array_doc_count(s);
  return ap;
}

void S_set_type(DB_StreamRecord *s, int32_t count, int32_t position, int32_t type, int32_t size) {
  if (position < 0 || position >= count) return;
  s->define_types[position] = type;
  s->define_sizes[position] = size;
}

// The key positions of the BLOB statements in the main select list: the
// row id as text, and for a versioned table the row-id column as an
// integer and the state id as a VARNUM; with a BLOB fetch pending, each
// statement's LONG RAW column.
void S_type_blob_keys(DB_StreamRecord *s, int32_t count) {
  if (!s->blob_statements_open || !s->blob_stmts) return;
  for (int32_t k = 0; k < s->blob_stmt_count; k++) {
    const DB_BlobStatement &e = s->blob_stmts[k];
    S_set_type(s, count, e.key_position, SQLT_STR, kRowIdBytes);
    if (s->blob_fetch_pending)
      S_set_type(s, count, e.select_position, SQLT_LBI, DB_ATTR_LONG_BYTES);
    if (e.state_id_position < 0) continue;
    S_set_type(s, count, e.rowid_column_position, SQLT_INT, 4);
    S_set_type(s, count, e.state_id_position, SQLT_VNU, kVarnumBytes);
    SES_print_qelerr(db_conn_log(s->connection), 1,
                     "db_cache_init_attr_array: blobNum=%d stateid_idx=%d\n", k,
                     e.state_id_position);
  }
}

// The own-storage XML columns' positions at the end of the list: each
// column's document row id as text, then each document, LONG RAW or LONG
// by its storage, in slots of the XML subsystem's size.
int S_type_xml_docs(DB_StreamRecord *s, const Appended &ap, int32_t count) {
  int32_t keys = count - 2 * ap.xml_docs;
  for (int32_t c = 0; c < ap.xml_docs; c++) {
    int32_t type = 0, bytes = 0;
    int rc = db_xml_array_doc_layout(s, c, &type, &bytes);
    if (rc != SE_SUCCESS) return rc;
    S_set_type(s, count, keys + c, SQLT_STR, kDocRowIdBytes);
    S_set_type(s, count, keys + ap.xml_docs + c, type, bytes);
  }
  return SE_SUCCESS;
}

// Grows the stream's type and size arrays over the appended positions and
// types them: shape positions are the layer's geometry objects (an
// annotation or CAD shape a 60000-byte BLOB, an annotation text 512
// bytes), BLOB statement positions LONG RAW, id columns 32-bit integers.
int S_type_appended(DB_StreamRecord *s, const Appended &ap, int32_t *positions) {
  int32_t count = ap.total(), described = std::min(ap.described, count);
  if (described > 0 && (!s->define_types || !s->define_sizes)) return SE_INVALID_POINTER;
  *positions = count;
  if (count == described) {
    S_type_blob_keys(s, count);
    return SE_SUCCESS;
  }
  size_t bytes = static_cast<size_t>(std::max(count, 1)) * sizeof(int32_t);
  auto *types = static_cast<int32_t *>(realloc(s->define_types, bytes));
  if (types) s->define_types = types;
  auto *sizes = static_cast<int32_t *>(realloc(s->define_sizes, bytes));
  if (sizes) s->define_sizes = sizes;
  if (!types || !sizes) return SE_OUT_OF_MEMORY;
  for (int32_t i = described; i < count; i++) s->define_types[i] = s->define_sizes[i] = 0;
  if (S_st_storage(s)) {
    // An ST_GEOMETRY layer's shape is its object column; the builder's
    // appended row-id column is an integer and the points a locator, or
    // the object itself for spatial filters of a select list without it.
    // The st_ columns of marked versioned rows stay untyped: the shape's
    // define takes them.
    int32_t i = described;
    if (s->two_shape_positions_added) S_set_type(s, count, i++, SQLT_INT, 4);
    if (s->one_shape_position_added && s->query.st_marker_form)
      ;
    else if (s->one_shape_position_added && s->query.shape_appended)
      S_set_type(s, count, i, SQLT_NTY, 0);
    else if (s->one_shape_position_added)
      S_set_type(s, count, i, SQLT_BLOB, int32_t(sizeof(OCILobLocator *)));
  } else {
    for (int32_t i = described; i < described + ap.shapes && i < count; i++)
      S_set_type(s, count, i, SQLT_NTY, 0);
  }
  if (S_annocad_shape_selected(s)) {
    S_set_type(s, count, s->anno_cad_shape_position, SQLT_BLOB, kAnnoShapeBytes);
    if (S_anno_layer(s)) S_set_type(s, count, s->anno_cad_text_position, SQLT_CHR, kAnnoTextBytes);
  }
  int32_t xml_first = count - 2 * ap.xml_docs, id_first = xml_first - ap.ids;
  for (int32_t i = std::max(id_first - ap.blob_reads, described); i < id_first; i++)
    S_set_type(s, count, i, SQLT_LBI, DB_ATTR_LONG_BYTES);
  for (int32_t i = id_first; i < xml_first; i++) S_set_type(s, count, i, SQLT_INT, 4);
  S_type_blob_keys(s, count);
  return S_type_xml_docs(s, ap, count);
}

// Whether the position is a native XMLType column the query reads.
bool S_xmltype_position(const DB_StreamRecord *s, int32_t position) {
  return s->xmldb_handle && s->column_defs && position < s->column_count &&
         s->column_defs[position].qel_type == DB_COLTYPE_XML &&
         db_xmldb_is_query_column(s, s->column_defs[position].name);
}

// A position's bit in a layout's set of native XMLType positions: a list
// with more positions than bits keeps its XMLType documents in the first.
int32_t S_position_bit(int32_t position) {
  return position < 32 ? int32_t(uint32_t(1) << position) : 0;
}

// Whether the statement's object positions are what the stream reads there:
// a native XMLType document where the stream reads one, and nowhere else.
bool S_same_xmltype_positions(const DB_StreamRecord *s, const DB_AttrArrays *a) {
  int32_t mine = 0;
  for (int32_t i = 0; i < a->array_positions; i++)
    if (S_xmltype_position(s, i)) {
      if (a->array_types[i] != SQLT_NTY || i >= 32) return false;
      mine |= S_position_bit(i);
    }
  return mine == a->xmltype_positions;
}

// Whether the position is the stream's GeoRaster or ST_Raster column.
bool S_raster_object_position(const DB_StreamRecord *s, int32_t position) {
  return s->raster_column_index == position &&
         (s->raster_storage_kind == DB_RASTER_KIND_GEORASTER ||
          s->raster_storage_kind == DB_RASTER_KIND_ST_RASTER);
}

// An object position is served when it is a native XMLType column of the
// query, the stream's GeoRaster or ST_Raster column, or the shape of the
// stream's SDO_GEOMETRY, SDO_TOPO_GEOMETRY or ST_GEOMETRY layer.
bool S_object_served(const DB_StreamRecord *s, int32_t position) {
  if (S_xmltype_position(s, position) || S_raster_object_position(s, position)) return true;
  return S_sdo_storage(s) || S_st_storage(s);
}

// The layer's geometry metadata the statement keeps for a reused search:
// for SDO layers the USER_SDO_GEOM_METADATA row (with the spatial index's
// dimensions on 11g for layers with z or measures), copied to the stream;
// for ST_GEOMETRY layers the stream's shape positions.
int S_layer_metadata(DB_StreamRecord *s, DB_AttrArrays *a) {
  a->sdo_index_dims = -1;
  a->st_shape_position = a->st_shape_define = -1;
  if (S_st_storage(s)) {
    a->st_shape_position = s->st_shape_position;
    a->st_shape_define = s->st_shape_define;
    return SE_SUCCESS;
  }
  // A column of no layer (id -1) keeps the metadata its filter shape gave.
  if (!S_sdo_storage(s) || !s->layer || s->layer->layer_id == -1) return SE_SUCCESS;
  DB_ConnectionRecord *c = s->connection;
  const SE_LayerRecord *l = s->layer;
  a->two_shape_positions = s->two_shape_positions_added;
  DB_SdoGeomMetadataRecord md{};
  int rc = db_sqltype_select_sdo_geom_metadata(c, l->owner, l->table_name, l->spatial_column,
                                               c->dbms_release, &md);
  if (rc != SE_SUCCESS) return rc;
  a->sdo_metadata.srid = md.srid;
  a->sdo_metadata.dimension_count = md.dim_count;
  memcpy(a->sdo_metadata.dims, md.dims, sizeof md.dims);
  a->sdo_layer_id = l->layer_id;
  if (c->dbms_release >= 15 && (l->eflags & kSidxDimsFlags)) {
    rc =
        db_sqltype_get_sidx_dims(c, l->owner, l->table_name, l->spatial_column, &a->sdo_index_dims);
    if (rc != SE_SUCCESS) return rc;
  }
  s->sdo_metadata = a->sdo_metadata;
  if (a->sdo_index_dims >= 0) s->sqltype.index_dims = a->sdo_index_dims;
  return SE_SUCCESS;
}

// The layout of the stream's select list with its appended positions.
int S_layout(DB_StreamRecord *s, DB_AttrArrays *a) {
  int32_t p = 0;
  Appended ap = S_appended(s);
  int rc = S_type_appended(s, ap, &p);
  if (rc != SE_SUCCESS) return rc;
  a->xml_doc_count = ap.xml_docs;
  a->xml_doc_first = p - ap.xml_docs;
  a->host_positions = std::min(ap.described, p);
  if ((rc = S_layer_metadata(s, a)) != SE_SUCCESS) return rc;
  a->array_positions = p;
  a->array_types = S_alloc<int32_t>(p);
  a->array_sizes = S_alloc<int32_t>(p);
  if (!a->array_types || !a->array_sizes) return SE_OUT_OF_MEMORY;
  a->row_bytes = 0;
  for (int32_t i = 0; i < p; i++) {
    int32_t t = a->array_types[i] = s->define_types[i];
    if (t == SQLT_NTY && !S_object_served(s, i)) return SE_INVALID_PARAM_VALUE;
    if (t == 10 && s->xmldb_handle) return SE_INVALID_PARAM_VALUE;
    bool document = db_attr_xml_doc_column(a, i) >= 0;
    a->array_sizes[i] = document ? s->define_sizes[i] : S_value_size(t, s->define_sizes[i]);
    a->date_count += t == SQLT_DAT;
    a->varnum_count += t == SQLT_VNU;
    a->long_count += S_long(t) && !document;
    a->lob_column_count += S_lob(t);
    a->object_count += t == SQLT_NTY;
    if (t == SQLT_NTY && S_xmltype_position(s, i)) a->xmltype_positions |= S_position_bit(i);
    if (S_in_buffer(t)) a->row_bytes += S_round8(a->array_sizes[i]);
  }
  a->lob_present = a->lob_column_count > 0;
  a->array_storage_kind = s->storage_kind;
  return SE_SUCCESS;
}

// LONG flags: LONG positions of a stream without open BLOB statements are
// the stream's own and read piecewise; they open the BLOB statement state.
// At the set-up, the LONG positions of a stream whose BLOB statements are
// open are those statements' (not its own); a stream reusing a statement
// with own LONG positions reads them through its BLOB statements when
// those are open.
void S_long_flags(DB_StreamRecord *s, DB_AttrArrays *a, bool setup) {
  if (a->long_count == 0) return;
  if (setup && s->blob_statements_open) {
    a->long_present = 0;
    return;
  }
  a->long_present = 1;
  if (!s->blob_statements_open) {
    s->blob_statements_open = 1;
    a->long_by_statement = 0;
    s->blob_fetch_pending = 0;
  } else {
    a->long_by_statement = 1;
  }
}

// The BLOB statement entry that reads own LONG position p (the k-th own
// LONG position is read by the k-th statement), or none.
DB_BlobStatement *S_long_statement(DB_StreamRecord *s, const DB_AttrArrays *a, int32_t p) {
  if (!a->long_present || !a->long_by_statement || !s->blob_stmts || !s->long_position_map)
    return nullptr;
  int32_t k = s->long_position_map[p];
  return k >= 0 && k < s->blob_stmt_count ? &s->blob_stmts[k] : nullptr;
}

// With LONG positions read through the BLOB statements, each statement's
// entry gets n zeroed return codes for its position's define.
int S_long_return_codes(DB_StreamRecord *s, const DB_AttrArrays *a) {
  for (int32_t p = 0; p < a->array_positions; p++) {
    DB_BlobStatement *e = S_long_statement(s, a, p);
    if (!e) continue;
    free(e->return_codes);
    if (!(e->return_codes = S_alloc<uint16_t>(a->array_rows))) return SE_OUT_OF_MEMORY;
  }
  return SE_SUCCESS;
}

// count zeroed items of bytes each.
void **S_items(int32_t count, size_t bytes) {
  auto **items = S_alloc<void *>(count);
  for (int32_t i = 0; items && i < count; i++)
    if (!(items[i] = calloc(1, bytes))) return items;  // freed with the layout
  return items;
}

// One LOB array record: rows empty locators and rows zeroed texts.
int S_alloc_lob(DB_ConnectionRecord *c, DB_AttrLobArray *r, int32_t rows) {
  r->rows = rows;
  r->texts = S_alloc<SE_WCHAR *>(rows);
  if (!r->texts) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < rows; i++)
    if (!(r->texts[i] = S_alloc<SE_WCHAR>(DB_ATTR_LOB_TEXT_UNITS))) return SE_OUT_OF_MEMORY;
  return db_oci_LOB_alloc_descriptors(c, &r->locators, rows);
}

// Points the stream's LOB record of one LOB position at its array record
// (borrowed: the layout frees the locators and texts) with both its
// descriptors ready for the LOB read path.
void S_LOB_assign_bind_arrays(DB_ConnectionRecord *c, const DB_AttrLobArray *r, DB_LOB_DEF *lob) {
  lob->locators = r->locators;
  lob->locator_count = r->rows;
  lob->row_texts = r->texts;
  db_sda_free(&lob->locator_stmt);  // one prepared by an earlier fetch is not lost
  db_sda_free(&lob->second_stmt);
  db_sda_init(c, &lob->locator_stmt);
  db_sda_init(c, &lob->second_stmt);
}

// The stream's LOB records, made by its LOB describe, take the layout's
// locator arrays in LOB position order.
void S_assign_lob_records(DB_StreamRecord *s, const DB_AttrArrays *a) {
  if (!s->lob_flag || !s->lob_defs) return;
  for (int32_t k = 0; k < a->lob_column_count; k++)
    S_LOB_assign_bind_arrays(s->connection, &a->lob_arrays[k], &s->lob_defs[k]);
}

// What does not fit in the attribute buffer: DATE and VARNUM items, the
// LOB maps and one LOB array record per LOB position.
int S_extras(DB_StreamRecord *s, DB_AttrArrays *a) {
  a->date_items = S_items(a->date_count, DB_ATTR_DATE_ITEM_BYTES);
  a->varnum_items = S_items(a->varnum_count, DB_ATTR_VARNUM_ITEM_BYTES);
  if (!a->date_items || !a->varnum_items) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < a->date_count; i++)
    if (!a->date_items[i]) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < a->varnum_count; i++)
    if (!a->varnum_items[i]) return SE_OUT_OF_MEMORY;
  s->date_items = a->date_items;
  s->varnum_items = a->varnum_items;
  if (a->xml_doc_count > 0) {
    a->xml_docs = S_alloc<char *>(a->xml_doc_count);
    a->xml_return_codes = S_alloc<uint16_t *>(a->xml_doc_count);
    if (!a->xml_docs || !a->xml_return_codes) return SE_OUT_OF_MEMORY;
    for (int32_t c = 0; c < a->xml_doc_count; c++) {
      size_t slot = size_t(a->array_sizes[a->xml_doc_first + c]);
      a->xml_docs[c] = S_alloc<char>(slot * size_t(a->array_rows));
      a->xml_return_codes[c] = S_alloc<uint16_t>(a->array_rows);
      if (!a->xml_docs[c] || !a->xml_return_codes[c]) return SE_OUT_OF_MEMORY;
    }
  }
  if (!a->lob_present) return SE_SUCCESS;
  for (int64_t *&map : a->lob_maps)
    if (!(map = S_alloc<int64_t>(a->array_positions))) return SE_OUT_OF_MEMORY;
  for (int i = 0; i < 3; i++) s->lob_maps[i] = a->lob_maps[i];
  a->lob_arrays = S_alloc<DB_AttrLobArray>(a->lob_column_count);
  if (!a->lob_arrays) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < a->lob_column_count; i++) {
    int rc = S_alloc_lob(s->connection, &a->lob_arrays[i], a->array_rows);
    if (rc != SE_SUCCESS) return rc;
  }
  s->lob_column_count = a->lob_column_count;
  S_assign_lob_records(s, a);
  return SE_SUCCESS;
}

// Frees what a stream holds of an earlier set-up, as its close would.
void S_release_stream_arrays(DB_StreamRecord *s) {
  db_stream_free_position_arrays(s);
  free(s->position_values);
  s->position_values = nullptr;
  for (int32_t i = 0; s->long_buffers && i < s->long_buffer_count; i++) free(s->long_buffers[i]);
  free(s->long_buffers);
  free(s->long_buffer_sizes);
  free(s->long_position_map);
  s->long_buffers = nullptr;
  s->long_buffer_sizes = s->long_position_map = nullptr;
  s->long_buffer_count = 0;
}

// The stream's LONG buffers: one of DB_ATTR_LONG_BYTES a row per LONG
// position, and the map from position to buffer.
int S_long_buffers(DB_StreamRecord *s, const DB_AttrArrays *a) {
  if (a->long_count == 0) return SE_SUCCESS;
  s->long_buffers = S_alloc<char *>(a->long_count);
  s->long_buffer_sizes = S_alloc<int32_t>(a->long_count);
  s->long_position_map = S_alloc<int32_t>(a->array_positions);
  if (!s->long_buffers || !s->long_buffer_sizes || !s->long_position_map) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0, k = 0; i < a->array_positions; i++) {
    s->long_position_map[i] = -1;
    if (!S_long(a->array_types[i]) || db_attr_xml_doc_column(a, i) >= 0) continue;
    size_t bytes = static_cast<size_t>(DB_ATTR_LONG_BYTES) * a->array_rows;
    if (!(s->long_buffers[k] = static_cast<char *>(malloc(bytes)))) return SE_OUT_OF_MEMORY;
    s->long_buffer_sizes[k] = static_cast<int32_t>(bytes);
    s->long_position_map[i] = k;
    s->long_buffer_count = ++k;
  }
  return SE_SUCCESS;
}

// Where each position's values go: its LONG buffer, its LOB locators, the
// geometry subsystem's object arrays (none here), or the next n values of
// the attribute buffer.
void S_carve_values(DB_StreamRecord *s, const DB_AttrArrays *a) {
  char *cursor = s->attribute_base;
  for (int32_t i = 0, lob = 0; i < a->array_positions; i++) {
    int32_t t = a->array_types[i];
    if (int32_t c = db_attr_xml_doc_column(a, i); c >= 0) {
      s->position_values[i] = a->xml_docs[c];
    } else if (S_long(t)) {
      s->position_values[i] = s->long_buffers[s->long_position_map[i]];
    } else if (S_lob(t)) {
      s->position_values[i] = a->lob_arrays[lob++].locators;
    } else if (t == SQLT_NTY) {
      s->position_values[i] = nullptr;
    } else {
      s->position_values[i] = cursor;
      cursor += static_cast<size_t>(a->array_rows) * S_round8(a->array_sizes[i]);
    }
  }
  s->attribute_cursor = s->attribute_base;
}

// The stream's own copies of the layout's types and sizes, and its value,
// indicator and length arrays.
int S_stream_arrays(DB_StreamRecord *s, const DB_AttrArrays *a) {
  int32_t p = a->array_positions, n = a->array_rows;
  S_release_stream_arrays(s);
  free(s->define_types);
  free(s->define_sizes);
  s->define_types = S_alloc<int32_t>(p);
  s->define_sizes = S_alloc<int32_t>(p);
  s->position_values = S_alloc<void *>(p);
  // The close frees as many per-position arrays as the stream has columns.
  int32_t slots = p > s->column_count ? p : s->column_count;
  s->position_indicators = S_alloc<int16_t *>(slots);
  s->position_lengths = S_alloc<uint16_t *>(slots);
  free(s->row_slots);
  s->row_slots = static_cast<void **>(calloc(n, 8));
  if (!s->define_types || !s->define_sizes || !s->position_values || !s->position_indicators ||
      !s->position_lengths || !s->row_slots)
    return SE_OUT_OF_MEMORY;
  s->position_array_count = static_cast<int16_t>(p);
  memcpy(s->define_types, a->array_types, p * sizeof(int32_t));
  memcpy(s->define_sizes, a->array_sizes, p * sizeof(int32_t));
  for (int32_t i = 0; i < p; i++) {
    s->position_indicators[i] = S_alloc<int16_t>(n);
    s->position_lengths[i] = S_alloc<uint16_t>(n);
    if (!s->position_indicators[i] || !s->position_lengths[i]) return SE_OUT_OF_MEMORY;
  }
  int rc = S_long_buffers(s, a);
  if (rc != SE_SUCCESS) return rc;
  for (int32_t i = 0; i < p; i++)
    if (a->array_types[i] == SQLT_NTY && S_xmltype_position(s, i) &&
        (rc = db_xmldb_column_allocate_array(s, n, i + 1)) != SE_SUCCESS)
      return rc;
  S_carve_values(s, a);
  s->attribute_rows = n;
  memset(s->fetch_counters, 0, sizeof s->fetch_counters);
  return SE_SUCCESS;
}

// The shape object of the stream's layer at define position pos, over the
// stream's SDO_GEOMETRY or ST_GEOMETRY object arrays (claimed here when the
// storage code has not yet).
int S_define_object(DB_StreamRecord *s, DB_SDA_DEF *sda, int32_t pos) {
  int rc = SE_SUCCESS;
  if (S_st_storage(s)) {
    if (!s->st_state) rc = db_stgeom_alloc_define_buffers(s);
    if (rc != SE_SUCCESS) return rc;
    // Marked versioned rows: the marker here, the st_ columns from the
    // appended points position on.
    if (s->query.st_marker_form && pos == s->st_shape_position)
      return db_stgeom_define_columns(s, sda, pos);
    return db_stgeom_define_udt_column(s, sda, pos);
  }
  if (!s->sdo_arrays[0]) rc = db_sqltype_allocate_define_buffers(s);
  return rc == SE_SUCCESS ? db_sqltype_define_columns(s, sda, pos) : rc;
}

// Whether the position is one of the st_ columns of marked versioned rows,
// which the shape's define takes.
bool S_marked_st_column(const DB_StreamRecord *s, int32_t position) {
  int32_t first = s->st_shape_define - 1;
  return S_st_storage(s) && s->query.st_marker_form && s->one_shape_position_added && first >= 0 &&
         position >= first && position < first + DB_ST_ATTRIBUTES;
}

// The define failures as each entry that defines the positions logs them:
// a plain stream's layout and its redefinition after a new execute, a
// search statement laid out from the cache's buffers, a cached search
// statement pointed at another stream's arrays.
constexpr const char *kPlainDefineFailure = "db_init_attr_array OCI Define Error (%d).\n";
constexpr const char *kSearchDefineFailure = "S_bind_attr_columns OCI Define Error (%d).\n";
constexpr const char *kReusedDefineFailure = "db_cache_set_attr_handle  OCI Define Error (%d).\n";

// The statement goes with its layout: run as it stands it would hand out
// rows whose undefined positions no fetch fills.
int S_define_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *format, int rc) {
  SES_print_qelerr(db_conn_log(s->connection), 0, format, rc);
  db_stream_err(s, db_sda_oci_error(sda));
  db_sda_free_stmt(sda);
  return SE_DB_IO_ERROR;
}

// Defines every position on sda over the stream's arrays: LOB positions as
// one locator a row, the stream's own LONG positions dynamically (size 0)
// unless a BLOB fetch is pending, object positions over the geometry
// arrays. -51 with the Oracle error in the stream and the statement freed
// on failure, logged with the caller's format (the national character set
// step of a layout with the plain layout's).
int S_bind_attr_columns(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *failure) {
  const char *charset_failure = failure == kReusedDefineFailure ? failure : kPlainDefineFailure;
  const DB_AttrArrays *a = sda->fetch_arrays;
  for (int32_t i = 0; i < a->array_positions; i++) {
    int32_t t = a->array_types[i], size = a->array_sizes[i];
    int rc = SE_SUCCESS;
    if (S_marked_st_column(s, i)) continue;
    if (t == SQLT_NTY) {
      rc = S_xmltype_position(s, i)         ? db_xmldb_define_column(s, sda, i + 1, i + 1)
           : S_raster_object_position(s, i) ? db_raster_define_object_column(s, sda, i + 1)
                                            : S_define_object(s, sda, i + 1);
      if (rc != SE_SUCCESS)
        return rc < 0 && rc != SE_DB_IO_ERROR ? rc : S_define_failed(s, sda, failure, rc);
      continue;
    }
    int32_t document = db_attr_xml_doc_column(a, i);
    if (document >= 0) {  // whole slots, a longer document cut
      rc = db_sda_define_array_by_pos(sda, i + 1, s->position_values[i], size, ub2(t),
                                      s->position_indicators[i], s->position_lengths[i], ub4(size),
                                      a->xml_return_codes[document]);
      if (rc != SE_SUCCESS) return S_define_failed(s, sda, failure, rc);
      continue;
    }
    if (S_long(t) && a->long_present && !s->blob_fetch_pending) size = 0;
    ub4 skip = S_lob(t) ? static_cast<ub4>(size) : static_cast<ub4>(S_round8(size));
    DB_BlobStatement *reader = S_long(t) ? S_long_statement(s, a, i) : nullptr;
    // With the auto-log id appended, the ST_GEOMETRY layer's shape holds
    // the define position this position would take: it moves one on.
    bool shifted = S_st_storage(s) && s->autolog_column_added && s->st_shape_define == i + 1;
    rc = db_sda_define_array_by_pos(sda, shifted ? i + 2 : i + 1, s->position_values[i], size,
                                    static_cast<ub2>(t), s->position_indicators[i],
                                    s->position_lengths[i], skip,
                                    reader && !shifted ? reader->return_codes : nullptr);
    if (rc != SE_SUCCESS) return S_define_failed(s, sda, failure, rc);
    if (!shifted && s->column_defs && i < s->column_count && s->column_defs[i].qel_type == 14 &&
        (rc = db_sda_set_define_unicode_attrs(s->connection, sda, i + 1)) != SE_SUCCESS)
      return S_define_failed(s, sda, charset_failure, rc);
  }
  return SE_SUCCESS;
}

// The SDO_GEOMETRY side of a reused search statement: the stream's spatial
// buffers claimed, the fetch state reset, its search shape converted into
// the window's bind object when that is still to do, an annotation or CAD
// shape buffer and the search counters cleared.
int S_set_sqltype_attr_params(DB_StreamRecord *s, const DB_AttrArrays *a) {
  int rc = db_sqltype_allocate_buffers(s);
  if (rc != SE_SUCCESS) return rc;
  if (!s->sdo_arrays[0] && (rc = db_sqltype_allocate_define_buffers(s)) != SE_SUCCESS) return rc;
  DB_SqlTypeRecord *t = &s->sqltype;
  t->bind_row = 0;
  t->defines_ready = 1;
  if (!t->window_buffered && s->feature && (rc = db_sqltype_buffer_feature(s)) != SE_SUCCESS)
    return rc;
  if (S_annocad_shape_selected(s) && !s->anno_shape_buffer) {
    if (!(s->anno_shape_buffer = static_cast<char *>(calloc(1, kAnnoShapeBytes))))
      return SE_OUT_OF_MEMORY;
    s->anno_shape_buffer_size = kAnnoShapeBytes;
  }
  memset(s->spatial_search_counters, 0, sizeof s->spatial_search_counters);
  s->attribute_rows = a->array_rows;
  return SE_SUCCESS;
}

// Whether the statement's own-storage XML document positions are the
// stream's: as many columns, each in the slots of its storage. The
// documents' slots and return codes stay the layout's, so a reused
// statement fetches them where the stream's conversion reads them.
bool S_same_xml_docs(const DB_StreamRecord *s, const DB_AttrArrays *a) {
  int32_t docs = db_xml_array_doc_count(s);
  if (docs != a->xml_doc_count) return false;
  for (int32_t c = 0; c < docs; c++) {
    int32_t type = 0, bytes = 0, p = a->xml_doc_first + c;
    if (db_xml_array_doc_layout(s, c, &type, &bytes) != SE_SUCCESS || a->array_types[p] != type ||
        a->array_sizes[p] != bytes || !a->xml_docs[c])
      return false;
  }
  return true;
}

}  // namespace

extern "C" int db_cache_define_attr_columns(DB_StreamRecord *s) try {
  if (!s || !s->attribute_sda || !s->attribute_sda->fetch_arrays) return SE_INVALID_POINTER;
  return S_bind_attr_columns(s, s->attribute_sda, kPlainDefineFailure);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void *db_attr_array_value(const DB_StreamRecord *s, int32_t position, int32_t row) try {
  const DB_AttrArrays *a = s && s->attribute_sda ? s->attribute_sda->fetch_arrays : nullptr;
  if (!a || position < 0 || position >= a->array_positions || row < 0 || row >= a->array_rows ||
      !s->position_values)
    return nullptr;
  int32_t t = a->array_types[position];
  size_t stride = db_attr_xml_doc_column(a, position) >= 0 ? size_t(a->array_sizes[position])
                  : S_long(t)                              ? size_t(DB_ATTR_LONG_BYTES)
                  : S_lob(t)                               ? sizeof(OCILobLocator *)
                             : size_t(S_round8(a->array_sizes[position]));
  return static_cast<char *>(s->position_values[position]) + stride * size_t(row);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return nullptr;
}

extern "C" int32_t db_attr_array_int32(const DB_StreamRecord *s, int32_t position, int32_t row,
                                       int32_t none) try {
  if (!s || position < 0 || position >= s->position_array_count || !s->position_indicators ||
      !s->define_types || !s->define_sizes || s->define_types[position] != SQLT_INT)
    return none;
  // The value's address also checks the row against the layout.
  const void *value = db_attr_array_value(s, position, row);
  if (!value || s->position_indicators[position][row] != 0) return none;
  // A NUMBER(<=4) column is defined as a 2-byte integer: the rest of its
  // slot is no part of it.
  switch (s->define_sizes[position]) {
    case 2: {
      int16_t n = 0;
      memcpy(&n, value, sizeof n);
      return n;
    }
    case 4: {
      int32_t n = 0;
      memcpy(&n, value, sizeof n);
      return n;
    }
    case 8: {
      int64_t n = 0;
      memcpy(&n, value, sizeof n);
      return n >= INT32_MIN && n <= INT32_MAX ? int32_t(n) : none;
    }
    default:
      return none;
  }
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return none;
}

extern "C" int db_cache_init_attr_array(DB_StreamRecord *s) try {
  if (!s || !s->connection || !s->attribute_sda) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = s->attribute_sda;
  int rc = db_buffer_set_array_ptrs(s, BUFFER_ATTRIBUTE);
  if (rc != SE_SUCCESS) return rc;
  // A second set-up counts its defines once (a cache node's layout may hold
  // only its rows per fetch, and no positions).
  bool counted = sda->fetch_arrays && sda->fetch_arrays->array_positions > 0;
  db_cache_attr_arrays_free(sda);
  sda->fetch_arrays = static_cast<DB_AttrArrays *>(calloc(1, sizeof(DB_AttrArrays)));
  if (!sda->fetch_arrays) return SE_OUT_OF_MEMORY;
  DB_AttrArrays *a = sda->fetch_arrays;
  if ((rc = S_layout(s, a)) != SE_SUCCESS) return rc;
  S_long_flags(s, a, true);
  if ((rc = S_rows(s, a->row_bytes, &a->array_rows)) != SE_SUCCESS ||
      (rc = S_extras(s, a)) != SE_SUCCESS || (rc = S_stream_arrays(s, a)) != SE_SUCCESS)
    return rc;
  if (s->query_kind == 4 || s->query_kind == 11) a->fetch_rows = a->array_rows;
  if (!counted) sda->ndfn_cols += a->array_positions;
  if ((rc = db_sda_alloc_define_handles(sda)) != SE_SUCCESS) {
    db_stream_err(s, db_sda_oci_error(sda));
    return rc;
  }
  return S_bind_attr_columns(s, sda,
                             db_stream_is_search(s) ? kSearchDefineFailure : kPlainDefineFailure);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_cache_set_attr_handle(DB_StreamRecord *s, DB_SpatialCursorNode *node) try {
  if (!s || !s->connection || !node || !node->sda.fetch_arrays) return SE_INVALID_POINTER;
  DB_SDA_DEF *sda = &node->sda;
  DB_AttrArrays *a = sda->fetch_arrays;
  if (!a->array_types) return SE_INVALID_POINTER;  // never set up: rows per fetch only
  if (!S_same_xml_docs(s, a) || !S_same_xmltype_positions(s, a)) return SE_INVALID_PARAM_VALUE;
  int rc = db_buffer_set_array_ptrs(s, BUFFER_ATTRIBUTE);
  if (rc != SE_SUCCESS) return rc;
  // The rows the statement fetches must fit this stream's buffer.
  if (static_cast<int64_t>(a->row_bytes) * a->array_rows > s->attribute_capacity) {
    int32_t rows = 0;
    if ((rc = S_rows(s, a->row_bytes, &rows)) != SE_SUCCESS) return rc;
    a->array_rows = rows;
    if (a->fetch_rows) a->fetch_rows = rows;
  }
  s->storage_kind = a->array_storage_kind;
  if (S_sdo_storage(s)) {
    if ((rc = S_set_sqltype_attr_params(s, a)) != SE_SUCCESS) return rc;
  } else if (S_st_storage(s)) {
    s->st_shape_position = a->st_shape_position;
    s->st_shape_define = a->st_shape_define;
    s->st_shape_selected = 1;
    if (s->state_select && s->state_select->open) s->st_attributes_selected = 1;
  }
  if ((rc = S_stream_arrays(s, a)) != SE_SUCCESS) return rc;
  if (a->long_present) S_long_flags(s, a, false);
  if ((rc = S_long_return_codes(s, a)) != SE_SUCCESS) return rc;
  s->date_items = a->date_items;
  s->varnum_items = a->varnum_items;
  for (int i = 0; i < 3; i++) s->lob_maps[i] = a->lob_maps[i];
  s->lob_column_count = a->lob_column_count;
  for (int32_t i = 0; i < a->lob_column_count; i++) {  // empty again for this stream's rows
    DB_AttrLobArray &r = a->lob_arrays[i];
    if ((rc = db_oci_LOB_initialize_descriptors(s->connection, r.locators, r.rows)) != SE_SUCCESS)
      return rc;
  }
  S_assign_lob_records(s, a);
  if (s->describe_entry && (s->describe_entry->flags & kDescribeListUnchanged)) {
    s->st_shape_selected = 0;
    s->search_anno = 1;
  }
  s->attribute_sda = sda;
  node->buffers_attached = 0;
  // The search's own columns and values are defined and bound by the
  // search set-up that reuses the statement (its candidate defines).
  if ((rc = S_bind_attr_columns(s, sda, kReusedDefineFailure)) != SE_SUCCESS) return rc;
  if (s->query.param_count > 0 && (rc = db_stream_bind_parameters(s, sda)) != SE_SUCCESS) return rc;
  if (db_stream_autologs_ids(s)) {
    s->autolog_column_added = 1;
    s->autolog_column_position = node->autolog_position;
  }
  // The host reads the described columns alone, as after a set-up of its
  // own: the appended shape, row-id, id and XML document positions are
  // fetched but never converted into the host's row.
  s->column_count = static_cast<int16_t>(a->host_positions);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
