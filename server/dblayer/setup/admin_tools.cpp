// The administration tools that run outside a setup: the release of a
// repository beside this library's own, the removal of an instance, and two
// entry points whose work belongs to other database kinds. Each call opens a
// connection of its own, does its one job and closes it again.
#include <cstring>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_setup.h"
#include "qel_log.h"
#include "qel_status.h"
#include "setup_internal.h"

using namespace setup;

namespace {}  // namespace

extern "C" int DB_server_get_release(const SE_WCHAR *service, const char *dbms_name,
                                     const SE_WCHAR *block_text, const SE_WCHAR *database,
                                     const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
                                     const SE_WCHAR *password, const SE_WCHAR *home,
                                     SE_ERRLOG errlog, SE_ReleaseRecord *library,
                                     SE_ReleaseRecord *stored) try {
  (void)block_text;  // the host's text; the named fields of the block keep its place
  if (!library || !stored) return SE_INVALID_PARAM_VALUE;
  DB_ConnectionRecord *conn = nullptr;
  int rc = S_open_tool_connection(S_OPEN_SETUP, service, dbms_name, database, admin_user,
                                  login_user, password, home, errlog, &conn);
  if (rc != 0) return rc;
  memset(stored, 0, sizeof *stored);
  rc = DB_instance_get_release(conn, stored);
  if (rc != 0) {
    print_conn_error(conn, rc, "Error in getting QEL server Release", errlog);
    DB_instance_close(conn);
    return rc;
  }
  memset(library, 0, sizeof *library);
  SES_get_release(library);
  DB_instance_close(conn);
  return 0;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_project_instance_delete(const SE_WCHAR *service, const char *dbms_name,
                                          const SE_WCHAR *block_text, const SE_WCHAR *database,
                                          const SE_WCHAR *admin_user, const SE_WCHAR *login_user,
                                          const SE_WCHAR *password, const SE_WCHAR *home,
                                          SE_ERRLOG errlog) try {
  (void)block_text;
  DB_ConnectionRecord *conn = nullptr;
  int rc = S_open_tool_connection(S_OPEN_TOOL, service, dbms_name, database, admin_user, login_user,
                                  password, home, errlog, &conn);
  if (rc != 0) return rc;
  rc = DB_instance_delete_project_instance(conn);
  DB_instance_close(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_GCDRULE_ChangeOwner(const void *, const void *, const void *, const void *,
                                      const void *, const void *, const void *) {
  return 0;
}

extern "C" int DB_FixROZProcedures(const void *, const void *, const void *, const void *,
                                   const void *, const void *) {
  return 0;
}
