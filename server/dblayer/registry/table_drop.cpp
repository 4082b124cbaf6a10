// Dropping a table with the constraints that refer to it, as the removal
// of repository metadata tables and of ST_Geometry item tables does. The
// name is spliced into the DROP only when it is one or two plain (or
// already quoted) identifiers.
#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_registry.h"
#include "qel_printf.h"
#include "qel_status.h"
#include "qel_string.h"

namespace {

constexpr int kNoSuchTable = 942;
constexpr int kNoPrivilege = 1031;
constexpr int kNoData = 1403;

}  // namespace

extern "C" int db_table_drop_cascade_constraints(DB_ConnectionRecord *conn,
                                                 const SE_WCHAR *table) try {
  if (!conn || !table) return SE_INVALID_POINTER;
  DB_instance_clear_xerr(conn);
  SE_WCHAR name[DB_TABLE_NAME_UNITS] = {0};
  size_t units = SES_wstrlen(table);
  if (units == 0 || units >= DB_TABLE_NAME_UNITS) return SE_INVALID_PARAM_VALUE;
  SES_wstrcpy(name, table);
  UPPERCASE(conn, name, DB_TABLE_NAME_UNITS);
  if (!db_is_sql_name(name, SES_wstrlen(name), 2) || name[SES_wstrlen(name) - 1] == u'.')
    return SE_INVALID_PARAM_VALUE;
  SE_WCHAR sql[DB_TABLE_NAME_UNITS + 40];
  SES_wsnprintf(sql, DB_TABLE_NAME_UNITS + 40, "drop table %U cascade constraints", name);
  int rc = db_execute_ddlsql(conn, sql, 0, DB_EXEC_RESET);
  switch (rc) {
    case 0:
      return SE_SUCCESS;
    case kNoSuchTable:
      return SE_TABLE_NOEXIST;
    case kNoPrivilege:
      return SE_NO_PERMISSIONS;
    case kNoData:
      return SE_ROW_NOEXIST;
    default:
      return rc < 0 ? rc : SE_DB_IO_ERROR;
  }
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
