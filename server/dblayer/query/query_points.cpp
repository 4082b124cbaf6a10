// Points-only and annotation-only reads of one feature row by its ROWID:
// a stored shape longer than its slot of the stream's points buffer is read
// whole through a short SELECT whose prepared cursor the connection keeps
// per layer (its points-only cursor cache), or through the stream's own
// statement when the cache has no room; the annotation part of a feature
// row is appended to the shape's points buffer the same way. An
// ST_GEOMETRY layer's points are read by the row's ROWID (or object id)
// from its table, or through the locator of a fetched object.
//
// Invariants:
//   1. The value is read in 10240-byte pieces into a buffer of exactly the
//      size its head announces (L + 8); a value that disagrees with its
//      head is refused (-31), nothing copied.
//   2. The stream's own statement lives for one call; a cache entry's
//      statement lives with the connection and is marked in use once it is
//      prepared (only such entries are found again).
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_memory.h"
#include "query_internal.h"

namespace {

constexpr ub4 kPiece = 10240;
constexpr int32_t kRowidBytes = DB_FEATURE_ROWID_UNITS * 2;
static_assert(kRowidBytes == DB_ST_ROWID_BYTES,
              "one ROWID text for feature rows and ST_GEOMETRY rows");
constexpr int kNeedData = OCI_NEED_DATA;

std::u16string S_feature_table(const DB_StreamRecord *s) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  db_get_feature_table_name(s->layer, name, 1);
  return name;
}

int S_prepare(DB_StreamRecord *s, DB_SDA_DEF *sda, const std::u16string &sql) {
  db_sda_free(sda);
  db_sda_init(s->connection, sda);
  sda->ndfn_cols = 1;
  sda->nbind_cols = 1;
  int rc = db_stream_prepare_stmt(s, sda, sql.c_str());
  if (rc != 0) db_sda_free(sda);
  return rc;
}

// The single buffer of the stream holds at least size bytes.
int S_reserve(DB_StreamFeatureFetch &f, int32_t size) {
  if (f.points_only && f.points_only_size >= size) return 0;
  if (f.points_only) SES_buffer_free(f.points_only, size_t(f.points_only_size));
  f.points_only = static_cast<unsigned char *>(SES_buffer_alloc(size_t(size)));
  f.points_only_size = f.points_only ? size : -1;
  return f.points_only ? 0 : SE_OUT_OF_MEMORY;
}

int S_io_failed(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *format, int code) {
  SES_print_qelerr(db_conn_log(s->connection), 0, format, code);
  db_stream_err(s, db_sda_oci_error(sda));
  db_sda_free(sda);
  return SE_DB_IO_ERROR;
}

// The row id of feature row `row` as the bound text.
void S_bind_rowid(DB_StreamRecord *s, int32_t row) {
  DB_StreamFeatureFetch &f = s->feature_fetch;
  memset(f.rowid_bind, 0, sizeof f.rowid_bind);
  memcpy(f.rowid_bind, f.rowids + size_t(row) * DB_FEATURE_ROWID_UNITS, kRowidBytes);
}

// The key a row is read again by: its ROWID text, or the object id of an
// ST_GEOMETRY layer keyed by its row-id column.
struct S_RowKey {
  void *value;
  sb4 size;
  ub2 type;
};

// The row's ROWID text as bound: its characters up to the first zero.
S_RowKey S_rowid_key(DB_StreamRecord *s) {
  const SE_WCHAR *text = s->feature_fetch.rowid_bind;
  sb4 units = 0;
  while (units < DB_FEATURE_ROWID_UNITS && text[units]) units++;
  return {s->feature_fetch.rowid_bind, units * 2, SQLT_CHR};
}

// The value column defined dynamically (read in pieces) and the row's key
// bound. 0 or -51.
int S_define_and_bind(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *placeholder,
                      const S_RowKey &key) {
  DB_StreamFeatureFetch &f = s->feature_fetch;
  int rc = db_sda_define_by_pos(sda, 1, nullptr, 0, SQLT_LBI, &f.points_only_indicator, nullptr,
                                &f.points_only_rcode);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, placeholder, key.value, key.size, key.type, nullptr, nullptr);
  if (rc != 0) return S_io_failed(s, sda, "db_fetch_points_only OCI Define Error (%d).\n", rc);
  return 0;
}

// Defines the one column dynamically, binds the row id and runs the
// statement; its value arrives in 10240-byte pieces at buffer. *got
// receives the bytes read (at most capacity). 0, -31 for a value longer
// than capacity, -51.
int S_read_by_rowid(DB_StreamRecord *s, DB_SDA_DEF *sda, const char *placeholder,
                    const S_RowKey &key, unsigned char *buffer, int32_t capacity, int32_t *got) {
  DB_StreamFeatureFetch &f = s->feature_fetch;
  *got = 0;
  int rc = S_define_and_bind(s, sda, placeholder, key);
  if (rc != 0) return rc;
  rc = db_sda_execute_and_fetch(sda, 0);
  if (rc != 0 && sda->sql_text && db_oracle_cursor_lost(db_sda_oci_error(sda).code)) {
    // A cursor the server lost (a kept cache entry's): prepared again from
    // its text and run once more.
    const std::u16string kept = sda->sql_text;
    if ((rc = S_prepare(s, sda, kept)) != 0) return rc;
    if ((rc = S_define_and_bind(s, sda, placeholder, key)) != 0) return rc;
    rc = db_sda_execute_and_fetch(sda, 0);
  }
  if (rc != 0)
    return S_io_failed(s, sda, "db_fetch_points_only OCI Execute/Fetch Error (%d)\n", rc);
  rc = db_sda_fetch(sda, 1);
  int32_t at = 0;
  while (rc == kNeedData) {
    ub4 room = ub4(capacity - at) < kPiece ? ub4(capacity - at) : kPiece;
    if (room == 0) {
      db_sda_free(sda);  // the cursor stays inside a value longer than its head says
      return SE_INVALID_SHAPE;
    }
    f.piece_length = room;
    int set = db_sda_set_piecewise_info(sda, buffer + at, room, &f.points_only_indicator,
                                        &f.piece_length, &f.points_only_rcode);
    if (set != OCI_SUCCESS)
      return S_io_failed(s, sda, "db_fetch_points_only OCI Execute/Fetch Error (%d)\n", set);
    rc = db_sda_fetch(sda, 1);
    at += int32_t(f.piece_length);
  }
  if (rc != 0 && rc != DB_ORA_NO_DATA)
    return S_io_failed(s, sda, "db_fetch_points_only OCI Execute/Fetch Error (%d)\n", rc);
  *got = at;
  return 0;
}

// The statement of the layer's points-only read: the cache entry's (prepared
// when new), else the stream's own, prepared now. *entry the cache index
// or -1. An entry serves the one text it was prepared from: a layer's rows
// read by another key (a keyed layer's marked rows by ROWID) take the
// stream's own statement.
int S_points_statement(DB_StreamRecord *s, const std::u16string &sql, DB_SDA_DEF **sda,
                       int32_t *entry) {
  DB_ConnectionRecord *c = s->connection;
  int32_t layer_id = s->layer->layer_id;
  if (db_cache_ptsonly_scan_by_id(s, layer_id, entry) == 0) {
    // An entry a spatial search made holds its whole-value statement only.
    DB_SDA_DEF *kept = &c->ptsonly_cache[*entry].points_sda;
    if (!kept->stmthp) {
      *sda = kept;
      return S_prepare(s, *sda, sql);
    }
    if (kept->sql_text && sql == kept->sql_text) {
      *sda = kept;
      return 0;
    }
    *entry = -1;
    *sda = &s->feature_fetch.points_only_sda;
    return S_prepare(s, *sda, sql);
  }
  if (db_cache_ptsonly_add_by_id(s, layer_id, entry) == 0) {
    DB_PointsOnlyCursor &e = c->ptsonly_cache[*entry];
    int rc = S_prepare(s, &e.points_sda, sql);
    if (rc == 0) {
      e.in_use = 1;
      *sda = &e.points_sda;
      return 0;
    }
    return rc;
  }
  *entry = -1;
  *sda = &s->feature_fetch.points_only_sda;
  return S_prepare(s, *sda, sql);
}

constexpr int32_t kStKeyedByRowIdColumn = 0x20000000;

// The feature table's points of a row by its ROWID.
int S_feature_points_sql(DB_StreamRecord *s, int32_t row, std::u16string *sql) {
  if (!s->points_cursor) return SE_INVALID_POINTER;
  *sql = u"SELECT points FROM " + S_feature_table(s) + u" WHERE rowid = :row_id";
  S_bind_rowid(s, row);
  return 0;
}

// The registration of the stream's layer table.
int S_layer_registration(DB_StreamRecord *s, SE_Registration *reg) {
  const SE_LayerRecord *l = s->layer;
  std::u16string name = std::u16string(l->owner) + u"." + l->table_name;
  return db_registration_get_by_name(s->connection, name.c_str(), reg);
}

// The SELECT of an ST_GEOMETRY layer's points from table (aliased "a")
// where the key column equals ":row_id".
int S_st_points_select(const SE_LayerRecord *l, const SE_WCHAR *table, const std::u16string &key,
                       std::u16string *sql) {
  SE_WCHAR column[DB_QUALIFIED_NAME_UNITS];
  int rc = db_quote_identifier(l->spatial_column, column, DB_QUALIFIED_NAME_UNITS);
  std::u16string quoted;
  if (rc == 0) rc = db_quote_table_name(l->owner, table, &quoted);
  if (rc != 0) return rc;
  *sql = u"SELECT a." + std::u16string(column) + u".points FROM " + quoted + u" a WHERE " + key +
         u" = :row_id";
  return 0;
}

// An ST_GEOMETRY layer's points of a row: by the row's ROWID, or for a
// layer keyed by its registered row-id column by the row's object id
// (*object_id, which *key then binds). A row of a versioned statement
// whose branches mark their rows (the marker in the row's id slot) is read
// by its ROWID from the table its marker names; *adds tells the adds table
// (a statement of its own, not the layer's cached one).
int S_st_points_sql(DB_StreamRecord *s, int32_t row, std::u16string *sql, S_RowKey *key,
                    int32_t *object_id, bool *adds) {
  const SE_LayerRecord *l = s->layer;
  *adds = false;
  int rc = 0;
  if (s->query.st_marker_form) {
    int32_t marker = 0;
    if ((rc = db_sqltype_get_id(s, row, &marker)) != 0) return rc;
    if ((rc = db_st_marked_points_sql(s, marker, sql)) != 0) return rc;
    *adds = marker == 2;
    return db_stgeom_fetched_rowid(s, row, s->feature_fetch.rowid_bind);
  }
  std::u16string where = u"rowid";
  if (l->eflags & kStKeyedByRowIdColumn) {
    SE_Registration reg{};
    if ((rc = S_layer_registration(s, &reg)) != 0) return rc;
    SE_WCHAR id_column[DB_QUALIFIED_NAME_UNITS];
    if ((rc = db_quote_identifier(reg.rowid_column, id_column, DB_QUALIFIED_NAME_UNITS)) != 0)
      return rc;
    where = id_column;
    if ((rc = db_sqltype_get_id(s, row, object_id)) != 0) return rc;
    *key = {object_id, 4, SQLT_INT};
  } else if ((rc = db_stgeom_fetched_rowid(s, row, s->feature_fetch.rowid_bind)) != 0) {
    return rc;
  }
  return S_st_points_select(l, l->table_name, where, sql);
}

}  // namespace

int db_st_marked_points_sql(DB_StreamRecord *s, int32_t marker, std::u16string *sql) {
  if (!s || !s->layer || !sql) return SE_INVALID_POINTER;
  if (marker != 1 && marker != 2) return SE_INVALID_SHAPE;
  const SE_LayerRecord *l = s->layer;
  SE_WCHAR adds_table[DB_TABLE_NAME_UNITS] = {};
  if (marker == 2) {
    SE_Registration reg{};
    if (int rc = S_layer_registration(s, &reg)) return rc;
    db_make_adds_table_name(reg.registration_id, nullptr, adds_table);
  }
  return S_st_points_select(l, marker == 2 ? adds_table : l->table_name, u"rowid", sql);
}

extern "C" {

int db_fetch_points_only(DB_StreamRecord *stream, int32_t row) try {
  if (!stream || !stream->connection || !stream->layer) return SE_INVALID_POINTER;
  const bool st = stream->layer->eflags & DB_STORAGE_ST_GEOMETRY;
  if (!st && !(stream->layer->eflags & DB_FEATURE_TABLE_STORAGE)) return SE_NOT_SUPPORTED;
  // An ST_GEOMETRY value fetched as its object reads its points through
  // the object's locator: whole, never cut.
  if (st && db_stgeom_fetched_by_object(stream))
    return db_stgeom_get_points_by_udt_locator(stream, row);
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  const unsigned char *slot = st ? db_stgeom_fetched_points_slot(stream, row)
                                 : reinterpret_cast<const unsigned char *>(stream->points_cursor);
  if (!slot) return SE_INVALID_POINTER;
  int32_t size = SES_get_compressed_buffer_size(slot);
  if (size <= 0) return SE_INVALID_SHAPE;
  std::u16string sql;
  int32_t object_id = 0;
  S_RowKey key{};
  bool adds = false;
  int rc = st ? S_st_points_sql(stream, row, &sql, &key, &object_id, &adds)
              : S_feature_points_sql(stream, row, &sql);
  if (rc != 0) return rc;
  if (!key.value) key = S_rowid_key(stream);
  DB_SDA_DEF *sda = nullptr;
  int32_t entry = -1;
  if (adds) {
    // The layer's cached statement reads its own table.
    sda = &f.points_only_sda;
    rc = S_prepare(stream, sda, sql);
  } else {
    rc = S_points_statement(stream, sql, &sda, &entry);
  }
  if (rc != 0) return rc;
  if ((rc = S_reserve(f, size)) != 0) return rc;
  int32_t got = 0;
  rc = S_read_by_rowid(stream, sda, ":row_id", key, f.points_only, size, &got);
  DB_ConnectionRecord *c = stream->connection;
  // A cache entry stays the layer's (and counted) whatever becomes of its
  // statement: a failed read freed it above, the ceiling may free it now,
  // and the layer's next read prepares it again.
  if (entry < 0)
    db_sda_free(sda);
  else if (rc == 0)
    db_cache_check_max_cursors_by_entry(c, sda, &c->ptsonly_cache[entry].hits);
  if (rc != 0) return rc;
  if (got != size) return SE_INVALID_SHAPE;
  COMPRESSED_FEATURE *shape = stream->feature;
  if (!shape) return SE_INVALID_POINTER;
  rc = SES_comp_feature_alloc_by_size(shape, stream->layer->eflags, size);
  if (rc == SE_OUT_OF_CLMEM) return SE_OUT_OF_MEMORY;
  if (rc != 0) return rc;
  memcpy(shape->compressed, f.points_only, size_t(size));
  f.points_only_reads++;
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_fetch_anno_only(DB_StreamRecord *stream, int32_t row) try {
  if (!stream || !stream->connection || !stream->layer || !stream->feature ||
      !stream->points_cursor)
    return SE_INVALID_POINTER;
  if (!(stream->layer->eflags & DB_FEATURE_TABLE_STORAGE)) return SE_INVALID_LAYER_STORAGE;
  COMPRESSED_FEATURE *shape = stream->feature;
  if (!shape->compressed) return SE_INVALID_SHAPE;
  // The shape holds the value up to its own end (A bytes); the row's stored
  // value is B bytes: the part to fetch is its head and the B - A bytes
  // past A.
  int32_t a = SES_get_compressed_buffer_size(shape->compressed);
  int32_t b = SES_get_compressed_buffer_size(
      reinterpret_cast<const unsigned char *>(stream->points_cursor));
  if (a <= 0 || b < a) return SE_INVALID_SHAPE;
  int32_t part = b - a + SES_COMP_HEAD_SIZE;
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  int rc = S_reserve(f, part);
  if (rc != 0) return rc;
  DB_SDA_DEF *sda = &f.points_only_sda;
  rc = S_prepare(stream, sda,
                 u"SELECT anno from " + S_feature_table(stream) + u" WHERE ROWID = :fid_rowid");
  if (rc != 0) return rc;
  S_bind_rowid(stream, row);
  int32_t got = 0;
  rc = S_read_by_rowid(stream, sda, ":fid_rowid", S_rowid_key(stream), f.points_only, part, &got);
  db_sda_free(sda);
  if (rc != 0) return rc;
  if (got != part) return SE_INVALID_SHAPE;
  rc = SES_comp_feature_alloc_by_size(shape, stream->layer->eflags, b);
  if (rc == SE_OUT_OF_CLMEM) return SE_OUT_OF_MEMORY;
  if (rc != 0) return rc;
  memcpy(shape->compressed, f.points_only, SES_COMP_HEAD_SIZE);
  memcpy(shape->compressed + a, f.points_only + SES_COMP_HEAD_SIZE,
         size_t(part - SES_COMP_HEAD_SIZE));
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

void db_free_points_only(DB_StreamRecord *stream) try {
  DB_StreamFeatureFetch &f = stream->feature_fetch;
  if (f.points_only) SES_buffer_free(f.points_only, size_t(f.points_only_size));
  f.points_only = nullptr;
  f.points_only_size = -1;
  db_sda_free(&f.points_only_sda);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
