// Logging of the rows a write touches: the auto-log of written ids (a
// layer log receives the new feature ids, any other log the row ids), and
// the query loggers an update runs before it changes rows: they lock (or
// release) the rows its where clause selects in the table's row locks and
// add their ids to the stream's auto-log. The log files themselves are the
// log-file subsystem's; ids go to them through its buffered id lists, and
// those a query selects through one INSERT ... SELECT of the log files (or,
// for a query with the stream's parameters, read here a batch at a time).
// Not here: the row-lock SQL (dbrowlock_io.cpp).
#include <vector>

#include "db_access.h"
#include "db_guard.h"
#include "db_layers.h"
#include "db_logfile.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "db_stream.h"
#include "db_write.h"
#include "qel_status.h"
#include "qel_string.h"
#include "write_internal.h"

namespace {

using dbwrite::U16;

constexpr int32_t kLayerLog = 0x4;
constexpr int32_t kTableLog = 0x2;

constexpr int32_t kIdBatch = 1000;

int S_log_ids_by_query(DB_StreamRecord *s, const U16 &from, const U16 &where);

bool S_row_lock_logging(const DB_StreamRecord *s) {
  const DB_RowLockRecord &r = s->row_lock;
  return r.enabled && r.row_lock_sda_used &&
         (r.mode & (DB_ROWLOCK_LOCK_UPDATED | DB_ROWLOCK_UNLOCK_UPDATED));
}

bool S_spatial_type(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & (DB_STORAGE_ST_GEOMETRY | DB_STORAGE_SDO_GEOMETRY));
}

U16 S_where_of(const DB_StreamRecord *s) {
  const SE_WCHAR *w = s->where_clause ? db_leftjust_where_clause(s->where_clause) : nullptr;
  return w && !db_is_string_empty(w) ? U16(w) : U16();
}

// T, F and S of the layer: its qualified table, feature table and column.
struct Names {
  U16 t, f, col;
  explicit Names(const DB_StreamRecord *s) {
    SE_WCHAR buf[DB_QUALIFIED_NAME_UNITS] = {};
    db_make_user_table_name(s->layer, buf);
    t = buf;
    db_get_feature_table_name(s->layer, buf, 1);
    f = buf;
    col = s->layer->spatial_column;
  }
  U16 join_from() const { return t + u", " + f + u" " + col; }
  // The join's condition: each row with its own feature.
  U16 join_condition() const { return t + u"." + col + u" = " + col + u".FID "; }
};

// The logging and row-lock steps of one query; the row-lock step's status
// when it runs.
int S_log_and_lock(DB_StreamRecord *s, bool logging, const U16 &from, const U16 &where) {
  int rc = 0;
  if (logging) rc = S_log_ids_by_query(s, from, where);
  if (!S_row_lock_logging(s)) return rc;
  const SE_WCHAR *f = from.empty() ? nullptr : from.c_str();
  const SE_WCHAR *w = where.empty() ? nullptr : where.c_str();
  if (s->row_lock.mode & DB_ROWLOCK_LOCK_UPDATED) return db_row_lock_add_by_query(s, 0, f, w);
  return DB_row_lock_remove_by_query(s, nullptr, -1, nullptr, nullptr, f, w);
}

U16 S_and_where(const U16 &cond, const U16 &where) {
  return where.empty() ? cond : cond + u" AND (" + where + u")";
}

// The ids the rows of a query over the stream's table carry, added to the
// auto-log: the feature ids of its spatial column for a layer log, else the
// log's row ids. A query without the stream's parameters is one INSERT ...
// SELECT into the log's data table (the table under its bare name as
// alias); one with them is read here a batch at a time, since the log's
// insert binds no stream parameters. 0; -186 without a column to read; -51.
int S_log_ids_by_query(DB_StreamRecord *s, const U16 &from, const U16 &where) {
  bool layer_log = s->insert.autolog_flags & kLayerLog;
  const SE_WCHAR *column = layer_log && s->layer ? s->layer->spatial_column : S_autolog_column(s);
  if (!column || !column[0]) return SE_NO_ROWID_COLUMN;
  // A registration's row-id column is quoted; a column log's column and the
  // key text of an unregistered table's writes stand as they were given.
  const SE_LogFile &log = s->insert.autolog_log;
  const bool registered = column == log.registration.rowid_column ||
                          column == s->row_lock.registration.rowid_column ||
                          (column == s->update.rowid_column && !s->noreg_dml_mode);
  const U16 name = registered ? db_sql_identifier(column) : U16(column);
  U16 owner = s->layer ? U16(s->layer->owner) : U16(s->table_owner);
  U16 table = s->layer ? U16(s->layer->table_name) : U16(s->table_name);
  if (s->query.marker_count == 0 || !db_sql_names_bind(where, ":i1")) {
    U16 id = table + u"." + name;
    U16 source = from.empty() ? owner + u"." + table + u" " + table : from;
    int rc = db_log_add_user_ids_by_query(s->connection, s->insert.autolog_fd, id.c_str(), nullptr,
                                          source.c_str(), where.empty() ? nullptr : where.c_str());
    if (rc != 0) s->extended_error = s->connection->xerr;
    return rc;
  }
  // The bare table name stands for the owner-qualified FROM item.
  U16 sql = u"SELECT " + table + u"." + name + u" FROM " +
            (from.empty() ? owner + u"." + table : from) +
            (where.empty() ? U16() : u" WHERE " + where);
  DB_SDA_DEF sda;
  db_sda_init(s->connection, &sda);
  sda.ndfn_cols = 1;
  sda.nbind_cols = s->query.marker_count;
  std::vector<int32_t> ids(kIdBatch);
  std::vector<int16_t> ind(kIdBatch);
  int rc = db_stream_prepare_stmt(s, &sda, sql.c_str());
  if (rc == 0 && s->query.marker_count > 0 && db_sql_names_bind(where, ":i1"))
    rc = db_stream_set_parameter_values(s, &sda);
  if (rc == 0 &&
      (db_sda_define_by_pos(&sda, 1, ids.data(), 4, SQLT_INT, ind.data(), nullptr, nullptr) != 0 ||
       db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN) != 0)) {
    db_stream_err(s, db_sda_oci_error(&sda));
    rc = SE_DB_IO_ERROR;
  }
  for (int32_t seen = 0; rc == 0;) {
    int f = db_sda_fetch(&sda, kIdBatch);
    if (f != 0 && f != DB_ORA_NO_DATA) {
      db_stream_err(s, db_sda_oci_error(&sda));
      rc = SE_DB_IO_ERROR;
      break;
    }
    int32_t got = sda.rows_processed - seen, kept = 0;
    seen = sda.rows_processed;
    for (int32_t i = 0; i < got; i++)
      if (ind[size_t(i)] != -1) ids[size_t(kept++)] = ids[size_t(i)];
    if (kept > 0) rc = DB_log_add_id_list(s->connection, s->insert.autolog_fd, ids.data(), kept);
    if (f == DB_ORA_NO_DATA || got == 0) break;
  }
  db_sda_free(&sda);
  return rc;
}

// A stream without a table list on the adds table A<registration id> of
// the log's multiversioned table, in the table's schema.
bool S_reads_adds_table(const DB_StreamRecord *s, const SE_LogFile &log, const SE_WCHAR *owner) {
  if (!(log.registration.object_flags & DB_REG_MULTIVERSION) || s->query.num_tables > 0)
    return false;
  SE_WCHAR adds[DB_TABLE_NAME_UNITS] = {};
  db_make_adds_table_name(log.registration.registration_id, nullptr, adds);
  return SES_wstrcasecmp(s->table_owner, owner) == 0 && SES_wstrcasecmp(s->table_name, adds) == 0;
}

}  // namespace

const SE_WCHAR *S_autolog_column(const DB_StreamRecord *s) {
  const SE_LogFile &log = s->insert.autolog_log;
  if ((log.flags & SE_LOG_COLUMN_LOG) && log.column_name[0]) return log.column_name;
  if (log.registration.rowid_column[0]) return log.registration.rowid_column;
  if (s->row_lock.registration.rowid_column[0]) return s->row_lock.registration.rowid_column;
  return s->update.rowid_column;
}

int S_autolog_ids(DB_StreamRecord *s, const int32_t *fids, int32_t nfids, const int32_t *rowids,
                  int32_t nrowids) {
  if (!s->autolog_on) return 0;
  bool layer_log = s->insert.autolog_flags & kLayerLog;
  const int32_t *ids = layer_log ? fids : rowids;
  int32_t count = layer_log ? nfids : nrowids;
  if (!ids || count <= 0) return 0;
  return DB_log_add_id_list(s->connection, s->insert.autolog_fd, ids, count);
}

int DB_stream_set_auto_log(DB_StreamRecord *s, int32_t descriptor) try {
  if (!s || !s->connection) return SE_INVALID_POINTER;
  DB_ConnectionRecord *c = s->connection;
  DB_InsertRecord &ins = s->insert;
  s->autolog_on = 0;
  ins.autolog_fd = 0;
  SE_LogFile log{};
  int rc = DB_log_get_by_fdes(c, descriptor, &log);
  if (rc != 0) return rc;
  SE_WCHAR db[DB_OWNER_NAME_UNITS], owner[DB_OWNER_NAME_UNITS], table[DB_TABLE_NAME_UNITS];
  db_parse_table_name(c, log.table_name, c->user_name, db, owner, table);
  // The log's layer: a row-id or column log's table decides it (a table
  // that is no layer, -20, has none; any other failure of the look-up is
  // the answer), any other log names it, and a layer it names that is not
  // there refuses the log with the look-up's answer.
  SE_LayerRecord *layer = nullptr;
  if (log.flags & (SE_LOG_ROWID_LOG | SE_LOG_COLUMN_LOG)) {
    rc = DB_layer_get_info_by_table_name(c, s, log.table_name, nullptr, c->user_name, &layer);
    if (rc == SE_LAYER_NOEXIST) {
      rc = 0;
      layer = nullptr;
    }
  } else {
    rc = DB_layer_get_info(c, s, log.layer_id, &layer);
  }
  if (rc != 0) return rc;
  const SE_WCHAR *log_owner = layer ? layer->owner : owner;
  const SE_WCHAR *log_table = layer ? layer->table_name : table;
  rc = db_verify_layer_compatibility(s, log_owner, log_table);
  if (rc == SE_WRONG_LOG_TABLE && S_reads_adds_table(s, log, log_owner)) {
    rc = 0;  // a versioned table's rows written into (or read from) its adds table
  } else if (rc != 0) {
    return rc;
  } else if (!s->table_name[0] && !s->query.num_tables) {
    // A stream that names no table yet takes the log's (and its layer).
    if (layer && !s->layer) {
      s->layer = layer;
      SES_wstrncpy(s->layer_column_name, layer->spatial_column, DB_COLUMN_NAME_UNITS - 1);
    }
    SES_wstrncpy(s->table_owner, log_owner, DB_OWNER_NAME_UNITS - 1);
    SES_wstrncpy(s->table_name, log_table, DB_TABLE_NAME_UNITS - 1);
  }
  return db_stream_take_auto_log(s, &log, descriptor);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int S_log_rowlck_update_business_table(DB_StreamRecord *s, int join) {
  if (S_spatial_type(s)) return 0;
  bool logging = s->autolog_on && (s->insert.autolog_flags & kTableLog);
  if (!logging && !S_row_lock_logging(s)) return 0;
  if (!join || !s->layer) return S_log_and_lock(s, logging, U16(), S_where_of(s));
  // Joined to the feature table, each row with its own feature: the where
  // clause alone would pair every row with each feature it selects.
  Names n(s);
  return S_log_and_lock(s, logging, n.join_from(), S_and_where(n.join_condition(), S_where_of(s)));
}

int S_log_rowlck_existing_features(DB_StreamRecord *s) {
  bool logging = s->autolog_on != 0;
  if ((!logging && !S_row_lock_logging(s)) || !s->layer) return 0;
  // An SDO_GEOMETRY or ST_GEOMETRY layer has no feature table: its rows
  // with a shape are the rows of the where clause.
  if (S_spatial_type(s)) return S_log_and_lock(s, logging, U16(), S_where_of(s));
  Names n(s);
  return S_log_and_lock(s, logging, n.join_from(), S_and_where(n.join_condition(), S_where_of(s)));
}

int S_log_rowlck_non_existing_features(DB_StreamRecord *s, int join) {
  if (S_spatial_type(s) || !s->layer) return 0;
  bool logging = s->autolog_on && !(s->insert.autolog_flags & kLayerLog);
  if (!logging && !S_row_lock_logging(s)) return 0;
  Names n(s);
  // Without the join the table is read under its bare name, so the column
  // is named alone.
  U16 cond =
      join ? n.t + u"." + n.col + u" = " + n.col + u".FID AND " + n.t + u"." + n.col + u" IS NULL"
           : n.col + u" IS NULL";
  return S_log_and_lock(s, logging, join ? n.join_from() : U16(), S_and_where(cond, S_where_of(s)));
}
