// Deleting the connected user's own instance: the refusals while other
// instances depend on the main one, connections are live or registered
// user data remains, then the instance's metadata tables, INSTANCES row,
// packages, sequences and number collection type. The ST_Geometry item
// table of the main instance goes first.
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_ora_errors.h"
#include "db_registry.h"
#include "db_setup.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace {

constexpr int32_t kStatusActive = 1;
constexpr int32_t kStatusDeleting = 2;

// Status back to active, then the refusal (the extended error as the
// refusal or failure left it).
int S_refuse(DB_ConnectionRecord *conn, int status) {
  DB_ExtendedErrorRecord kept = conn->xerr;
  DB_instance_set_status(conn, kStatusActive);
  conn->xerr = kept;
  return status;
}

}  // namespace

extern "C" int db_remove_roz_stgeometry_column(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  if (!conn->st_geometry_owner[0]) return SE_SUCCESS;  // no ST_Geometry catalogue
  DB_SDA_DEF sda;
  db_sda_init(conn, &sda);
  sda.ndfn_cols = 3;
  SE_WCHAR owner[DB_OWNER_NAME_UNITS] = {0}, table[DB_TABLE_NAME_UNITS] = {0},
           column[DB_COLUMN_NAME_UNITS] = {0};
  std::u16string sql = db_wformat("select owner,table_name,column_name from %U.St_Geometry_columns",
                                  conn->st_geometry_owner);
  int rc = db_sda_prepare_stmt(&sda, sql.c_str());
  const struct {
    SE_WCHAR *text;
    sb4 bytes;
  } defines[] = {{owner, sizeof owner}, {table, sizeof table}, {column, sizeof column}};
  for (ub4 i = 0; rc == 0 && i < 3; i++)
    rc = db_sda_define_by_pos(&sda, i + 1, defines[i].text, defines[i].bytes, SQLT_STR, nullptr,
                              nullptr, nullptr);
  if (rc == 0) rc = db_sda_execute_stmt(&sda, 0, DB_EXEC_PLAIN);
  if (rc == 0) rc = db_sda_fetch(&sda, 1);
  if (rc > 0 && rc != DB_ORA_NO_DATA) dberr(conn, db_sda_oci_error(&sda));
  db_sda_free(&sda);
  if (rc == DB_ORA_NO_DATA) return SE_SUCCESS;
  if (rc != 0) return rc > 0 ? SE_DB_IO_ERROR : rc;
  if (SES_wstrcasecmp(owner, conn->st_geometry_owner) != 0 ||
      SES_wstrcmp(table, u"ROZ_ITEMS") != 0 || SES_wstrcmp(column, u"SHAPE") != 0)
    return SE_SUCCESS;
  SE_WCHAR name[DB_QUALIFIED_NAME_UNITS];
  SES_wsnprintf(name, DB_QUALIFIED_NAME_UNITS, "%U.%U", owner, table);
  return db_table_drop_cascade_constraints(conn, name);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_delete_project_instance(DB_ConnectionRecord *conn) try {
  if (!conn) return SE_INVALID_POINTER;
  bool master = SES_wstrcasecmp(conn->schema_owner, DEFAULT_ADMIN_USER_W) == 0;
  if (master && DB_instance_dependent_instances_exist(conn) == 1) return SE_INSTANCE_HAS_DEPENDENTS;
  int32_t count = 0;
  int rc = DB_instance_has_connections(conn, &count);
  if (rc != SE_SUCCESS) return rc;
  if (count > 0) return SE_INSTANCE_HAS_CONNECTIONS;
  // Marked deleting while it is examined; every refusal or failure before
  // the first object goes puts the mark back, so that the instance stays
  // in use as it was.
  if ((rc = DB_instance_set_status(conn, kStatusDeleting)) != SE_SUCCESS) return rc;
  if ((rc = db_instance_user_table_count(conn, &count)) != SE_SUCCESS) return S_refuse(conn, rc);
  if (count > 0) return S_refuse(conn, SE_INSTANCE_DELETE_REFUSED);
  count = 0;
  if ((rc = DB_instance_hasregdata_inother_instances(conn, &count)) != SE_SUCCESS)
    return S_refuse(conn, rc);
  if (count > 0) return S_refuse(conn, SE_OWNER_REGISTERED_ELSEWHERE);
  if (master) {
    count = 0;
    if ((rc = db_has_stgeometry_columns(conn, &count)) != SE_SUCCESS) return S_refuse(conn, rc);
    if (count > 1) return S_refuse(conn, SE_STGEOM_COLUMNS_EXIST);
    if (count == 1 && (rc = db_remove_roz_stgeometry_column(conn)) != SE_SUCCESS) return rc;
    db_stgeom_remove_all(conn);
    if ((rc = db_instance_drop_metadata_tables(conn, 1)) != SE_SUCCESS) return rc;
  } else {
    if ((rc = db_instance_drop_metadata_tables(conn, 0)) != SE_SUCCESS) return rc;
    if ((rc = db_instance_unregister(conn)) != SE_SUCCESS) return rc;
  }
  if ((rc = db_instance_drop_metadata_packages(conn, master)) != SE_SUCCESS) return rc;
  if ((rc = db_instance_drop_metadata_sequences(conn, master)) != SE_SUCCESS) return rc;
  std::u16string drop = db_wformat("DROP TYPE %U.%s FORCE", conn->schema_owner, "QELNumTab");
  return db_execute_ddlsql(conn, drop.c_str(), 1, DB_EXEC_RESET) == SE_SUCCESS ? SE_SUCCESS
                                                                               : SE_DB_IO_ERROR;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
