// Describing a select list through OCI: one column into DB_COLUMN_PARAMS
// (db_sda_describe_params), a whole prepared select into host column
// definitions with their define sizes and types (db_describe_select), and
// a SELECT text (db_describe_sql_stmt). Whole tables are
// column_table_describe.cpp; the mapping itself is column_map.cpp.
//
// A describe runs one describe-only execute per statement (on its first
// column) and never fetches.
#include <cstdlib>

#include "access_internal.h"
#include "columns_internal.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "qel_status.h"

namespace {

// OCI writes through an untyped pointer, so T must have exactly the width OCI defines for the
// attribute, such as ub2 for a size or sb1 for a scale. A wider or narrower variable would be half
// filled or overrun.
template <class T>
sword S_param_attr(DB_SDA_DEF *sda, OCIParam *param, T *value, ub4 attr) {
  return OCIAttrGet(param, OCI_DTYPE_PARAM, value, nullptr, attr, sda->errhp);
}

// A UTF-16 name attribute copied into a 32-unit field; *bytes its length.
sword S_param_name(DB_SDA_DEF *sda, OCIParam *param, SE_WCHAR *out, ub4 attr, uint32_t *bytes) {
  // OCI returns a pointer into memory owned by the parameter descriptor, so the name has to be
  // copied before db_sda_describe_params frees that descriptor.
  void *text = nullptr;
  ub4 size = 0;
  sword rc = OCIAttrGet(param, OCI_DTYPE_PARAM, &text, &size, attr, sda->errhp);
  if (rc != OCI_SUCCESS) return rc;
  // OCI gives the size in bytes, two per unit. A 40-unit name reports 80 in *bytes but is stored
  // as 31 units and a terminator, so *bytes can exceed what the field holds.
  ub4 units = size / 2;
  if (units > DB_COLUMN_NAME_CAPACITY - 1) units = DB_COLUMN_NAME_CAPACITY - 1;
  for (ub4 i = 0; text && i < units; i++) out[i] = static_cast<const SE_WCHAR *>(text)[i];
  out[units] = 0;
  if (bytes) *bytes = size;
  return OCI_SUCCESS;
}

// Statistics of the describe-only execute.
void S_count_describe(DB_ConnectionRecord *conn) {
  if (!conn) return;
  // The counter restarts at 0 instead of overflowing. One round is 2147483648 describes, so the
  // total is describe_count_wraps times that number plus describe_count.
  if (conn->describe_count >= 2147483647) {
    conn->describe_count = 0;
    conn->describe_count_wraps++;
  } else {
    conn->describe_count++;
  }
  if (conn->session_trace && conn->session_trace->level != 0)
    conn->session_trace->describe_current.desc_misses++;
}

// Runs the statement in describe-only mode with no iterations, then stores the column count in
// ndfn_cols, which ends the loop of db_describe_select. The define handles are allocated after
// that because their number depends on it.
int S_describe_only(DB_SDA_DEF *sda) {
  sword rc = OCIStmtExecute(sda->svchp, sda->stmthp, sda->errhp, 0, 0, nullptr, nullptr,
                            OCI_DESCRIBE_ONLY);
  if (rc != OCI_SUCCESS) return S_get_error_code(sda, rc);
  ub4 columns = 0;
  rc = OCIAttrGet(sda->stmthp, OCI_HTYPE_STMT, &columns, nullptr, OCI_ATTR_PARAM_COUNT, sda->errhp);
  if (rc != OCI_SUCCESS) return S_get_error_code(sda, rc);
  sda->ndfn_cols = static_cast<int32_t>(columns);
  int status = db_sda_alloc_define_handles(sda);
  if (status != SE_SUCCESS) return status;
  S_count_describe(sda->connection);
  return SE_SUCCESS;
}

}  // namespace

// The attribute reads of one column, in order; the first failure ends them.
sword S_read_column_param(DB_SDA_DEF *sda, OCIParam *p, DB_COLUMN_PARAMS *out) {
  // The locals start at zero because they are copied to out even after a failed read, when the
  // remaining calls are skipped.
  ub1 char_used = 0, is_null = 0, form = 0;
  ub2 size = 0, csid = 0;
  sb2 precision = 0;
  sb1 scale = 0;
  // This flag must be read first, as it picks the size attribute: characters for a column declared
  // by character length, bytes otherwise. A VARCHAR2(10 CHAR) column therefore reports 10, not its
  // byte width.
  sword rc = S_param_attr(sda, p, &char_used, OCI_ATTR_CHAR_USED);
  if (rc == OCI_SUCCESS)
    rc = S_param_attr(sda, p, &size, char_used ? OCI_ATTR_CHAR_SIZE : OCI_ATTR_DATA_SIZE);
  out->data_size = size;
  if (rc == OCI_SUCCESS) rc = S_param_attr(sda, p, &out->data_type, OCI_ATTR_DATA_TYPE);
  if (rc == OCI_SUCCESS) rc = S_param_name(sda, p, out->name, OCI_ATTR_NAME, &out->name_length);
  if (rc == OCI_SUCCESS) rc = S_param_attr(sda, p, &is_null, OCI_ATTR_IS_NULL);
  out->nullable = is_null;
  if (rc == OCI_SUCCESS) rc = S_param_attr(sda, p, &precision, OCI_ATTR_PRECISION);
  out->precision = precision;
  if (rc == OCI_SUCCESS) rc = S_param_attr(sda, p, &scale, OCI_ATTR_SCALE);
  out->scale = scale;
  if (rc == OCI_SUCCESS) rc = S_param_name(sda, p, out->type_name, OCI_ATTR_TYPE_NAME, nullptr);
  if (rc == OCI_SUCCESS) rc = S_param_name(sda, p, out->schema_name, OCI_ATTR_SCHEMA_NAME, nullptr);
  if (rc == OCI_SUCCESS) rc = S_param_attr(sda, p, &csid, OCI_ATTR_CHARSET_ID);
  // A zero character set id, like a zero form below, leaves the default that
  // db_sda_describe_params gave the record.
  if (csid) out->charset_id = csid;
  if (rc == OCI_SUCCESS) rc = S_param_attr(sda, p, &form, OCI_ATTR_CHARSET_FORM);
  if (form) out->charset_form = form;
  return rc;
}

namespace {

// Grows the three arrays of db_describe_select to n entries, the new one
// zeroed; false when memory runs out (the arrays are then as they were).
bool S_grow(SE_COLUMN_DEFW **defs, int32_t **sizes, int32_t **types, int n) {
  // Each grown pointer is stored at once, because realloc has already released the old block. If a
  // later realloc fails, all three pointers stay valid and db_describe_select can still free them.
  void *d = realloc(*defs, n * sizeof(SE_COLUMN_DEFW));
  if (d) *defs = static_cast<SE_COLUMN_DEFW *>(d);
  void *s = d ? realloc(*sizes, n * sizeof(int32_t)) : nullptr;
  if (s) *sizes = static_cast<int32_t *>(s);
  void *t = s ? realloc(*types, n * sizeof(int32_t)) : nullptr;
  if (!t) return false;
  *types = static_cast<int32_t *>(t);
  (*defs)[n - 1] = SE_COLUMN_DEFW{};
  (*sizes)[n - 1] = 0;
  (*types)[n - 1] = 0;
  return true;
}

void S_record(DB_ConnectionRecord *conn, DB_StreamRecord *stream, const ErrorVector &v) {
  if (stream)
    db_stream_err(stream, v);
  else
    dberr(conn, v);
}

// Step 2 of db_describe_select: a failed column describe as a status.
int S_describe_failed(DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_SDA_DEF *sda, int rc,
                      int column) {
  // Negative values are host statuses and pass through; positive ones are Oracle error numbers.
  // The error is read from the descriptor, so this must run before the descriptor is freed, and rc
  // stands in when no code is found there.
  if (rc < 0) return rc;
  ErrorVector v = db_sda_oci_error(sda);
  if (v.code == 0) v.code = rc;
  if (v.code == DB_ORA_NO_TABLE) {
    S_record(conn, stream, v);
    return SE_TABLE_NOEXIST;
  }
  if (v.code != DB_ORA_INVALID_IDENTIFIER)
    SES_print_qelerr(db_conn_log(conn), 0, "db_describe_select describe error (%d), column %d.\n",
                     v.code, column);
  S_record(conn, stream, v);
  if (v.code == DB_ORA_OBJECT_NOT_ALLOWED) return SE_TABLE_NOEXIST;
  if (v.code == DB_ORA_INVALID_IDENTIFIER) return SE_ATTR_NOEXIST;
  // With a stream, S_record wrote only to the stream, so a general I/O error is copied to the
  // connection too. Without one, the connection already has it.
  if (stream) dberr(conn, v);
  return SE_DB_IO_ERROR;
}

// Steps 3 to 5 for one described column at 0-based position i.
int S_map_column(DB_ConnectionRecord *conn, DB_StreamRecord *stream, DB_COLUMN_PARAMS *col, int i,
                 int total, SE_COLUMN_DEFW *def, int32_t *size, int32_t *type) {
  S_terminate_column_name(col);
  // The array is made at the first column because total is known only after that describe. It
  // replaces the one left by an earlier select on the same stream.
  if (stream && i == 0) {
    free(stream->column_udt_kinds);
    stream->column_udt_kinds = static_cast<int32_t *>(calloc(total, sizeof(int32_t)));
    if (!stream->column_udt_kinds) return SE_OUT_OF_MEMORY;
  }
  db_map_dbms_to_qel_type(conn, col, def, size, type);
  if (*type != SQLT_NTY) return SE_SUCCESS;
  int32_t spatial = 0, kind = 0;
  int rc = S_is_spatial_udt_col(conn, stream, col, &spatial, &kind);
  if (rc != SE_SUCCESS) return rc;
  if (stream && stream->column_udt_kinds) stream->column_udt_kinds[i] = kind;
  // The index is 0-based, and a later spatial column overwrites an earlier one, so the last one in
  // the select list is kept.
  if (spatial && stream) stream->shape_column_index = static_cast<int16_t>(i);
  return SE_SUCCESS;
}

}  // namespace

// Columns are numbered from 1, and column 1 must be asked for first: it triggers the describe-only
// execute that later columns depend on. The statement type is checked before that, so anything but
// a SELECT returns without being executed.
extern "C" int db_sda_describe_params(DB_SDA_DEF *sda, DB_COLUMN_PARAMS *out, int column) try {
  if (!sda || !out || !sda->stmthp) return SE_INVALID_POINTER;
  *out = DB_COLUMN_PARAMS{};
  ub2 type = 0;
  sword rc =
      OCIAttrGet(sda->stmthp, OCI_HTYPE_STMT, &type, nullptr, OCI_ATTR_STMT_TYPE, sda->errhp);
  if (rc != OCI_SUCCESS) return S_get_error_code(sda, rc);
  if (type != OCI_STMT_SELECT) return DB_DESCRIBE_NOT_SELECT;
  if (column == 1) {
    int status = S_describe_only(sda);
    if (status != SE_SUCCESS) return status;
  }
  OCIParam *param = nullptr;
  rc = OCIParamGet(sda->stmthp, OCI_HTYPE_STMT, sda->errhp, reinterpret_cast<void **>(&param),
                   static_cast<ub4>(column));
  if (rc != OCI_SUCCESS) return S_get_error_code(sda, rc);
  rc = S_read_column_param(sda, param, out);
  // The error is read before the descriptor is freed, so that no further OCI call comes between
  // the failure and the reading of its code. The free then runs on success and failure alike.
  int status = rc == OCI_SUCCESS ? SE_SUCCESS : S_get_error_code(sda, rc);
  OCIDescriptorFree(param, OCI_DTYPE_PARAM);
  return status;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_describe_select(DB_ConnectionRecord *conn, DB_StreamRecord *stream,
                                  DB_SDA_DEF *sda, int16_t *count, SE_COLUMN_DEFW **defs,
                                  int32_t **define_sizes, int32_t **define_types) try {
  if (!sda || !count || !defs || !define_sizes || !define_types) return SE_INVALID_POINTER;
  *count = 0;
  *defs = nullptr;
  *define_sizes = nullptr;
  *define_types = nullptr;
  int rc = SE_SUCCESS;
  int column = 1;
  // ndfn_cols is not reliable until column 1 has been described, so the first pass runs regardless
  // of it. For three columns the loop leaves with column at 4, hence the count of column - 1.
  for (; rc == SE_SUCCESS && (column == 1 || column <= sda->ndfn_cols); column++) {
    if (!S_grow(defs, define_sizes, define_types, column)) {
      db_sda_free(sda);
      rc = SE_OUT_OF_MEMORY;
      break;
    }
    DB_COLUMN_PARAMS col;
    rc = db_sda_describe_params(sda, &col, column);
    if (rc == DB_DESCRIBE_NOT_SELECT) {
      if (column == 1) rc = SE_NOT_A_QUERY;
    } else if (rc != SE_SUCCESS) {
      rc = S_describe_failed(conn, stream, sda, rc, column);
    } else {
      rc = S_map_column(conn, stream, &col, column - 1, sda->ndfn_cols, *defs + column - 1,
                        *define_sizes + column - 1, *define_types + column - 1);
    }
  }
  // A failure at any column discards the columns already described, so the caller owns the three
  // arrays only when the result is SE_SUCCESS.
  if (rc != SE_SUCCESS) {
    db_free_describe_arrays(defs, define_sizes, define_types);
    return rc;
  }
  *count = static_cast<int16_t>(column - 1);
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_describe_sql_stmt(DB_ConnectionRecord *conn, const SE_WCHAR *sql, int32_t ncols,
                                    int16_t *count, SE_COLUMN_DEFW **defs, int32_t **define_sizes,
                                    int32_t **define_types) try {
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = ncols;
  // When the prepare fails, db_describe_select is not called and the output arguments keep their
  // old values. The local descriptor is freed on both paths.
  int rc = db_sda_prepare_stmt(&sda, sql);
  if (rc == SE_SUCCESS) {
    rc = db_describe_select(conn, nullptr, &sda, count, defs, define_sizes, define_types);
    // The connection's record already holds the Oracle error of a -51.
  }
  db_sda_free(&sda);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
