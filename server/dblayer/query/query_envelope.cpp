// Extents of a layer and of its rows: one aggregate statement over the
// feature table F<layer id> (eminx .. emaxz) or over the ST_GEOMETRY
// attributes (minx .. maxz), joined to the business table as the caller's
// tables and where clause ask; the whole layer's extent read from its grid
// index, level by level; SDO_GEOMETRY columns through the geometry
// subsystem. Versioned selections and log files are not served here yet.
//
// Invariants:
//   1. Every result starts as the empty envelope (minx = miny = 2^63,
//      maxx = maxy = 0, z range 0): a selection without rows leaves it so,
//      and a NULL aggregate never overwrites a value.
//   2. Names from the layer record enter the text through
//      db_quote_identifier; the caller's tables and where clause are its
//      query and are written as given.
//   3. The row-envelope statement (envelope_sda) and the envelope cursor
//      (misc_cursor) hold the text of the stream's last call: a call of the
//      same text runs it again, a call of another text prepares that one in
//      its place.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_state_records.h"
#include "db_versioning.h"
#include "envelope_internal.h"
#include "kvr_coordref.h"
#include "qel_feature.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "query_internal.h"
#include "ses_shape_error_map.h"

namespace {

constexpr double kEmptyLow = 9.223372036854776e18; /* 2^63 */
constexpr int32_t kLevelOffset2 = 0x1000000, kLevelOffset3 = 0x2000000;
constexpr int64_t kMaxLimit = 9007199254740992LL; /* 2^53 */

// The storage bits in the order the layer flags are read.
constexpr int32_t kStorageOrder[] = {DB_STORAGE_QELBINARY, DB_STORAGE_ST_GEOMETRY,
                                     DB_STORAGE_OGCWKB, DB_STORAGE_QELLOB, DB_STORAGE_SDO_GEOMETRY};

bool S_feature_storage(int32_t storage) {
  return storage == DB_STORAGE_QELBINARY || storage == DB_STORAGE_OGCWKB ||
         storage == DB_STORAGE_QELLOB;
}

void S_set_empty(KvrShapeEnvelope *env, double *minz, double *maxz) {
  env->minx = env->miny = kEmptyLow;
  env->maxx = env->maxy = 0.0;
  *minz = *maxz = 0.0;
}

int S_get_storage_type(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t *storage) {
  if (layer->eflags == 0) return db_layer_get_storage_type(conn, nullptr, layer->layer_id, storage);
  *storage = SE_INVALID_LAYER_STORAGE;
  for (int32_t bit : kStorageOrder)
    if (layer->eflags & bit) {
      *storage = bit;
      break;
    }
  return SE_SUCCESS;
}

bool S_versioned(const DB_StateSelect *sel) {
  return sel && sel->filter_type != 0 && sel->tables && sel->table_count > 0;
}

std::u16string S_text(const SE_WCHAR *w) {
  return w ? std::u16string(reinterpret_cast<const char16_t *>(w)) : std::u16string();
}

// The layer's names as SQL text: owner, table, spatial column, F<id>.
struct LayerNames {
  std::u16string owner, table, column, feature_table;
};

int S_layer_names(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, LayerNames *n) {
  SE_WCHAR q[DB_QUALIFIED_NAME_UNITS] = {0};
  const SE_WCHAR *parts[3] = {layer->owner, layer->table_name, layer->spatial_column};
  std::u16string *out[3] = {&n->owner, &n->table, &n->column};
  for (int i = 0; i < 3; i++) {
    int rc = db_quote_identifier(parts[i], q, DB_QUALIFIED_NAME_UNITS);
    if (rc != SE_SUCCESS) return rc;
    *out[i] = S_text(q);
  }
  SE_WCHAR ft[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_feature_table_name(conn, nullptr, layer->layer_id, ft);
  n->feature_table = S_text(ft);
  if (n->feature_table.find(u'.') == std::u16string::npos)
    n->feature_table = n->owner + u"." + n->feature_table;
  return SE_SUCCESS;
}

// The six aggregates of one envelope statement: each value copied only
// when it is not NULL (invariant 1).
struct EnvelopeRow {
  double v[6];
  sb2 ind[6];
};

int S_define_row(DB_SDA_DEF *sda, EnvelopeRow *row) {
  for (ub4 i = 0; i < 6; i++) {
    row->ind[i] = -1;
    int rc =
        db_sda_define_by_pos(sda, i + 1, &row->v[i], 8, SQLT_FLT, &row->ind[i], nullptr, nullptr);
    if (rc != 0) return rc;
  }
  return 0;
}

void S_copy_row(const EnvelopeRow &row, KvrShapeEnvelope *env, double *minz, double *maxz) {
  double *out[6] = {&env->minx, &env->miny, &env->maxx, &env->maxy, minz, maxz};
  for (int i = 0; i < 6; i++)
    if (row.ind[i] != -1) *out[i] = row.v[i];
}

// The outcome of an envelope execution: no rows and a NULL aggregate are
// success; -42 and other failures are logged with the statement's name.
int S_fetch_outcome(DB_ConnectionRecord *conn, int rc, const char *who, const std::u16string &sql) {
  if (rc == SE_SUCCESS || rc == DB_ORA_NO_DATA || rc == SE_FINISHED) return SE_SUCCESS;
  SE_ERRLOG log = db_conn_log(conn);
  if (rc != SE_INVALID_SQL)
    SES_print_qelerr(log, 0, "%s() Fetch Error (%d)\n", who, conn->xerr.dbms_error);
  SES_print_qelerr(log, 1, "%s() SQL: %U\n", who, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  return rc;
}

int S_define_failed(DB_ConnectionRecord *conn, DB_SDA_DEF *sda, const char *who,
                    const std::u16string &sql) {
  ErrorVector ev = db_sda_oci_error(sda);
  SE_ERRLOG log = db_conn_log(conn);
  SES_print_qelerr(log, 0, "%s() OCI Define Error(%d).\n", who, ev.code);
  SES_print_qelerr(log, 1, "%s() SQL: %U\n", who, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  dberr(conn, ev);
  return SE_DB_IO_ERROR;
}

// An envelope statement and the values it binds.
struct EnvelopeSql {
  std::u16string text;
  int has_where = 0;       // a WHERE part is written
  int32_t lf_data_id = 0;  // bound as ":lf_data_id" when lf_bound
  bool lf_bound = false;
  bool alias_mode = false;  // the business table is "a"
};

// The version values and the log's data id a statement names, bound on
// sda (the values must outlive the execution).
struct EnvelopeBinds {
  unsigned char version[2][24] = {};
  int32_t lf_data_id = 0;
};

int S_bind_values(DB_SDA_DEF *sda, const std::u16string &sql, const DB_StateSelect *sel,
                  int32_t lf_data_id, EnvelopeBinds *b) {
  if (sel) {
    const struct {
      const char *name;
      const char16_t *text;
      int64_t value;
    } values[] = {{":source_state_id", u":source_state_id", sel->source_state_id},
                  {":source_lineage_name", u":source_lineage_name", sel->source_lineage_name}};
    for (int k = 0; k < 2; k++) {
      if (!db_sql_names_bind(sql, values[k].name)) continue;
      db_int64_to_varnumber(values[k].value, b->version[k]);
      if (int rc = db_sda_bind_by_name(sda, values[k].name, b->version[k], 22, SQLT_VNU, nullptr,
                                       nullptr))
        return rc;
    }
  }
  if (!db_sql_names_bind(sql, ":lf_data_id")) return 0;
  b->lf_data_id = lf_data_id;
  return db_sda_bind_by_name(sda, ":lf_data_id", &b->lf_data_id, 4, SQLT_INT, nullptr, nullptr);
}

// Prepares, defines, binds, executes and fetches the statement once on a
// descriptor of its own.
int S_exec_get_envelope(DB_ConnectionRecord *conn, const EnvelopeSql &es, const DB_StateSelect *sel,
                        KvrShapeEnvelope *env, double *minz, double *maxz) {
  const std::u16string &sql = es.text;
  DB_ScopedSda sda(conn, 3, 6);
  int rc = db_sda_prepare_stmt(sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  if (rc != SE_SUCCESS) return rc;
  EnvelopeRow row;
  EnvelopeBinds binds;
  if (S_define_row(sda, &row) != 0 || S_bind_values(sda, sql, sel, es.lf_data_id, &binds) != 0)
    return S_define_failed(conn, sda, "S_exec_get_envelope", sql);
  rc = S_fetch_outcome(conn, db_sda_execute_and_fetch(sda, 1), "S_exec_get_envelope", sql);
  if (rc == SE_SUCCESS) S_copy_row(row, env, minz, maxz);
  return rc;
}

// The same on the stream's row-envelope statement, the row id bound as
// ":a1" when the text names it (invariant 3). The statement is kept for
// the next call of the same text; another text is prepared in its place.
int S_exec_get_row_envelope(DB_StreamRecord *s, const std::u16string &sql, KvrShapeEnvelope *env,
                            double *minz, double *maxz, int32_t *row_id) {
  DB_ConnectionRecord *conn = s->connection;
  DB_SDA_DEF *sda = &s->envelope_sda;
  if (sda->stmthp && (!sda->sql_text || sql != reinterpret_cast<const char16_t *>(sda->sql_text)))
    db_sda_free(sda);
  if (!sda->stmthp) {
    db_sda_init(conn, sda);
    sda->ndfn_cols = 6;
    sda->nbind_cols = 1;
    int rc = db_stream_prepare_stmt(s, sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
    if (rc != SE_SUCCESS) {
      db_sda_free(sda);
      return rc;
    }
  }
  EnvelopeRow row;
  db_sda_reset_bind_by_name_index(sda);
  if (S_define_row(sda, &row) != 0 ||
      (db_sql_names_bind(sql, ":a1") &&
       db_sda_bind_by_name(sda, ":a1", row_id, 4, SQLT_INT, nullptr, nullptr) != 0)) {
    int rc = S_define_failed(conn, sda, "S_exec_get_row_envelope", sql);
    db_sda_free(sda);
    return rc;
  }
  int rc = S_fetch_outcome(conn, db_sda_execute_and_fetch(sda, 1), "S_exec_get_row_envelope", sql);
  if (rc == SE_SUCCESS) S_copy_row(row, env, minz, maxz);
  return rc;
}

// The same on the stream's envelope cursor (its misc cursor): prepared on
// the stream's first use and run again by later calls of the same text; a
// call of another text (the stream set up again for other rows) prepares
// that one in its place. The stream's parameter values are bound at each
// call.
int S_stream_exec_get_envelope(DB_StreamRecord *s, const std::u16string &sql, KvrShapeEnvelope *env,
                               double *minz, double *maxz) {
  DB_ConnectionRecord *conn = s->connection;
  S_set_empty(env, minz, maxz);
  DB_StreamMiscCursor &c = s->misc_cursor;
  if (c.in_use && (!c.sda.sql_text || sql != reinterpret_cast<const char16_t *>(c.sda.sql_text))) {
    db_sda_free(&c.sda);
    free(c.buffer);
    c.buffer = nullptr;
    c.in_use = 0;
  }
  if (!c.in_use) {
    c.buffer = calloc(1, sizeof(EnvelopeRow));
    if (!c.buffer) return SE_OUT_OF_MEMORY;
    db_sda_init(conn, &c.sda);
    c.sda.ndfn_cols = 6;
    c.sda.nbind_cols = s->query.param_count > 0 ? s->query.param_count : 1;
    int rc = db_stream_prepare_stmt(s, &c.sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
    if (rc == SE_SUCCESS && S_define_row(&c.sda, static_cast<EnvelopeRow *>(c.buffer)) != 0) {
      SES_print_qelerr(db_conn_log(conn), 0, "S_stream_exec_get_envelope() OCI Define Error(%d).\n",
                       db_sda_oci_error(&c.sda).code);
      dberr(conn, db_sda_oci_error(&c.sda));
      rc = SE_DB_IO_ERROR;
    }
    if (rc != SE_SUCCESS) {
      db_sda_free(&c.sda);
      free(c.buffer);
      c.buffer = nullptr;
      return rc;
    }
    c.in_use = 1;
  }
  if (s->query.param_count > 0) {
    db_sda_reset_bind_by_name_index(&c.sda);
    if (int rc = db_stream_set_parameter_values(s, &c.sda); rc != SE_SUCCESS) return rc;
  }
  auto *row = static_cast<EnvelopeRow *>(c.buffer);
  for (sb2 &i : row->ind) i = -1;
  int rc =
      S_fetch_outcome(conn, db_sda_execute_and_fetch(&c.sda, 1), "S_stream_exec_get_envelope", sql);
  if (rc == SE_SUCCESS) S_copy_row(*row, env, minz, maxz);
  return rc;
}

/* ---- Grid-index envelope -------------------------------------------------- */

struct IntEnvelope {
  int64_t minx = INT64_MAX, miny = INT64_MAX, maxx = -INT64_MAX, maxy = -INT64_MAX;
  void merge(const IntEnvelope &o) {
    if (o.minx < minx) minx = o.minx;
    if (o.miny < miny) miny = o.miny;
    if (o.maxx > maxx) maxx = o.maxx;
    if (o.maxy > maxy) maxy = o.maxy;
  }
};

// Four aggregates of one level (or of the overflow rows) as integers; the
// level keeps its start values when the index holds none (all NULL).
int S_spix_numbers(DB_ConnectionRecord *conn, const std::u16string &sql, int64_t out[4],
                   bool *found) {
  SES_print_qelerr(db_conn_log(conn), 1, "In S_spix_get_envelope...\nSQLSTMT: %U\n",
                   reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
  unsigned char num[4][DB_GRID_VARNUM_BYTES] = {};
  sb2 ind[4] = {-1, -1, -1, -1};
  int rc;
  {
    // The statement is freed before the outcome is looked at.
    DB_ScopedSda sda(conn, 0, 4);
    rc = db_sda_prepare_stmt(sda, reinterpret_cast<const SE_WCHAR *>(sql.c_str()));
    if (rc != SE_SUCCESS) return rc;
    for (ub4 i = 0; i < 4; i++)
      if (db_sda_define_by_pos(sda, i + 1, num[i], DB_GRID_VARNUM_BYTES, SQLT_VNU, &ind[i], nullptr,
                               nullptr) != 0)
        return S_define_failed(conn, sda, "S_spix_get_envelope", sql);
    rc = db_sda_execute_and_fetch(sda, 1);
  }
  if ((rc = S_fetch_outcome(conn, rc, "S_spix_get_envelope", sql)) != SE_SUCCESS) return rc;
  *found = ind[0] != -1;
  for (int i = 0; *found && i < 4; i++)
    if (ind[i] == -1 || db_varnumber_to_int64(num[i], &out[i]) != 1) return SE_NUMBER_NOT_CONVERTED;
  return SE_SUCCESS;
}

// One level's cells in system units: the offset removed by the level's
// mask (level 1 has none to remove, so its cells keep their sign), maxima
// one cell further and limited to 2^53.
int S_spix_get_envelope(DB_ConnectionRecord *conn, const std::u16string &sql, int64_t g,
                        int64_t mask, IntEnvelope *level) {
  int64_t v[4];
  bool found = false;
  int rc = S_spix_numbers(conn, sql, v, &found);
  if (rc != SE_SUCCESS || !found) return rc;
  if (mask) {
    for (int64_t &x : v) x &= mask;
  }
  level->minx = v[0] * g, level->miny = v[1] * g;
  level->maxx = (v[2] + 1) * g, level->maxy = (v[3] + 1) * g;
  if (level->maxx > kMaxLimit) level->maxx = kMaxLimit;
  if (level->maxy > kMaxLimit) level->maxy = kMaxLimit;
  return SE_SUCCESS;
}

int S_grid_size(const SE_LayerRecord *layer, double size, int64_t *g) {
  int rc = KvrsValueToSystem(0.0, layer->coordref->xyunits, size, g);
  return rc == 0 ? SE_SUCCESS : SES_map_shape_error_to_qel(rc);
}

// The levels' statements over S<layer id> (with its index hint) and the
// overflow rows, whose stored envelope is the feature's own.
int S_grid_table_envelope(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                          IntEnvelope *all) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_spix_table_name(conn, nullptr, layer->layer_id, table);
  const std::u16string head =
      db_wformat("SELECT /*+ INDEX(S%d S%d_IX1) */ ", layer->layer_id, layer->layer_id);
  const std::u16string from = head + u"MIN(GX),MIN(GY),MAX(GX),MAX(GY) FROM " + S_text(table);
  int64_t g[3] = {0, 0, 0};
  const double sizes[3] = {layer->gsize1, layer->gsize2, layer->gsize3};
  int rc = SE_SUCCESS;
  for (int i = 0; rc == SE_SUCCESS && i < 3; i++) {
    if (i > 0 && (sizes[i] <= 0 || (i == 2 && g[1] == 0))) break;
    if ((rc = S_grid_size(layer, sizes[i], &g[i])) != SE_SUCCESS) return rc;
    std::u16string where =
        i == 0   ? db_wformat(" WHERE gx < %d and NOT (gx = -1 and gy = -1)", kLevelOffset2)
        : i == 1 ? db_wformat(" WHERE gx >= %d and gx < %d", kLevelOffset2, kLevelOffset3)
                 : db_wformat(" WHERE gx >= %d ", kLevelOffset3);
    IntEnvelope level;
    const int64_t mask = i == 0 ? 0 : i == 1 ? 0xFFFFFF : 0x1FFFFFF;
    rc = S_spix_get_envelope(conn, from + where, g[i], mask, &level);
    all->merge(level);
  }
  if (rc != SE_SUCCESS) return rc;
  // Features over the cell cap keep one row (-1, -1) holding their envelope.
  int64_t v[4];
  bool found = false;
  rc = S_spix_numbers(conn,
                      head + u"MIN(eminx),MIN(eminy),MAX(emaxx),MAX(emaxy) FROM " + S_text(table) +
                          u" WHERE gx = -1 and gy = -1",
                      v, &found);
  if (rc == SE_SUCCESS && found) all->merge(IntEnvelope{v[0], v[1], v[2], v[3]});
  return rc;
}

// The whole layer's extent from its grid index: the rows of S<layer id>,
// or for an ST_GEOMETRY layer the rows its ST_SPATIAL_INDEX stands for
// (the geometry subsystem derives them from the values' envelopes; without
// an index the extent is empty).
int S_get_envelope_by_spix(DB_ConnectionRecord *conn, KvrShapeEnvelope *env, double *minz,
                           double *maxz, const SE_LayerRecord *layer) {
  *minz = *maxz = 0.0;
  if (!layer->coordref) return SE_INVALID_POINTER;
  IntEnvelope all;
  int rc = SE_SUCCESS;
  if (layer->eflags & DB_STORAGE_ST_GEOMETRY) {
    int64_t e[4];
    int32_t found = 0;
    rc = db_stgeom_index_envelope(conn, layer, e, &found);
    if (rc == SE_SUCCESS && found) all = IntEnvelope{e[0], e[1], e[2], e[3]};
  } else {
    rc = S_grid_table_envelope(conn, layer, &all);
  }
  if (rc != SE_SUCCESS) return rc;
  const KvrsIntEnvelope ie{all.minx, all.miny, all.maxx, all.maxy};
  rc = KvrsEnvelopeToPlane(layer->coordref, &ie, env);
  return rc == 0 ? SE_SUCCESS : SES_map_shape_error_to_qel(rc);
}

const DB_StateSelectTable *S_versioned_entry(const DB_StateSelect *sel, int32_t i) {
  if (!S_versioned(sel) || i >= sel->table_count) return nullptr;
  const DB_StateSelectTable *e = &sel->tables[i];
  return e->registration_id != 0 ? e : nullptr;
}

std::u16string S_trimmed(const SE_WCHAR *w) {
  std::u16string a = S_text(w);
  size_t b = a.find_first_not_of(u" \t\n"), e = a.find_last_not_of(u" \t\n");
  return b == std::u16string::npos ? std::u16string() : a.substr(b, e - b + 1);
}

// The clause of entry i; a log it limits by ":lf_data_id" gives out the
// data id to bind.
int S_version_item(DB_ConnectionRecord *conn, DB_StateSelect *sel, const SE_WCHAR *table,
                   const SE_WCHAR *owner, int32_t i, std::u16string *from, EnvelopeSql *out) {
  SE_WCHAR *clause = nullptr;
  int rc = db_make_version_from_item(conn, sel, table, owner, i, 1, &clause);
  if (rc == SE_SUCCESS && clause) *from += S_text(clause) + u", ";
  free(clause);
  int32_t lf_data_id = 0;
  if (db_state_select_take_lf_data_id(conn, &lf_data_id) && rc == SE_SUCCESS) {
    out->lf_bound = true;
    out->lf_data_id = lf_data_id;
  }
  return rc;
}

// The log's distinct ids as the FROM item LF_: a standalone data table
// holds only the log's ids, a shared one is keyed by its data id.
void S_log_item(DB_ConnectionRecord *conn, const SE_LogFile *log, const SE_WCHAR *user,
                EnvelopeSql *out, std::u16string *from) {
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {0}, name[DB_TABLE_NAME_UNITS] = {0};
  db_parse_table_name(conn, log->name, user, nullptr, owner, name);
  SE_WCHAR data[DB_LOG_NAME_UNITS + DB_OWNER_NAME_UNITS] = {0};
  db_make_logfile_data_table_name(nullptr, log, owner, data);
  *from += db_wformat("(SELECT DISTINCT qel_row_id FROM %U", data);
  if (!(log->flags & SE_LOG_OWN_TABLE) || log->pool_table_id > 0) {
    *from += db_wformat(" WHERE %U.logfile_data_id = :lf_data_id", data);
    out->lf_bound = true;
    out->lf_data_id = log->data_id;
  }
  *from += u") LF_, ";
}

// The row-id match of the log's ids (names from the log record quoted).
int S_log_condition(const SE_LogFile *log, const LayerNames &n, bool features,
                    const EnvelopeSql &out, const std::u16string &alias, std::u16string *text) {
  if ((log->flags & SE_LOG_LAYER_LOG) && features) {
    *text = u" LF_.qel_row_id = " + n.column + u".fid";
    return SE_SUCCESS;
  }
  SE_WCHAR column[DB_QUALIFIED_NAME_UNITS] = {0};
  const SE_WCHAR *id =
      (log->flags & SE_LOG_COLUMN_LOG) ? log->column_name : log->registration.rowid_column;
  int rc = db_quote_identifier(id, column, DB_QUALIFIED_NAME_UNITS);
  if (rc != SE_SUCCESS) return rc;
  std::u16string table = out.alias_mode ? u"a" : !alias.empty() ? alias : n.owner + u"." + n.table;
  if (log->flags & SE_LOG_COLUMN_LOG) {
    if (!db_is_sql_name(log->table_name, SES_wstrlen(log->table_name), 2))
      return SE_INVALID_PARAM_VALUE;
    table = S_text(log->table_name);
  }
  *text = u" LF_.qel_row_id = " + table + u"." + S_text(column);
  return SE_SUCCESS;
}

// The envelope statement of the layer over the construct's tables and
// where clause (none: the whole layer), as the selection's version sees
// them (its clauses for the versioned tables) and restricted to the log's
// ids (the LF_ item; a log of a versioned table is the clause's).
int S_make_envp_sql_stmt(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t storage,
                         const SE_SQL_CONSTRUCTW *construct, DB_StateSelect *sel,
                         const SE_LogFile *log, EnvelopeSql *out) {
  LayerNames n;
  int rc = S_layer_names(conn, layer, &n);
  if (rc != SE_SUCCESS) return rc;
  SE_WCHAR user[DB_OWNER_NAME_UNITS * 2 + 2] = {0};
  if ((rc = DB_instance_get_current_user(conn, user)) != SE_SUCCESS) return rc;
  const bool features = S_feature_storage(storage), versioned = S_versioned(sel);
  const SE_WCHAR *where_text = construct ? db_leftjust_where_clause(construct->where) : nullptr;
  std::u16string where = S_text(where_text);
  if (int rc = where.empty() ? SE_SUCCESS : db_check_condition(where.c_str()); rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  bool log_here = log != nullptr;
  for (int32_t i = 0; log && versioned && i < sel->table_count; i++)
    if (sel->tables[i].registration_id != 0 &&
        sel->tables[i].registration_id == log->registration_id)
      log_here = false;  // the version clause restricts the table to the log's ids
  // The clauses read the log from the selection while they are written.
  struct LogSwap {
    DB_StateSelect *sel;
    const SE_LogFile *saved;
    ~LogSwap() {
      if (sel) sel->log_file = saved;
    }
  } swap{log && !log_here && !sel->log_file ? sel : nullptr, nullptr};
  if (swap.sel) swap.sel->log_file = log;
  bool layer_listed = false, feature_listed = false, others = false;
  int32_t layer_entry = -1;
  std::u16string from;
  if (log_here) S_log_item(conn, log, user, out, &from);
  const std::u16string column_upper = db_query_ascii_upper(n.column);
  for (int32_t i = 0; construct && i < construct->num_tables; i++) {
    const SE_WCHAR *t = construct->tables[i];
    if (!t) continue;
    if (db_equal_table_names(conn, t, layer->owner, layer->table_name)) {
      layer_listed = true;
      if (S_versioned_entry(sel, i)) layer_entry = i;
    } else if (db_query_ascii_upper(S_text(t)) == column_upper) {
      from += n.feature_table + u" " + n.column + u", ";
      feature_listed = true;
    } else if (S_versioned_entry(sel, i)) {
      if ((rc = S_version_item(conn, sel, t, user, i, &from, out)) != SE_SUCCESS) return rc;
      others = true;
    } else {
      from += S_text(t) + u", ";
      others = true;
    }
  }
  // A versioned layer of a spatial type is read through its table's clause.
  if (!features && versioned && layer_entry < 0) return SE_INVALID_PARAM_VALUE;
  std::u16string prefix, alias;
  if (!feature_listed) {
    if (features) {
      from += n.feature_table + u" " + n.column + u", ";
    } else if (layer_entry < 0) {
      from += n.owner + u"." + n.table + u" a, ";
      prefix = n.owner + u"." + n.table + u".";
      out->alias_mode = true;
    }
  }
  const bool log_joins = log_here && (log->flags & (SE_LOG_ROWID_LOG | SE_LOG_COLUMN_LOG));
  if (others || !where.empty() || layer_listed || log_joins) {
    if (layer_entry >= 0) {
      if ((rc = S_version_item(conn, sel, construct->tables[layer_entry], layer->owner, layer_entry,
                               &from, out)) != SE_SUCCESS)
        return rc;
      alias = S_trimmed(sel->tables[layer_entry].alias_text);
    } else if (features) {
      from += n.owner + u"." + n.table + u", ";
    }
    layer_listed = true;
  }
  if (from.size() >= 2) from.resize(from.size() - 2);
  SE_WCHAR hint[512] = {0};
  if (log_here) db_make_logfile_data_index_hint(conn, log, hint);
  const std::u16string lead = log_here ? db_wformat("SELECT /*+ LEADING %U */ ", hint) : u"SELECT ";
  const SE_WCHAR *c = reinterpret_cast<const SE_WCHAR *>(n.column.c_str());
  if (features) {
    out->text =
        lead + db_wformat(
                   "MIN(%U.eminx), MIN(%U.eminy), MAX(%U.emaxx), MAX(%U.emaxy), MIN(%U.eminz), "
                   "MAX(%U.emaxz)",
                   c, c, c, c, c, c);
  } else if (storage == DB_STORAGE_ST_GEOMETRY) {
    std::u16string q = (alias.empty() ? u"a" : alias) + u"." + n.column;
    const SE_WCHAR *x = reinterpret_cast<const SE_WCHAR *>(q.c_str());
    out->text = lead + db_wformat(
                           "MIN(%U.minx), MIN(%U.miny), MAX(%U.maxx), MAX(%U.maxy), MIN(%U.minz), "
                           "MAX(%U.maxz)",
                           x, x, x, x, x, x);
  } else {
    out->text = lead + (alias.empty() ? u"a" : alias) + u"." + n.column;
  }
  out->text += u" FROM " + from;
  out->has_where = 0;
  auto condition = [&](const std::u16string &text) {
    out->text += (out->has_where ? u" and " : u" where ") + text;
    out->has_where = 1;
  };
  if (!where.empty()) {
    if (versioned) {
      SE_WCHAR *w = SES_wstrdup(reinterpret_cast<const SE_WCHAR *>(where.c_str()));
      if (!w) return SE_OUT_OF_MEMORY;
      rc = db_parse_user_clause(conn, &w, sel, user);
      if (rc == SE_SUCCESS) where = S_text(w);
      free(w);
      if (rc != SE_SUCCESS) return rc;
    }
    // The business table named by its alias "a." (never inside a literal).
    if (!prefix.empty()) db_replace_qualifier(&where, prefix, u"a.", false);
    out->text += u"  where (" + where + u")";
    out->has_where = 1;
  }
  if (log_here) {
    std::u16string match;
    if ((rc = S_log_condition(log, n, features, *out, alias, &match)) != SE_SUCCESS) return rc;
    condition(u"(" + match + u")");
  }
  if (features && (others || layer_listed))
    condition(u" " + n.column + u".fid = " + (alias.empty() ? n.owner + u"." + n.table : alias) +
              u"." + n.column);
  if (features)
    condition(u" " + n.column + u".entity != 0");
  else if (storage == DB_STORAGE_ST_GEOMETRY)
    condition(u" " + (alias.empty() ? u"a" : alias) + u"." + n.column + u".entity != 0");
  return SE_SUCCESS;
}

// The extent of an SDO_GEOMETRY layer's selected shapes: every shape the
// statement selects read through a stream of its own and its envelope
// merged into env.
int S_exec_get_external_envelope(DB_ConnectionRecord *conn, const EnvelopeSql &es,
                                 const DB_StateSelect *sel, const SE_LayerRecord *layer,
                                 KvrShapeEnvelope *env) {
  DB_StreamRecord *s = nullptr;
  COMPRESSED_FEATURE shape{};
  int rc = db_sqltype_reader_open(conn, layer, &shape, &s);
  if (!s) return rc;
  {
    // The statement is freed before its stream is closed.
    DB_ScopedSda sda(conn, 3, 1);
    EnvelopeBinds binds;
    if (rc == SE_SUCCESS)
      rc = db_stream_prepare_stmt(s, sda, reinterpret_cast<const SE_WCHAR *>(es.text.c_str()));
    if (rc == SE_SUCCESS) rc = db_sqltype_define_columns(s, sda, 1);
    if (rc == SE_SUCCESS && S_bind_values(sda, es.text, sel, es.lf_data_id, &binds) != 0) {
      dberr(conn, db_sda_oci_error(sda));
      rc = SE_DB_IO_ERROR;
    }
    bool first = true;
    for (int status = rc == SE_SUCCESS ? db_sda_execute_and_fetch(sda, 1) : DB_ORA_NO_DATA;
         rc == SE_SUCCESS; status = db_sda_fetch(sda, 1)) {
      if (status == DB_ORA_NO_DATA || status == SE_FINISHED) break;
      if (status != SE_SUCCESS) {
        if (status > 0) dberr(conn, db_sda_oci_error(sda));
        rc = status > 0 ? SE_DB_IO_ERROR : status;
        break;
      }
      if ((rc = db_sqltype_get_feature(s, 0)) != SE_SUCCESS || s->sqltype.null_geometry) continue;
      const KvrsIntEnvelope ie{shape.minx, shape.miny, shape.maxx, shape.maxy};
      KvrShapeEnvelope e{};
      if ((rc = KvrsEnvelopeToPlane(layer->coordref, &ie, &e)) != 0) {
        rc = SES_map_shape_error_to_qel(rc);
        break;
      }
      if (first) *env = e;
      first = false;
      if (e.minx < env->minx) env->minx = e.minx;
      if (e.miny < env->miny) env->miny = e.miny;
      if (e.maxx > env->maxx) env->maxx = e.maxx;
      if (e.maxy > env->maxy) env->maxy = e.maxy;
    }
  }
  db_sqltype_reader_close(s, &shape);
  return rc;
}

}  // namespace

int db_make_envelope_statement(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                               const SE_SQL_CONSTRUCTW *construct, int32_t nfids,
                               const int32_t *fids, std::u16string *sql) {
  int32_t storage = 0;
  int rc = S_get_storage_type(conn, layer, &storage);
  if (rc != SE_SUCCESS) return rc;
  if (storage != DB_STORAGE_ST_GEOMETRY && !S_feature_storage(storage))
    return SE_INVALID_LAYER_STORAGE;
  EnvelopeSql es;
  rc = S_make_envp_sql_stmt(conn, layer, storage, construct, nullptr, nullptr, &es);
  *sql = es.text;
  const int has_where = es.has_where;
  if (rc != SE_SUCCESS || nfids < 1) return rc;
  SE_WCHAR column[DB_QUALIFIED_NAME_UNITS] = {0};
  if ((rc = db_quote_identifier(layer->spatial_column, column, DB_QUALIFIED_NAME_UNITS)) != 0)
    return rc;
  *sql += (has_where ? u" and " : u" where ") + db_wformat(" %U.fid in (", column);
  for (int32_t i = 0; i < nfids; i++) *sql += db_wformat("%d,", fids[i]);
  sql->back() = u')';
  return SE_SUCCESS;
}

int db_stream_exec_envelope(DB_StreamRecord *stream, const std::u16string &sql,
                            KvrShapeEnvelope *env, double *minz, double *maxz) {
  return S_stream_exec_get_envelope(stream, sql, env, minz, maxz);
}

extern "C" {

int db_get_envelope_by_spix(DB_ConnectionRecord *conn, KvrShapeEnvelope *env, double *minz,
                            double *maxz, const SE_LayerRecord *layer) try {
  if (!conn || !env || !minz || !maxz || !layer) return SE_INVALID_POINTER;
  return S_get_envelope_by_spix(conn, env, minz, maxz, layer);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_layer_calculate_envelope(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                                const SE_SQL_CONSTRUCTW *construct, DB_StateSelect *selection,
                                int32_t use_grid, KvrShapeEnvelope *env, double *minz,
                                double *maxz) try {
  if (!conn || !layer || !env || !minz || !maxz) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  KvrShapeEnvelope local;
  double lz, hz;
  S_set_empty(&local, &lz, &hz);
  int32_t storage = 0;
  int rc = S_get_storage_type(conn, layer, &storage);
  if (rc != SE_SUCCESS) return rc;
  if (storage == DB_STORAGE_SDO_GEOMETRY) {
    // An empty column leaves the extent empty.
    *env = local, *minz = lz, *maxz = hz;
    return db_sqltype_get_extent(conn, layer, construct, env, minz, maxz);
  }
  if (storage != DB_STORAGE_ST_GEOMETRY && !S_feature_storage(storage))
    return SE_INVALID_LAYER_STORAGE;
  const bool versioned = S_versioned(selection);
  if (use_grid && !versioned) return S_get_envelope_by_spix(conn, env, minz, maxz, layer);
  EnvelopeSql es;
  rc = S_make_envp_sql_stmt(conn, layer, storage, construct, versioned ? selection : nullptr,
                            nullptr, &es);
  if (rc == SE_SUCCESS) rc = S_exec_get_envelope(conn, es, selection, &local, &lz, &hz);
  *env = local, *minz = lz, *maxz = hz;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_layer_calculate_row_envelope(DB_StreamRecord *s, const SE_LayerRecord *layer,
                                    const SE_SQL_CONSTRUCTW *construct, int32_t use_grid,
                                    KvrShapeEnvelope *env, double *minz, double *maxz,
                                    int32_t *row_id) try {
  if (!s || !s->connection || !layer || !env || !minz || !maxz || !row_id)
    return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = s->connection;
  db_clear_qel_error(conn);
  DB_stream_clear_xerr(s);
  int32_t storage = 0;
  int rc = S_get_storage_type(conn, layer, &storage);
  if (rc != SE_SUCCESS) return rc;
  if (storage == DB_STORAGE_SDO_GEOMETRY) {
    if (!s->feature) {
      S_set_empty(env, minz, maxz);  // an empty column leaves it so
      return db_sqltype_get_extent(conn, layer, construct, env, minz, maxz);
    }
    const SE_LayerRecord *own = s->layer ? s->layer : layer;
    if (!own->coordref) return SE_INVALID_POINTER;
    const KvrsIntEnvelope ie{s->feature->minx, s->feature->miny, s->feature->maxx,
                             s->feature->maxy};
    *minz = *maxz = 0.0;
    return KvrsEnvelopeToPlane(own->coordref, &ie, env);
  }
  if (storage != DB_STORAGE_ST_GEOMETRY && !S_feature_storage(storage))
    return SE_INVALID_LAYER_STORAGE;
  if (use_grid) return S_get_envelope_by_spix(conn, env, minz, maxz, layer);
  KvrShapeEnvelope local;
  double lz, hz;
  S_set_empty(&local, &lz, &hz);
  EnvelopeSql es;
  rc = S_make_envp_sql_stmt(conn, layer, storage, construct, nullptr, nullptr, &es);
  if (rc == SE_SUCCESS) rc = S_exec_get_row_envelope(s, es.text, &local, &lz, &hz, row_id);
  *env = local, *minz = lz, *maxz = hz;
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_envelope_get_by_fids(DB_ConnectionRecord *conn, const SE_LayerRecord *layer, int32_t n,
                            const int32_t *fids, const SE_SQL_CONSTRUCTW *construct,
                            KvrShapeEnvelope *env, double *minz, double *maxz) try {
  if (!conn || !layer || !env || !minz || !maxz || (n > 0 && !fids)) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  S_set_empty(env, minz, maxz);
  if (n < 1) return SE_SUCCESS;  // no feature, no extent
  int32_t storage = 0;
  int rc = S_get_storage_type(conn, layer, &storage);
  if (rc != SE_SUCCESS) return rc;
  // Feature ids are the feature table's: the spatial-type storages have none.
  if (!S_feature_storage(storage)) return SE_INVALID_LAYER_STORAGE;
  std::u16string sql;
  if ((rc = db_make_envelope_statement(conn, layer, construct, n, fids, &sql)) != SE_SUCCESS)
    return rc;
  EnvelopeSql es;
  es.text = sql;
  return S_exec_get_envelope(conn, es, nullptr, env, minz, maxz);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int DB_envelope_get_by_logfile(DB_ConnectionRecord *conn, const SE_LayerRecord *layer,
                               const SE_LogFile *log, const SE_SQL_CONSTRUCTW *construct,
                               DB_StateSelect *selection, KvrShapeEnvelope *env, double *minz,
                               double *maxz) try {
  if (!conn || !layer || !log || !env || !minz || !maxz) return SE_INVALID_POINTER;
  db_clear_qel_error(conn);
  S_set_empty(env, minz, maxz);
  int32_t storage = 0;
  int rc = S_get_storage_type(conn, layer, &storage);
  if (rc != SE_SUCCESS) return rc;
  if (storage != DB_STORAGE_ST_GEOMETRY && storage != DB_STORAGE_SDO_GEOMETRY &&
      !S_feature_storage(storage))
    return SE_INVALID_LAYER_STORAGE;
  if (storage == DB_STORAGE_SDO_GEOMETRY) {
    SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
    db_get_user_table_name(layer->owner, layer->table_name, name);
    SE_Registration reg{};
    if ((rc = db_registration_get_by_name(conn, name, &reg)) != SE_SUCCESS) return rc;
  }
  const bool versioned = S_versioned(selection);
  EnvelopeSql es;
  rc = S_make_envp_sql_stmt(conn, layer, storage, construct, versioned ? selection : nullptr, log,
                            &es);
  if (rc != SE_SUCCESS) return rc;
  if (storage == DB_STORAGE_SDO_GEOMETRY)
    return S_exec_get_external_envelope(conn, es, selection, layer, env);
  return S_exec_get_envelope(conn, es, selection, env, minz, maxz);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
