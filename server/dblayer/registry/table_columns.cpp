// Single columns of plain tables: adding one from the host's column
// definition (its Oracle type text chosen from the host type, size, digits,
// the connection's string-type property and the DBTUNE keyword of the
// table's registration), dropping one together with what hangs on it (the
// SDO metadata row and domain index of an object column), and renaming one.
// Not here: column copies of companion tables (registered-table DDL), the
// tables' indexes (table_indexes).
#include <stdlib.h>

#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "registry_internal.h"

namespace {

constexpr int32_t kAttributeBinary = 26;  // DBTUNE ATTRIBUTE_BINARY
constexpr int kDuplicateColumn = 957;
constexpr int kObjectType = 108;
constexpr int kFloat32Size = 6;  // largest size of a 32-bit float with digits

// The type text of an added column (with its leading blank).
int S_add_type_text(DB_ConnectionRecord *conn, const SE_COLUMN_DEFW &d,
                    const DBTUNE_KEYWORD_INFO *kw, std::u16string *out) {
  std::u16string text;
  int rc = db_column_common_type_text(d, kFloat32Size, &text);
  if (rc == 1) {
    rc = SE_SUCCESS;
    switch (d.qel_type) {
      case DB_COLTYPE_STRING:
        rc = db_column_string_text(conn, d, kw, &text);
        break;
      case DB_COLTYPE_NSTRING:
        rc = db_column_sized_text(d, u"NVARCHAR2", &text);
        break;
      case DB_COLTYPE_BLOB: {
        std::u16string binary = db_registry_param(kw, kAttributeBinary);
        if (!kw)
          text = u"BLOB";
        else
          text = SES_wstrcasecmp(binary.c_str(), u"BLOB") == 0 ? binary : u"LONG RAW";
        break;
      }
      default:
        SES_print_qelerr(db_conn_log(conn), 0, "DB_table_create()::Invalid column type (%d)\n",
                         d.qel_type);
        return SE_INVALID_COLUMN_TYPE;
    }
  }
  if (rc != SE_SUCCESS) return rc;
  *out = u" " + text;
  return SE_SUCCESS;
}

// The keyword of the registration when it is loaded; null otherwise.
DBTUNE_KEYWORD_INFO *S_registration_keyword(DB_ConnectionRecord *conn, const SE_Registration *reg) {
  if (!reg || db_is_string_empty(reg->config_keyword)) return nullptr;
  DBTUNE_KEYWORD_INFO *kw = nullptr;
  if (db_read_layer_config(conn, reg, reg->config_keyword, &kw) != SE_SUCCESS || !kw || !kw->loaded)
    return nullptr;
  return kw;
}

int S_add_column_status(DB_ConnectionRecord *conn, const SE_WCHAR *table, int ora) {
  int rc = ora == DB_ORA_INSUFFICIENT_PRIVILEGES ? SE_NO_PERMISSIONS
           : ora == DB_ORA_NO_TABLE              ? SE_TABLE_NOEXIST
           : ora == DB_ORA_COLUMN_EXISTS         ? SE_COLUMN_EXISTS
           : ora < 0                             ? ora
                                                 : SE_DB_IO_ERROR;
  SES_print_qelerr(db_conn_log(conn), 0, "DB_table_add_column(%U) Execute DDL Error (%d)\n", table,
                   rc);
  return rc;
}

}  // namespace

extern "C" int DB_table_add_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                   const SE_COLUMN_DEFW *def,
                                   const SE_Registration *registration) try {
  if (!conn || !table || !def) return SE_INVALID_POINTER;
  DBTUNE_KEYWORD_INFO *kw = S_registration_keyword(conn, registration);
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string column, type;
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_column_quoted_name(def->name, &column)) != SE_SUCCESS) return rc;
  if ((rc = S_add_type_text(conn, *def, kw, &type)) != SE_SUCCESS) return rc;
  // A UUID column is always added as nullable; its values come later.
  const char *null_clause = def->qel_type == DB_COLTYPE_UUID ? (def->nullable ? "" : " NULL")
                            : def->nullable                  ? " NULL"
                                                             : " NOT NULL";
  std::u16string sql = db_wformat("ALTER TABLE %U ADD (%U %U%s) ", quoted, column.c_str(),
                                  type.c_str(), null_clause);
  int ora = db_execute_ddlsql(conn, sql.c_str(), 0, DB_EXEC_RESET);
  return ora == 0 ? SE_SUCCESS : S_add_column_status(conn, table, ora);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// What hangs on a column about to be dropped: the metadata row and the
// domain index of an object column. Failures are not reported.
void S_drop_column_companions(DB_ConnectionRecord *conn, const SE_WCHAR *owner,
                              const SE_WCHAR *table, const DB_COLUMN_PARAMS &col) {
  if (col.data_type != kObjectType) return;
  if (SES_wa_strcmp(col.type_name, "SDO_GEOMETRY") == 0)
    db_sqltype_delete_sdo_geom_metadata(conn, owner, table, col.name, conn->dbms_release);
  SE_WCHAR index[DB_TABLE_NAME_UNITS] = {0};
  if (db_make_sqltype_sidx_name(conn, owner, table, col.name, index) != SE_SUCCESS) return;
  std::u16string qualified;
  if (db_quote_table_name(owner, index, &qualified) == SE_SUCCESS)
    DB_table_drop_index(conn, table, qualified.c_str());
}

}  // namespace

extern "C" int DB_table_drop_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                    const SE_WCHAR *column) try {
  if (!conn || !table || !column) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string name;
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if ((rc = db_column_quoted_name(column, &name)) != SE_SUCCESS) return rc;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS], part[DB_TABLE_NAME_UNITS];
  db_parse_table_name(conn, table, conn->user_name, nullptr, owner, part);
  DB_COLUMN_PARAMS *cols = nullptr;
  int32_t count = 0, is_view = 0, object_id = 0;
  // A table that cannot be described is left to the DROP to report.
  rc = db_oci_describe_all_columns(conn, owner, part, &cols, &count, &is_view, &object_id);
  if (rc == SE_OUT_OF_MEMORY || rc == SE_INVALID_PARAM_VALUE) return rc;
  if (rc == SE_SUCCESS && is_view) {
    free(cols);
    return SE_VIEW_LAYER_STORAGE;
  }
  for (int32_t i = 0; rc == SE_SUCCESS && i < count; i++)
    if (SES_wstrcasecmp(cols[i].name, column) == 0) {
      S_drop_column_companions(conn, owner, part, cols[i]);
      break;
    }
  free(cols);
  // An auto-increment column takes its trigger and sequence with it.
  if (rc == SE_SUCCESS) db_table_drop_aincr_col(conn, table, column);
  DB_instance_clear_xerr(conn);
  int ora =
      db_execute_ddlsql(conn,
                        db_wformat("ALTER TABLE %U DROP (%U) CASCADE CONSTRAINT CHECKPOINT 5000",
                                   quoted, name.c_str())
                            .c_str(),
                        0, DB_EXEC_RESET);
  switch (ora) {
    case 0:
      return SE_SUCCESS;
    case DB_ORA_INSUFFICIENT_PRIVILEGES:
      return SE_NO_PERMISSIONS;
    case DB_ORA_NO_TABLE:
      return SE_TABLE_NOEXIST;
    case DB_ORA_INVALID_IDENTIFIER:
      return SE_ATTR_NOEXIST;
    default:
      return ora < 0 ? ora : SE_DB_IO_ERROR;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_table_rename_column(DB_ConnectionRecord *conn, const SE_WCHAR *table,
                                      const SE_WCHAR *old_name, const SE_WCHAR *new_name) try {
  if (!conn || !table || !old_name || !new_name) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR quoted[2 * DB_TABLE_NAME_UNITS];
  std::u16string from, to;
  int rc = db_table_quoted_name(conn, table, quoted, sizeof quoted / sizeof quoted[0]);
  if (rc != SE_SUCCESS) return rc;
  if (db_column_quoted_name(old_name, &from) != SE_SUCCESS ||
      db_column_quoted_name(new_name, &to) != SE_SUCCESS)
    return SE_INVALID_PARAM_VALUE;
  int ora = db_execute_ddlsql(
      conn,
      db_wformat("ALTER TABLE %U RENAME COLUMN %U TO %U", quoted, from.c_str(), to.c_str()).c_str(),
      0, DB_EXEC_RESET);
  if (ora == 0) return SE_SUCCESS;
  if (ora == DB_ORA_NO_OBJECT || ora == DB_ORA_NO_TABLE) return SE_TABLE_NOEXIST;
  if (ora == DB_ORA_NAME_IN_USE || ora == kDuplicateColumn || ora == DB_ORA_COLUMN_EXISTS)
    return SE_OBJECT_EXISTS;
  SES_print_qelerr(db_conn_log(conn), 0, "DB_table_rename_column(%U,%U) Execute DDL Error (%d)\n",
                   old_name, new_name, ora);
  return ora < 0 ? ora : SE_COLUMN_RENAME_FAILED;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
