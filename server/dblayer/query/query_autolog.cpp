// Auto-logging of a query stream's fetched rows: the open log file an
// execute names is read into the stream, the select list is made to carry
// the id the log records (the table's row-id column, a column log's
// integer column, or a layer log's feature ids: the spatial column of a
// feature-table layer whose shapes the query does not fetch; appended
// behind the host's columns and the statement prepared again when the
// host did not select it), and each delivered row's id goes into the log.
//
// Invariants:
//   1. The host's columns never change: an appended id column is a layout
//      position after them (autolog_column_added, autolog_column_position).
//   2. Only positive ids are logged; a row whose id is NULL is delivered
//      with row id -1 and logs nothing.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_attr_arrays.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_logfile.h"
#include "db_query.h"
#include "qel_log.h"
#include "query_internal.h"

namespace {

bool S_layer_log(const SE_LogFile &log) {
  return (log.flags & SE_LOG_LAYER_LOG) && !(log.flags & (SE_LOG_ROWID_LOG | SE_LOG_COLUMN_LOG));
}

bool S_feature_table_layer(const DB_StreamRecord *s) {
  return s->layer && (s->layer->eflags & DB_FEATURE_TABLE_STORAGE);
}

// The host column (32-bit integer) that holds the log's ids, or -1.
int32_t S_logged_column(const DB_StreamRecord *s) {
  const SE_WCHAR *name = db_autolog_id_column(s);
  if (!name[0] || !s->column_defs) return -1;
  for (int32_t i = 0; i < s->column_count; i++) {
    const SE_COLUMN_DEFW &d = s->column_defs[i];
    if (d.qel_type == DB_COLTYPE_INT32 && db_compare_names(s->connection, d.name, name) == 0)
      return i;
  }
  return -1;
}

// The statement built again with the id column behind the host's columns
// and prepared in place of the old one, its values bound again.
int S_prepare_with_autolog_column(DB_StreamRecord *s) {
  s->autolog_column_added = 1;
  int rc = db_stream_prepare_built_again(s, 1);
  if (rc != 0) {
    s->autolog_column_added = 0;
    return rc;
  }
  // Behind the host's columns, an ST_GEOMETRY layer's shape positions and
  // the keys of the BLOB statements.
  int32_t shapes = s->one_shape_position_added ? db_st_shape_positions_added(s) : 0;
  s->autolog_column_position = s->column_count + shapes + (s->blob_split ? s->blob_stmt_index : 0);
  return 0;
}

}  // namespace

const SE_WCHAR *db_autolog_id_column(const DB_StreamRecord *stream) try {
  const SE_LogFile &log = stream->insert.autolog_log;
  if (log.flags & SE_LOG_COLUMN_LOG) return log.column_name;
  // A layer log holds feature ids: a feature-table layer's spatial column.
  if (S_layer_log(log) && S_feature_table_layer(stream)) return stream->layer->spatial_column;
  return log.registration.rowid_column;
} catch (...) {
  db_entry_failed(__func__, SE_FAILURE);
  return u"";
}

extern "C" {

int db_verify_layer_compatibility(const DB_StreamRecord *s, const SE_WCHAR *owner,
                                  const SE_WCHAR *table) try {
  DB_ConnectionRecord *c = s->connection;
  const DB_StreamQueryState &q = s->query;
  if (q.num_tables > 0 && q.tables) {
    for (int32_t i = 0; i < q.num_tables; i++) {
      if (!q.tables[i]) continue;
      const std::u16string name = db_table_entry_name(q.tables[i]);
      if (db_equal_table_names(c, name.c_str(), owner, table)) return 0;
    }
    return SE_WRONG_LOG_TABLE;
  }
  const SE_WCHAR *own_owner = s->layer ? s->layer->owner : s->table_owner;
  const SE_WCHAR *own_table = s->layer ? s->layer->table_name : s->table_name;
  if (!own_table[0]) return 0;
  std::u16string qualified = own_table;
  if (own_owner[0]) qualified = std::u16string(own_owner) + u"." + qualified;
  return db_equal_table_names(c, qualified.c_str(), owner, table) ? 0 : SE_WRONG_LOG_TABLE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_take_auto_log(DB_StreamRecord *stream, const SE_LogFile *log,
                            int32_t descriptor) try {
  DB_InsertRecord &ins = stream->insert;
  const bool had_column = stream->autolog_column_added || stream->autolog_column_position >= 0;
  const std::u16string before = had_column ? db_autolog_id_column(stream) : u"";
  ins.autolog_log = *log;
  ins.autolog_fd = descriptor;
  ins.autolog_flags = log->flags;
  stream->autolog_on = 1;
  if (!had_column ||
      db_compare_names(stream->connection, before.c_str(), db_autolog_id_column(stream)) == 0)
    return 0;
  // Another column: found again, or appended, by the next execute.
  stream->autolog_column_position = -1;
  if (!stream->autolog_column_added) return 0;
  stream->autolog_column_added = 0;
  return db_stream_prepare_built_again(stream, 0);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int S_db_stream_reset_auto_log(DB_StreamRecord *stream, int32_t descriptor) try {
  DB_InsertRecord &ins = stream->insert;
  stream->autolog_on = 0;
  ins.autolog_fd = 0;
  ins.autolog_flags = 0;
  SE_LogFile log{};
  int rc = DB_log_get_by_fdes(stream->connection, descriptor, &log);
  if (rc != 0) return rc;
  return db_stream_take_auto_log(stream, &log, descriptor);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int S_maybe_add_autolog_column(DB_StreamRecord *stream) try {
  SES_print_qelerr(db_conn_log(stream->connection), 1, "In S_maybe_add_autolog_column...\n");
  const SE_LogFile &log = stream->insert.autolog_log;
  bool layer_log = S_layer_log(log) && stream->layer;
  if (!(log.flags & (SE_LOG_ROWID_LOG | SE_LOG_COLUMN_LOG)) && !layer_log) return 0;
  if (stream->autolog_column_added) return 0;
  // A feature-table layer's ids come with the shapes a query fetches.
  if (layer_log && S_feature_table_layer(stream) && stream->shape_column_index >= 0) return 0;
  int32_t found = S_logged_column(stream);
  if (found >= 0) {
    stream->autolog_column_position = found;
    return 0;
  }
  if (!stream->query_info || !stream->main_sda.sql_text) return SE_FAILURE;
  return S_prepare_with_autolog_column(stream);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_autolog_row(DB_StreamRecord *stream, int32_t log_ids, int32_t *row_id) try {
  const DB_InsertRecord &ins = stream->insert;
  if (!stream->autolog_on || ins.autolog_fd <= 0) return 0;
  int32_t p = stream->autolog_column_position;
  int32_t id = *row_id;  // a log of no id column records the row's own id
  if (p >= stream->fetch.positions || (p < 0 && (ins.autolog_flags & SE_LOG_COLUMN_LOG)))
    return SE_ATTR_NOEXIST;
  if (p >= 0) {
    id =
        db_attr_array_int32(stream, p, stream->fetch.blob_mode ? 0 : stream->fetch.current_row, -1);
  }
  *row_id = id > 0 ? id : -1;
  if (!log_ids || id <= 0) return 0;
  int rc = DB_log_add_id_list(stream->connection, ins.autolog_fd, &id, 1);
  if (rc != 0) db_copy_dberrno_to_stream(stream->connection, stream);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
