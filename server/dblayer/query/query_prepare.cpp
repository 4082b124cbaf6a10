// Preparing a stream's SQL on its main statement: bind and define counts
// from the stream, " ?" markers rewritten, and the Oracle parse errors of a
// fresh prepare mapped to host statuses; and a set-up statement built and
// prepared again with the columns the execute appends.
// Describe is query_describe.cpp; execute and fetch are later modules.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_archive.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_layers.h"
#include "db_ora_errors.h"
#include "db_query.h"
#include "qel_log.h"
#include "qel_string.h"
#include "query_internal.h"

namespace {

// Oracle's parse errors: an invalid relational operator, and the invalid
// statement and missing expression that the server reports for other
// syntax errors.
bool S_is_parse_error(int32_t oracle_error) {
  return oracle_error == DB_ORA_INVALID_RELATIONAL_OPERATOR ||
         oracle_error == DB_ORA_INVALID_SQL_STATEMENT || oracle_error == DB_ORA_MISSING_EXPRESSION;
}

// The binds of the stream's filter shape, which SQL of the host's own
// compares with its spatial column (DB_connection_get_spatial_filter_sql):
// an SDO_GEOMETRY window's four values, an ST_GEOMETRY shape's envelope
// (methods 0 and 1) or its fourteen attributes.
constexpr int32_t kSdoFilter = 4, kStFilter = 3;
constexpr int32_t kArchiveDifferenceQuery = 9;

int32_t S_filter_binds(const DB_StreamRecord *s) {
  if (!s->filter_shape_set) return 0;
  if (s->filter_shape_kind == kSdoFilter) return 4;
  if (s->filter_shape_kind == kStFilter) return s->filter_shape_value <= 1 ? 4 : 14;
  return 0;
}

int S_bind_filter(DB_StreamRecord *s) {
  if (!s->filter_shape_set) return 0;
  if (s->filter_shape_kind == kSdoFilter) return db_sdo_bind_ql_filter_columns(s, &s->main_sda);
  if (s->filter_shape_kind == kStFilter) return db_stgeom_bind_ql_filter_columns(s, &s->main_sda);
  return 0;
}

// A difference statement carries the stream's window over its layer.
bool S_difference_window(const DB_StreamRecord *s) { return s->query.envelope_set && s->layer; }

// The difference statement's moments and id lists, and its window's four
// values.
constexpr int32_t kDifferenceBinds = 8 + 3, kWindowBinds = 4;

int32_t S_difference_binds(const DB_StreamRecord *s) {
  if (!db_stream_is_archive_difference(s)) return 0;
  return kDifferenceBinds + (S_difference_window(s) ? kWindowBinds : 0);
}

}  // namespace

bool db_stream_is_archive_difference(const DB_StreamRecord *stream) {
  return stream->query_info && stream->query_info->query_type == kArchiveDifferenceQuery;
}

int db_stream_make_difference_statement(DB_StreamRecord *stream, SE_WCHAR **sql) {
  const std::u16string name =
      std::u16string(stream->table_owner) + u"." + std::u16string(stream->table_name);
  SE_Registration reg{};
  int rc = db_registration_get_by_name(stream->connection, name.c_str(), &reg);
  return rc == 0 ? db_archive_difference_query(stream, &reg, sql) : rc;
}

bool db_stream_markers_rewritten(const DB_StreamRecord *stream, const SE_WCHAR *sql) {
  return stream->query.markers_scanned && db_bind_parameter_check(sql) == 0;
}

int32_t db_stream_statement_bind_slots(const DB_StreamRecord *stream) {
  // A slot for every placeholder the statement may carry: the host's
  // parameters, the version values (at least the four of a difference;
  // a difference of sub-lineages binds their common ancestors as well),
  // the keyset id, the log file's data id, the open archive date of a
  // query of current rows and the filter shape's values.
  const SE_QueryInfo *qi = stream->query_info;
  int32_t version_binds = db_stream_version_bind_count(stream);
  if (version_binds < 4) version_binds = 4;
  return stream->query.param_count + (stream->query.versioned ? version_binds : 0) +
         (stream->query.keyset ? 1 : 0) + (stream->query.lf_data_id > 0 ? 1 : 0) +
         (qi && qi->query_type == 6 ? 1 : 0) + S_filter_binds(stream) + S_difference_binds(stream);
}

int db_stream_map_prepare_error(DB_StreamRecord *stream, const SE_WCHAR *sql) {
  DB_ConnectionRecord *conn = stream->connection;
  int32_t oracle_error = conn->xerr.dbms_error;
  if (oracle_error == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (oracle_error == DB_ORA_INVALID_IDENTIFIER) return SE_ATTR_NOEXIST;
  int status = S_is_parse_error(oracle_error) ? SE_INVALID_SQL : SE_DB_IO_ERROR;
  db_copy_dberrno_to_stream(conn, stream);
  stream->extended_error.status = status;
  stream->extended_error.dbms_error = oracle_error;
  std::string utf8;
  for (const SE_WCHAR *p = sql; *p; p++) utf8.push_back(*p < 0x80 ? char(*p) : '?');
  SES_print_qelerr(db_conn_log(conn), 0, "Error parsing SQL statement: %s.\n", utf8.c_str());
  return status;
}

extern "C" int DB_stream_prepare_sql(DB_StreamRecord *stream, const SE_WCHAR *sql, int direct) try {
  if (!stream || !sql) return SE_INVALID_POINTER;
  DB_ConnectionRecord *conn = stream->connection;
  db_clear_qel_error(conn);
  DB_stream_clear_xerr(stream);
  // The statement prepared here is the one the stream runs on from now on:
  // a cached one it ran on before goes back to the connection's caches.
  db_cache_release_stream(stream);
  stream->query.borrowed_sda = nullptr;
  // A statement kept in the generic cache under the stream's key.
  if (stream->generic_query_type != 0) {
    int rc = db_stream_prepare_pdq_sql(stream, stream->generic_table_id, stream->generic_query_type,
                                       sql);
    if (rc == 0) return 0;
    // The statement prepared below is the stream's own.
    if (rc == SE_FAILURE) {  // the cache declined: prepare on the stream from now on
      stream->generic_query_type = 0;
      stream->generic_table_id = 0;
    }
  }
  db_sda_free(&stream->main_sda);
  stream->query.version_binds_done = 0;
  int32_t previous_defines = stream->main_sda.ndfn_cols;
  int32_t defines = stream->column_count;
  int32_t binds = db_stream_statement_bind_slots(stream);
  SE_WCHAR *rewritten = nullptr;
  if (db_stream_markers_rewritten(stream, sql)) {
    defines = defines > previous_defines ? defines : previous_defines;
  } else {
    int rc = db_stream_check_input_binds(stream, sql, &rewritten);
    if (rc != 0) return rc;
  }
  const SE_WCHAR *text = rewritten ? rewritten : sql;
  // A session-trace switch of the host's stands for a statement of its own.
  int rc = db_session_trace_parse_sql(conn, &text);
  if (rc != 0) {
    free(rewritten);
    return rc;
  }
  if (!direct) {
    stream->main_sda.nbind_cols = binds;
    stream->main_sda.ndfn_cols = defines;
    rc = db_stream_prepare_stmt(stream, &stream->main_sda, text);
  } else {
    db_sda_init(conn, &stream->main_sda);
    stream->main_sda.nbind_cols = binds;
    stream->main_sda.ndfn_cols = defines;
    rc = db_sda_prepare_stmt(&stream->main_sda, text);
    if (rc != 0) {
      rc = db_stream_map_prepare_error(stream, text);
      db_sda_free(&stream->main_sda);
    }
  }
  if (rc == 0) rc = S_bind_filter(stream);
  free(rewritten);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_stream_prepare_built_again(DB_StreamRecord *stream, int32_t added) try {
  SE_WCHAR *sql = nullptr;
  bool joined = stream->query.feature_joined != 0;
  // The difference of two moments reads the changed objects' rows alone.
  const bool difference = db_stream_is_archive_difference(stream);
  int rc = difference ? db_stream_make_difference_statement(stream, &sql)
           : joined   ? db_stream_make_joined_statement(stream, &sql)
                      : db_stream_make_statement(stream, &sql);
  // Every column of the new text gets a define slot: the old statement's
  // and the appended ones.
  int32_t columns = stream->main_sda.ndfn_cols + added;
  if (rc == 0) rc = DB_stream_prepare_sql(stream, sql, 0);
  free(sql);
  if (rc == 0 && stream->main_sda.ndfn_cols < columns) {
    stream->main_sda.ndfn_cols = columns;
    rc = db_sda_alloc_define_handles(&stream->main_sda);
  }
  // Its window, when it has one, is the statement's own predicate.
  if (rc == 0 && difference && S_difference_window(stream))
    rc = db_bind_difference_window(stream, &stream->main_sda);
  return rc == 0 ? db_stream_bind_statement_values(stream) : rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
