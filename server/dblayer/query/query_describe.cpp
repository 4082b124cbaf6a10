// The host's view of a stream's prepared SELECT, described by the database
// or taken from the stream's describe-cache entry: the column definitions
// with the columns the library appended for its own work hidden, which
// column is the layer's shape, a raster or a LOB, the row-id types by the
// table's registration; and the statements kept in the connection's
// generic statement cache under a two-integer key.
//
// Invariants:
//   1. The column array handed out is the caller's and the stream keeps the
//      same pointer; the define size and type arrays are the stream's.
//   2. A count change is made to the stream's count too, so that later
//      steps see the columns the host sees.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_query.h"
#include "db_registry.h"
#include "db_xml.h"
#include "qel_string.h"
#include "query_internal.h"

namespace {

constexpr int32_t kRegColumnKinds = DB_REG_HAS_LAYER | DB_REG_HAS_RASTER | DB_REG_HAS_XML;
constexpr int16_t kLobBlob = 113, kLobClob = 112;
constexpr int32_t kAnnoCadLayer = 0x600000;
// Describe-cache entry flags: a row-id column was added to the select list
// behind the host's columns, the select list was expanded from "*", its
// joined columns' kinds are set, a last row-id column is hidden.
constexpr int32_t kEntryRowIdAdded = 0x10000, kEntryStarExpanded = DB_DESC_STAR_EXPANDED;
constexpr int32_t kEntryKindsSet = 0x100, kEntryRowIdHidden = 0x100000;
constexpr int32_t kShapeDefines = 5;

bool S_storage(const DB_StreamRecord *s, int32_t bits) {
  return s->layer && (s->layer->eflags & bits);
}

// The statement describe reads: the one the stream's query runs on (a
// cached statement under the stream's key is the one lent to the stream).
DB_SDA_DEF *S_statement(DB_StreamRecord *stream) { return db_stream_query_sda(stream); }

// Feature-table columns the plan-2 statement appended (fid, numofpts,
// entity, points, rowid and the annotation text).
int16_t S_hidden_feature_columns(const DB_StreamRecord *s) {
  if (s->query.plan != DB_PLAN_FEATURES || !S_storage(s, DB_FEATURE_TABLE_STORAGE)) return 0;
  return S_storage(s, DB_LAYER_ANNOTATION) ? 6 : 5;
}

// The LONG RAW columns of a split query as such: a versioned table's,
// read through its state-select clause, whose union keeps no column type,
// are described as RAW.
void S_take_split_long_raw(DB_StreamRecord *s, SE_COLUMN_DEFW *defs, int16_t count) {
  for (int32_t k = 0; s->blob_split && s->blob_stmts && k < s->blob_stmt_count; k++) {
    int32_t p = s->blob_stmts[k].select_position;
    if (p < 0 || p >= count || s->define_types[p] == SQLT_LBI) continue;
    DB_COLUMN_PARAMS column{};
    SES_wstrcpy(column.name, defs[p].name);
    column.data_type = SQLT_LBI;
    column.nullable = uint16_t(defs[p].nullable);
    db_map_dbms_to_qel_type(s->connection, &column, &defs[p], &s->define_sizes[p],
                            &s->define_types[p]);
  }
}

// Row-id types: the registration's row-id column, columns before it and
// after it "not a row id". It is the stream's row-id column on an SDO
// layer, and on an ST_GEOMETRY layer whose statement appended none (an
// asterisk read without a describe-cache entry).
void S_set_rowid_types(DB_StreamRecord *s, const SE_Registration *reg, SE_COLUMN_DEFW *defs,
                       int16_t count) {
  bool has_rowid = reg && (reg->object_flags & DB_REG_HAS_ROWID);
  bool found = false;
  for (int16_t i = 0; i < count; i++) {
    defs[i].row_id_type = DB_ROWID_NONE;
    if (!has_rowid || found || SES_wstrcmp(defs[i].name, reg->rowid_column) != 0) continue;
    found = true;
    defs[i].row_id_type =
        (reg->object_flags & DB_REG_ROWID_BY_SYSTEM) ? DB_ROWID_SERVER : DB_ROWID_USER;
    if (S_storage(s, DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY) ||
        (S_storage(s, DB_STORAGE_ST_GEOMETRY) && s->query.rowid_column_index < 0))
      s->query.rowid_column_index = i;
  }
}

// The row ids a stream that locks the rows it fetches records: the first
// 32-bit integer column named like the lock registration's row-id column.
void S_set_row_lock_column(DB_StreamRecord *s, const SE_COLUMN_DEFW *defs, int16_t count) {
  const DB_RowLockRecord &r = s->row_lock;
  if (s->query.rowid_column_index >= 0 || !r.lock_table[0] ||
      !(r.mode & (DB_ROWLOCK_LOCK_FETCHED | DB_ROWLOCK_UNLOCK_FETCHED)))
    return;
  for (int16_t i = 0; i < count; i++)
    if (defs[i].qel_type == DB_COLTYPE_INT32 &&
        db_compare_names(s->connection, defs[i].name, r.registration.rowid_column) == 0) {
      s->query.rowid_column_index = i;
      return;
    }
}

// The branch marker a stream reading marked versioned rows selects at the
// host's shape position is that shape column: named so, typed as the shape
// and defined as an object position, whose define reads the marker and the
// shape's st_ columns.
void S_name_marked_shape(DB_StreamRecord *s, SE_COLUMN_DEFW *defs, int16_t count) {
  int32_t i = s->st_shape_position - 1;
  if (!s->query.st_marker_form || !s->layer || i < 0 || i >= count) return;
  SES_wstrncpy(defs[i].name, s->layer->spatial_column, sizeof defs[i].name / sizeof(SE_WCHAR));
  defs[i].qel_type = DB_COLTYPE_SHAPE;
  if (s->define_types) s->define_types[i] = SQLT_NTY;
  if (s->define_sizes) s->define_sizes[i] = 0;
}

// The shape and raster columns among the described ones; the last one that
// qualifies wins. A select-list text naming a feature-table column through
// the spatial column is never the shape.
void S_set_column_kinds(DB_StreamRecord *s, const SE_Registration *reg, SE_COLUMN_DEFW *defs,
                        int16_t count, SE_LayerRecord **layers) {
  if (reg && !(reg->object_flags & kRegColumnKinds)) return;
  for (int16_t i = 0; i < count; i++) {
    SE_COLUMN_DEFW &d = defs[i];
    if (d.qel_type != DB_COLTYPE_INT32 && d.qel_type != DB_COLTYPE_SHAPE &&
        d.qel_type != DB_COLTYPE_RASTER && d.qel_type != DB_COLTYPE_XML)
      continue;
    bool own_layer = s->layer && s->layer->layer_id == -1 && d.qel_type == DB_COLTYPE_SHAPE;
    if ((db_is_spatial_column(s, d.name) && i != s->query.aliased_feature_column) || own_layer) {
      d.qel_type = DB_COLTYPE_SHAPE;
      d.size = 0;
      d.decimal_digits = 0;
      s->shape_column_index = i;
      if (layers) layers[i] = s->layer;
    } else if (db_is_xml_column(s, d.name, i)) {
      d.qel_type = DB_COLTYPE_XML;
      d.size = 0;
      d.decimal_digits = 0;
    } else if (db_is_raster_column(s, d.name)) {
      d.qel_type = DB_COLTYPE_RASTER;
      d.size = 0;
      d.decimal_digits = 0;
      s->raster_column_index = i;
    }
  }
}

// The annotation CAD and text columns of an SDO_GEOMETRY layer that keeps
// annotation or CAD data: found among the host's count columns by their
// reserved names, else where the statement builder appended them behind
// those columns (after the shape it appended for the spatial filters), the
// CAD column first (anno_cad_columns_added of them).
void S_set_anno_columns(DB_StreamRecord *s, const SE_COLUMN_DEFW *defs, int16_t count) {
  if (!S_storage(s, DB_STORAGE_SDO_GEOMETRY) || !(s->layer->eflags & kAnnoCadLayer)) return;
  s->anno_cad_shape_position = s->anno_cad_text_position = -1;  // not those of an earlier select
  for (int16_t i = 0; i < count; i++) {
    if (SES_wstrcasecmp(defs[i].name, SDO_SE_ANNO_CAD_DATA_COL_W) == 0)
      s->anno_cad_shape_position = i;
    else if (SES_wstrcasecmp(defs[i].name, SDO_SE_ANNO_TEXT_COL_W) == 0)
      s->anno_cad_text_position = i;
  }
  int32_t next = count + (s->query.shape_appended ? 1 : 0), hidden = s->anno_cad_columns_added;
  if (hidden > 0 && s->anno_cad_shape_position < 0) s->anno_cad_shape_position = next++, hidden--;
  if (hidden > 0 && s->anno_cad_text_position < 0) s->anno_cad_text_position = next;
}

// LOB columns of the select: their count and the stream's LOB flag; a
// describe-cache entry's property lists say which they are.
void S_describe_LOB_columns(DB_StreamRecord *s, int16_t count) {
  int32_t lobs = 0;
  const DB_DescribeListRecord *e = s->describe_entry;
  if (e && e->properties) {
    const auto *p = static_cast<const DB_DescribeColumnProperties *>(e->properties);
    lobs = p->lob_count_1 + p->lob_count_2;
  }
  // An entry whose lists name no LOB column (its route read no registered
  // flags) and a database describe: by the define types.
  if (lobs == 0)
    for (int16_t i = 0; s->define_types && i < count; i++)
      if (s->define_types[i] == kLobBlob || s->define_types[i] == kLobClob) lobs++;
  s->lob_column_count = lobs;
  s->lob_flag = lobs > 0 ? 1 : 0;
}

// The kinds of a cached select over several tables, by each column's
// name: its shape column (five more define slots for the shape's fetch),
// raster column and XML columns, recorded in the entry too.
int S_set_joined_column_info(DB_StreamRecord *s, DB_DescribeListRecord *e, SE_COLUMN_DEFW *defs,
                             int16_t count, SE_LayerRecord **layers) {
  for (int16_t i = 0; i < count; i++) {
    SE_COLUMN_DEFW &d = defs[i];
    if (d.qel_type != DB_COLTYPE_INT32 && d.qel_type != DB_COLTYPE_SHAPE) continue;
    if (db_is_spatial_column(s, d.name)) {
      d.qel_type = DB_COLTYPE_SHAPE;
      d.size = d.decimal_digits = 0;
      s->shape_column_index = e->shape_position = i;
      if (layers) layers[i] = s->layer;
      s->main_sda.ndfn_cols += kShapeDefines;
    } else if (db_is_raster_column(s, d.name)) {
      d.qel_type = DB_COLTYPE_RASTER;
      d.size = d.decimal_digits = 0;
      s->raster_column_index = e->raster_position = i;
    } else if (s->xml_handle && db_is_xml_column(s, d.name, i)) {
      d.qel_type = DB_COLTYPE_XML;
      d.size = d.decimal_digits = 0;
      if (e->flags & kEntryKindsSet) continue;  // listed by an earlier describe
      auto *grown = static_cast<int32_t *>(
          realloc(e->xml_positions, sizeof(int32_t) * size_t(e->xml_count + 1)));
      if (!grown) return SE_OUT_OF_MEMORY;
      grown[e->xml_count++] = i;
      e->xml_positions = grown;
    }
  }
  e->flags |= kEntryKindsSet;
  return 0;
}

// The host's columns from the stream's describe-cache entry, with no
// describe through the database: definitions, define sizes and types, the
// row-id, shape and raster columns, LOB, row-lock and annotation columns.
int S_describe_info_select(DB_StreamRecord *s, const SE_Registration *reg, int16_t *n_out,
                           SE_COLUMN_DEFW **defs_out, SE_LayerRecord ***layers_out) {
  DB_DescribeListRecord *e = s->describe_entry;
  int32_t total = e->def_count + e->added_columns;
  int16_t n = int16_t(total > 0 ? total : 0);
  size_t slots = size_t(n > 0 ? n : 1);
  auto *defs = static_cast<SE_COLUMN_DEFW *>(calloc(slots, sizeof(SE_COLUMN_DEFW)));
  s->define_sizes = static_cast<int32_t *>(calloc(slots, sizeof(int32_t)));
  s->define_types = static_cast<int32_t *>(calloc(slots, sizeof(int32_t)));
  if (!defs || !s->define_sizes || !s->define_types) {
    free(defs);
    return SE_OUT_OF_MEMORY;
  }
  for (int16_t i = 0; i < n; i++) {
    const SE_COLUMN_DEFW &from = e->column_defs[i];
    SE_COLUMN_DEFW &d = defs[i];
    db_wcopy(d.name, DB_COLUMN_NAME_CAPACITY, from.name);
    d.decimal_digits = from.decimal_digits;
    d.nullable = from.nullable;
    d.row_id_type = from.row_id_type;
    d.qel_type = from.qel_type;
    d.size = from.size;
    s->define_sizes[i] = e->define_sizes[i];
    s->define_types[i] = e->define_types[i];
  }
  s->column_count = n;
  s->column_defs = defs;
  *defs_out = defs;
  *n_out = n;
  SE_LayerRecord **layers = nullptr;
  if (layers_out && n > 0) {
    layers = static_cast<SE_LayerRecord **>(calloc(size_t(n), sizeof *layers));
    if (!layers) return SE_OUT_OF_MEMORY;
    *layers_out = layers;
  }
  S_describe_LOB_columns(s, n);
  s->raster_column_index = -1;
  if (s->query.num_tables != 1) {
    int rc = S_set_joined_column_info(s, e, defs, n, layers);
    if (rc != 0) return rc;
  } else {
    if (e->shape_position >= 0 && e->shape_position < n) {
      s->shape_column_index = int16_t(e->shape_position);
      if (layers) layers[e->shape_position] = s->layer;
    }
    if (e->raster_position >= 0 && e->raster_position < n)
      s->raster_column_index = e->raster_position;
  }
  // Row-id types and column kinds by the registration, as a describe
  // through the database gives them.
  if (!S_storage(s, DB_STORAGE_ST_GEOMETRY)) s->query.rowid_column_index = -1;
  S_set_rowid_types(s, reg, defs, n);
  S_set_row_lock_column(s, defs, n);
  if (s->query.num_tables == 1) S_set_column_kinds(s, reg, defs, n, layers);
  S_set_anno_columns(s, defs, n);
  return 0;
}

// The row-id column the select-list builder recorded in the describe-cache
// entry behind the host's columns, hidden when it is the last one.
void S_hide_entry_rowid(DB_StreamRecord *s, const SE_Registration *reg, int16_t *n) {
  DB_DescribeListRecord *e = s->describe_entry;
  if (!e) return;
  bool added = (e->flags & kEntryRowIdAdded) && !(e->flags & kEntryStarExpanded);
  bool last_rowid = s->query.rowid_column_index >= 0 && *n == s->query.rowid_column_index + 1;
  if (reg && (reg->object_flags & DB_REG_HISTORY_TABLE) && added && e->added_columns > 0) {
    if (S_storage(s, DB_STORAGE_SDO_GEOMETRY) && last_rowid) {
      (*n)--;
      s->query.rowid_column_index = -1;
    } else if (S_storage(s, DB_STORAGE_ST_GEOMETRY)) {
      if (last_rowid) (*n)--;
      e->flags |= kEntryRowIdHidden;
    }
  } else if (S_storage(s, DB_STORAGE_ST_GEOMETRY) && added && last_rowid) {
    (*n)--;
  }
  s->column_count = *n;
}

}  // namespace

extern "C" {

int DB_stream_describe_sql(DB_StreamRecord *stream, const SE_Registration *registration,
                           int16_t *count, SE_COLUMN_DEFW **columns, SE_LayerRecord ***layers,
                           int32_t **spatial_kinds) try {
  if (!stream || !count || !columns) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  db_clear_qel_error(conn);
  DB_stream_clear_xerr(stream);
  *columns = nullptr;
  *count = 0;
  if (layers) *layers = nullptr;
  stream->column_count = 0;
  free(stream->define_sizes);
  free(stream->define_types);
  stream->define_sizes = stream->define_types = nullptr;
  int16_t n = 0;
  SE_COLUMN_DEFW *defs = nullptr;
  if (stream->describe_entry) {
    // The entry holds the host's columns (and a row-id column its select
    // list recorded); the builders' appended columns lie behind them.
    stream->shape_column_index = -1;
    int rc = S_describe_info_select(stream, registration, &n, &defs, layers);
    if (rc != 0) return rc;
    if (spatial_kinds) *spatial_kinds = stream->column_udt_kinds;
    S_hide_entry_rowid(stream, registration, &n);
    S_set_anno_columns(stream, defs, n);
    *columns = defs;
    *count = n;
    return 0;
  }
  int rc = db_describe_select(conn, stream, S_statement(stream), &n, &defs, &stream->define_sizes,
                              &stream->define_types);
  if (rc != 0) return rc;
  n = int16_t(n - S_hidden_feature_columns(stream));
  // The row ids and documents of the own-storage XML columns.
  n = int16_t(n - 2 * db_xml_array_doc_count(stream));
  // The keys of the BLOB statements follow the host's columns.
  if (stream->blob_split) n = int16_t(n - stream->blob_stmt_index);
  // The row-id column an SDO layer's select list got behind them, and the
  // shape an execute appended for the spatial filters.
  if (stream->feature_id_column_added && !S_storage(stream, DB_STORAGE_ST_GEOMETRY)) n--;
  if (stream->query.shape_appended &&
      S_storage(stream, DB_STORAGE_SDO_GEOMETRY | DB_STORAGE_SDO_TOPO_GEOMETRY))
    n--;
  if (S_storage(stream, DB_STORAGE_SDO_GEOMETRY)) n = int16_t(n - stream->anno_cad_columns_added);
  if (S_storage(stream, DB_STORAGE_ST_GEOMETRY) && stream->one_shape_position_added)
    n = int16_t(n - db_st_shape_positions_added(stream));
  S_name_marked_shape(stream, defs, n);
  stream->column_count = n;
  stream->column_defs = defs;
  S_take_split_long_raw(stream, defs, n);
  *columns = defs;
  *count = n;
  SE_LayerRecord **layer_array = nullptr;
  if (layers && n > 0) {
    layer_array = static_cast<SE_LayerRecord **>(calloc(size_t(n), sizeof *layer_array));
    if (!layer_array) return SE_OUT_OF_MEMORY;
    *layers = layer_array;
  }
  if (spatial_kinds) *spatial_kinds = stream->column_udt_kinds;
  S_describe_LOB_columns(stream, n);
  stream->raster_column_index = -1;
  if (!S_storage(stream, DB_STORAGE_ST_GEOMETRY)) stream->query.rowid_column_index = -1;
  S_set_rowid_types(stream, registration, defs, n);
  S_set_row_lock_column(stream, defs, n);
  S_set_column_kinds(stream, registration, defs, n, layer_array);
  S_set_anno_columns(stream, defs, n);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_prepare_pdq_sql(DB_StreamRecord *stream, int32_t table_id, int32_t query_type,
                              const SE_WCHAR *sql) try {
  if (!stream || !sql) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  int rc = db_cache_generic_initialize(conn);
  if (rc != 0) return rc;
  DB_GenericCursorNode *node = nullptr;
  SE_WCHAR *rewritten = nullptr;
  if (!db_stream_markers_rewritten(stream, sql) &&
      (rc = db_stream_check_input_binds(stream, sql, &rewritten)) != 0)
    return rc;
  const std::u16string text = rewritten ? rewritten : sql;
  free(rewritten);
  // The entry under the key runs for the stream from now on: its
  // execution binds and defines on it as on a cursor borrowed from the
  // connection's caches, and no other stream takes it meanwhile (the
  // lookup passes by an entry lent to another stream). A free entry that
  // holds another text (another query of the same key) is prepared again.
  rc = db_cache_generic_scan_by_id(conn, table_id, query_type, &node);
  if (rc == 0 && node && node->sda.stmthp && node->sda.sql_text && text == node->sda.sql_text) {
    if ((rc = db_cache_generic_lend(stream, node)) != 0) return rc;
    stream->query.borrowed_sda = &node->sda;
    return 0;
  }
  // A cache that takes no entry declines (-1).
  if (!node && (rc = db_cache_generic_add_by_id(conn, table_id, query_type, &node)) != 0) return rc;
  if (!node) return SE_FAILURE;
  db_sda_free(&node->sda);
  db_sda_init(conn, &node->sda);
  node->sda.ndfn_cols = stream->column_count > 0 ? stream->column_count : 0;
  // A slot for each marker, also when the host declares its parameters
  // only after the prepare.
  const int32_t undeclared = stream->query.marker_count - stream->query.param_count;
  node->sda.nbind_cols = db_stream_statement_bind_slots(stream) + (undeclared > 0 ? undeclared : 0);
  if (db_sda_prepare_stmt(&node->sda, text.c_str()) != 0) {
    db_copy_dberrno_to_stream(conn, stream);
    db_sda_free(&node->sda);
    return SE_DB_IO_ERROR;
  }
  if ((rc = db_cache_generic_lend(stream, node)) != 0) return rc;
  stream->query.borrowed_sda = &node->sda;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
