// The extent of an SDO_GEOMETRY column: the database's bounding rectangle
// of the column's values (SDO_AGGR_MBR) over the caller's tables and where
// clause, read back through the SDO row reader's extent path on a stream of
// its own. Reading shapes is sdo_read.cpp's; the envelopes of the other
// storages are the query streams'.
//
// Invariants:
//   1. The result starts as the empty envelope (minx = miny = 2^63,
//      maxx = maxy = 0, z range 0); a column without values leaves it so.
//   2. The layer's owner, table and column enter the text through
//      db_quote_identifier; the caller's tables and where clause are its
//      query and are written as given.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "geometry_internal.h"
#include "qel_feature.h"
#include "qel_query.h"
#include "qel_status.h"

namespace {

std::u16string S_text(const SE_WCHAR *w) {
  return w ? std::u16string(reinterpret_cast<const char16_t *>(w)) : std::u16string();
}

// "SELECT MDSYS.SDO_AGGR_MBR(owner.table.column) FROM <tables> [WHERE ...]",
// the layer's table added to the caller's tables when they lack it.
int S_extent_sql(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                 const SE_SQL_CONSTRUCTW *construct, std::u16string *sql) {
  std::u16string table;
  int rc = db_quote_table_name(layer->owner, layer->table_name, &table);
  SE_WCHAR column[DB_QUALIFIED_NAME_UNITS] = {0};
  if (rc == SE_SUCCESS)
    rc = db_quote_identifier(layer->spatial_column, column, DB_QUALIFIED_NAME_UNITS);
  if (rc != SE_SUCCESS) return rc;
  std::u16string from;
  bool listed = false;
  for (int32_t i = 0; construct && i < construct->num_tables; i++) {
    const SE_WCHAR *t = construct->tables[i];
    if (!t) continue;
    listed = listed || db_equal_table_names(conn, t, layer->owner, layer->table_name);
    from += (from.empty() ? u"" : u", ") + S_text(t);
  }
  if (!listed) from += (from.empty() ? u"" : u", ") + table;
  *sql = u"SELECT MDSYS.SDO_AGGR_MBR(" + table + u"." + S_text(column) + u") FROM " + from;
  const SE_WCHAR *where = construct ? db_leftjust_where_clause(construct->where) : nullptr;
  if (where && where[0]) {
    std::u16string condition;
    if (int rc = db_condition_sql(where, &condition); rc != SE_SUCCESS)
      return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
    *sql += u" WHERE " + condition;
  }
  return SE_SUCCESS;
}

constexpr int kNoShapes = 13050;           // the aggregate over no usable shapes
constexpr int32_t kAggregateRelease = 13;  // 10.1: SDO_AGGR_MBR
constexpr int32_t kZ = 0x10000, kMeasures = 0x80000;

// Runs the statement on the stream and reads its one rectangle into the
// stream's write extent; a failed fetch is the execution's status (recorded
// on the connection), one over no usable shapes leaves the extent as it
// was (0).
// A statement of the table and column names binds them as ":tname" and
// ":cname" (texts).
struct ExtentNames {
  std::u16string table, column;
};

int S_bind_names(DB_SDA_DEF *sda, ExtentNames *names) {
  if (!names) return SE_SUCCESS;
  auto bytes = [](const std::u16string &t) { return sb4(t.size() * sizeof(char16_t)); };
  int rc = db_sda_bind_by_name(sda, ":tname", names->table.data(), bytes(names->table), SQLT_CHR,
                               nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(sda, ":cname", names->column.data(), bytes(names->column), SQLT_CHR,
                             nullptr, nullptr);
  return rc == 0 ? SE_SUCCESS : SE_DB_IO_ERROR;
}

int S_read_extent(DB_StreamRecord *s, const std::u16string &sql, ExtentNames *names = nullptr) {
  DB_SDA_DEF sda;
  db_sda_init(s->connection, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = names ? 2 : 0;
  int rc = db_stream_prepare_stmt(s, &sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  if (rc == SE_SUCCESS) rc = db_sqltype_define_columns(s, &sda, 1);
  if (rc == SE_SUCCESS && (rc = S_bind_names(&sda, names)) != SE_SUCCESS)
    dberr(s->connection, db_sda_oci_error(&sda));
  if (rc == SE_SUCCESS) {
    rc = db_sda_execute_and_fetch(&sda, 1);
    if (rc == DB_ORA_NO_DATA)
      rc = SE_SUCCESS;
    else if (rc != SE_SUCCESS) {
      ErrorVector e = db_sda_oci_error(&sda);
      if (e.code == kNoShapes) {
        rc = SE_SUCCESS;
      } else {
        dberr(s->connection, e);
        rc = SE_DB_IO_ERROR;
      }
      db_sda_free(&sda);
      return rc;
    }
    s->sqltype.extent_read = 1;
    rc = db_sqltype_get_feature(s, 0);
  }
  db_sda_free(&sda);
  return rc;
}

}  // namespace

extern "C" int db_sqltype_get_aggr_mbr(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                       const SE_SQL_CONSTRUCTW *construct, KvrShapeEnvelope *env,
                                       double *zm) try {
  if (!conn || !layer || !env || !zm) return SE_INVALID_POINTER;
  std::u16string sql;
  int rc = S_extent_sql(conn, layer, construct, &sql);
  if (rc != SE_SUCCESS) return rc;
  DB_StreamRecord *s = nullptr;
  COMPRESSED_FEATURE shape{};
  rc = db_sqltype_reader_open(conn, layer, &shape, &s);
  if (!s) return rc;
  // The read writes only what it finds: a column without values leaves
  // the caller's values.
  s->write_extent[0] = env->minx, s->write_extent[1] = env->miny;
  s->write_extent[2] = env->maxx, s->write_extent[3] = env->maxy;
  for (int k = 0; k < 4; k++) s->write_zm_range[k] = zm[k];
  if (rc == SE_SUCCESS) rc = S_read_extent(s, sql);
  if (rc == SE_SUCCESS) {
    env->minx = s->write_extent[0], env->miny = s->write_extent[1];
    env->maxx = s->write_extent[2], env->maxy = s->write_extent[3];
    for (int k = 0; k < 4; k++) zm[k] = s->write_zm_range[k];
  }
  db_sqltype_reader_close(s, &shape);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// The extent of the whole column as the server's tuning package gives it
// (releases before 10.1): two dimensions; the caller's envelope stays when
// the column has no usable values (or a NULL ordinate).
int S_extent_of(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, KvrShapeEnvelope *env) {
  ExtentNames names{std::u16string(S_text(layer->owner)) + u"." + S_text(layer->table_name),
                    S_text(layer->spatial_column)};
  // The rectangle has two dimensions whatever the layer's values hold.
  SE_LayerRecord flat = *layer;
  flat.eflags &= ~(kZ | kMeasures);
  DB_StreamRecord *s = nullptr;
  COMPRESSED_FEATURE shape{};
  int rc = db_sqltype_reader_open(conn, &flat, &shape, &s);
  if (!s) return rc;
  s->write_extent[0] = env->minx, s->write_extent[1] = env->miny;
  s->write_extent[2] = env->maxx, s->write_extent[3] = env->maxy;
  if (rc == SE_SUCCESS)
    rc = S_read_extent(s, u"SELECT MDSYS.SDO_TUNE.extent_of(:tname, :cname) FROM DUAL", &names);
  if (rc == SE_SUCCESS) {
    env->minx = s->write_extent[0], env->miny = s->write_extent[1];
    env->maxx = s->write_extent[2], env->maxy = s->write_extent[3];
  }
  db_sqltype_reader_close(s, &shape);
  return rc == SE_NULL_ORDINATE ? SE_SUCCESS : rc;
}

}  // namespace

extern "C" int db_sqltype_get_extent_zm(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                        const SE_SQL_CONSTRUCTW *construct, KvrShapeEnvelope *env,
                                        double *zm) try {
  if (!conn || !layer || !env || !zm) return SE_INVALID_POINTER;
  int32_t release = conn->dbms_release;
  if (release <= 0) {
    int rc = db_get_dbms_release(conn, &release);
    if (rc != SE_SUCCESS) return rc;
  }
  if (release < kAggregateRelease) {
    int rc = S_extent_of(conn, layer, env);
    if (rc == SE_SUCCESS) zm[0] = zm[1] = zm[2] = zm[3] = 0.0;
    return rc;
  }
  // The outputs are the caller's until the aggregate finds values.
  return db_sqltype_get_aggr_mbr(conn, layer, construct, env, zm);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sqltype_get_extent(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                     const SE_SQL_CONSTRUCTW *construct, KvrShapeEnvelope *env,
                                     double *minz, double *maxz) try {
  if (!minz || !maxz) return SE_INVALID_POINTER;
  double zm[4] = {*minz, 0.0, *maxz, 0.0};  // minz, minm, maxz, maxm
  int rc = db_sqltype_get_extent_zm(conn, layer, construct, env, zm);
  if (rc == SE_SUCCESS) *minz = zm[0], *maxz = zm[2];
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_sqltype_reader_open(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                      COMPRESSED_FEATURE *shape, DB_StreamRecord **out) try {
  if (!conn || !layer || !shape || !out) return SE_INVALID_POINTER;
  *out = nullptr;
  int rc = DB_stream_init(out, conn, nullptr, nullptr);
  if (rc != SE_SUCCESS) return rc;
  (*out)->layer = const_cast<SE_LayerRecord *>(layer);
  (*out)->feature = shape;
  return db_sqltype_allocate_define_buffers(*out);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" void db_sqltype_reader_close(DB_StreamRecord *stream, COMPRESSED_FEATURE *shape) try {
  if (!stream) return;
  db_buffer_deactivate(stream);
  stream->feature = nullptr;
  stream->layer = nullptr;  // the caller's layer, never the stream's own
  DB_stream_free(stream);
  SES_comp_feature_free(shape);
  free(stream);
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
}
