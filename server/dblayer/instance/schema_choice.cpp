// Which schema a new connection treats as its repository: the instance
// schema when it holds a LAYERS table; the session user's own schema (no
// repository) for the main instance without one, or when the host asks for
// it; otherwise the open fails with -416 when the QEL schema holds the
// repository and -434 when it does not.
#include "db_dbms.h"
#include "db_names.h"
#include "instance_internal.h"
#include "qel_string.h"

namespace {

int S_probe_layers(DB_ConnectionRecord *conn) {
  SE_WCHAR table[DB_QUALIFIED_NAME_UNITS];
  db_make_layer_table_name(conn, table);
  return db_table_exists(conn, "*", table);
}

void S_own_schema(DB_ConnectionRecord *conn) {
  S_wcopy(conn->schema_owner, 34, conn->user_name);
  UPPERCASE(conn, conn->schema_owner, 33);
}

// The instance schema has no LAYERS table: is there a repository in QEL?
int S_without_layers(DB_ConnectionRecord *conn) {
  if (SES_wstrcmp(conn->schema_owner, u"QEL") == 0) {
    conn->repository_present = 0;
    conn->system_tables_present = 0;
    S_own_schema(conn);
    return SE_SUCCESS;
  }
  SE_WCHAR kept[34];
  S_wcopy(kept, 34, conn->schema_owner);
  S_wcopy(conn->schema_owner, 34, u"QEL");
  int probe = S_probe_layers(conn);
  S_wcopy(conn->schema_owner, 34, kept);
  if (probe == SE_TABLE_NOEXIST) return SE_NO_REPOSITORY;
  conn->repository_present = 1;
  conn->system_tables_present = 1;
  return SE_SCHEMA_NOT_REPOSITORY;
}

}  // namespace

int S_choose_schema(DB_ConnectionRecord *conn) {
  int probe = S_probe_layers(conn);
  if (conn->host_block.own_schema_requested) {
    conn->repository_present = 0;
    S_own_schema(conn);
    if (probe == SE_TABLE_NOEXIST) conn->system_tables_present = 0;
    return SE_SUCCESS;
  }
  if (probe == SE_TABLE_NOEXIST) return S_without_layers(conn);
  if (probe == SE_SUCCESS) conn->repository_present = conn->system_tables_present = 1;
  return SE_SUCCESS;
}
