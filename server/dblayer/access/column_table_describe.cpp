// Describing whole tables and views: every column
// (db_oci_describe_all_columns), whether the table exists
// (db_oci_verify_table_existence), and its LOB and LONG RAW columns before
// an array insert (db_oci_describe_blob_types).
//
// Each is one OCIDescribeAny of "owner"."table" (each part in its stored
// form, quoted): the object's kind (table or view) and id, and its column
// list read with the same attribute reads as a select-list describe.
#include <cstdlib>
#include <cstring>
#include <string>

#include "access_internal.h"
#include "columns_internal.h"
#include "db_access.h"
#include "db_guard.h"
#include "db_ora_errors.h"
#include "qel_string.h"

namespace {

struct S_TableDescribe {
  DB_SDA_DEF sda;                      /* its error handle holds the Oracle error of a failure */
  DB_COLUMN_PARAMS *columns = nullptr; /* count entries */
  int32_t count = 0;
  int32_t is_view = 0;
  int32_t object_id = 0;
};

template <class T>
sword S_attr(DB_SDA_DEF *sda, void *param, T *value, ub4 attr) {
  return OCIAttrGet(param, OCI_DTYPE_PARAM, value, nullptr, attr, sda->errhp);
}

// The object's kind, id and columns from a described handle. OCI status or
// -12; on failure no column array is kept.
int S_read_object(DB_SDA_DEF *sda, OCIDescribe *dsc, S_TableDescribe *d) {
  void *root = nullptr, *list = nullptr;
  ub1 ptype = 0;
  ub4 objid = 0;
  ub2 ncols = 0;
  sword rc = OCIAttrGet(dsc, OCI_HTYPE_DESCRIBE, &root, nullptr, OCI_ATTR_PARAM, sda->errhp);
  if (rc == OCI_SUCCESS) rc = S_attr(sda, root, &ptype, OCI_ATTR_PTYPE);
  if (rc == OCI_SUCCESS) rc = S_attr(sda, root, &objid, OCI_ATTR_OBJID);
  if (rc == OCI_SUCCESS) rc = S_attr(sda, root, &ncols, OCI_ATTR_NUM_COLS);
  if (rc != OCI_SUCCESS) return rc;
  d->is_view = ptype == OCI_PTYPE_VIEW ? 1 : 0;
  d->object_id = static_cast<int32_t>(objid);
  d->columns = static_cast<DB_COLUMN_PARAMS *>(calloc(ncols + 1u, sizeof(DB_COLUMN_PARAMS)));
  if (!d->columns) return SE_OUT_OF_MEMORY;
  rc = S_attr(sda, root, &list, OCI_ATTR_LIST_COLUMNS);
  for (ub2 i = 1; rc == OCI_SUCCESS && i <= ncols; i++) {
    void *col = nullptr;
    rc = OCIParamGet(list, OCI_DTYPE_PARAM, sda->errhp, &col, i);
    if (rc == OCI_SUCCESS)
      rc = S_read_column_param(sda, static_cast<OCIParam *>(col), &d->columns[i - 1]);
  }
  if (rc != OCI_SUCCESS) {
    free(d->columns);
    d->columns = nullptr;
    return rc;
  }
  d->count = ncols;
  return OCI_SUCCESS;
}

// Describes owner.table as an object of kind ptype (OCI_PTYPE_UNK: table
// or view) into d. 0, OCI_ERROR (the Oracle error in d->sda's error
// handle), -12 or -66. On failure nothing is kept. The caller frees d->sda.
int S_describe_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                     ub1 ptype, S_TableDescribe *d) {
  db_sda_init(conn, &d->sda);
  std::u16string name;
  int rc = S_sql_table_name(conn, owner, table, &name);
  if (rc != SE_SUCCESS) return rc;
  DB_SDA_DEF *sda = &d->sda;
  OCIDescribe *dsc = nullptr;
  sword orc = OCIHandleAlloc(sda->envhp, reinterpret_cast<void **>(&sda->errhp), OCI_HTYPE_ERROR, 0,
                             nullptr);
  if (orc == OCI_SUCCESS)
    orc =
        OCIHandleAlloc(sda->envhp, reinterpret_cast<void **>(&dsc), OCI_HTYPE_DESCRIBE, 0, nullptr);
  if (orc != OCI_SUCCESS) return orc == OCI_INVALID_HANDLE ? SE_INVALID_POINTER : SE_OUT_OF_MEMORY;
  orc = OCIDescribeAny(sda->svchp, sda->errhp, name.data(), static_cast<ub4>(name.size() * 2),
                       OCI_OTYPE_NAME, OCI_DEFAULT, ptype, dsc);
  rc = orc == OCI_SUCCESS ? S_read_object(sda, dsc, d) : orc;
  OCIHandleFree(dsc, OCI_HTYPE_DESCRIBE);
  if (rc == SE_OUT_OF_MEMORY) return rc;
  if (rc != OCI_SUCCESS) {
    S_get_error_code(sda, rc);  // kept in the descriptor for db_sda_oci_error
    return OCI_ERROR;
  }
  if (conn->session_trace && conn->session_trace->level != 0)
    conn->session_trace->describe_current.desc_misses++;
  return SE_SUCCESS;
}

// The caller definitions of host type BLOB named like a LONG RAW column.
void S_mark_long_raw(BLOBTYPE *blob, const DB_COLUMN_PARAMS &col, const SE_COLUMN_DEFW *defs,
                     int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (defs[i].qel_type == DB_COLTYPE_BLOB && SES_wstrcasecmp(defs[i].name, col.name) == 0)
      blob->column_types[i] = DB_ORA_LONG_RAW;
  }
}

// The LOB records of an earlier describe, each with whatever bind arrays it
// was given since.
void S_free_lob_records(BLOBTYPE *blob) {
  if (!blob->lob_records) return;
  for (int32_t i = 0; i < blob->definition_count; i++)
    db_LOB_free_bind_arrays(&blob->lob_records[i], blob->lob_records[i].locator_count);
  free(blob->lob_records);
  blob->lob_records = nullptr;
}

// One initialised LOB record per caller definition.
int S_make_lob_records(DB_ConnectionRecord *conn, BLOBTYPE *blob, int32_t count) {
  blob->lob_records = static_cast<DB_LOB_DEF *>(calloc(count + 1, sizeof(DB_LOB_DEF)));
  if (!blob->lob_records) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < count; i++) db_LOB_initialize(conn, &blob->lob_records[i]);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_oci_describe_all_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                           const SE_WCHAR *table, DB_COLUMN_PARAMS **out,
                                           int32_t *count, int32_t *is_view,
                                           int32_t *object_id) try {
  if (!conn || !owner || !table || !out || !count) return SE_INVALID_POINTER;
  *out = nullptr;
  *count = 0;
  S_TableDescribe d;
  int rc = S_describe_table(conn, owner, table, OCI_PTYPE_UNK, &d);
  db_sda_free(&d.sda);
  if (rc != SE_SUCCESS) return rc;
  if (is_view) *is_view = d.is_view;
  if (object_id) *object_id = d.object_id;
  *out = d.columns;
  *count = d.count;
  return SE_SUCCESS;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_oci_verify_table_existence(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                             const SE_WCHAR *table, int32_t *is_view,
                                             int32_t *object_id) try {
  if (!conn || !owner || !table) return SE_INVALID_POINTER;
  S_TableDescribe d;
  int rc = S_describe_table(conn, owner, table, OCI_PTYPE_UNK, &d);
  free(d.columns);
  if (rc == SE_SUCCESS) {
    db_sda_free(&d.sda);
    if (is_view) *is_view = d.is_view;
    if (object_id) *object_id = d.object_id;
    return SE_SUCCESS;
  }
  if (rc != OCI_ERROR) {
    db_sda_free(&d.sda);
    return rc;
  }
  ErrorVector v = db_sda_oci_error(&d.sda);
  db_sda_free(&d.sda);
  dberr(conn, v);
  if (v.code == DB_ORA_NO_TABLE || v.code == DB_ORA_NO_OBJECT) return SE_TABLE_NOEXIST;
  if (v.code == DB_ORA_INVALID_DESCRIBE) return DB_ORA_INVALID_DESCRIBE;
  return SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_oci_describe_blob_types(DB_ConnectionRecord *conn, BLOBTYPE *blob,
                                          const SE_WCHAR *owner, const SE_WCHAR *table,
                                          const SE_COLUMN_DEFW *defs, int32_t count) try {
  if (!conn || !blob || !owner || !table || (count > 0 && !defs)) return SE_INVALID_POINTER;
  blob->lob_count = 0;
  S_TableDescribe d;
  int rc = S_describe_table(conn, owner, table, OCI_PTYPE_TABLE, &d);
  db_sda_free(&d.sda);
  if (rc != SE_SUCCESS) return rc;
  S_free_lob_records(blob);  // sized for the earlier definition count
  if (!blob->column_types || blob->definition_count < count) {
    free(blob->column_types);
    blob->column_types = static_cast<int32_t *>(calloc(count + 1, sizeof(int32_t)));
    if (!blob->column_types) rc = SE_OUT_OF_MEMORY;
  } else {
    memset(blob->column_types, 0, (count + 1) * sizeof(int32_t));  // no mark of an earlier describe
  }
  blob->definition_count = blob->column_types ? count : 0;
  for (int32_t i = 0; rc == SE_SUCCESS && i < d.count; i++) {
    const DB_COLUMN_PARAMS &col = d.columns[i];
    if (col.data_type == SQLT_LBI) S_mark_long_raw(blob, col, defs, count);
    if (col.data_type == SQLT_CLOB || col.data_type == SQLT_BLOB) blob->lob_count++;
  }
  if (rc == SE_SUCCESS && blob->lob_count > 0) rc = S_make_lob_records(conn, blob, count);
  if (rc == SE_SUCCESS) blob->described = 1;
  free(d.columns);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int db_describe_table_select(DB_ConnectionRecord *conn, const SE_WCHAR *name,
                                        int16_t *count, SE_COLUMN_DEFW **defs,
                                        int32_t **define_types, int32_t **define_sizes) try {
  std::u16string sql;
  int rc = db_sql_name(conn, name, &sql);
  if (rc != SE_SUCCESS) return rc;
  sql = u"SELECT * FROM " + sql;
  return db_describe_sql_stmt(conn, sql.c_str(), 0, count, defs, define_sizes, define_types);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
