// The administrator's entry points of the spatial types on an open
// administrative connection: ST_Geometry install and upgrade, ST_Raster
// install and upgrade. Each first establishes the home, the service, the
// configuration and the VERSION lock; also the two stand-alone entry points
// that open a connection of their own to install, bring up to date or
// remove ST_Geometry; the work is st_installer.cpp's for ST_Geometry and
// the raster subsystem's installer (raster/st_raster_setup.cpp) for
// ST_Raster, which a repository installation brings up to date only when
// INSTALL_ST_RASTER is set.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "db_access.h"
#include "db_guard.h"
#include "db_instance.h"
#include "db_raster.h"
#include "db_setup.h"
#include "qel_env.h"
#include "qel_log.h"
#include "qel_status.h"
#include "qel_string.h"
#include "setup_internal.h"

namespace setup {
namespace {

// The common start of the four operations: home, service, configuration
// check and (before or after the admin user is read) the VERSION lock.
int S_prelude(DB_ConnectionRecord *conn, const SE_WCHAR *service, int check_mode, SE_ERRLOG errlog,
              SE_WCHAR **msg, bool lock_after_admin, bool raster) {
  // A missing QELHOME ends the operation here, before the connection is used for anything.
  if (!SES_getenv("QELHOME")) return SE_NO_QELHOME;
  std::string service_name;
  if (service && service[0]) service_name = narrow(service);
  DB_HostConfigRecord host;
  DB_ServerConfigRecord server{};
  // check_mode is handed on unchanged from the entry point. Any nonzero status of the check goes
  // straight back to the caller, so neither the lock nor the type is touched under a configuration
  // that did not pass.
  int rc = check_configuration(conn, &host, &server, check_mode, errlog);
  if (rc != 0) return rc;
  SE_WCHAR admin[66] = {};
  // Both orders read the admin user exactly once. The upgrades pass true and read it before the
  // lock, the installs pass false and read it after the lock, once the error record has been
  // cleared.
  if (lock_after_admin) DB_instance_get_admin_user(conn, admin);
  rc = lock_version(conn, errlog, msg, raster, true);
  // Only an I/O error or a VERSION lock held elsewhere stops the operation. Another nonzero result
  // of lock_version is passed over, and the clear that follows removes what it may have recorded,
  // so that a later failure report shows the error of the type's own setup.
  if (rc == SE_DB_IO_ERROR || rc == SE_SETUP_VERSION_LOCKED) return rc;
  DB_instance_clear_xerr(conn);
  if (!lock_after_admin) DB_instance_get_admin_user(conn, admin);
  return 0;
}

}  // namespace

// With raster setup switched off the answer is true without a query, so a caller has nothing to
// bring up to date. Otherwise only an answer of exactly 1 counts; an error code from the check
// therefore reads as not up to date.
bool S_st_raster_up_to_date(DB_ConnectionRecord *conn) {
  return !DB_st_raster_setup_enabled() || DB_st_raster_is_up_to_date(conn) == 1;
}

}  // namespace setup

using namespace setup;

// Both install what is missing and bring outdated units up to date.
extern "C" int DB_instance_st_raster_create(DB_ConnectionRecord *conn, ...) try {
  // The variadic arguments, such as the config that ADM_install_st_raster passes, are not read.
  // Create and upgrade make the same call, so either may be used on a partly installed type.
  return conn ? DB_st_raster_setup_run(conn) : SE_INVALID_POINTER;
} catch (...) {
  // The function-level try keeps C++ exceptions from crossing the C linkage of the entry point;
  // the caller receives a status instead. The other entry points here end in the same way.
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_instance_st_raster_upgrade(DB_ConnectionRecord *conn, ...) try {
  return conn ? DB_st_raster_setup_run(conn) : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

// Has no prelude of its own: neither the configuration nor the VERSION lock is looked at here, and
// a null connection is the only case refused before the raster installer takes over.
extern "C" int DB_instance_st_raster_remove(DB_ConnectionRecord *conn) try {
  return conn ? DB_st_raster_setup_remove(conn) : SE_INVALID_POINTER;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int ADM_install_st_geometry(DB_ConnectionRecord *conn, const SE_WCHAR *service,
                                       void *ignored, int32_t check_mode,
                                       const SYS_TAB_CONFIG *config, SE_ERRLOG errlog,
                                       SE_WCHAR **msg) try {
  (void)ignored;
  if (!conn) return SE_INVALID_POINTER;
  // The two flags ask for the lock before the admin user is read and for the ST_Geometry side of
  // the lock rather than the raster one.
  int rc = S_prelude(conn, service, check_mode, errlog, msg, false, false);
  if (rc != 0) return rc;
  rc = DB_instance_st_geometry_exists(conn, 1);
  // Only 1 means that there is work to do. Every other result is returned as it is, 0 included, so
  // a type already in place counts as success here, whereas S_setup_on turns the same 0 into
  // SE_OBJECT_EXISTS.
  if (rc != 1) return rc;
  rc = DB_instance_st_geometry_create(conn, config, msg);
  if (rc == 0) return 0;
  SES_print_qelerr(errlog, 0, "ERROR setting up st_geometry type.\n");
  // The creation may have left its own text in *msg. That text is logged and kept; only an empty
  // or absent one is replaced by the general sentence, so the more exact cause is not overwritten.
  if (msg && *msg && (*msg)[0])
    SES_print_qelerr(errlog, 0, "%U\n", *msg);
  else
    S_alloc_copy_error("ERROR setting up st_geometry type.\n", msg);
  // The extended error is read before anything else uses the connection, since it describes the
  // last failure recorded there. The status of the creation step itself is not returned: callers
  // see SE_STGEOM_SETUP_FAILED, and the DBMS code and texts go to the log.
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
  SES_print_qelerr(errlog, 0, "DBMS error code: %d\n%U\n%U\n", x.dbms_error, x.message, x.detail);
  return SE_STGEOM_SETUP_FAILED;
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
  // Unlike the install, this reads the admin user before the lock is taken.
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
  // The last flag makes lock_version work for the raster type; the order of lock and admin user is
  // that of the ST_Geometry install.
  int rc = S_prelude(conn, service, check_mode, errlog, msg, false, true);
  if (rc != 0) return rc;
  return DB_instance_st_raster_create(conn, config);
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int ADM_upgrade_st_raster(DB_ConnectionRecord *conn, const SE_WCHAR *service,
                                     void *ignored, int32_t check_mode,
                                     const SYS_TAB_CONFIG *config, SE_ERRLOG errlog, int32_t force,
                                     SE_WCHAR **msg) try {
  (void)ignored;
  if (!conn) return SE_INVALID_POINTER;
  int rc = S_prelude(conn, service, check_mode, errlog, msg, true, true);
  if (rc != 0) return rc;
  // A type of a release the family does not know cannot be brought up to
  // date in place: only its drop (asked for by force) replaces it.
  int known = DB_st_raster_release_known(conn);
  // Three outcomes are told apart: a negative value is a failed check and is returned, 1 allows
  // the upgrade in place, and what remains is an unknown release. For that one, force decides
  // between the reinstall and a refusal that leaves the installed type as it is.
  if (known < 0) return known;
  if (known == 1) return DB_instance_st_raster_upgrade(conn, config);
  if (force) return DB_st_raster_setup_reinstall(conn);
  SES_print_qelerr(errlog, 0,
                   "The ST_RASTER type installed is of a release this installation does not "
                   "know.\n");
  return DB_ST_RASTER_INVALID_RELEASE;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

namespace {

// Each of the three texts names the user twice, in the sentence and in the closing TO clause.
// S_format fills both places with the same name, so a text may hold no other kind of placeholder.
const char kInstallGrants[] =
    "To install the St_Geometry type for Oracle,\nthe following additional permissions need\nto "
    "be granted to the %s user to accomplish\nthe install:\n\nGRANT CREATE SESSION,\n  CREATE "
    "TABLE,\n  CREATE VIEW,\n  CREATE PROCEDURE,\n  CREATE SEQUENCE,\n  CREATE TRIGGER,\n  "
    "CREATE TYPE,\n  CREATE INDEXTYPE,\n  CREATE LIBRARY,\n  CREATE PUBLIC SYNONYM,\n  DROP "
    "PUBLIC SYNONYM,\n  ADMINISTER DATABASE TRIGGER,\n  CREATE OPERATOR \nTO %s;\n\n";
const char kUpgradeGrants[] =
    "To upgrade the St_Geometry type for Oracle,\nthe following additional permissions need\nto "
    "be granted to the %s user to accomplish\nthe install:\n\nGRANT CREATE ANY VIEW,\n  CREATE "
    "ANY TRIGGER,\n  CREATE ANY INDEX,\n  CREATE TYPE,\n  CREATE TABLE,\n  CREATE INDEXTYPE,\n  "
    "CREATE LIBRARY,\n  CREATE PUBLIC SYNONYM,\n  CREATE OPERATOR,\n  SELECT ANY TABLE,\n  DROP "
    "ANY VIEW,\n  DROP ANY INDEX,\n  DROP PUBLIC SYNONYM,\n  ALTER ANY INDEX,\n  ADMINISTER "
    "DATABASE TRIGGER \nTO %s;\n\n";
const char kUninstallGrants[] =
    "To Uninstall the St_Geometry type for Oracle,\nthe following additional permissions "
    "need\nto be granted to the %s user:\n\nGRANT CREATE ANY VIEW,\n  CREATE ANY TRIGGER,\n  "
    "CREATE ANY INDEX,\n  CREATE TYPE,\n  CREATE TABLE,\n  CREATE INDEXTYPE,\n  CREATE "
    "LIBRARY,\n  CREATE PUBLIC SYNONYM,\n  CREATE OPERATOR,\n  SELECT ANY TABLE,\n  DROP ANY "
    "VIEW,\n  DROP ANY INDEX,\n  DROP PUBLIC SYNONYM,\n  ALTER ANY INDEX,\n  ADMINISTER DATABASE "
    "TRIGGER \nTO %s;\n\n";

// Replaces each "%s" of fmt by user and copies everything else, other percent signs included. With
// user GIS, "TO %s;" becomes "TO GIS;". The inserted name is not scanned again, so a "%s" inside
// it stays as it is.
std::string S_format(const char *fmt, const std::string &user) {
  std::string out;
  for (const char *p = fmt; *p; p++) {
    // Reading p[1] stays within the string: if p[0] is the last character, p[1] is the terminating
    // zero and the test fails.
    if (p[0] == '%' && p[1] == 's') {
      out += user;
      // Steps over the 's'; the loop's own increment then moves past it to the next character.
      p++;
    } else {
      out += *p;
    }
  }
  return out;
}

// Environment and connection of the two stand-alone entry points: 0 with
// *conn open, or the first failure (nothing left open).
int S_st_open(const SE_WCHAR *service, const char *dbms, const SE_WCHAR *block_text,
              const SE_WCHAR *database, const SE_WCHAR *schema_user, const SE_WCHAR *login_user,
              const SE_WCHAR *password, const SE_WCHAR *const *home, SE_ERRLOG errlog,
              DB_ConnectionRecord **conn) {
  (void)block_text;  // the host's text; the named fields of the block keep its place
  std::string service_name;
  // A local copy of the pointer is handed over by address, so the environment step can change it
  // without altering the caller's home. A null home is allowed and goes on as a null pointer.
  const SE_WCHAR *h = home ? *home : nullptr;
  int rc = S_initialize_DB_environment(&h, service, &service_name);
  if (rc != 0) return rc;
  DB_HostBlock block;
  S_fill_host_block(&block, false);
  rc = S_open_admin_connection(S_OPEN_SETUP, dbms, schema_user, database, login_user, password,
                               &block, conn, errlog);
  if (rc != 0) {
    // Both callers return at once on a nonzero status and do not reach their own close, so a
    // failed opening has to be cleaned up here. The null afterwards keeps them from holding a
    // pointer to a closed connection.
    DB_instance_close(*conn);
    *conn = nullptr;
  }
  return rc;
}

// The release test of the setup entry point: 0, or the status after the
// caller's message was written (the caller closes).
int S_release_supported(DB_ConnectionRecord *conn, SE_ERRLOG errlog, SE_WCHAR **msg) {
  int32_t supported = 0;
  SE_WCHAR text[512] = {};
  // Two failures are kept apart: the check itself may fail, in which case its code is returned
  // with the connection's error printed, or it may succeed and answer no, in which case the
  // explanation it wrote into text becomes the message.
  int rc = DB_connection_is_dbms_ver_supported(conn, &supported, text);
  if (rc != 0) {
    const char *err = "Unable to check if database version is supported.\n";
    print_conn_error(conn, rc, err, errlog);
    S_alloc_copy_error(err, msg);
    return rc;
  }
  if (supported) return 0;
  std::string err = " Error: " + narrow(text) + "\n";
  // The message goes through "%s" instead of serving as the format, because the database layer's
  // text may contain percent signs.
  SES_print_qelerr(errlog, 0, "%s", err.c_str());
  S_alloc_copy_error(err.c_str(), msg);
  return SE_DBMS_RELEASE_UNSUPPORTED;
}

// The creation step of DB_setup_st_geometry; 0 or -521 (reported).
int S_st_build(DB_ConnectionRecord *conn, int32_t operation, const SYS_TAB_CONFIG *config,
               SE_ERRLOG errlog, SE_WCHAR **msg) {
  SES_print_qelerr(errlog, 0, "St_Geometry type being installed or updated...\n");
  // The two ST_GEOMETRY operations build the schema directly, while SETUP_INSTALL and
  // SETUP_UPGRADE take the same creation call as ADM_install_st_geometry. S_setup_on has already
  // refused other values, so the second branch needs no further test.
  int rc = (operation == SETUP_ST_GEOMETRY_INSTALL || operation == SETUP_ST_GEOMETRY_UPGRADE)
               ? DB_stgeom_create_schema(conn, config, msg)
               : DB_instance_st_geometry_create(conn, config, msg);
  if (rc == 0) {
    SES_print_qelerr(errlog, 0, "St_Geometry type created or updated...\n");
    return 0;
  }
  SES_print_qelerr(errlog, 0, "ERROR setting up st_geometry type.\n");
  // As in ADM_install_st_geometry, a text already left by the creation step wins over the general
  // one.
  if (msg && *msg && (*msg)[0])
    SES_print_qelerr(errlog, 0, "%U\n", *msg);
  else
    S_alloc_copy_error("ERROR setting up st_geometry type.\n", msg);
  DB_ExtendedErrorRecord x = DB_instance_get_xerr(conn);
  SES_print_qelerr(errlog, 0, "DBMS error code: %d\n%U\n%U\n", x.dbms_error, x.message, x.detail);
  return SE_STGEOM_SETUP_FAILED;
}

// The work of DB_setup_st_geometry on its open connection.
int S_setup_on(DB_ConnectionRecord *conn, const SE_WCHAR *login_user, int32_t operation,
               SE_ERRLOG errlog, SE_WCHAR **msg) {
  // The flag only selects which grants text is shown; the choice between the creation calls is
  // made from operation itself in S_st_build.
  bool install = operation == SETUP_INSTALL || operation == SETUP_ST_GEOMETRY_INSTALL;
  // An unknown operation is refused before the first query, so nothing has changed in the
  // database.
  if (!install && operation != SETUP_UPGRADE && operation != SETUP_ST_GEOMETRY_UPGRADE)
    return SE_NO_AUXILIARY_OBJECT;
  // Privileges come first: a user lacking them gets the full list of grants to ask for, before the
  // release is tested or storage parameters are read.
  if (DB_check_special_privileges(conn, 0) != 0) {
    // login_user may be null; the name is then left blank in the text.
    std::string user = login_user ? narrow(login_user) : std::string();
    std::string err = S_format(install ? kInstallGrants : kUpgradeGrants, user);
    SES_print_qelerr(errlog, 0, "%s", err.c_str());
    S_alloc_copy_error(err.c_str(), msg);
    return SE_STGEOM_NO_PRIVILEGES;
  }
  int rc = S_release_supported(conn, errlog, msg);
  if (rc != 0) return rc;
  // Zeroed, because a failed read below is only a warning and the setup goes on with the record as
  // it stands.
  auto *config = static_cast<SYS_TAB_CONFIG *>(calloc(1, sizeof(SYS_TAB_CONFIG)));
  if (!config) return SE_OUT_OF_MEMORY;
  rc = DB_read_system_tab_storage_config(conn, u"DATA_DICTIONARY", config);
  if (rc != 0)
    SES_print_qelerr(errlog, 1,
                     "Warning: Unable to read system storage parameters from dbtune (%d)\n", rc);
  // This overwrites the status of the storage read, so the warning cannot become the result. 0 is
  // reported as SE_OBJECT_EXISTS, 1 leads to the build, and another value is a failure passed to
  // the caller.
  rc = DB_instance_st_geometry_exists(conn, 1);
  if (rc == 0)
    rc = SE_OBJECT_EXISTS;
  else if (rc == 1)
    rc = S_st_build(conn, operation, config, errlog, msg);
  free(config);
  return rc;
}

}  // namespace

extern "C" int DB_setup_st_geometry(const SE_WCHAR *service, const char *dbms_name,
                                    const SE_WCHAR *block_text, const SE_WCHAR *database,
                                    const SE_WCHAR *schema_user, const SE_WCHAR *login_user,
                                    const SE_WCHAR *password, const SE_WCHAR *const *home,
                                    int32_t operation, SE_ERRLOG errlog, SE_WCHAR **msg) try {
  DB_ConnectionRecord *conn = nullptr;
  int rc = S_st_open(service, dbms_name, block_text, database, schema_user, login_user, password,
                     home, errlog, &conn);
  // S_st_open leaves nothing open when it fails, so there is nothing to close on this path.
  if (rc != 0) return rc;
  rc = S_setup_on(conn, login_user, operation, errlog, msg);
  // S_setup_on does not close the connection on any of its returns, so this one call covers its
  // refusals, failures and success alike.
  DB_instance_close(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}

extern "C" int DB_uninstall_st_geometry(const SE_WCHAR *service, const char *dbms_name,
                                        const SE_WCHAR *block_text, const SE_WCHAR *database,
                                        const SE_WCHAR *schema_user, const SE_WCHAR *login_user,
                                        const SE_WCHAR *password, const SE_WCHAR *const *home,
                                        SE_ERRLOG errlog) try {
  DB_ConnectionRecord *conn = nullptr;
  int rc = S_st_open(service, dbms_name, block_text, database, schema_user, login_user, password,
                     home, errlog, &conn);
  if (rc != 0) return rc;
  // The argument 1 asks for the removal's privileges, where the setup passes 0. The database
  // release is not tested on this path.
  if (DB_check_special_privileges(conn, 1) != 0) {
    std::string user = login_user ? narrow(login_user) : std::string();
    // This entry point has no msg parameter, so the grants are written to standard output, and the
    // positive 1 tells the caller that privileges are missing.
    fputs(S_format(kUninstallGrants, user).c_str(), stdout);
    DB_instance_close(conn);
    return 1;
  }
  rc = DB_instance_st_geometry_exists(conn, 1);
  // Removal runs for both 0 and 1, so a type that the setup would still have to complete or bring
  // up to date is removed as well as a current one.
  rc = (rc == 0 || rc == 1) ? DB_instance_st_geometry_remove(conn) : 0;
  DB_instance_close(conn);
  return rc;
} catch (...) {
  return db_entry_failed(__func__, SE_FAILURE);
}
