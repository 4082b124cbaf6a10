// The administrator's entry points of the spatial types on an open
// administrative connection: ST_Geometry install and upgrade, ST_Raster
// install and upgrade. Each first establishes the home, the service, the
// configuration and the VERSION lock; the work is st_installer.cpp's for
// ST_Geometry. ST_Raster is not part of this library: its check answers
// up to date (the installation never asks for it) and its operations
// report the type as not installed.
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_setup.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

constexpr int kStSetupFailed = -521;

// The common start of the four operations: home, service, configuration
// check and (before or after the admin user is read) the VERSION lock.
int S_prelude(DB_ConnectionRecord *conn, const SE_WCHAR *service, int check_mode,
              SE_ERRLOG errlog, SE_WCHAR **msg, bool lock_after_admin, bool raster) {
  if (!SES_getenv("QELHOME")) return SE_NO_QELHOME;
  std::string service_name;
  if (service && service[0]) service_name = narrow(service);
  DB_HostConfigRecord host;
  DB_ServerConfigRecord server{};
  int rc = check_configuration(conn, &host, &server, check_mode, errlog);
  if (rc != 0) return rc;
  SE_WCHAR admin[66] = {};
  if (lock_after_admin) DB_instance_get_admin_user(conn, admin);
  rc = lock_version(conn, errlog, msg, raster, true);
  if (rc == SE_DB_IO_ERROR || rc == kVersionLocked) return rc;
  DB_instance_clear_xerr(conn);
  if (!lock_after_admin) DB_instance_get_admin_user(conn, admin);
  return 0;
}

}  // namespace

bool S_st_raster_up_to_date(DB_ConnectionRecord *) { return true; }

}  // namespace setup

using namespace setup;

extern "C" int DB_instance_st_raster_create(DB_ConnectionRecord *conn, ...) try {
  SES_print_qelerr(db_conn_log(conn), 0, "ST_Raster is not available in this library.\n");
  return SE_TYPE_NOT_INSTALLED;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_st_raster_upgrade(DB_ConnectionRecord *conn, ...) try {
  SES_print_qelerr(db_conn_log(conn), 0, "ST_Raster is not available in this library.\n");
  return SE_TYPE_NOT_INSTALLED;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int ADM_install_st_geometry(DB_ConnectionRecord *conn, const SE_WCHAR *service,
                                       void *ignored, int32_t check_mode,
                                       const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                                       SE_WCHAR **msg) try {
  (void)ignored;
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_prelude(conn, service, check_mode, errlog, msg, false, false);
  if (rc != 0) return rc;
  rc = DB_instance_st_geometry_exists(conn, 1);
  if (rc != 1) return rc;
  rc = DB_instance_st_geometry_create(conn, config, msg);
  if (rc == 0) return 0;
  SES_print_qelerr(errlog, 0, "ERROR setting up st_geometry type.\n");
  if (msg && *msg && (*msg)[0])
    SES_print_qelerr(errlog, 0, "%U\n", *msg);
  else
    S_alloc_copy_error("ERROR setting up st_geometry type.\n", msg);
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
  SES_print_qelerr(errlog, 0, "DBMS error code: %d\n%U\n%U\n", x.dbms_error, x.message, x.detail);
  return kStSetupFailed;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int ADM_upgrade_st_geometry(DB_ConnectionRecord *conn, const SE_WCHAR *service,
                                       void *ignored, int32_t check_mode,
                                       const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                                       int32_t force, SE_WCHAR **msg) try {
  (void)ignored;
  (void)config;
  (void)force;
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_prelude(conn, service, check_mode, errlog, msg, true, false);
  if (rc != 0) return rc;
  // The units are brought up to date by the install path, whose check
  // asks for an upgrade when one is older than the catalogue.
  return DB_instance_st_geometry_upgrade(conn);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int ADM_install_st_raster(DB_ConnectionRecord *conn, const SE_WCHAR *service,
                                     void *ignored, int32_t check_mode,
                                     const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                                     SE_WCHAR **msg) try {
  (void)ignored;
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_prelude(conn, service, check_mode, errlog, msg, false, true);
  if (rc != 0) return rc;
  return DB_instance_st_raster_create(conn, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int ADM_upgrade_st_raster(DB_ConnectionRecord *conn, const SE_WCHAR *service,
                                     void *ignored, int32_t check_mode,
                                     const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                                     int32_t force, SE_WCHAR **msg) try {
  (void)ignored;
  (void)force;
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_prelude(conn, service, check_mode, errlog, msg, true, true);
  if (rc != 0) return rc;
  return DB_instance_st_raster_upgrade(conn, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
