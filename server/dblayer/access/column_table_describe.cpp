// Describing whole tables and views: every column
// (db_oci_describe_all_columns), whether the table exists
// (db_oci_verify_table_existence), and its LOB and LONG RAW columns before
// an array insert (db_oci_describe_blob_types).
//
// The columns come from a describe-only execute of "SELECT * FROM
// owner.table" (owner and table quoted as identifiers), with the same
// attribute reads as a select-list describe; whether the object is a view,
// and its object id, come from ALL_OBJECTS with bound names.
#include <cstdlib>
#include <string>

#include "access_internal.h"
#include "columns_internal.h"
#include "db_guard.h"
#include "db_values.h"
#include "qel_string.h"

namespace {

struct S_TableDescribe {
  DB_SDA_DEF sda;                     /* holds the Oracle error of a failure */
  DB_COLUMN_PARAMS *columns = nullptr; /* count entries */
  int32_t count = 0;
};

// The columns of owner.table into d. 0, OCI_ERROR (the Oracle error in
// d->sda), -12 or -66. On failure nothing is kept.
int S_describe_table(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                     S_TableDescribe *d) {
  db_sda_init(conn, &d->sda);
  std::u16string name;
  int rc = S_sql_table_name(conn, owner, table, &name);
  if (rc != SE_SUCCESS) return rc;
  try {
    name = u"SELECT * FROM " + name;
  } catch (...) {
    return SE_OUT_OF_MEMORY;
  }
  rc = db_sda_prepare_stmt(&d->sda, name.c_str());
  if (rc == SE_DB_IO_ERROR) return OCI_ERROR;
  if (rc != SE_SUCCESS) return rc;
  DB_COLUMN_PARAMS first;
  rc = db_sda_describe_params(&d->sda, &first, 1);
  if (rc != SE_SUCCESS) return rc > 0 ? OCI_ERROR : rc;
  d->count = d->sda.ndfn_cols;
  d->columns = static_cast<DB_COLUMN_PARAMS *>(calloc(d->count + 1, sizeof(DB_COLUMN_PARAMS)));
  if (!d->columns) return SE_OUT_OF_MEMORY;
  d->columns[0] = first;
  for (int32_t i = 2; i <= d->count; i++) {
    rc = db_sda_describe_params(&d->sda, &d->columns[i - 1], i);
    if (rc != SE_SUCCESS) {
      free(d->columns);
      d->columns = nullptr;
      return rc > 0 ? OCI_ERROR : rc;
    }
  }
  return SE_SUCCESS;
}

// View flag and object id from the catalogue; both 0 when not found.
void S_object_kind(DB_ConnectionRecord *conn, const SE_WCHAR *owner, const SE_WCHAR *table,
                   int32_t *is_view, int32_t *object_id) {
  if (is_view) *is_view = 0;
  if (object_id) *object_id = 0;
  std::u16string o = S_stored_name(conn, owner), t = S_stored_name(conn, table);
  SE_WCHAR type[32] = {};
  int32_t id = 0;
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.nbind_cols = 2;
  sda.ndfn_cols = 2;
  int rc = db_sda_prepare_stmt(
      &sda, u"SELECT OBJECT_ID, OBJECT_TYPE FROM ALL_OBJECTS WHERE OWNER = :o AND "
            u"OBJECT_NAME = :t AND OBJECT_TYPE IN ('TABLE', 'VIEW')");
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 1, &id, sizeof id, SQLT_INT, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_define_by_pos(&sda, 2, type, sizeof type, SQLT_STR, nullptr, nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":o", o.data(), static_cast<sb4>((o.size() + 1) * 2), SQLT_STR,
                             nullptr, nullptr);
  if (rc == 0)
    rc = db_sda_bind_by_name(&sda, ":t", t.data(), static_cast<sb4>((t.size() + 1) * 2), SQLT_STR,
                             nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_and_fetch(&sda, 1);
  db_sda_free(&sda);
  if (rc != 0) return;
  if (is_view) *is_view = SES_wa_strcmp(type, "VIEW", 0, 1) == 0 ? 1 : 0;
  if (object_id) *object_id = id;
}

// The caller definitions of host type BLOB named like a LONG RAW column.
void S_mark_long_raw(BLOBTYPE *blob, const DB_COLUMN_PARAMS &col, const SE_COLUMN_DEFW *defs,
                     int32_t count) {
  for (int32_t i = 0; i < count; i++) {
    if (defs[i].qel_type == DB_COLTYPE_BLOB && SES_wstrcasecmp(defs[i].name, col.name) == 0)
      blob->column_types[i] = DB_ORA_LONG_RAW;
  }
}

// One initialised LOB record per caller definition.
int S_make_lob_records(DB_ConnectionRecord *conn, BLOBTYPE *blob, int32_t count) {
  free(blob->lob_records);
  blob->lob_records = static_cast<DB_LOB_DEF *>(calloc(count + 1, sizeof(DB_LOB_DEF)));
  if (!blob->lob_records) return SE_OUT_OF_MEMORY;
  for (int32_t i = 0; i < count; i++) db_LOB_initialize(conn, &blob->lob_records[i]);
  return SE_SUCCESS;
}

}  // namespace

extern "C" int db_oci_describe_all_columns(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                                           const SE_WCHAR *table, DB_COLUMN_PARAMS **out,
                                           int32_t *count, int32_t *is_view, int32_t *object_id) try {
  if (!conn || !owner || !table || !out || !count) return SE_INVALID_POINTER;
  *out = nullptr;
  *count = 0;
  S_TableDescribe d;
  int rc = S_describe_table(conn, owner, table, &d);
  db_sda_free(&d.sda);
  if (rc != SE_SUCCESS) return rc;
  S_object_kind(conn, owner, table, is_view, object_id);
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
  int rc = S_describe_table(conn, owner, table, &d);
  free(d.columns);
  if (rc == SE_SUCCESS) {
    db_sda_free(&d.sda);
    S_object_kind(conn, owner, table, is_view, object_id);
    return SE_SUCCESS;
  }
  if (rc != OCI_ERROR) {
    db_sda_free(&d.sda);
    return rc;
  }
  ErrorVector v = db_sda_oci_error(&d.sda);
  db_sda_free(&d.sda);
  dberr(conn, v);
  if (v.code == 942 || v.code == 4043) return SE_TABLE_NOEXIST;
  if (v.code == 24372) return 24372;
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
  int rc = S_describe_table(conn, owner, table, &d);
  db_sda_free(&d.sda);
  if (rc != SE_SUCCESS) return rc;
  if (!blob->column_types || blob->definition_count < count) {
    free(blob->column_types);
    blob->column_types = static_cast<int32_t *>(calloc(count + 1, sizeof(int32_t)));
    if (!blob->column_types) rc = SE_OUT_OF_MEMORY;
  }
  blob->definition_count = count;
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
  int rc = S_sql_name(conn, name, &sql);
  if (rc != SE_SUCCESS) return rc;
  sql = u"SELECT * FROM " + sql;
  return db_describe_sql_stmt(conn, sql.c_str(), 0, count, defs, define_sizes, define_types);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
