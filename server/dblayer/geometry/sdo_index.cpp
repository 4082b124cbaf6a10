// The Oracle spatial index of an SDO_GEOMETRY layer: its creation with
// index parameters from the layer's DBTUNE keyword, rebuild and drop, the
// index of a given table and column (a caller's parameter text or a
// keyword's), the index of an unregistered table's column, and the number
// of dimensions an existing index covers. The grid index of the
// feature-table storages is grid_index.cpp's.
//
// Invariants:
//   1. Names reach the DDL only in db_quote_identifier's form (a layer's
//      too: the host hands the layer record in).
//   2. A layer with eflags 0x20 is never indexed nor un-indexed here.
//   3. The index-dimension query is one cached statement per connection
//      (sdo_index_dims_slot) whose values are binds.
#include <cstdlib>
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_geometry.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "geometry_internal.h"
#include "index_names.h"
#include "qel_layer_grid.h"
#include "qel_log.h"
#include "qel_status.h"

namespace {

// Turns a layer record, or explicitly named tables and columns, into spatial index DDL, runs it
// through db_execute_ddlsql and sorts the Oracle codes that come back into tolerated ones and
// failures. On the create paths names are converted first, then the column's type is checked where
// a probe is made, and then the statement is assembled. DB_sqltype_create_index reads the DBTUNE
// keyword, fills in defaults and hands over to db_sqltype_create_index, which appends the
// PARAMETERS clause. A failure is logged, recorded in the connection's xerr and rolled back. The
// dimension lookup stands apart: it keeps its prepared statement and buffers on the connection
// between calls.
constexpr int32_t kNoIndexFlag = 0x20;
// Oracle's describe code for a named object type (SQLT_NTY), which is how an SDO_GEOMETRY column
// reports itself. The check accepts other object types too, since the type's name is not compared.
constexpr int kNamedTypeCode = 108;
const char *const kIndexType = "MDSYS.SPATIAL_INDEX";
constexpr int32_t kIndexShape = 29;     /* DBTUNE SDO_INDEX_SHAPE */
constexpr int32_t kAddsIndexShape = 30; /* DBTUNE SDO_A_INDEX_SHAPE */

// Output and bind storage of the cached dimension query. OCI keeps the address of dims from the
// define onwards, so a row must stay at its place for as long as the statement is prepared.
struct DimsRow {
  int32_t dims;
  DB_IndexColumnNames names;
};

// Borrows the string's buffer: the pointer dies with the string, so a temporary may be passed
// within one call expression but its pointer must not be stored.
const SE_WCHAR *W(const std::u16string &s) { return reinterpret_cast<const SE_WCHAR *>(s.c_str()); }

// The layer's index name, unqualified ("A<n>_IX1").
std::u16string S_index_name(const SE_LayerRecord *l) {
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS] = {0};
  db_make_business_shape_index_name(l->layer_id, nullptr, name);
  return std::u16string(reinterpret_cast<const char16_t *>(name));
}

// Logs, records on the connection with the index type appended, rolls back.
int S_ddl_failed(DB_ConnectionRecord *c, const char *message, int ora, const std::u16string &sql,
                 int status) {
  // The caller chooses the status to return separately from the Oracle code: drop and rebuild pass
  // the Oracle code as both, the create calls pass SE_DB_IO_ERROR and leave the code in
  // xerr.dbms_error.
  SES_print_qelerr(db_conn_log(c), 0, message, ora, TOASTR(c, W(sql), 1));
  c->xerr.status = status;
  c->xerr.dbms_error = ora;
  dberr_append_msg(c, TOWSTR(c, kIndexType, 1));
  db_rollback_ddlsql(c);
  return status;
}

// The column's type must be a named type: 0, -114, or the prepare's status.
int S_check_named_type(DB_ConnectionRecord *c, const std::u16string &sql) {
  // The select is prepared and described but not executed, so no rows are read however large the
  // table is. The descriptor is freed before the result is judged, which covers the failing paths
  // as well.
  DB_SDA_DEF sda;
  db_sda_init(c, &sda);
  sda.ndfn_cols = 1;
  int rc = db_sda_prepare_stmt(&sda, W(sql));
  DB_COLUMN_PARAMS p{};
  if (rc == SE_SUCCESS) rc = db_sda_describe_params(&sda, &p, 1);
  db_sda_free(&sda);
  if (rc != SE_SUCCESS) return rc;
  return p.data_type == kNamedTypeCode ? SE_SUCCESS : SE_INVALID_STORAGE_TYPE;
}

}  // namespace

extern "C" {}  // extern "C"

// Each piece is written with a trailing comma, and the last comma is then overwritten by the
// closing quote. With max_level 30, commit_interval 100 and no extra text the result is
// PARAMETERS('SDO_MAXLEVEL = 30,SDO_COMMIT_INTERVAL = 100'). A value of -1 leaves its piece out.
std::u16string db_sqltype_index_parameters(const DB_SDO_LAYER_CONFIG *sdo) {
  std::u16string clause = u"PARAMETERS('";
  if (sdo->max_level != -1) clause += db_wformat("SDO_MAXLEVEL = %d,", sdo->max_level);
  if (sdo->commit_interval != -1)
    clause += db_wformat("SDO_COMMIT_INTERVAL = %d,", sdo->commit_interval);
  if (sdo->index_params[0]) clause += db_wformat(" %U,", sdo->index_params);
  // With no piece added the clause still ends in its opening quote; an empty string then tells the
  // caller to append nothing.
  if (clause.back() != u',') return u"";
  clause.back() = u'\'';
  return clause + u")";
}

// Appends to *sql only for kinds 0 and -2. Kind -1 succeeds with the text unchanged, and another
// kind is refused, also before the text is touched, so the statement stays runnable whatever this
// returns.
int db_sqltype_gen_index_parameters(DB_ConnectionRecord *c, std::u16string *sql,
                                    const SE_LayerRecord *l, const DB_SDO_LAYER_CONFIG *sdo) {
  if (!c || !sql || !l || !sdo) return SE_INVALID_POINTER;
  int32_t kind = 0;
  double p1 = 0.0, p2 = 0.0, p3 = 0.0;
  int rc = SES_layerinfo_get_spatial_index(l->gsize1, l->gsize2, l->gsize3, &kind, &p1, &p2, &p3);
  if (rc != SE_SUCCESS) return rc;
  if (kind == -1) return SE_SUCCESS;
  if (kind != 0 && kind != -2) return SE_INVALID_INDEX_PARAMS;
  std::u16string params = db_sqltype_index_parameters(sdo);
  if (!params.empty()) *sql += u" " + params;
  return SE_SUCCESS;
}

extern "C" {

// A tolerated Oracle code counts as dropped. On other failures the positive Oracle code itself is
// returned, so callers must expect it among the SE_ statuses.
int db_sqltype_drop_index(DB_ConnectionRecord *c, const SE_LayerRecord *l) try {
  if (!c || !l) return SE_INVALID_POINTER;
  if (l->eflags & kNoIndexFlag) return SE_SUCCESS;
  std::u16string sql = db_wformat("DROP INDEX %U ", W(S_index_name(l)));
  int ora = db_execute_ddlsql(c, W(sql), 0, DB_EXEC_RESET);
  if (ora == 0 || ora == DB_ORA_VIEW_NOT_APPROPRIATE) return SE_SUCCESS;
  return S_ddl_failed(c, "db_sqltype_drop_index() ExImmed Error (%d)\nSQL:\n%s\n\n", ora, sql, ora);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Requires a filled-in sdo; the defaults for missing values are applied by
// DB_sqltype_create_index, not here.
int db_sqltype_create_index(DB_ConnectionRecord *c, const SE_LayerRecord *l,
                            const DB_SDO_LAYER_CONFIG *sdo) try {
  if (!c || !l || !sdo) return SE_INVALID_POINTER;
  // A first grid size of -1 asks for no index, so creating becomes dropping. The drop's result is
  // only logged, and the call succeeds even when there was nothing to drop.
  if (l->gsize1 == -1) {
    int rc = db_sqltype_drop_index(c, l);
    SES_print_qelerr(db_conn_log(c), 1, "db_sqltype_create_index: drop_spidx ret=%d\n", rc);
    return SE_SUCCESS;
  }
  std::u16string owner, table, column;
  if (db_sql_identifier(l->owner, &owner) || db_sql_identifier(l->table_name, &table) ||
      db_sql_identifier(l->spatial_column, &column))
    return SE_INVALID_PARAM_VALUE;
  // Probing before the DDL gives a wrong column type its own status instead of an Oracle error
  // from CREATE INDEX.
  int rc = S_check_named_type(c, u"SELECT " + column + u" FROM " + owner + u"." + table);
  if (rc != SE_SUCCESS) return rc;
  const std::u16string index = owner + u"." + S_index_name(l);
  std::u16string sql = db_wformat("CREATE INDEX %U ON %U.%U(%U) INDEXTYPE IS %s ", W(index),
                                  W(owner), W(table), W(column), kIndexType);
  // A layer whose grid sizes name a kind the index cannot take is indexed
  // with the index type's own defaults.
  db_sqltype_gen_index_parameters(c, &sql, l, sdo);
  // Tested after the probe, so a flagged layer still reports a missing or wrongly typed column;
  // only the DDL is skipped.
  if (l->eflags & kNoIndexFlag) return SE_SUCCESS;
  int ora = db_execute_ddlsql(c, W(sql), 0, DB_EXEC_RESET);
  // An index that already exists counts as success and keeps the parameters it was built with; new
  // DBTUNE values do not reach it this way.
  if (ora == 0 || ora == DB_ORA_VIEW_NOT_APPROPRIATE || ora == DB_ORA_DOMAIN_INDEX_EXISTS)
    return SE_SUCCESS;
  return S_ddl_failed(c, "db_sqltype_create_index() ExImmed Error (%d)\nSQL:\n%s\n\n", ora, sql,
                      SE_DB_IO_ERROR);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Create from the layer's own keyword. The status of reading the keyword is carried past the
// allocation, and a failed read skips both the defaults and the create.
int DB_sqltype_create_index(DB_ConnectionRecord *c, const SE_LayerRecord *l) try {
  if (!c || !l) return SE_INVALID_POINTER;
  db_clear_qel_error(c);
  DBTUNE_KEYWORD_INFO *keyword = nullptr;
  int rc = db_read_layer_config(c, nullptr, l->layer_config, &keyword);
  auto *sdo = static_cast<DB_SDO_LAYER_CONFIG *>(calloc(1, sizeof(DB_SDO_LAYER_CONFIG)));
  if (!sdo) return SE_OUT_OF_MEMORY;
  if (rc == SE_SUCCESS) rc = db_get_sdo_layer_config(keyword, sdo);
  if (rc == SE_SUCCESS) {
    // Values below 1 count as unset. This also replaces -1, the value db_sqltype_index_parameters
    // takes as "leave out", so on this path the maximum level and commit interval are always
    // present: a max_level of -1 becomes 30.
    if (sdo->level < 1) sdo->level = 6;
    if (sdo->commit_interval < 1) sdo->commit_interval = 100;
    if (sdo->max_level < 1) sdo->max_level = 30;
    rc = db_sqltype_create_index(c, l, sdo);
  }
  free(sdo);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Like the create, a layer with gsize1 of -1 loses its index here. The rebuild reads no DBTUNE
// configuration and names no parameters, so it is not the way to apply a changed keyword.
int db_sqltype_alter_index_rebuild(DB_ConnectionRecord *c, const SE_LayerRecord *l) try {
  if (!c || !l) return SE_INVALID_POINTER;
  if (l->gsize1 == -1) {
    int rc = db_sqltype_drop_index(c, l);
    SES_print_qelerr(db_conn_log(c), 1, "db_sqltype_alter_index_rebuild: drop_spidx  rc=%d\n", rc);
    return SE_SUCCESS;
  }
  std::u16string sql = db_wformat("ALTER INDEX %U REBUILD ", W(S_index_name(l)));
  int ora = db_execute_ddlsql(c, W(sql), 0, DB_EXEC_RESET);
  if (ora == 0 || ora == DB_ORA_VIEW_NOT_APPROPRIATE) return SE_SUCCESS;
  return S_ddl_failed(c, "db_sqltype_alter_index_rebuild() ExImmed Error (%d)\nSQL:\n%s\n\n", ora,
                      sql, ora);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// A non-null params wins over the keyword, even when it is an empty text. The column is probed
// before any DDL, as for a layer.
int db_sqltype_create_index_by_param(DB_ConnectionRecord *c, const SE_WCHAR *table,
                                     const SE_WCHAR *index, const SE_WCHAR *column,
                                     const SE_WCHAR *params, const SE_WCHAR *keyword) try {
  if (!c) return SE_INVALID_POINTER;
  std::u16string t, ix, col;
  // The caller's parameter clause stands as it is: one piece of SQL or none.
  if (db_sql_identifier(table, &t) || db_sql_identifier(index, &ix) ||
      db_sql_identifier(column, &col))
    return SE_INVALID_PARAM_VALUE;
  if (int rc = params ? db_check_condition(params) : SE_SUCCESS; rc != SE_SUCCESS)
    return db_host_text_status(rc, SE_INVALID_PARAM_VALUE);
  int rc = S_check_named_type(c, u"SELECT " + col + u" FROM " + t);
  if (rc != SE_SUCCESS) return rc;
  DBTUNE_KEYWORD_INFO *record = nullptr;
  // The keyword is read even when params is given, so a keyword that cannot be read fails the call
  // in both cases.
  if ((rc = db_read_layer_config(c, nullptr, keyword, &record)) != SE_SUCCESS) return rc;
  std::u16string sql =
      db_wformat("CREATE INDEX %U ON %U(%U) INDEXTYPE IS %s ", W(ix), W(t), W(col), kIndexType);
  if (params) {
    sql += db_wformat(" %U", params);
  } else {
    // SDO_A_INDEX_SHAPE is tried first, then SDO_INDEX_SHAPE when the former is null or empty.
    // With neither, the literal holds a single blank, so the PARAMETERS clause is still written.
    const SE_WCHAR *text = record ? db_get_dbtune_str_param(record, kAddsIndexShape) : nullptr;
    if (!text || !text[0]) text = record ? db_get_dbtune_str_param(record, kIndexShape) : nullptr;
    sql += u" PARAMETERS(" + db_sql_literal(text && text[0] ? text : u" ") + u")";
  }
  int ora = db_execute_ddlsql(c, W(sql), 0, DB_EXEC_RESET);
  // Stricter than the layer's create: an existing domain index is an error here, not a success.
  if (ora == 0) return SE_SUCCESS;
  return S_ddl_failed(c, "db_sqltype_create_index_by_param() ExImmed Error (%d)\nSQL:\n%s\n\n", ora,
                      sql, SE_DB_IO_ERROR);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

int db_sdo_create_index_by_schema(DB_ConnectionRecord *c, const SE_WCHAR *owner,
                                  const SE_WCHAR *table, const SE_WCHAR *column,
                                  const SE_WCHAR *index) try {
  if (!c) return SE_INVALID_POINTER;
  std::u16string o, t, col, ix;
  if (db_sql_identifier(owner, &o) || db_sql_identifier(table, &t) ||
      db_sql_identifier(column, &col) || db_sql_identifier(index, &ix))
    return SE_INVALID_PARAM_VALUE;
  // The result is ignored on purpose of the sequence: the index may not exist yet, and a real
  // problem shows up in the create that follows.
  db_execute_ddlsql(c, W(u"DROP INDEX " + ix + u" "), 0, DB_EXEC_RESET);
  std::u16string sql = db_wformat(
      "CREATE INDEX %U ON %U.%U(%U) INDEXTYPE IS %s  PARAMETERS('SDO_COMMIT_INTERVAL = "
      "1000 ')",
      W(ix), W(o), W(t), W(col), kIndexType);
  int ora = db_execute_ddlsql(c, W(sql), 0, DB_EXEC_RESET);
  // The tolerated Oracle codes are returned as they are, so a nonzero positive result can still
  // mean that the column has its index.
  if (ora == 0 || ora == DB_ORA_VIEW_NOT_APPROPRIATE || ora == DB_ORA_DOMAIN_INDEX_EXISTS)
    return ora;
  SES_print_qelerr(db_conn_log(c), 0, "db_sdo_create_index_by_schema() error (%d)\nSQL:\n%s\n\n",
                   ora, TOASTR(c, W(sql), 1));
  c->xerr.status = SE_DB_IO_ERROR;
  c->xerr.dbms_error = ora;
  db_rollback_ddlsql(c);
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// *dims is -1 unless the call succeeds. The first call on a connection prepares the statement;
// later ones only bind new names and execute.
int db_sqltype_get_sidx_dims(DB_ConnectionRecord *c, const SE_WCHAR *owner, const SE_WCHAR *table,
                             const SE_WCHAR *column, int32_t *dims) try {
  if (!c || !owner || !table || !column || !dims) return SE_INVALID_POINTER;
  DB_ConnectionCursor *slot = &c->sdo_index_dims_slot;
  *dims = -1;
  // Allocated once per slot and reused, because the define below ties the statement to this
  // address.
  if (!slot->bind_buffer && !(slot->bind_buffer = calloc(1, sizeof(DimsRow))))
    return SE_OUT_OF_MEMORY;
  auto *row = static_cast<DimsRow *>(slot->bind_buffer);
  if (!slot->prepared) {
    db_sda_init(c, &slot->sda);
    slot->sda.ndfn_cols = 1;
    // Three binds serve four placeholders: :owner_name occurs twice, and a bind by name covers
    // both. The index is therefore looked for under the table's owner.
    slot->sda.nbind_cols = 3;
    int rc = db_sda_prepare_stmt(
        &slot->sda,
        W(u"select sdo_index_dims from all_sdo_index_metadata where sdo_index_owner = "
          u":owner_name and sdo_index_name = (select index_name from all_ind_columns where "
          u"table_owner = :owner_name and table_name = :table_name and column_name = "
          u":column_name )"));
    if (rc != SE_SUCCESS) {
      // The slot holds nothing of a refused statement: the next call
      // prepares it afresh.
      db_sda_free(&slot->sda);
      return rc;
    }
    if (db_sda_define_by_pos(&slot->sda, 1, &row->dims, 4, SQLT_INT, nullptr, nullptr, nullptr) !=
        0) {
      dberr(c, db_sda_oci_error(&slot->sda));
      db_sda_free(&slot->sda);
      return SE_DB_IO_ERROR;
    }
    // Set only after both prepare and define have succeeded, so a half-built statement is not
    // reused. The cursor is counted here, once per prepare and not once per call.
    slot->prepared = 1;
    c->held_cursors++;
  }
  slot->hits++;
  // The buffer is shared by successive calls; clearing it keeps an earlier column's number from
  // being taken for this one's.
  row->dims = 0;
  if (db_index_column_names_bind(&slot->sda, &row->names, owner, table, column)) {
    dberr(c, db_sda_oci_error(&slot->sda));
    return SE_DB_IO_ERROR;
  }
  int rc = db_sda_execute_and_fetch(&slot->sda, 1);
  // Anything but exactly one fetched row, an execution error included, is reported as
  // SE_INDEX_NOEXIST.
  int status = (rc == 0 && slot->sda.rows_processed == 1) ? SE_SUCCESS : SE_INDEX_NOEXIST;
  // Copied out before the slot goes to the cursor cache check, so the result does not depend on
  // what happens to the slot's buffer there.
  if (status == SE_SUCCESS) *dims = row->dims;
  db_cache_check_max_cursors(c, &slot);
  return status;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

}  // extern "C"
